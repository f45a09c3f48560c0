// The kestrel command as a user runs it: output, errors, settings, game choice and exit status.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <pty.h>
#include <regex.h>
#include <sys/stat.h>
#include <unistd.h>
#include <set>
#include <sys/wait.h>

#include "JsonCheck.h"
#include "ToolRun.h"
#include "kestrel/core/FConfig.h"
#include "kestrel/core/USystem.h"
#include "sample/SampleGame.h"
#include "support/ContentWriters.h"
#include "support/FieldWriters.h"
#include "support/GeometryWriters.h"
#include "support/PackageBuilder.h"
#include "support/PropertyWriters.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace
{

// Writes in binary mode, so that line ends such as \r\n reach the file as they stand in Text. A
// file that is there already is replaced whole, which the tests use to put their own settings over
// ones the tool wrote. The parent folder must exist, since the stream does not make it.
void WriteText(const std::string& Path, const std::string& Text)
{
    std::ofstream Out(Path, std::ios::binary);
    Out << Text;
}

// An empty Part is found at position 0 of every text. Table rows that leave their Message as ""
// lean on this: their check of stderr passes whatever the tool wrote.
bool Contains(const std::string& Text, const std::string& Part)
{
    return Text.find(Part) != std::string::npos;
}

// Builds a version 67 package with two imports (Core and Core.Object) and two exports (Group and,
// inside it, Thing). Several checks compare the listing of this file word for word, so a change to
// its names, their order or their nesting has to be carried over to InfoAndListOfFixture and
// ListAsJson. The build is checked with EXPECT, since ASSERT cannot be used in a function that
// returns a value.
std::string WriteSample(const TempDir& Dir)
{
    PackageBuilder Builder(67);
    Builder.Name("None");
    int32_t Core = Builder.Import("Core", "Package", "Core");
    int32_t ObjectClass = Builder.Import("Core", "Class", "Object", Core);
    // The class reference 0 names no class object; the listings show such an export with the class
    // "Class", as in "0 Class Sample.Group".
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
    // Dir must stay the first member: Home and Config are initialised from it, and members are
    // initialised in the order of their declaration. The folder goes away with the fixture, and
    // with it the games and settings files made below it.
    TempDir Dir;
    std::string Home = Dir.File("home");
    std::string Config = Dir.File("home/.config/kestrel");

    // Only the home folder itself is made. The settings folder below it is left to the tool,
    // because SettingsFolderAndTemplate checks that a plain run creates it.
    void SetUp() override
    {
        fs::create_directories(Home);
        USystem::LogLevel = LOG_WARN;   // this program's own settings reads stay quiet
    }

    // Args is shell text, not a list of arguments: tests put quotes around names with blanks and
    // even add a redirection such as " >/dev/full". Relative paths in it count from Home, which is
    // why "../First" names the folder Dir.File("First"). Env, when given, is an assignment such as
    // XDG_CONFIG_HOME=relative.
    FToolRun Run(const std::string& Args, const std::string& Env = "") { return RunTool(Home, Args, Env); }

    // Returns the folder even when writing the sample game failed; EXPECT records the failure and
    // the test goes on. Tests that need several games give each a name of its own, so that they do
    // not share a System folder.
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
        // The file is read with the library's own settings class, not through the tool's output,
        // so the tests see the lists as they are stored, including the empty entries that pad a
        // short list.
        FConfig Settings;
        EXPECT_EQ(Settings.Load((Config + "/kestrel.ini").c_str()), 0);
        std::vector<std::string> Values;
        basalt::Array<char*>* List = Settings.CreateEntry("Game", Variable);
        // The values are copied into strings because the pointers come from Settings, which ends
        // with this method.
        for (char* Value : *List)
            Values.push_back(Value);
        return Values;
    }
};

} // namespace

// Fixes the meaning of the three exit statuses: 0 for success and for help, 1 for a well-formed
// command that fails on its input, 2 for a command line that the tool does not accept.
TEST_F(KestrelToolTest, ExitStatusOfUsageErrorsFailuresAndHelp)
{
    const std::string Sample = WriteSample(Dir);
    const std::string Garbage = Dir.File("Garbage.u");
    // A hundred bytes are enough to get past the length check for the package header, so this file
    // fails on its signature, like the row Text.u of the next test, which has the same length.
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
        {"export " + Sample + " --out x --type nonsense", 2},
        {"export " + Sample + " --out x --mips", 2},             // mip maps are written as PNG only
        {"export " + Sample + " --out x --type bmp --mips", 2},
        {"batch --out x --type gif", 2},
    };
    for (const FCase& Case : Cases)
    {
        FToolRun Result = Run(Case.Args);
        EXPECT_EQ(Result.Status, Case.Status) << "kestrel " << Case.Args << "\n" << Result.Err;
        // A usage error must also point the user to the help; failures with status 1 are not held
        // to that.
        if (Case.Status == 2)
        {
            EXPECT_TRUE(Contains(Result.Err, "--help")) << "kestrel " << Case.Args << ": " << Result.Err;
        }
    }
}

// Checks that the tool tells unusable files apart by what it finds in them: no bytes at all, the
// mark of a compressed download, too few bytes for a header, and a file of sufficient length with
// a wrong signature.
TEST_F(KestrelToolTest, FilesThatAreNoPackagesAreNamedForWhatTheyAre)
{
    std::vector<uint8_t> Compressed(64, 0x33);
    Compressed[0] = 0x2E;   // 5678, little-endian
    Compressed[1] = 0x16;
    // The number fills four bytes: 0x2E + 0x16 * 256 = 46 + 5632 = 5678. The upper two must be
    // cleared, because the filling byte 0x33 would otherwise stay in them and give a different
    // number.
    Compressed[2] = Compressed[3] = 0;
    const struct
    {
        const char* File;
        std::vector<uint8_t> Bytes;
        const char* Message;
    } Cases[] = {
        {"Empty.u", {}, "is empty, not a package"},
        {"Download.uz", Compressed, "is a compressed download package (.uz)"},
        {"Cut.u", {0xC1, 0x83, 0x2A, 0x9E, 0x45}, "is shorter than a package header"},
        {"Text.u", std::vector<uint8_t>(100, 'a'), "has a bad package signature"},
    };
    for (const auto& Case : Cases)
    {
        const std::string Path = Dir.File(Case.File);
        ASSERT_TRUE(WriteBytesToFile(Path, Case.Bytes));
        // Once, whether the library's warnings are shown or not; the data stays clean.
        for (const char* Options : {"", "-q "})
        {
            FToolRun Result = Run(std::string(Options) + "list --json " + Path);
            EXPECT_EQ(Result.Status, 1) << Case.File;
            // Not even the brackets of an empty JSON list may appear, so a program that reads the
            // output cannot take a failed listing for one without entries.
            EXPECT_EQ(Result.Out, "") << Case.File;
            const std::string Line = "'" + Path + "' " + Case.Message;
            EXPECT_TRUE(Contains(Result.Err, Line)) << Options << Case.File << ": " << Result.Err;
            // The first and the last place of the message are the same, so it was printed once.
            // The check before it is needed, as two searches that find nothing would compare equal
            // too.
            EXPECT_EQ(Result.Err.find(Line), Result.Err.rfind(Line)) << Result.Err;
            EXPECT_FALSE(Contains(Result.Err, "cannot open")) << Result.Err;
        }
    }
}

TEST_F(KestrelToolTest, HelpDocumentsEveryOptionOfEveryCommand)
{
    FToolRun Tool = Run("--help");
    for (const char* Word : {"info", "list", "show", "export", "batch", "games", "--config", "--game", "--game-dir",
                             "--exec", "--quiet", "--verbose", "Exit status"})
        EXPECT_TRUE(Contains(Tool.Out, Word)) << Word;

    struct FCase
    {
        const char* Command;
        // Texts that must occur in the help of the command; a new option of a command belongs in
        // its row.
        std::vector<const char*> Words;
    } Cases[] = {
        {"info", {"Usage: kestrel info PACKAGE"}},
        {"list", {"--imports", "--class C", "--json", "index, name, class"}},
        {"show", {"Usage: kestrel show PACKAGE OBJECT", "Name=Value"}},
        {"export", {"-o, --out DIR", "--class C", "--type TYPE", "--mips", "--flat", "Classes/CLASS.uc", "Summary: "}},
        {"batch", {"-o, --out DIR", "-j, --jobs N", "--class C", "--type TYPE", "--mips", "--flat", "Summary: "}},
        {"games", {"add NAME EXEC PATH", "remove NAME"}},
    };
    for (const FCase& Case : Cases)
    {
        FToolRun Help = Run(std::string(Case.Command) + " --help");
        EXPECT_EQ(Help.Status, 0);
        // Both ways of asking, "list --help" and "help list", must give the same text.
        EXPECT_EQ(Help.Out, Run(std::string("help ") + Case.Command).Out);
        EXPECT_TRUE(Contains(Help.Out, "--game-dir PATH")) << Case.Command;    // global options too
        for (const char* Word : Case.Words)
            EXPECT_TRUE(Contains(Help.Out, Word)) << Case.Command << ": " << Word;
        EXPECT_FALSE(Contains(Help.Out, "--result-file"));     // the batch's own options
        EXPECT_FALSE(Contains(Help.Out, "--package-folder"));
    }
}

// Compares the text output with the package that WriteSample builds. A line of the export listing
// holds index, class, full path, size and flags; a line of the import listing holds index, class
// with its package, and full path.
TEST_F(KestrelToolTest, InfoAndListOfFixture)
{
    const std::string Sample = WriteSample(Dir);

    FToolRun Info = Run("info " + Sample);
    EXPECT_NE(Info.Out.find("Version: 67\n"), std::string::npos) << Info.Out;
    EXPECT_NE(Info.Out.find("Names: "), std::string::npos);
    EXPECT_NE(Info.Out.find("Imports: 2\n"), std::string::npos);
    EXPECT_NE(Info.Out.find("Exports: 2\n"), std::string::npos);
    EXPECT_NE(Info.Out.find("Heritage: "), std::string::npos);  // version 67 and lower only
    EXPECT_NE(Info.Out.find("Guid: 4B455354"), std::string::npos);

    EXPECT_EQ(Run("list " + Sample).Out, "0 Class Sample.Group 0 0x00000000\n1 Object Sample.Group.Thing 0 0x00000000\n");
    // The lower-case "object" still selects the class Object, so the filter ignores case. The
    // index stays the one in the whole table, 1, not the place among the lines shown.
    EXPECT_EQ(Run("list --class object " + Sample).Out, "1 Object Sample.Group.Thing 0 0x00000000\n");
    EXPECT_EQ(Run("list --imports " + Sample).Out, "0 Core.Package Core\n1 Core.Class Core.Object\n");
    EXPECT_EQ(Run("list --imports --class Package " + Sample).Out, "0 Core.Package Core\n");
    // A path relative to the current directory, and a file name without a slash.
    EXPECT_EQ(Run("list ../Sample.u").Status, 0);
    // Home is the tool's current folder, so the copy can be named without a path. The package
    // takes its name from the file: the same bytes are listed as Sample.Group before and as
    // Here.Group now.
    fs::copy_file(Sample, Home + "/Here.u");
    EXPECT_EQ(Run("list Here.u").Out, "0 Class Here.Group 0 0x00000000\n1 Object Here.Group.Thing 0 0x00000000\n");
}

