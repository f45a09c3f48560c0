// Object loading on fixture packages: export rows, names, references, imports across
// packages, the moved-object fallback and the refusals of malformed references.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kestrel/core/USystem.h"
#include "kestrel/object/UClass.h"
#include "kestrel/object/UObject.h"
#include "kestrel/object/UProperty.h"
#include "kestrel/package/UPackage.h"
#include "support/FieldWriters.h"
#include "support/FixtureGame.h"
#include "support/PackageBuilder.h"
#include "support/TestSupport.h"

// A native test class that counts its reads. Its data, after the property list: a u32 marker
// and a compact object reference, which it loads (expecting ReferenceClass, bLoad clear).
class UCountedThing : public UObject
{
    DECLARE_NATIVE_CLASS(UCountedThing, UObject)
public:
    // Shared by all instances, and null means no expectation. A test that sets it must put it back
    // to null, or the references read by later tests are checked against a leftover class.
    static inline UClass* ReferenceClass = nullptr;
    // Raised on entry to Load, before its early return, so 0 means Load was never called and 2
    // would show a second read.
    int LoadCount = 0;
    uint32_t Marker = 0;
    // Stays null when the stored reference is 0 and also when the loader refuses the target.
    // During Load the target may itself be only partly read, so only the pointer is kept and none
    // of its fields are looked at.
    UObject* Referenced = nullptr;

    void Load() override
    {
        // Must come first: it consumes what precedes the marker, such as the property list.
        // Reading the marker earlier would take the list's bytes for it.
        Super::Load();
        ++LoadCount;
        // Without a load in progress and an open file there is nothing to read; the call is still
        // counted.
        if (!bLoading || !PkgFile)
            return;
        // The marker and then the reference, in the order WriteThing writes them. The two must
        // change together.
        FCompactIndex Ref;
        *PkgFile >> Marker >> Ref;
        // Reference 0 means no object. A positive value n names export row n and a negative value
        // -n names import row n, both counted from 1.
        if (Ref.Value != 0)
            Referenced = LoadObject(Ref.Value, ReferenceClass, nullptr, false);
    }
};

// Fixture packages reach the class through these two strings: ThingClass imports CountedThing from
// Core, and the log lines print the name without its leading U.
IMPLEMENT_NATIVE_CLASS(UCountedThing, "CountedThing", "Core", 0x100, nullptr, 0)

namespace
{

class LoaderTest : public ::testing::Test
{
protected:
    // Runs before each test, so both calls must also succeed when repeated in one process. A
    // failed assertion here keeps the test body from running.
    void SetUp() override
    {
        ASSERT_TRUE(FixtureGame::Start());
        ASSERT_TRUE(UCountedThing::StaticClassInit());
    }

    // Name is what the imports of other packages and the expected log lines use for the package,
    // so each test picks names that no other test here installs. Callers check the result for
    // null.
    static UPackage* Open(const std::string& Name, PackageBuilder& Builder)
    {
        return FixtureGame::InstallPackage(Name, Builder);
    }

    // Data of a CountedThing: an empty property list, the marker and a reference.
    static void WriteThing(PackageBuilder& B, int32_t Export, uint32_t Marker, int32_t Ref = 0)
    {
        // The name None alone ends the property list, which makes it empty. Data continues
        // whatever the row already holds; the state frame test relies on this to put a frame in
        // front of the list.
        B.Data(Export).Compact(B.Name("None")).U32(Marker).Compact(Ref);
    }

    static int32_t ThingClass(PackageBuilder& B)
    {
        // Import takes the package and name of the row's class, then the row's own name and its
        // outer. The Core row has to exist first, because the class row stores its reference as
        // outer; in a new builder the two become -1 and -2.
        const int32_t Core = B.Import("Core", "Package", "Core");
        return B.Import("Core", "Class", "CountedThing", Core);
    }

    static UCountedThing* Thing(UObject* Obj)
    {
        // A null object is recorded as a failure, but an object of another class only yields null.
        // The cast is unchecked and relies on the exact class comparison, so callers assert on the
        // result before using it.
        EXPECT_NE(Obj, nullptr);
        return Obj && Obj->Class == UCountedThing::ObjectClass ? static_cast<UCountedThing*>(Obj) : nullptr;
    }

