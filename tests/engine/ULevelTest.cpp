// Levels on fixture packages: the actor list, the URL, the model, reach specs and
// the trailing values, and counts that the data cannot hold.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kestrel/classes/AActor.h"
#include "kestrel/engine/ULevel.h"
#include "kestrel/engine/UModel.h"
#include "kestrel/package/UPackage.h"
#include "support/FixtureGame.h"
#include "support/GeometryWriters.h"
#include "support/PackageBuilder.h"
#include "support/TestSupport.h"

namespace
{

using ::testing::HasSubstr;

// URL, number and flag of a level, written after its actor list.
void WriteURL(ByteWriter& Out)
{
    // These fields keep the reader in step: with one missing, the model reference and the reach
    // spec count that follow would be read from the wrong bytes.
    Out.CountedString("unreal").CountedString("").CountedString("Entry").CountedString("");
    Out.U8(0).I32(0).I32(0);
}

// Both tests call this. The package file is written if it is absent, and a file already there is
// loaded as it stands, so the second caller gets the levels written by the first.
UPackage* OpenLevels()
{
    PackageBuilder B(68);
    B.Name("None");
    B.Name("MyLevel");
    const int32_t Engine = B.Import("Core", "Package", "Engine");
    const int32_t LevelClass = B.Import("Core", "Class", "Level", Engine);
    const int32_t ModelClass = B.Import("Core", "Class", "Model", Engine);
    const int32_t Actor = B.Import("Core", "Class", "Actor", Engine);
    const int32_t Level = B.Export("MyLevel", LevelClass);
    const int32_t Other = B.Export("Other", LevelClass);
    const int32_t Negative = B.Export("NegativeActors", LevelClass);
    const int32_t Many = B.Export("ManyActors", LevelClass);
    const int32_t Specs = B.Export("ManySpecs", LevelClass);
    const int32_t A0 = B.Export("A0", Actor);
    const int32_t A1 = B.Export("A1", Actor);
    const int32_t Bsp = B.Export("Bsp", ModelClass);

    LevelBody Body;
    // Null references are mixed in on purpose: four stored entries must come out as the two actors
    // A0 and A1, in this order and without gaps.
    Body.Actors = {A0, 0, A1, 0};
    Body.URL[1] = "host";
    Body.URL[3] = "portal";
    Body.Number = 7777;
    Body.Flag = 1;
    Body.Model = Bsp;
    Body.ReachSpecs = {{100, A0, A1, 40, 80, 3, 1}, {-1, 0, A1, 0, 0, 0, 0}};
    // The stamp bytes run from 1 to 8, all different, so a shifted or reversed read cannot pass.
    for (uint8_t i = 0; i < 8; ++i)
        Body.Stamp[i] = static_cast<uint8_t>(i + 1);
    WriteLevel(B, B.Data(Level), Body);
    LevelBody OtherBody;
    OtherBody.Flag = 2;     // only 1 counts as set
    WriteLevel(B, B.Data(Other), OtherBody);

    // The declared count is the first of the two numbers, here -1, and it is the one quoted in the
    // message.
    B.Data(Negative).Compact(B.Name("None")).I32(-1).I32(0);
    // Fifty actors are declared but a single reference follows, which is less than one byte per
    // actor.
    B.Data(Many).Compact(B.Name("None")).I32(50).I32(50).Compact(A0);
    ByteWriter& SpecData = B.Data(Specs);
    // An empty actor list and a complete URL let the reader get as far as the reach specs, so that
    // their count is the one refused.
    SpecData.Compact(B.Name("None")).I32(0).I32(0);
    WriteURL(SpecData);
    // After a null model reference come 100 declared specs and 40 bytes of data, too few even at
    // one byte per spec.
    SpecData.Compact(0).Compact(100).Raw(std::vector<uint8_t>(40, 0));

    // An object without set properties still needs the name None, which ends its property list.
    for (int32_t Plain : {A0, A1})
        B.Data(Plain).Compact(B.Name("None"));
    WriteModel(B, B.Data(Bsp), ModelBody());

    const std::string Path = FixtureGame::SystemDir() + "/Levels.u";
    if (!std::filesystem::exists(Path) && !B.WriteFile(Path))
        return nullptr;
    return UPackage::StaticLoadPackage("Levels");
}

ULevel* LoadLevel(UPackage* Pkg, const char* Name)
{
    // The cast is unchecked. It relies on passing the class of ULevel to the loader, so the two
    // must be changed together.
    return static_cast<ULevel*>(UObject::StaticLoadObject(Pkg, Name, ULevel::ObjectClass, nullptr, true));
}

TEST(LevelLoad, ReadsActorsURLModelReachSpecsAndStamp)
{
    ASSERT_TRUE(FixtureGame::Start());
    UPackage* Pkg = OpenLevels();
    ASSERT_NE(Pkg, nullptr);

    LogCapture Log;
    ULevel* Level = LoadLevel(Pkg, "MyLevel");
    ASSERT_NE(Level, nullptr);
    EXPECT_EQ(Log.Text(), "");
    EXPECT_FALSE(Level->bLoadFailed);

    // The entries stored as 0 leave nothing.
    UObject* A0 = UObject::StaticLoadObject(Pkg, "A0", nullptr, nullptr, true);
    UObject* A1 = UObject::StaticLoadObject(Pkg, "A1", nullptr, nullptr, true);
    ASSERT_NE(A0, nullptr);
    EXPECT_EQ(Level->Actors.Elements, (std::vector<UObject*>{A0, A1}));

    EXPECT_STREQ(Level->URL.Text0.Data(), "unreal");
    EXPECT_STREQ(Level->URL.Text1.Data(), "host");
    // URL[0] and URL[2] are not set by the fixture, so "unreal" and "Level" are what LevelBody
    // starts with.
    EXPECT_STREQ(Level->URL.Text2.Data(), "Level");
    EXPECT_STREQ(Level->URL.Text3.Data(), "portal");
    EXPECT_TRUE(Level->URL.TextList.IsEmpty());
    EXPECT_EQ(Level->URL.Number, 7777);
    EXPECT_TRUE(Level->URL.bFlag);

    ASSERT_NE(Level->Model, nullptr);
    EXPECT_STREQ(Level->Model->Name.Data(), "Bsp");
    // The model was exported without an outer object, yet after the load it sits inside the level
    // that refers to it.
    EXPECT_EQ(Level->Model->Outer, Level);

    ASSERT_EQ(Level->ReachSpecs.Size(), 2u);
    const FReachSpec& Spec = Level->ReachSpecs[0];
    EXPECT_EQ(Spec.Distance, 100);
    EXPECT_EQ(static_cast<UObject*>(Spec.StartActor), A0);
    EXPECT_EQ(static_cast<UObject*>(Spec.EndActor), A1);
    EXPECT_EQ(Spec.Radius, 40);
    EXPECT_EQ(Spec.Height, 80);
    EXPECT_EQ(Spec.ReachFlags, 3);
    EXPECT_EQ(Spec.bPruned, 1);
    EXPECT_EQ(Level->ReachSpecs[1].Distance, -1);
    EXPECT_EQ(Level->ReachSpecs[1].StartActor, nullptr);

    EXPECT_EQ(std::vector<uint8_t>(Level->LevelStamp, Level->LevelStamp + 8),
              (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_TRUE(Level->TextMap.empty());

    ULevel* Other = LoadLevel(Pkg, "Other");
    ASSERT_NE(Other, nullptr);
    // The stored flag is 2 here. A test for any nonzero value would wrongly give true.
    EXPECT_FALSE(Other->URL.bFlag);
    EXPECT_TRUE(Other->Actors.IsEmpty());
    EXPECT_EQ(Other->Model, nullptr);
}

TEST(LevelLoad, CountsTheDataCannotHoldRejectTheLevel)
{
    ASSERT_TRUE(FixtureGame::Start());
    UPackage* Pkg = OpenLevels();
    ASSERT_NE(Pkg, nullptr);

    const struct
    {
        const char* Level;
        const char* Message;
    } Cases[] = {
        {"NegativeActors", "declares -1 actors"},
        {"ManyActors", "declares 50 actors"},
        {"ManySpecs", "declares 100 reach specs"},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Level);
        LogCapture Log;
        ULevel* Level = LoadLevel(Pkg, Case.Level);
        // A rejected level is still returned as an object. Callers learn of the failure from
        // bLoadFailed and not from a null pointer.
        ASSERT_NE(Level, nullptr);
        EXPECT_TRUE(Level->bLoadFailed);
        // The lists are empty even where a reference was there to read, as in ManyActors with its
        // one A0.
        EXPECT_TRUE(Level->Actors.IsEmpty());
        EXPECT_TRUE(Level->ReachSpecs.IsEmpty());
        EXPECT_THAT(Log.Text(), HasSubstr(std::string("[!] Object 'Levels.") + Case.Level + "' " + Case.Message +
                                          ", more than its data holds"));
    }
}

} // namespace
