// The kestrel command as a user runs it: output, errors, settings, game choice and exit status.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>
#include <set>
#include <sys/wait.h>

#include "JsonCheck.h"
#include "kestrel/core/FConfig.h"
#include "kestrel/core/USystem.h"
#include "sample/SampleGame.h"
#include "support/FieldWriters.h"
#include "support/PackageBuilder.h"
#include "support/PropertyWriters.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace
{

struct FRunResult
{
    int Status = -1;
    std::string Out;    // standard output
    std::string Err;    // standard error
};

std::string ReadText(const std::string& Path)
{
    std::ifstream In(Path, std::ios::binary);
    std::ostringstream Text;
    Text << In.rdbuf();
    return Text.str();
}

void WriteText(const std::string& Path, const std::string& Text)
{
    std::ofstream Out(Path, std::ios::binary);
    Out << Text;
}

bool Contains(const std::string& Text, const std::string& Part)
{
    return Text.find(Part) != std::string::npos;
}

// Runs the tool in Home with HOME pointing there, so that no run sees the user's settings.
// Args are shell words; Env is put before the command (e.g. "XDG_CONFIG_HOME=/x").
FRunResult RunToolIn(const std::string& Home, const std::string& Args, const std::string& Env = "")
{
    FRunResult Result;
    const std::string ErrFile = Home + "/.stderr";
    const std::string Command = "cd '" + Home + "' && env -u XDG_CONFIG_HOME HOME='" + Home + "' " + Env + " " +
                                KESTREL_CLI_PATH + " " + Args + " </dev/null 2>'" + ErrFile + "'";
    FILE* Pipe = popen(Command.c_str(), "r");
    if (Pipe == nullptr)
        return Result;
    char Buffer[4096];
    size_t Got;
    while ((Got = fread(Buffer, 1, sizeof(Buffer), Pipe)) > 0)
        Result.Out.append(Buffer, Got);
    int Raw = pclose(Pipe);
    Result.Status = WIFEXITED(Raw) ? WEXITSTATUS(Raw) : -1;
    Result.Err = ReadText(ErrFile);
    return Result;
}

std::string WriteSample(const TempDir& Dir)
{
    PackageBuilder Builder(67);
    Builder.Name("None");
    int32_t Core = Builder.Import("Core", "Package", "Core");
    int32_t ObjectClass = Builder.Import("Core", "Class", "Object", Core);
    int32_t Group = Builder.Export("Group", 0, 0);
    Builder.Export("Thing", ObjectClass, 0, Group);
    const std::string Path = Dir.File("Sample.u");
    EXPECT_TRUE(Builder.WriteFile(Path));
    return Path;
}

// A fresh home folder for the tool and a sample game folder beside it.
class KestrelToolTest : public ::testing::Test
{
protected:
    TempDir Dir;
    std::string Home = Dir.File("home");
    std::string Config = Dir.File("home/.config/kestrel");

    void SetUp() override
    {
        fs::create_directories(Home);
        USystem::LogLevel = LOG_WARN;   // this program's own settings reads stay quiet
    }

    FRunResult Run(const std::string& Args, const std::string& Env = "") { return RunToolIn(Home, Args, Env); }

    std::string MakeGame(const std::string& Name)
    {
        const std::string Game = Dir.File(Name);
        std::string Error;
        EXPECT_TRUE(sample_game::WriteSampleGame(Game, Error)) << Error;
        return Game;
    }

    // The value lists of [Game] in the tool's kestrel.ini.
    std::vector<std::string> GameList(const char* Variable)
    {
        FConfig Settings;
        EXPECT_EQ(Settings.Load((Config + "/kestrel.ini").c_str()), 0);
        std::vector<std::string> Values;
        basalt::Array<char*>* List = Settings.CreateEntry("Game", Variable);
        for (char* Value : *List)
            Values.push_back(Value);
        return Values;
    }
};

} // namespace

TEST_F(KestrelToolTest, ExitStatusOfUsageErrorsFailuresAndHelp)
{
    const std::string Sample = WriteSample(Dir);
    const std::string Garbage = Dir.File("Garbage.u");
    ASSERT_TRUE(WriteBytesToFile(Garbage, std::vector<uint8_t>(100, 0x41)));

    struct FCase
    {
        std::string Args;
        int Status;
    } Cases[] = {
        {"", 2},
        {"frobnicate", 2},
        {"info", 2},
        {"info " + Sample + " extra", 2},
        {"list --bogus " + Sample, 2},
        {"list --class", 2},
        {"list " + Sample + " --imports=yes", 2},
        {"--bogus list " + Sample, 2},
        {"--game a --game-dir b list " + Sample, 2},
        {"--exec Unreal list " + Sample, 2},
        {"-q -v info " + Sample, 2},
        {"--game= list Engine", 2},
        {"games frob", 2},
        {"games add Name Exec", 2},
        {"games remove", 2},
        {"games extra words", 2},
        {"help frobnicate", 2},
        {"--help", 0},
        {"help", 0},
        {"help list", 0},
        {"info --help", 0},
        {"list -h --bogus", 0},
        {"games --help", 0},
        {"--version", 0},
        {"info " + Dir.File("Missing.u"), 1},
        {"info " + Garbage, 1},
        {"list " + Garbage, 1},
        {"list Engine", 1},         // a package name needs a game; none is configured
        {"info " + Sample, 0},
        {"list --imports " + Sample, 0},
        {"-q list " + Sample + " --json", 0},
    };
    for (const FCase& Case : Cases)
    {
        FRunResult Result = Run(Case.Args);
        EXPECT_EQ(Result.Status, Case.Status) << "kestrel " << Case.Args << "\n" << Result.Err;
        if (Case.Status == 2)
        {
            EXPECT_TRUE(Contains(Result.Err, "--help")) << "kestrel " << Case.Args << ": " << Result.Err;
        }
    }
}