// Compares both JSON listings byte for byte, so a change in the order or spelling of the keys
// fails here.
TEST_F(KestrelToolTest, ListAsJson)
{
    const std::string Sample = WriteSample(Dir);
    FToolRun Exports = Run("list --json " + Sample);
    ASSERT_EQ(Exports.Status, 0) << Exports.Err;
    // The exports of the sample hold no data, hence size 0 and offset -1. Group lies in no other
    // object and gets the package as its outer, while Thing's outer is given with its full path.
    // In the import listing below, an import without an outer has null instead.
    EXPECT_EQ(Exports.Out,
              "[\n"
              "  {\"index\": 0, \"name\": \"Group\", \"class\": \"Class\", \"outer\": \"Sample\", \"flags\": 0, "
              "\"flagNames\": [], \"size\": 0, \"offset\": -1},\n"
              "  {\"index\": 1, \"name\": \"Thing\", \"class\": \"Object\", \"outer\": \"Sample.Group\", \"flags\": 0, "
              "\"flagNames\": [], \"size\": 0, \"offset\": -1}\n"
              "]\n");

    FToolRun Imports = Run("list --json --imports " + Sample);
    EXPECT_EQ(Imports.Out,
              "[\n"
              "  {\"index\": 0, \"name\": \"Core\", \"class\": \"Package\", \"classPackage\": \"Core\", \"outer\": null},\n"
              "  {\"index\": 1, \"name\": \"Object\", \"class\": \"Class\", \"classPackage\": \"Core\", \"outer\": "
              "\"Core\"}\n"
              "]\n");
    // A filter that matches nothing still gives valid JSON, an empty list.
    EXPECT_EQ(Run("list --json --class Nothing " + Sample).Out, "[]\n");

    // Names with quotes, backslashes, control bytes and Latin-1 letters still give valid JSON.
    PackageBuilder Odd(69);
    Odd.Name("None");
    // A hex escape takes in the hex digits that follow it. \x01 is ended by the next backslash; a
    // letter such as a or c put between the two would change the byte.
    const std::string OddName = std::string("a\"b\\c\x01\xE9");
    // 0x70004 is 458756 in decimal: 0x70000 is 458752, plus 4. Four bits are set, and the expected
    // output lists four flag names beside the number.
    Odd.Export(OddName, 0, 0, 0, 0x70004);
    ASSERT_TRUE(Odd.WriteFile(Dir.File("Odd.u")));
    FToolRun Escaped = Run("list --json " + Dir.File("Odd.u"));
    EXPECT_TRUE(Contains(Escaped.Out, "\"name\": \"a\\\"b\\\\c\\u0001\\u00E9\"")) << Escaped.Out;
    EXPECT_TRUE(Contains(Escaped.Out, "\"flags\": 458756, \"flagNames\": [\"Public\", \"LoadForClient\", "
                                      "\"LoadForServer\", \"LoadForEdit\"]"))
        << Escaped.Out;
    size_t Count = 0;
    EXPECT_TRUE(JsonArrayCount(Escaped.Out, Count)) << Escaped.Out;
    EXPECT_EQ(Count, 1u);
}

// Each row names the settings folder in a different way and looks for the template that the tool
// makes there. Together they show the order of precedence: --config first, then XDG_CONFIG_HOME
// when it is an absolute path, then .config in the home folder.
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
        FToolRun Result = Run(Case.Args, Case.Env);
        EXPECT_EQ(Result.Status, 0) << Case.Args << ": " << Result.Err;
        // Having no games is not an error for this command: the status is 0 and the hint goes to
        // standard error, so the list on standard output is just empty.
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
    // The game from the user's text is listed, so the tool did read this template and did not
    // write its own over it.
    FToolRun Games = Run("games");
    EXPECT_EQ(Games.Out, "1  Mine  Unreal  /nowhere\n");
}

// A game is spread over the lists Name, Exec and Path of [Game] and is held together by its index
// alone. The test adds and removes games and reads the file back with GameList, to see that an
// index still means the same game in the three lists.
TEST_F(KestrelToolTest, GamesAddListAndRemoveKeepTheListsParallel)
{
    const std::string First = MakeGame("First");
    const std::string Second = MakeGame("Second");

    // The path is given relative to Home; the listing below shows that it is stored as the
    // absolute path First.
    ASSERT_EQ(Run("games add 'Unreal Tournament' UnrealTournament ../First").Status, 0);
    ASSERT_EQ(Run("games add Other Unreal " + Second).Status, 0);
    // The columns are padded to their widest entry and kept two blanks apart: "Other" has 5
    // characters and "Unreal Tournament" 17, so 12 + 2 = 14 blanks follow "Other".
    EXPECT_EQ(Run("games").Out, "1  Unreal Tournament  UnrealTournament  " + First + "\n" +
                                "2  Other              Unreal            " + Second + "\n");

    // None of these commands may change the stored lists; the checks after the loop would find a
    // game added or lost. A malformed id is a usage error (2), while a name already taken, a wrong
    // folder or an unknown name is a failure (1).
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
        FToolRun Result = Run(Case.Args);
        EXPECT_EQ(Result.Status, Case.Status) << Case.Args;
        EXPECT_TRUE(Contains(Result.Err, Case.Message)) << Case.Args << ": " << Result.Err;
    }
    // An id that the tool does not know is accepted with a warning. This adds the third game,
    // which the removals below need.
    FToolRun Unknown = Run("games add Tessera2 Tessera2 " + First);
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
    // Name and Path had one entry and Exec two. Each short list gets an empty string at index 1,
    // so that the new game stands at index 2 in all three.
    EXPECT_EQ(GameList("Name"), (std::vector<std::string>{"A", "", "B"}));
    EXPECT_EQ(GameList("Exec"), (std::vector<std::string>{"Unreal", "Rune", "Rune"}));
    EXPECT_EQ(GameList("Path"), (std::vector<std::string>{"/a", "", First}));
}

// A single configured game is taken as it is; with two the tool needs --game, which accepts a
// name, whatever its case, or an Exec id. PromptsForTheGameOnATerminal covers the same choice when
// there is someone to ask.
TEST_F(KestrelToolTest, GameChoice)
{
    const std::string First = MakeGame("First");
    const std::string Second = MakeGame("Second");
    ASSERT_EQ(Run("games add One UnrealTournament " + First).Status, 0);

    // One configured game is used without asking; start-up writes its settings file.
    FToolRun Only = Run("list Sample");
    EXPECT_EQ(Only.Status, 0) << Only.Err;
    EXPECT_TRUE(Contains(Only.Out, "0 Class Sample.Lamp ")) << Only.Out;
    // The settings file is named after the Exec id, which lets the tests tell which game was
    // started.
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
        FToolRun Result = Run(Case.Args);
        EXPECT_EQ(Result.Status, Case.Status) << Case.Args << ": " << Result.Err;
        EXPECT_TRUE(Contains(Result.Err, Case.Message)) << Case.Args << ": " << Result.Err;
    }
    EXPECT_TRUE(fs::exists(Second + "/System/Rune.ini"));
}

// Runs the tool on a terminal (standard input, output and error), typing Answers whenever it
// asks; returns everything it wrote.
FToolRun RunOnTerminal(const std::string& Home, const std::vector<std::string>& Args,
                         const std::vector<std::string>& Answers)
{
    // Err stays empty, because the terminal carries both output streams as one text; callers look
    // for messages in Out. Line ends arrive there as the terminal sends them, usually \r\n.
    FToolRun Result;
    int Master = -1;
    // forkpty gives the child a new terminal as its three standard streams and hands the parent
    // the other end in Master. Both processes go on from here, the child with the return value 0.
    const pid_t Child = forkpty(&Master, nullptr, nullptr, nullptr);
    if (Child < 0)
        return Result;
    if (Child == 0)
    {
        // execv needs a list that ends in a null pointer. The other pointers refer to the strings
        // in Args, which stay in place until the new program takes over; const_cast only satisfies
        // the parameter type, nothing here writes through them.
        std::vector<char*> Argv;
        Argv.push_back(const_cast<char*>(KESTREL_CLI_PATH));
        for (const std::string& Arg : Args)
            Argv.push_back(const_cast<char*>(Arg.c_str()));
        Argv.push_back(nullptr);
        setenv("HOME", Home.c_str(), 1);
        // A value of XDG_CONFIG_HOME taken over from the machine would win over HOME and lead the
        // tool to settings outside the test's folder.
        unsetenv("XDG_CONFIG_HOME");
        if (chdir(Home.c_str()) == 0)
            execv(KESTREL_CLI_PATH, Argv.data());
        // Reached when the folder could not be entered or the program could not be started. _exit
        // ends the child at once, without running the test program's exit steps a second time or
        // going back into the tests.
        _exit(127);
    }
    size_t Answered = 0;
    char Buffer[4096];
    for (;;)
    {
        // On Linux a read from this end fails, rather than returning 0, once the child has gone
        // and its output has been read. Both results end the loop, so this is the normal way out.
        const ssize_t Got = read(Master, Buffer, sizeof(Buffer));
        if (Got <= 0)
            break;
        Result.Out.append(Buffer, static_cast<size_t>(Got));
        // Answer each prompt once it has been written in full.
        size_t Prompts = 0;
        // The prompts are counted in the whole text each time, since a read may end in the middle
        // of one and the rest comes with the next.
        for (size_t At = Result.Out.find("Choose a game"); At != std::string::npos;
             At = Result.Out.find("Choose a game", At + 1))
            ++Prompts;
        // An answer is typed when a prompt is unanswered, an answer is left and the text ends in
        // the blank that closes the prompt. With the answers 7 and 2, the first prompt makes 1 > 0
        // and sends 7, the repeated one makes 2 > 1 and sends 2. Once the answers are used up
        // nothing more is typed.
        if (Prompts > Answered && Answered < Answers.size() && Result.Out.back() == ' ')
        {
            const std::string Line = Answers[Answered++] + "\n";
            if (write(Master, Line.data(), Line.size()) < 0)
                break;
        }
    }
    // The terminal is closed before the wait, so that a child still running after a failed write
    // gets a hang-up instead of waiting for input.
    close(Master);
    int Raw = 0;
    waitpid(Child, &Raw, 0);
    // A child ended by a signal has no exit code; it is reported as -1, which matches no status
    // that the tests expect.
    Result.Status = WIFEXITED(Raw) ? WEXITSTATUS(Raw) : -1;
    return Result;
}

