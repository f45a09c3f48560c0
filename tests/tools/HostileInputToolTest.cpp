// The tool on damaged copies of real packages and on hostile settings: it reports what it
// could not write and goes on, and nothing steers it outside the game.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sample/SampleGame.h"
#include "support/PackageBuilder.h"
#include "support/StoredPackage.h"
#include "support/TestSupport.h"
#include "ToolRun.h"

namespace fs = std::filesystem;

namespace
{

bool HasSanitizerReport(const FToolRun& Run)
{
    for (const std::string* Text : {&Run.Out, &Run.Err})
        for (const char* Mark : {"AddressSanitizer", "LeakSanitizer", "runtime error:"})
            if (Text->find(Mark) != std::string::npos)
                return true;
    return false;
}

// Replaces a linked package of the copy by a file of its own.
void ReplaceFile(const std::string& Path, const std::vector<uint8_t>& Bytes)
{
    fs::remove(Path);
    ASSERT_TRUE(WriteBytesToFile(Path, Bytes)) << Path;
}

uint32_t ReadU32(const std::vector<uint8_t>& Bytes, size_t At)
{
    return Bytes[At] | (Bytes[At + 1] << 8) | (Bytes[At + 2] << 16) | (static_cast<uint32_t>(Bytes[At + 3]) << 24);
}

void PutU32(std::vector<uint8_t>& Bytes, size_t At, uint32_t Value)
{
    for (int i = 0; i < 4; ++i)
        Bytes[At + i] = static_cast<uint8_t>(Value >> (8 * i));
}

void PutCompact(std::vector<uint8_t>& Bytes, int32_t Value)
{
    uint32_t Left = static_cast<uint32_t>(Value < 0 ? -Value : Value);
    uint8_t First = static_cast<uint8_t>((Value < 0 ? 0x80 : 0) | (Left & 0x3F));
    Left >>= 6;
    Bytes.push_back(static_cast<uint8_t>(First | (Left ? 0x40 : 0)));
    while (Left)
    {
        const uint8_t Next = static_cast<uint8_t>(Left & 0x7F);
        Left >>= 7;
        Bytes.push_back(static_cast<uint8_t>(Next | (Left ? 0x80 : 0)));
    }
}

// The package with the names of its name table renamed as Renames says (old, new), through a
// new name table appended to the file; the header points at it. Names of packages of version
// 64 and later: a compact length (with the zero) and the text with its zero, then 32-bit flags.
std::vector<uint8_t> RenameNames(std::vector<uint8_t> Bytes, const std::vector<std::pair<std::string, std::string>>& Renames)
{
    const uint32_t Version = Bytes[4] | (Bytes[5] << 8);
    EXPECT_GE(Version, 64u);
    const uint32_t Count = ReadU32(Bytes, 12);
    size_t At = ReadU32(Bytes, 16);
    std::vector<uint8_t> Table;
    for (uint32_t i = 0; i < Count; ++i)
    {
        const int32_t Length = stored::CompactAt(Bytes, At);
        std::string Text(reinterpret_cast<const char*>(&Bytes.at(At)), static_cast<size_t>(Length > 0 ? Length - 1 : 0));
        At += static_cast<size_t>(Length);
        const uint32_t Flags = ReadU32(Bytes, At);
        At += 4;
        for (const auto& Rename : Renames)
            if (Text == Rename.first)
                Text = Rename.second;
        PutCompact(Table, static_cast<int32_t>(Text.size() + 1));
        Table.insert(Table.end(), Text.begin(), Text.end());
        Table.push_back(0);
        for (int b = 0; b < 4; ++b)
            Table.push_back(static_cast<uint8_t>(Flags >> (8 * b)));
    }
    PutU32(Bytes, 16, static_cast<uint32_t>(Bytes.size()));
    Bytes.insert(Bytes.end(), Table.begin(), Table.end());
    return Bytes;
}

std::vector<uint8_t> WithByte(std::vector<uint8_t> Bytes, size_t At, uint8_t Was, uint8_t Becomes)
{
    EXPECT_EQ(Bytes.at(At), Was) << "byte " << At << " of the corpus file is not what the case expects";
    Bytes.at(At) = Becomes;
    return Bytes;
}

// The header lines of the actors of a level text.
std::vector<std::string> ActorLines(const std::string& Text)
{
    std::vector<std::string> Lines;
    std::istringstream In(Text);
    for (std::string Line; std::getline(In, Line);)
        if (Line.rfind("Begin Actor ", 0) == 0)
            Lines.push_back(Line);
    return Lines;
}

class HostileToolTest : public ::testing::Test
{
protected:
    TempDir Dir;
    std::string Home = Dir.File("home");

    void SetUp() override { fs::create_directories(Home); }

    FToolRun Export(const std::string& Game, const std::string& Package, const std::string& Out)
    {
        return RunTool(Home, "export '" + Package + "' --out '" + Out + "' --game-dir '" + Game +
                                 "' --exec UnrealTournament");
    }
};

} // namespace

