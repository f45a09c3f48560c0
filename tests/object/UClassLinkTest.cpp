// Completing loaded classes: inherited-field linking, the default-property queue, classes
// loaded while another is read, ClassIsA, object creation and the room given to script
// properties of native classes. Uses the registered core classes of the fixture game.
#include <cstddef>
#include <functional>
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

// Writes small packages with PackageBuilder, opens them, asks for one class and then checks what
// the load left behind: field chains, offsets, sizes and default values. The numbers returned by
// B.Export are references stored in the package, and the helpers turn them into the loaded objects
// through the export table without loading anything, so a test has to load a class before it looks
// at its parts. Tests of single rules build UClass and UField objects by hand instead. The load
// queues, the fault counter and the Core classes are shared by the whole process, so faults are
// compared with an earlier count and queues are expected to be empty after a load.
class ClassLinkTest : public FixturePackageTest
{
protected:
    // Loads the class and expects nothing logged on the way.
    static UClass* LoadClassQuietly(UPackage* Pkg, const char* Name)
    {
        // The capture has to exist before the load starts. The check on its text does not abort,
        // so the class is still returned and the caller's own null check runs.
        LogCapture Log;
        UClass* Class = LoadClass(Pkg, Name);
        EXPECT_EQ(Log.Text(), "") << Name;
        return Class;
    }

    // Export references count from one: reference 1 is Exports[0]. Zero and import references are
    // not valid here, and the cast is unchecked, so Ref must name a class export.
    static UClass* ClassAt(UPackage* Pkg, int32_t Ref) { return static_cast<UClass*>(Pkg->Exports[Ref - 1].Obj); }
    static UProperty* PropertyAt(UPackage* Pkg, int32_t Ref)
    {
        return static_cast<UProperty*>(Pkg->Exports[Ref - 1].Obj);
    }

    static int32_t IntDefault(UClass* Class, UProperty* Property)
    {
        // The property may belong to a parent, since a parent's fields keep their offsets in the
        // subclass. It must have been given room: an offset of -1 would become a huge size_t.
        return ValueAt<int32_t>(Class->DefaultObject, static_cast<size_t>(Property->Offset));
    }
};

TEST_F(ClassLinkTest, InheritedFieldsFollowTheOwnOnes)
{
    // Each stored chain ends with 0 at the last own field, as C2 does here. Linking then continues
    // that end with the parent's first field, which gives C1, C2, P1, G1 and after them the fields
    // of Object.
    PackageBuilder B;
    CoreImports Core(B);
    const int32_t G = B.Export("Grand", 0, Core.Object);
    const int32_t G1 = B.Export("G1", Core.IntProperty, 0, G);
    const int32_t P = B.Export("Parent", 0, G);
    const int32_t P1 = B.Export("P1", Core.IntProperty, 0, P);
    const int32_t C = B.Export("Child", 0, P);
    const int32_t C1 = B.Export("C1", Core.IntProperty, 0, C);
    const int32_t C2 = B.Export("C2", Core.IntProperty, 0, C);
    WriteClassWithDefaults(B, B.Data(G), Extends(Core.Object, G1));
    WriteIntProperty(B, B.Data(G1), Property(0));
    WriteClassWithDefaults(B, B.Data(P), Extends(G, P1));
    WriteIntProperty(B, B.Data(P1), Property(0));
    WriteClassWithDefaults(B, B.Data(C), Extends(P, C1));
    WriteIntProperty(B, B.Data(C1), Property(C2));
    WriteIntProperty(B, B.Data(C2), Property(0));

    UPackage* Pkg = Open(B, "Linking");
    ASSERT_NE(Pkg, nullptr);
    UClass* Child = LoadClass(Pkg, "Child");
    ASSERT_NE(Child, nullptr);

    std::vector<std::string> Names;
    // Five names cover the four script fields and the first field of Object; the limit keeps the
    // rest of Object's chain out of the comparison.
    for (UField* Field = Child->Children; Field && Names.size() < 5; Field = Field->Next)
        Names.push_back(Field->Name.Data());
    EXPECT_EQ(Names, (std::vector<std::string>{"C1", "C2", "P1", "G1", UObject::ObjectClass->Children->Name.Data()}));
    // The same pointer, not a copy: the tail of the chain is shared by all classes below Object,
    // so a changed Next in it would show in each of them.
    EXPECT_EQ(PropertyAt(Pkg, G1)->Next, UObject::ObjectClass->Children);
    for (int32_t Ref : {G, P, C})
    {
        EXPECT_TRUE(ClassAt(Pkg, Ref)->bChildrenLinked);
        EXPECT_EQ(ClassAt(Pkg, Ref)->DefaultObject->Fields, ClassAt(Pkg, Ref)->Children);
    }
    EXPECT_EQ(Child->SuperClass, ClassAt(Pkg, P));
    EXPECT_EQ(Child->ClassConstructor, UObject::ObjectClass->ClassConstructor);
    EXPECT_TRUE(UClass::DefPropQueue.empty());
}

