// Start-up registration of the native classes against the fixture game.
#include <cstddef>
#include <string>

#include <gtest/gtest.h>

#include "kestrel/core/USystem.h"
#include "kestrel/object/UClass.h"
#include "kestrel/object/UObject.h"
#include "kestrel/object/UProperty.h"
#include "kestrel/package/UPackage.h"
#include "support/FixtureGame.h"
#include "support/TestSupport.h"

// Test classes registered through the generic steps.
class UUnboundThing : public UObject
{
    DECLARE_NATIVE_CLASS(UUnboundThing, UObject)
public:
    // Bound by the first row of UnboundProps. The tests find both members with offsetof, so
    // renaming one means changing its row and those checks.
    int32_t Count = 0;
    float Scale = 0;
};

// Registered under a package name that cannot be opened, so creation fails and ObjectClass stays
// null.
class UStrayThing : public UObject
{
    DECLARE_NATIVE_CLASS(UStrayThing, UObject)
};

// Its own package opens but its parent never gets a class object, so creation passes and the link
// step is the one that fails.
class UStrayChild : public UStrayThing
{
    DECLARE_NATIVE_CLASS(UStrayChild, UStrayThing)
};

// The row count is passed by hand as 2 to IMPLEMENT_NATIVE_CLASS below, so a new row here needs
// that number raised too.
static const FNativePropDesc UnboundProps[] = {
    NATIVE_PROP(UUnboundThing, "Count", Count),
    NATIVE_PROP(UUnboundThing, "Scale", Scale),
};