// The first answer, 7, is out of range and must bring a second prompt; the second, 2, picks the
// game Two.
TEST_F(KestrelToolTest, PromptsForTheGameOnATerminal)
{
    const std::string First = MakeGame("First");
    const std::string Second = MakeGame("Second");
    ASSERT_EQ(Run("games add One UnrealTournament " + First).Status, 0);
    ASSERT_EQ(Run("games add Two Rune " + Second).Status, 0);

    FToolRun Chosen = RunOnTerminal(Home, {"list", "Sample"}, {"7", "2"});
    EXPECT_EQ(Chosen.Status, 0) << Chosen.Out;
    EXPECT_TRUE(Contains(Chosen.Out, "1) One  (UnrealTournament, " + First + ")")) << Chosen.Out;
    EXPECT_TRUE(Contains(Chosen.Out, "Please answer with a number from 1 to 2.")) << Chosen.Out;
    EXPECT_TRUE(Contains(Chosen.Out, "0 Class Sample.Lamp ")) << Chosen.Out;
    EXPECT_TRUE(fs::exists(Second + "/System/Rune.ini"));
    // Only the chosen game was started: the other one's folder has no settings file yet.
    EXPECT_FALSE(fs::exists(First + "/System/UnrealTournament.ini"));

    // The game named on the command line needs no prompt.
    FToolRun Named = RunOnTerminal(Home, {"list", "Sample", "--game", "One"}, {});
    EXPECT_EQ(Named.Status, 0) << Named.Out;
    EXPECT_FALSE(Contains(Named.Out, "Choose a game"));
}

// Without --exec the tool has to find out the game from the file names in System. Each row adds
// files to a fresh sample game and names the one that must decide. UnrealShare.u, for example,
// stands in three rows but decides only in the one where it is alone.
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
        // The packages are left empty, since their names are enough for the detection, while an
        // .ini file gets real settings. The size test comes before substr, whose start size() - 4
        // would wrap around for a name of fewer than four characters.
        for (const std::string File : Case.Files)
            WriteText(Game + "/System/" + File, File.size() > 4 && File.substr(File.size() - 4) == ".ini"
                                                    ? sample_game::DefaultIni()
                                                    : "");
        FToolRun Result = Run("list Sample --game-dir " + Game + " " + Case.ExecOption);
        EXPECT_EQ(Result.Status, Case.Status) << Game << ": " << Result.Err;
        // deusex.EXE is recognised whatever its case and reported in the spelling found on disk,
        // while the settings file takes the tool's own spelling, DeusEx.ini.
        EXPECT_TRUE(Contains(Result.Err, Case.Message)) << Result.Err;
        if (Case.WrittenIni != nullptr)
        {
            EXPECT_TRUE(fs::exists(Game + "/System/" + Case.WrittenIni)) << Case.WrittenIni;
        }
    }
    // The folder is used for the run only; it does not join the configured games.
    EXPECT_EQ(Run("games").Out, "");

    FToolRun NoSystem = Run("list Sample --game-dir " + Dir.Path());
    EXPECT_EQ(NoSystem.Status, 1);
    EXPECT_TRUE(Contains(NoSystem.Err, "has no System folder")) << NoSystem.Err;
}