// A damaged package whose class chain runs into another package's fields would link its
// inherited fields behind them and lay them out anew, changing every class of that package.
TEST_F(ClassLinkTest, FieldsOfAnotherPackageAreNeverLinkedIntoAChain)
{
    UField* Foreign = UObject::ObjectClass->Children;
    ASSERT_NE(Foreign, nullptr);
    // Taken before a damaged package is loaded. Address and next are kept together, so a rewired
    // chain shows even when its length is unchanged.
    std::vector<std::pair<UField*, UField*>> Chain;   // each Core field and its next
    std::vector<int32_t> Offsets;
    for (UField* Field = Foreign; Field; Field = Field->Next)
    {
        Chain.emplace_back(Field, Field->Next);
        if (Field->IsA(UProperty::ObjectClass))
            Offsets.push_back(static_cast<UProperty*>(Field)->Offset);
    }

    for (bool bAsFirstChild : {true, false})
    {
        SCOPED_TRACE(bAsFirstChild ? "first child" : "next field");
        PackageBuilder B;
        CoreImports Core(B);
        // Class and name come from the live field, so the import resolves to that very field
        // whichever one Core has first.
        const int32_t Stolen = B.Import("Core", Foreign->Class->Name.Data(), Foreign->Name.Data(), Core.Object);
        const int32_t Base = B.Export("Base", 0, Core.Object);
        const int32_t Base1 = B.Export("Base1", Core.IntProperty, 0, Base);
        const int32_t Thief = B.Export("Thief", 0, Base);
        const int32_t Own = B.Export("Own", Core.IntProperty, 0, Thief);
        WriteClassWithDefaults(B, B.Data(Base), Extends(Core.Object, Base1));
        WriteIntProperty(B, B.Data(Base1), Property(0));
        // In the first pass the class starts directly with the Core field and Own is not part of
        // its chain. In the second the chain is Own and then the Core field, so the fault lies one
        // step further in, and the expected message names Own instead of Thief.
        WriteClassWithDefaults(B, B.Data(Thief), Extends(Base, bAsFirstChild ? Stolen : Own));
        WriteIntProperty(B, B.Data(Own), Property(Stolen));

        UPackage* Pkg = Open(B, bAsFirstChild ? "StealsFirst" : "StealsNext");
        ASSERT_NE(Pkg, nullptr);
        const uint64_t Faults = UObject::DataFaults;
        LogCapture Log;
        EXPECT_EQ(LoadClass(Pkg, "Thief"), nullptr);
        EXPECT_NE(Log.Text().find(std::string(bAsFirstChild ? "First child" : "Next field") + " of '" +
                                  (bAsFirstChild ? "Thief" : "Own") + "' belongs to another package"),
                  std::string::npos)
            << Log.Text();
        EXPECT_GT(UObject::DataFaults, Faults);
        // The parent, read on the way, is whole.
        ASSERT_NE(LoadClass(Pkg, "Base"), nullptr);

        size_t Index = 0;
        // The index limit ends the walk if the chain has grown. Growth still shows, because the
        // last remembered pair has a null next; a chain that became shorter fails the count after
        // the loop.
        for (UField* Field = Foreign; Field && Index < Chain.size(); Field = Field->Next, ++Index)
            EXPECT_EQ(std::make_pair(Field, Field->Next), Chain[Index]) << Field->Name.Data();
        EXPECT_EQ(Index, Chain.size());
        std::vector<int32_t> After;
        for (UField* Field = Foreign; Field; Field = Field->Next)
            if (Field->IsA(UProperty::ObjectClass))
                After.push_back(static_cast<UProperty*>(Field)->Offset);
        EXPECT_EQ(After, Offsets);
    }
}