    // Loading Ref gives nothing, and the log holds exactly Line.
    static void ExpectRefused(UPackage* Pkg, int32_t Ref, const std::string& Line)
    {
        // A capture of its own for each call, compared as a whole, so an extra line fails the
        // check just as a missing one does.
        LogCapture Log;
        EXPECT_EQ(UObject::StaticLoadObject(Pkg, Ref, nullptr, nullptr, true), nullptr) << Line;
        EXPECT_EQ(Log.Text(), Line);
    }
};

TEST_F(LoaderTest, AnExportIsMadeOnceAndReadOnce)
{
    PackageBuilder B;
    const int32_t Class = ThingClass(B);
    // Export returns references counted from 1 in the order of the calls: Thing1 is 1, Loop is 2
    // and Hollow, whose result is not kept, is 3.
    const int32_t Thing1 = B.Export("Thing1", Class);
    const int32_t Loop = B.Export("Loop", Class);
    WriteThing(B, Thing1, 0xC0FFEE);
    WriteThing(B, Loop, 7, Loop);   // refers to itself
    B.Export("Hollow", Class);      // no data at all
    UPackage* Pkg = Open("ReadOnce", B);
    ASSERT_NE(Pkg, nullptr);

    // Taken after the package is open, so that only objects made by the loads below count. The
    // next new object gets the old size as its index.
    const uint32_t Pool = UObject::ObjectPool->Size();
    // The last argument is false, yet the data is read: for an ordinary object the flag makes no
    // difference here, unlike for the script class in
    // ClassAskedForWithoutContentsIsMadeButNotRead.
    UCountedThing* First = Thing(UObject::StaticLoadObject(Pkg, "Thing1", nullptr, nullptr, false));
    ASSERT_NE(First, nullptr);
    EXPECT_EQ(First->LoadCount, 1);
    EXPECT_EQ(First->Marker, 0xC0FFEEu);
    EXPECT_FALSE(First->Export->bNeedsLoad);
    EXPECT_FALSE(First->bLoading);
    EXPECT_EQ(First->Pkg, Pkg);
    EXPECT_STREQ(First->Name.Data(), "Thing1");
    EXPECT_EQ(First->PoolIndex, static_cast<int32_t>(Pool));
    EXPECT_EQ(UObject::ObjectPool->Size(), Pool + 1);

    // Every form finds the same object and reads nothing more.
    EXPECT_EQ(UObject::StaticLoadObject(Pkg, &Pkg->Exports[0], nullptr, nullptr, true), First);
    // The same row asked for by reference with a matching expected class, and then through the
    // member function of an object in the package. Neither may add to the pool or to the read
    // count.
    EXPECT_EQ(UObject::StaticLoadObject(Pkg, Thing1, UCountedThing::ObjectClass, nullptr, true), First);
    EXPECT_EQ(First->LoadObject(Thing1, nullptr, nullptr, true), First);
    EXPECT_EQ(First->LoadCount, 1);
    EXPECT_EQ(UObject::ObjectPool->Size(), Pool + 1);

    // A row without data gives an object that is not read.
    const int32_t Empty = 3;
    UCountedThing* Hollow = Thing(UObject::StaticLoadObject(Pkg, Empty, nullptr, nullptr, true));
    ASSERT_NE(Hollow, nullptr);
    EXPECT_EQ(Hollow->LoadCount, 0);
    // With no data there is nothing left to read, so the row does not stay marked as waiting.
    EXPECT_FALSE(Hollow->Export->bNeedsLoad);

    // An object whose data refers to itself receives itself, partly read.
    UCountedThing* Self = Thing(UObject::StaticLoadObject(Pkg, Loop, nullptr, nullptr, false));
    ASSERT_NE(Self, nullptr);
    // Reference 2 is resolved while row 2 is still being read. The row must therefore hold its
    // object before its data is read, or this load would start itself again without end; a count
    // of 1 shows it was entered once.
    EXPECT_EQ(Self->Referenced, Self);
    EXPECT_EQ(Self->LoadCount, 1);
    EXPECT_EQ(Self->Marker, 7u);
}

// The class found for a row's class reference is remembered with the package: the same
// reference in another package, asked for in turn, names a class of its own.
TEST_F(LoaderTest, TheSameClassReferenceInTwoPackagesNamesTheClassOfEach)
{
    const char* const ClassNames[] = {"IntProperty", "FloatProperty"};
    UPackage* Pkgs[2] = {};
    for (int i = 0; i < 2; ++i)
    {
        // A new builder for each package gives both tables the same layout, so the class reference
        // is -2 in both while naming IntProperty in one and FloatProperty in the other.
        PackageBuilder B;
        const int32_t Core = B.Import("Core", "Package", "Core");
        const int32_t Class = B.Import("Core", "Class", ClassNames[i], Core);
        // The test proves nothing unless both packages use the same number, so this is asserted
        // rather than assumed.
        ASSERT_EQ(Class, -2);
        for (const char* Name : {"First", "Second", "Third"})
            B.Export(Name, Class);  // no data: made, not read
        Pkgs[i] = Open(i == 0 ? "IntRows" : "FloatRows", B);
        ASSERT_NE(Pkgs[i], nullptr);
    }
    // Names in the outer loop make the packages take turns: IntRows.First, FloatRows.First,
    // IntRows.Second and so on. A class remembered by reference alone would give FloatRows.First
    // the class IntProperty.
    for (const char* Name : {"First", "Second", "Third"})
        for (int i = 0; i < 2; ++i)
        {
            SCOPED_TRACE(std::string(Name) + " of " + ClassNames[i]);
            UObject* Obj = UObject::StaticLoadObject(Pkgs[i], Name, nullptr, nullptr, true);
            ASSERT_NE(Obj, nullptr);
            ASSERT_NE(Obj->Class, nullptr);
            EXPECT_STREQ(Obj->Class->Name.Data(), ClassNames[i]);
            EXPECT_EQ(Obj->Pkg, Pkgs[i]);
        }
}

// The same for script classes, which a row's class reference loads from their package: each
// package's reference names its own class, and a class that failed since is given to no row.
TEST_F(LoaderTest, ScriptClassesFoundForRowsAreTheClassesOfEachPackageWhileTheyHold)
{
    PackageBuilder B;
    CoreImports Core(B);
    const char* const ClassNames[] = {"Alpha", "Beta"};
    for (const char* Name : ClassNames)
    {
        // Class reference 0 marks the row as a class itself; the third argument is the class it
        // extends.
        const int32_t Class = B.Export(Name, 0, Core.Object);
        WriteClassWithDefaults(B, B.Data(Class), Extends(Core.Object));
    }
    ASSERT_NE(Open("Scripted", B), nullptr);

    UPackage* Users[2] = {};
    for (int i = 0; i < 2; ++i)
    {
        PackageBuilder U;
        // The inner Import runs first, so the package row is -1 and the class row -2 in both user
        // packages, with Alpha behind it in one and Beta in the other.
        const int32_t Class = U.Import("Core", "Class", ClassNames[i], U.Import("Core", "Package", "Scripted"));
        ASSERT_EQ(Class, -2);
        for (const char* Name : {"First", "Second", "Third"})
            U.Export(Name, Class);
        Users[i] = Open(i == 0 ? "AlphaUser" : "BetaUser", U);
        ASSERT_NE(Users[i], nullptr);
    }
    // Third is left out on purpose: it has to be a row without an object when it is asked for
    // after Alpha has failed.
    for (const char* Name : {"First", "Second"})
        for (int i = 0; i < 2; ++i)
        {
            SCOPED_TRACE(std::string(Name) + " of " + ClassNames[i]);
            UObject* Obj = UObject::StaticLoadObject(Users[i], Name, nullptr, nullptr, true);
            ASSERT_NE(Obj, nullptr);
            ASSERT_NE(Obj->Class, nullptr);
            EXPECT_STREQ(Obj->Class->Name.Data(), ClassNames[i]);
        }

    // Alpha fails: the rows that name it are not made any more.
    UObject* Alpha = UObject::StaticLoadObject(Users[0], "First", nullptr, nullptr, true)->Class;
    // Set by hand to stand for a class that failed after it was found. Two rows of AlphaUser have
    // already used Alpha, so the refusal below shows that a remembered class is checked again
    // before it is given out.
    Alpha->bBadData = true;
    LogCapture Log;
    EXPECT_EQ(UObject::StaticLoadObject(Users[0], "Third", nullptr, nullptr, true), nullptr);
    EXPECT_EQ(Log.Text(), "[!] Can't load object 'AlphaUser.Third', cannot load class\n");
    // BetaUser uses the same reference -2, and the failure of Alpha must not reach it.
    UObject* Beta = UObject::StaticLoadObject(Users[1], "Third", nullptr, nullptr, true);
    ASSERT_NE(Beta, nullptr);
    EXPECT_STREQ(Beta->Class->Name.Data(), "Beta");
    // Undoes the mark set by hand above, so Alpha is not left failed behind this test.
    Alpha->bBadData = false;
}

TEST_F(LoaderTest, StateFrameIsSkippedBeforeTheProperties)
{
    PackageBuilder B;
    const int32_t Class = ThingClass(B);
    // The fifth argument holds the row's flags. RF_HasStack is what tells the loader that a state
    // frame precedes the property list.
    const int32_t NoNode = B.Export("NoNode", Class, 0, 0, RF_HasStack);
    const int32_t WithNode = B.Export("WithNode", Class, 0, 0, RF_HasStack);
    // Node 0: no script position follows.
    B.Data(NoNode).Compact(0).Compact(3).U32(0xFFFFFFFF).U32(0xFFFFFFFF).I32(-1);
    WriteThing(B, NoNode, 11);
    // Node 5: a script position (a two-byte compact index) follows.
    B.Data(WithNode).Compact(5).Compact(3).U32(1).U32(2).I32(3).Compact(200);
    WriteThing(B, WithNode, 22);
    UPackage* Pkg = Open("StateFrames", B);
    ASSERT_NE(Pkg, nullptr);

    UCountedThing* First = Thing(UObject::StaticLoadObject(Pkg, "NoNode", nullptr, nullptr, false));
    UCountedThing* Second = Thing(UObject::StaticLoadObject(Pkg, "WithNode", nullptr, nullptr, false));
    ASSERT_NE(First, nullptr);
    ASSERT_NE(Second, nullptr);
    // The markers show where reading resumed. The first frame takes 14 bytes and the second 16,
    // because of its script position; skipping the same length for both would misplace one of the
    // reads.
    EXPECT_EQ(First->Marker, 11u);
    EXPECT_EQ(Second->Marker, 22u);
    EXPECT_EQ(First->ObjectFlags, static_cast<uint32_t>(RF_HasStack));
}

TEST_F(LoaderTest, NothingAndNoneYieldNullSilently)
{
    PackageBuilder B;
    const int32_t Class = ThingClass(B);
    // The row has a valid class and data, so its name is the only reason it gives nothing.
    const int32_t Named = B.Export("None", Class);
    WriteThing(B, Named, 1);
    UPackage* Pkg = Open("NoneRows", B);
    ASSERT_NE(Pkg, nullptr);

    LogCapture Log;
    // Three ways to ask for nothing: reference 0, the reference of the row named None, and a
    // pointer to that row. None of them may write to the log, as an absent object is not an error.
    EXPECT_EQ(UObject::StaticLoadObject(Pkg, 0, nullptr, nullptr, true), nullptr);
    EXPECT_EQ(UObject::StaticLoadObject(Pkg, Named, nullptr, nullptr, true), nullptr);
    EXPECT_EQ(UObject::StaticLoadObject(Pkg, &Pkg->Exports[0], nullptr, nullptr, true), nullptr);
    EXPECT_EQ(Log.Text(), "");
    // No object was made for the row and then hidden from the caller.
    EXPECT_EQ(Pkg->Exports[0].Obj, nullptr);
}

TEST_F(LoaderTest, WrongExpectedClassIsRefused)
{
    PackageBuilder B;
    const int32_t Thing1 = B.Export("Thing1", ThingClass(B));
    WriteThing(B, Thing1, 5);
    UPackage* Pkg = Open("WrongClass", B);
    ASSERT_NE(Pkg, nullptr);

    {
        LogCapture Log;
        // The expected class is unrelated to the actual one. The line names both, using the class
        // names without the prefix of the C++ types.
        EXPECT_EQ(UObject::StaticLoadObject(Pkg, "Thing1", UTextBuffer::ObjectClass, nullptr, true), nullptr);
        EXPECT_EQ(Log.Text(),
                  "[W] Object 'WrongClass.Thing1' was expected to be of type 'TextBuffer' but was 'CountedThing'\n");
    }
    // The refusal leaves no object on the row, and it is not remembered either: the same row loads
    // normally just below.
    EXPECT_EQ(Pkg->Exports[0].Obj, nullptr);
    // A base class is accepted, and so is no expectation.
    UObject* Obj = UObject::StaticLoadObject(Pkg, "Thing1", UObject::ObjectClass, nullptr, true);
    // Thing compares the class exactly, so this also shows that asking for the base class does not
    // change the class of the object that is made.
    ASSERT_NE(Thing(Obj), nullptr);
    EXPECT_EQ(UObject::StaticLoadObject(Pkg, "Thing1", nullptr, nullptr, true), Obj);
}

TEST_F(LoaderTest, AReferenceToAnObjectAlreadyReadIsStillCheckedAgainstItsExpectedClass)
{
    PackageBuilder B;
    const int32_t Class = ThingClass(B);
    const int32_t Target = B.Export("Target", Class);
    const int32_t Wrong = B.Export("Wrong", Class);
    const int32_t Right = B.Export("Right", Class);
    WriteThing(B, Target, 1);
    WriteThing(B, Wrong, 2, Target);
    WriteThing(B, Right, 3, Target);
    UPackage* Pkg = Open("ReadTargets", B);
    ASSERT_NE(Pkg, nullptr);
    // Loaded first, so that the references in Wrong and Right meet an object that is already made
    // and read, not a row still to be checked.
    UCountedThing* Read = Thing(UObject::StaticLoadObject(Pkg, "Target", nullptr, nullptr, true));
    ASSERT_NE(Read, nullptr);

    // From within the loads of the others: the target is made and read, and found again.
    UCountedThing::ReferenceClass = UTextBuffer::ObjectClass;
    LogCapture Log;
    UCountedThing* Refused = Thing(UObject::StaticLoadObject(Pkg, "Wrong", nullptr, nullptr, true));
    // Load takes the static at the moment it runs, so it may only change once the load of Wrong
    // has returned and before that of Right starts.
    UCountedThing::ReferenceClass = UObject::ObjectClass;
    UCountedThing* Accepted = Thing(UObject::StaticLoadObject(Pkg, "Right", nullptr, nullptr, true));
    UCountedThing::ReferenceClass = nullptr;
    ASSERT_NE(Refused, nullptr);
    ASSERT_NE(Accepted, nullptr);
    // Only the reference is refused. Wrong itself is made and read, and keeps a null pointer in
    // place of its target.
    EXPECT_EQ(Refused->Referenced, nullptr);
    EXPECT_EQ(Log.Text(),
              "[W] Object 'ReadTargets.Target' was expected to be of type 'TextBuffer' but was 'CountedThing'\n");
    EXPECT_EQ(Accepted->Referenced, Read);
    EXPECT_EQ(Read->LoadCount, 1);
}

TEST_F(LoaderTest, MissingNamesAndBadReferencesAreRefusedWithALine)
{
    PackageBuilder B;
    const int32_t Class = ThingClass(B);
    const int32_t Thing1 = B.Export("Thing1", Class);
    WriteThing(B, Thing1, 5);
    UPackage* Pkg = Open("BadRefs", B);
    ASSERT_NE(Pkg, nullptr);

    struct FCase
    {
        const char* What;
        int Ref;
        const char* Line;
    };
    // The package has two imports and one export, so -2 to 1 are the references inside its tables.
    // -3 is the first one past the imports, and 99 lies far past the exports.
    const FCase Cases[] = {
        {"export past the table", 99,
         "[W] Can't load object 99 of 'BadRefs', the reference lies outside its tables (2 imports, 1 exports)\n"},
        {"import past the table", -3,
         "[W] Can't load object -3 of 'BadRefs', the reference lies outside its tables (2 imports, 1 exports)\n"},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.What);
        ExpectRefused(Pkg, Case.Ref, Case.Line);
    }