IMPLEMENT_NATIVE_CLASS(UUnboundThing, "UnboundThing", "Core", 0x1, UnboundProps, 2)
IMPLEMENT_NATIVE_CLASS(UStrayThing, "StrayThing", "NoSuchPackage", 0x1, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(UStrayChild, "StrayChild", "Core", 0x1, nullptr, 0)

namespace
{

// The class pool and property lists are static and outlive a single test. Tests that count entries
// therefore compare against a size taken at their start, not against a fixed total.
class RegistrationTest : public ::testing::Test
{
protected:
    // A fatal failure in SetUp keeps googletest from running the test body, so no test goes on to
    // read pools that were never filled.
    void SetUp() override { ASSERT_TRUE(FixtureGame::Start()); }
};

TEST_F(RegistrationTest, StartsWithoutFailures)
{
    // Only the settings files of stage 1 report anything.
    const std::string& Log = FixtureGame::StartLog();
    // The log is searched for failure marks instead of being compared with an empty string,
    // because the settings lines are expected in it. The whole log is streamed out, as a bare
    // position would tell little.
    EXPECT_EQ(Log.find("[!]"), std::string::npos) << Log;
    EXPECT_EQ(Log.find("Can't load"), std::string::npos) << Log;
    EXPECT_EQ(Log.find("Native class"), std::string::npos) << Log;
    EXPECT_TRUE(UObject::bStaticBootstrapped);
}

TEST_F(RegistrationTest, BootstrapShape)
{
    // "None" is name 0, the class of classes comes first and is its own class.
    EXPECT_STREQ(FName(0).Data(), "None");
    // Must be fatal, because the next line indexes the pool.
    ASSERT_FALSE(UObject::ClassPool->IsEmpty());
    EXPECT_EQ((*UObject::ClassPool)[0], UClass::ObjectClass);
    EXPECT_EQ(UClass::ObjectClass->Class, UClass::ObjectClass);
    EXPECT_STREQ(UClass::ObjectClass->Name.Data(), "Class");
    // The class of classes itself extends the class of UState, which is why a class also counts as
    // a state in ClassIsA.
    EXPECT_EQ(UClass::ObjectClass->SuperClass, UState::ObjectClass);

    // Object has no super class and was read from Core.
    ASSERT_NE(UObject::ObjectClass, nullptr);
    EXPECT_EQ(UObject::ObjectClass->SuperClass, nullptr);
    EXPECT_EQ((*UObject::ClassPool)[1], UObject::ObjectClass);
    ASSERT_NE(UObject::ObjectClass->Export, nullptr);
    // Both flags cleared mean that the class body has been read. A class without an export keeps
    // bPendingLoad set instead.
    EXPECT_FALSE(UObject::ObjectClass->Export->bNeedsLoad);
    EXPECT_FALSE(UObject::ObjectClass->bPendingLoad);
    // Asking for the package again has to return the same object, so comparing pointers is enough.
    EXPECT_EQ(UObject::ObjectClass->Pkg, UPackage::StaticLoadPackage("Core"));

    // The core classes follow in their order, each with its super class.
    const char* const CoreOrder[] = {"Language", "Package", "TextBuffer", "Field", "Const", "Enum", "Property"};
    // Slots 0 and 1 are taken by Class and Object, so entry i sits in slot i + 2: "Language" in
    // slot 2 and "Property" in slot 8.
    for (unsigned i = 0; i < sizeof(CoreOrder) / sizeof(CoreOrder[0]); ++i)
        EXPECT_STREQ((*UObject::ClassPool)[i + 2]->Name.Data(), CoreOrder[i]);
    EXPECT_EQ(UProperty::ObjectClass->SuperClass, UField::ObjectClass);
    EXPECT_EQ(UClassProperty::ObjectClass->SuperClass, UObjectProperty::ObjectClass);
    EXPECT_EQ(UPackage::ObjectClass->SuperClass, UObject::ObjectClass);
}

TEST_F(RegistrationTest, CreatingTwiceCreatesNothing)
{
    // All four calls below repeat steps done at start-up. They have to report success and still
    // leave the pool at this size.
    const uint32_t Classes = UObject::ClassPool->Size();
    EXPECT_TRUE(UObject::StaticCreateClass());
    EXPECT_TRUE(UPackage::StaticCreateClass());
    EXPECT_TRUE(USubsystem::StaticCreateClass());
    EXPECT_TRUE(USubsystem::StaticLinkNativeProperties());
    EXPECT_EQ(UObject::ClassPool->Size(), Classes);
}

// Expects to be the first test in the process that registers UUnboundThing, since it counts one
// new class and one new list. HandMadePropertyGoesFirstInTheOwnersChain registers it as well and
// so has to stay behind this test.
TEST_F(RegistrationTest, ClassWithoutAnExportIsCreatedLinkedAndMarked)
{
    const uint32_t Classes = UObject::ClassPool->Size();
    const uint32_t Lists = UObject::NativePropertyLists->Size();
    {
        // The inner scope limits the capture to the registration call.
        LogCapture Log;
        ASSERT_TRUE(UUnboundThing::StaticClassInit());
        EXPECT_EQ(Log.Text(), "");
    }
    UClass* Class = UUnboundThing::ObjectClass;
    ASSERT_NE(Class, nullptr);
    EXPECT_EQ(UObject::ClassPool->Size(), Classes + 1);
    // New classes are appended, so the latest one is at the back of the pool.
    EXPECT_EQ(UObject::ClassPool->Back(), Class);
    EXPECT_EQ(Class->Class, UClass::ObjectClass);
    EXPECT_EQ(Class->SuperClass, UObject::ObjectClass);
    EXPECT_EQ(Class->SuperField, UObject::ObjectClass);
    // This is the 0x1 given to IMPLEMENT_NATIVE_CLASS.
    EXPECT_EQ(Class->ClassFlags, 0x1u);
    EXPECT_EQ(Class->StructSize, sizeof(UUnboundThing));
    // With no export there is no body to read, so the class stays marked as pending.
    EXPECT_TRUE(Class->bPendingLoad);
    EXPECT_STREQ(Class->Name.Data(), "UnboundThing");
    EXPECT_EQ(Class->Name.Entry()->Flags, NAME_DEFAULT_FLAGS);

    // No export in Core: flags 0x400, nothing to read.
    EXPECT_EQ(Class->Export, nullptr);
    EXPECT_EQ(Class->ObjectFlags, 0x400u);
    EXPECT_EQ(Class->Pkg, UPackage::StaticLoadPackage("Core"));

    // Its default object is made at once, of the native type.
    ASSERT_NE(Class->DefaultObject, nullptr);
    EXPECT_EQ(Class->DefaultObject->Class, Class);
    EXPECT_EQ(Class->DefaultObject->Name, Class->Name);

    // Its native property list follows the others, with its rows in order.
    ASSERT_EQ(UObject::NativePropertyLists->Size(), Lists + 1);
    FNativePropertyList* List = UUnboundThing::StaticNativePropList;
    ASSERT_NE(List, nullptr);
    EXPECT_EQ(UObject::NativePropertyLists->Back(), List);
    // The list is tied to its class by the hash of the registered name, which has no U in front,
    // and not by a pointer.
    EXPECT_EQ(List->ClassHash, FHash::Compute("UnboundThing"));
    EXPECT_EQ(List->Num, 2u);
    // The row is declared as "Scale" and asked for as "scale": the lookup must not depend on case.
    EXPECT_EQ(UProperty::GetNativeOffset(Class->Name, FName(FName::CreateName("scale", 0))),
              static_cast<int>(offsetof(UUnboundThing, Scale)));

    // Every step again: nothing new.
    EXPECT_TRUE(UUnboundThing::StaticClassInit());
    // StaticClassInit succeeds on a second call, but neither the pool nor the lists may grow by a
    // duplicate.
    EXPECT_EQ(UObject::ClassPool->Size(), Classes + 1);
    EXPECT_EQ(UObject::NativePropertyLists->Size(), Lists + 1);
}

TEST_F(RegistrationTest, StepsReportTheirFailures)
{
    {
        LogCapture Log;
        EXPECT_FALSE(UStrayThing::StaticClassInit());
        // The first line gives the cause and the second the step that gave up. No line about
        // linking follows, so the steps stop at the first failure. The messages use the C++ name,
        // not the registered "StrayThing".
        EXPECT_EQ(Log.Text(), "[!] Package 'NoSuchPackage' for class 'UStrayThing' could not be opened\n"
                              "[!] UStrayThing::StaticCreateClass() failed!\n");
    }
    EXPECT_EQ(UStrayThing::ObjectClass, nullptr);

    // A subclass in a package that opens is made without a super class, and cannot link.
    LogCapture Log;
    // Relies on UStrayThing::ObjectClass being null, as checked just above.
    EXPECT_FALSE(UStrayChild::StaticClassInit());
    EXPECT_EQ(Log.Text(), "[!] UStrayChild::StaticLinkNativeProperties() failed!\n");
    // A failed link does not undo creation: the class object remains, without a super class and
    // without a property list.
    ASSERT_NE(UStrayChild::ObjectClass, nullptr);
    EXPECT_EQ(UStrayChild::ObjectClass->SuperClass, nullptr);
    EXPECT_EQ(UStrayChild::StaticNativePropList, nullptr);
}

TEST_F(RegistrationTest, BoundClassTakesItsExportFlagsAndMarksThePackage)
{
    UClass* Subsystem = USubsystem::ObjectClass;
    ASSERT_NE(Subsystem, nullptr);
    UPackage* Core = UPackage::StaticLoadPackage("Core");
    ASSERT_NE(Subsystem->Export, nullptr);
    EXPECT_EQ(Subsystem->Export, Core->GetClassExport("Subsystem"));
    // The link runs both ways: the class points to its export row, and the row points back to the
    // registered class.
    EXPECT_EQ(Subsystem->Export->Obj, Subsystem);
    EXPECT_EQ(Subsystem->ObjectFlags, Subsystem->Export->ObjectFlags);
    EXPECT_TRUE(Core->bIntrinsic);
    EXPECT_EQ(Subsystem->SuperClass, UObject::ObjectClass);

    // The script property is bound at the root object's internal block.
    EXPECT_EQ(UProperty::GetNativeOffset(Subsystem->Name, FName(FName::CreateName("ExecVtbl", 0))),
              static_cast<int>(offsetof(UObject, ObjectInternal)));
    EXPECT_EQ(UProperty::GetNativeOffset(UObject::ObjectClass->Name, FName(FName::CreateName("outer", 0))),
              static_cast<int>(offsetof(UObject, Outer)));
    ASSERT_NE(UObject::StaticNativePropList, nullptr);
    EXPECT_EQ(UObject::StaticNativePropList->Num, 5u);
    // Object's list is the first one registered, ahead of those of its subclasses.
    EXPECT_EQ((*UObject::NativePropertyLists)[0], UObject::StaticNativePropList);

    // Create-only classes are not bound.
    ASSERT_NE(USystem::ObjectClass, nullptr);
    // A missing export does not affect the super class, which comes from the native declaration.
    EXPECT_EQ(USystem::ObjectClass->Export, nullptr);
    EXPECT_EQ(USystem::ObjectClass->SuperClass, USubsystem::ObjectClass);
}

TEST_F(RegistrationTest, DescriptionIsTheFirstFieldOfProperty)
{
    UClass* Property = UProperty::ObjectClass;
    ASSERT_NE(Property, nullptr);
    ASSERT_NE(Property->Children, nullptr);
    UProperty* Description = static_cast<UProperty*>(Property->Children);
    EXPECT_STREQ(Description->Name.Data(), "Description");
    EXPECT_EQ(Description->Name.Entry()->Flags, 0x70010);
    EXPECT_EQ(Description->Class, UStrProperty::ObjectClass);
    EXPECT_EQ(Description->Outer, Property);
    EXPECT_EQ(Description->ArrayCount, 1u);
    // The value takes the room of one pointer inside the object.
    EXPECT_EQ(Description->ElementSize, sizeof(void*));
    EXPECT_EQ(Description->PropertyFlags, 0x1000u);
    EXPECT_EQ(Description->PropertyType, 13u);
    EXPECT_EQ(Description->Offset, static_cast<int32_t>(offsetof(UProperty, Description)));
    EXPECT_EQ(Description->ObjectFlags, 0x4000000u);
    EXPECT_EQ(Description->RefCnt >= 1, true);
    ASSERT_NE(Property->DefaultObject, nullptr);
    // The default object starts its field list at the same node as the class, so a property put at
    // the front must be entered in both places.
    EXPECT_EQ(Property->DefaultObject->Fields, Description);
    EXPECT_EQ(Property->DefaultObject->FindProperty("description"), Description);
    ASSERT_GE(Description->PoolIndex, 0);
    // PoolIndex has to be the property's own slot in the object pool. It is checked for being
    // non-negative first, because the cast would turn -1 into a huge index.
    EXPECT_EQ((*UObject::ObjectPool)[static_cast<uint32_t>(Description->PoolIndex)], Description);

    // Linked after it: the fields of Field and Object, so properties inherit "Outer".
    EXPECT_TRUE(Property->bChildrenLinked);
    // "Outer" is declared by Object, so finding it here shows that the chain continues into the
    // inherited fields.
    EXPECT_NE(Property->DefaultObject->FindProperty("Outer"), nullptr);
    // Subclasses of Property inherit it.
    UObject* IntDefaults = UIntProperty::ObjectClass->DefaultObject;
    ASSERT_NE(IntDefaults, nullptr);
    // Its chain starts directly at the parent's first field, with no field of its own in front.
    EXPECT_EQ(UIntProperty::ObjectClass->Children, Description);
}

TEST_F(RegistrationTest, HandMadePropertyGoesFirstInTheOwnersChain)
{
    ASSERT_TRUE(UUnboundThing::StaticClassInit());
    UClass* Owner = UUnboundThing::ObjectClass;
    UField* Before = Owner->Children;
    // The new property is appended, so the pool size before the call is the index it must receive.
    const uint32_t Pool = UObject::ObjectPool->Size();
    UProperty* Made = NativeMakeProperty(UIntProperty::ObjectClass, Owner, "HandMade", 4, PROP_Int,
                                         static_cast<unsigned>(offsetof(UUnboundThing, Count)));
    ASSERT_NE(Made, nullptr);
    EXPECT_EQ(Owner->Children, Made);
    // The old head, whatever it was, must follow the new property, or the fields already in the
    // chain would be lost.
    EXPECT_EQ(Made->Next, Before);
    EXPECT_EQ(Owner->DefaultObject->Fields, Made);
    EXPECT_EQ(Made->Class, UIntProperty::ObjectClass);
    EXPECT_EQ(Made->PoolIndex, static_cast<int32_t>(Pool));
    // Without a property class nothing is made and the result is null.
    EXPECT_EQ(NativeMakeProperty(nullptr, Owner, "Nothing", 4, PROP_Int, 0), nullptr);
}

TEST_F(RegistrationTest, ActorIsReadAtStartWhenItIsBound)
{
    UClass* Actor = UObject::FindClass(FName(FName::CreateName("Actor", 0)));
    // Whether Actor is registered depends on the build, so its absence skips the test instead of
    // failing it.
    if (!Actor)
        GTEST_SKIP() << "no native Actor class is registered";
    ASSERT_NE(Actor->Export, nullptr);
    EXPECT_FALSE(Actor->Export->bNeedsLoad);
    EXPECT_FALSE(Actor->bPendingLoad);
    EXPECT_EQ(Actor->SuperClass, UObject::ObjectClass);
    EXPECT_NE(Actor->DefaultObject, nullptr);
}

// The game-specific sets, by the names of their classes.
struct FGameSetCase
{
    // Chooses the game to start and also names the test case, so it may hold only letters, digits
    // and underscores, and must be unique.
    const char* Exec;
    bool bDeusEx;
    bool bRune;
};

// Has no SetUp of its own, because the game to start is known only from the parameter.
class RegistrationGameSetTest : public ::testing::TestWithParam<FGameSetCase>
{
};

TEST_P(RegistrationGameSetTest, GameFlagsChooseTheSets)
{
    const FGameSetCase& Case = GetParam();
    // A process that has started one game cannot start another, so running the cases together
    // leaves the later ones skipped. Each needs its own process to be checked.
    if (!FixtureGame::CanStart(Case.Exec))
        GTEST_SKIP() << "this process started another game; run the test on its own";
    ASSERT_TRUE(FixtureGame::Start(Case.Exec));
    EXPECT_EQ(FixtureGame::StartLog().find("[!]"), std::string::npos) << FixtureGame::StartLog();

    auto Registered = [](const char* Name) {
        return UObject::FindClass(FName(FName::CreateName(Name, 0))) != nullptr;
    };
    // Comparing with the flag checks both directions: the classes must be present when it is set
    // and absent when it is not.
    for (const char* Name : {"EventManager", "CameraPoint"})
        EXPECT_EQ(Registered(Name), Case.bDeusEx) << Case.Exec << " " << Name;
    for (const char* Name : {"AnimationProxy", "AutoLink", "PolyObj", "SoundPlayer"})
        EXPECT_EQ(Registered(Name), Case.bRune) << Case.Exec << " " << Name;
    EXPECT_TRUE(Registered("Actor"));
}

// The four rows cover each combination of the two flags, so the sets are shown to be independent
// of each other.
INSTANTIATE_TEST_SUITE_P(Games, RegistrationGameSetTest,
                         ::testing::Values(FGameSetCase{"UnrealTournament", false, false},
                                           FGameSetCase{"DeusEx", true, false}, FGameSetCase{"Rune", false, true},
                                           FGameSetCase{"Tessera", true, true}),
                         [](const ::testing::TestParamInfo<FGameSetCase>& Info) { return std::string(Info.param.Exec); });

TEST(RegistrationWithoutActorTest, ActorWithoutAnExportIsNotReadAtStart)
{
    // Handed to Start to replace the engine package with an empty one, so that the native Actor
    // finds no export. The lambda must return void, as ASSERT_TRUE leaves it with a plain return.
    const auto EngineWithoutActor = [](const std::string& SystemDir) {
        ASSERT_TRUE(FixtureGame::EmptyPackage("Engine").WriteFile(SystemDir + "/Engine.u"));
    };
    // The tag sets this variant apart from a normal start of the same game, so both calls must
    // pass the same one.
    if (!FixtureGame::CanStart("UnrealTournament", "no-actor"))
        GTEST_SKIP() << "this process started another game; run the test on its own";
    ASSERT_TRUE(FixtureGame::Start("UnrealTournament", EngineWithoutActor, "no-actor"));

    UClass* Actor = UObject::FindClass(FName(FName::CreateName("Actor", 0)));
    ASSERT_NE(Actor, nullptr);
    EXPECT_EQ(Actor->Export, nullptr);
    EXPECT_EQ(Actor->ObjectFlags, 0x400u);
    // Registered but not read: the opposite of what ActorIsReadAtStartWhenItIsBound expects.
    EXPECT_TRUE(Actor->bPendingLoad);
    EXPECT_EQ(Actor->Pkg, UPackage::StaticLoadPackage("Engine"));
    EXPECT_EQ(FixtureGame::StartLog().find("[!]"), std::string::npos) << FixtureGame::StartLog();
}

} // namespace