// A changed byte of IpDrv.u (the first byte of UdpLink.BindPort's data) and a map whose names
// make it import IpDrv's classes: the damaged package once re-linked and re-laid out the
// engine's actor fields, so that the map's export read past the ends of its actors.
TEST_F(HostileToolTest, DamagedNeighbourPackageLeavesTheEngineClassesAlone)
{
    REQUIRE_CORPUS();
    const std::string Clean = CopyCorpusGame(CorpusDir, Dir.File("Clean"));
    const std::string Game = CopyCorpusGame(CorpusDir, Dir.File("Damaged"));
    ReplaceFile(Game + "/System/IpDrv.u", WithByte(ReadFileBytes(CorpusDir + "/System/IpDrv.u"), 4458, 0x47, 0x65));
    ReplaceFile(Game + "/Maps/Entry.unr",
                RenameNames(ReadFileBytes(CorpusDir + "/Maps/Entry.unr"),
                            {{"Botpack", "IpDrv"}, {"SpectatorCam", "UdpBeacon"}, {"UTIntro", "TcpLink"}}));

    const FToolRun Damaged = Export(Game, Game + "/Maps/Entry.unr", Dir.File("damaged"));
    EXPECT_FALSE(HasSanitizerReport(Damaged)) << Damaged.Err;
    EXPECT_EQ(Damaged.Status, 1) << Damaged.Err;
    EXPECT_NE(Damaged.Err.find("'Entry.MyLevel' was written without some of its data"), std::string::npos)
        << Damaged.Err;

    // Every actor that the clean game writes is written, with the same block, except the one
    // whose class the damaged package breaks.
    const FToolRun Reference = Export(Clean, Clean + "/Maps/Entry.unr", Dir.File("clean"));
    ASSERT_EQ(Reference.Status, 0) << Reference.Err;
    const std::string Text = ReadText(Dir.File("damaged/Entry/Entry.t3d"));
    std::string CleanText = ReadText(Dir.File("clean/Entry/Entry.t3d"));
    // The clean game keeps the spectator camera of the absent Botpack by its stored class; the
    // damaged game gives it the broken UdpBeacon class, which is left out.
    const size_t Camera = CleanText.find("Begin Actor Class=SpectatorCam Name=SpectatorCam1\r\n");
    ASSERT_NE(Camera, std::string::npos);
    CleanText.erase(Camera, CleanText.find("End Actor\r\n", Camera) + 11 - Camera);
    EXPECT_EQ(Text.rfind("Begin Map\r\n", 0), 0u);
    EXPECT_NE(Text.find("End Map\r\n"), std::string::npos);
    EXPECT_EQ(ActorLines(Text), ActorLines(CleanText));
    // The renamed names give the level's game type a class that the clean game lacks.
    const std::string GameType = "\tDefaultGameType=Class'IpDrv.TcpLink'\r\n";
    std::string Rest = Text;
    const size_t At = Rest.find(GameType);
    ASSERT_NE(At, std::string::npos);
    Rest.erase(At, GameType.size());
    // The clean game names its game type in the absent Botpack by its stored name.
    const std::string KeptGameType = "\tDefaultGameType=Class'Botpack.UTIntro'\r\n";
    const size_t KeptAt = CleanText.find(KeptGameType);
    ASSERT_NE(KeptAt, std::string::npos);
    CleanText.erase(KeptAt, KeptGameType.size());
    EXPECT_TRUE(Rest == CleanText) << "the actors' blocks differ from those of the clean game";
}

// A polygon whose vertex count is out of 3..32, and the same map in a game without the damage
// elsewhere: the polygon list fails, the level is written without it, and the tool says so.
TEST_F(HostileToolTest, PolygonWithABadVertexCountFailsItsListAlone)
{
    REQUIRE_CORPUS();
    const std::string Game = CopyCorpusGame(CorpusDir, Dir.File("Game"));
    ReplaceFile(Game + "/Maps/Entry.unr", WithByte(ReadFileBytes(CorpusDir + "/Maps/Entry.unr"), 5140, 0x04, 0x26));
    const FToolRun Clean = Export(CopyCorpusGame(CorpusDir, Dir.File("Clean")), CorpusDir + "/Maps/Entry.unr",
                                  Dir.File("clean"));
    ASSERT_EQ(Clean.Status, 0) << Clean.Err;

    const FToolRun Damaged = Export(Game, Game + "/Maps/Entry.unr", Dir.File("damaged"));
    EXPECT_FALSE(HasSanitizerReport(Damaged)) << Damaged.Err;
    EXPECT_EQ(Damaged.Status, 1) << Damaged.Err;
    EXPECT_NE((Damaged.Out + Damaged.Err).find("NumVertices < 3 || NumVertices > MAX_VERTICES"), std::string::npos);
    EXPECT_NE(Damaged.Out.find("Summary: 0 exported (0 with missing references), 0 refused, 1 failed"), std::string::npos) << Damaged.Out;
    const std::string Text = ReadText(Dir.File("damaged/Entry/Entry.t3d"));
    const std::string CleanText = ReadText(Dir.File("clean/Entry/Entry.t3d"));
    EXPECT_EQ(ActorLines(Text), ActorLines(CleanText));
    EXPECT_LT(Text.size(), CleanText.size());
    EXPECT_NE(Text.find("End Map\r\n"), std::string::npos);
}