    // A name is looked up rather than indexed, so a missing one gets a different line from a
    // reference outside the tables.
    LogCapture Log;
    EXPECT_EQ(UObject::StaticLoadObject(Pkg, "Nowhere", nullptr, nullptr, true), nullptr);
    EXPECT_EQ(Log.Text(), "[W] Can't load object 'BadRefs.Nowhere', object does not exist\n");
}

TEST_F(LoaderTest, ImportOuterChainsThatLoopOrEndElsewhereAreRefused)
{
    PackageBuilder B;
    const int32_t Core = B.Import("Core", "Package", "Core");
    const int32_t LoopA = B.Import("Core", "Package", "LoopA");
    const int32_t LoopB = B.Import("Core", "Package", "LoopB", LoopA);
    // LoopB does not exist when LoopA is added, so the loop is closed afterwards. Following the
    // outers from Looping gives LoopB, LoopA, LoopB and so on, never reaching 0.
    B.ImportAt(LoopA).Package = LoopB;
    const int32_t Looping = B.Import("Core", "CountedThing", "Looping", LoopB);
    // A row of class Class without an outer: the chain of Stray ends here, but not in a package,
    // which needs its own refusal.
    const int32_t NotPackage = B.Import("Core", "Class", "NotAPackage");
    const int32_t Stray = B.Import("Core", "CountedThing", "Stray", NotPackage);
    B.Export("Anchor", B.Import("Core", "Class", "CountedThing", Core));
    // Row 1 is Anchor and 0 is its marker; the reference is left at its default.
    WriteThing(B, 1, 0);
    UPackage* Pkg = Open("BadImports", B);
    ASSERT_NE(Pkg, nullptr);

    ExpectRefused(Pkg, Looping, "[!] Can't load object 'BadImports.Looping', its chain of outers loops\n");
    ExpectRefused(Pkg, Stray,
                  "[!] Can't load object 'BadImports.Stray', its chain of outers does not end in a package\n");
}

