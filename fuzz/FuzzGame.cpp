// Start-up once per process, inputs opened as packages, and the release after each input.
#include "FuzzGame.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "kestrel/core/USystem.h"
#include "kestrel/object/UObject.h"
#include "kestrel/package/UPackage.h"
#include "WriteGuard.h"
#include "support/FixtureGame.h"

namespace fs = std::filesystem;

namespace KestrelFuzz
{

namespace
{

std::string GRoot;
std::string GSystemDir;
std::string GOutputDir;
// The process that made GRoot; a forked child inherits this value but has another pid, so the
// comparison at exit fails there.
pid_t GOwner = 0;
uint64_t GameDataFaults = 0;   // broken invariants met while the game's own packages were loaded

void RemoveRoot()
{
    // Forked children share the folder; only the process that made it removes it.
    if (!GRoot.empty() && getpid() == GOwner)
    {
        std::error_code Ignored;
        fs::remove_all(GRoot, Ignored);
    }
}

// Prints nothing when no input ran, for instance when start-up itself failed.
void PrintCounts()
{
    const FCounts& C = Counts();
    if (C.Inputs == 0)
        return;
    std::fprintf(stderr,
                 "kestrel-fuzz: %llu inputs, %llu opened as packages, %llu objects loaded, %llu exported, "
                 "%llu with objects failed on broken invariants; %llu such failures in the game itself\n",
                 static_cast<unsigned long long>(C.Inputs), static_cast<unsigned long long>(C.Opened),
                 static_cast<unsigned long long>(C.Loaded), static_cast<unsigned long long>(C.Exported),
                 static_cast<unsigned long long>(C.FaultyInputs), static_cast<unsigned long long>(GameDataFaults));
}

bool WriteText(const std::string& Path, const std::string& Text)
{
    std::ofstream Out(Path, std::ios::binary);
    Out << Text;
    return static_cast<bool>(Out);
}

int PickFirstGame(basalt::Array<char*>* Names)
{
    (void)Names;
    return 0;
}

// Leaves through std::exit, so the handlers registered so far still run and a folder already made
// is removed.
[[noreturn]] void Fail(const std::string& Why)
{
    std::fprintf(stderr, "kestrel-fuzz: %s\n", Why.c_str());
    std::exit(2);
}

// Root/Game/System with links to the real game's packages and a settings template that
// searches only System; Root/host with kestrel.ini. Returns the host folder.
std::string LinkRealGame(const std::string& Game)
{
    const fs::path System = fs::path(GRoot) / "Game" / "System";
    const fs::path Host = fs::path(GRoot) / "host";
    fs::create_directories(System);
    fs::create_directories(Host);
    // With an error code, a folder that cannot be opened gives an empty iteration instead of an
    // exception; the check after the loop then reports it.
    std::error_code Error;
    for (const fs::directory_entry& Entry : fs::directory_iterator(fs::path(Game) / "System", Error))
    {
        // The link target is made absolute because a relative one would be resolved from the
        // folder that holds the link.
        if (Entry.is_regular_file() && Entry.path().extension() == ".u")
            fs::create_symlink(fs::absolute(Entry.path()), System / Entry.path().filename());
    }
    if (Error)
        Fail("cannot list " + Game + "/System: " + Error.message());
    // Path names the temporary Game folder, not the real one, so start-up works in the copy made
    // of links. The second file is tried only when the first was written.
    if (!WriteText((System / "Default.ini").string(), "[Core.System]\r\nPurgeCacheDays=30\r\nSavePath=../Save\r\n"
                                                       "CachePath=../Cache\r\nCacheExt=.uxx\r\nPaths=../System/*.u\r\n") ||
        !WriteText((Host / "kestrel.ini").string(), "[kestrel]\r\nbLogRefCntZero=false\r\n[Game]\r\nName=Fuzz Game\r\n"
                                                    "Exec=UnrealTournament\r\nPath=" + (fs::path(GRoot) / "Game").string() +
                                                        "\r\n"))
        Fail("cannot write the settings files");
    return Host.string();
}

} // namespace

// One instance for the process, made on first use; callers increment it through the reference.
FCounts& Counts()
{
    static FCounts Value;
    return Value;
}

void StartOnce()
{
    static bool bStarted = false;
    if (bStarted)
        return;
    // Set before the work begins, so a later call returns at once; a failure on the way ends the
    // process, so no half-started state is reused.
    bStarted = true;

    const char* Temp = std::getenv("TMPDIR");
    std::string Template = std::string(Temp && *Temp ? Temp : "/tmp") + "/kestrel-fuzz-XXXXXX";
    if (!mkdtemp(Template.data()))
        Fail("cannot make a temporary folder");
    // GRoot and GOwner are set before RemoveRoot is registered, since it relies on both. Exit
    // handlers run in reverse order, so the counts are printed before the folder is removed.
    GRoot = Template;
    GOwner = getpid();
    std::atexit(RemoveRoot);
    std::atexit(PrintCounts);

    const char* RealGame = std::getenv("KESTREL_FUZZ_GAME");
    // Unset, empty and "fixture" all select the fixture game; any other value is taken as the path
    // of a game folder.
    const bool bRealGame = RealGame && *RealGame && std::strcmp(RealGame, "fixture") != 0;
    const std::string Host = bRealGame ? LinkRealGame(RealGame) : FixtureGame::WriteGame(GRoot, "UnrealTournament");
    // Start-up reads kestrel.ini from the current folder, so the process must be in the host
    // folder before KestrelInit.
    if (Host.empty() || chdir(Host.c_str()) != 0)
        Fail("cannot write the game folder under " + GRoot);
    // Built from GRoot rather than the current folder, which start-up changes. The output folder
    // is not created until CleanOutputDir is called.
    GSystemDir = GRoot + "/Game/System";
    GOutputDir = GRoot + "/export/out";

    const bool bLog = std::getenv("KESTREL_FUZZ_LOG") != nullptr;
    // Lines reach the terminal before a crash report does.
    if (bLog)
        std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!bLog)
        USystem::LogLevel = LOG_CRIT + 1;
    if (!KestrelInit(PickFirstGame, nullptr, false))
        Fail("start-up failed (set KESTREL_FUZZ_LOG=1 to see why)");
    // Set a second time so that the level holds for the inputs whatever start-up did to it.
    if (!bLog)
        USystem::LogLevel = LOG_CRIT + 1;