TEST_F(ClassLinkTest, ParentDefaultsAreReadFirstAndCopiedIntoTheChild)
{
    // Derived sets Value again and leaves Other out, so 7 can reach it only by copying the
    // defaults of Base. The order matters for Value: 5 is copied first and 6 is read over it,
    // while a copy made after the read would put 5 back.
    PackageBuilder B;
    CoreImports Core(B);
    const int32_t A = B.Export("Base", 0, Core.Object);
    const int32_t Value = B.Export("Value", Core.IntProperty, 0, A);
    const int32_t Other = B.Export("Other", Core.IntProperty, 0, A);
    const int32_t BRef = B.Export("Derived", 0, A);
    const int32_t Extra = B.Export("Extra", Core.IntProperty, 0, BRef);
    WriteClass(B, B.Data(A), Extends(Core.Object, Value));
    // The default list follows the class body in the same export data, so it has to be written
    // after WriteClass. Classes without defaults of their own use WriteClassWithDefaults.
    PropertyListWriter(B, B.Data(A)).Int("Value", 5).Int("Other", 7).End();
    WriteIntProperty(B, B.Data(Value), Property(Other));
    WriteIntProperty(B, B.Data(Other), Property(0));
    WriteClass(B, B.Data(BRef), Extends(A, Extra));
    PropertyListWriter(B, B.Data(BRef)).Int("Value", 6).Int("Extra", 9).End();
    WriteIntProperty(B, B.Data(Extra), Property(0));

    UPackage* Pkg = Open(B, "Defaults");
    ASSERT_NE(Pkg, nullptr);
    UClass* Derived = LoadClassQuietly(Pkg, "Derived");
    ASSERT_NE(Derived, nullptr);
    // Base was never asked for by name; it is in the table because loading Derived needed it.
    UClass* Base = ClassAt(Pkg, A);

    EXPECT_EQ(IntDefault(Base, PropertyAt(Pkg, Value)), 5);
    EXPECT_EQ(IntDefault(Base, PropertyAt(Pkg, Other)), 7);
    EXPECT_EQ(IntDefault(Derived, PropertyAt(Pkg, Value)), 6);
    EXPECT_EQ(IntDefault(Derived, PropertyAt(Pkg, Other)), 7);   // from the parent
    EXPECT_EQ(IntDefault(Derived, PropertyAt(Pkg, Extra)), 9);
    EXPECT_TRUE(UClass::DefPropQueue.empty());
    EXPECT_EQ(Derived->DefaultObject->PkgFile, nullptr);
    // The read must stop exactly at the end of the export, its file offset plus its data size. A
    // default list read short or too far would leave another position.
    EXPECT_EQ(Derived->LoadEndPos, B.Layout().SerialOffsets[BRef - 1] + B.Exports[BRef - 1].Data.Size());

    // A new object starts from the defaults; an intrinsic class makes a bare native object.
    UObject* Made = Derived->CreateObject();
    ASSERT_NE(Made, nullptr);
    EXPECT_EQ(IntDefault(Derived, PropertyAt(Pkg, Extra)), ValueAt<int32_t>(Made, PropertyAt(Pkg, Extra)->Offset));
    EXPECT_TRUE(Made->PosStack.IsEmpty());
    UObject* Property = UIntProperty::ObjectClass->CreateObject();
    ASSERT_NE(Property, nullptr);
    EXPECT_EQ(Property->GetNativeSize(), UIntProperty::NativeSize);
}