// Exports whose outers loop are refused the same way; groups a few deep still load.
TEST_F(LoaderTest, ExportOuterChainsThatLoopAreRefused)
{
    PackageBuilder B;
    const int32_t Thing = ThingClass(B);
    const int32_t GroupA = B.Export("GroupA", Thing);
    const int32_t GroupB = B.Export("GroupB", Thing, 0, GroupA);
    // Closes the loop as in the import test: GroupA lies in GroupB and GroupB in GroupA. The two
    // groups are then refused themselves, as is Looping inside them.
    B.ExportAt(GroupA).Package = GroupB;
    const int32_t Looping = B.Export("Looping", Thing, 0, GroupB);
    int32_t Outer = 0;
    // Each level becomes the outer of the next, from Level0 at the top to Level7, so Deep has
    // eight outers. A loop check with too small a limit would refuse it.
    for (int Depth = 0; Depth < 8; ++Depth)
        Outer = B.Export("Level" + std::to_string(Depth), Thing, 0, Outer);
    const int32_t Deep = B.Export("Deep", Thing, 0, Outer);
    // Works because the references are consecutive: two groups, Looping, eight levels and Deep
    // make rows 1 to 12. Each row gets its own reference as marker.
    for (int32_t Ref = 1; Ref <= Deep; ++Ref)
        WriteThing(B, Ref, static_cast<uint32_t>(Ref));
    UPackage* Pkg = Open("LoopingGroups", B);
    ASSERT_NE(Pkg, nullptr);

    for (int32_t Ref : {GroupA, GroupB, Looping})
    {
        LogCapture Log;
        EXPECT_EQ(UObject::StaticLoadObject(Pkg, Ref, nullptr, nullptr, true), nullptr) << Ref;
        EXPECT_NE(Log.Text().find("its chain of outers loops"), std::string::npos) << Log.Text();
    }
    EXPECT_NE(UObject::StaticLoadObject(Pkg, Deep, nullptr, nullptr, true), nullptr);
}

