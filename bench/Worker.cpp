// The measured side of the benchmarks: one operation in a fresh process.
#include "Worker.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "kestrel/Kestrel.h"

#if KESTREL_BENCH_HAVE_OPENMPT
#include <libopenmpt/libopenmpt.h>
#endif

namespace fs = std::filesystem;

namespace Worker
{

namespace
{

// Process CPU time (user and system) and wall time from the moment it is made. CPU time is
// what the benchmarks compare: it does not count the time the process waits for a processor
// on a busy machine.
class FStopwatch
{
public:
    FStopwatch() : WallStart(std::chrono::steady_clock::now()), CpuStart(CpuSeconds()), FaultStart(MinorFaults())
    {
        ProfilerControl("enable\n");
    }

    void Stop(FResult& Result) const
    {
        ProfilerControl("disable\n");
        Result.Seconds = CpuSeconds() - CpuStart;
        Result.WallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - WallStart).count();
        Result.Faults = MinorFaults() - FaultStart;
    }

private:
    // With KESTREL_BENCH_PERF_CTL naming the control descriptor of "perf record --control",
    // a profile covers only the timed operation.
    static void ProfilerControl(const char* Command)
    {
        static const char* Fd = std::getenv("KESTREL_BENCH_PERF_CTL");
        if (Fd && *Fd)
        {
            const ssize_t Written = write(std::atoi(Fd), Command, std::strlen(Command));
            (void)Written;
        }
    }

    static double CpuSeconds()
    {
        timespec Now{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &Now);
        return static_cast<double>(Now.tv_sec) + static_cast<double>(Now.tv_nsec) * 1e-9;
    }

    // First touches of fresh memory cost a fault each, a large share of short operations.
    static long MinorFaults()
    {
        rusage Usage{};
        getrusage(RUSAGE_SELF, &Usage);
        return Usage.ru_minflt;
    }

