// The root object: reference counts, class membership, look-ups, cloning and construction.
#include <cstddef>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "basalt/Memory.h"
#include "basalt/String.h"
#include "kestrel/core/USystem.h"
#include "kestrel/object/UClass.h"
#include "kestrel/object/UObject.h"
#include "kestrel/object/UProperty.h"
#include "kestrel/package/UPackage.h"
#include "support/FixtureGame.h"
#include "support/TestSupport.h"

namespace
{

// Exercises the root object against classes made in memory, on top of a started fixture game.
// MakeClass allocates a class, MakeObject constructs an instance of it without outer, package or
// export, and the cases then set links such as SuperClass, Outer, Next and Fields by hand to get
// the chain they need. The log switch, the fault counter and the object pool are shared by the
// whole process, so cases compare them with a value read beforehand or put the old value back.
// Expected messages are caught by a LogCapture opened ahead of the call that writes them.
class UObjectTest : public ::testing::Test
{
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no body runs without the class
    // statics it reads, such as UObject::ObjectClass.
    void SetUp() override { ASSERT_TRUE(FixtureGame::Start()); }

    static FName NewName(const char* Text) { return FName(FName::CreateName(Text, NAME_DEFAULT_FLAGS)); }

    // A class made like a native one, extending Super, with Extra bytes of script storage.
    static UClass* MakeClass(const char* Name, UClass* Super, unsigned Extra = 0, unsigned Flags = 0)
    {
        // Script storage begins directly behind the native members: with Extra = 16 it covers
        // bytes sizeof(UObject) to sizeof(UObject) + 15 of an instance.
        return UObject::StaticAllocateClass(NewName(Name), Flags, Super, sizeof(UObject) + Extra,
                                            &UObject::NativeConstructor);
    }

