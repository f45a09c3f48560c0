// A host that loads every export of a real script package first, in table order, in reverse
// or by name, and then exports the package's classes, writes the files that "kestrel export"
// writes, byte for byte. Every run is a process of its own, so that no order sees objects
// another order loaded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/CorpusGame.h"
#include "support/TestSupport.h"
#include "ToolRun.h"

namespace fs = std::filesystem;

namespace
{

// Runs Command; Out holds its standard output and standard error.
FToolRun RunCommand(const std::string& Command)
{
    return RunShell(Command + " </dev/null 2>&1");
}

std::string Quoted(const std::string& Text)
{
    return "'" + Text + "'";
}

// The files of a folder by name, with their bytes.
std::map<std::string, std::vector<uint8_t>> FilesOf(const std::string& Folder)
{
    std::map<std::string, std::vector<uint8_t>> Files;
    for (const fs::directory_entry& Entry : fs::directory_iterator(Folder))
        if (Entry.is_regular_file())
            Files[Entry.path().filename().string()] = ReadFileBytes(Entry.path().string());
    return Files;
}

// Lines of the defaultproperties blocks of all files: a tab starts each value line.
size_t DefaultLines(const std::map<std::string, std::vector<uint8_t>>& Files)
{
    size_t Lines = 0;
    for (const auto& File : Files)
    {
        const std::string Text(File.second.begin(), File.second.end());
        const size_t Block = Text.rfind("defaultproperties\r\n{\r\n");
        for (size_t At = Text.find("\r\n\t", Block); Block != std::string::npos && At != std::string::npos;
             At = Text.find("\r\n\t", At + 1))
            ++Lines;
    }
    return Lines;
}

} // namespace

TEST(LoadOrderCorpusTest, ClassScriptsAreTheSameWhateverOrderTheExportsWereLoadedIn)
{
    REQUIRE_CORPUS();
    TempDir Dir;
    const std::string Host = CorpusGame::MakeGameFolder(CorpusDir, Dir.Path());
    ASSERT_FALSE(Host.empty());
    fs::path GameName = fs::path(CorpusDir).lexically_normal().filename();
    if (GameName.empty())
        GameName = fs::path(CorpusDir).lexically_normal().parent_path().filename();
    const std::string Game = (fs::path(Dir.Path()) / GameName).string();
    fs::create_directories(Dir.File("home"));
    const std::string Tool = "env -u XDG_CONFIG_HOME HOME=" + Quoted(Dir.File("home")) + " " KESTREL_CLI_PATH;

    // The script packages of the game's System folder.
    std::vector<std::string> Packages;
    for (const fs::directory_entry& Entry : fs::directory_iterator(Game + "/System"))
        if (Entry.path().extension() == ".u")
            Packages.push_back(Entry.path().stem().string());
    std::sort(Packages.begin(), Packages.end());
    ASSERT_FALSE(Packages.empty());

    size_t Compared = 0;
    for (const std::string& Package : Packages)
    {
        SCOPED_TRACE(Package);
        const std::string Plain = Dir.File("plain/" + Package);
        const FToolRun Export = RunCommand(Tool + " -q export " + Package + " --class Class --flat --out " + Quoted(Plain) +
                                       " --game-dir " + Quoted(Game) + " --exec UnrealTournament");
        const std::map<std::string, std::vector<uint8_t>> Expected = FilesOf(Plain);
        for (const char* Order : {"table", "reverse", "name"})
        {
            const std::string Out = Dir.File(std::string(Order) + "/" + Package);
            fs::create_directories(Out);
            const FToolRun Loaded = RunCommand(std::string(KESTREL_LOAD_ORDER_HOST_PATH) + " " + Quoted(Host) + " " +
                                           Package + " " + Order + " " + Quoted(Out));
            const std::map<std::string, std::vector<uint8_t>> Written = FilesOf(Out);
            EXPECT_EQ(Expected.size(), Written.size()) << Order << "\n" << Export.Out << Loaded.Out;
            for (const auto& File : Expected)
            {
                auto Found = Written.find(File.first);
                if (Found == Written.end())
                    ADD_FAILURE() << Order << ": " << File.first << " was not written";
                else if (Found->second != File.second)
                    ADD_FAILURE() << Order << ": " << File.first << " differs from the one export writes";
            }
        }
        printf("%s: %zu class scripts, %zu default lines, the same in table order, in reverse and by name\n",
               Package.c_str(), Expected.size(), DefaultLines(Expected));
        Compared += Expected.size();
    }
    fflush(stdout);
    EXPECT_GT(Compared, 0u);
}