    std::chrono::steady_clock::time_point WallStart;
    double CpuStart;
    long FaultStart;
};

// A "Key:   value kB" line of /proc/self/status, in kB; 0 when it is missing.
long StatusKb(const char* Key)
{
    FILE* Status = std::fopen("/proc/self/status", "r");
    if (!Status)
        return 0;
    char Line[256];
    long Value = 0;
    const size_t KeyLength = std::strlen(Key);
    while (std::fgets(Line, sizeof(Line), Status))
    {
        if (std::strncmp(Line, Key, KeyLength) == 0 && Line[KeyLength] == ':')
        {
            Value = std::strtol(Line + KeyLength + 1, nullptr, 10);
            break;
        }
    }
    std::fclose(Status);
    return Value;
}

void WriteResultLine(const std::string& Line)
{
    const std::string Text = Line + "\n";
    if (write(ResultFd, Text.data(), Text.size()) < 0)
        std::perror("result");
}

int Fail(const std::string& Why)
{
    WriteResultLine("error " + Why);
    return 1;
}

int Report(const FResult& Result)
{
    char Line[256];
    snprintf(Line, sizeof(Line), "ok %.9f %.9f %ld %ld %llu %llu %ld", Result.Seconds, Result.WallSeconds, Result.BaseKb,
             Result.PeakKb, static_cast<unsigned long long>(Result.Bytes), static_cast<unsigned long long>(Result.Files),
             Result.Faults);
    WriteResultLine(Line);
    return 0;
}

// The whole file in memory; false when it cannot be read.
bool ReadWhole(const std::string& Path, std::vector<char>& Out)
{
    FILE* File = std::fopen(Path.c_str(), "rb");
    if (!File)
        return false;
    std::fseek(File, 0, SEEK_END);
    const long Size = std::ftell(File);
    std::fseek(File, 0, SEEK_SET);
    Out.resize(Size > 0 ? static_cast<size_t>(Size) : 0);
    const bool bRead = Out.empty() || std::fread(Out.data(), 1, Out.size(), File) == Out.size();
    std::fclose(File);
    return bRead;
}

int PickFirstGame(basalt::Array<char*>* Names)
{
    return Names->Size() >= 1 ? 0 : -1;
}

bool StartGame(const char* HostDir)
{
    if (chdir(HostDir) != 0)
        return false;
    return KestrelInit(PickFirstGame, nullptr, false);
}

// Which export rows an export case writes out.
enum class EKind
{
    Class,
    Texture,
    Level,
    Music,
};

bool ParseKind(const char* Text, EKind& Out)
{
    const struct
    {
        const char* Text;
        EKind Kind;
    } Kinds[] = {{"class", EKind::Class}, {"texture", EKind::Texture}, {"level", EKind::Level}, {"music", EKind::Music}};
    for (const auto& Entry : Kinds)
    {
        if (std::strcmp(Entry.Text, Text) == 0)
        {
            Out = Entry.Kind;
            return true;
        }
    }
    return false;
}

// Whether the class that a row names is (or derives from) Target; Target null means "is a
// class row".
bool RowIsA(UPackage* Pkg, const FExport& Row, UClass* Target)
{
    if (basalt::stricmp(Pkg->ResolveNameFromIdx(Row.ObjectName), "None") == 0)
        return false;
    if (!Target)
        return Row.Class == 0;
    if (Row.Class == 0)
        return false;
    UClass* RowClass = UObject::FindClass(Pkg->ResolveGlobalNameObjRef(Row.Class));
    return RowClass && RowClass->ClassIsA(Target);
}

UClass* KindClass(EKind Kind)
{
    switch (Kind)
    {
    case EKind::Class: return nullptr;
    case EKind::Texture: return UTexture::ObjectClass;
    case EKind::Level: return ULevel::ObjectClass;
    case EKind::Music: return UMusic::ObjectClass;
    }
    return nullptr;
}

// Bytes and files under Dir.
void CountFiles(const std::string& Dir, FResult& Result)
{
    std::error_code Error;
    for (const fs::directory_entry& Entry : fs::recursive_directory_iterator(Dir, Error))
    {
        if (Entry.is_regular_file())
        {
            Result.Bytes += Entry.file_size();
            ++Result.Files;
        }
    }
}

// startup HOST: KestrelInit for the game that HOST's kestrel.ini lists.
int RunStartup(int Argc, char** Argv)
{
    if (Argc != 1)
        return Fail("usage: startup HOST");
    FResult Result;
    Result.BaseKb = StatusKb("VmRSS");
    if (chdir(Argv[0]) != 0)
        return Fail("cannot enter the host folder");
    const FStopwatch Clock;
    const bool bStarted = KestrelInit(PickFirstGame, nullptr, false);
    Clock.Stop(Result);
    if (!bStarted)
        return Fail("start-up failed");
    Result.PeakKb = StatusKb("VmHWM");
    return Report(Result);
}

// read FILE...: every file read whole into memory once.
int RunRead(int Argc, char** Argv)
{
    FResult Result;
    Result.BaseKb = StatusKb("VmRSS");
    std::vector<std::vector<char>> Contents(static_cast<size_t>(Argc));
    const FStopwatch Clock;
    for (int i = 0; i < Argc; ++i)
    {
        if (!ReadWhole(Argv[i], Contents[static_cast<size_t>(i)]))
            return Fail(std::string("cannot read ") + Argv[i]);
        Result.Bytes += Contents[static_cast<size_t>(i)].size();
        ++Result.Files;
    }
    Clock.Stop(Result);
    Result.PeakKb = StatusKb("VmHWM");
    return Report(Result);
}

// loadall HOST PACKAGE: after start-up, the package opened and every export row loaded. With
// bWhole (loadall-whole) start-up is timed too, for packages that start-up loads in part.
int RunLoadAll(int Argc, char** Argv, bool bWhole)
{
    if (Argc != 2)
        return Fail("usage: loadall HOST PACKAGE");
    FResult Result;
    Result.BaseKb = StatusKb("VmRSS");
    std::unique_ptr<FStopwatch> WholeClock(bWhole ? new FStopwatch : nullptr);
    if (!StartGame(Argv[0]))
        return Fail("start-up failed");

    const FStopwatch Clock = WholeClock ? *WholeClock : FStopwatch();
    UPackage* Pkg = UPackage::StaticLoadPackage(Argv[1]);
    if (!Pkg)
        return Fail(std::string("cannot open ") + Argv[1]);
    for (uint32_t i = 0; i < Pkg->Exports.Size(); ++i)
        if (UObject::StaticLoadObject(Pkg, &Pkg->Exports[i], nullptr, nullptr, true))
            ++Result.Files;
    Clock.Stop(Result);
    Result.PeakKb = StatusKb("VmHWM");
    Result.Bytes = Pkg->GetStream() ? Pkg->GetStream()->GetFileSize() : 0;
    return Report(Result);
}

// imports HOST PACKAGE: after start-up, the package opened and every import that names an
// object resolved (classes without their contents); opening the packages they name is timed.
int RunImports(int Argc, char** Argv)
{
    if (Argc != 2)
        return Fail("usage: imports HOST PACKAGE");
    FResult Result;
    Result.BaseKb = StatusKb("VmRSS");
    if (!StartGame(Argv[0]))
        return Fail("start-up failed");

    const FStopwatch Clock;
    UPackage* Pkg = UPackage::StaticLoadPackage(Argv[1]);
    if (!Pkg)
        return Fail(std::string("cannot open ") + Argv[1]);
    for (uint32_t i = 0; i < Pkg->Imports.Size(); ++i)
    {
        if (Pkg->Imports[i].Package == 0)
            continue;   // a package, not an object
        const int Ref = -static_cast<int>(i) - 1;
        if (UObject::StaticLoadObject(Pkg, Ref, UClass::ObjectClass, nullptr, false))
            ++Result.Files;
    }
    Clock.Stop(Result);
    Result.PeakKb = StatusKb("VmHWM");
    if (Result.Files == 0)
        return Fail("no import was resolved");
    return Report(Result);
}

// export HOST KIND OUTDIR PACKAGE...: after start-up, each package opened and every row of the
// kind loaded and exported into OUTDIR/PACKAGE (folders made before the clock starts). With
// bWhole (export-whole) start-up is timed too.
int RunExport(int Argc, char** Argv, bool bWhole)
{
    if (Argc < 4)
        return Fail("usage: export HOST KIND OUTDIR PACKAGE...");
    EKind Kind;
    if (!ParseKind(Argv[1], Kind))
        return Fail(std::string("unknown kind ") + Argv[1]);
    const std::string OutDir = fs::absolute(Argv[2]).string();
    std::vector<std::string> Dirs;
    for (int i = 3; i < Argc; ++i)
    {
        Dirs.push_back(OutDir + "/" + Argv[i]);
        std::error_code Error;
        fs::create_directories(Dirs.back(), Error);
        if (Error)
            return Fail("cannot make " + Dirs.back());
    }

    FResult Result;
    Result.BaseKb = StatusKb("VmRSS");
    std::unique_ptr<FStopwatch> WholeClock(bWhole ? new FStopwatch : nullptr);
    if (!StartGame(Argv[0]))
        return Fail("start-up failed");
    UClass* Target = KindClass(Kind);

    const FStopwatch Clock = WholeClock ? *WholeClock : FStopwatch();
    uint64_t Exported = 0;
    for (int i = 3; i < Argc; ++i)
    {
        UPackage* Pkg = UPackage::StaticLoadPackage(Argv[i]);
        if (!Pkg)
            return Fail(std::string("cannot open ") + Argv[i]);
        const char* Dir = Dirs[static_cast<size_t>(i - 3)].c_str();
        for (uint32_t r = 0; r < Pkg->Exports.Size(); ++r)
        {
            FExport& Row = Pkg->Exports[r];
            if (!RowIsA(Pkg, Row, Target))
                continue;
            UObject* Obj = UObject::StaticLoadObject(Pkg, &Row, nullptr, nullptr, true);
            if (Obj && Obj->ExportToFile(Dir, "bmp"))
                ++Exported;
        }
    }
    Clock.Stop(Result);
    Result.PeakKb = StatusKb("VmHWM");
    CountFiles(OutDir, Result);
    if (Exported == 0)
        return Fail("nothing was exported");
    return Report(Result);
}

// writelike MANIFEST OUTDIR INPUT...: the inputs read whole, then the files that MANIFEST lists
// ("SIZE RELATIVE-PATH" lines) written with that many bytes into OUTDIR (folders made before
// the clock starts).
int RunWriteLike(int Argc, char** Argv)
{
    if (Argc < 2)
        return Fail("usage: writelike MANIFEST OUTDIR INPUT...");
    struct FOutFile
    {
        uint64_t Size;
        std::string Path;
    };
    std::vector<FOutFile> Files;
    std::ifstream Manifest(Argv[0]);
    std::string Line;
    uint64_t Largest = 0;
    while (std::getline(Manifest, Line))
    {
        std::istringstream Fields(Line);
        FOutFile File;
        if (!(Fields >> File.Size) || Fields.get() != ' ')
            continue;
        std::getline(Fields, File.Path);
        File.Path = std::string(Argv[1]) + "/" + File.Path;
        std::error_code Error;
        fs::create_directories(fs::path(File.Path).parent_path(), Error);
        Largest = File.Size > Largest ? File.Size : Largest;
        Files.push_back(File);
    }
    if (Files.empty())
        return Fail("empty manifest");

    FResult Result;
    Result.BaseKb = StatusKb("VmRSS");
    std::vector<std::vector<char>> Inputs(static_cast<size_t>(Argc - 2));
    std::vector<char> Fill;

    const FStopwatch Clock;
    for (int i = 2; i < Argc; ++i)
        if (!ReadWhole(Argv[i], Inputs[static_cast<size_t>(i - 2)]))
            return Fail(std::string("cannot read ") + Argv[i]);
    Fill.resize(static_cast<size_t>(Largest), 'k');
    for (const FOutFile& File : Files)
    {
        FILE* Out = std::fopen(File.Path.c_str(), "wb");
        if (!Out)
            return Fail("cannot write " + File.Path);
        const bool bWritten = File.Size == 0 || std::fwrite(Fill.data(), 1, File.Size, Out) == File.Size;
        if (std::fclose(Out) != 0 || !bWritten)
            return Fail("cannot write " + File.Path);
        Result.Bytes += File.Size;
        ++Result.Files;
    }
    Clock.Stop(Result);
    Result.PeakKb = StatusKb("VmHWM");
    return Report(Result);
}

// batch TOOL CONFIG GAME OUTDIR JOBS: "kestrel batch" of the whole game folder, as a child
// process; the CPU time is the child's (its workers included), the wall time the batch's.
int RunBatch(int Argc, char** Argv)
{
    if (Argc != 5)
        return Fail("usage: batch TOOL CONFIG GAME OUTDIR JOBS");
    const std::string Jobs = std::string("--jobs=") + Argv[4];
    std::vector<const char*> Args = {Argv[0], "--quiet", "--config", Argv[1], "--game-dir", Argv[2], "--exec",
                                     "UnrealTournament", "batch", "--out", Argv[3], Jobs.c_str(), nullptr};
    FResult Result;
    Result.BaseKb = StatusKb("VmRSS");
    std::fflush(nullptr);

    rusage Before{};
    getrusage(RUSAGE_CHILDREN, &Before);
    const auto WallStart = std::chrono::steady_clock::now();
    const pid_t Child = fork();
    if (Child < 0)
        return Fail("fork failed");
    if (Child == 0)
    {
        // The tool's own output goes to this worker's log; the result descriptor stays ours.
        close(ResultFd);
        execv(Args[0], const_cast<char* const*>(Args.data()));
        std::perror("execv");
        _exit(127);
    }
    int Status = 0;
    if (waitpid(Child, &Status, 0) != Child)
        return Fail("waitpid failed");
    Result.WallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - WallStart).count();
    rusage After{};
    getrusage(RUSAGE_CHILDREN, &After);
    auto Seconds = [](const timeval& T) { return static_cast<double>(T.tv_sec) + static_cast<double>(T.tv_usec) * 1e-6; };
    Result.Seconds = Seconds(After.ru_utime) + Seconds(After.ru_stime) - Seconds(Before.ru_utime) - Seconds(Before.ru_stime);
    if (!WIFEXITED(Status) || WEXITSTATUS(Status) > 1)
        return Fail("the batch failed");
    Result.PeakKb = StatusKb("VmHWM");
    CountFiles(Argv[3], Result);
    if (Result.Files == 0)
        return Fail("the batch wrote nothing");
    return Report(Result);
}

