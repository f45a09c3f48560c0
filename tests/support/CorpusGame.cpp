// Starting the real corpus game in a test process.
#include "support/CorpusGame.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kestrel/core/USystem.h"
#include "kestrel/package/UPackage.h"
#include "support/FixtureGame.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace CorpusGame
{

namespace
{

// Copies the corpus game into a temporary folder, writes a host configuration that lists it, and
// starts it there at most once per process. Start hands StartFromCorpus to FixtureGame::StartOnce;
// that builds the folders, changes the working directory, runs KestrelInit and records the log and
// game path in this shared state, which StartLog and GameDir then expose.
struct FState
{
    std::string Log;
    std::string Game;
};

FState& State()
{
    // Allocated once and not destroyed at exit, so references from StartLog and GameDir stay valid
    // until the process ends.
    static FState* Instance = new FState;
    return *Instance;
}

int PickFirstGame(basalt::Array<char*>* Names)
{
    // Accepts only an unambiguous choice: one listed game gives index 0, none or several give -1.
    return Names->Size() == 1 ? 0 : -1;
}

// Mirrors Source into Target: folders are made, settings files copied, other files linked.
bool MirrorFolder(const fs::path& Source, const fs::path& Target)
{
    std::error_code Error;
    fs::create_directories(Target, Error);
    if (Error)
        return false;
    for (const fs::directory_entry& Entry : fs::directory_iterator(Source, Error))
    {
        // Target should be fresh, since copying or linking onto an existing file reports an error
        // and stops the mirroring.
        const fs::path To = Target / Entry.path().filename();
        if (Entry.is_directory())
        {
            if (!MirrorFolder(Entry.path(), To))
                return false;
        }
        else if (Entry.path().extension() == ".ini")
            fs::copy_file(Entry.path(), To, Error);
        else
            fs::create_symlink(fs::absolute(Entry.path()), To, Error);
        if (Error)
            return false;
    }
    return !Error;
}

bool StartFromCorpus(const std::string& Corpus)
{
    char Template[] = "/tmp/kestrel-corpus-XXXXXX";
    if (!mkdtemp(Template))
        return false;
    // This must come before chdir, because a relative Corpus is resolved against the current
    // directory.
    const std::string Host = MakeGameFolder(Corpus, Template);
    if (Host.empty() || chdir(Host.c_str()) != 0)
        return false;
    State().Game = (fs::path(Template) / fs::path(Corpus).filename()).string();
    LogCapture Log;
    const bool bStarted = KestrelInit(PickFirstGame, nullptr, false);
    // Saved on failure too, so that START_CORPUS_GAME can print it in its assertion.
    State().Log = Log.Text();
    return bStarted;
}

} // namespace

std::string MakeGameFolder(const std::string& Corpus, const std::string& Root, const std::string& GameExec)
{
    const fs::path CorpusPath = fs::path(Corpus).lexically_normal();
    fs::path Name = CorpusPath.filename();
    // A trailing slash leaves the last component empty: "/games/UT/" takes UT from its parent
    // path.
    if (Name.empty())
        Name = CorpusPath.parent_path().filename();
    const fs::path Game = fs::path(Root) / Name;
    const fs::path Host = fs::path(Root) / "host";
    std::error_code Error;
    fs::create_directories(Host, Error);
    if (Error || !MirrorFolder(CorpusPath, Game))
        return std::string();
    FILE* Ini = fopen((Host / "kestrel.ini").c_str(), "wb");
    if (!Ini)
        return std::string();
    // Just one game is listed, which is what PickFirstGame requires.
    fprintf(Ini, "[kestrel]\r\nbLogRefCntZero=false\r\n[Game]\r\nName=%s\r\nExec=%s\r\nPath=%s\r\n",
            GameExec.c_str(), GameExec.c_str(), Game.c_str());
    fclose(Ini);
    return Host.string();
}

bool Start(std::string* Why)
{
    const std::string Corpus = CorpusGameDir();
    return FixtureGame::StartOnce("corpus", [&]() { return StartFromCorpus(Corpus); }, Why);
}

const std::string& StartLog()
{
    return State().Log;
}

const std::string& GameDir()
{
    return State().Game;
}

UPackage* LoadPackage(const char* Name)
{
    UPackage* Pkg = UPackage::StaticLoadPackage(Name);
    // The failure is recorded without ending the test, so callers must still handle null.
    if (!Pkg)
        ADD_FAILURE() << "cannot open " << Name;
    return Pkg;
}

} // namespace CorpusGame