TEST_F(KestrelToolTest, ReadOnlyGameFolderIsReportedClearly)
{
    const std::string Game = MakeGame("Game");
    // The empty Botpack.u settles the game as UnrealTournament, so the message can name the
    // settings file that start-up would write.
    WriteText(Game + "/System/Botpack.u", "");
    fs::permissions(Game + "/System", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    FToolRun Result = Run("list Sample --game-dir " + Game);
    // The permission is given back before the checks, because files in System cannot be deleted
    // without it when the temporary folder is removed.
    fs::permissions(Game + "/System", fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(Result.Status, 1);
    EXPECT_TRUE(Contains(Result.Err, "is read-only, and start-up must write 'UnrealTournament.ini' there"))
        << Result.Err;
    EXPECT_FALSE(fs::exists(Game + "/System/UnrealTournament.ini"));
}

// Checks what reaches the user at the three verbosity levels: warnings [W] by default, neither
// warnings nor information with -q, and information lines [I] as well with --verbose.
TEST_F(KestrelToolTest, LogLinesAndDataOutput)
{
    const std::string Game = MakeGame("Game");
    const std::string GameDir = " --game-dir " + Game + " --exec UnrealTournament";

    // The first run makes kestrel.ini and the game's settings file, which the library logs.
    FToolRun Json = Run("list Sample --json" + GameDir);
    ASSERT_EQ(Json.Status, 0) << Json.Err;
    size_t Count = 0;
    EXPECT_TRUE(JsonArrayCount(Json.Out, Count)) << Json.Out;
    EXPECT_EQ(Count, 4u);
    EXPECT_TRUE(Contains(Json.Err, "[W] Main ini file 'kestrel.ini' does not exist; creating one")) << Json.Err;

    // Every command keeps standard output for its data; the log goes to standard error.
    struct FCase
    {
        std::string Options;
        bool bWarnings;
        bool bInfo;
    } Cases[] = {
        {"", true, false},
        {"-q", false, false},
        {"--verbose", true, true},
    };
    for (const FCase& Case : Cases)
    {
        for (const char* Command : {"list Sample", "info Sample", "show Sample Lamp"})
        {
            // The settings file is removed before each run so that start-up makes it again and
            // logs its warning; otherwise later runs would have no such line to look for.
            fs::remove(Game + "/System/UnrealTournament.ini");
            // The parentheses are needed: Command is a char pointer, and adding " " to it directly
            // would add two pointers, which does not compile.
            FToolRun Result = Run(Command + (" " + Case.Options) + GameDir);
            const std::string Which = Command + (" " + Case.Options);
            EXPECT_EQ(Result.Status, 0) << Which << ": " << Result.Err;
            // Comparing with the flag tests both ways: the line is there when it should be and
            // absent when it should not.
            EXPECT_EQ(Contains(Result.Err, "[W] Game ini file 'UnrealTournament.ini' does not exist"), Case.bWarnings)
                << Which << ": " << Result.Err;
            EXPECT_EQ(Contains(Result.Err, "[I] "), Case.bInfo) << Which;
            EXPECT_FALSE(Contains(Result.Out, "[W]") || Contains(Result.Out, "[I]") || Contains(Result.Out, "kestrel:"))
                << Which << ": " << Result.Out;
            // Without this, the checks for stray log lines would also pass on a command that
            // printed nothing.
            EXPECT_FALSE(Result.Out.empty()) << Which;
            EXPECT_EQ(Contains(Result.Err, "holds"), false);    // --exec: nothing detected
        }
    }
}

// Every file below Dir, by its path relative to Dir, with its bytes.
std::map<std::string, std::string> FilesBelow(const std::string& Dir)
{
    // The map is ordered by path, so its keys can be compared with a sorted list, and two folder
    // trees count as equal when their maps are: the same files with the same bytes. Empty folders
    // do not show.
    std::map<std::string, std::string> Files;
    // A folder that was not made counts as empty, since an export that writes nothing may leave
    // none; the iterator below would throw on it.
    if (!fs::exists(Dir))
        return Files;
    for (const fs::directory_entry& Entry : fs::recursive_directory_iterator(Dir))
        if (Entry.is_regular_file())
            Files[fs::relative(Entry.path(), Dir).string()] = ReadText(Entry.path().string());
    return Files;
}

// The counts mean something only when bFound is true: without a summary line they stay 0, and with
// a line of another form the numbers read before the mismatch remain.
struct FSummary
{
    bool bFound = false;
    int Exported = 0, Refused = 0, Failed = 0;
};

// Reads "Summary: [P packages, ]E exported[ (M with missing references)], R refused, F failed,
// [U stored values not written, ]S seconds".
FSummary ParseSummary(const std::string& Out)
{
    FSummary Summary;
    const size_t At = Out.find("Summary: ");
    if (At == std::string::npos)
        return Summary;
    // The 9 skipped characters are the length of "Summary: ". The line ends at the next newline;
    // when there is none, the computed length is very large and substr takes the rest of the text.
    std::string Line = Out.substr(At + 9, Out.find('\n', At) - At - 9);
    const size_t Packages = Line.find(" packages, ");
    // A batch puts a part such as "11 packages, " in front. It is dropped up to the end of the 11
    // characters of " packages, ", so that the rest starts with the exported count, as it does for
    // an export.
    if (Packages != std::string::npos)
        Line = Line.substr(Packages + 11);
    const size_t Missing = Line.find(" (");
    // "1 exported (1 with missing references), 0 refused" becomes "1 exported, 0 refused": the cut
    // runs from the blank before the bracket to the closing bracket, and the comma stays.
    if (Missing != std::string::npos && Line.find(" with missing references), ", Missing) != std::string::npos)
        Line.erase(Missing, Line.find("), ", Missing) + 1 - Missing);
    const size_t Unwritten = Line.find(" stored values not written, ");
    // Cuts one whole item between two commas. The cut starts behind the ", " before the number and
    // ends after the 28 characters of the text searched for, so "0 failed, 1 stored values not
    // written, 2 seconds" becomes "0 failed, 2 seconds".
    if (Unwritten != std::string::npos)
        Line.erase(Line.rfind(", ", Unwritten) + 2, Unwritten + 28 - (Line.rfind(", ", Unwritten) + 2));
    double Seconds = 0;
    char Unit[16] = {};
    // The five conversions must succeed and the unit must be "seconds"; %15s leaves room in Unit
    // for the closing zero. An optional part that is not cut above stops sscanf early and leaves
    // bFound false.
    Summary.bFound = std::sscanf(Line.c_str(), "%d exported, %d refused, %d failed, %lf %15s", &Summary.Exported,
                                 &Summary.Refused, &Summary.Failed, &Seconds, Unit) == 5 &&
                     std::string(Unit) == "seconds";
    return Summary;
}

// show is checked on a class with values of its own, on a class of another package, on an object
// inside a class and on a package outside the search paths. Lamp has DrawScale 2 where Engine's
// Actor has 1, so the value must be the one of the class asked for.
TEST_F(KestrelToolTest, ShowPrintsTheClassAndItsValues)
{
    const std::string Game = " --game-dir " + MakeGame("Game") + " --exec UnrealTournament";

    FToolRun Lamp = Run("show Sample Lamp" + Game);
    ASSERT_EQ(Lamp.Status, 0) << Lamp.Err;
    // Only the data on stdout, although start-up logged on this first run.
    EXPECT_EQ(Lamp.Out.rfind("Object: Sample.Lamp\nClass: Class\n", 0), 0u) << Lamp.Out;
    // The newlines on both sides make the match a whole line, so a longer line that merely holds
    // the text does not count.
    for (const char* Line : {"\nBrightness=200\n", "\nbOn=True\n", "\nDrawScale=2.000000\n"})
        EXPECT_TRUE(Contains(Lamp.Out, Line)) << Line << "\n" << Lamp.Out;
    EXPECT_FALSE(Contains(Lamp.Out, "[W]"));
    EXPECT_TRUE(Contains(Lamp.Err, "[W] Main ini file"));

    EXPECT_TRUE(Contains(Run("show Engine Actor" + Game).Out, "\nDrawScale=1.000000\n"));
    // rfind with the start position 0 can match only at the very beginning, so the result 0 means
    // that the output starts with these lines.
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
        FToolRun Result = Run(Case.Args + Game);
        EXPECT_EQ(Result.Status, Case.Status) << Case.Args;
        EXPECT_TRUE(Contains(Result.Err, Case.Message)) << Case.Args << ": " << Result.Err;
        EXPECT_EQ(Result.Out, "");
    }
}

// Compares three accounts of the same run: the exit status, the summary line and the files on
// disk. The number of files must equal the exported count, so a file written but not counted, or
// counted but not written, fails the row.
TEST_F(KestrelToolTest, ExportWritesWhatItCounts)
{
    const std::string Game = " --game-dir " + MakeGame("Game") + " --exec UnrealTournament -q";
    struct FCase
    {
        std::string Args;
        // Naming an object that is not exported, such as Lamp.Brightness, gives 1 although nothing
        // counts as failed. A name or pattern that finds nothing gives 1 and counts as one
        // failure. A --class filter that leaves nothing over is no failure and gives 0.
        int Status;
        int Candidates;         // exported + refused
        int Failed;
        const char* Message;    // on stderr
        // Must be sorted by path, as FilesBelow returns them; a row in another order fails even
        // when the right files are written.
        std::vector<std::string> Files;
    } Cases[] = {
        {"export Sample", 0, 1, 0, "", {"Sample/Classes/Lamp.uc"}},
        {"export SampleTextures", 0, 1, 0, "", {"SampleTextures/Textures/Checker.bmp"}},  // the palette: no exporter
        {"export SampleSounds", 0, 1, 0, "", {"SampleSounds/Sounds/Beep.wav"}},         // stored as "WAV"
        {"export SampleMusic", 0, 1, 0, "", {"SampleMusic/Music/Tune.s3m"}},
        {"export SampleMap --class Level", 0, 1, 0, "", {"SampleMap/SampleMap.t3d"}},
        {"export SampleMap --class Brush", 0, 0, 0, "", {}},
        {"export Engine Actor Texture", 0, 2, 0, "", {"Engine/Classes/Actor.uc", "Engine/Classes/Texture.uc"}},
        {"export Sample Lamp Lamp.Brightness", 1, 2, 0, "'Sample.Lamp.Brightness' was not exported",
         {"Sample/Classes/Lamp.uc"}},
        {"export Sample --flat", 0, 1, 0, "", {"Lamp.uc"}},
        // A pattern selects the objects that have an exporter: not the property Actor.Brush.
        {"export Engine 'B*'", 0, 2, 0, "", {"Engine/Classes/Bitmap.uc", "Engine/Classes/Brush.uc"}},
        {"export Engine 'Nothing*'", 1, 0, 1, "no object 'Nothing*' in the package 'Engine' that has an exporter", {}},
        {"export Engine --class 'core.cl*'", 0, 4, 0, "", {"Engine/Classes/Actor.uc", "Engine/Classes/Bitmap.uc",
                                                           "Engine/Classes/Brush.uc", "Engine/Classes/Texture.uc"}},
        {"export SampleSounds --flat", 0, 1, 0, "", {"Beep.wav"}},
        {"export SampleMap --flat --class Level", 0, 1, 0, "", {"SampleMap.t3d"}},
        {"export Sample NoSuch", 1, 0, 1, "no object 'NoSuch' in the package 'Sample'", {}},
        {"export Broken", 1, 0, 1, "no package 'Broken'", {}},
    };
    int Number = 0;
    for (const FCase& Case : Cases)
    {
        // Each row gets a folder of its own, so that files of an earlier row are not counted.
        const std::string Out = Dir.File("out" + std::to_string(Number++));
        FToolRun Result = Run(Case.Args + " --out " + Out + Game);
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
    FToolRun Lamp = Run("export Sample Lamp -o " + Dir.File("lamp") + Game);
    EXPECT_EQ(Lamp.Status, 0) << Lamp.Err;
    const std::string Script = ReadText(Dir.File("lamp/Sample/Classes/Lamp.uc"));
    // The file begins with the stored source text; the next check looks for a default value of the
    // class in the same file.
    EXPECT_EQ(Script.rfind(sample_game::LampSource(), 0), 0u) << Script;
    EXPECT_TRUE(Contains(Script, "\tBrightness=200\r\n")) << Script;
    EXPECT_EQ(Run("export Sample" + Game).Status, 2);  // no --out
}

// An export file that does not reach the disk is a failure of the command, not a refusal.
TEST_F(KestrelToolTest, OutputThatDoesNotReachTheDiskFailsTheCommand)
{
    const std::string Game = " --game-dir " + MakeGame("Game") + " --exec UnrealTournament";
    const std::string Out = Dir.File("full");
    // The folder is made in advance because the link has to stand where the exporter will write.
    // --flat puts the sound directly into the folder, so the path is known: Out/Beep.wav.
    std::filesystem::create_directories(Out);
    if (!LinkToFullDisk(Out + "/Beep.wav"))
        GTEST_SKIP() << "this machine has no /dev/full to stand for a full disk";
    FToolRun Result = Run("export SampleSounds --flat --out " + Out + Game);
    EXPECT_EQ(Result.Status, 1) << Result.Err;
    // Two messages are expected: this one names the file, the next one names the object.
    EXPECT_TRUE(Contains(Result.Err, "Writing sound to wav file '" + Out + "/Beep.wav' failed")) << Result.Err;
    EXPECT_TRUE(Contains(Result.Err, "'SampleSounds.Beep' could not be written whole")) << Result.Err;
    const FSummary Summary = ParseSummary(Result.Out);
    ASSERT_TRUE(Summary.bFound) << Result.Out;
    // The one object counts as failed and not as refused or exported too, so the three numbers add
    // up to the objects tried.
    EXPECT_EQ(Summary.Exported, 0);
    EXPECT_EQ(Summary.Refused, 0);
    EXPECT_EQ(Summary.Failed, 1);

    // Data for standard output that does not reach it fails the command the same way.
    FToolRun Listed = Run("list Sample" + Game + " >/dev/full");
    EXPECT_EQ(Listed.Status, 1) << Listed.Err;
    EXPECT_TRUE(Contains(Listed.Err, "the output could not be written to standard output (No space left on device)"))
        << Listed.Err;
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
    // A group name that would leave the folder is made safe.
    const int32_t Up = B.Export("..", PackageClass, 0, 0, sample_game::PublicObjectFlags);
    const int WavName = B.Name("WAV");
    // Three sounds of the same name: at the top level, in (All) and in the group "..". Their
    // single data bytes 1, 2 and 3 show in the checks which sound landed in which file.
    for (const auto& [Outer, Byte] : {std::pair<int32_t, uint8_t>{0, 1}, {Group, 2}, {Up, 3}})
    {
        const int32_t Beep = B.Export("Beep", SoundClass, 0, Outer, sample_game::PublicObjectFlags);
        ByteWriter& Data = B.Data(Beep);
        PropertyListWriter(B, Data).End();
        // The sound's data follows a property list without entries: the format name, a 32-bit
        // field left 0, the length 1 and the one byte.
        Data.Compact(WavName).U32(0).Compact(1).U8(Byte);
    }
    ASSERT_TRUE(B.WriteFile(GameDir + "/Sounds/Grouped.uax"));

    for (const std::string Layout : {"", " --flat"})
    {
        // For the second layout the folder name holds a blank, "grouped --flat", which is why the
        // command puts it in quotes.
        const std::string Out = Dir.File("grouped" + Layout);
        FToolRun Result =
            Run("export Grouped --out '" + Out + "' --game-dir " + GameDir + " --exec UnrealTournament -q" + Layout);
        EXPECT_EQ(Result.Status, 0) << Result.Err;
        const std::string Top = Layout.empty() ? "Grouped/Sounds/" : "";
        const std::map<std::string, std::string> Files = FilesBelow(Out);
        // The count comes first, so that sounds written over each other show up as a smaller
        // number of files. Files is const, hence at() below, which throws for a path that is not
        // there.
        ASSERT_EQ(Files.size(), 3u) << Layout;
        EXPECT_EQ(Files.at(Top + "Beep.wav"), std::string(1, '\x01'));
        EXPECT_EQ(Files.at(Top + "(All)/Beep.wav"), std::string(1, '\x02'));
        // Each dot of ".." becomes an underscore, so the group gets a folder __ of its own instead
        // of leading to the folder above.
        EXPECT_EQ(Files.at(Top + "__/Beep.wav"), std::string(1, '\x03'));
    }
}

// A Python with PIL (Debian's python3-pil), the independent reader of PNG and bitmap files;
// empty when there is none.
std::string PythonWithPil()
{
    // The system's own Python is tried first, then the one found through PATH. The probe's output
    // is thrown away; its exit status 0 says that PIL could be imported.
    for (const char* Python : {"/usr/bin/python3", "python3"})
    {
        const std::string Probe = std::string(Python) + " -c 'import PIL' >/dev/null 2>&1";
        if (std::system(Probe.c_str()) == 0)
            return Python;
    }
    return std::string();
}

// Describes each image file named on its command line as PIL reads it, one line each:
// "NAME WxH MODE t=TRANSPARENCY p=R,G,B;R,G,B (first two colours) px=HEX (first 16 pixels)".
const char* const DescribeImages = R"(import os, sys
from PIL import Image
for path in sys.argv[1:]:
    im = Image.open(path)
    pal = im.getpalette() or []
    t = im.info.get('transparency')
    t = t[:2].hex() if isinstance(t, bytes) else t
    print('%s %dx%d %s t=%s p=%s px=%s' % (os.path.basename(path), im.size[0], im.size[1], im.mode, t,
          ';'.join(','.join(str(c) for c in pal[i * 3:i * 3 + 3]) for i in range(2)), im.tobytes()[:16].hex()))
)";

// Compares the bitmaps below the first folder with the PNG files at the same places below the
// second: size, palette and pixels. Prints "checked N", one line per difference, "differ D".
const char* const CompareImages = R"(import os, sys
from PIL import Image
def stems(root, ext):
    found = set()
    for folder, _, files in os.walk(root):
        for name in files:
            if name.endswith(ext):
                found.add(os.path.relpath(os.path.join(folder, name[:-len(ext)]), root))
    return found
bmps, pngs = stems(sys.argv[1], '.bmp'), stems(sys.argv[2], '.png')
bad = ['%s: no PNG' % n for n in sorted(bmps - pngs)] + ['%s: no bitmap' % n for n in sorted(pngs - bmps)]
checked = 0
for n in sorted(bmps & pngs):
    b = Image.open(os.path.join(sys.argv[1], n + '.bmp'))
    p = Image.open(os.path.join(sys.argv[2], n + '.png'))
    # PIL reads a bitmap whose palette is the grey ramp as a grey image, without a palette.
    palette = b.getpalette()[:768] if b.mode == 'P' else [v for i in range(256) for v in (i, i, i)]
    if p.format != 'PNG' or p.mode != 'P' or b.mode not in ('P', 'L'):
        bad.append('%s: modes %s %s %s' % (n, b.mode, p.format, p.mode))
    elif b.size != p.size:
        bad.append('%s: sizes %s %s' % (n, b.size, p.size))
    elif palette != p.getpalette()[:768]:
        bad.append('%s: palettes differ' % n)
    elif b.tobytes() != p.tobytes():
        bad.append('%s: pixels differ' % n)
    else:
        checked += 1
print('checked %d' % checked)
for line in bad[:20]:
    print(line)
print('differ %d' % len(bad))
)";

