// The game folder the benchmarks run in.
#include "BenchGame.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "Fixtures.h"

namespace fs = std::filesystem;

namespace
{

// Package folders of a game and the extension of their packages.
const struct
{
    // The row order matters: PackagePath searches the folders in this order and AllPackages lists
    // them in it.
    const char* Folder;
    // Keeps the dot, because it is compared with path::extension() and appended directly to
    // package names.
    const char* Extension;
} PackageFolders[] = {
    {"System", ".u"}, {"Maps", ".unr"}, {"Textures", ".utx"}, {"Sounds", ".uax"}, {"Music", ".umx"},
};

// Sample bytes of the fixture module: about the size of the game's own music.
constexpr uint32_t MusicModuleBytes = 400000;

} // namespace

// Runs the set-up steps in order and stops at the first failure, leaving its text in Error_, which
// is what Ready() tests. The constructor then returns normally, so the destructor still removes
// whatever was made.
FBenchGame::FBenchGame(const std::string& Corpus, bool bInKeep, const std::string& Tool) : bKeep(bInKeep)
{
    const char* Temp = std::getenv("TMPDIR");
    std::string Template = std::string(Temp && *Temp ? Temp : "/tmp") + "/kestrel-bench-XXXXXX";
    // mkdtemp replaces the X's in place, so Template holds the real path afterwards. Root_ is set
    // after that, which lets the destructor take an empty Root_ as "nothing was made".
    if (!mkdtemp(Template.data()))
    {
        Error_ = "cannot make a temporary folder";
        return;
    }
    Root_ = Template;
    Host_ = Root_ + "/host";
    // The copy keeps the corpus folder's own name. A corpus given as "/games/UT/" has an empty
    // last component because of the slash, and the fallback below then names the copy "Game".
    Game_ = Root_ + "/" + fs::path(Corpus).lexically_normal().filename().string();
    if (fs::path(Game_).filename().empty())
        Game_ = Root_ + "/Game";

    // The order of the steps counts: the fixtures go into the folders of the copy, and the batch
    // folder is linked from the finished copy.
    std::error_code Failed;
    fs::create_directories(Root_ + "/logs", Failed);
    fs::create_directories(Root_ + "/out", Failed);
    if (Failed)
        Error_ = "cannot make the folders under " + Root_;
    else if (!CopyCorpus(Corpus))
        Error_ = "cannot copy the game folder " + Corpus;
    else if (!WriteHostIni())
        Error_ = "cannot write " + Host_ + "/kestrel.ini";
    else if (!WriteFixtures())
        Error_ = "cannot write the fixture packages";
    else if (!Tool.empty() && !LinkBatchGame())
        Error_ = "cannot make the batch game folder";
    else if (!Tool.empty())
        Tool_ = fs::absolute(Tool).string();
}

// Removal uses the error_code form, so a failure does not throw out of the destructor. remove_all
// deletes symbolic links themselves, not the files they point to.
FBenchGame::~FBenchGame()
{
    if (Root_.empty())
        return;
    if (bKeep)
    {
        std::printf("Benchmark folder kept: %s\n", Root_.c_str());
        return;
    }
    std::error_code Failed;
    fs::remove_all(Root_, Failed);
}

// Builds the path without creating the file; the constructor makes the logs folder.
std::string FBenchGame::LogPath(const std::string& Name) const
{
    return Root_ + "/logs/" + Name + ".log";
}

// Names a folder under "out" but does not create it.
std::string FBenchGame::OutDir(const std::string& Name) const
{
    return Root_ + "/out/" + Name;
}

// Copies files and folders; the copy is writable whatever the source's permissions, because
// start-up writes the game's settings files into its System folder.
bool FBenchGame::CopyCorpus(const std::string& Corpus)
{
    std::error_code Failed;
    if (!fs::is_directory(Corpus, Failed))
        return false;
    fs::create_directories(Game_, Failed);
    // The corpus may be a folder of links: paths are taken apart as written, never resolved,
    // and the files copied are the links' targets.
    for (auto It = fs::recursive_directory_iterator(Corpus, fs::directory_options::follow_directory_symlink, Failed);
         !Failed && It != fs::recursive_directory_iterator(); It.increment(Failed))
    {
        // For the corpus "/g", the entry "/g/System/a.u" becomes "System/a.u" under Game_. The
        // iterator yields a folder before its contents, so the target folder exists by the time
        // its files are copied.
        const fs::path Target = Game_ / It->path().lexically_relative(Corpus);
        if (It->is_directory())
            fs::create_directories(Target, Failed);
        else if (It->is_regular_file())
        {
            fs::copy_file(It->path(), Target, fs::copy_options::overwrite_existing, Failed);
            // Adds owner read and write to the permissions the copy already has, rather than
            // replacing them.
            if (!Failed)
                fs::permissions(Target, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, Failed);
        }
        if (Failed)
            return false;
    }
    // An error while opening or advancing the iterator ends the loop, and this is where it is
    // reported.
    return !Failed;
}