// D has a property of class C, and C extends D: C is read during D's completion and its
// defaults, which start from D's, are read right after D's.
TEST_F(ClassLinkTest, ClassLoadedDuringAnotherClassCompletionQueuesBehindIt)
{
    // The references form a ring: Holder owns Link, Link names Held as its class, and Held extends
    // Holder. Asking for Holder therefore reaches Held before Holder is complete.
    PackageBuilder B;
    CoreImports Core(B);
    const int32_t D = B.Export("Holder", 0, Core.Object);
    const int32_t Link = B.Export("Link", Core.ObjectProperty, 0, D);
    const int32_t DValue = B.Export("DValue", Core.IntProperty, 0, D);
    const int32_t C = B.Export("Held", 0, D);
    const int32_t CValue = B.Export("CValue", Core.IntProperty, 0, C);
    WriteClass(B, B.Data(D), Extends(Core.Object, Link));
    PropertyListWriter(B, B.Data(D)).Int("DValue", 3).End();
    WriteObjectProperty(B, B.Data(Link), Property(DValue), C);
    WriteIntProperty(B, B.Data(DValue), Property(0));
    WriteClass(B, B.Data(C), Extends(D, CValue));
    PropertyListWriter(B, B.Data(C)).Int("CValue", 8).End();
    WriteIntProperty(B, B.Data(CValue), Property(0));

    UPackage* Pkg = Open(B, "During");
    ASSERT_NE(Pkg, nullptr);
    UClass* Holder = LoadClassQuietly(Pkg, "Holder");
    ASSERT_NE(Holder, nullptr);
    UClass* Held = ClassAt(Pkg, C);
    ASSERT_NE(Held, nullptr);
    EXPECT_FALSE(Pkg->Exports[C - 1].bNeedsLoad);
    ASSERT_NE(Held->DefaultObject, nullptr);
    // The value 3 is set only in Holder's list. Had Held copied its parent's defaults before that
    // list was read, it would be missing here.
    EXPECT_EQ(IntDefault(Held, PropertyAt(Pkg, DValue)), 3);
    EXPECT_EQ(IntDefault(Held, PropertyAt(Pkg, CValue)), 8);
    // Held's own fields start where Holder ends, so Holder's size has to be final before Held is
    // laid out.
    EXPECT_EQ(PropertyAt(Pkg, CValue)->Offset, static_cast<int32_t>(Holder->StructSize));
    EXPECT_TRUE(UClass::DefPropQueue.empty());
}

// Y extends X, and X has a property of class Z, which extends Y. Asking for Y reads X first,
// while Y is still without a layout: Z must wait until Y has one.
TEST_F(ClassLinkTest, ClassWhoseParentIsHalfReadWaitsForIt)
{
    // Asking for Middle leads to its parent Root, from there through ZLink to Leaf, and from Leaf
    // back to Middle, which has no size yet. Laying Leaf out at that moment would give ZValue an
    // offset inside the part that belongs to Middle.
    PackageBuilder B;
    CoreImports Core(B);
    const int32_t X = B.Export("Root", 0, Core.Object);
    const int32_t ZLink = B.Export("ZLink", Core.ObjectProperty, 0, X);
    const int32_t Y = B.Export("Middle", 0, X);
    const int32_t YValue = B.Export("YValue", Core.IntProperty, 0, Y);
    const int32_t Z = B.Export("Leaf", 0, Y);
    const int32_t ZValue = B.Export("ZValue", Core.IntProperty, 0, Z);
    WriteClassWithDefaults(B, B.Data(X), Extends(Core.Object, ZLink));
    WriteObjectProperty(B, B.Data(ZLink), Property(0), Z);
    WriteClass(B, B.Data(Y), Extends(X, YValue));
    PropertyListWriter(B, B.Data(Y)).Int("YValue", 4).End();
    WriteIntProperty(B, B.Data(YValue), Property(0));
    WriteClass(B, B.Data(Z), Extends(Y, ZValue));
    PropertyListWriter(B, B.Data(Z)).Int("ZValue", 8).End();
    WriteIntProperty(B, B.Data(ZValue), Property(0));

    UPackage* Pkg = Open(B, "HalfRead");
    ASSERT_NE(Pkg, nullptr);
    UClass* Middle = LoadClassQuietly(Pkg, "Middle");
    ASSERT_NE(Middle, nullptr);
    UClass* Leaf = ClassAt(Pkg, Z);
    ASSERT_NE(Leaf, nullptr);
    EXPECT_FALSE(Pkg->Exports[Z - 1].bNeedsLoad);
    EXPECT_EQ(PropertyAt(Pkg, ZValue)->Offset, static_cast<int32_t>(Middle->StructSize));
    // Leaf adds one int, hence 4 bytes after everything Middle holds.
    EXPECT_EQ(Leaf->StructSize, Middle->StructSize + 4);
    EXPECT_EQ(IntDefault(Leaf, PropertyAt(Pkg, YValue)), 4);
    EXPECT_EQ(IntDefault(Leaf, PropertyAt(Pkg, ZValue)), 8);
    // Loads put off while a parent was half read must be finished by the time the outer load
    // returns, or a class would stay incomplete.
    EXPECT_EQ(UClass::DeferredLoads.Size(), 0u);
    EXPECT_TRUE(UClass::DefPropQueue.empty());
}

