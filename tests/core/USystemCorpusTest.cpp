// Start-up stage 1 against a real game folder: a writable copy of $KESTREL_CORPUS whose
// System folder holds the settings template and links to the packages.
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "basalt/Memory.h"
#include "kestrel/core/FConfig.h"
#include "kestrel/core/USystem.h"
#include "support/CorpusGame.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace
{

// Answers the start-up prompt with position 0 when exactly one game is offered. Otherwise it
// returns -1, which is not a position in the list, so start-up fails and the test with it.
int PickFirstGame(basalt::Array<char*>* Names)
{
    return Names->Size() == 1 ? 0 : -1;
}

class USystemCorpusTest : public ::testing::Test
{
protected:
    std::string SavedCwd;

    void SetUp() override { SavedCwd = fs::current_path().string(); }

    void TearDown() override
    {
        // The test's TempDir is a local of the test body and is already gone here. SavedCwd is an
        // absolute path, so the way back does not depend on the folder the process was left in.
        ASSERT_EQ(chdir(SavedCwd.c_str()), 0);
        USystem::ResetForTests();
    }
};

TEST_F(USystemCorpusTest, StartsInTheGameSystemFolder)
{
    REQUIRE_CORPUS();
    TempDir Dir;
    const fs::path Corpus(CorpusDir);
    const fs::path Game = fs::path(Dir.Path()) / "UnrealTournament";
    const fs::path Host = fs::path(Dir.Path()) / "host";
    ASSERT_EQ(CorpusGame::MakeGameFolder(CorpusDir, Dir.Path()), Host.string());
    // Looked up before start-up runs, because the template decides which of the two User.ini
    // outcomes below is the right one.
    const bool bHasDefUser = fs::exists(Corpus / "System" / "DefUser.ini");

    ASSERT_EQ(chdir(Host.c_str()), 0);
    bool bStarted = false;
    {
        LogCapture Log;
        bStarted = KestrelInit(PickFirstGame, nullptr, false);
        // Warnings are expected, since the settings file has to be created, so only the "[!]" mark
        // of aborting errors is searched for.
        EXPECT_EQ(Log.Text().find("[!]"), std::string::npos) << Log.Text();
    }
    ASSERT_TRUE(bStarted);

    // Compared in canonical form, since the temporary folder may be reached through a link while
    // the current directory is reported with links resolved.
    EXPECT_EQ(fs::current_path(), fs::canonical(Game / "System"));
    EXPECT_EQ(GSystem->GameFlags, GAME_UnrealTournament);
    EXPECT_TRUE(fs::exists(Game / "System" / "UnrealTournament.ini"));
    EXPECT_STREQ(GGameConfig->GetName(), "UnrealTournament");
    if (bHasDefUser)
    {
        EXPECT_TRUE(fs::exists(Game / "System" / "User.ini"));
        EXPECT_NE(GUserConfig, GGameConfig);
    }
    else
    {
        // Without DefUser.ini no User.ini is made; the game settings serve as user settings.
        EXPECT_FALSE(fs::exists(Game / "System" / "User.ini"));
        EXPECT_EQ(GUserConfig, GGameConfig);
    }
    EXPECT_EQ(GConfigManager->GetConfig(bHasDefUser ? "User" : "UnrealTournament"), GUserConfig);

    const char* const Patterns[] = {"../System/*.u", "../Maps/*.unr", "../Textures/*.utx", "../Sounds/*.uax",
                                    "../Music/*.umx"};
    ASSERT_EQ(GSystem->Paths.Size(), 5u);
    for (unsigned i = 0; i < 5; ++i)
    {
        EXPECT_EQ(*GSystem->Paths[i], Patterns[i]);
    }
    EXPECT_EQ(*GSystem->CacheExt, ".uxx");
    EXPECT_EQ(*GSystem->SavePath, "../Save");
    EXPECT_EQ(GSystem->PurgeCacheDays, 30);

    // Some names differ from their files in letter case: "engine" must come back as
    // "../System/Engine.u". The fopen below then proves that the returned spelling opens on a
    // case-sensitive file system.
    const char* const Packages[][2] = {
        {"Core", "../System/Core.u"},           {"engine", "../System/Engine.u"},
        {"Entry", "../Maps/Entry.unr"},         {"palettes", "../Textures/Palettes.utx"},
        {"HaloAnnouncer", "../Sounds/HaloAnnouncer.uax"}, {"uttitle", "../Music/Uttitle.umx"},
    };
    for (const auto& Package : Packages)
    {
        char* Found = GSystem->ResolvePath(Package[0]);
        ASSERT_NE(Found, nullptr) << Package[0];
        EXPECT_STREQ(Found, Package[1]);
        FILE* File = fopen(Found, "rb");
        EXPECT_NE(File, nullptr) << Found;
        if (File != nullptr)
        {
            fclose(File);
        }
        // ResolvePath hands its result over to the caller, who frees it with basalt::Free.
        basalt::Free(Found);
    }
    EXPECT_EQ(GSystem->ResolvePath("Botpack"), nullptr);   // imported by the packages, not present
}

} // namespace