namespace
{

std::string MakeSampleGame(const TempDir& Dir, const std::string& Name)
{
    const std::string Game = Dir.File(Name);
    std::string Error;
    EXPECT_TRUE(sample_game::WriteSampleGame(Game, Error)) << Error;
    return Game;
}

// Paths below Root whose names hold Part.
std::vector<std::string> FilesNamed(const std::string& Root, const std::string& Part)
{
    std::vector<std::string> Found;
    for (const fs::directory_entry& Entry : fs::recursive_directory_iterator(Root))
        if (Entry.path().filename().string().find(Part) != std::string::npos)
            Found.push_back(Entry.path().string());
    return Found;
}

} // namespace

// A game id becomes the name of the game's settings file: one that is not a plain name is
// refused, from the command line and from the settings, before any file is made.
TEST_F(HostileToolTest, GameIdsThatAreNoPlainNamesAreRefused)
{
    const std::string Game = MakeSampleGame(Dir, "Game");
    const std::string Escape = Dir.File("ESCAPED");
    for (const std::string& Id : {std::string("../../ESCAPED"), Escape, std::string("System/../../ESCAPED"),
                                  std::string("..\\\\..\\\\ESCAPED")})
    {
        const FToolRun Run = RunTool(Home, "list Core --game-dir '" + Game + "' --exec '" + Id + "'");
        EXPECT_EQ(Run.Status, 1) << Id << ": " << Run.Err;
        EXPECT_NE(Run.Err.find("the game id '" + Id + "' of --exec is not a plain name"), std::string::npos)
            << Run.Err;
    }

    // The same ids in the tool's settings.
    const std::string Settings = Dir.File("settings");
    fs::create_directories(Settings);
    for (const std::string& Id : {std::string("../../ESCAPED"), Escape})
    {
        std::ofstream(Settings + "/kestrel.ini") << "[Game]\nName=Hostile\nExec=" << Id << "\nPath=" << Game << "\n";
        const FToolRun Run = RunTool(Home, "list Core --config '" + Settings + "'");
        EXPECT_EQ(Run.Status, 1) << Id << ": " << Run.Err;
        EXPECT_NE(Run.Err.find("has the id '" + Id + "' in the settings, which is not a plain name"), std::string::npos)
            << Run.Err;
    }
    EXPECT_EQ(FilesNamed(Dir.Path(), "ESCAPED"), std::vector<std::string>());
    EXPECT_FALSE(fs::exists(Game + "/System/UnrealTournament.ini"));
    EXPECT_EQ(RunTool(Home, "list Core --game-dir '" + Game + "' --exec UnrealTournament").Status, 0);
}

// Processes started at once on a game whose settings files do not exist yet: each makes them
// whole under a name of its own, so that none reads another's half-written file.
TEST_F(HostileToolTest, ConcurrentFirstStartsAllSucceed)
{
    const std::string Game = MakeSampleGame(Dir, "Game");
    constexpr int Rounds = 50;
    constexpr int Processes = 8;
    int Failures = 0;
    std::string FirstFailure;
    for (int Round = 0; Round < Rounds; ++Round)
    {
        fs::remove(Game + "/System/UnrealTournament.ini");
        fs::remove(Game + "/System/User.ini");
        const std::string Config = Dir.File("config" + std::to_string(Round));
        std::string Script;
        for (int i = 0; i < Processes; ++i)
        {
            const std::string Log = Dir.File("run" + std::to_string(i) + ".log");
            Script += "( " + std::string(KESTREL_CLI_PATH) + " list Core -q --config '" + Config + "' --game-dir '" +
                      Game + "' --exec UnrealTournament >/dev/null 2>'" + Log + "'; echo $? >'" + Log +
                      ".status' ) & ";
        }
        Script += "wait";
        const FToolRun Run = RunTool(Home, "--version >/dev/null; " + Script);
        ASSERT_EQ(Run.Status, 0);
        for (int i = 0; i < Processes; ++i)
        {
            const std::string Log = Dir.File("run" + std::to_string(i) + ".log");
            if (ReadText(Log + ".status") != "0\n")
            {
                ++Failures;
                if (FirstFailure.empty())
                    FirstFailure = ReadText(Log);
            }
        }
    }
    EXPECT_EQ(Failures, 0) << FirstFailure;
    EXPECT_EQ(FilesNamed(Game, ".tmp"), std::vector<std::string>());
}