TEST_F(ClassLinkTest, LongFieldChainsLoadWithoutDeepNesting)
{
    // A field names only its successor, so a loader that read each next field from within the
    // previous one would nest a thousand calls deep here.
    const int Count = 1000;
    PackageBuilder B;
    CoreImports Core(B);
    const int32_t K = B.Export("Wide", 0, Core.Object);
    std::vector<int32_t> Fields;
    for (int i = 0; i < Count; ++i)
        Fields.push_back(B.Export("F" + std::to_string(i), Core.IntProperty, 0, K));
    WriteClassWithDefaults(B, B.Data(K), Extends(Core.Object, Fields[0]));
    for (int i = 0; i < Count; ++i)
        WriteIntProperty(B, B.Data(Fields[i]), Property(i + 1 < Count ? Fields[i + 1] : 0));

    UPackage* Pkg = Open(B, "Wide");
    ASSERT_NE(Pkg, nullptr);
    UClass* Wide = LoadClassQuietly(Pkg, "Wide");
    ASSERT_NE(Wide, nullptr);
    const uint32_t Root = UObject::ObjectClass->StructSize;
    EXPECT_EQ(Wide->StructSize, Root + 4 * Count);
    // The fields lie 4 bytes apart without gaps: the first is at Root, the last at Root + 3996,
    // and the class ends at Root + 4000.
    EXPECT_EQ(PropertyAt(Pkg, Fields.back())->Offset, static_cast<int32_t>(Root + 4 * (Count - 1)));
}

TEST_F(ClassLinkTest, ClassIsAFollowsTheSuperChain)
{
    PackageBuilder B;
    CoreImports Core(B);
    const int32_t P = B.Export("Kin", 0, Core.Object);
    const int32_t C = B.Export("Kid", 0, P);
    const int32_t U = B.Export("Stranger", 0, Core.Object);
    WriteClassWithDefaults(B, B.Data(P), Extends(Core.Object));
    WriteClassWithDefaults(B, B.Data(C), Extends(P));
    WriteClassWithDefaults(B, B.Data(U), Extends(Core.Object));
    UPackage* Pkg = Open(B, "Kinship");
    ASSERT_NE(Pkg, nullptr);
    UClass* Kid = LoadClass(Pkg, "Kid");
    // Nothing in Kid's chain refers to Stranger, so it has to be loaded by itself, while Kin comes
    // in as the parent of Kid. Stranger and Kid share only Object, which does not make either one
    // a kind of the other.
    UClass* Stranger = LoadClass(Pkg, "Stranger");
    ASSERT_NE(Kid, nullptr);
    ASSERT_NE(Stranger, nullptr);
    UClass* Kin = ClassAt(Pkg, P);

    EXPECT_TRUE(Kid->ClassIsA(Kid));
    EXPECT_TRUE(Kid->ClassIsA(Kin));
    EXPECT_TRUE(Kid->ClassIsA(UObject::ObjectClass));
    EXPECT_FALSE(Kin->ClassIsA(Kid));
    EXPECT_FALSE(Kid->ClassIsA(Stranger));
    EXPECT_TRUE(UClass::ObjectClass->ClassIsA(UState::ObjectClass));

    // A chain that loops ends with a line instead of hanging.
    UClass* Loop1 = new UClass();
    UClass* Loop2 = new UClass();
    // Both need a proper Class, since a chain member that is not a class instance is reported with
    // a different line. Stranger is not in the loop, so the search cannot end by finding it.
    Loop1->Class = Loop2->Class = UClass::ObjectClass;
    Loop1->SuperClass = Loop2;
    Loop2->SuperClass = Loop1;
    LogCapture Log;
    EXPECT_FALSE(Loop1->ClassIsA(Stranger));
    EXPECT_EQ(Log.Text(), "[!] Super class chain of class 'None' does not end\n");
}