TEST_F(KestrelToolTest, HelpDocumentsEveryOptionOfEveryCommand)
{
    FRunResult Tool = Run("--help");
    for (const char* Word : {"info", "list", "show", "export", "batch", "games", "--config", "--game", "--game-dir",
                             "--exec", "--quiet", "--verbose", "Exit status"})
        EXPECT_TRUE(Contains(Tool.Out, Word)) << Word;

    struct FCase
    {
        const char* Command;
        std::vector<const char*> Words;
    } Cases[] = {
        {"info", {"Usage: kestrel info PACKAGE"}},
        {"list", {"--imports", "--class C", "--json", "index, name, class"}},
        {"show", {"Usage: kestrel show PACKAGE OBJECT", "Name=Value"}},
        {"export", {"-o, --out DIR", "--class C", "--type TYPE", "Summary: "}},
        {"batch", {"-o, --out DIR", "-j, --jobs N", "--class C", "--type TYPE", "Summary: "}},
        {"games", {"add NAME EXEC PATH", "remove NAME"}},
    };
    for (const FCase& Case : Cases)
    {
        FRunResult Help = Run(std::string(Case.Command) + " --help");
        EXPECT_EQ(Help.Status, 0);
        EXPECT_EQ(Help.Out, Run(std::string("help ") + Case.Command).Out);
        EXPECT_TRUE(Contains(Help.Out, "--game-dir PATH")) << Case.Command;    // global options too
        for (const char* Word : Case.Words)
            EXPECT_TRUE(Contains(Help.Out, Word)) << Case.Command << ": " << Word;
        EXPECT_FALSE(Contains(Help.Out, "--result-file"));     // the batch's own option
    }
}

TEST_F(KestrelToolTest, InfoAndListOfFixture)
{
    const std::string Sample = WriteSample(Dir);

    FRunResult Info = Run("info " + Sample);
    EXPECT_NE(Info.Out.find("Version: 67\n"), std::string::npos) << Info.Out;
    EXPECT_NE(Info.Out.find("Names: "), std::string::npos);
    EXPECT_NE(Info.Out.find("Imports: 2\n"), std::string::npos);
    EXPECT_NE(Info.Out.find("Exports: 2\n"), std::string::npos);
    EXPECT_NE(Info.Out.find("Heritage: "), std::string::npos);  // version 67 and lower only
    EXPECT_NE(Info.Out.find("Guid: 4B455354"), std::string::npos);

    EXPECT_EQ(Run("list " + Sample).Out, "0 Class Sample.Group 0\n1 Object Sample.Group.Thing 0\n");
    EXPECT_EQ(Run("list --class object " + Sample).Out, "1 Object Sample.Group.Thing 0\n");
    EXPECT_EQ(Run("list --imports " + Sample).Out, "0 Core.Package Core\n1 Core.Class Core.Object\n");
    EXPECT_EQ(Run("list --imports --class Package " + Sample).Out, "0 Core.Package Core\n");
    // A path relative to the current directory, and a file name without a slash.
    EXPECT_EQ(Run("list ../Sample.u").Status, 0);
    fs::copy_file(Sample, Home + "/Here.u");
    EXPECT_EQ(Run("list Here.u").Out, "0 Class Here.Group 0\n1 Object Here.Group.Thing 0\n");
}

TEST_F(KestrelToolTest, ListAsJson)
{
    const std::string Sample = WriteSample(Dir);
    FRunResult Exports = Run("list --json " + Sample);
    ASSERT_EQ(Exports.Status, 0) << Exports.Err;
    EXPECT_EQ(Exports.Out,
              "[\n"
              "  {\"index\": 0, \"name\": \"Group\", \"class\": \"Class\", \"outer\": \"Sample\", \"flags\": 0, "
              "\"size\": 0, \"offset\": -1},\n"
              "  {\"index\": 1, \"name\": \"Thing\", \"class\": \"Object\", \"outer\": \"Sample.Group\", \"flags\": 0, "
              "\"size\": 0, \"offset\": -1}\n"
              "]\n");

    FRunResult Imports = Run("list --json --imports " + Sample);
    EXPECT_EQ(Imports.Out,
              "[\n"
              "  {\"index\": 0, \"name\": \"Core\", \"class\": \"Package\", \"classPackage\": \"Core\", \"outer\": null},\n"
              "  {\"index\": 1, \"name\": \"Object\", \"class\": \"Class\", \"classPackage\": \"Core\", \"outer\": "
              "\"Core\"}\n"
              "]\n");
    EXPECT_EQ(Run("list --json --class Nothing " + Sample).Out, "[]\n");

    // Names with quotes, backslashes, control bytes and Latin-1 letters still give valid JSON.
    PackageBuilder Odd(69);
    Odd.Name("None");
    const std::string OddName = std::string("a\"b\\c\x01\xE9");
    Odd.Export(OddName, 0, 0, 0, 0x70004);
    ASSERT_TRUE(Odd.WriteFile(Dir.File("Odd.u")));
    FRunResult Escaped = Run("list --json " + Dir.File("Odd.u"));
    EXPECT_TRUE(Contains(Escaped.Out, "\"name\": \"a\\\"b\\\\c\\u0001\\u00E9\"")) << Escaped.Out;
    EXPECT_TRUE(Contains(Escaped.Out, "\"flags\": 458756"));
    size_t Count = 0;
    EXPECT_TRUE(JsonArrayCount(Escaped.Out, Count)) << Escaped.Out;
    EXPECT_EQ(Count, 1u);
}