TEST_F(LoaderTest, ClassImportResolvesToTheNativeClass)
{
    PackageBuilder B;
    const int32_t Core = B.Import("Core", "Package", "Core");
    const int32_t Object = B.Import("Core", "Class", "Object", Core);
    // Written in lower case on purpose: the name still has to find the class Subsystem.
    const int32_t Subsystem = B.Import("Core", "Class", "subsystem", Core);
    B.Export("Anchor", B.Import("Core", "Class", "CountedThing", Core));
    WriteThing(B, 1, 0);
    UPackage* Pkg = Open("ClassImports", B);
    ASSERT_NE(Pkg, nullptr);

    // The import must yield the very class object that the C++ type points to, not a second one
    // made from the package.
    EXPECT_EQ(UObject::StaticLoadObject(Pkg, Object, UClass::ObjectClass, nullptr, false), UObject::ObjectClass);

    // Subsystem is bound to its export at start-up but read only on first use.
    UClass* Native = USubsystem::ObjectClass;
    ASSERT_NE(Native, nullptr);
    ASSERT_NE(Native->Export, nullptr);
    // A precondition of the rest: if anything had read Subsystem before this point, both flags
    // would be clear already and the test could not show the first use.
    EXPECT_TRUE(Native->bPendingLoad);
    EXPECT_TRUE(Native->Export->bNeedsLoad);
    // The contents are not asked for, but a native class still waiting for its read is read all
    // the same. A script class in the same call stays unread.
    EXPECT_EQ(UObject::StaticLoadObject(Pkg, Subsystem, UClass::ObjectClass, nullptr, false), Native);
    EXPECT_FALSE(Native->bPendingLoad);
    EXPECT_FALSE(Native->Export->bNeedsLoad);
    ASSERT_NE(Native->Children, nullptr);
    EXPECT_STREQ(Native->Children->Name.Data(), "ExecVtbl");
    UField* ExecVtbl = Native->Children;
    ASSERT_NE(Native->DefaultObject, nullptr);
    // The default object shares the field list of its class, so both must point to the same first
    // field.
    EXPECT_EQ(Native->DefaultObject->Fields, ExecVtbl);

    // Afterwards it is returned unchanged.
    LogCapture Log;
    // Asking with contents this time must not read the class again, which would replace its list
    // of children.
    EXPECT_EQ(UObject::StaticLoadObject(Pkg, Subsystem, UClass::ObjectClass, nullptr, true), Native);
    EXPECT_EQ(Native->Children, ExecVtbl);
    EXPECT_EQ(Log.Text(), "");
}