// Linking remembers where a parent's whole chain ends. A child whose own fields already end
// in the parent's chain is never linked behind it, however that chain changed since: grown at
// its end, changed inside (with the change noted), or started anew.
TEST_F(ClassLinkTest, ChildEndingInItsParentsChainIsNotLinkedAfterTheChainChanged)
{
    auto MakeField = [] { return new UField(); };
    UClass* Parent = new UClass();
    Parent->Class = UClass::ObjectClass;
    Parent->SuperClass = UObject::ObjectClass;
    // Marks the chain A, B as already whole, so it stands for everything a child inherits, without
    // the fields of Object behind it.
    Parent->bChildrenLinked = true;
    UField* A = MakeField();
    UField* B = MakeField();
    Parent->Children = A;
    A->Next = B;

    // Links a child whose one own field is Own; true when Own was linked to the parent's chain.
    auto LinkChild = [&](UField* Own) {
        // Own->Next is read before linking, and a change of it is the sign that linking took
        // place. If Own is already the end of the parent's chain, linking it to the parent's first
        // field would close a ring: with A, B, X and Own being X, X would lead back to A.
        UClass* Child = new UClass();
        Child->Class = UClass::ObjectClass;
        Child->SuperClass = Parent;
        Child->Children = Own;
        UField* OldNext = Own->Next;
        Child->LinkSuperClassChildren();
        EXPECT_TRUE(Child->bChildrenLinked);
        return Own->Next != OldNext;
    };

    UField* First = MakeField();
    // This first link also lets the end of the parent's chain, B, be remembered, so that the cases
    // below meet an outdated memory.
    EXPECT_TRUE(LinkChild(First));
    EXPECT_EQ(First->Next, A);

    struct FCase
    {
        const char* What;
        std::function<UField*()> Change;    // changes the parent's chain, returns its new end
    };
    // The cases build on each other, so their order counts. The chain A, B becomes A, B, X, then
    // A, Y, then Z alone. In the second case the head is still A and the old end X still has no
    // next, so neither reveals the change; that is why it must be announced with
    // NoteChainsChanged. The third case shows by its new head.
    const FCase Cases[] = {
        {"grown at its end", [&] { UField* X = MakeField(); B->Next = X; return X; }},
        {"changed inside", [&] { UField* Y = MakeField(); A->Next = Y; UField::NoteChainsChanged(); return Y; }},
        {"started anew", [&] { UField* Z = MakeField(); Parent->Children = Z; return Z; }},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.What);
        UField* End = Case.Change();
        EXPECT_FALSE(LinkChild(End));
        EXPECT_EQ(End->Next, nullptr);
        // A child of fields of its own is linked to the chain as it now is.
        UField* Own = MakeField();
        EXPECT_TRUE(LinkChild(Own));
        // Compared with the parent's current first field, which is A in the first two cases and Z
        // in the last.
        EXPECT_EQ(Own->Next, Parent->Children);
    }
}