// The script goes through a file, so its quotes and line breaks need no treatment for the shell.
// Args is shell text that the caller has quoted already. Standard error is joined to the output,
// so a Python error appears in the text that the tests compare and print.
std::string RunPython(const std::string& Python, const std::string& Dir, const char* Script,
                      const std::string& Args)
{
    const std::string ScriptFile = Dir + "/script.py";
    WriteText(ScriptFile, Script);
    return RunShell(Python + " '" + ScriptFile + "' " + Args + " 2>&1").Out;
}

// Builds a package with one palette and two textures, one of them masked, exports it as PNG and
// lets a separate program read the files back.
TEST_F(KestrelToolTest, TexturesAsPngFilesWithTheirMipMaps)
{
    const std::string GameDir = MakeGame("Pictures");
    PackageBuilder B(69);
    ContentImports Content(B);
    const int32_t Ramp = B.Export("Ramp", Content.Palette, 0, 0, sample_game::PublicObjectFlags);
    const int32_t Plain = B.Export("Plain", Content.Texture, 0, 0, sample_game::PublicObjectFlags);
    const int32_t Masked = B.Export("Masked", Content.Texture, 0, 0, sample_game::PublicObjectFlags);
    WritePalette(B, B.Data(Ramp), RedRamp());
    PropertyListWriter(B, B.Data(Plain)).Object("Palette", Ramp).Int("USize", 4).Int("VSize", 2).End();
    TextureBody Mips;
    // Filled counts up from its last argument, so each level has bytes of its own: 4 x 2 from 1
    // gives 01 to 08, 2 x 1 from 100 gives 64 65, and 1 x 1 from 200 gives c8. These are the px
    // values expected at the end.
    Mips.Mips = {MipBody::Filled(4, 2, 1), MipBody::Filled(2, 1, 100), MipBody::Filled(1, 1, 200)};
    WriteTexturePayload(B, B.Data(Plain), Mips);
    PropertyListWriter(B, B.Data(Masked)).Object("Palette", Ramp).Int("USize", 2).Int("VSize", 2).Bool("bMasked", true).End();
    TextureBody One;
    // Starting from 0 puts the see-through colour into the picture: the pixels are 00 01 02 03.
    One.Mips = {MipBody::Filled(2, 2, 0)};
    WriteTexturePayload(B, B.Data(Masked), One);
    ASSERT_TRUE(B.WriteFile(GameDir + "/Textures/Pictures.utx"));
    const std::string Game = " --game-dir " + GameDir + " --exec UnrealTournament -q";

    // The type is given in upper case here and in lower case below; both must be accepted.
    FToolRun Png = Run("export Pictures --type PNG --mips --out " + Dir.File("png") + Game);
    ASSERT_EQ(Png.Status, 0) << Png.Err;
    EXPECT_TRUE(Contains(Png.Out, "Summary: 2 exported (0 with missing references), 0 refused, 0 failed")) << Png.Out;
    std::vector<std::string> Files;
    for (const auto& File : FilesBelow(Dir.File("png")))
        Files.push_back(File.first);
    const std::string Folder = "Pictures/Textures/";
    // The first level has no number in its name, the later ones have .mip1 and .mip2. Plain.png
    // comes last because the list is sorted and m stands before p.
    EXPECT_EQ(Files, (std::vector<std::string>{Folder + "Masked.png", Folder + "Plain.mip1.png",
                                               Folder + "Plain.mip2.png", Folder + "Plain.png"}));
    // Without --mips only the first mip map.
    ASSERT_EQ(Run("export Pictures Plain --type png --out " + Dir.File("one") + Game).Status, 0);
    EXPECT_EQ(FilesBelow(Dir.File("one")).size(), 1u);

    const std::string Python = PythonWithPil();
    // The checks above need no Python and have run by now; the skip leaves out just the reading
    // back.
    if (Python.empty())
        GTEST_SKIP() << "Python's PIL (python3-pil) is not installed; the PNG files were not read back";
    std::string Args;
    for (const std::string& File : Files)
        Args += " '" + Dir.File("png/" + File) + "'";
    // The ramp's colour i is (i, 0, 0); only the masked texture has a see-through colour 0.
    EXPECT_EQ(RunPython(Python, Dir.Path(), DescribeImages, Args),
              "Masked.png 2x2 P t=0 p=0,0,0;1,0,0 px=00010203\n"
              "Plain.mip1.png 2x1 P t=None p=0,0,0;1,0,0 px=6465\n"
              "Plain.mip2.png 1x1 P t=None p=0,0,0;1,0,0 px=c8\n"
              "Plain.png 4x2 P t=None p=0,0,0;1,0,0 px=0102030405060708\n");
}

// Folders made for objects whose exporters refused them are gone once the package is done,
// unless an object written later put its file there.
TEST_F(KestrelToolTest, FoldersOfRefusedObjectsAreRemovedUnlessAFileLandedThere)
{
    const std::string GameDir = MakeGame("Folders");
    PackageBuilder B(69);
    ContentImports Content(B);
    const int32_t PackageClass = B.Import("Core", "Class", "Package", Content.Core);
    const int32_t Kept = B.Export("Kept", PackageClass, 0, 0, sample_game::PublicObjectFlags);
    const int32_t Lost = B.Export("Lost", PackageClass, 0, 0, sample_game::PublicObjectFlags);
    const int32_t Deep = B.Export("Deep", PackageClass, 0, Lost, sample_game::PublicObjectFlags);
    StoredFileBody Unreadable;
    Unreadable.StoredSize = 1000;   // more than the export holds: refused
    StoredFileBody Wave;
    Wave.Bytes = MakeWaveFile(64);
    // Refused first, then written into the same folder; then refused alone, twice in one
    // folder and once in a folder below it.
    const struct
    {
        const char* Name;
        int32_t Group;
        // Refers to one of the two bodies above, so these must outlive the table.
        const StoredFileBody& Body;
    } Sounds[] = {{"Before", Kept, Unreadable}, {"Good", Kept, Wave},       {"After", Kept, Unreadable},
                  {"One", Lost, Unreadable},    {"Two", Lost, Unreadable}, {"Three", Deep, Unreadable}};
    for (const auto& Sound : Sounds)
        WriteSound(B, B.Data(B.Export(Sound.Name, Content.Sound, 0, Sound.Group, sample_game::PublicObjectFlags)),
                   Sound.Body);
    ASSERT_TRUE(B.WriteFile(GameDir + "/Sounds/Folders.uax"));
    const std::string Game = " --game-dir " + GameDir + " --exec UnrealTournament -q";

    for (const char* Command : {"export Folders", "batch --jobs 1"})
    {
        const std::string Out = Dir.File(std::string("out-") + (Command[0] == 'e' ? "export" : "batch"));
        FToolRun Result = Run(std::string(Command) + " --out " + Out + Game);
        // The five are Before, After, One, Two and Three. The batch also goes over the other
        // packages of the sample game, and the same number shows that nothing in them is refused.
        EXPECT_TRUE(Contains(Result.Out, " 5 refused, 0 failed")) << Command << ": " << Result.Out;
        EXPECT_TRUE(fs::is_regular_file(Out + "/Folders/Sounds/Kept/Good.wav")) << Command;
        EXPECT_FALSE(fs::exists(Out + "/Folders/Sounds/Lost")) << Command;
        std::set<std::string> Folders;
        for (const fs::directory_entry& Entry : fs::recursive_directory_iterator(Out + "/Folders"))
            if (Entry.is_directory())
                Folders.insert(fs::relative(Entry.path(), Out).string());
        // Kept stays because of Good.wav, although sounds before and after it were refused there.
        // Lost, and Deep inside it, received no file and must be gone.
        EXPECT_EQ(Folders, (std::set<std::string>{"Folders/Sounds", "Folders/Sounds/Kept"})) << Command;
    }
}

// A plain name finds a top-level object first and a nested one when there is no other. A path with
// dots gives the nesting, with or without the package in front. A pattern takes what matches at
// whatever depth.
TEST_F(KestrelToolTest, ObjectLookupPrefersTopLevelObjectsAndTakesPathsAndPatterns)
{
    const std::string GameDir = MakeGame("Lookup");
    PackageBuilder B(69);
    B.Name("None");
    const int32_t ObjectClass = B.Import("Core", "Class", "Object", B.Import("Core", "Package", "Core"));
    const uint32_t Flags = sample_game::PublicObjectFlags;
    // The nested Border comes first in the table, as a property of a class would.
    const int32_t Console = B.Export("Console", ObjectClass, 0, 0, Flags);
    B.Export("Border", ObjectClass, 0, Console, Flags);
    // The extra bit 0x80000 marks the top-level Border: its flags become 0x000F0004 in the checks
    // below, with Standalone as the added name.
    B.Export("Border", ObjectClass, 0, 0, Flags | 0x80000);
    const int32_t Group = B.Export("G", ObjectClass, 0, 0, Flags);
    B.Export("S_Two", ObjectClass, 0, Group, Flags);
    B.Export("S_One", ObjectClass, 0, 0, Flags);
    // The lower-case s shows that patterns ignore case: S_* finds this object too, and S_[!t]*
    // leaves out both s_three and S_Two.
    B.Export("s_three", ObjectClass, 0, 0, Flags);
    ASSERT_TRUE(B.WriteFile(GameDir + "/System/Lookup.u"));
    const std::string Game = " --game-dir " + GameDir + " --exec UnrealTournament -q";

    const struct
    {
        const char* Object;
        std::vector<std::string> Shown;     // the Object: lines, in order; none for a failure
    } Cases[] = {
        {"Border", {"Lookup.Border"}},
        {"border", {"Lookup.Border"}},
        {"Lookup.Border", {"Lookup.Border"}},
        {"Console.Border", {"Lookup.Console.Border"}},
        {"lookup.console.border", {"Lookup.Console.Border"}},
        {"S_Two", {"Lookup.G.S_Two"}},                  // no top-level one: the nested one
        {"S_*", {"Lookup.G.S_Two", "Lookup.S_One", "Lookup.s_three"}},
        {"S_[!t]*", {"Lookup.S_One"}},
        {"G.S_?wo", {"Lookup.G.S_Two"}},
        {"Lookup.*.Border", {"Lookup.Console.Border"}},
        {"Nothing", {}},
        {"X*", {}},
        {"Border.Console", {}},
    };
    for (const auto& Case : Cases)
    {
        FToolRun Result = Run(std::string("show Lookup '") + Case.Object + "'" + Game);
        std::vector<std::string> Shown;
        // Collects the names from an output that may describe several objects. 8 is the length of
        // "Object: ", and the name runs to the end of that line. The order is kept, so a pattern's
        // matches must come in the order of the package's table.
        for (size_t At = Result.Out.find("Object: "); At != std::string::npos; At = Result.Out.find("Object: ", At + 1))
            Shown.push_back(Result.Out.substr(At + 8, Result.Out.find('\n', At) - At - 8));
        EXPECT_EQ(Shown, Case.Shown) << Case.Object;
        EXPECT_EQ(Result.Status, Case.Shown.empty() ? 1 : 0) << Case.Object << ": " << Result.Err;
        if (Case.Shown.empty())
        {
            EXPECT_TRUE(Contains(Result.Err, std::string("no object '") + Case.Object + "' in the package 'Lookup'"))
                << Result.Err;
        }
    }
    // Flags by value and by name; a class shows its class flags too.
    const std::string Border = Run("show Lookup Border" + Game).Out;
    EXPECT_TRUE(Contains(Border, "\nFlags: 0x000F0004 Public, LoadForClient, LoadForServer, LoadForEdit, Standalone\n"))
        << Border;
    EXPECT_TRUE(Contains(Run("show Engine Texture" + Game).Out,
                         "\nFlags: 0x04000004 Public, Native\nClassFlags: 0x00000001 Abstract\n"));
    EXPECT_TRUE(Contains(Run("list Lookup" + Game).Out,
                         "2 Object Lookup.Border 0 0x000F0004 Public,LoadForClient,LoadForServer,LoadForEdit,Standalone\n"));
    // Bits without a name keep their value.
    PackageBuilder Odd(69);
    Odd.Name("None");
    // 0x00001004 is Public, the bit 4, plus 0x1000, which comes out as a number behind the names.
    Odd.Export("Odd", 0, 0, 0, 0x00001004);
    ASSERT_TRUE(Odd.WriteFile(Dir.File("Odd.u")));
    EXPECT_EQ(Run("list " + Dir.File("Odd.u")).Out, "0 Class Odd.Odd 0 0x00001004 Public,0x00001000\n");
}