TEST_F(KestrelToolTest, SettingsFolderAndTemplate)
{
    struct FCase
    {
        std::string Args;
        std::string Env;
        std::string Folder;     // where the settings must appear
    } Cases[] = {
        {"games", "", Home + "/.config/kestrel"},
        {"games", "XDG_CONFIG_HOME=" + Dir.File("xdg"), Dir.File("xdg/kestrel")},
        {"games", "XDG_CONFIG_HOME=relative", Home + "/.config/kestrel"},   // not absolute: ignored
        {"games --config " + Dir.File("mine"), "XDG_CONFIG_HOME=" + Dir.File("xdg2"), Dir.File("mine")},
        {"games --config=rel", "", Home + "/rel"},                         // against the current folder
    };
    for (const FCase& Case : Cases)
    {
        FRunResult Result = Run(Case.Args, Case.Env);
        EXPECT_EQ(Result.Status, 0) << Case.Args << ": " << Result.Err;
        EXPECT_EQ(Result.Out, "");
        EXPECT_TRUE(Contains(Result.Err, "no games configured")) << Result.Err;
        const std::string Template = Case.Folder + "/DefaultKestrel.ini";
        ASSERT_TRUE(fs::is_regular_file(Template)) << Case.Args << " " << Case.Env;
        FConfig Settings;
        EXPECT_EQ(Settings.Load(Template.c_str()), 0);
        EXPECT_FALSE(Settings.ReadBool("kestrel", "bLogRefCntZero"));
    }

    // An installed template is the user's: it is not replaced.
    WriteText(Config + "/DefaultKestrel.ini", "[kestrel]\n[Game]\nName=Mine\nExec=Unreal\nPath=/nowhere\n");
    FRunResult Games = Run("games");
    EXPECT_EQ(Games.Out, "1  Mine  Unreal  /nowhere\n");
}

TEST_F(KestrelToolTest, GamesAddListAndRemoveKeepTheListsParallel)
{
    const std::string First = MakeGame("First");
    const std::string Second = MakeGame("Second");

    ASSERT_EQ(Run("games add 'Unreal Tournament' UnrealTournament ../First").Status, 0);
    ASSERT_EQ(Run("games add Other Unreal " + Second).Status, 0);
    EXPECT_EQ(Run("games").Out, "1  Unreal Tournament  UnrealTournament  " + First + "\n" +
                                "2  Other              Unreal            " + Second + "\n");

    struct FCase
    {
        std::string Args;
        int Status;
        const char* Message;
    } Failures[] = {
        {"games add other Rune " + First, 1, "already configured"},           // names ignore case
        {"games add New Unreal " + Dir.Path(), 1, "has no System folder"},
        {"games add New 'Un/real' " + First, 2, "EXEC must be a game id"},
        {"games remove Nobody", 1, "no game named 'Nobody'"},
    };
    for (const FCase& Case : Failures)
    {
        FRunResult Result = Run(Case.Args);
        EXPECT_EQ(Result.Status, Case.Status) << Case.Args;
        EXPECT_TRUE(Contains(Result.Err, Case.Message)) << Case.Args << ": " << Result.Err;
    }
    FRunResult Unknown = Run("games add Tessera2 Tessera2 " + First);
    EXPECT_EQ(Unknown.Status, 0);
    EXPECT_TRUE(Contains(Unknown.Err, "not a known game id")) << Unknown.Err;

    // Removing the first game shifts the other two down in all three lists.
    EXPECT_EQ(Run("games remove 'unreal tournament'").Status, 0);
    EXPECT_EQ(GameList("Name"), (std::vector<std::string>{"Other", "Tessera2"}));
    EXPECT_EQ(GameList("Exec"), (std::vector<std::string>{"Unreal", "Tessera2"}));
    EXPECT_EQ(GameList("Path"), (std::vector<std::string>{Second, First}));
    EXPECT_EQ(Run("games remove Unreal").Status, 0);   // by Exec id
    EXPECT_EQ(GameList("Name"), (std::vector<std::string>{"Tessera2"}));

    // Lists of unequal length (a hand-edited file): the new game goes after the longest.
    WriteText(Config + "/kestrel.ini", "[Game]\nName=A\nExec=Unreal\nExec=Rune\nPath=/a\n");
    EXPECT_EQ(Run("games add B Rune " + First).Status, 0);
    EXPECT_EQ(GameList("Name"), (std::vector<std::string>{"A", "", "B"}));
    EXPECT_EQ(GameList("Exec"), (std::vector<std::string>{"Unreal", "Rune", "Rune"}));
    EXPECT_EQ(GameList("Path"), (std::vector<std::string>{"/a", "", First}));
}

TEST_F(KestrelToolTest, GameChoice)
{
    const std::string First = MakeGame("First");
    const std::string Second = MakeGame("Second");
    ASSERT_EQ(Run("games add One UnrealTournament " + First).Status, 0);

    // One configured game is used without asking; start-up writes its settings file.
    FRunResult Only = Run("list Sample");
    EXPECT_EQ(Only.Status, 0) << Only.Err;
    EXPECT_TRUE(Contains(Only.Out, "0 Class Sample.Lamp ")) << Only.Out;
    EXPECT_TRUE(fs::exists(First + "/System/UnrealTournament.ini"));

    ASSERT_EQ(Run("games add Two Rune " + Second).Status, 0);
    struct FCase
    {
        std::string Args;
        int Status;
        const char* Message;    // on stderr
    } Cases[] = {
        {"list Sample", 1, "2 games are configured; choose one with --game NAME (One, Two)"},
        {"list Sample --game two", 0, ""},
        {"list Sample --game Rune", 0, ""},         // by Exec id
        {"list Sample --game Three", 1, "no configured game is named 'Three'"},
        {"list Sample.u --game One", 0, ""},        // a package name may carry its extension
        {"list Missing --game One", 1, "no package 'Missing'"},
    };
    for (const FCase& Case : Cases)
    {
        FRunResult Result = Run(Case.Args);
        EXPECT_EQ(Result.Status, Case.Status) << Case.Args << ": " << Result.Err;
        EXPECT_TRUE(Contains(Result.Err, Case.Message)) << Case.Args << ": " << Result.Err;
    }
    EXPECT_TRUE(fs::exists(Second + "/System/Rune.ini"));
}