// Completing a struct asks of each field whether it is a struct; fields of one class get
// one answer, but a field class whose chain holds a non-class is reported for every field.
TEST_F(ClassLinkTest, CompletingAStructAsksEachFieldOfAnOddClassAgain)
{
    UClass* Odd = new UClass();
    // Its Class is Object's class rather than UClass's, so it does not count as a class instance
    // although it is a UClass in C++.
    Odd->Class = UObject::ObjectClass;
    UStruct* Owner = new UStruct();
    UStruct* Inner = new UStruct();
    Inner->Class = UStruct::ObjectClass;
    std::vector<UField*> Fields;
    // Repeated neighbours try the reuse of an answer, and the int property after the two odd
    // fields checks that normal fields are still handled after a fault. The struct class may
    // appear only once, because its entry is always Inner, and adding Inner twice would make the
    // chain loop.
    for (UClass* Class : {UIntProperty::ObjectClass, UIntProperty::ObjectClass, UStruct::ObjectClass, Odd, Odd,
                          UIntProperty::ObjectClass})
    {
        // The C++ type has to fit the Class assigned below. Fields of the odd class are plain
        // UField objects.
        UField* Field = Class == UStruct::ObjectClass ? Inner : (Class == UIntProperty::ObjectClass
                                                                      ? static_cast<UField*>(new UIntProperty())
                                                                      : new UField());
        Field->Class = Class;
        if (!Fields.empty())
            Fields.back()->Next = Field;
        Fields.push_back(Field);
    }
    Owner->Children = Fields.front();

    const uint64_t Faults = UObject::DataFaults;
    LogCapture Log;
    Owner->FinalizeClassLoad();
    EXPECT_EQ(Log.Text(), "[!] CLASS SUPERFIELD IS NOT A UCLASS INSTANCE!!!\n"
                          "[!] CLASS SUPERFIELD IS NOT A UCLASS INSTANCE!!!\n");
    // One fault for each of the two odd fields, although they share a class: a failed answer must
    // not be kept for the next field.
    EXPECT_EQ(UObject::DataFaults, Faults + 2);
    EXPECT_TRUE(Owner->bFinalized);
    EXPECT_TRUE(Inner->bFinalized);
}

TEST_F(ClassLinkTest, ClassChainHoldingANonClassFailsWithALine)
{
    UClass* Odd = new UClass();
    Odd->Class = UObject::ObjectClass;
    UClass* Holder = new UClass();
    Holder->Class = UClass::ObjectClass;
    Holder->SuperClass = Odd;
    const uint64_t Faults = UObject::DataFaults;
    LogCapture Log;
    // Null matches no class, so the walk cannot stop at Holder and has to reach the odd parent.
    EXPECT_FALSE(Holder->ClassIsA(nullptr));
    EXPECT_EQ(Log.Text(), "[!] CLASS SUPERFIELD IS NOT A UCLASS INSTANCE!!!\n");
    EXPECT_EQ(UObject::DataFaults, Faults + 1);
}