// A map whose only actor's class lives in the absent package Absent; bUnknownValue adds a
// value that cannot be written from its tag alone (a struct that no loaded package declares).
void WriteKeptMap(const std::string& Path, bool bUnknownValue)
{
    PackageBuilder B(69);
    B.Name("None");
    B.Name("MyLevel");
    const int32_t Engine = B.Import("Core", "Package", "Engine");
    const int32_t LevelClass = B.Import("Core", "Class", "Level", Engine);
    // No file is made for the package Absent, so the class Flag cannot be loaded and the actor
    // below is known by its stored names alone.
    const int32_t Flag = B.Import("Core", "Class", "Flag", B.Import("Core", "Package", "Absent"));
    const int32_t Level = B.Export("MyLevel", LevelClass, 0, 0, sample_game::PublicObjectFlags);
    const int32_t Flag0 = B.Export("Flag0", Flag, 0, 0, sample_game::PublicObjectFlags);
    PropertyListWriter Values(B, B.Data(Flag0));
    // A number can be written without its class being there; it comes out as DrawScale=2.000000.
    Values.Float("DrawScale", 2.0f);
    if (bUnknownValue)
        Values.Struct("Odd", "Mystery", std::vector<uint8_t>(8, 1));
    Values.End();
    LevelBody Body;
    Body.Actors = {Flag0};
    WriteLevel(B, B.Data(Level), Body);
    // A failed ASSERT leaves this helper but not the test that called it; the test goes on and
    // fails at its own checks.
    ASSERT_TRUE(B.WriteFile(Path));
}

// Two maps that differ in one value show where the line is drawn: an object kept by name is a note
// in the summary and leaves status 0, while a stored value left out gives status 1, even though
// the map counts as exported both times.
TEST_F(KestrelToolTest, ExportCountsMissingReferencesAndFailsOnValuesItCannotWrite)
{
    const std::string GameDir = MakeGame("Kept");
    WriteKeptMap(GameDir + "/Maps/KeptWhole.unr", false);
    WriteKeptMap(GameDir + "/Maps/KeptPart.unr", true);
    const std::string Game = " --game-dir " + GameDir + " --exec UnrealTournament";

    FToolRun Whole = Run("export KeptWhole --out " + Dir.File("whole") + Game);
    EXPECT_EQ(Whole.Status, 0) << Whole.Err;
    EXPECT_TRUE(Contains(Whole.Out, "Summary: 1 exported (1 with missing references), 0 refused, 0 failed, "))
        << Whole.Out;
    // The text is compared whole: the actor keeps its class name and its value although the class
    // was not loaded.
    EXPECT_EQ(ReadText(Dir.File("whole/KeptWhole/KeptWhole.t3d")),
              "Begin Map\r\nBegin Actor Class=Flag Name=Flag0\r\n\tDrawScale=2.000000\r\nEnd Actor\r\nEnd Map\r\n");
    // The missing package is named with what is kept by name.
    EXPECT_TRUE(Contains(Whole.Err, "package 'Absent' is missing: 1 references to 1 objects kept by name (needed by "
                                    "KeptWhole)"))
        << Whole.Err;

    FToolRun Part = Run("export KeptPart --out " + Dir.File("part") + Game);
    EXPECT_EQ(Part.Status, 1) << Part.Err;
    EXPECT_TRUE(Contains(Part.Out, "Summary: 1 exported (1 with missing references), 0 refused, 0 failed, 1 stored "
                                   "values not written, "))
        << Part.Out;
    // This summary holds both optional parts, so the check also covers the cuts that ParseSummary
    // makes.
    const FSummary Summary = ParseSummary(Part.Out);
    EXPECT_TRUE(Summary.bFound) << Part.Out;
    EXPECT_EQ(Summary.Exported, 1);
}

// A package whose class holds a map property: loading it is a fatal inconsistency, which ends
// the process that loads it.
void WriteFatalPackage(const std::string& Path)
{
    // Broken is a class derived from Object that holds the property Table. The package itself can
    // be opened; the trouble starts only when Broken is loaded.
    PackageBuilder B(69);
    B.Name("None");
    const int32_t Core = B.Import("Core", "Package", "Core");
    const int32_t Object = B.Import("Core", "Class", "Object", Core);
    const int32_t MapProperty = B.Import("Core", "Class", "MapProperty", Core);
    const int32_t Broken = B.Export("Broken", 0, Object, 0, 0x70004);
    const int32_t Map = B.Export("Table", MapProperty, 0, Broken, 0x70004);
    WriteClassWithDefaults(B, B.Data(Broken), Extends(Object, Map));
    WritePropertyBody(B, B.Data(Map), PropertyBody());
    ASSERT_TRUE(B.WriteFile(Path));
}

// Compares a batch over the whole sample game with single exports of its packages: the folders
// must hold the same files with the same bytes, and the files on disk must add up to the batch's
// exported count.
TEST_F(KestrelToolTest, BatchExportsEveryPackageAsExportDoes)
{
    const std::string GameDir = MakeGame("Game");
    // A second package named SampleSounds gets its file name as folder.
    fs::copy_file(GameDir + "/Sounds/SampleSounds.uax", GameDir + "/Music/SampleSounds.umx");
    // A control byte in a package's file name does not reach the folder name.
    fs::copy_file(GameDir + "/Music/SampleMusic.umx", GameDir + "/Music/Odd\x01Name.umx");
    const std::string Game = " --game-dir " + GameDir + " --exec UnrealTournament -q";

    FToolRun Batch = Run("batch --out " + Dir.File("batch") + " --jobs 3" + Game);
    ASSERT_EQ(Batch.Status, 0) << Batch.Err;
    const FSummary Summary = ParseSummary(Batch.Out);
    ASSERT_TRUE(Summary.bFound) << Batch.Out;
    // The sample game has nine packages: the seven that are exported singly below, Fire and IpDrv.
    // The two copies made above bring the number to 11.
    EXPECT_TRUE(Contains(Batch.Out, "Summary: 11 packages, ")) << Batch.Out;
    EXPECT_EQ(Summary.Failed, 0);
    // Classes: 2 in Core, 4 in Engine, 1 in Sample; a texture, two sounds, two musics, a level.
    EXPECT_EQ(Summary.Exported + Summary.Refused, 2 + 4 + 1 + 1 + 2 + 2 + 1) << Batch.Out;

    std::set<std::string> Folders;
    for (const fs::directory_entry& Entry : fs::directory_iterator(Dir.File("batch")))
        Folders.insert(Entry.path().filename().string());
    // Packages that write nothing (Fire, IpDrv) get no folder.
    EXPECT_EQ(Folders, (std::set<std::string>{"Core", "Engine", "Odd_Name", "Sample", "SampleMap", "SampleMusic",
                                              "SampleSounds", "SampleSounds.umx", "SampleTextures"}));
    size_t Files = 0;
    for (const char* Package : {"Core", "Engine", "Sample", "SampleMap", "SampleTextures", "SampleSounds", "SampleMusic"})
    {
        FToolRun Export = Run(std::string("export ") + Package + " --out " + Dir.File("alone") + Game);
        EXPECT_EQ(Export.Status, 0) << Package << ": " << Export.Err;
        const std::string Alone = Dir.File(std::string("alone/") + Package);
        EXPECT_EQ(FilesBelow(Dir.File(std::string("batch/") + Package)), FilesBelow(Alone)) << Package;
        // Counts the files of the single exports. After the loop those of the two copies are
        // added, and the sum must be the batch's exported count.
        Files += FilesBelow(Alone).size();
    }
    EXPECT_EQ(FilesBelow(Dir.File("batch/SampleMap")).count("SampleMap.t3d"), 1u);

    // With --flat each package's folder holds its files without category folders.
    FToolRun Flat = Run("batch --flat --out " + Dir.File("flat") + Game);
    ASSERT_EQ(Flat.Status, 0) << Flat.Err;
    EXPECT_EQ(FilesBelow(Dir.File("flat/Sample")).count("Lamp.uc"), 1u);
    EXPECT_EQ(FilesBelow(Dir.File("flat/SampleSounds")).count("Beep.wav"), 1u);
    // The copy is the same package under another file name, so the two folders must hold the same
    // files.
    EXPECT_EQ(FilesBelow(Dir.File("batch/SampleSounds.umx")), FilesBelow(Dir.File("batch/SampleSounds")));
    EXPECT_EQ(Files + FilesBelow(Dir.File("batch/SampleSounds.umx")).size() + FilesBelow(Dir.File("batch/Odd_Name")).size(),
              static_cast<size_t>(Summary.Exported));

    // On a terminal the batch shows its progress on stderr.
    FToolRun Terminal = RunOnTerminal(Home, {"batch", "--out", Dir.File("batch2"), "--game-dir", GameDir, "--exec",
                                               "UnrealTournament", "--jobs", "2"},
                                        {});
    EXPECT_EQ(Terminal.Status, 0) << Terminal.Out;
    // The bar ends with every package done, 11 of 11. The sequence \033[K checked next clears the
    // rest of a terminal line, which is how the bar is drawn again in place.
    EXPECT_TRUE(Contains(Terminal.Out, "] 11/11 ")) << Terminal.Out;
    EXPECT_TRUE(Contains(Terminal.Out, "\033[K"));
}