    static UObject* MakeObject(UClass* Class, const char* Name)
    {
        // The result is null when the class has no default object and is not intrinsic, so a
        // caller that dereferences it relies on the class still having one.
        return UObject::StaticConstructObject(NewName(Name), Class, nullptr, nullptr, nullptr);
    }
};

TEST_F(UObjectTest, ReferenceCounts)
{
    // An object starts with a count of 1, so the pair below goes to 2 and back. Reaching 0 does
    // not destroy the object: this one lives on the stack and is used again afterwards.
    UObject Obj;
    Obj.Name = NewName("Counted");
    EXPECT_EQ(Obj.RefCnt, 1);
    Obj.AddRef();
    Obj.DelRef();
    EXPECT_EQ(Obj.RefCnt, 1);

    // The switch belongs to the global system object, so its value is kept here and put back after
    // the loop. The checks in between are EXPECTs, which do not return early, so the restore is
    // reached.
    const bool bSaved = GSystem->bLogRefCntZero;
    for (bool bLog : {false, true})
    {
        GSystem->bLogRefCntZero = bLog;
        // The previous round left the count at 0. Without this reset the second round would take
        // the path for a count that is already zero and log the warning instead.
        Obj.RefCnt = 1;
        LogCapture Log;
        Obj.DelRef();
        EXPECT_EQ(Obj.RefCnt, 0);
        EXPECT_EQ(Log.Text(), bLog ? "[I] Reference count is zero for 'Counted'\n" : "") << bLog;
    }
    GSystem->bLogRefCntZero = bSaved;

    // A decrement at zero leaves the count at 0 instead of making it negative, and it is reported
    // with a different line from the one for reaching zero.
    LogCapture Log;
    Obj.DelRef();
    EXPECT_EQ(Obj.RefCnt, 0);
    EXPECT_EQ(Log.Text(), "[W] Reference count decrement on irrelevant object 'Counted'\n");
}

TEST_F(UObjectTest, IsAFollowsTheClassChain)
{
    // The chain is Derived, Base, Object. Other hangs beside Base under Object, so it shares an
    // ancestor with Derived without being one itself.
    UClass* Base = MakeClass("IsABase", UObject::ObjectClass);
    UClass* Derived = MakeClass("IsADerived", Base);
    UClass* Other = MakeClass("IsAOther", UObject::ObjectClass);
    UObject* Obj = MakeObject(Derived, "Probe");
    ASSERT_NE(Obj, nullptr);

    EXPECT_TRUE(Obj->IsA(Derived));
    EXPECT_TRUE(Obj->IsA(Base));
    EXPECT_TRUE(Obj->IsA(UObject::ObjectClass));
    EXPECT_FALSE(Obj->IsA(Other));
    // The cast selects the overload that takes a class, since IsA also accepts a name. A null
    // class is answered with false.
    EXPECT_FALSE(Obj->IsA(static_cast<UClass*>(nullptr)));

    // An object built directly has no class to start the walk from, so even the root class is
    // refused.
    UObject Classless;
    EXPECT_FALSE(Classless.IsA(UObject::ObjectClass));

    // Classes are objects of the class of classes, which is a state, a struct and a field.
    EXPECT_TRUE(Base->IsA(UClass::ObjectClass));
    EXPECT_TRUE(Base->IsA(UState::ObjectClass));
    EXPECT_TRUE(Base->IsA(UField::ObjectClass));
    // IsA starts at the class of the object, which for Base is the class of classes. A class is
    // therefore no instance of itself.
    EXPECT_FALSE(Base->IsA(Base));
}

TEST_F(UObjectTest, IsAByNameAndFindClass)
{
    // Name 0 stands for the class of classes, and so does any text "none".
    EXPECT_EQ(UObject::FindClass(FName(0)), UClass::ObjectClass);
    UObject* Obj = MakeObject(UObject::ObjectClass, "Plain");
    EXPECT_TRUE(UObject::ObjectClass->IsA(NewName("none")));
    // The chain of a plain object holds Object but not the class of classes, so the same name that
    // matches a class object fails here.
    EXPECT_FALSE(Obj->IsA(NewName("none")));

    // A name from any package, in any letter case, finds the native class.
    UPackage* Core = UPackage::StaticLoadPackage("Core");
    ASSERT_NE(Core, nullptr);
    // FindName answers with an index local to the package, negative when the name is absent. It
    // has to be checked before the cast to unsigned and turned into a global name before FindClass
    // can use it.
    const int Index = Core->FindName("Subsystem");
    ASSERT_GE(Index, 0);
    EXPECT_EQ(UObject::FindClass(Core->GetGlobalName(static_cast<unsigned>(Index))), USubsystem::ObjectClass);
    EXPECT_EQ(UObject::FindClass(NewName("SUBSYSTEM")), USubsystem::ObjectClass);
    EXPECT_TRUE(Obj->IsA(NewName("object")));
    EXPECT_FALSE(Obj->IsA(NewName("Subsystem")));
    EXPECT_EQ(UObject::FindClass(NewName("NoSuchClass")), nullptr);
    // A name that resolves to no class gives false, just as a null class does.
    EXPECT_FALSE(Obj->IsA(NewName("NoSuchClass")));

    // Classes read from packages are not native classes.
    EXPECT_EQ(UObject::FindClass(NewName("IsANotRegistered")), nullptr);
}

TEST_F(UObjectTest, ParentsIsAStartsAtTheOuter)
{
    UObject* Obj = MakeObject(UObject::ObjectClass, "Inner");
    // The object is itself an Object but has no outer, so this pair shows that ParentsIsA leaves
    // the object itself out.
    EXPECT_TRUE(Obj->IsA(UObject::ObjectClass));
    EXPECT_FALSE(Obj->ParentsIsA(UObject::ObjectClass));

    UObject* Middle = MakeObject(UObject::ObjectClass, "Middle");
    // The outer chain becomes Inner, Middle, the class Object. Middle is not a class, so the match
    // is found at the second step.
    Obj->Outer = Middle;
    Middle->Outer = UObject::ObjectClass;
    EXPECT_TRUE(Obj->ParentsIsA(UClass::ObjectClass));
    // Here the start is the class Object, which would match if it were counted itself. The walk
    // begins at its outer, so the answer is false.
    EXPECT_FALSE(Middle->Outer->ParentsIsA(UClass::ObjectClass));
}

TEST_F(UObjectTest, LoopingChainsEndWithALine)
{
    // LoopA starts without a superclass because LoopB must exist before the loop can be closed.
    // The result is LoopA, LoopB, LoopA and so on, with Object nowhere in it, so a search for
    // Object can end only by noticing the loop.
    UClass* A = MakeClass("LoopA", nullptr);
    UClass* B = MakeClass("LoopB", A);
    A->SuperClass = B;
    UObject* Obj = MakeObject(A, "Looper");
    {
        LogCapture Log;
        EXPECT_FALSE(Obj->IsA(UObject::ObjectClass));
        // The whole log is compared, so the loop must be reported exactly once, under the name of
        // the class where the walk began.
        EXPECT_EQ(Log.Text(), "[W] Class chain of 'LoopA' loops\n");
    }

    UObject* X = MakeObject(UObject::ObjectClass, "X");
    UObject* Y = MakeObject(UObject::ObjectClass, "Y");
    // X and Y are plain objects that hold each other as outer. Neither is a class, so no match can
    // end the walk before it comes round.
    X->Outer = Y;
    Y->Outer = X;
    LogCapture Log;
    EXPECT_FALSE(X->ParentsIsA(UClass::ObjectClass));
    EXPECT_EQ(Log.Text(), "[W] Outer chain of 'X' loops\n");
}

// Broken invariants fail the operation with their line and are counted; the process goes on.
TEST_F(UObjectTest, ClassChainWithANonClassFailsTheTest)
{
    UClass* Broken = MakeClass("BrokenChain", UObject::ObjectClass);
    UObject* Obj = MakeObject(Broken, "Victim");
    UObject* NotAClass = MakeObject(UObject::ObjectClass, "NotAClass");
    // A plain object is planted where a superclass belongs. The search below is for UField, which
    // BrokenChain does not match, so the walk has to step onto the planted object.
    Broken->SuperClass = reinterpret_cast<UClass*>(NotAClass);
    // The counter runs for the life of the process and other cases raise it too, so the check is
    // for one more than the value read here.
    const uint64_t Faults = UObject::DataFaults;
    LogCapture Log;
    EXPECT_FALSE(Obj->IsA(UField::ObjectClass));
    EXPECT_NE(Log.Text().find("[!] CLASS SUPERFIELD IS NOT A UCLASS INSTANCE!!!"), std::string::npos) << Log.Text();
    EXPECT_EQ(UObject::DataFaults, Faults + 1);
}

TEST_F(UObjectTest, ConstructingWithoutADefaultObjectFails)
{
    UClass* Bare = MakeClass("NoDefaults", UObject::ObjectClass);
    // MakeClass yields a class that already has a default object, so it is removed to reach the
    // failing path.
    Bare->DefaultObject = nullptr;
    const uint64_t Faults = UObject::DataFaults;
    {
        LogCapture Log;
        EXPECT_EQ(MakeObject(Bare, "Orphan"), nullptr);
        EXPECT_NE(Log.Text().find("Default object missing for class 'NoDefaults'"), std::string::npos) << Log.Text();
    }
    EXPECT_EQ(UObject::DataFaults, Faults + 1);

    // An intrinsic class needs none.
    UClass* Intrinsic = MakeClass("IntrinsicBare", UObject::ObjectClass, 0, CLASS_Intrinsic);
    Intrinsic->DefaultObject = nullptr;
    // The same construction as for Bare succeeds here; the intrinsic flag is the difference
    // between the two classes.
    EXPECT_NE(MakeObject(Intrinsic, "Fine"), nullptr);
}

TEST_F(UObjectTest, FindPropertyMatchesNamesOfPropertiesOnly)
{
    UObject* Holder = MakeObject(UObject::ObjectClass, "Holder");
    UField* Function = static_cast<UField*>(UFunction::ObjectClass->CreateObject());
    UField* Property = static_cast<UField*>(UIntProperty::ObjectClass->CreateObject());
    ASSERT_NE(Function, nullptr);
    ASSERT_NE(Property, nullptr);
    // Name and Class are filled in by hand on both fields, because the look-up has to tell a
    // function from a property of the same name.
    Function->Name = NewName("Health");
    Function->Class = UFunction::ObjectClass;
    Property->Name = NewName("Health");
    Property->Class = UIntProperty::ObjectClass;
    // The function stands first in the chain, so a look-up that compared names alone would return
    // it instead of the property.
    Function->Next = Property;
    Holder->Fields = Function;

    EXPECT_EQ(Holder->FindProperty("hEALTH"), Property);
    EXPECT_EQ(Holder->FindProperty(NewName("HEALTH")), Property);
    EXPECT_EQ(Holder->FindProperty("Armor"), nullptr);
    // The cast selects the text overload over the one taking a name; null text finds nothing.
    EXPECT_EQ(Holder->FindProperty(static_cast<const char*>(nullptr)), nullptr);

    // The class Object read from Core gives its default object the native properties.
    UObject* Defaults = UObject::ObjectClass->DefaultObject;
    ASSERT_NE(Defaults, nullptr);
    UProperty* Flags = Defaults->FindProperty("objectflags");
    ASSERT_NE(Flags, nullptr);
    // The property read from the package must point at the real C++ member, so its offset is
    // compared with the compiler's own.
    EXPECT_EQ(Flags->Offset, static_cast<int32_t>(offsetof(UObject, ObjectFlags)));
}

TEST_F(UObjectTest, FindPropertyKeepsTheFirstOfANameAcrossRepeatedLookUpsAndChainChanges)
{
    // Repeated look-ups of one chain go through an index; it must answer as the walk does and
    // follow the chain when a link changes.
    auto MakeField = [](UClass* Class, const char* Name) {
        UField* Field = static_cast<UField*>(Class->CreateObject());
        Field->Name = NewName(Name);
        Field->Class = Class;
        return Field;
    };
    UField* Event = MakeField(UFunction::ObjectClass, "Speed");
    UField* Own = MakeField(UIntProperty::ObjectClass, "Speed");
    UField* Inherited = MakeField(UFloatProperty::ObjectClass, "Speed");
    UField* Other = MakeField(UIntProperty::ObjectClass, "Mass");
    // The chain is Event, Own, Inherited, Other. Event bears the name Speed but is a function, so
    // Own is the first property of that name and hides Inherited.
    Event->Next = Own;
    Own->Next = Inherited;
    Inherited->Next = Other;
    // The last two belong to another owner, as a parent class's fields do.
    Inherited->Outer = UObject::ObjectClass;
    Other->Outer = UObject::ObjectClass;
    UObject* Holder = MakeObject(UObject::ObjectClass, "ChainHolder");
    Holder->Fields = Event;
    // The links were set directly on the fields, so the change is announced before the first
    // look-up.
    UField::NoteChainsChanged();

    for (int Round = 0; Round < 12; ++Round)
    {
        EXPECT_EQ(Holder->FindProperty("speed"), Own) << "look-up " << Round;
        EXPECT_EQ(Holder->FindProperty("Mass"), Other) << "look-up " << Round;
        // Event is the name of a local variable here; the field itself is called Speed. The
        // look-up must keep missing in repeated rounds as well.
        EXPECT_EQ(Holder->FindProperty("Event"), nullptr) << "look-up " << Round;
    }

    // A property linked at the end, as a class links its parent's fields, is seen unasked.
    UField* Linked = MakeField(UStrProperty::ObjectClass, "Label");
    // Unlike the unlinking further down, this change is not announced: the look-up has to notice
    // the longer chain by itself.
    Other->Next = Linked;
    for (int Round = 0; Round < 12; ++Round)
        EXPECT_EQ(Holder->FindProperty("Label"), Linked) << "look-up " << Round;

    // The own property leaves the chain: the inherited one of the name is found.
    Event->Next = Inherited;
    UField::NoteChainsChanged();
    for (int Round = 0; Round < 12; ++Round)
        EXPECT_EQ(Holder->FindProperty("Speed"), Inherited) << "look-up " << Round;

    // A property put in front, as native properties are: it hides the others.
    UField* Native = MakeField(UByteProperty::ObjectClass, "Mass");
    Native->Next = Event;
    // The head of the chain is replaced without an announcement. The chain is now Native, Event,
    // Inherited, Other, Linked, so the byte property Mass comes before the integer one.
    Holder->Fields = Native;
    for (int Round = 0; Round < 12; ++Round)
        EXPECT_EQ(Holder->FindProperty("Mass"), Native) << "look-up " << Round;
}

TEST_F(UObjectTest, FindPropertyAnswersAsTheWalkWhetherPartsAreIndexedOrNot)
{
    // A chain runs through the fields of three owners, as a class's fields run on into its
    // parents'. The parts shared with a shorter chain are indexed by its look-ups while the
    // longer chain's own part is still walked alone: every answer must be the first property
    // of the name in the whole chain, as a walk of every field finds it.
    auto MakeField = [](UClass* Class, const char* Name, UObject* Owner) {
        UField* Field = static_cast<UField*>(Class->CreateObject());
        Field->Name = NewName(Name);
        Field->Class = Class;
        Field->Outer = Owner;
        return Field;
    };
    UObject* OwnerA = MakeObject(UObject::ObjectClass, "PartOwnerA");
    UObject* OwnerB = MakeObject(UObject::ObjectClass, "PartOwnerB");
    UObject* OwnerC = MakeObject(UObject::ObjectClass, "PartOwnerC");
    UField* Fields[] = {
        MakeField(UFunction::ObjectClass, "Speed", OwnerA),    MakeField(UIntProperty::ObjectClass, "Mass", OwnerA),
        MakeField(UIntProperty::ObjectClass, "Speed", OwnerB), MakeField(UFloatProperty::ObjectClass, "Health", OwnerB),
        MakeField(UFunction::ObjectClass, "Armor", OwnerB),    MakeField(UStrProperty::ObjectClass, "Armor", OwnerC),
        MakeField(UByteProperty::ObjectClass, "Mass", OwnerC), MakeField(UIntProperty::ObjectClass, "Tag", OwnerC),
        MakeField(UFunction::ObjectClass, "Tick", OwnerC),
    };
    const size_t FieldCount = sizeof(Fields) / sizeof(Fields[0]);
    for (size_t i = 0; i + 1 < FieldCount; ++i)
        Fields[i]->Next = Fields[i + 1];
    UField::NoteChainsChanged();

    auto Walk = [](UField* Head, const char* Name) -> UField* {
        for (UField* Field = Head; Field; Field = Field->Next)
            if (basalt::stricmp(Field->Name.Data(), Name) == 0 && Field->IsA(UProperty::ObjectClass))
                return Field;
        return nullptr;
    };
    UObject* Long = MakeObject(UObject::ObjectClass, "LongChainHolder");
    UObject* Short = MakeObject(UObject::ObjectClass, "ShortChainHolder");
    UObject* Shortest = MakeObject(UObject::ObjectClass, "ShortestChainHolder");
    Long->Fields = Fields[0];
    Short->Fields = Fields[2];
    Shortest->Fields = Fields[5];
    const char* Names[] = {"Speed", "mass", "Health", "ARMOR", "Tag", "Tick", "Absent"};
    struct FRound
    {
        UObject* Holder;
        int Times;
    } Rounds[] = {{Long, 1}, {Shortest, 6}, {Long, 1}, {Short, 6}, {Long, 12}};
    for (const FRound& Round : Rounds)
        for (int Time = 0; Time < Round.Times; ++Time)
            for (const char* Name : Names)
                EXPECT_EQ(Round.Holder->FindProperty(Name), Walk(Round.Holder->Fields, Name))
                    << Round.Holder->Name.Data() << " " << Name << " time " << Time;

    // A property linked at the chain's end is seen through the walked part as well.
    UField* Linked = MakeField(UIntProperty::ObjectClass, "Absent", OwnerC);
    Fields[FieldCount - 1]->Next = Linked;
    UObject* Fresh = MakeObject(UObject::ObjectClass, "FreshChainHolder");
    Fresh->Fields = Fields[1];
    for (UObject* Holder : {Fresh, Long, Short})
        for (const char* Name : Names)
            EXPECT_EQ(Holder->FindProperty(Name), Walk(Holder->Fields, Name)) << Holder->Name.Data() << " " << Name;
}

TEST_F(UObjectTest, FindPropertyAnswersAsAWalkOfTheChainOverManyChains)
{
    // Chains of several parts (a class's own fields, then its parents', which chains share), with
    // names repeated across parts and functions named like properties, asked again and again so
    // that parts get indexes, and changed between rounds: every answer is the first property of
    // the name from the chain's head.
    std::mt19937 Random(7);
    auto Below = [&](uint32_t Limit) { return std::uniform_int_distribution<uint32_t>(0, Limit - 1)(Random); };
    static const char* const Names[] = {"Speed", "Mass", "Label", "Event", "Count", "Tag"};
    UClass* const Kinds[] = {UFunction::ObjectClass, UIntProperty::ObjectClass, UFloatProperty::ObjectClass,
                             UStrProperty::ObjectClass};
    auto MakePart = [&](UObject* Owner, uint32_t Fields, UField* Rest) {
        UField* Head = Rest;
        for (uint32_t i = 0; i < Fields; ++i)
        {
            UClass* Kind = Kinds[Below(4)];
            UField* Field = static_cast<UField*>(Kind->CreateObject());
            Field->Name = NewName(Names[Below(6)]);
            Field->Class = Kind;
            Field->Outer = Owner;
            Field->Next = Head;
            Head = Field;
        }
        return Head;
    };
    auto Walk = [](UField* Head, const char* Name) -> UProperty* {
        for (UField* Field = Head; Field; Field = Field->Next)
            if (basalt::stricmp(Field->Name.Data(), Name) == 0 && Field->IsA(UProperty::ObjectClass))
                return static_cast<UProperty*>(Field);
        return nullptr;
    };

    for (int Case = 0; Case < 40; ++Case)
    {
        SCOPED_TRACE(testing::Message() << "case " << Case);
        // Two holders whose chains share the parts after their own.
        UField* Shared = nullptr;
        for (uint32_t Part = Below(4); Part > 0; --Part)
            Shared = MakePart(MakeObject(UObject::ObjectClass, "Parent"), 1 + Below(12), Shared);
        UObject* Holders[2];
        for (UObject*& Holder : Holders)
        {
            UObject* Owner = MakeObject(UObject::ObjectClass, "Child");
            Holder = MakeObject(UObject::ObjectClass, "Holder");
            Holder->Fields = MakePart(Owner, Below(8), Shared);
        }
        UField::NoteChainsChanged();

        for (int Round = 0; Round < 10; ++Round)
        {
            for (UObject* Holder : Holders)
                for (const char* Name : Names)
                    EXPECT_EQ(Holder->FindProperty(Name), Walk(Holder->Fields, Name)) << "round " << Round << ", " << Name;

            // A field taken out of a chain, or fields linked at a chain's end.
            UField* Head = Holders[Below(2)]->Fields;
            if (Head && Head->Next && Below(2) == 0)
            {
                UField* Before = Head;
                for (uint32_t Steps = Below(8); Steps > 0 && Before->Next->Next; --Steps)
                    Before = Before->Next;
                Before->Next = Before->Next->Next;
                UField::NoteChainsChanged();
            }
            else if (Head)
            {
                UField* Last = Head;
                while (Last->Next)
                    Last = Last->Next;
                Last->Next = MakePart(Last->Outer, 1 + Below(3), nullptr);
            }
        }
    }
}

TEST_F(UObjectTest, StoredValuesGoOnlyWhereAPropertyHasAPlaceOfItsOwn)
{
    // Whatever writes stored values into an object (its own list, or a level's stand-in for an
    // actor of an absent class) asks this first: a write over the object's own members broke
    // its virtual-table pointer.
    UClass* Class = MakeClass("ValueHolder", UObject::ObjectClass, 16);
    UObject* Obj = MakeObject(Class, "Holder");
    ASSERT_NE(Obj, nullptr);
    const uint64_t Size = sizeof(UObject) + 16;
    const int Script = static_cast<int>(sizeof(UObject));
    const int Internal = static_cast<int>(offsetof(UObject, ObjectInternal));
    // Each row describes a property of two 4-byte elements and asks about one of them. Script + 12
    // shows the upper bound: element 0 would fill the last four of the 16 script bytes, while
    // element 1 would begin at Script + 16, the end of the object. A place in the native part is
    // accepted when both native flags are set, and CPF_Native alone is refused even inside script
    // storage.
    struct FCase
    {
        const char* What;
        int Offset;
        uint32_t PropertyFlags;
        uint32_t ObjectFlags;
        int Element;
        bool bTakes;
    } Cases[] = {
        {"first element of script storage", Script, 0, 0, 0, true},
        {"last element", Script, 0, 0, 1, true},
        {"element past the array", Script, 0, 0, 2, false},
        {"negative element", Script, 0, 0, -1, false},
        {"element past the object", Script + 12, 0, 0, 1, false},
        {"no offset", -1, 0, 0, 0, false},
        {"over the virtual-table pointer", 0, 0, 0, 0, false},
        {"over the object's class", static_cast<int>(offsetof(UObject, Class)), 0, 0, 0, false},
        {"native part, not bound natively", Internal, 0, 0, 0, false},
        {"native part, bound natively", Internal, CPF_Native, RF_Native, 0, true},
        {"native flag without a binding", Script, CPF_Native, 0, 0, false},
    };
    for (const FCase& Case : Cases)
    {
        UProperty* Property = static_cast<UProperty*>(UIntProperty::ObjectClass->CreateObject());
        ASSERT_NE(Property, nullptr);
        Property->Class = UIntProperty::ObjectClass;
        Property->Offset = Case.Offset;
        Property->ElementSize = 4;
        Property->ArrayCount = 2;
        Property->PropertyFlags = Case.PropertyFlags;
        Property->ObjectFlags = Case.ObjectFlags;
        EXPECT_EQ(Property->CanTakeValue(Obj, Case.Element, Size), Case.bTakes) << Case.What;
    }
}

TEST_F(UObjectTest, CloneCopiesTheTemplateAndKeepsItsOwnStack)
{
    UClass* Class = MakeClass("Cloneable", UObject::ObjectClass, 16);
    UObject* Template = Class->DefaultObject;
    ASSERT_NE(Template, nullptr);
    Template->ObjectFlags = 0x1234;
    uint8_t* Script = reinterpret_cast<uint8_t*>(Template) + sizeof(UObject);
    for (int i = 0; i < 16; ++i)
        Script[i] = static_cast<uint8_t>(i * 7 + 1);
    Template->PosStack.Push(99);

    const int32_t ClassRefs = Class->RefCnt;
    UObject* Copy = Template->Clone();
    ASSERT_NE(Copy, nullptr);
    EXPECT_NE(Copy, Template);
    EXPECT_EQ(Copy->ObjectFlags, 0x1234u);
    EXPECT_EQ(Copy->Class, Class);
    EXPECT_EQ(Copy->Name, Template->Name);
    EXPECT_EQ(std::memcmp(reinterpret_cast<uint8_t*>(Copy) + sizeof(UObject), Script, 16), 0);
    EXPECT_TRUE(Copy->PosStack.IsEmpty());
    EXPECT_EQ(Class->RefCnt, ClassRefs + 1);
    uint32_t Position = 0;
    EXPECT_TRUE(Template->PosStack.Pop(Position));
    EXPECT_EQ(Position, 99u);
    EXPECT_TRUE(Template->PosStack.IsEmpty());
}

TEST_F(UObjectTest, CopyConstructionMatchesZeroFillThenCopy)
{
    // Made as a copy, an object must end byte for byte as one zero-filled, constructed and
    // then copied over, for copies shorter than, as long as and longer than the native part.
    const unsigned Native = sizeof(UObject);
    UObject* Source = ConstructNativeObject<UObject>(Native + 64);
    ASSERT_NE(Source, nullptr);
    Source->ObjectFlags = 0x5a5a;
    uint8_t* SourceBytes = reinterpret_cast<uint8_t*>(Source);
    for (unsigned i = Native; i < Native + 64; ++i)
        SourceBytes[i] = static_cast<uint8_t>(i * 13 + 5);

    struct FCase
    {
        unsigned Size;
        unsigned Bytes;
    };
    const FCase Cases[] = {
        {Native + 64, Native + 64}, {Native + 64, Native + 10}, {Native + 64, Native},
        {Native + 64, Native / 2},  {Native + 64, 0},           {Native, Native},
        {0, Native},                {Native + 8, Native + 64},
    };
    for (const FCase& Case : Cases)
    {
        UObject* Copied = ConstructNativeCopy<UObject>(Case.Size, Source, Case.Bytes);
        UObject* Filled = ConstructNativeObject<UObject>(Case.Size);
        ASSERT_NE(Copied, nullptr);
        ASSERT_NE(Filled, nullptr);
        const unsigned Size = Filled->GetMemorySize();
        std::memcpy(static_cast<void*>(Filled), static_cast<const void*>(Source), Case.Bytes < Size ? Case.Bytes : Size);
        Filled->MemorySize = Size;
        ASSERT_EQ(Copied->GetMemorySize(), Size) << Case.Size << " " << Case.Bytes;
        EXPECT_EQ(std::memcmp(static_cast<const void*>(Copied), static_cast<const void*>(Filled), Size), 0)
            << Case.Size << " " << Case.Bytes;
        Copied->PosStack.Detach();
        Filled->PosStack.Detach();
    }
}

TEST_F(UObjectTest, CloneOfASmallerTemplateZeroFillsTheRest)
{
    UClass* Class = MakeClass("ClonedSmall", UObject::ObjectClass, 8);
    UObject* Template = Class->DefaultObject;
    ASSERT_NE(Template, nullptr);
    uint8_t* Script = reinterpret_cast<uint8_t*>(Template) + sizeof(UObject);
    for (int i = 0; i < 8; ++i)
        Script[i] = static_cast<uint8_t>(0xA0 + i);
    // The class grows after its template was made: the clone takes what the template has.
    Class->StructSize += 24;
    ASSERT_NE(UObject::ObjectClass->ClassCopyConstructor, nullptr);

    UObject* Copy = Template->Clone();
    ASSERT_NE(Copy, nullptr);
    ASSERT_GE(Copy->GetMemorySize(), Class->StructSize);
    const uint8_t* Bytes = reinterpret_cast<const uint8_t*>(Copy) + sizeof(UObject);
    EXPECT_EQ(std::memcmp(Bytes, Script, 8), 0);
    for (int i = 8; i < 32; ++i)
        EXPECT_EQ(Bytes[i], 0) << i;
    EXPECT_TRUE(Copy->PosStack.IsEmpty());
}

TEST_F(UObjectTest, ConstructedObjectsGetTheirIdentityAndEnterThePool)
{
    UClass* Class = MakeClass("Constructed", UObject::ObjectClass, 8);
    // Read after MakeClass, so that what the class itself adds to the pool is already counted. The
    // size is also the index the next object receives.
    const uint32_t Pool = UObject::ObjectPool->Size();
    UObject* Outer = UObject::ObjectClass;
    UPackage* Core = UPackage::StaticLoadPackage("Core");
    FExport Row;
    // The constructed object takes its flags from the export row.
    Row.ObjectFlags = 0x70004;
    UObject* Obj = UObject::StaticConstructObject(NewName("Made"), Class, Outer, Core, &Row);
    ASSERT_NE(Obj, nullptr);
    EXPECT_STREQ(Obj->Name.Data(), "Made");
    EXPECT_EQ(Obj->Class, Class);
    EXPECT_EQ(Obj->Outer, Outer);
    EXPECT_EQ(Obj->Pkg, Core);
    EXPECT_EQ(Obj->Export, &Row);
    EXPECT_EQ(Obj->ObjectFlags, 0x70004u);
    EXPECT_EQ(Obj->RefCnt, 1);
    // A new object starts with the field chain of its class and has no copy of it.
    EXPECT_EQ(Obj->Fields, Class->Children);
    EXPECT_EQ(Obj->PoolIndex, static_cast<int32_t>(Pool));
    ASSERT_EQ(UObject::ObjectPool->Size(), Pool + 1);
    EXPECT_EQ((*UObject::ObjectPool)[Pool], Obj);
    // Objects are made by cloning the class's default object.
    EXPECT_EQ(Class->RefCnt, 2);
}

// Each stack gives back its own positions, last first, however deep it is and however the
// pushes and pops of several stacks interleave.
TEST_F(UObjectTest, OnlyTheStartOfALiveObjectIsLive)
{
    // Objects made by the thousand, the way the loader makes them, in blocks side by side.
    UClass* Class = MakeClass("LiveThing", UObject::ObjectClass, 40, 0x100);
    ASSERT_NE(Class, nullptr);
    std::vector<UObject*> Made;
    for (int i = 0; i < 3000; ++i)
    {
        Made.push_back(Class->NativeConstructor(Class->StructSize));
        ASSERT_NE(Made.back(), nullptr);
    }
    for (UObject* Object : Made)
    {
        const uint8_t* Start = reinterpret_cast<const uint8_t*>(Object);
        EXPECT_TRUE(UObject::StaticIsLive(Object));
        for (size_t Offset : {size_t(1), size_t(8), size_t(16), size_t(48), sizeof(UObject)})
            EXPECT_FALSE(UObject::StaticIsLive(Start + Offset)) << Offset;
    }

    // An object at an address that is not 16-byte aligned, and one on the stack.
    alignas(16) unsigned char Buffer[sizeof(UObject) + 24];
    UObject* Odd = new (Buffer + 8) UObject;
    {
        UObject OnStack;
        EXPECT_TRUE(UObject::StaticIsLive(&OnStack));
        EXPECT_TRUE(UObject::StaticIsLive(Odd));
        EXPECT_FALSE(UObject::StaticIsLive(Buffer));
        EXPECT_FALSE(UObject::StaticIsLive(Buffer + 16));
        EXPECT_FALSE(UObject::StaticIsLive(Buffer + 9));
    }
    Odd->~UObject();
    EXPECT_FALSE(UObject::StaticIsLive(Odd));

    // Gone objects leave no trace, even among neighbours that stay.
    for (size_t i = 0; i < Made.size(); i += 2)
    {
        const void* Address = Made[i];
        Made[i]->~UObject();
        basalt::Free(Made[i]);
        EXPECT_FALSE(UObject::StaticIsLive(Address));
    }
    for (size_t i = 1; i < Made.size(); i += 2)
        EXPECT_TRUE(UObject::StaticIsLive(Made[i]));
}

TEST_F(UObjectTest, PositionStacksNestAndInterleave)
{
    FPositionStack A, B, C;
    uint32_t Position = 0;
    EXPECT_FALSE(A.Pop(Position));
    A.Push(10);
    B.Push(20);
    A.Push(11);
    B.Push(21);
    A.Push(12);
    C.Push(30);
    B.Push(22);
    EXPECT_EQ(A.Size(), 3u);
    EXPECT_EQ(B.Size(), 3u);
    const struct
    {
        FPositionStack* Stack;
        uint32_t Expected;
    } Pops[] = {{&A, 12}, {&B, 22}, {&B, 21}, {&C, 30}, {&A, 11}, {&B, 20}, {&A, 10}};
    for (const auto& Step : Pops)
    {
        ASSERT_TRUE(Step.Stack->Pop(Position));
        EXPECT_EQ(Position, Step.Expected);
    }
    EXPECT_TRUE(A.IsEmpty() && B.IsEmpty() && C.IsEmpty());

    // A stack cleared while deep leaves nothing behind for the others.
    A.Push(1);
    A.Push(2);
    B.Push(5);
    B.Push(6);
    A.Clear();
    EXPECT_TRUE(A.IsEmpty());
    EXPECT_FALSE(A.Pop(Position));
    A.Push(3);
    ASSERT_TRUE(B.Pop(Position));
    EXPECT_EQ(Position, 6u);
    ASSERT_TRUE(B.Pop(Position));
    EXPECT_EQ(Position, 5u);
    ASSERT_TRUE(A.Pop(Position));
    EXPECT_EQ(Position, 3u);
    EXPECT_FALSE(A.Pop(Position));
}

TEST_F(UObjectTest, SmallOperations)
{
    EXPECT_EQ(UObject::CalcObjRefValue(0), 0);
    EXPECT_EQ(UObject::CalcObjRefValue(1), 0);
    EXPECT_EQ(UObject::CalcObjRefValue(5), 4);
    EXPECT_EQ(UObject::CalcObjRefValue(-1), 0);
    EXPECT_EQ(UObject::CalcObjRefValue(-7), 6);

    UObject Obj;
    EXPECT_EQ(Obj.PoolIndex, -1);
    EXPECT_EQ(Obj.Name.Index, 0);
    EXPECT_TRUE(Obj.PosStack.IsEmpty());
    EXPECT_FALSE(Obj.ExportToFile("/tmp", "t3d"));
    EXPECT_EQ(Obj.GetNativeSize(), sizeof(UObject));
    EXPECT_EQ(USystem::NativeSize, sizeof(USystem));
    EXPECT_EQ(GSystem->GetNativeSize(), sizeof(USystem));
}

} // namespace