// A native class, registered with the size of its native part, declares script properties
// that have no native member: they get room after the native part and after the native part
// of its native subclass, and its default object grows to hold them; the subclass then holds
// that room too.
TEST_F(ClassLinkTest, ScriptPropertiesOfANativeClassWithoutNativeMembersGetRoom)
{
    PackageBuilder B;
    CoreImports Core(B);
    const int32_t K = B.Export("Mended", 0, Core.Object, 0, RF_Native);
    const int32_t Bound = B.Export("Bound", Core.IntProperty, 0, K);
    const int32_t Extra = B.Export("Extra", Core.IntProperty, 0, K);
    const int32_t Fixed = B.Export("Fixed", Core.IntProperty, 0, K);
    const int32_t Small = B.Export("Small", Core.ByteProperty, 0, K);
    const int32_t Kid = B.Export("MendedKid", 0, K, 0, RF_Native);
    WriteClass(B, B.Data(K), Extends(Core.Object, Bound));
    PropertyListWriter(B, B.Data(K)).Int("Bound", 11).Int("Extra", 42).Byte("Small", 7).End();
    WriteIntProperty(B, B.Data(Bound), Property(Extra));
    WriteIntProperty(B, B.Data(Extra), Property(Fixed));
    // CPF_Native keeps this property out of the layout: it gets no room, its offset stays -1, and
    // Small follows directly after Extra.
    WriteIntProperty(B, B.Data(Fixed), Property(Small, 1, CPF_Native));
    WriteByteProperty(B, B.Data(Small), Property(0));
    WriteClassWithDefaults(B, B.Data(Kid), Extends(K));

    UPackage* Pkg = Open(B, "Mend");
    ASSERT_NE(Pkg, nullptr);

    // Registered as native registration would: native sizes, bound to their class exports, a
    // native list that knows only "Bound".
    const unsigned NativeSize = sizeof(UObject);
    // The 64 extra bytes make the subclass's native part end later than the parent's. Room placed
    // right after the parent's part would overlap the native members of the subclass.
    const unsigned KidNativeSize = sizeof(UObject) + 64;
    // Needs the opened package, because it ties the class to its export row, and needs Super to be
    // registered first. With Row->Obj set, loading fills this existing class instead of making
    // another, which the load checks below rely on.
    auto Register = [&](const char* Name, UClass* Super, unsigned Size, int32_t Ref) {
        UClass* Class = UObject::StaticAllocateClass(FName(FName::CreateName(Name, NAME_DEFAULT_FLAGS)), 0, Super,
                                                     Size, &UObject::NativeConstructor);
        FExport* Row = &Pkg->Exports[Ref - 1];
        Class->Pkg = Pkg;
        Class->Export = Row;
        Class->ObjectFlags = Row->ObjectFlags;
        Row->Obj = Class;
        UObject::ClassPool->PushBack(Class);
        return Class;
    };
    UClass* Mended = Register("Mended", UObject::ObjectClass, NativeSize, K);
    UClass* MendedKid = Register("MendedKid", Mended, KidNativeSize, Kid);
    Pkg->bIntrinsic = true;
    FNativePropertyList* List = new FNativePropertyList(FHash::Compute("Mended"), 1);
    // Ties Bound to the existing native member, so its default 11 lands in ObjectInternal[0].
    // Extra and Small are left out of the list and therefore need room of their own.
    List->AddProperty("Bound", offsetof(UObject, ObjectInternal), sizeof(UObject::ObjectInternal));
    UObject::NativePropertyLists->PushBack(List);

    UObject* OldDefault = Mended->DefaultObject;
    ASSERT_NE(OldDefault, nullptr);
    // A mark in the native part that no default in the package sets. It shows whether the old
    // contents are carried over when the default object is replaced by a larger one.
    OldDefault->ObjectInternal[1] = 99;

    LogCapture Log;
    ASSERT_EQ(LoadClass(Pkg, "Mended"), Mended);
    ASSERT_EQ(LoadClass(Pkg, "MendedKid"), MendedKid);
    EXPECT_EQ(Log.Text(), "");

    EXPECT_EQ(PropertyAt(Pkg, Bound)->Offset, static_cast<int32_t>(offsetof(UObject, ObjectInternal)));
    EXPECT_EQ(PropertyAt(Pkg, Extra)->Offset, static_cast<int32_t>(KidNativeSize));
    EXPECT_EQ(PropertyAt(Pkg, Fixed)->Offset, -1);
    EXPECT_EQ(PropertyAt(Pkg, Small)->Offset, static_cast<int32_t>(KidNativeSize + 4));
    // Extra takes 4 bytes and Small 1 after the subclass's native part, so the offsets are +0 and
    // +4 and the size ends at +5, without padding.
    EXPECT_EQ(Mended->StructSize, KidNativeSize + 5);
    // MendedKid declares nothing itself, and the parent's size already covers its native part, so
    // both sizes are equal.
    EXPECT_EQ(MendedKid->StructSize, Mended->StructSize);

    UObject* Default = Mended->DefaultObject;
    // Growing means a new object, so a pointer to the default object taken before the load must
    // not be used after it.
    ASSERT_NE(Default, OldDefault);
    EXPECT_TRUE(Default->PosStack.IsEmpty());
    EXPECT_EQ(Default->Class, Mended);
    EXPECT_EQ(Default->ObjectInternal[1], 99);
    EXPECT_EQ(Default->ObjectInternal[0], 11);
    EXPECT_EQ(ValueAt<int32_t>(Default, KidNativeSize), 42);
    EXPECT_EQ(ValueAt<uint8_t>(Default, KidNativeSize + 4), 7);
    EXPECT_EQ(ValueAt<int32_t>(MendedKid->DefaultObject, KidNativeSize), 42);

    UObject* Made = Mended->CreateObject();
    ASSERT_NE(Made, nullptr);
    // A new object must be allocated with the grown size and start from the grown defaults; with
    // the registered native size this offset would lie beyond its end.
    EXPECT_EQ(ValueAt<int32_t>(Made, KidNativeSize), 42);
}

} // namespace