// A package that cannot be opened and a class that cannot be loaded must not stop the batch: the
// others are still exported, the status is 1 and the messages name what failed.
TEST_F(KestrelToolTest, BatchReportsBrokenPackagesAndGoesOn)
{
    const std::string GameDir = MakeGame("Game");
    ASSERT_TRUE(WriteBytesToFile(GameDir + "/System/Corrupt.u", std::vector<uint8_t>(300, 0x5A)));
    WriteFatalPackage(GameDir + "/System/Fatal.u");
    const std::string Game = " --game-dir " + GameDir + " --exec UnrealTournament";

    // One worker at a time: the one that dies is replaced, and its lines are kept.
    FToolRun Batch = Run("batch -o " + Dir.File("batch") + " --jobs 1" + Game);
    EXPECT_EQ(Batch.Status, 1) << Batch.Err;
    // The nine packages of the sample game plus Corrupt and Fatal. Only Corrupt is listed as a
    // failed package, since Fatal opens and fails in one object.
    EXPECT_TRUE(Contains(Batch.Out, "Summary: 11 packages, ")) << Batch.Out;
    EXPECT_TRUE(Contains(Batch.Out, "\nFailed packages (1): Corrupt\n")) << Batch.Out;
    EXPECT_TRUE(Contains(Batch.Err, "package 'Corrupt' failed: it could not be opened")) << Batch.Err;
    // A class holding a map property fails alone; its worker goes on to the end.
    EXPECT_TRUE(Contains(Batch.Err, "cannot load 'Fatal.Broken'")) << Batch.Err;
    EXPECT_FALSE(Contains(Batch.Err, "worker exited")) << Batch.Err;
    const FSummary Summary = ParseSummary(Batch.Out);
    // One for the package Corrupt and one for the class Fatal.Broken.
    EXPECT_EQ(Summary.Failed, 2);
    // The other packages were exported all the same.
    for (const char* Package : {"Core", "Sample", "SampleMap", "SampleMusic"})
        EXPECT_TRUE(fs::is_directory(Dir.File(std::string("batch/") + Package))) << Package;

    // Zero, a word, a number above the accepted range and a negative number are usage errors,
    // hence status 2.
    for (const char* Jobs : {"0", "x", "2000", "-1"})
        EXPECT_EQ(Run(std::string("batch --out ") + Dir.File("b") + " --jobs " + Jobs + Game).Status, 2) << Jobs;
    EXPECT_EQ(Run("batch" + Game).Status, 2);
    EXPECT_EQ(Run("batch extra --out " + Dir.File("b") + Game).Status, 2);
}

TEST_F(KestrelToolTest, InfoOfRealEngine)
{
    REQUIRE_CORPUS();
    FToolRun Info = Run("info " + CorpusDir + "/System/Engine.u");
    ASSERT_EQ(Info.Status, 0);
    // These numbers belong to one particular Engine.u; a corpus with another release of the
    // package needs other numbers.
    for (const char* Line : {"Version: 69\n", "Names: 3388\n", "Imports: 62\n", "Exports: 5420\n"})
        EXPECT_NE(Info.Out.find(Line), std::string::npos) << Line;
}

TEST_F(KestrelToolTest, ListAndShowOfRealEngine)
{
    REQUIRE_CORPUS();
    // The tool works on a copy, because start-up writes settings files into System and the corpus
    // must stay as it is.
    const std::string Game = CopyCorpusGame(CorpusDir, Dir.File("UnrealTournament"));

    FToolRun List = Run("list Engine --json --game-dir " + Game);
    ASSERT_EQ(List.Status, 0) << List.Err;
    EXPECT_TRUE(Contains(List.Err, "holds UnrealTournament")) << List.Err;
    size_t Count = 0;
    EXPECT_TRUE(JsonArrayCount(List.Out, Count));
    // The same 5420 that InfoOfRealEngine expects as the number of exports, so the list has one
    // entry for each.
    EXPECT_EQ(Count, 5420u);

    FToolRun Show = Run("show Engine Actor --game-dir " + Game);
    ASSERT_EQ(Show.Status, 0) << Show.Err;
    EXPECT_EQ(Show.Out.rfind("Object: Engine.Actor\nClass: Class\n", 0), 0u);
    EXPECT_TRUE(Contains(Show.Out, "\nDrawScale=1.000000\n")) << Show.Out;
    // The texture Border, not the property Console.Border.
    EXPECT_EQ(Run("show Engine Border --game-dir " + Game).Out.rfind("Object: Engine.Border\nClass: Texture\n", 0), 0u);

    // Standard output holds the data alone, however much the library logs (-v: everything).
    const std::string Options = " -v --game-dir " + Game;
    struct FCase
    {
        std::string Args;
        const char* LinePattern;    // what every line of stdout looks like (extended POSIX)
    } Cases[] = {
        {"list Engine", R"(^[0-9]+ [^[:space:]]+ [^[:space:]]+ -?[0-9]+ 0x[0-9A-F]{8}( [^[:space:]]+)?$)"},
        {"list Engine --imports", R"(^[0-9]+ [^[:space:]]+\.[^[:space:]]+ [^[:space:]]+$)"},
        {"info Engine", R"(^[A-Za-z]+: .*$)"},
        {"show Engine Actor", R"(^[A-Za-z_][A-Za-z0-9_]*(\([0-9]+\))?[:=].*$)"},
        {"list UMenu", R"(^[0-9]+ [^[:space:]]+ [^[:space:]]+ -?[0-9]+ 0x[0-9A-F]{8}( [^[:space:]]+)?$)"},
        {"show CTF-Face LevelInfo0", R"(^[A-Za-z_][A-Za-z0-9_]*(\([0-9]+\))?[:=].*$)"},
    };
    for (const FCase& Case : Cases)
    {
        FToolRun Result = Run(Case.Args + Options);
        EXPECT_EQ(Result.Status, 0) << Case.Args << ": " << Result.Err;
        EXPECT_FALSE(Result.Out.empty()) << Case.Args;
        EXPECT_FALSE(Result.Err.empty()) << Case.Args;     // the library did log
        // Each line of the output is matched on its own against the row's pattern. A log line that
        // strayed into the data would not have this form, and the failed check prints it. The
        // pattern is compiled once for the row and freed after its lines.
        regex_t Pattern;
        ASSERT_EQ(regcomp(&Pattern, Case.LinePattern, REG_EXTENDED | REG_NOSUB), 0) << Case.LinePattern;
        std::istringstream Lines(Result.Out);
        for (std::string Line; std::getline(Lines, Line);)
            EXPECT_EQ(regexec(&Pattern, Line.c_str(), 0, nullptr, 0), 0) << Case.Args << ": " << Line;
        regfree(&Pattern);
    }

    // A read-only corpus is refused before start-up writes anything into it.
    const fs::perms Writable = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    // Runs only when no write bit is set on the corpus's System folder; with a writable one the
    // command could start up and write there.
    if ((fs::status(fs::path(CorpusDir) / "System").permissions() & Writable) == fs::perms::none)
    {
        FToolRun ReadOnly = Run("list Engine --game-dir " + CorpusDir);
        EXPECT_EQ(ReadOnly.Status, 1);
        EXPECT_TRUE(Contains(ReadOnly.Err, "read-only")) << ReadOnly.Err;
    }
}

// Exports the packages of the real game in one worker and then one by one, each in a process of
// its own. A difference in the files would mean that a package's output depends on the packages
// handled before it.
TEST_F(KestrelToolTest, BatchOfRealGameMatchesExportAndSurvivesACorruptPackage)
{
    REQUIRE_CORPUS();
    const std::string Game = CopyCorpusGame(CorpusDir, Dir.File("UnrealTournament"));
    ASSERT_TRUE(WriteBytesToFile(Game + "/Maps/Corrupt.unr", std::vector<uint8_t>(500, 0x41)));
    const std::string Options = " -q --game-dir " + Game + " --exec UnrealTournament";

    // One worker: it exports the packages one after another.
    FToolRun Batch = Run("batch --jobs 1 --out " + Dir.File("batch") + Options);
    EXPECT_EQ(Batch.Status, 1) << Batch.Err;
    EXPECT_TRUE(Contains(Batch.Out, "Failed packages (1): Corrupt\n")) << Batch.Out;
    // With -q the report on the whole game must stay short: 60 lines is the limit for both streams
    // together.
    EXPECT_LE(CountLines(Batch.Out + Batch.Err), 60) << Batch.Out << Batch.Err;
    EXPECT_TRUE(Contains(Batch.Out, "\nMissing packages (")) << Batch.Out;
    EXPECT_TRUE(Contains(Batch.Out, "\n  Botpack: ")) << Batch.Out;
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
        // A dot means that the folder was named after a file. The file is looked up in the game's
        // folders and passed by its path, because the package name alone could find the other
        // package of that name.
        if (Folder.find('.') != std::string::npos)
            for (const char* Sub : {"System", "Maps", "Textures", "Sounds", "Music"})
                if (fs::exists(Game + "/" + Sub + "/" + Folder))
                    Package = Game + "/" + Sub + "/" + Folder;
        // An export makes a folder for the package below its --out folder, so the files end up one
        // level deeper than Alone. For a folder such as Name.umx, stem() below gives back the part
        // Name.
        const std::string Alone = Dir.File("alone/" + Folder);
        // The result is not looked at; what counts is that the files are the same as the batch's.
        Run("export " + Package + " --out " + Alone + Options);
        const std::map<std::string, std::string> Files = FilesBelow(Entry.path().string());
        EXPECT_EQ(Files, FilesBelow(Alone + "/" + fs::path(Folder).stem().string())) << Package;
        // The layout of the games' source trees, and extensions in lower case only.
        for (const auto& File : Files)
        {
            const fs::path Name = File.first;
            const std::string Extension = Name.extension().string();
            if (Extension == ".uc")
            {
                EXPECT_EQ(Name.parent_path(), "Classes") << Folder << "/" << File.first;
            }
            // Only a .t3d file may stand directly in the package folder; files of other kinds must
            // be in a folder below it.
            EXPECT_TRUE(Name.parent_path() != "" || Extension == ".t3d") << Folder << "/" << File.first;
            // The cast is needed because isupper is defined for the values of unsigned char, and a
            // plain char may be negative.
            for (char C : Extension)
                EXPECT_FALSE(std::isupper(static_cast<unsigned char>(C))) << Folder << "/" << File.first;
        }
        ++Packages;
    }
    // Guards the loop: with few or no folders in the batch, its comparisons would pass without
    // having compared much.
    EXPECT_GT(Packages, 80u);
}

