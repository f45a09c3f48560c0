// Releasing what was opened and loaded after a mark (used by the fuzz targets).
#include <string>

#include <gtest/gtest.h>

#include "kestrel/object/UClass.h"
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

} // namespace