bool FBenchGame::WriteHostIni()
{
    std::error_code Failed;
    fs::create_directories(Host_, Failed);
    if (Failed)
        return false;
    // Binary mode keeps the written \r\n pairs as they are.
    FILE* Ini = std::fopen((Host_ + "/kestrel.ini").c_str(), "wb");
    if (!Ini)
        return false;
    std::fprintf(Ini, "[kestrel]\r\nbLogRefCntZero=false\r\n[Game]\r\nName=UnrealTournament\r\nExec=UnrealTournament\r\n"
                      "Path=%s\r\n",
                 Game_.c_str());
    // The output is buffered, so a full disk may show up only when the file is closed.
    return std::fclose(Ini) == 0;
}

// The script package comes first and its counts are kept for the accessors. The import package
// uses the same default shape, so the class names it imports are those the script package exports.
bool FBenchGame::WriteFixtures()
{
    Fixtures::FWritten Written;
    const std::string Path = Game_ + "/System/" + ScriptFixture + ".u";
    if (!Fixtures::WriteScriptPackage(Path, Fixtures::FScriptPackageShape(), &Written))
        return false;
    ScriptExports = Written.Exports;
    ScriptBytes = Written.FileBytes;
    Fixtures::FScriptPackageShape Shape;
    if (!Fixtures::WriteImportPackage(Game_ + "/System/" + ImportFixture + ".u", ScriptFixture, Shape, &ImportCount))
        return false;
    // The same module is written twice: inside the package and as a plain file at
    // MusicModulePath().
    const std::string MusicPath = Game_ + "/Music/" + MusicFixture + ".umx";
    return Fixtures::WriteMusicPackage(MusicPath, MusicFixture, MusicModuleBytes, MusicModulePath());
}

// Links to every file of the copy but the fixtures; the settings files are copies, because
// start-up writes them.
bool FBenchGame::LinkBatchGame()
{
    BatchGame_ = Root_ + "/batchgame";
    std::error_code Failed;
    for (const auto& Folder : PackageFolders)
    {
        const fs::path From = fs::path(Game_) / Folder.Folder;
        // A game without this folder is fine; the batch game then lacks it too.
        if (!fs::is_directory(From, Failed))
            continue;
        const fs::path To = fs::path(BatchGame_) / Folder.Folder;
        fs::create_directories(To, Failed);
        if (Failed)
            return false;
        for (const fs::directory_entry& Entry : fs::directory_iterator(From, Failed))
        {
            // Compared without the extension, so the fixtures are left out in whichever folder
            // they lie.
            const std::string Stem = Entry.path().stem().string();
            if (!Entry.is_regular_file() || Stem == ScriptFixture || Stem == MusicFixture || Stem == ImportFixture)
                continue;
            if (Entry.path().extension() == ".ini")
                fs::copy_file(Entry.path(), To / Entry.path().filename(), Failed);
            else
                fs::create_symlink(Entry.path(), To / Entry.path().filename(), Failed);
            if (Failed)
                return false;
        }
    }
    fs::create_directories(ToolConfig(), Failed);
    return !Failed;
}

// The first existing file wins. "BenchTune" is tried as System/BenchTune.u, then as .unr, .utx and
// .uax in their folders, and is found as Music/BenchTune.umx.
std::string FBenchGame::PackagePath(const std::string& Package) const
{
    for (const auto& Folder : PackageFolders)
    {
        const fs::path Path = fs::path(Game_) / Folder.Folder / (Package + Folder.Extension);
        std::error_code Failed;
        if (fs::is_regular_file(Path, Failed))
            return Path.string();
    }
    return std::string();
}

// The fixtures are included here. An unknown folder name, or a folder that cannot be opened, gives
// an empty list.
std::vector<std::string> FBenchGame::PackagesIn(const std::string& FolderName) const
{
    std::vector<std::string> Names;
    for (const auto& Folder : PackageFolders)
    {
        if (FolderName != Folder.Folder)
            continue;
        std::error_code Failed;
        for (const fs::directory_entry& Entry : fs::directory_iterator(fs::path(Game_) / Folder.Folder, Failed))
            if (Entry.is_regular_file() && Entry.path().extension() == Folder.Extension)
                Names.push_back(Entry.path().stem().string());
    }
    // Directory iteration has no defined order, so sorting is what makes the list repeatable.
    std::sort(Names.begin(), Names.end());
    return Names;
}

// Sorted within each folder but not across folders; a name that occurs in two folders appears
// twice.
std::vector<std::string> FBenchGame::AllPackages() const
{
    std::vector<std::string> Names;
    for (const auto& Folder : PackageFolders)
    {
        for (const std::string& Name : PackagesIn(Folder.Folder))
            if (Name != ScriptFixture && Name != MusicFixture && Name != ImportFixture)
                Names.push_back(Name);
    }
    return Names;
}
