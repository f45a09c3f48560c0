// The benchmark suite: every case runs its kestrel side and its baseline in fresh worker
// processes, and the program ends with one table of the medians.
//
//     kestrel_bench --corpus GAME_DIR [--runs N] [--keep] [Google Benchmark flags]
//
// See bench/README.md for the cases and what each one measures.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchGame.h"
#include "Process.h"
#include "Worker.h"

namespace fs = std::filesystem;

namespace
{

using FArgs = std::vector<std::string>;

// One row of the table: a kestrel operation and the baseline it is held against.
struct FCase
{
    std::string Name;
    double Target = 0;          // largest kestrel / baseline ratio that meets the target
    double MemoryTarget = 0;    // largest peak memory as a multiple of the file; 0 for none
    std::string MemoryFile;     // the file the memory multiple is taken of

    std::function<FArgs()> KestrelArgs;
    std::function<FArgs()> BaselineArgs;
    // Runs once before the kestrel side's measurements; false (with Error set) skips the case.
    std::function<bool(FCase&)> Prepare;
    std::string OutDir;         // emptied before every measurement when set
    bool bWall = false;         // compare wall times (a case that runs on many cores)

    // Filled while running.
    bool bPrepared = false;
    std::string Error;
    std::vector<double> KestrelSeconds;     // CPU time of each measurement
    std::vector<double> BaselineSeconds;
    std::vector<double> KestrelWall;        // wall time of each measurement
    std::vector<double> BaselineWall;
    std::vector<double> KestrelFaults;
    std::vector<double> BaselineFaults;
    std::vector<double> MemoryMultiples;