#if KESTREL_BENCH_HAVE_OPENMPT
// openmpt FILE: the file read whole and opened as a module by libopenmpt.
int RunOpenMpt(int Argc, char** Argv)
{
    if (Argc != 1)
        return Fail("usage: openmpt FILE");
    FResult Result;
    Result.BaseKb = StatusKb("VmRSS");
    std::vector<char> Bytes;

    const FStopwatch Clock;
    if (!ReadWhole(Argv[0], Bytes))
        return Fail(std::string("cannot read ") + Argv[0]);
    openmpt_module* Module = openmpt_module_create_from_memory2(Bytes.data(), Bytes.size(), nullptr, nullptr, nullptr,
                                                                nullptr, nullptr, nullptr, nullptr);
    Clock.Stop(Result);
    if (!Module)
        return Fail("libopenmpt cannot open the module");
    Result.PeakKb = StatusKb("VmHWM");
    Result.Bytes = Bytes.size();
    Result.Files = 1;
    openmpt_module_destroy(Module);
    return Report(Result);
}
#endif

} // namespace

int Run(int Argc, char** Argv)
{
    if (Argc < 1)
        return Fail("no case");
    const std::string Case = Argv[0];
    if (Case == "startup")
        return RunStartup(Argc - 1, Argv + 1);
    if (Case == "read")
        return RunRead(Argc - 1, Argv + 1);
    if (Case == "loadall" || Case == "loadall-whole")
        return RunLoadAll(Argc - 1, Argv + 1, Case == "loadall-whole");
    if (Case == "export" || Case == "export-whole")
        return RunExport(Argc - 1, Argv + 1, Case == "export-whole");
    if (Case == "imports")
        return RunImports(Argc - 1, Argv + 1);
    if (Case == "batch")
        return RunBatch(Argc - 1, Argv + 1);
    if (Case == "writelike")
        return RunWriteLike(Argc - 1, Argv + 1);
#if KESTREL_BENCH_HAVE_OPENMPT
    if (Case == "openmpt")
        return RunOpenMpt(Argc - 1, Argv + 1);
#endif
    return Fail("unknown case " + Case);
}

bool ParseResult(const std::string& Line, FResult& Out, std::string& Error)
{
    if (Line.compare(0, 6, "error ") == 0)
    {
        Error = Line.substr(6);
        return false;
    }
    unsigned long long Bytes = 0, Files = 0;
    if (std::sscanf(Line.c_str(), "ok %lf %lf %ld %ld %llu %llu %ld", &Out.Seconds, &Out.WallSeconds, &Out.BaseKb,
                    &Out.PeakKb, &Bytes, &Files, &Out.Faults) != 7)
    {
        Error = Line.empty() ? "the worker gave no result" : "malformed result: " + Line;
        return false;
    }
    Out.Bytes = Bytes;
    Out.Files = Files;
    return true;
}

} // namespace Worker