// Runs the tool on a terminal (standard input, output and error), typing Answers whenever it
// asks; returns everything it wrote.
FRunResult RunOnTerminal(const std::string& Home, const std::vector<std::string>& Args,
                         const std::vector<std::string>& Answers)
{
    FRunResult Result;
    int Master = -1;
    const pid_t Child = forkpty(&Master, nullptr, nullptr, nullptr);
    if (Child < 0)
        return Result;
    if (Child == 0)
    {
        std::vector<char*> Argv;
        Argv.push_back(const_cast<char*>(KESTREL_CLI_PATH));
        for (const std::string& Arg : Args)
            Argv.push_back(const_cast<char*>(Arg.c_str()));
        Argv.push_back(nullptr);
        setenv("HOME", Home.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        if (chdir(Home.c_str()) == 0)
            execv(KESTREL_CLI_PATH, Argv.data());
        _exit(127);
    }
    size_t Answered = 0;
    char Buffer[4096];
    for (;;)
    {
        const ssize_t Got = read(Master, Buffer, sizeof(Buffer));
        if (Got <= 0)
            break;
        Result.Out.append(Buffer, static_cast<size_t>(Got));
        // Answer each prompt once it has been written in full.
        size_t Prompts = 0;
        for (size_t At = Result.Out.find("Choose a game"); At != std::string::npos;
             At = Result.Out.find("Choose a game", At + 1))
            ++Prompts;
        if (Prompts > Answered && Answered < Answers.size() && Result.Out.back() == ' ')
        {
            const std::string Line = Answers[Answered++] + "\n";
            if (write(Master, Line.data(), Line.size()) < 0)
                break;
        }
    }
    close(Master);
    int Raw = 0;
    waitpid(Child, &Raw, 0);
    Result.Status = WIFEXITED(Raw) ? WEXITSTATUS(Raw) : -1;
    return Result;
}

TEST_F(KestrelToolTest, PromptsForTheGameOnATerminal)
{
    const std::string First = MakeGame("First");
    const std::string Second = MakeGame("Second");
    ASSERT_EQ(Run("games add One UnrealTournament " + First).Status, 0);
    ASSERT_EQ(Run("games add Two Rune " + Second).Status, 0);

    FRunResult Chosen = RunOnTerminal(Home, {"list", "Sample"}, {"7", "2"});
    EXPECT_EQ(Chosen.Status, 0) << Chosen.Out;
    EXPECT_TRUE(Contains(Chosen.Out, "1) One  (UnrealTournament, " + First + ")")) << Chosen.Out;
    EXPECT_TRUE(Contains(Chosen.Out, "Please answer with a number from 1 to 2.")) << Chosen.Out;
    EXPECT_TRUE(Contains(Chosen.Out, "0 Class Sample.Lamp ")) << Chosen.Out;
    EXPECT_TRUE(fs::exists(Second + "/System/Rune.ini"));
    EXPECT_FALSE(fs::exists(First + "/System/UnrealTournament.ini"));

    // The game named on the command line needs no prompt.
    FRunResult Named = RunOnTerminal(Home, {"list", "Sample", "--game", "One"}, {});
    EXPECT_EQ(Named.Status, 0) << Named.Out;
    EXPECT_FALSE(Contains(Named.Out, "Choose a game"));
}

TEST_F(KestrelToolTest, GameFolderDetection)
{
    struct FCase
    {
        std::vector<const char*> Files;     // extra files in System/
        std::string ExecOption;
        int Status;
        const char* Message;
        const char* WrittenIni;             // the game settings file that start-up made
    } Cases[] = {
        {{"UnrealTournament.ini"}, "", 0, "holds UnrealTournament (found System/UnrealTournament.ini)",
         "UnrealTournament.ini"},
        {{"deusex.EXE", "UnrealShare.u"}, "", 0, "holds DeusEx (found System/deusex.EXE)", "DeusEx.ini"},
        {{"Botpack.u", "UnrealShare.u", "UnrealI.u"}, "", 0, "holds UnrealTournament (found System/Botpack.u)",
         "UnrealTournament.ini"},
        {{"UnrealShare.u"}, "", 0, "holds Unreal (found System/UnrealShare.u)", "Unreal.ini"},
        {{"RuneI.u"}, "", 0, "holds Rune", "Rune.ini"},
        // Start-up writes a settings file for any id it is given: packages count for more.
        {{"Unreal.ini", "UTMenu.u"}, "", 0, "holds UnrealTournament (found System/UTMenu.u)", "UnrealTournament.ini"},
        {{}, "", 1, "cannot tell which game is in", nullptr},
        {{"RuneI.u"}, "--exec DeusEx", 0, "", "DeusEx.ini"},
    };
    int Number = 0;
    for (const FCase& Case : Cases)
    {
        const std::string Game = MakeGame("Game" + std::to_string(Number++));
        for (const std::string File : Case.Files)
            WriteText(Game + "/System/" + File, File.size() > 4 && File.substr(File.size() - 4) == ".ini"
                                                    ? sample_game::DefaultIni()
                                                    : "");
        FRunResult Result = Run("list Sample --game-dir " + Game + " " + Case.ExecOption);
        EXPECT_EQ(Result.Status, Case.Status) << Game << ": " << Result.Err;
        EXPECT_TRUE(Contains(Result.Err, Case.Message)) << Result.Err;
        if (Case.WrittenIni != nullptr)
        {
            EXPECT_TRUE(fs::exists(Game + "/System/" + Case.WrittenIni)) << Case.WrittenIni;
        }
    }
    // The folder is used for the run only; it does not join the configured games.
    EXPECT_EQ(Run("games").Out, "");

    FRunResult NoSystem = Run("list Sample --game-dir " + Dir.Path());
    EXPECT_EQ(NoSystem.Status, 1);
    EXPECT_TRUE(Contains(NoSystem.Err, "has no System folder")) << NoSystem.Err;
}

TEST_F(KestrelToolTest, ReadOnlyGameFolderIsReportedClearly)
{
    const std::string Game = MakeGame("Game");
    WriteText(Game + "/System/Botpack.u", "");
    fs::permissions(Game + "/System", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    FRunResult Result = Run("list Sample --game-dir " + Game);
    fs::permissions(Game + "/System", fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(Result.Status, 1);
    EXPECT_TRUE(Contains(Result.Err, "is read-only, and start-up must write 'UnrealTournament.ini' there"))
        << Result.Err;
    EXPECT_FALSE(fs::exists(Game + "/System/UnrealTournament.ini"));
}

TEST_F(KestrelToolTest, LogLinesAndDataOutput)
{
    const std::string Game = MakeGame("Game");
    const std::string GameDir = " --game-dir " + Game + " --exec UnrealTournament";

    // The first run makes kestrel.ini and the game's settings file, which the library logs.
    FRunResult Json = Run("list Sample --json" + GameDir);
    ASSERT_EQ(Json.Status, 0) << Json.Err;
    size_t Count = 0;
    EXPECT_TRUE(JsonArrayCount(Json.Out, Count)) << Json.Out;
    EXPECT_EQ(Count, 4u);
    EXPECT_TRUE(Contains(Json.Err, "[W] Main ini file 'kestrel.ini' does not exist; creating one")) << Json.Err;

    struct FCase
    {
        std::string Options;
        bool bWarnings;     // on stdout
        bool bInfo;
    } Cases[] = {
        {"", true, false},
        {"-q", false, false},
        {"--verbose", true, true},
    };
    for (const FCase& Case : Cases)
    {
        fs::remove(Game + "/System/UnrealTournament.ini");
        FRunResult Result = Run("list Sample " + Case.Options + GameDir);
        EXPECT_EQ(Result.Status, 0) << Result.Err;
        EXPECT_EQ(Contains(Result.Out, "[W] Game ini file 'UnrealTournament.ini' does not exist"), Case.bWarnings)
            << Case.Options << ": " << Result.Out;
        EXPECT_EQ(Contains(Result.Out, "[I] "), Case.bInfo) << Case.Options;
        EXPECT_TRUE(Contains(Result.Out, "0 Class Sample.Lamp "));
        EXPECT_EQ(Contains(Result.Err, "holds"), false);    // --exec: nothing detected
    }
}

// Every file below Dir, by its path relative to Dir, with its bytes.
std::map<std::string, std::string> FilesBelow(const std::string& Dir)
{
    std::map<std::string, std::string> Files;
    if (!fs::exists(Dir))
        return Files;
    for (const fs::directory_entry& Entry : fs::recursive_directory_iterator(Dir))
        if (Entry.is_regular_file())
            Files[fs::relative(Entry.path(), Dir).string()] = ReadText(Entry.path().string());
    return Files;
}

struct FSummary
{
    bool bFound = false;
    int Exported = 0, Refused = 0, Failed = 0;
};

// Reads "Summary: [P packages, ]E exported, R refused, F failed, S seconds".
FSummary ParseSummary(const std::string& Out)
{
    FSummary Summary;
    const size_t At = Out.find("Summary: ");
    if (At == std::string::npos)
        return Summary;
    std::string Line = Out.substr(At + 9, Out.find('\n', At) - At - 9);
    const size_t Packages = Line.find(" packages, ");
    if (Packages != std::string::npos)
        Line = Line.substr(Packages + 11);
    double Seconds = 0;
    char Unit[16] = {};
    Summary.bFound = std::sscanf(Line.c_str(), "%d exported, %d refused, %d failed, %lf %15s", &Summary.Exported,
                                 &Summary.Refused, &Summary.Failed, &Seconds, Unit) == 5 &&
                     std::string(Unit) == "seconds";
    return Summary;
}

TEST_F(KestrelToolTest, ShowPrintsTheClassAndItsValues)
{
    const std::string Game = " --game-dir " + MakeGame("Game") + " --exec UnrealTournament";

    FRunResult Lamp = Run("show Sample Lamp" + Game);
    ASSERT_EQ(Lamp.Status, 0) << Lamp.Err;
    // Only the data on stdout, although start-up logged on this first run.
    EXPECT_EQ(Lamp.Out.rfind("Object: Sample.Lamp\nClass: Class\n", 0), 0u) << Lamp.Out;
    for (const char* Line : {"\nBrightness=200\n", "\nbOn=True\n", "\nDrawScale=2.000000\n"})
        EXPECT_TRUE(Contains(Lamp.Out, Line)) << Line << "\n" << Lamp.Out;
    EXPECT_FALSE(Contains(Lamp.Out, "[W]"));
    EXPECT_TRUE(Contains(Lamp.Err, "[W] Main ini file"));

    EXPECT_TRUE(Contains(Run("show Engine Actor" + Game).Out, "\nDrawScale=1.000000\n"));
    EXPECT_EQ(Run("show Sample Lamp.ScriptText" + Game).Out.rfind("Object: Sample.Lamp.ScriptText\nClass: TextBuffer\n", 0),
              0u);
    EXPECT_TRUE(Contains(Run("show Sample Sample.Lamp -q" + Game).Out, "\nBrightness=200\n"));
    // A package file outside the search paths is opened from its path.
    fs::copy_file(Dir.File("Game/System/Sample.u"), Dir.File("Elsewhere.u"));
    EXPECT_TRUE(Contains(Run("show ../Elsewhere.u Lamp" + Game).Out, "\nBrightness=200\n"));

    struct FCase
    {
        std::string Args;
        int Status;
        const char* Message;
    } Failures[] = {
        {"show Sample NoSuch", 1, "no object 'NoSuch' in the package 'Sample'"},
        {"show Missing Lamp", 1, "no package 'Missing'"},
        {"show Sample", 2, "missing PACKAGE OBJECT"},
        {"show Sample Lamp extra", 2, "unexpected argument 'extra'"},
    };
    for (const FCase& Case : Failures)
    {
        FRunResult Result = Run(Case.Args + Game);
        EXPECT_EQ(Result.Status, Case.Status) << Case.Args;
        EXPECT_TRUE(Contains(Result.Err, Case.Message)) << Case.Args << ": " << Result.Err;
        EXPECT_EQ(Result.Out, "");
    }
}

TEST_F(KestrelToolTest, ExportWritesWhatItCounts)
{
    const std::string Game = " --game-dir " + MakeGame("Game") + " --exec UnrealTournament -q";
    struct FCase
    {
        std::string Args;
        int Status;
        int Candidates;         // exported + refused
        int Failed;
        const char* Message;    // on stderr
        std::vector<std::string> Files;
    } Cases[] = {
        {"export Sample", 0, 1, 0, "", {"Lamp.uc"}},
        {"export SampleTextures", 0, 1, 0, "", {"Checker.bmp"}},     // the palette has no exporter
        {"export SampleSounds", 0, 1, 0, "", {"Beep.WAV"}},
        {"export SampleMusic", 0, 1, 0, "", {"Tune.s3m"}},
        {"export SampleMap --class Level", 0, 1, 0, "", {"SampleMap.t3d"}},
        {"export SampleMap --class Brush", 0, 0, 0, "", {}},
        {"export Engine Actor Texture", 0, 2, 0, "", {"Actor.uc", "Texture.uc"}},
        {"export Sample Lamp Lamp.Brightness", 1, 2, 0, "'Sample.Lamp.Brightness' was not exported", {"Lamp.uc"}},
        {"export Sample NoSuch", 1, 0, 1, "no object 'NoSuch' in the package 'Sample'", {}},
        {"export Broken", 1, 0, 1, "no package 'Broken'", {}},
    };
    int Number = 0;
    for (const FCase& Case : Cases)
    {
        const std::string Out = Dir.File("out" + std::to_string(Number++));
        FRunResult Result = Run(Case.Args + " --out " + Out + Game);
        EXPECT_EQ(Result.Status, Case.Status) << Case.Args << ": " << Result.Err;
        EXPECT_TRUE(Contains(Result.Err, Case.Message)) << Case.Args << ": " << Result.Err;
        const FSummary Summary = ParseSummary(Result.Out);
        ASSERT_TRUE(Summary.bFound) << Case.Args << ": " << Result.Out;
        EXPECT_EQ(Summary.Exported + Summary.Refused, Case.Candidates) << Case.Args;
        EXPECT_EQ(Summary.Failed, Case.Failed) << Case.Args;
        std::vector<std::string> Written;
        for (const auto& File : FilesBelow(Out))
            Written.push_back(File.first);
        EXPECT_EQ(Written, Case.Files) << Case.Args;
        EXPECT_EQ(Written.size(), static_cast<size_t>(Summary.Exported)) << Case.Args;
    }
    // What the files hold is the exporters' business; a glance that they hold the sample's data.
    FRunResult Lamp = Run("export Sample Lamp -o " + Dir.File("lamp") + Game);
    EXPECT_EQ(Lamp.Status, 0) << Lamp.Err;
    const std::string Script = ReadText(Dir.File("lamp/Lamp.uc"));
    EXPECT_EQ(Script.rfind(sample_game::LampSource(), 0), 0u) << Script;
    EXPECT_TRUE(Contains(Script, "\tBrightness=200\r\n")) << Script;
    EXPECT_EQ(Run("export Sample" + Game).Status, 2);  // no --out
}

TEST_F(KestrelToolTest, ObjectsOfOneNameInDifferentGroupsKeepTheirOwnFiles)
{
    // Real sound packages hold the same sound at the top and inside a group, e.g. "(All)".
    const std::string GameDir = MakeGame("Grouped");
    PackageBuilder B(69);
    B.Name("None");
    const int32_t EnginePackage = B.Import("Core", "Package", "Engine");
    const int32_t SoundClass = B.Import("Core", "Class", "Sound", EnginePackage);
    const int32_t PackageClass = B.Import("Core", "Class", "Package", B.Import("Core", "Package", "Core"));
    const int32_t Group = B.Export("(All)", PackageClass, 0, 0, sample_game::PublicObjectFlags);
    const int WavName = B.Name("WAV");
    for (const auto& [Outer, Byte] : {std::pair<int32_t, uint8_t>{0, 1}, {Group, 2}})
    {
        const int32_t Beep = B.Export("Beep", SoundClass, 0, Outer, sample_game::PublicObjectFlags);
        ByteWriter& Data = B.Data(Beep);
        PropertyListWriter(B, Data).End();
        Data.Compact(WavName).U32(0).Compact(1).U8(Byte);
    }
    ASSERT_TRUE(B.WriteFile(GameDir + "/Sounds/Grouped.uax"));

    const std::string Out = Dir.File("grouped");
    FRunResult Result = Run("export Grouped --out " + Out + " --game-dir " + GameDir + " --exec UnrealTournament -q");
    EXPECT_EQ(Result.Status, 0) << Result.Err;
    const std::map<std::string, std::string> Files = FilesBelow(Out);
    ASSERT_EQ(Files.size(), 2u);
    EXPECT_EQ(Files.at("Beep.WAV"), std::string(1, '\x01'));
    EXPECT_EQ(Files.at("(All)/Beep.WAV"), std::string(1, '\x02'));
}

// A package whose class holds a map property: loading it is a fatal inconsistency, which ends
// the process that loads it.
void WriteFatalPackage(const std::string& Path)
{
    PackageBuilder B(69);
    B.Name("None");
    const int32_t Core = B.Import("Core", "Package", "Core");
    const int32_t Object = B.Import("Core", "Class", "Object", Core);
    const int32_t MapProperty = B.Import("Core", "Class", "MapProperty", Core);
    const int32_t Broken = B.Export("Broken", 0, Object, 0, 0x70004);
    const int32_t Map = B.Export("Table", MapProperty, 0, Broken, 0x70004);
    ClassBody Body;
    Body.Struct.SuperField = Object;
    Body.Struct.Children = Map;
    WriteClassWithDefaults(B, B.Data(Broken), Body);
    WritePropertyBody(B, B.Data(Map), PropertyBody());
    ASSERT_TRUE(B.WriteFile(Path));
}

TEST_F(KestrelToolTest, BatchExportsEveryPackageAsExportDoes)
{
    const std::string GameDir = MakeGame("Game");
    // A second package named SampleSounds gets its file name as folder.
    fs::copy_file(GameDir + "/Sounds/SampleSounds.uax", GameDir + "/Music/SampleSounds.umx");
    // A control byte in a package's file name does not reach the folder name.
    fs::copy_file(GameDir + "/System/Fire.u", GameDir + "/System/Odd\x01Name.u");
    const std::string Game = " --game-dir " + GameDir + " --exec UnrealTournament -q";

    FRunResult Batch = Run("batch --out " + Dir.File("batch") + " --jobs 3" + Game);
    ASSERT_EQ(Batch.Status, 0) << Batch.Err;
    const FSummary Summary = ParseSummary(Batch.Out);
    ASSERT_TRUE(Summary.bFound) << Batch.Out;
    EXPECT_TRUE(Contains(Batch.Out, "Summary: 11 packages, ")) << Batch.Out;
    EXPECT_EQ(Summary.Failed, 0);
    // Classes: 2 in Core, 4 in Engine, 1 in Sample; a texture, two sounds, a music, a level.
    EXPECT_EQ(Summary.Exported + Summary.Refused, 2 + 4 + 1 + 1 + 2 + 1 + 1) << Batch.Out;

    std::set<std::string> Folders;
    for (const fs::directory_entry& Entry : fs::directory_iterator(Dir.File("batch")))
        Folders.insert(Entry.path().filename().string());
    EXPECT_EQ(Folders, (std::set<std::string>{"Core", "Engine", "Fire", "IpDrv", "Odd_Name", "Sample", "SampleMap",
                                              "SampleMusic", "SampleSounds", "SampleSounds.umx", "SampleTextures"}));
    size_t Files = 0;
    for (const char* Package : {"Core", "Engine", "Sample", "SampleMap", "SampleTextures", "SampleSounds", "SampleMusic"})
    {
        const std::string Alone = Dir.File(std::string("alone/") + Package);
        FRunResult Export = Run(std::string("export ") + Package + " --out " + Alone + Game);
        EXPECT_EQ(Export.Status, 0) << Package << ": " << Export.Err;
        EXPECT_EQ(FilesBelow(Dir.File(std::string("batch/") + Package)), FilesBelow(Alone)) << Package;
        Files += FilesBelow(Alone).size();
    }
    EXPECT_EQ(FilesBelow(Dir.File("batch/SampleSounds.umx")), FilesBelow(Dir.File("batch/SampleSounds")));
    EXPECT_EQ(Files + FilesBelow(Dir.File("batch/SampleSounds.umx")).size(), static_cast<size_t>(Summary.Exported));

    // On a terminal the batch shows its progress on stderr.
    FRunResult Terminal = RunOnTerminal(Home, {"batch", "--out", Dir.File("batch2"), "--game-dir", GameDir, "--exec",
                                               "UnrealTournament", "--jobs", "2"},
                                        {});
    EXPECT_EQ(Terminal.Status, 0) << Terminal.Out;
    EXPECT_TRUE(Contains(Terminal.Out, "] 11/11 ")) << Terminal.Out;
    EXPECT_TRUE(Contains(Terminal.Out, "\033[K"));
}

TEST_F(KestrelToolTest, BatchReportsBrokenPackagesAndGoesOn)
{
    const std::string GameDir = MakeGame("Game");
    ASSERT_TRUE(WriteBytesToFile(GameDir + "/System/Corrupt.u", std::vector<uint8_t>(300, 0x5A)));
    WriteFatalPackage(GameDir + "/System/Fatal.u");
    const std::string Game = " --game-dir " + GameDir + " --exec UnrealTournament";

    FRunResult Batch = Run("batch -o " + Dir.File("batch") + Game);
    EXPECT_EQ(Batch.Status, 1) << Batch.Err;
    EXPECT_TRUE(Contains(Batch.Out, "Summary: 11 packages, ")) << Batch.Out;
    EXPECT_TRUE(Contains(Batch.Out, "\nFailed packages (2): Corrupt, Fatal\n")) << Batch.Out;
    EXPECT_TRUE(Contains(Batch.Err, "package 'Corrupt' failed: it could not be opened")) << Batch.Err;
    EXPECT_TRUE(Contains(Batch.Err, "package 'Fatal' failed: its worker exited with status 255")) << Batch.Err;
    const FSummary Summary = ParseSummary(Batch.Out);
    EXPECT_EQ(Summary.Failed, 2);
    // The other packages were exported all the same.
    for (const char* Package : {"Core", "Sample", "SampleMap", "SampleMusic"})
        EXPECT_TRUE(fs::is_directory(Dir.File(std::string("batch/") + Package))) << Package;

    for (const char* Jobs : {"0", "x", "2000", "-1"})
        EXPECT_EQ(Run(std::string("batch --out ") + Dir.File("b") + " --jobs " + Jobs + Game).Status, 2) << Jobs;
    EXPECT_EQ(Run("batch" + Game).Status, 2);
    EXPECT_EQ(Run("batch extra --out " + Dir.File("b") + Game).Status, 2);
}

TEST_F(KestrelToolTest, InfoOfRealEngine)
{
    REQUIRE_CORPUS();
    FRunResult Info = Run("info " + CorpusDir + "/System/Engine.u");
    ASSERT_EQ(Info.Status, 0);
    for (const char* Line : {"Version: 69\n", "Names: 3388\n", "Imports: 62\n", "Exports: 5420\n"})
        EXPECT_NE(Info.Out.find(Line), std::string::npos) << Line;
}

// A writable copy of the corpus game folder: real folders, the settings files copied and the
// packages linked, so that nothing written into the copy reaches the corpus.
std::string CopyCorpusGame(const std::string& CorpusDir, const std::string& Target)
{
    const fs::path Game = Target;
    for (const fs::directory_entry& Folder : fs::directory_iterator(CorpusDir))
    {
        if (!Folder.is_directory())
            continue;
        const fs::path Copy = Game / Folder.path().filename();
        fs::create_directories(Copy);
        for (const fs::directory_entry& Entry : fs::directory_iterator(Folder.path()))
        {
            if (Entry.path().extension() == ".ini")
                fs::copy_file(Entry.path(), Copy / Entry.path().filename());
            else
                fs::create_symlink(Entry.path(), Copy / Entry.path().filename());
        }
    }
    return Game.string();
}

TEST_F(KestrelToolTest, ListAndShowOfRealEngine)
{
    REQUIRE_CORPUS();
    const std::string Game = CopyCorpusGame(CorpusDir, Dir.File("UnrealTournament"));

    FRunResult List = Run("list Engine --json --game-dir " + Game);
    ASSERT_EQ(List.Status, 0) << List.Err;
    EXPECT_TRUE(Contains(List.Err, "holds UnrealTournament")) << List.Err;
    size_t Count = 0;
    EXPECT_TRUE(JsonArrayCount(List.Out, Count));
    EXPECT_EQ(Count, 5420u);

    FRunResult Show = Run("show Engine Actor --game-dir " + Game);
    ASSERT_EQ(Show.Status, 0) << Show.Err;
    EXPECT_EQ(Show.Out.rfind("Object: Engine.Actor\nClass: Class\n", 0), 0u);
    EXPECT_TRUE(Contains(Show.Out, "\nDrawScale=1.000000\n")) << Show.Out;

    // A read-only corpus is refused before start-up writes anything into it.
    const fs::perms Writable = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    if ((fs::status(fs::path(CorpusDir) / "System").permissions() & Writable) == fs::perms::none)
    {
        FRunResult ReadOnly = Run("list Engine --game-dir " + CorpusDir);
        EXPECT_EQ(ReadOnly.Status, 1);
        EXPECT_TRUE(Contains(ReadOnly.Err, "read-only")) << ReadOnly.Err;
    }
}

TEST_F(KestrelToolTest, BatchOfRealGameMatchesExportAndSurvivesACorruptPackage)
{
    REQUIRE_CORPUS();
    const std::string Game = CopyCorpusGame(CorpusDir, Dir.File("UnrealTournament"));
    ASSERT_TRUE(WriteBytesToFile(Game + "/Maps/Corrupt.unr", std::vector<uint8_t>(500, 0x41)));
    const std::string Options = " -q --game-dir " + Game + " --exec UnrealTournament";

    FRunResult Batch = Run("batch --out " + Dir.File("batch") + Options);
    EXPECT_EQ(Batch.Status, 1) << Batch.Err;
    EXPECT_TRUE(Contains(Batch.Out, "Failed packages (1): Corrupt\n")) << Batch.Out;
    const FSummary Summary = ParseSummary(Batch.Out);
    ASSERT_TRUE(Summary.bFound) << Batch.Out;

    // Each package folder holds what "kestrel export" of that package writes.
    size_t Packages = 0;
    for (const fs::directory_entry& Entry : fs::directory_iterator(Dir.File("batch")))
    {
        const std::string Folder = Entry.path().filename().string();
        if (Folder == "Corrupt")
            continue;
        // A folder named after a file (a package name taken twice) holds the package of that file.
        std::string Package = Folder;
        if (Folder.find('.') != std::string::npos)
            for (const char* Sub : {"System", "Maps", "Textures", "Sounds", "Music"})
                if (fs::exists(Game + "/" + Sub + "/" + Folder))
                    Package = Game + "/" + Sub + "/" + Folder;
        const std::string Alone = Dir.File("alone/" + Folder);
        Run("export " + Package + " --out " + Alone + Options);
        EXPECT_EQ(FilesBelow(Entry.path().string()), FilesBelow(Alone)) << Package;
        ++Packages;
    }
    EXPECT_GT(Packages, 80u);
}

TEST_F(KestrelToolTest, ScriptFromBytecodeOnRequest)
{
    const std::string Game = " --game-dir " + MakeGame("Game") + " --exec UnrealTournament -q";
    EXPECT_TRUE(Contains(Run("show --help").Out, "--script"));
    EXPECT_TRUE(Contains(Run("export --help").Out, "--decompile"));

    // The class is taken although its text buffer shares its name.
    FRunResult Show = Run("show Sample Lamp --script" + Game);
    ASSERT_EQ(Show.Status, 0) << Show.Err;
    EXPECT_EQ(Show.Out.rfind("//=====", 0), 0u) << Show.Out;
    for (const char* Line : {"\r\nclass Lamp extends Actor;\r\n", "\r\nvar() int Brightness;\r\n"})
        EXPECT_TRUE(Contains(Show.Out, Line)) << Line << "\n" << Show.Out;
    FRunResult NotAClass = Run("show Sample Lamp.Brightness --script" + Game);
    EXPECT_EQ(NotAClass.Status, 1);
    EXPECT_TRUE(Contains(NotAClass.Err, "is not a class")) << NotAClass.Err;

    // export --decompile writes the script from bytecode instead of the stored text.
    FRunResult Export = Run("export Sample Lamp --decompile -o " + Dir.File("decompiled") + Game);
    ASSERT_EQ(Export.Status, 0) << Export.Err;
    const std::string Script = ReadText(Dir.File("decompiled/Lamp.uc"));
    EXPECT_NE(Script.rfind(sample_game::LampSource(), 0), 0u);
    EXPECT_EQ(Script.rfind(Show.Out, 0), 0u) << Script;
    EXPECT_TRUE(Contains(Script, "defaultproperties\r\n{\r\n\tBrightness=200\r\n")) << Script;
}