    // Export cases: what the kestrel side wrote, for the baseline to write again.
    FArgs Packages;
    std::string Manifest;
    FArgs Inputs;
};

FBenchGame* Game = nullptr;
std::vector<std::unique_ptr<FCase>> Cases;
int Runs = 5;

double Median(std::vector<double> Values)
{
    if (Values.empty())
        return 0;
    std::sort(Values.begin(), Values.end());
    const size_t Middle = Values.size() / 2;
    return Values.size() % 2 ? Values[Middle] : (Values[Middle - 1] + Values[Middle]) / 2;
}

std::string LogName(const FCase& Case, const char* Side)
{
    std::string Name = Case.Name + "-" + Side;
    for (char& C : Name)
        if (!std::isalnum(static_cast<unsigned char>(C)) && C != '-' && C != '.')
            C = '_';
    return Name;
}

void EmptyFolder(const std::string& Dir)
{
    std::error_code Failed;
    fs::remove_all(Dir, Failed);
    fs::create_directories(Dir, Failed);
}

bool Measure(FCase& Case, const FArgs& Args, const char* Side, Worker::FResult& Result, std::string& Error)
{
    if (!Case.OutDir.empty())
        EmptyFolder(Case.OutDir);
    return Process::RunWorker(Args, Game->LogPath(LogName(Case, Side)), Result, Error);
}

// Runs both sides of a case, one process of each in turn (the side that goes first changes
// every round), so that a change in the machine's load falls on both alike. The kestrel
// benchmark does the measuring; the baseline benchmark reports what it collected.
void RunKestrel(benchmark::State& State, FCase* Case)
{
    if (!Case->bPrepared)
    {
        Case->bPrepared = true;
        if (Case->Prepare && !Case->Prepare(*Case))
        {
            if (Case->Error.empty())
                Case->Error = "preparation failed";
        }
    }
    if (!Case->Error.empty())
    {
        State.SkipWithError(Case->Error.c_str());
        return;
    }

    // One untimed run of each side first, so that every timed one finds the same files and
    // settings.
    Worker::FResult Result;
    std::string Error;
    if (!Measure(*Case, Case->KestrelArgs(), "kestrel", Result, Error))
    {
        Case->Error = Error;
        State.SkipWithError(Case->Error.c_str());
        return;
    }
    if (!Measure(*Case, Case->BaselineArgs(), "baseline", Result, Error))
    {
        Case->Error = "baseline: " + Error;
        State.SkipWithError(Case->Error.c_str());
        return;
    }

    int Round = 0;
    for (auto _ : State)
    {
        Worker::FResult Kestrel;
        Worker::FResult Baseline;
        bool bRan = true;
        for (int Turn = 0; Turn < 2 && bRan; ++Turn)
        {
            const bool bKestrelTurn = (Turn == 0) == (Round % 2 == 0);
            if (bKestrelTurn)
            {
                bRan = Measure(*Case, Case->KestrelArgs(), "kestrel", Kestrel, Error);
                if (!bRan)
                    Case->Error = Error;
            }
            else
            {
                bRan = Measure(*Case, Case->BaselineArgs(), "baseline", Baseline, Error);
                if (!bRan)
                    Case->Error = "baseline: " + Error;
            }
        }
        ++Round;
        if (!bRan)
        {
            State.SkipWithError(Case->Error.c_str());
            break;
        }
        State.SetIterationTime(Case->bWall ? Kestrel.WallSeconds : Kestrel.Seconds);
        Case->KestrelSeconds.push_back(Kestrel.Seconds);
        Case->KestrelWall.push_back(Kestrel.WallSeconds);
        Case->BaselineSeconds.push_back(Baseline.Seconds);
        Case->BaselineWall.push_back(Baseline.WallSeconds);
        Case->KestrelFaults.push_back(static_cast<double>(Kestrel.Faults));
        Case->BaselineFaults.push_back(static_cast<double>(Baseline.Faults));
        if (Case->MemoryTarget > 0)
        {
            std::error_code Failed;
            const double FileBytes = static_cast<double>(fs::file_size(Case->MemoryFile, Failed));
            const double Grown = static_cast<double>(Kestrel.PeakKb - Kestrel.BaseKb) * 1024.0;
            if (!Failed && FileBytes > 0)
                Case->MemoryMultiples.push_back(Grown / FileBytes);
        }
    }
    State.counters["wall_ms"] = Median(Case->KestrelWall) * 1e3;
    State.counters["cpu_ms"] = Median(Case->KestrelSeconds) * 1e3;
    State.counters["faults"] = Median(Case->KestrelFaults);
    if (!Case->MemoryMultiples.empty())
        State.counters["memory_x"] = Median(Case->MemoryMultiples);
}

void RunBaseline(benchmark::State& State, FCase* Case)
{
    if (!Case->Error.empty() || !Case->bPrepared)
    {
        State.SkipWithError(Case->Error.empty() ? "the kestrel side did not run" : Case->Error.c_str());
        return;
    }
    size_t Index = 0;
    for (auto _ : State)
    {
        const std::vector<double>& Times = Case->bWall ? Case->BaselineWall : Case->BaselineSeconds;
        State.SetIterationTime(Index < Times.size() ? Times[Index] : 0);
        ++Index;
    }
    State.counters["wall_ms"] = Median(Case->BaselineWall) * 1e3;
    State.counters["cpu_ms"] = Median(Case->BaselineSeconds) * 1e3;
    State.counters["faults"] = Median(Case->BaselineFaults);
}

// The packages start-up reads from.
FArgs StartupPackages()
{
    return {"Core", "Engine", "Fire", "IpDrv"};
}

FArgs PackagePaths(const FArgs& Packages)
{
    FArgs Paths;
    for (const std::string& Package : Packages)
        Paths.push_back(Game->PackagePath(Package));
    return Paths;
}

// A new case, added to the list.
FCase& NewCase(const std::string& Name, double Target)
{
    Cases.push_back(std::make_unique<FCase>());
    FCase& Case = *Cases.back();
    Case.Name = Name;
    Case.Target = Target;
    return Case;
}

// The preparing run of a case whose baseline writes what the kestrel side wrote: runs the
// kestrel side once with Args and lists each file it wrote under OutDir (size and path) in the
// manifest; Used receives the top folders (one a package) that hold files. False, with Error
// set, when the run failed.
bool RecordWrittenFiles(FCase& C, const FArgs& Args, std::set<std::string>& Used)
{
    Worker::FResult Result;
    std::string Error;
    if (!Measure(C, Args, "prepare", Result, Error))
    {
        C.Error = Error;
        return false;
    }
    C.Manifest = Game->OutDir(LogName(C, "manifest")) + ".txt";
    std::ofstream Manifest(C.Manifest);
    std::error_code Failed;
    for (const fs::directory_entry& Entry : fs::recursive_directory_iterator(C.OutDir, Failed))
    {
        if (!Entry.is_regular_file())
            continue;
        const fs::path Relative = Entry.path().lexically_relative(C.OutDir);
        Manifest << Entry.file_size() << ' ' << Relative.string() << '\n';
        Used.insert(Relative.begin()->string());
    }
    return true;
}

// The baseline of such a case: reads the inputs and writes files of the manifest's paths and sizes.
FArgs WriteLikeArgs(const FCase& Case)
{
    FArgs Args = {"writelike", Case.Manifest, Case.OutDir};
    Args.insert(Args.end(), Case.Inputs.begin(), Case.Inputs.end());
    return Args;
}

// An export case: the kestrel side exports every row of Kind from Candidates; the preparing
// run records what it wrote, so that the baseline reads the packages that gave files and
// writes files of the same paths and sizes.
FCase& AddExportCase(const std::string& Name, const std::string& Kind, const FArgs& Candidates, double Target,
                     bool bWhole = false)
{
    FCase& Case = NewCase(Name, Target);
    Case.OutDir = Game->OutDir(LogName(Case, "out"));
    Case.Packages = Candidates;
    Case.Prepare = [Kind, bWhole](FCase& C) {
        FArgs Args = {"export", Game->Host(), Kind, C.OutDir};
        Args.insert(Args.end(), C.Packages.begin(), C.Packages.end());
        std::set<std::string> Used;
        if (!RecordWrittenFiles(C, Args, Used))
            return false;
        C.Packages.assign(Used.begin(), Used.end());
        C.Inputs = PackagePaths(C.Packages);
        if (bWhole)
            for (const std::string& Path : PackagePaths(StartupPackages()))
                C.Inputs.push_back(Path);
        return !Used.empty();
    };
    Case.KestrelArgs = [&Case, Kind, bWhole]() {
        FArgs Args = {bWhole ? "export-whole" : "export", Game->Host(), Kind, Case.OutDir};
        Args.insert(Args.end(), Case.Packages.begin(), Case.Packages.end());
        return Args;
    };
    Case.BaselineArgs = [&Case]() { return WriteLikeArgs(Case); };
    return Case;
}

// "kestrel batch" of the game folder against reading every package it exported from and
// writing files of the sizes it wrote. Jobs 0 means one per core; bWall compares wall times
// (the floor stays single-threaded).
void AddBatchCase(const std::string& Name, int Jobs, double Target, bool bWall)
{
    FCase& Case = NewCase(Name, Target);
    Case.bWall = bWall;
    Case.OutDir = Game->OutDir(LogName(Case, "out"));
    const std::string JobText = std::to_string(Jobs > 0 ? Jobs : static_cast<int>(std::thread::hardware_concurrency()));
    Case.KestrelArgs = [&Case, JobText]() {
        return FArgs{"batch", Game->Tool(), Game->ToolConfig(), Game->BatchGame(), Case.OutDir, JobText};
    };
    Case.Prepare = [JobText](FCase& C) {
        std::set<std::string> Used;
        if (!RecordWrittenFiles(C, C.KestrelArgs(), Used))
            return false;
        // Every package of the game is read by the batch, whether it gave files or not.
        C.Inputs = PackagePaths(Game->AllPackages());
        return !Used.empty();
    };
    Case.BaselineArgs = [&Case]() { return WriteLikeArgs(Case); };
}

FCase& AddCase(const std::string& Name, double Target, std::function<FArgs()> Kestrel, std::function<FArgs()> Baseline)
{
    FCase& Case = NewCase(Name, Target);
    Case.KestrelArgs = std::move(Kestrel);
    Case.BaselineArgs = std::move(Baseline);
    return Case;
}

void DefineCases()
{
    AddCase("start-up", 4, [] { return FArgs{"startup", Game->Host()}; },
            [] {
                FArgs Args = {"read"};
                for (const std::string& Path : PackagePaths(StartupPackages()))
                    Args.push_back(Path);
                return Args;
            });

    // Start-up reads most of Engine.u, so its cases time the whole process, start-up included,
    // against reading the four start-up packages.
    FCase& Engine = AddCase("load-all Engine.u, whole process", 3,
                            [] { return FArgs{"loadall-whole", Game->Host(), "Engine"}; },
                            [] {
                                FArgs Args = {"read"};
                                for (const std::string& Path : PackagePaths(StartupPackages()))
                                    Args.push_back(Path);
                                return Args;
                            });
    Engine.MemoryTarget = 8;
    Engine.MemoryFile = Game->PackagePath("Engine");

    const std::string Fixture = FBenchGame::ScriptFixture;
    FCase& Big = AddCase("load-all " + Fixture + ".u (" + std::to_string(Game->ScriptFixtureExports()) + " exports)", 3,
                         [Fixture] { return FArgs{"loadall", Game->Host(), Fixture}; },
                         [Fixture] { return FArgs{"read", Game->PackagePath(Fixture)}; });
    Big.MemoryTarget = 8;
    Big.MemoryFile = Game->PackagePath(Fixture);

    // Every import of a package that names thousands of the fixture's objects, resolved; the
    // floor reads both files.
    const std::string Refs = FBenchGame::ImportFixture;
    AddCase("resolve " + std::to_string(Game->ImportFixtureImports()) + " imports into " + Fixture + ".u", 3,
            [Refs] { return FArgs{"imports", Game->Host(), Refs}; },
            [Refs, Fixture] { return FArgs{"read", Game->PackagePath(Refs), Game->PackagePath(Fixture)}; });

    AddExportCase("export classes Engine.u, whole process", "class", {"Engine"}, 2, true);
    AddExportCase("export classes " + Fixture + ".u", "class", {Fixture}, 3);
    AddExportCase("export textures (corpus)", "texture", Game->AllPackages(), 3);
    AddExportCase("export map CTF-Face", "level", {"CTF-Face"}, 3);
    AddExportCase("export maps (corpus)", "level", Game->PackagesIn("Maps"), 3);
    AddExportCase(std::string("export music ") + FBenchGame::MusicFixture + ".umx", "music", {FBenchGame::MusicFixture}, 1.5);
#if KESTREL_BENCH_HAVE_OPENMPT
    // A peer, not a floor: libopenmpt parses the whole module, the export copies its bytes.
    FCase& Music = AddExportCase(std::string("export music vs libopenmpt open"), "music", {FBenchGame::MusicFixture}, 1);
    Music.BaselineArgs = [] { return FArgs{"openmpt", Game->MusicModulePath()}; };
#endif

    if (!Game->Tool().empty())
    {
        AddBatchCase("batch of the corpus, 1 job (CPU)", 1, 3, false);
        AddBatchCase("batch of the corpus, all cores (wall)", 0, 1, true);
    }
}

std::string FormatSeconds(double Seconds)
{
    char Text[32];
    if (Seconds <= 0)
        return "-";
    if (Seconds >= 1)
        snprintf(Text, sizeof(Text), "%.2f s", Seconds);
    else if (Seconds >= 0.001)
        snprintf(Text, sizeof(Text), "%.2f ms", Seconds * 1e3);
    else
        snprintf(Text, sizeof(Text), "%.1f us", Seconds * 1e6);
    return Text;
}

void PrintTable()
{
    std::printf("\n%-40s %12s %12s %9s %8s %13s  %s\n", "case", "kestrel", "baseline", "ratio", "target", "memory",
                "result");
    std::printf("%s\n", std::string(40 + 1 + 12 + 1 + 12 + 1 + 9 + 1 + 8 + 1 + 13 + 2 + 6, '-').c_str());
    for (const std::unique_ptr<FCase>& Ptr : Cases)
    {
        const FCase& Case = *Ptr;
        if (!Case.bPrepared && Case.KestrelSeconds.empty())
            continue;   // filtered out
        const double Kestrel = Median(Case.bWall ? Case.KestrelWall : Case.KestrelSeconds);
        const double Baseline = Median(Case.bWall ? Case.BaselineWall : Case.BaselineSeconds);
        char Ratio[32] = "-";
        char Target[32];
        char Memory[32] = "-";
        snprintf(Target, sizeof(Target), "<= %gx", Case.Target);
        bool bMet = Kestrel > 0 && Baseline > 0;
        if (bMet)
        {
            snprintf(Ratio, sizeof(Ratio), "%.2fx", Kestrel / Baseline);
            bMet = Kestrel / Baseline <= Case.Target;
        }
        if (Case.MemoryTarget > 0 && !Case.MemoryMultiples.empty())
        {
            const double Multiple = Median(Case.MemoryMultiples);
            snprintf(Memory, sizeof(Memory), "%.2fx (<=%g)", Multiple, Case.MemoryTarget);
            bMet = bMet && Multiple <= Case.MemoryTarget;
        }
        const std::string Result = !Case.Error.empty() ? "skipped: " + Case.Error : bMet ? "met" : "MISSED";
        std::printf("%-40s %12s %12s %9s %8s %13s  %s\n", Case.Name.c_str(), FormatSeconds(Kestrel).c_str(),
                    FormatSeconds(Baseline).c_str(), Ratio, Target, Memory, Result.c_str());
    }
    std::printf("\nTimes are the process CPU time (user and system) of the operation, medians of %d fresh\n"
                "processes per side, the two sides run in turn (wall times are in the benchmark lines above\n"
                "as wall_ms; cases marked (wall) compare wall times). Memory is the peak resident size the\n"
                "load added to the process, as a multiple of the package file.\n",
                Runs);
}

void RegisterCases()
{
    for (const std::unique_ptr<FCase>& Ptr : Cases)
    {
        FCase* Case = Ptr.get();
        benchmark::RegisterBenchmark((Case->Name + "/kestrel").c_str(), RunKestrel, Case)
            ->Iterations(Runs)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((Case->Name + "/baseline").c_str(), RunBaseline, Case)
            ->Iterations(Runs)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
}

int Usage()
{
    std::fprintf(stderr, "usage: kestrel_bench --corpus GAME_DIR [--tool KESTREL] [--runs N] [--keep] [benchmark flags]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--worker") == 0)
        return Worker::Run(argc - 2, argv + 2);

    std::string Corpus;
    std::string Tool;
    bool bKeep = false;
    std::vector<char*> Rest = {argv[0]};
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--corpus") == 0 && i + 1 < argc)
            Corpus = argv[++i];
        else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            Runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--keep") == 0)
            bKeep = true;
        else if (std::strcmp(argv[i], "--tool") == 0 && i + 1 < argc)
            Tool = argv[++i];
        else
            Rest.push_back(argv[i]);
    }
    if (Corpus.empty())
        return Usage();

    int RestCount = static_cast<int>(Rest.size());
    benchmark::Initialize(&RestCount, Rest.data());
    if (benchmark::ReportUnrecognizedArguments(RestCount, Rest.data()))
        return Usage();

    std::printf("Preparing the game folder and the fixture packages...\n");
    std::fflush(stdout);
    FBenchGame BenchGame(Corpus, bKeep, Tool);
    if (!BenchGame.Ready())
    {
        std::fprintf(stderr, "kestrel_bench: %s\n", BenchGame.Error().c_str());
        return 1;
    }
    Game = &BenchGame;
    std::printf("Game folder: %s; %s.u: %u exports, %llu bytes\n", BenchGame.Game().c_str(), FBenchGame::ScriptFixture,
                BenchGame.ScriptFixtureExports(), static_cast<unsigned long long>(BenchGame.ScriptFixtureBytes()));
    std::fflush(stdout);

    DefineCases();
    RegisterCases();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintTable();
    Game = nullptr;
    return 0;
}