TEST_F(LoaderTest, ObjectImportIsFoundInItsPackageByNameClassAndOuter)
{
    PackageBuilder A;
    const int32_t Class = ThingClass(A);
    const int32_t Group = A.Export("Group", A.Import("Core", "Class", "Package", A.Import("Core", "Package", "Core")));
    // Placed before the grouped row, so a search by name and class alone would stop here and
    // return marker 1.
    const int32_t Decoy = A.Export("Shared", Class);             // same name, other outer
    const int32_t InGroup = A.Export("Shared", Class, 0, Group);
    A.Data(Group).Compact(A.Name("None"));
    WriteThing(A, Decoy, 1);
    WriteThing(A, InGroup, 2);
    UPackage* Alpha = Open("Alpha", A);
    ASSERT_NE(Alpha, nullptr);

    PackageBuilder B;
    // The package is installed as Alpha and imported as alpha, so finding it must not depend on
    // case.
    const int32_t AlphaPkg = B.Import("Core", "Package", "alpha");
    const int32_t AlphaGroup = B.Import("Core", "Package", "Group", AlphaPkg);
    const int32_t Direct = B.Import("Core", "CountedThing", "Shared", AlphaPkg);
    const int32_t Grouped = B.Import("Core", "CountedThing", "Shared", AlphaGroup);
    B.Export("Anchor", ThingClass(B));
    WriteThing(B, 1, 0);
    UPackage* Beta = Open("Beta", B);
    ASSERT_NE(Beta, nullptr);

    // Needs the whole chain of outers to match: Shared within Group within alpha.
    UCountedThing* FromGroup = Thing(UObject::StaticLoadObject(Beta, Grouped, nullptr, nullptr, true));
    ASSERT_NE(FromGroup, nullptr);
    EXPECT_EQ(FromGroup->Pkg, Alpha);
    EXPECT_EQ(FromGroup->Marker, 2u);
    // References count from 1 and the table from 0: InGroup is 3, so its row is Exports[2].
    EXPECT_EQ(FromGroup, Alpha->Exports[static_cast<uint32_t>(InGroup - 1)].Obj);

    // The outer is the package itself, so only the row without a group matches, which is the one
    // with marker 1.
    UCountedThing* FromTop = Thing(UObject::StaticLoadObject(Beta, Direct, nullptr, nullptr, true));
    ASSERT_NE(FromTop, nullptr);
    EXPECT_EQ(FromTop->Marker, 1u);
    EXPECT_EQ(UObject::StaticLoadObject(Beta, Direct, UCountedThing::ObjectClass, nullptr, true), FromTop);
    EXPECT_EQ(FromTop->LoadCount, 1);
}

