// The native catalogue against the real game packages: start-up for UnrealTournament, then
// every class of Core, Engine, Fire and IpDrv loaded, with each script property of a native
// class checked against its native field.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "CatalogueSupport.h"
#include "kestrel/classes/Classes.h"
#include "kestrel/core/USystem.h"
#include "kestrel/engine/Engine.h"
#include "kestrel/object/UClass.h"
#include "kestrel/object/UProperty.h"
#include "kestrel/package/UPackage.h"
#include "support/CorpusGame.h"
#include "support/FixtureGame.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace
{

// What the sweep over the class exports left behind, made once per process.
struct FSweep
{
    // Set before the loading starts, so a failed attempt is not repeated by the next test.
    bool bDone = false;
    // True once all four packages have been opened; a single class that fails to load does not
    // clear it.
    bool bLoaded = false;
    // Messages written during the sweep, kept so that several tests can search them although the
    // loading happens once.
    std::string LoadLog;
    int Classes = 0;
};

// The object is created on first use and deliberately not destroyed, so no static destructor can
// pull it away at exit.
FSweep& Sweep()
{
    static FSweep* Instance = new FSweep;
    return *Instance;
}

// Loads every class of the four start-up packages, once per process.
bool LoadClassesOnce()
{
    // Later callers get the first outcome, failed or not.
    if (Sweep().bDone)
        return Sweep().bLoaded;
    Sweep().bDone = true;
    // Has to exist before the first package is opened, as its text is read once the loop has
    // ended.
    LogCapture Log;
    for (const char* PackageName : {"Core", "Engine", "Fire", "IpDrv"})
    {
        UPackage* Pkg = UPackage::StaticLoadPackage(PackageName);
        if (!Pkg)
            return false;
        // A class index of 0 marks an export that is itself a class. The test on it comes first,
        // so other exports are not loaded by this loop. The row is taken by reference because the
        // loader receives its address.
        for (FExport& Row : Pkg->Exports)
            if (Row.Class == 0 && UObject::StaticLoadObject(Pkg, &Row, UClass::ObjectClass, nullptr, true))
                ++Sweep().Classes;
    }
    Sweep().LoadLog = Log.Text();
    Sweep().bLoaded = true;
    return true;
}

// A macro, so that a failed assertion leaves the test body itself. The game is started before the
// sweep, which loads packages from it. It expands to more than one statement and so cannot be the
// body of an if without braces.
#define START_CORPUS_SWEEP()                                                                       \
    START_CORPUS_GAME();                                                                           \
    ASSERT_TRUE(LoadClassesOnce()) << Sweep().LoadLog

// Finds a property that the class declares itself, ignoring case. The check on Outer rejects
// fields that belong to another class, so an inherited property gives null, as does a null class.
UProperty* OwnProperty(UClass* Class, const char* Name)
{
    for (UField* Field = Class ? Class->Children : nullptr; Field; Field = Field->Next)
        if (Field->Outer == Class && Field->IsA(UProperty::ObjectClass) &&
            basalt::stricmp(Field->Name.Data(), Name) == 0)
            return static_cast<UProperty*>(Field);
    return nullptr;
}

// The script properties of the native classes that the packages declare but the native lists
// leave out; they get room after the native part.
const std::set<std::string> Unlisted = {
    "GameInfo.bLogAdminActions", "GameInfo.MinFOV", "GameInfo.MaxFOV", "GameInfo.ActionToTake",
    "GameInfo.MaxLoginAttempts", "GameInfo.PlayerViewDelay", "GameInfo.PlayerSpeechDelay",
    "GameInfo.PlayerTauntDelay", "GameInfo.MaxNameChanges", "GameInfo.LoginDelaySeconds",
    "StatLog.bLogTypingEvents", "PlayerPawn.bCyclingView", "PlayerPawn.ViewDelay", "PlayerPawn.LastView",
    "PlayerPawn.LoginAttempts", "PlayerPawn.MaxNameChanges", "PlayerPawn.MinFOV", "PlayerPawn.MaxFOV",
    "PlayerPawn.NameChanges", "PlayerPawn.SpeechDelay", "PlayerPawn.LastTaunt", "PlayerPawn.TauntDelay",
    "PlayerPawn.NextLoginTime", "PlayerPawn.bLoginDisabled", "PlayerPawn.LastSpeech",
    // Dynamic arrays whose native namesakes hold the records read from the package.
    "Texture.Mips", "Texture.CompMips", "Palette.Colors",
};

TEST(CatalogueCorpusTest, StartsWithoutFailures)
{
    START_CORPUS_SWEEP();
    // This is the log of the start-up, separate from the one that the class sweep collects.
    const std::string& Log = CorpusGame::StartLog();
    EXPECT_EQ(Log.find("[!]"), std::string::npos) << Log;
    // Every class of the tables but the game-specific ones exists; those bound at start-up
    // are bound to a class export of their own package.
    int Bound = 0;
    for (const Catalogue::FClassRow& Row : Catalogue::RegisteredClasses())
    {
        SCOPED_TRACE(Row.ScriptName);
        UClass* Class = Catalogue::FindClass(Row.ScriptName);
        // The class may still be null here. Game-specific rows are let off before the assertion
        // below demands that the class exists.
        if (Catalogue::IsGameSpecific(Row, Class))
            continue;
        ASSERT_NE(Class, nullptr);
        // A class without a package was not bound at start-up, so there is nothing to compare.
        if (!Class->Pkg)
            continue;
        EXPECT_EQ(Catalogue::PackageOf(Class), Row.Package);
        // A class with a package either has its export or carries exactly the RF_NoExport flag and
        // no other.
        if (Class->Export)
            ++Bound;
        else
            EXPECT_EQ(Class->ObjectFlags, static_cast<uint32_t>(RF_NoExport));
    }
    // Keeps the test from passing emptily if the loop skipped nearly all rows.
    EXPECT_GT(Bound, 60);
}

TEST(CatalogueCorpusTest, EveryListedPropertyBindsToItsNativeField)
{
    START_CORPUS_SWEEP();
    // The class loads refuse no property for want of room, and every tag finds its place.
    const std::string& Log = Sweep().LoadLog;
    // The searches of the log below mean something only if a good number of classes was really
    // loaded.
    EXPECT_GT(Sweep().Classes, 100);
    EXPECT_EQ(Log.find("is too small"), std::string::npos) << Log;
    EXPECT_EQ(Log.find("has no native component"), std::string::npos) << Log;
    EXPECT_EQ(Log.find("[!]"), std::string::npos) << Log;

    int Bound = 0;
    std::set<std::string> NotBound;
    // Mismatches are gathered as text instead of failing at once, so one run shows them all.
    std::string Wrong;
    for (const Catalogue::FClassRow& Row : Catalogue::RegisteredClasses())
    {
        UClass* Class = Catalogue::FindClass(Row.ScriptName);
        // Without an export or a native list there are no two sides to compare.
        if (!Class || !Class->Export || !Catalogue::FindList(Row.ScriptName))
            continue;
        for (UField* Field = Class->Children; Field; Field = Field->Next)
        {
            // Inherited fields are left to the row of the class that declares them.
            if (Field->Outer != Class || !Field->IsA(UProperty::ObjectClass))
                continue;
            UProperty* Property = static_cast<UProperty*>(Field);
            const std::string Key = std::string(Row.ScriptName) + "." + Property->Name.Data();
            unsigned Width = 0;
            // A negative position means that the native list has no such field; otherwise Width
            // receives the room that the native field offers.
            const int Position = Catalogue::NativePosition(Row.ScriptName, Property->Name.Data(), &Width);
            if (Position < 0)
            {
                NotBound.insert(Key);
                continue;
            }
            // Covers the whole of a fixed array: four elements of 4 bytes need 16. Needing less
            // than the native width is fine, needing more would run into the neighbouring field.
            const unsigned Needed = static_cast<unsigned>(Property->ArrayCount) * Property->ElementSize;
            // The offset must match exactly, because script and native code reach the value
            // through the same bytes.
            if (Property->Offset != Position || Needed > Width)
                Wrong += "  " + Key + ": offset " + std::to_string(Property->Offset) + " of native " +
                         std::to_string(Position) + ", " + std::to_string(Needed) + " of " + std::to_string(Width) +
                         " bytes\n";
            else
                ++Bound;
        }
    }
    printf("%d script properties of native classes bound to native fields\n", Bound);
    EXPECT_EQ(Wrong, "");
    // The sets must be equal, so the test fails both when a property loses its native field and
    // when a listed exception gains one. In the second case the entry has to leave Unlisted.
    EXPECT_EQ(NotBound, Unlisted);
    EXPECT_GT(Bound, 1300);
}

TEST(CatalogueCorpusTest, UnlistedPropertiesKeepTheirDefaults)
{
    START_CORPUS_SWEEP();
    // These are the classes whose extra properties have no native counterpart at all. The Texture
    // and Palette entries are passed over by the prefix test below.
    for (const char* ClassName : {"GameInfo", "StatLog", "PlayerPawn"})
    {
        UClass* Class = Catalogue::FindClass(ClassName);
        ASSERT_NE(Class, nullptr);
        ASSERT_NE(Class->DefaultObject, nullptr);
        for (const std::string& Key : Unlisted)
        {
            // Compares up to and including the dot: for "GameInfo" that is 9 characters, and what
            // follows them is the property name. The dot keeps "StatLog" from matching a key of
            // "StatLogFile".
            if (Key.compare(0, strlen(ClassName) + 1, std::string(ClassName) + ".") != 0)
                continue;
            SCOPED_TRACE(Key);
            UProperty* Property = OwnProperty(Class, Key.c_str() + strlen(ClassName) + 1);
            ASSERT_NE(Property, nullptr);
            // Room after the native part, inside the class's object.
            EXPECT_GE(Property->Offset, static_cast<int>(Class->DefaultObject->GetNativeSize()));
            // The end of the property, array elements included, must stay within the object, or
            // writing its default would spill past the allocation.
            EXPECT_LE(Property->Offset + Property->ArrayCount * Property->ElementSize,
                      static_cast<int>(Class->StructSize));
        }
    }

    // The values that GameInfo's defaults give some of them.
    UClass* GameInfo = Catalogue::FindClass("GameInfo");
    const std::pair<const char*, float> Expected[] = {
        {"PlayerViewDelay", 1.0f}, {"PlayerSpeechDelay", 0.3f}, {"PlayerTauntDelay", 2.0f},
        {"MinFOV", 80.0f}, {"MaxFOV", 130.0f},
    };
    for (const auto& [Name, Value] : Expected)
    {
        UProperty* Property = OwnProperty(GameInfo, Name);
        ASSERT_NE(Property, nullptr) << Name;
        float Stored = 0;
        // No C++ member exists for these values, so they are read at the property's offset.
        // Copying the bytes avoids reading a float through an unrelated pointer type.
        std::memcpy(&Stored, reinterpret_cast<uint8_t*>(GameInfo->DefaultObject) + Property->Offset, sizeof(Stored));
        EXPECT_FLOAT_EQ(Stored, Value) << Name;
    }
}

TEST(CatalogueCorpusTest, NativeSubclassesOfExtendedClassesKeepTheirRoom)
{
    START_CORPUS_SWEEP();
    // StatLog and PlayerPawn got room after their native part; their native subclasses
    // StatLogFile and Camera must hold that room too, apart from their own native fields.
    const std::pair<const char*, const char*> Pairs[] = {{"StatLog", "StatLogFile"}, {"PlayerPawn", "Camera"}};
    for (const auto& [ParentName, ChildName] : Pairs)
    {
        SCOPED_TRACE(ChildName);
        UClass* Parent = Catalogue::FindClass(ParentName);
        UClass* Child = Catalogue::FindClass(ChildName);
        ASSERT_NE(Parent, nullptr);
        ASSERT_NE(Child, nullptr);
        // A child object begins with its parent's layout, extra room included, so it cannot be
        // smaller.
        EXPECT_GE(Child->StructSize, Parent->StructSize);
        for (const std::string& Key : Unlisted)
        {
            if (Key.compare(0, strlen(ParentName) + 1, std::string(ParentName) + ".") != 0)
                continue;
            // Looked up on the parent, which declares it; the same offset holds within objects of
            // the child.
            UProperty* Leftover = OwnProperty(Parent, Key.c_str() + strlen(ParentName) + 1);
            ASSERT_NE(Leftover, nullptr) << Key;
            // Begin and End form a half-open range: 4 bytes at offset 100 cover 100 up to but not
            // including 104.
            const int Begin = Leftover->Offset;
            const int End = Begin + Leftover->ArrayCount * Leftover->ElementSize;
            FNativePropertyList* List = Catalogue::FindList(ChildName);
            ASSERT_NE(List, nullptr);
            for (uint32_t i = 0; i < List->Num; ++i)
            {
                const int FieldBegin = static_cast<int>(List->Rows[i].Position);
                const int FieldEnd = FieldBegin + static_cast<int>(List->Rows[i].Width);
                // Two ranges are apart when one ends at or before the start of the other. A field
                // that begins at 104 may thus follow a property that ends there. An overlap would
                // let native code and script overwrite each other's values.
                EXPECT_TRUE(FieldEnd <= Begin || FieldBegin >= End) << Key << " overlaps a native field of " << ChildName;
            }
        }
    }
}

TEST(CatalogueCorpusTest, RealDefaultsLandInNativeFields)
{
    START_CORPUS_SWEEP();

    UClass* Actor = Catalogue::FindClass("Actor");
    ASSERT_NE(Actor, nullptr);
    // The defaults are read through C++ members here, not through offsets, so the check fails if
    // loader and compiler disagree about the layout.
    AActor* ActorDefaults = static_cast<AActor*>(Actor->DefaultObject);
    ASSERT_NE(ActorDefaults, nullptr);
    EXPECT_FLOAT_EQ(ActorDefaults->DrawScale, 1.0f);
    EXPECT_FLOAT_EQ(ActorDefaults->CollisionRadius, 22.0f);
    EXPECT_STREQ(ActorDefaults->Tag.Data(), "Actor");

    UClass* Light = Catalogue::FindClass("Light");
    ASSERT_NE(Light, nullptr);
    // Light has its own Tag default; finding "Actor" here would mean that the inherited value was
    // not replaced.
    EXPECT_STREQ(static_cast<AActor*>(Light->DefaultObject)->Tag.Data(), "Light");

    UClass* Pawn = Catalogue::FindClass("Pawn");
    ASSERT_NE(Pawn, nullptr);
    for (const char* Name : {"FootRegion", "HeadRegion"})
    {
        UProperty* Property = OwnProperty(Pawn, Name);
        ASSERT_NE(Property, nullptr) << Name;
        // Tests the single bit, as other flags may be set on the same property.
        EXPECT_NE(Property->PropertyFlags & CPF_NoLevelText, 0u) << Name;
    }
    UClass* NavigationPoint = Catalogue::FindClass("NavigationPoint");
    ASSERT_NE(NavigationPoint, nullptr);
    for (const char* Name : {"PrunedPaths", "upstreamPaths", "Paths"})
    {
        UProperty* Property = OwnProperty(NavigationPoint, Name);
        ASSERT_NE(Property, nullptr) << Name;
        EXPECT_NE(Property->PropertyFlags & CPF_NoLevelText, 0u) << Name;
    }

    UClass* Canvas = Catalogue::FindClass("Canvas");
    ASSERT_NE(Canvas, nullptr);
    UCanvas* CanvasDefaults = static_cast<UCanvas*>(Canvas->DefaultObject);
    UProperty* DrawColor = OwnProperty(Canvas, "DrawColor");
    ASSERT_NE(DrawColor, nullptr);
    // The corpus's Canvas sets DrawColor=(R=127,G=127,B=127); without that it stays white.
    const FColor& Color = CanvasDefaults->DrawColor;
    // The flag on the property tells which expectation applies. The package's value names R, G and
    // B but not A, so A becomes 0 and does not keep the 255 of the untouched white. Comparing
    // vectors shows all four components on failure.
    if (DrawColor->ObjectFlags & RF_PropertySet)
        EXPECT_EQ(std::vector<int>({Color.R, Color.G, Color.B, Color.A}), std::vector<int>({127, 127, 127, 0}));
    else
        EXPECT_EQ(std::vector<int>({Color.R, Color.G, Color.B, Color.A}), std::vector<int>({255, 255, 255, 255}));
}

} // namespace