    // Whatever start-up opened is read in full now; inputs may refer to any of it.
    for (uint32_t i = 0; UPackage::Packages && i < UPackage::Packages->Size(); ++i)
        LoadEveryExport((*UPackage::Packages)[i]);
    // Taken after the game's own packages are loaded, so their failures are reported apart from
    // those the inputs cause.
    GameDataFaults = UObject::DataFaults;
}

const std::string& SystemDir()
{
    return GSystemDir;
}

// A null package counts as zero loaded. A row that gives no object is skipped and the rest are
// still tried.
uint32_t LoadEveryExport(UPackage* Package)
{
    uint32_t Loaded = 0;
    if (!Package)
        return Loaded;
    for (uint32_t i = 0; i < Package->Exports.Size(); ++i)
        if (UObject::StaticLoadObject(Package, &Package->Exports[i], nullptr, nullptr, true))
            ++Loaded;
    return Loaded;
}

void LoadInput(UPackage* Package)
{
    Counts().Loaded += LoadEveryExport(Package);
}

// The order matters: the input file is written while the guard is off, the mark is taken before
// the package opens, and the release comes after Body. Body must therefore keep no pointer to the
// package or its objects.
bool RunPackageInput(const uint8_t* Data, size_t Size, const std::function<void(UPackage*)>& Body)
{
    StartOnce();
    ++Counts().Inputs;
    {
        // Each input overwrites the same file, whose name must match the one given to
        // StaticLoadPackage below.
        FILE* File = std::fopen((GSystemDir + "/FuzzInput.u").c_str(), "wb");
        if (!File)
            Fail("cannot write the input file");
        if (Size > 0)
            std::fwrite(Data, 1, Size, File);
        // Closing flushes the buffered bytes, so the package is complete on disk before it is
        // opened.
        std::fclose(File);
    }

    const UObject::FMark Mark = UObject::StaticMark();
    bool bOpened = false;
    // Opening and loading write nothing.
    ArmWriteGuard(std::string());
    // The counter runs for the whole process, so only its change matters: going from 5 to 8 during
    // one input adds 1 to FaultyInputs, not 3. Failures while opening count too, even if no
    // package results.
    const uint64_t FaultsBefore = UObject::DataFaults;
    UPackage* Package = UPackage::StaticLoadPackage("FuzzInput");
    if (Package)
    {
        bOpened = true;
        ++Counts().Opened;
        Body(Package);
    }
    if (UObject::DataFaults != FaultsBefore)
        ++Counts().FaultyInputs;
    // Body may have armed the guard for a folder of its own. It is switched off here in any case,
    // so that the next input file can be written.
    DisarmWriteGuard();
    UObject::StaticReleaseSince(Mark);
    return bOpened;
}

void TakeArtifactFolder(int Argc, char** Argv)
{
    const std::string Flag = "-artifact_prefix=";
    for (int i = 1; i < Argc; ++i)
    {
        const std::string Arg = Argv[i];
        if (Arg.compare(0, Flag.size(), Flag) == 0)
        {
            // Only the folder part is passed on: "-artifact_prefix=art/run1-" gives the prefix
            // "art/run1-" and the folder "art/", while a prefix without a slash means the current
            // folder.
            const std::string Prefix = Arg.substr(Flag.size());
            const size_t Slash = Prefix.rfind('/');
            SetArtifactFolder(Slash == std::string::npos ? std::string(".") : Prefix.substr(0, Slash + 1));
        }
    }
}

void Initialize(int Argc, char** Argv)
{
    TakeArtifactFolder(Argc, Argv);
    StartOnce();
}

const std::string& CleanOutputDir()
{
    // Emptying the folder is itself writing, so the guard goes off first. It stays off on return,
    // and the caller has to arm it again for this folder.
    DisarmWriteGuard();
    std::error_code Ignored;
    fs::remove_all(GOutputDir, Ignored);
    fs::create_directories(GOutputDir);
    return GOutputDir;
}

} // namespace KestrelFuzz