TEST_F(LoaderTest, MovedObjectsAreFoundInTheSisterPackage)
{
    PackageBuilder I;
    const int32_t OnlyInI = I.Export("OnlyInI", ThingClass(I));
    WriteThing(I, OnlyInI, 10);
    ASSERT_NE(Open("UnrealI", I), nullptr);

    PackageBuilder S;
    const int32_t OnlyInShare = S.Export("OnlyInShare", ThingClass(S));
    WriteThing(S, OnlyInShare, 20);
    ASSERT_NE(Open("UnrealShare", S), nullptr);

    PackageBuilder G;
    G.Export("Anchor", ThingClass(G));
    WriteThing(G, 1, 0);
    ASSERT_NE(Open("Gamma", G), nullptr);

    PackageBuilder B;
    const int32_t UnrealI = B.Import("Core", "Package", "UnrealI");
    const int32_t UnrealShare = B.Import("Core", "Package", "UnrealShare");
    const int32_t Gamma = B.Import("Core", "Package", "Gamma");
    // Each of these two imports names the package that lacks the object, while the other one has
    // it. This covers the fallback in both directions.
    const int32_t AskI = B.Import("Core", "CountedThing", "OnlyInShare", UnrealI);
    const int32_t AskShare = B.Import("Core", "CountedThing", "OnlyInI", UnrealShare);
    // Gamma has no sister package, so the same kind of miss has to end in a refusal.
    const int32_t AskGamma = B.Import("Core", "CountedThing", "Missing", Gamma);
    B.Export("Anchor", ThingClass(B));
    WriteThing(B, 1, 0);
    UPackage* Pkg = Open("Mover", B);
    ASSERT_NE(Pkg, nullptr);

    LogCapture Log;
    UCountedThing* FromShare = Thing(UObject::StaticLoadObject(Pkg, AskI, nullptr, nullptr, true));
    UCountedThing* FromI = Thing(UObject::StaticLoadObject(Pkg, AskShare, nullptr, nullptr, true));
    ASSERT_NE(FromShare, nullptr);
    ASSERT_NE(FromI, nullptr);
    EXPECT_EQ(FromShare->Marker, 20u);
    EXPECT_EQ(FromI->Marker, 10u);
    // An object found in the sister package counts as a normal load; the first, failed search must
    // not leave a line.
    EXPECT_EQ(Log.Text(), "");

    LogCapture Miss;
    EXPECT_EQ(UObject::StaticLoadObject(Pkg, AskGamma, nullptr, nullptr, true), nullptr);
    EXPECT_EQ(Miss.Text(), "[!] Can't load object 'Gamma.Missing', object does not exist\n");
}

TEST_F(LoaderTest, MissingPackagesAndClassesAreReported)
{
    PackageBuilder B;
    const int32_t Lost = B.Import("Core", "Package", "LostPackage");
    const int32_t FromLost = B.Import("Core", "CountedThing", "Thing", Lost);
    // The outer of this row, Core, is there, and only the package of its class is missing. The
    // refusal therefore comes from the class and says so, while FromLost fails on the package of
    // the object.
    const int32_t StrangeClass = B.Import("LostPackage", "Strange", "Thing", B.Import("Core", "Package", "Core"));
    B.Export("Anchor", ThingClass(B));
    WriteThing(B, 1, 0);
    UPackage* Pkg = Open("Missing", B);
    ASSERT_NE(Pkg, nullptr);

    ExpectRefused(Pkg, FromLost, "[!] Can't load object 'LostPackage.Thing', package is missing\n");
    ExpectRefused(Pkg, StrangeClass, "[!] Can't load class 'LostPackage.Strange', package is missing\n");
}

// A script class: Class 0, extends Core.Object, no fields of its own.
void WriteScriptClass(PackageBuilder& B, int32_t Export, int32_t Super)
{
    // Super goes into the data of the class. The callers also give the same reference to the
    // export row, and the two have to agree.
    WriteClassWithDefaults(B, B.Data(Export), Extends(Super));
}

TEST_F(LoaderTest, ClassAskedForWithoutContentsIsMadeButNotRead)
{
    PackageBuilder B;
    const int32_t Object = B.Import("Core", "Class", "Object", B.Import("Core", "Package", "Core"));
    const int32_t Lazy = B.Export("LazyClass", 0, Object);
    WriteScriptClass(B, Lazy, Object);
    UPackage* Pkg = Open("Lazy", B);
    ASSERT_NE(Pkg, nullptr);

    // Without contents the caller gets a class object that may be pointed to but not used: its
    // super class and default object are still null, and the row stays marked as unread.
    UObject* Made = UObject::StaticLoadObject(Pkg, Lazy, UClass::ObjectClass, nullptr, false);
    ASSERT_NE(Made, nullptr);
    EXPECT_EQ(Made->Class, UClass::ObjectClass);
    EXPECT_TRUE(Pkg->Exports[0].bNeedsLoad);
    UClass* LazyClass = static_cast<UClass*>(Made);
    EXPECT_EQ(LazyClass->SuperField, nullptr);
    EXPECT_EQ(LazyClass->DefaultObject, nullptr);

    // Asked for again without contents: unchanged; with contents: read now.
    EXPECT_EQ(UObject::StaticLoadObject(Pkg, Lazy, UClass::ObjectClass, nullptr, false), Made);
    EXPECT_TRUE(Pkg->Exports[0].bNeedsLoad);
    // The same object is filled in place, so pointers handed out before the read stay valid and
    // see the contents.
    EXPECT_EQ(UObject::StaticLoadObject(Pkg, Lazy, UClass::ObjectClass, nullptr, true), Made);
    EXPECT_FALSE(Pkg->Exports[0].bNeedsLoad);
    EXPECT_EQ(LazyClass->SuperField, UObject::ObjectClass);
    EXPECT_EQ(LazyClass->SuperClass, UObject::ObjectClass);
    EXPECT_NE(LazyClass->DefaultObject, nullptr);
}

