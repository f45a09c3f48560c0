// Settings files: reading, queries, writing back, and the manager.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "basalt/Memory.h"
#include "kestrel/core/FConfig.h"
#include "support/TestSupport.h"

namespace
{

// ASSERT_TRUE can only be used in a function that returns void, and on failure it leaves this
// function alone. A caller such as LoadText carries on, so a failed write also shows up there as
// an unexpected Load result.
void WriteText(const std::string& Path, const std::string& Text)
{
    ASSERT_TRUE(WriteFileText(Path, Text)) << Path;
}

// ReadString as a std::string; "<null>" when the value does not exist.
std::string Value(FConfig& Config, const char* Category, const char* Variable, unsigned Index = 0)
{
    char* Text = Config.ReadString(Category, Variable, Index);
    if (Text == nullptr)
    {
        return "<null>";
    }
    std::string Result(Text);
    basalt::Free(Text);
    return Result;
}

// Each test gets its own fixture object and so its own Dir. Tests can therefore reuse the default
// name test.ini without seeing each other's files.
class FConfigTest : public ::testing::Test
{
protected:
    TempDir Dir;

    // Writes Text to a file in the temporary folder and loads it into Config.
    int LoadText(FConfig& Config, const std::string& Text, const std::string& FileName = "test.ini")
    {
        const std::string Path = Dir.File(FileName);
        WriteText(Path, Text);
        return Config.Load(Path.c_str());
    }
};

TEST_F(FConfigTest, ConsecutiveLinesMakeOneMultiValuedVariable)
{
    FConfig Config;
    ASSERT_EQ(LoadText(Config, "[Core.System]\nPaths=a\nPaths=b\nOther=c\n"), 0);
    EXPECT_EQ(Value(Config, "Core.System", "Paths", 0), "a");
    EXPECT_EQ(Value(Config, "Core.System", "Paths", 1), "b");
    EXPECT_EQ(Value(Config, "Core.System", "Paths", 2), "<null>");
    EXPECT_EQ(Value(Config, "Core.System", "Other", 0), "c");
    // Fatal on purpose: the next line indexes Categories[0], which must exist.
    ASSERT_EQ(Config.Categories.Size(), 1u);
    // Two entries for three lines: the two Paths lines share one entry, and Other has its own.
    EXPECT_EQ(Config.Categories[0]->Entries->Size(), 2u);
}

TEST_F(FConfigTest, RepeatAfterAnotherVariableIsASeparateVariable)
{
    FConfig Config;
    ASSERT_EQ(LoadText(Config, "[S]\nPaths=a\nOther=c\nPaths=b\n"), 0);
    EXPECT_EQ(Value(Config, "S", "Paths", 0), "a");
    // Lookup settles on the first variable with a matching name, so the later Paths=b is not
    // reachable as index 1. It still exists as the third entry.
    EXPECT_EQ(Value(Config, "S", "Paths", 1), "<null>");
    EXPECT_EQ(Config.Categories[0]->Entries->Size(), 3u);

    ASSERT_EQ(Config.Save(), 0);
    // Saving writes the entries in the order they were read, so the split Paths lines keep their
    // places around Other.
    EXPECT_EQ(ReadFileText(Dir.File("test.ini")), "[S]\r\nPaths=a\r\nOther=c\r\nPaths=b\r\n\r\n");
}

// Without the category line the two X lines would be consecutive and form one variable with two
// values.
TEST_F(FConfigTest, CategoryLineEndsTheRunOfAVariable)
{
    FConfig Config;
    ASSERT_EQ(LoadText(Config, "[A]\nX=1\n[B]\nX=2\n"), 0);
    EXPECT_EQ(Value(Config, "A", "X", 0), "1");
    EXPECT_EQ(Value(Config, "A", "X", 1), "<null>");
    EXPECT_EQ(Value(Config, "B", "X", 0), "2");
}

TEST_F(FConfigTest, LookupIgnoresCaseAndGoesOnToLaterCategoriesOfTheSameName)
{
    FConfig Config;
    ASSERT_EQ(LoadText(Config, "[core.system]\npaths=a\n[Other]\nY=0\n[CORE.SYSTEM]\nCacheExt=.uxx\n"), 0);
    EXPECT_EQ(Value(Config, "Core.System", "Paths"), "a");
    EXPECT_EQ(Value(Config, "Core.System", "PATHS"), "a");
    // The first matching category has no CacheExt, so the search must go past it and past Other to
    // reach the second [CORE.SYSTEM].
    EXPECT_EQ(Value(Config, "Core.System", "CacheExt"), ".uxx");
    EXPECT_EQ(Value(Config, "Core.System", "Missing"), "<null>");
    EXPECT_EQ(Value(Config, "Missing", "Paths"), "<null>");
    EXPECT_EQ(Config.Categories.Size(), 3u);    // never merged
}

// No trimming, unquoting or inline comments: everything before the equals sign is the name and
// everything after it is the value. "Key = value" therefore defines "Key " with a trailing space,
// and its value starts with a space.
TEST_F(FConfigTest, ValuesAreTakenExactly)
{
    FConfig Config;
    ASSERT_EQ(LoadText(Config, "[S]\nKey = value\nSemi=a;b\nEmpty=\nQuote=\"x\" \n"), 0);
    EXPECT_EQ(Value(Config, "S", "Key "), " value");
    EXPECT_EQ(Value(Config, "S", "Key"), "<null>");
    EXPECT_EQ(Value(Config, "S", "Semi"), "a;b");
    EXPECT_EQ(Value(Config, "S", "Empty"), "");
    EXPECT_EQ(Value(Config, "S", "Quote"), "\"x\" ");
}

TEST_F(FConfigTest, CommentsBlankLinesAndLineEnds)
{
    FConfig Config;
    // Mixes both comment signs, both line ends, blank lines before and inside a category, and a
    // last line with no line end.
    const std::string Text = "; leading comment\n'another\r\n\r\n[S]\r\n;X=1\r\nA=1\r\n\n\nB=2\r\nC=3";
    ASSERT_EQ(LoadText(Config, Text), 0);
    EXPECT_EQ(Value(Config, "S", "X"), "<null>");
    EXPECT_EQ(Value(Config, "S", "A"), "1");
    EXPECT_EQ(Value(Config, "S", "B"), "2");
    EXPECT_EQ(Value(Config, "S", "C"), "3");
    // A lone carriage return inside a comment is part of the comment.
    FConfig Other;
    // The same lone carriage return inside a value makes the load fail, as the K=a\rb case of the
    // malformed table shows.
    ASSERT_EQ(LoadText(Other, "[S]\n;a\rb\nA=1\n", "other.ini"), 0);
    EXPECT_EQ(Value(Other, "S", "A"), "1");
}

TEST_F(FConfigTest, LastLineWithoutLineEndLoadsCompletely)
{
    FConfig Config;
    ASSERT_EQ(LoadText(Config, "[S]\nA=1\nB=2"), 0);
    EXPECT_EQ(Value(Config, "S", "B"), "2");
    FConfig CategoryOnly;
    ASSERT_EQ(LoadText(CategoryOnly, "[S]", "c.ini"), 0);
    EXPECT_EQ(CategoryOnly.Categories.Size(), 1u);
}

// Pos counts the characters read so far, including the offending one. In "[S]\nK-y=1" the first
// line takes 4, K is 5 and the hyphen is 6. When the file ends too early, Pos is its full length,
// as in "[S]\nKey" with 7.
TEST_F(FConfigTest, MalformedContentFailsWithTwoAndTheMessage)
{
    // One character over the limits that LongestNamesAndValuesAreAccepted loads. The fault falls
    // on the last extra character: for the category name, 1 for the bracket plus 128 gives 129;
    // for the value, 6 for "[S]\nK=" plus 512 gives 518.
    const std::string Long128(128, 'n');
    const std::string Value512(512, 'v');
    // Each row holds the file text and a printf format for the one log line expected. The two
    // large indexes fail at different points although both report 16: 12345678 is refused at its
    // eighth digit, while 1000000 is read whole and refused at the closing bracket.
    const std::string Cases[][2] = {
        {"Key=v\n", "[W] Got non-category character, but no category in config file '%s' (Pos = 1)"},
        {"[S]\n   \n", "[W] Malformed or corrupted variable in file '%s' (Pos = 8)"},
        {"[S]\nKey\n", "[W] Malformed or corrupted variable in file '%s' (Pos = 8)"},
        {"[S]\nKey", "[W] Malformed or corrupted variable in file '%s' (Pos = 7)"},
        {"[S]\nK-y=1\n", "[W] Malformed or corrupted variable in file '%s' (Pos = 6)"},
        {"[Bad-Name]\n", "[W] Malformed or corrupted category in file '%s' (Pos = 5)"},
        {"[]\n", "[W] Malformed or corrupted category in file '%s' (Pos = 2)"},
        {"[S", "[W] Malformed or corrupted category in file '%s' (Pos = 2)"},
        {"[S]\nKey[]=1\n", "[W] Array indexed variable, but no index found in file '%s' (Pos = 9, C = ']')"},
        {"[S]\nKey[1x]=1\n", "[W] Malformed or corrupted variable in file '%s' (Pos = 10)"},
        {"[S]\nKey[12345678]=1\n", "[W] Malformed or corrupted variable in file '%s' (Pos = 16)"},
        {"[S]\nKey[1000000]=1\n", "[W] Malformed or corrupted variable in file '%s' (Pos = 16)"},
        {"[S]\nKey[1]x\n", "[W] Malformed or corrupted variable in file '%s' (Pos = 11)"},
        {"[S]\nK=a\rb\n", "[W] Unpaired carriage return in config file '%s' (Pos = 9, C = b)"},
        {"[" + Long128 + "]\n", "[W] Malformed or corrupted category in file '%s' (Pos = 129)"},
        {"[S]\n" + Long128 + "=1\n", "[W] Malformed or corrupted variable in file '%s' (Pos = 132)"},
        {"[S]\nK=" + Value512 + "\n", "[W] Malformed or corrupted variable in file '%s' (Pos = 518)"},
    };
    int Number = 0;
    for (const auto& Case : Cases)
    {
        const std::string FileName = "bad" + std::to_string(Number++) + ".ini";
        const std::string Path = Dir.File(FileName);
        FConfig Config;
        LogCapture Log;
        EXPECT_EQ(LoadText(Config, Case[0], FileName), 2) << Case[0];
        char Expected[1024];
        // The row's text is itself the format string, so it may contain no conversion other than
        // the single %s for the path.
        snprintf(Expected, sizeof(Expected), Case[1].c_str(), Path.c_str());
        // Compares the whole log, so a second warning or the success message would also fail the
        // case.
        EXPECT_EQ(Log.Text(), std::string(Expected) + "\n") << Case[0];
        EXPECT_EQ(Config.GetName(), nullptr);
    }
}

TEST_F(FConfigTest, LongestNamesAndValuesAreAccepted)
{
    const std::string Name127(127, 'n');
    const std::string Value511(511, 'v');
    FConfig Config;
    ASSERT_EQ(LoadText(Config, "[" + Name127 + "]\n" + Name127 + "=" + Value511 + "\n"), 0);
    EXPECT_EQ(Value(Config, Name127.c_str(), Name127.c_str()), Value511);
}

// Load does not roll back: entries before the faulty line remain, and nothing after it is read.
// The config gets no name, though, so a null GetName tells a partial load from a complete one.
TEST_F(FConfigTest, WhatWasReadBeforeAFaultStays)
{
    FConfig Config;
    EXPECT_EQ(LoadText(Config, "[S]\nA=1\n[T]\nB=2\n-\nC=3\n"), 2);
    EXPECT_EQ(Value(Config, "S", "A"), "1");
    EXPECT_EQ(Value(Config, "T", "B"), "2");
    EXPECT_EQ(Value(Config, "T", "C"), "<null>");
    EXPECT_EQ(Config.GetName(), nullptr);
}

// After a category's closing bracket, a stray character costs a warning but the load still returns
// 0. The character is consumed: z at position 14 stands where the line feed was due, so the next
// variable is B and not zB.
TEST_F(FConfigTest, LineEndFaultsAreWarningsOnly)
{
    FConfig Config;
    LogCapture Log;
    ASSERT_EQ(LoadText(Config, "[S]x\nA=1\n[T]\rzB=2\n"), 0);
    const std::string Path = Dir.File("test.ini");
    EXPECT_EQ(Log.Text(), "[W] Expected newline in config file '" + Path + "' (Pos = 4, C = x)\n" +
                              "[W] Unpaired carriage return in config file '" + Path + "' (Pos = 14, C = z)\n" +
                              "[I] Successfully read config file '" + Path + "'\n");
    EXPECT_EQ(Value(Config, "S", "A"), "1");
    EXPECT_EQ(Value(Config, "T", "B"), "2");
}

// An index beyond the end fills the gap with empty strings, so K[3] alone gives K four values.
// L[0] then fills the place that L[1] left empty, and the plain L=c is appended after them as
// index 2.
TEST_F(FConfigTest, IndexedLinesStoreAtTheirPosition)
{
    FConfig Config;
    ASSERT_EQ(LoadText(Config, "[S]\nK[3]=v\nL[1]=b\nL[0]=a\nL=c\n"), 0);
    EXPECT_EQ(Value(Config, "S", "K", 0), "");
    EXPECT_EQ(Value(Config, "S", "K", 2), "");
    EXPECT_EQ(Value(Config, "S", "K", 3), "v");
    EXPECT_EQ(Value(Config, "S", "K", 4), "<null>");
    EXPECT_EQ(Value(Config, "S", "L", 0), "a");
    EXPECT_EQ(Value(Config, "S", "L", 1), "b");
    EXPECT_EQ(Value(Config, "S", "L", 2), "c");
    // Reading indexed lines does not switch the variable to the indexed form, so bArray stays
    // false for L.
    EXPECT_FALSE(Config.Categories[0]->Entries->Back()->bArray);
}

// With bArray set, Save numbers every value from 0. The empty middle value must survive as
// "K[1]=", or c would move down to index 1 on reloading.
TEST_F(FConfigTest, ArrayFormReadsBackAsTheSameList)
{
    FConfig Config;
    ASSERT_EQ(LoadText(Config, "[S]\nK=a\nK=\nK=c\n"), 0);
    (*Config.Categories[0]->Entries)[0]->bArray = true;
    ASSERT_EQ(Config.Save(), 0);
    EXPECT_EQ(ReadFileText(Dir.File("test.ini")), "[S]\r\nK[0]=a\r\nK[1]=\r\nK[2]=c\r\n\r\n");

    FConfig Reloaded;
    ASSERT_EQ(Reloaded.Load(Dir.File("test.ini").c_str()), 0);
    EXPECT_EQ(Value(Reloaded, "S", "K", 0), "a");
    EXPECT_EQ(Value(Reloaded, "S", "K", 1), "");
    EXPECT_EQ(Value(Reloaded, "S", "K", 2), "c");
    EXPECT_EQ(Value(Reloaded, "S", "K", 3), "<null>");
}

// The comparison is case sensitive and covers the first four characters, so "trueX" counts as true
// while "True", "1" and the shorter "tru" do not. A missing value reads as false.
TEST_F(FConfigTest, ReadBoolNeedsExactlyTrue)
{
    FConfig Config;
    ASSERT_EQ(LoadText(Config, "[S]\nB=true\nB=trueX\nB=True\nB=1\nB=tru\n"), 0);
    const bool Expected[] = {true, true, false, false, false, false};   // the last is missing
    for (unsigned i = 0; i < 6; ++i)
    {
        EXPECT_EQ(Config.ReadBool("S", "B", i), Expected[i]) << i;
    }
}

// The V lines form one variable, and the index picks the text to convert. Parsing stops at the
// first character that does not fit, so "12abc" gives 12 and "abc" gives 0. A missing value also
// gives 0.
TEST_F(FConfigTest, NumberReaders)
{
    FConfig Config;
    ASSERT_EQ(LoadText(Config, "[N]\nV=300\nV=99999999999999999999\nV=12abc\nV= -5\nV=abc\nV=200\nV=70000\n"
                               "V=-1\nV=1.5\nV=18446744073709551616\nV=18446744073709551615\n"),
              0);
    // Narrow readers keep the low bits of the parsed number: 300 - 256 = 44. Likewise, below, 200
    // - 256 = -56 as a signed byte and 70000 - 65536 = 4464 in 16 bits.
    EXPECT_EQ(Config.ReadUInt8("N", "V", 0), 44);
    // Twenty nines do not fit in 64 bits. The result is 0, not the low bits or the largest value
    // of the type.
    EXPECT_EQ(Config.ReadInt32("N", "V", 1), 0);
    EXPECT_EQ(Config.ReadUInt64("N", "V", 1), 0u);
    EXPECT_EQ(Config.ReadInt32("N", "V", 2), 12);
    EXPECT_EQ(Config.ReadInt64("N", "V", 3), -5);
    EXPECT_EQ(Config.ReadInt16("N", "V", 3), -5);
    EXPECT_EQ(Config.ReadUInt32("N", "V", 4), 0u);
    EXPECT_EQ(Config.ReadInt8("N", "V", 5), -56);
    EXPECT_EQ(Config.ReadUInt16("N", "V", 6), 4464);
    EXPECT_EQ(Config.ReadUInt32("N", "V", 7), 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(Config.ReadFloat("N", "V", 8), 1.5f);
    EXPECT_DOUBLE_EQ(Config.ReadDouble("N", "V", 8), 1.5);
    EXPECT_EQ(Config.ReadInt32("N", "V", 8), 1);
    EXPECT_EQ(Config.ReadUInt64("N", "V", 9), 0u);     // out of range: the saturated value
    // The largest 64-bit value, one below the text at index 9, still converts exactly.
    EXPECT_EQ(Config.ReadUInt64("N", "V", 10), 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(Config.ReadInt32("N", "Missing"), 0);
    EXPECT_EQ(Config.ReadDouble("N", "V", 99), 0.0);
}

TEST_F(FConfigTest, SaveThatDoesNotReachTheDiskFails)
{
    FConfig Config;
    ASSERT_EQ(LoadText(Config, "[S]\nA=1\n", "Full.ini"), 0);
    // The real file has to go first so that its name is free for the link.
    std::filesystem::remove(Dir.File("Full.ini"));
    if (!LinkToFullDisk(Dir.File("Full.ini")))
        GTEST_SKIP() << "this machine has no /dev/full to stand for a full disk";
    LogCapture Log;
    // On Linux, /dev/full opens normally and refuses the data only when it is written out. With
    // buffered output that can be as late as the flush or close, so Save has to check those
    // results too.
    EXPECT_EQ(Config.Save(), 3);
    EXPECT_EQ(Log.Text(), "[W] Failed to write ini file '" + Dir.File("Full.ini") + "'\n");
}

TEST_F(FConfigTest, OpenFailureAndNames)
{
    FConfig Config;
    LogCapture Log;
    const std::string Missing = Dir.File("missing.ini");
    EXPECT_EQ(Config.Load(Missing.c_str()), 1);
    EXPECT_EQ(Log.Text(), "[W] Can't open ini file '" + Missing + "' (errno = No such file or directory)\n");
    EXPECT_EQ(Config.GetName(), nullptr);
    // The failed load left the config without a name, so Save has no file to write to.
    EXPECT_EQ(Config.Save(), 3);

    ASSERT_EQ(LoadText(Config, "[S]\nA=1\n", "Name.With.Dots.ini"), 0);
    // Only the last extension is cut off; the folder and the earlier dots stay in the name.
    EXPECT_EQ(std::string(Config.GetName()), Dir.File("Name.With.Dots"));
    ASSERT_EQ(LoadText(Config, "[S]\nA=1\n", "NoExtension"), 0);
    EXPECT_EQ(std::string(Config.GetName()), Dir.File("NoExtension"));
}

// On a case-sensitive file system, opening the path as given would fail, so Load has to look for a
// name that differs only in letter case.
TEST_F(FConfigTest, LoadFindsTheFileWhateverItsLetterCase)
{
    WriteText(Dir.File("User.ini"), "[S]\nA=1\n");
    FConfig Config;
    ASSERT_EQ(Config.Load(Dir.File("USER.INI").c_str()), 0);
    EXPECT_EQ(Value(Config, "S", "A"), "1");
}

TEST_F(FConfigTest, LoadAppendsToWhatIsAlreadyThere)
{
    FConfig Config;
    ASSERT_EQ(LoadText(Config, "[S]\nA=1\n", "one.ini"), 0);
    ASSERT_EQ(LoadText(Config, "[S]\nB=2\n", "two.ini"), 0);
    // The second [S] becomes a category of its own. B is still found because lookup goes on to
    // later categories of the same name.
    EXPECT_EQ(Config.Categories.Size(), 2u);
    EXPECT_EQ(Value(Config, "S", "B"), "2");
    // The name follows the latest successful load, and with it the file that Save writes.
    EXPECT_EQ(std::string(Config.GetName()), Dir.File("two"));
}

TEST_F(FConfigTest, CreateEntryAndWriteString)
{
    FConfig Config;
    basalt::Array<char*>* Names = Config.CreateEntry("Game", "Name");
    ASSERT_NE(Names, nullptr);
    EXPECT_TRUE(Names->IsEmpty());
    // For an existing variable the call returns the same array instead of adding another, with
    // letter case ignored for both names.
    EXPECT_EQ(Config.CreateEntry("game", "NAME"), Names);

    // Writing past the end grows the array to Index + 1, here 3, with empty strings at 0 and 1.
    // Names still refers to the live array afterwards.
    Config.WriteString("Game", "Name", "third", 2);
    EXPECT_EQ(Names->Size(), 3u);
    EXPECT_EQ(Value(Config, "Game", "Name", 0), "");
    EXPECT_EQ(Value(Config, "Game", "Name", 2), "third");
    Config.WriteString("Game", "Name", "first", 0);
    EXPECT_EQ(Value(Config, "Game", "Name", 0), "first");
    EXPECT_EQ(Names->Size(), 3u);

    Config.WriteString("Other", "X", "1");
    ASSERT_EQ(Config.Categories.Size(), 2u);
    EXPECT_STREQ(Config.Categories[1]->Name, "Other");

    LogCapture Log;
    // The size needed for this index, Index + 1, does not fit in 32 bits and would wrap to 0. The
    // write has to be refused with a warning, leaving the single value in place.
    Config.WriteString("Other", "X", "far", 0xFFFFFFFFu);
    EXPECT_NE(Log.Text().find("[W] "), std::string::npos);
    EXPECT_EQ(Config.CreateEntry("Other", "X")->Size(), 1u);
}

// Comments and the blank lines of the source are not kept; the only empty lines written are the
// ones that close each category.
TEST_F(FConfigTest, SaveWritesCategoriesWithCrLfAndAnEmptyLine)
{
    FConfig Config;
    ASSERT_EQ(LoadText(Config, "; dropped\n[A]\nX=1\nX=2\n\n[B]\nY=\n"), 0);
    Config.WriteString("C", "Z", "new");
    ASSERT_EQ(Config.Save(), 0);
    EXPECT_EQ(ReadFileText(Dir.File("test.ini")), "[A]\r\nX=1\r\nX=2\r\n\r\n[B]\r\nY=\r\n\r\n[C]\r\nZ=new\r\n\r\n");
}

TEST_F(FConfigTest, SaveCutsLongLinesButKeepsTheirLineEnd)
{
    FConfig Config;
    ASSERT_EQ(LoadText(Config, "[S]\n"), 0);
    Config.WriteString("S", "K", std::string(600, 'v').c_str());
    Config.WriteString("S", "Next", "1");
    {
        LogCapture Log;
        ASSERT_EQ(Config.Save(), 0);
    }
    const std::string Text = ReadFileText(Dir.File("test.ini"));
    // The cut line holds 2 + 507 = 509 characters, or 511 with its line end. Losing the line end
    // would join Next=1 to the long value, and it would vanish as a variable on the next load.
    EXPECT_EQ(Text, "[S]\r\nK=" + std::string(507, 'v') + "\r\nNext=1\r\n\r\n");
}

TEST_F(FConfigTest, SaveAndLoadRoundTrip)
{
    FConfig Config;
    ASSERT_EQ(LoadText(Config, "[Core.System]\nPaths=../System/*.u\nPaths=../Maps/*.unr\nSavePath=../Save\n"
                               "[Engine.Engine]\nGameRenderDevice=SoftDrv.SoftwareRenderDevice\n"),
              0);
    ASSERT_EQ(Config.Save(), 0);
    // The first save already turned the line feeds into CRLF, so the second save is compared with
    // this text rather than with the original.
    const std::string First = ReadFileText(Dir.File("test.ini"));

    FConfig Reloaded;
    ASSERT_EQ(Reloaded.Load(Dir.File("test.ini").c_str()), 0);
    EXPECT_EQ(Value(Reloaded, "Core.System", "Paths", 1), "../Maps/*.unr");
    EXPECT_EQ(Value(Reloaded, "Engine.Engine", "GameRenderDevice"), "SoftDrv.SoftwareRenderDevice");
    ASSERT_EQ(Reloaded.Save(), 0);
    EXPECT_EQ(ReadFileText(Dir.File("test.ini")), First);
}

TEST_F(FConfigTest, SaveFailureReturnsThree)
{
    const std::string Sub = Dir.File("sub");
    ASSERT_EQ(mkdir(Sub.c_str(), 0777), 0);
    FConfig Config;
    ASSERT_EQ(LoadText(Config, "[S]\nA=1\n", "sub/t.ini"), 0);
    // rmdir removes only an empty folder, so the file must go first.
    ASSERT_EQ(unlink((Sub + "/t.ini").c_str()), 0);
    ASSERT_EQ(rmdir(Sub.c_str()), 0);
    LogCapture Log;
    EXPECT_EQ(Config.Save(), 3);
    // The message quotes the config's name, which has no extension: "t" and not "t.ini".
    EXPECT_EQ(Log.Text(),
              "[W] Failed to open ini file '" + Sub + "/t' for saving (errno = No such file or directory)\n");
}

// Runs each test inside the temporary folder, so configs can be loaded by bare file name and are
// then known to the manager as "User" rather than by a full path.
class FConfigManagerTest : public FConfigTest
{
protected:
    std::string SavedCwd;

    void SetUp() override
    {
        char Buffer[4096];
        ASSERT_NE(getcwd(Buffer, sizeof(Buffer)), nullptr);
        SavedCwd = Buffer;
        ASSERT_EQ(chdir(Dir.Path().c_str()), 0);
    }

    // The working directory belongs to the whole process, so it must be put back for later tests.
    // TearDown runs before Dir is destroyed, so the folder is no longer the current one by then.
    void TearDown() override { ASSERT_EQ(chdir(SavedCwd.c_str()), 0); }

    // User.ini holding A=1, read into a config whose A is then changed in memory only; the
    // manager is given that config, which is returned.
    static FConfig* AddChangedUser(FConfigManager& Manager)
    {
        WriteText("User.ini", "[S]\nA=1\n");
        FConfig* User = new FConfig("User.ini");
        User->WriteString("S", "A", "changed");
        Manager.AddConfig(User);
        return User;
    }
};

TEST_F(FConfigManagerTest, GetConfigMatchesWholeNamesIgnoringCase)
{
    WriteText("User.ini", "[S]\nA=1\n");
    WriteText("UserX.ini", "[S]\nA=2\n");
    FConfigManager Manager;
    FConfig* UserX = new FConfig("UserX.ini");
    FConfig* User = new FConfig("User.ini");
    // UserX goes in first so that a search matching only the beginning of a name would return it
    // for "user" and fail the test.
    Manager.AddConfig(UserX);
    Manager.AddConfig(User);
    EXPECT_EQ(Manager.GetConfig("user"), User);
    EXPECT_EQ(Manager.GetConfig("USERX"), UserX);
    EXPECT_EQ(Manager.GetConfig("Use"), nullptr);

    Manager.DelConfig(UserX);
    EXPECT_EQ(Manager.Configs.Size(), 2u);
    // Deleting clears the slot but keeps it, so the other configs keep their positions and
    // GetConfig has to step over null entries.
    EXPECT_EQ(Manager.Configs[0], nullptr);
    EXPECT_EQ(Manager.GetConfig("UserX"), nullptr);
    EXPECT_EQ(Manager.GetConfig("User"), User);
}

TEST_F(FConfigManagerTest, SaveAndCloseConfigsSavesEachAndEmptiesTheList)
{
    FConfigManager Manager;
    AddChangedUser(Manager);
    Manager.AddConfig(new FConfig());   // never loaded: cannot be saved
    {
        LogCapture Log;
        Manager.SaveAndCloseConfigs();
        // One config that cannot be saved is reported with its empty name and does not stop the
        // others from being saved or the list from being emptied.
        EXPECT_NE(Log.Text().find("[W] Failed to save config file ''\n"), std::string::npos);
    }
    EXPECT_TRUE(Manager.Configs.IsEmpty());
    EXPECT_EQ(ReadFileText("User.ini"), "[S]\r\nA=changed\r\n\r\n");
}

TEST_F(FConfigManagerTest, CloseConfigsDoesNotSave)
{
    FConfigManager Manager;
    FConfig* User = AddChangedUser(Manager);
    Manager.AddConfig(User);    // held twice, destroyed once
    Manager.CloseConfigs();
    EXPECT_TRUE(Manager.Configs.IsEmpty());
    // The bare line feeds matter as well as the value: any save would have rewritten them as CRLF.
    EXPECT_EQ(ReadFileText("User.ini"), "[S]\nA=1\n");
}

} // namespace
