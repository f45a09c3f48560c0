// Releasing what was opened and loaded after a mark (used by the fuzz targets).
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kestrel/object/UClass.h"
#include "kestrel/object/UProperty.h"
#include "kestrel/package/UPackage.h"
#include "support/FieldWriters.h"
#include "support/FixtureGame.h"
#include "support/PackageBuilder.h"
#include "support/PropertyWriters.h"
#include "support/TestSupport.h"

namespace
{

// A class with an int property and default properties, and an object of it.
bool WriteThingPackage(const std::string& Path)
{
    PackageBuilder B;
    CoreImports Core(B);
    const int32_t Thing = B.Export("Thing", 0, Core.Object);
    const int32_t Count = B.Export("Count", Core.IntProperty, 0, Thing);
    const int32_t Instance = B.Export("Thing0", Thing, 0, 0);
    PropertyBody Body;
    WriteIntProperty(B, B.Data(Count), Body);
    WriteClass(B, B.Data(Thing), Extends(Core.Object, Count));
    // "Unknown" names no property of the class: it is kept beside the default object.
    PropertyListWriter(B, B.Data(Thing)).Int("Count", 3).Int("Unknown", 5).End();
    PropertyListWriter(B, B.Data(Instance)).Int("Count", 4).End();
    return B.WriteFile(Path);
}

TEST(ObjectRelease, ForgetsPackagesObjectsAndNamesSinceTheMark)
{
    ASSERT_TRUE(FixtureGame::Start());
    ASSERT_TRUE(WriteThingPackage(FixtureGame::SystemDir() + "/Thing.u"));

    for (int Round = 0; Round < 3; ++Round)
    {
        const UObject::FMark Mark = UObject::StaticMark();
        UPackage* Package = UPackage::StaticLoadPackage("Thing");
        ASSERT_NE(Package, nullptr);
        UObject* Instance = UObject::StaticLoadObject(Package, "Thing0", nullptr, nullptr, true);
        ASSERT_NE(Instance, nullptr);
        EXPECT_TRUE(UObject::StaticIsLive(Instance));
        const UClass* Class = Instance->Class;
        ASSERT_NE(Class->DefaultObject, nullptr);
        const void* Defaults = Class->DefaultObject;
        EXPECT_TRUE(UObject::StaticHasStoredValues(Defaults));
        EXPECT_GT(UObject::ObjectPool->Size(), Mark.Objects);
        EXPECT_GT(UObject::NameTable->Size(), Mark.Names);

        UObject::StaticReleaseSince(Mark);
        EXPECT_EQ(UPackage::Packages->Size(), Mark.Packages);
        EXPECT_EQ(UObject::ObjectPool->Size(), Mark.Objects);
        EXPECT_EQ(UObject::NameTable->Size(), Mark.Names);
        EXPECT_FALSE(UObject::StaticIsLive(Instance));
        // The freed default object's kept values go with it: a later object at its address
        // must not find them, with their freed package.
        EXPECT_FALSE(UObject::StaticHasStoredValues(Defaults));
        EXPECT_TRUE(UClass::DefPropQueue.empty());
    }
    // What was there before the marks is untouched.
    EXPECT_NE(UPackage::StaticLoadPackage("Core"), nullptr);
    EXPECT_NE(UObject::FindClass(FName(FName::CreateName("Actor", NAME_DEFAULT_FLAGS))), nullptr);
}

// Base.u: the class Thing (an int property Count that its defaults leave alone), an object of
// it, and the class Later, whose fields are read only when someone asks for them.
// User.u: an object of Base's Thing that sets Count.
bool WriteBaseAndUserPackages(const std::string& Dir)
{
    PackageBuilder B;
    CoreImports Core(B);
    const int32_t Thing = B.Export("Thing", 0, Core.Object);
    const int32_t Count = B.Export("Count", Core.IntProperty, 0, Thing);
    const int32_t Instance = B.Export("Thing1", Thing, 0, 0);
    const int32_t Later = B.Export("Later", 0, Core.Object);
    PropertyBody Body;
    WriteIntProperty(B, B.Data(Count), Body);
    ClassBody Class;
    Class.Struct.SuperField = Core.Object;
    Class.Struct.Children = Count;
    WriteClass(B, B.Data(Thing), Class);
    PropertyListWriter(B, B.Data(Thing)).End();
    PropertyListWriter(B, B.Data(Instance)).Int("Count", 1).End();
    ClassBody LaterClass;
    LaterClass.Struct.SuperField = Core.Object;
    WriteClass(B, B.Data(Later), LaterClass);
    PropertyListWriter(B, B.Data(Later)).End();

    PackageBuilder U;
    U.Name("None");
    const int32_t BaseThing = U.Import("Core", "Class", "Thing", U.Import("Core", "Package", "Base"));
    const int32_t Used = U.Export("Thing0", BaseThing, 0, 0);
    PropertyListWriter(U, U.Data(Used)).Int("Count", 4).End();
    return B.WriteFile(Dir + "/Base.u") && U.WriteFile(Dir + "/User.u");
}

TEST(ObjectRelease, WholeMarkTakesBackWhatLoadsDidToPackagesOpenAtTheMark)
{
    ASSERT_TRUE(FixtureGame::Start());
    ASSERT_TRUE(WriteBaseAndUserPackages(FixtureGame::SystemDir()));
    UPackage* Base = UPackage::StaticLoadPackage("Base");
    ASSERT_NE(Base, nullptr);
    UClass* Thing = static_cast<UClass*>(UObject::StaticLoadObject(Base, "Thing", UClass::ObjectClass, nullptr, true));
    ASSERT_NE(Thing, nullptr);
    ASSERT_NE(Thing->DefaultObject, nullptr);
    UObject* Count = Thing->DefaultObject->FindProperty("Count");
    ASSERT_NE(Count, nullptr);
    ASSERT_EQ(Count->ObjectFlags & RF_PropertySet, 0u);
    // Made, not read: its fields come when it is asked for with its data.
    UObject* Later = UObject::StaticLoadObject(Base, "Later", UClass::ObjectClass, nullptr, false);
    ASSERT_NE(Later, nullptr);
    FExport* LaterRow = Later->Export;
    ASSERT_TRUE(LaterRow->bNeedsLoad);
    FExport* InstanceRow = Base->GetExportByName(static_cast<unsigned>(Base->FindName("Thing1")));
    ASSERT_NE(InstanceRow, nullptr);

    // A plain mark cannot tell.
    EXPECT_FALSE(UObject::StaticReleaseSince(UObject::StaticMark()));
    for (int Round = 0; Round < 2; ++Round)
    {
        const UObject::FMark Mark = UObject::StaticMark(true);
        UPackage* User = UPackage::StaticLoadPackage("User");
        ASSERT_NE(User, nullptr);
        ASSERT_NE(UObject::StaticLoadObject(User, "Thing0", nullptr, nullptr, true), nullptr);
        EXPECT_NE(Count->ObjectFlags & RF_PropertySet, 0u);
        UObject* Instance = UObject::StaticLoadObject(Base, "Thing1", nullptr, nullptr, true);
        ASSERT_NE(Instance, nullptr);
        EXPECT_EQ(InstanceRow->Obj, Instance);

        EXPECT_TRUE(UObject::StaticReleaseSince(Mark)) << Round;
        EXPECT_EQ(UObject::ObjectPool->Size(), Mark.Objects);
        EXPECT_FALSE(UObject::StaticIsLive(Instance));
        EXPECT_EQ(InstanceRow->Obj, nullptr);
        EXPECT_TRUE(InstanceRow->bNeedsLoad);
        EXPECT_EQ(Count->ObjectFlags & RF_PropertySet, 0u);
    }

    // An object that existed at the mark and was read since cannot be taken back.
    const UObject::FMark Mark = UObject::StaticMark(true);
    ASSERT_EQ(UObject::StaticLoadObject(Base, "Later", UClass::ObjectClass, nullptr, true), Later);
    EXPECT_FALSE(LaterRow->bNeedsLoad);
    EXPECT_FALSE(UObject::StaticReleaseSince(Mark));
    EXPECT_TRUE(UObject::StaticIsLive(Later));
}

// Subsystem is registered natively and bound to its row in Core.u, which start-up leaves unread.
// With bExtra its class has a script property, Extra (default 7), beside the native ExecVtbl:
// a read must then make the default object larger for it.
void WriteCoreWithSubsystemExtra(const std::string& SystemDir)
{
    FixtureGame::CoreRefs R;
    PackageBuilder B = FixtureGame::CorePackage(&R);
    const int32_t IntProperty = B.Import("Core", "Class", "IntProperty", R.CorePackage);
    const int32_t Extra = B.Export("Extra", IntProperty, 0, R.Subsystem);
    B.ExportAt(R.ExecVtbl).Data.Buffer.clear();
    WriteIntProperty(B, B.Data(R.ExecVtbl), Property(Extra, 1, 0x00001002));
    WriteIntProperty(B, B.Data(Extra), Property(0));
    B.ExportAt(R.Subsystem).Data.Buffer.clear();
    ClassBody Subsystem;
    Subsystem.Struct.SuperField = R.Object;
    Subsystem.Struct.Children = R.ExecVtbl;
    Subsystem.ClassFlags = 0x1;
    WriteClass(B, B.Data(R.Subsystem), Subsystem);
    PropertyListWriter(B, B.Data(R.Subsystem)).Int("Extra", 7).End();
    ASSERT_TRUE(B.WriteFile(SystemDir + "/Core.u"));
}

// A native class that start-up made but did not read is read by a later load; a release after
// a whole mark puts it back unread, with its default object, so that the next load reads it
// as a fresh process would. Both forms: the default object kept, and replaced by a larger one.
void ExpectReadOfUnreadNativeClassTakenBack(bool bExtra)
{
    UPackage* Core = UPackage::StaticLoadPackage("Core");
    ASSERT_NE(Core, nullptr);
    UClass* Subsystem = static_cast<UClass*>(UObject::StaticLoadObject(Core, "Subsystem", UClass::ObjectClass, nullptr, false));
    ASSERT_NE(Subsystem, nullptr);
    ASSERT_NE(Subsystem->Export, nullptr);
    ASSERT_TRUE(Subsystem->Export->bNeedsLoad);
    UObject* const Default = Subsystem->DefaultObject;
    ASSERT_NE(Default, nullptr);
    const uint32_t Size = Subsystem->StructSize;
    UField* const Children = Subsystem->Children;
    const uint32_t ClassFlags = Subsystem->ClassFlags;

    int32_t FirstOffset = -1;
    for (int Round = 0; Round < 2; ++Round)
    {
        const UObject::FMark Mark = UObject::StaticMark(true);
        ASSERT_EQ(UObject::StaticLoadObject(Core, "Subsystem", UClass::ObjectClass, nullptr, true), Subsystem);
        EXPECT_FALSE(Subsystem->Export->bNeedsLoad);
        UProperty* ExecVtbl = Subsystem->DefaultObject->FindProperty("ExecVtbl");
        ASSERT_NE(ExecVtbl, nullptr);
        UObject* Read = Subsystem->DefaultObject;
        if (bExtra)
        {
            UProperty* Extra = Subsystem->DefaultObject->FindProperty("Extra");
            ASSERT_NE(Extra, nullptr);
            EXPECT_GT(Subsystem->StructSize, Size);
            EXPECT_NE(Read, Default);
            ASSERT_GE(Extra->Offset, 0);
            ASSERT_LE(static_cast<uint32_t>(Extra->Offset) + 4, Read->GetMemorySize());
            int32_t Value = 0;
            std::memcpy(&Value, reinterpret_cast<const uint8_t*>(static_cast<const void*>(Read)) + Extra->Offset, 4);
            EXPECT_EQ(Value, 7);
            if (Round == 0)
                FirstOffset = Extra->Offset;
            EXPECT_EQ(Extra->Offset, FirstOffset);
        }

        EXPECT_TRUE(UObject::StaticReleaseSince(Mark)) << Round;
        EXPECT_TRUE(Subsystem->Export->bNeedsLoad);
        EXPECT_EQ(Subsystem->DefaultObject, Default);
        EXPECT_EQ(Subsystem->StructSize, Size);
        EXPECT_EQ(Subsystem->Children, Children);
        EXPECT_EQ(Subsystem->ClassFlags, ClassFlags);
        EXPECT_TRUE(UObject::StaticIsLive(Default));
        EXPECT_FALSE(UObject::StaticIsLive(ExecVtbl));
        EXPECT_EQ(UObject::StaticIsLive(Read), Read == Default);
        EXPECT_TRUE(UClass::RetiredDefaultObjects().IsEmpty());
    }
}

TEST(ObjectRelease, WholeMarkTakesBackTheReadOfANativeClassThatStartUpLeftUnread)
{
    ASSERT_TRUE(FixtureGame::Start());
    ExpectReadOfUnreadNativeClassTakenBack(false);
}

TEST(ObjectRelease, WholeMarkTakesBackTheLargerDefaultObjectOfANativeClassRead)
{
    ASSERT_TRUE(FixtureGame::Start("UnrealTournament", WriteCoreWithSubsystemExtra, "SubsystemExtra"));
    ExpectReadOfUnreadNativeClassTakenBack(true);
}

// A whole mark sets the objects that live at it apart from those made later; which side an
// object is on must not change what is live.
TEST(ObjectRelease, ObjectsStayLiveAcrossWholeMarksUntilTheyAreFreed)
{
    ASSERT_TRUE(FixtureGame::Start());
    ASSERT_TRUE(WriteThingPackage(FixtureGame::SystemDir() + "/Thing.u"));
    ASSERT_TRUE(WriteBaseAndUserPackages(FixtureGame::SystemDir()));

    const UObject::FMark Outer = UObject::StaticMark();
    UPackage* Thing = UPackage::StaticLoadPackage("Thing");
    ASSERT_NE(Thing, nullptr);
    UObject* Before = UObject::StaticLoadObject(Thing, "Thing0", nullptr, nullptr, true);
    ASSERT_NE(Before, nullptr);
    for (int Round = 0; Round < 2; ++Round)
    {
        // Made before the mark and after it; the second round's mark also holds the first
        // round's Base objects, which were not freed.
        const UObject::FMark Whole = UObject::StaticMark(true);
        EXPECT_TRUE(UObject::StaticIsLive(Before)) << Round;
        UPackage* User = UPackage::StaticLoadPackage("User");
        ASSERT_NE(User, nullptr);
        UObject* After = UObject::StaticLoadObject(User, "Thing0", nullptr, nullptr, true);
        ASSERT_NE(After, nullptr);
        EXPECT_TRUE(UObject::StaticIsLive(After)) << Round;
        UObject::StaticReleaseSince(Whole);
        EXPECT_TRUE(UObject::StaticIsLive(Before)) << Round;
        EXPECT_FALSE(UObject::StaticIsLive(After)) << Round;
    }
    // Objects that lived at the whole marks are freed by the release of an earlier mark.
    UObject::StaticReleaseSince(Outer);
    EXPECT_FALSE(UObject::StaticIsLive(Before));
}

// Objects made before any whole mark stay live while the table of live objects grows past its
// first rooms many times over, and those released since a mark go, wherever the table put
// them.
TEST(ObjectRelease, ObjectsStayLiveWhileTheirTableGrows)
{
    ASSERT_TRUE(FixtureGame::Start());
    const FName Name(FName::CreateName("Made", NAME_DEFAULT_FLAGS));
    std::vector<UObject*> Kept;
    for (int i = 0; i < 12000; ++i)
        Kept.push_back(UObject::StaticConstructObject(Name, UObject::ObjectClass, nullptr, nullptr, nullptr));
    const UObject::FMark Mark = UObject::StaticMark();
    std::vector<UObject*> Released;
    for (int i = 0; i < 30000; ++i)
        Released.push_back(UObject::StaticConstructObject(Name, UObject::ObjectClass, nullptr, nullptr, nullptr));
    for (UObject* Object : Kept)
        ASSERT_TRUE(Object && UObject::StaticIsLive(Object));
    for (UObject* Object : Released)
        ASSERT_TRUE(Object && UObject::StaticIsLive(Object));
    UObject::StaticReleaseSince(Mark);
    std::set<const void*> Living(UObject::ObjectPool->begin(), UObject::ObjectPool->end());
    for (UObject* Object : Kept)
        ASSERT_TRUE(UObject::StaticIsLive(Object));
    for (UObject* Object : Released)
        ASSERT_EQ(UObject::StaticIsLive(Object), Living.count(Object) != 0);
}

// Each round makes objects after a mark and frees them again, as a batch worker does package
// after package: the places they leave in the table of objects made since the last whole mark
// must never make a live object look freed or a freed one live. First with nothing else made
// since the whole mark, then with objects of an earlier load kept alive beside them.
TEST(ObjectRelease, LivenessHoldsOverManyRoundsOfMakingAndFreeing)
{
    ASSERT_TRUE(FixtureGame::Start());
    ASSERT_TRUE(WriteThingPackage(FixtureGame::SystemDir() + "/Thing.u"));
    ASSERT_TRUE(WriteBaseAndUserPackages(FixtureGame::SystemDir()));
    UPackage* Base = UPackage::StaticLoadPackage("Base");
    ASSERT_NE(Base, nullptr);
    UObject* Before = UObject::StaticLoadObject(Base, "Thing1", nullptr, nullptr, true);
    ASSERT_NE(Before, nullptr);
    const UObject::FMark Whole = UObject::StaticMark(true);
    std::vector<UObject*> Freed;
    UObject* Kept = nullptr;
    for (int Round = 0; Round < 800; ++Round)
    {
        if (Round == 400)
        {
            UPackage* Thing = UPackage::StaticLoadPackage("Thing");
            ASSERT_NE(Thing, nullptr);
            Kept = UObject::StaticLoadObject(Thing, "Thing0", nullptr, nullptr, true);
            ASSERT_NE(Kept, nullptr);
        }
        const UObject::FMark Mark = Round < 400 ? Whole : UObject::StaticMark();
        UPackage* User = UPackage::StaticLoadPackage("User");
        ASSERT_NE(User, nullptr);
        UObject* After = UObject::StaticLoadObject(User, "Thing0", nullptr, nullptr, true);
        ASSERT_NE(After, nullptr);
        ASSERT_TRUE(UObject::StaticIsLive(After)) << Round;
        ASSERT_TRUE(UObject::StaticIsLive(User)) << Round;
        UObject::StaticReleaseSince(Mark);
        ASSERT_FALSE(UObject::StaticIsLive(After)) << Round;
        ASSERT_TRUE(UObject::StaticIsLive(Before)) << Round;
        ASSERT_TRUE(!Kept || UObject::StaticIsLive(Kept)) << Round;
        Freed.push_back(After);
    }
    // One more round's objects are live, whatever addresses they got; a freed address is live
    // only where an object that lives now took it: one of the pool, a package, a default object.
    UPackage* User = UPackage::StaticLoadPackage("User");
    ASSERT_NE(User, nullptr);
    UObject* Last = UObject::StaticLoadObject(User, "Thing0", nullptr, nullptr, true);
    ASSERT_NE(Last, nullptr);
    EXPECT_TRUE(UObject::StaticIsLive(Last));
    std::set<const void*> Living(UPackage::Packages->begin(), UPackage::Packages->end());
    for (UObject* Object : *UObject::ObjectPool)
    {
        Living.insert(Object);
        if (Object && Object->IsA(UClass::ObjectClass))
            Living.insert(static_cast<UClass*>(Object)->DefaultObject);
    }
    for (UClass* Class : *UObject::ClassPool)
        Living.insert(Class ? Class->DefaultObject : nullptr);
    for (UObject* Object : Freed)
        EXPECT_EQ(UObject::StaticIsLive(Object), Living.count(Object) != 0);
}

TEST(ObjectRelease, ObjectsOfMissingPackagesLoggedSinceTheMarkAreLoggedAgain)
{
    ASSERT_TRUE(FixtureGame::Start());
    PackageBuilder B;
    B.Name("None");
    const int32_t Missing = B.Import("Core", "Object", "Thing", B.Import("Core", "Package", "Vanished"));
    ASSERT_TRUE(B.WriteFile(FixtureGame::SystemDir() + "/Needy.u"));
    const std::string Line = "Can't load object 'Vanished.Thing', package is missing";

    for (int Round = 0; Round < 2; ++Round)
    {
        const UObject::FMark Mark = UObject::StaticMark();
        UPackage* Needy = UPackage::StaticLoadPackage("Needy");
        ASSERT_NE(Needy, nullptr);
        {
            LogCapture Log;
            EXPECT_EQ(UObject::StaticLoadObject(Needy, Missing, nullptr, nullptr, true), nullptr);
            EXPECT_NE(Log.Text().find(Line), std::string::npos) << Round << ": " << Log.Text();
        }
        {
            LogCapture Log;
            EXPECT_EQ(UObject::StaticLoadObject(Needy, Missing, nullptr, nullptr, true), nullptr);
            EXPECT_EQ(Log.Text().find(Line), std::string::npos) << Round << ": " << Log.Text();
        }
        UObject::StaticReleaseSince(Mark);
    }
}

} // namespace