TEST_F(LoaderTest, ObjectOfAScriptClassReadsItsClassFirstAndStartsFromItsDefaults)
{
    PackageBuilder B;
    const int32_t Object = B.Import("Core", "Class", "Object", B.Import("Core", "Package", "Core"));
    const int32_t ScriptClass = B.Export("ScriptThing", 0, Object);
    // A positive class reference: the class is export 1 of the same package, not an import.
    const int32_t Instance = B.Export("Instance", ScriptClass);
    WriteScriptClass(B, ScriptClass, Object);
    B.Data(Instance).Compact(B.Name("None"));
    UPackage* Pkg = Open("ScriptObjects", B);
    ASSERT_NE(Pkg, nullptr);

    // Contents are not asked for, yet the class must be read in full first, since the new object
    // takes its field list and defaults from it. The cleared flag on row 1 below shows that it
    // was.
    UObject* Obj = UObject::StaticLoadObject(Pkg, "Instance", nullptr, nullptr, false);
    ASSERT_NE(Obj, nullptr);
    UClass* Class = static_cast<UClass*>(Pkg->Exports[0].Obj);
    ASSERT_NE(Class, nullptr);
    EXPECT_EQ(Obj->Class, Class);
    EXPECT_FALSE(Pkg->Exports[0].bNeedsLoad);
    EXPECT_EQ(Obj->Fields, Class->Children);
    EXPECT_EQ(Obj->Export, &Pkg->Exports[1]);
    EXPECT_FALSE(Obj->bLoading);
}

TEST_F(LoaderTest, ClassThatExtendsItselfStopsAtTheNestingLimit)
{
    PackageBuilder B;
    // The row needs its own reference before Export has returned it. The literal 1 is right only
    // because this is the first export of the builder.
    const int32_t Self = B.Export("Ouroboros", 0, 1);
    WriteScriptClass(B, Self, Self);
    UPackage* Pkg = Open("Ouroboros", B);
    ASSERT_NE(Pkg, nullptr);

    LogCapture Log;
    // The result is not checked; what matters is that the call returns at all, reports the limit
    // and unwinds.
    UObject::StaticLoadObject(Pkg, Self, UClass::ObjectClass, nullptr, true);
    const std::string Text = Log.Text();
    // Searched for rather than compared as a whole, since the levels above the limit may add lines
    // of their own.
    EXPECT_NE(Text.find("[!] Can't load object 'Ouroboros.Ouroboros', loads nest deeper than 256\n"),
              std::string::npos);
    // Every nested load must take back its step in depth even when it fails, or later loads would
    // start closer to the limit.
    EXPECT_EQ(UObject::LoadDepth, 0);
}

} // namespace

TEST_F(LoaderTest, LongChainsOfReferencesLoadWithoutDeepNesting)
{
    // Each thing names the next, as the actors of a level name the next navigation point.
    constexpr int Count = 2000;
    PackageBuilder B;
    const int32_t Class = ThingClass(B);
    std::vector<int32_t> Things;
    for (int i = 0; i < Count; ++i)
        Things.push_back(B.Export("Link" + std::to_string(i), Class));
    // The rows are all added before any data is written, so each link can name the one after it.
    // Link i carries marker i, and the last one holds reference 0, which ends the chain.
    for (int i = 0; i < Count; ++i)
        WriteThing(B, Things[i], static_cast<uint32_t>(i), i + 1 < Count ? Things[i + 1] : 0);
    UPackage* Pkg = Open("LongChain", B);
    ASSERT_NE(Pkg, nullptr);

    LogCapture Log;
    // A shared high-water mark, cleared so that it covers only the load below and not the deepest
    // load of an earlier test.
    UObject::DeepestLoadDepth = 0;
    UCountedThing* First = Thing(UObject::StaticLoadObject(Pkg, Things[0], nullptr, nullptr, false));
    EXPECT_EQ(Log.Text(), "");
    ASSERT_NE(First, nullptr);
    // The depth may pass ReadNowDepth by two at most, however long the chain is. Links beyond that
    // have to be read later, and the empty PendingReads shows that none is still waiting when the
    // outermost call returns.
    EXPECT_LE(UObject::DeepestLoadDepth, UObject::ReadNowDepth + 2);
    EXPECT_TRUE(UObject::PendingReads.IsEmpty());

    // Once the outermost load returns, every link has been read once, in place.
    int Links = 0;
    // The cast is unchecked; every row of this package is a CountedThing. Since each marker must
    // equal the position in the chain, a reference back to an earlier link fails the marker check
    // and ends the walk.
    for (UCountedThing* Link = First; Link; Link = static_cast<UCountedThing*>(Link->Referenced), ++Links)
    {
        ASSERT_EQ(Link->LoadCount, 1) << Links;
        ASSERT_EQ(Link->Marker, static_cast<uint32_t>(Links));
        ASSERT_FALSE(Link->Export->bNeedsLoad);
    }
    // Catches a chain that is cut short by a null reference, which the checks inside the loop
    // cannot see.
    EXPECT_EQ(Links, Count);
}