// Exports the real game twice, with textures as bitmaps and as PNG files, and lets CompareImages
// check that both trees hold the same pictures.
TEST_F(KestrelToolTest, EveryRealTextureThatExportsAsABitmapExportsAsTheSamePng)
{
    REQUIRE_CORPUS();
    const std::string Python = PythonWithPil();
    if (Python.empty())
        GTEST_SKIP() << "Python's PIL (python3-pil) is not installed; no independent reader to compare the files with";
    const std::string Game = CopyCorpusGame(CorpusDir, Dir.File("UnrealTournament"));
    const std::string Options = " -q --game-dir " + Game + " --exec UnrealTournament";
    FToolRun Bitmaps = Run("batch --out " + Dir.File("bmp") + Options);
    FToolRun Pngs = Run("batch --type png --out " + Dir.File("png") + Options);
    // The exit statuses are not checked; a readable summary shows that each batch ran to its end.
    ASSERT_TRUE(ParseSummary(Bitmaps.Out).bFound) << Bitmaps.Err;
    ASSERT_TRUE(ParseSummary(Pngs.Out).bFound) << Pngs.Err;
    EXPECT_EQ(ParseSummary(Bitmaps.Out).Exported, ParseSummary(Pngs.Out).Exported);

    const std::string Report =
        RunPython(Python, Dir.Path(), CompareImages, "'" + Dir.File("bmp") + "' '" + Dir.File("png") + "'");
    int Checked = -1;
    // A report that does not begin with the count, such as a Python error, stops the test here and
    // is printed.
    ASSERT_EQ(std::sscanf(Report.c_str(), "checked %d", &Checked), 1) << Report;
    EXPECT_TRUE(Contains(Report, "\ndiffer 0\n")) << Report;
    // No differences would mean nothing if no pair had been compared, so there must be at least
    // one.
    EXPECT_GT(Checked, 0);
    std::printf("PIL found %d PNG files equal to their textures' bitmaps\n", Checked);
}

// Echo.u: a texture named Thing with no image in each of the groups G0 to G(Echoes - 1), so
// that each logs the same line; Distinct more textures without image, each named apart; and the
// class Child, whose parent lives in the absent package Gone.
void WriteEchoPackage(const std::string& Path, int Echoes, int Distinct)
{
    PackageBuilder B(69);
    B.Name("None");
    const int32_t Engine = B.Import("Core", "Package", "Engine");
    const int32_t Texture = B.Import("Core", "Class", "Texture", Engine);
    const int32_t PackageClass = B.Import("Core", "Class", "Package", B.Import("Core", "Package", "Core"));
    for (int i = 0; i < Echoes; ++i)
    {
        const int32_t Group = B.Export("G" + std::to_string(i), PackageClass, 0, 0, sample_game::PublicObjectFlags);
        // No data is written for the texture, so it has no mip maps and is refused. The logged
        // line names Thing without its group, which makes the lines of the groups equal.
        B.Export("Thing", Texture, 0, Group, sample_game::PublicObjectFlags);
    }
    for (int i = 0; i < Distinct; ++i)
        B.Export("Other" + std::to_string(i), Texture, 0, 0, sample_game::PublicObjectFlags);
    const int32_t Parent = B.Import("Core", "Class", "Parent", B.Import("Core", "Package", "Gone"));
    // The parent comes from the package Gone, for which no file is made; that gives the notes
    // about a missing package in the test below.
    const int32_t Child = B.Export("Child", 0, Parent, 0, 0x70004);
    WriteClassWithDefaults(B, B.Data(Child), Extends(Parent));
    ASSERT_TRUE(B.WriteFile(Path));
}

size_t Occurrences(const std::string& Text, const std::string& Part)
{
    // Overlapping hits count too, because the search goes on one character after each hit.
    size_t Count = 0;
    for (size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1))
        ++Count;
    return Count;
}

// Echo.u yields three equal log lines, seven different ones and a reference to an absent package.
// The rows send it through export and batch at three verbosities and count what is shown.
TEST_F(KestrelToolTest, RepeatedLinesAreShownOnceWithTheirCount)
{
    const std::string GameDir = MakeGame("Game");
    WriteEchoPackage(GameDir + "/System/Echo.u", 3, 7);
    const std::string Game = " --game-dir " + GameDir + " --exec UnrealTournament";
    const std::string Echo = "[W] Texture 'Thing' has no mip maps; not exported (3 times)\n";
    const std::string Distinct = "[W] Texture 'Other";
    const std::string Missing = "kestrel: package 'Gone' is missing: ";
    // The 10 are the 3 textures named Thing and the 7 named Other with a number; the names begin
    // with the first one in the package's table.
    const std::string Refused = "kestrel: 10 objects not exported (their exporters refused them): Echo.G0.Thing, ";
    Run("info Sample" + Game);  // start-up has written its settings files: their lines are not looked at

    struct FCase
    {
        std::string Args;
        std::string Indent;         // batch lines stand under their package's name
        // By default 3 of the 7 are shown and 4 held back, which are four of the five lines
        // counted in the closing line. -v shows the 7 and has no closing line; -q shows none.
        size_t DistinctShown;       // of the 7 distinct library lines
        bool bNotes;
        const char* More;           // the closing line of the default verbosity
    } Cases[] = {
        {"export Echo", "", 3, true, "(5 more log lines; -v shows every line)\n"},
        {"export Echo -v", "", 7, true, nullptr},
        {"export Echo -q", "", 0, false, nullptr},
        {"batch", "  ", 3, true, "  (5 more log lines; -v shows every line)\n"},
        {"batch -v", "  ", 7, true, nullptr},
        {"batch -q", "", 0, false, nullptr},
    };
    int Number = 0;
    for (const FCase& Case : Cases)
    {
        FToolRun Result = Run(Case.Args + " --out " + Dir.File("out" + std::to_string(Number++)) + Game);
        const std::string& Err = Result.Err;
        EXPECT_EQ(Result.Status, 0) << Case.Args << ": " << Err;
        // The same line three times is shown once, with its count.
        EXPECT_EQ(Occurrences(Err, "Texture 'Thing'"), Case.bNotes ? 1u : 0u) << Case.Args << ": " << Err;
        // Even -v folds the three equal lines into one with its count; what it lifts is the limit
        // on different lines.
        if (Case.bNotes)
        {
            EXPECT_TRUE(Contains(Err, Case.Indent + Echo)) << Case.Args << ": " << Err;
        }
        EXPECT_EQ(Occurrences(Err, Distinct), Case.DistinctShown) << Case.Args << ": " << Err;
        EXPECT_EQ(Contains(Err, Case.Indent + Missing), Case.bNotes) << Case.Args << ": " << Err;
        EXPECT_EQ(Contains(Err, Case.Indent + Refused), Case.bNotes) << Case.Args << ": " << Err;
        EXPECT_EQ(Contains(Err, "more log line"), Case.More != nullptr) << Case.Args << ": " << Err;
        if (Case.More != nullptr)
        {
            EXPECT_TRUE(Contains(Err, Case.More)) << Case.Args << ": " << Err;
        }
        // A batch puts the lines under a heading with the package's name. An export prints no
        // heading, and with -q there is nothing to put under one.
        EXPECT_EQ(Contains(Err, "Echo:\n"), Case.Indent == "  " && Case.bNotes) << Case.Args << ": " << Err;
        EXPECT_FALSE(Contains(Result.Out, "[W]") || Contains(Result.Out, "kestrel:")) << Case.Args;
        // A batch names the missing package in its list at every verbosity.
        if (Case.Args.rfind("batch", 0) == 0)
        {
            EXPECT_TRUE(Contains(Result.Out, "\nMissing packages (1):\n  Gone: ")) << Result.Out;
            EXPECT_TRUE(Contains(Result.Out, ", needed by Echo\n")) << Result.Out;
        }
    }

    // On a terminal the progress bar is drawn again below the lines of a package.
    FToolRun Terminal = RunOnTerminal(Home, {"batch", "--out", Dir.File("terminal"), "--game-dir", GameDir, "--exec",
                                               "UnrealTournament", "--jobs", "1"},
                                        {});
    // The heading follows directly on the sequence that clears the line, so the bar was wiped
    // before the package's lines were printed. The test must stop when the heading is not found,
    // because substr would throw for npos.
    const size_t Block = Terminal.Out.find("\033[KEcho:");
    ASSERT_NE(Block, std::string::npos) << Terminal.Out;
    // Looked for behind the heading only: back to the start of the line, clear it, then the
    // opening bracket of the bar drawn again.
    EXPECT_TRUE(Contains(Terminal.Out.substr(Block), "\r\033[K[")) << Terminal.Out;
}

TEST_F(KestrelToolTest, ScriptFromBytecodeOnRequest)
{
    const std::string Game = " --game-dir " + MakeGame("Game") + " --exec UnrealTournament -q";
    EXPECT_TRUE(Contains(Run("show --help").Out, "--script"));
    EXPECT_TRUE(Contains(Run("export --help").Out, "--decompile"));

    // The class is taken although its text buffer shares its name.
    FToolRun Show = Run("show Sample Lamp --script" + Game);
    ASSERT_EQ(Show.Status, 0) << Show.Err;
    EXPECT_EQ(Show.Out.rfind("//=====", 0), 0u) << Show.Out;
    // The \r\n on both sides makes each match a whole line and fixes the line ends as well.
    for (const char* Line : {"\r\nclass Lamp extends Actor;\r\n", "\r\nvar() int Brightness;\r\n"})
        EXPECT_TRUE(Contains(Show.Out, Line)) << Line << "\n" << Show.Out;
    FToolRun NotAClass = Run("show Sample Lamp.Brightness --script" + Game);
    EXPECT_EQ(NotAClass.Status, 1);
    EXPECT_TRUE(Contains(NotAClass.Err, "is not a class")) << NotAClass.Err;

    // export --decompile writes the script from bytecode instead of the stored text.
    FToolRun Export = Run("export Sample Lamp --decompile -o " + Dir.File("decompiled") + Game);
    ASSERT_EQ(Export.Status, 0) << Export.Err;
    const std::string Script = ReadText(Dir.File("decompiled/Sample/Classes/Lamp.uc"));
    // The stored source must not stand at the start, in contrast to the plain export checked in
    // ExportWritesWhatItCounts.
    EXPECT_NE(Script.rfind(sample_game::LampSource(), 0), 0u);
    // The file starts with exactly what show --script printed, so the two ways share one text;
    // whatever else the file holds comes after it.
    EXPECT_EQ(Script.rfind(Show.Out, 0), 0u) << Script;
    EXPECT_TRUE(Contains(Script, "defaultproperties\r\n{\r\n\tBrightness=200\r\n")) << Script;
}
