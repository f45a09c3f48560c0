// Damaged packages found by fuzzing, rebuilt small with the fixture builder: each must load
// (or be refused) without reading or writing out of bounds and without running forever.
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

// A property made by hand, as a damaged layout would leave it: a name, a place and a size.
template <class PropertyType>
PropertyType* MakeProperty(const char* Name, int32_t Offset, uint16_t ElementSize, int32_t ArrayCount = 1)
{
    PropertyType* Property = static_cast<PropertyType*>(PropertyType::NativeConstructor(sizeof(PropertyType)));
    Property->Class = PropertyType::ObjectClass;
    Property->Name = FName(FName::CreateName(Name, NAME_DEFAULT_FLAGS));
    Property->Offset = Offset;
    Property->ArrayCount = ArrayCount;
    Property->ElementSize = ElementSize;
    return Property;
}

UStruct* MakeStruct(const char* Name, uint32_t Size, UField* Children)
{
    UStruct* Struct = static_cast<UStruct*>(UStruct::NativeConstructor(sizeof(UStruct)));
    Struct->Class = UStruct::ObjectClass;
    Struct->Name = FName(FName::CreateName(Name, NAME_DEFAULT_FLAGS));
    Struct->StructSize = Size;
    Struct->Children = Children;
    return Struct;
}

class HostilePackage : public FixturePackageTest
{
protected:
    // Loads every export row, as a host that walks a whole package does.
    static void LoadEveryExport(UPackage* Package)
    {
        for (uint32_t i = 0; i < Package->Exports.Size(); ++i)
            UObject::StaticLoadObject(Package, &Package->Exports[i], nullptr, nullptr, true);
    }

    static UObject* ObjectAt(UPackage* Package, int32_t Ref) { return Package->Exports[Ref - 1].Obj; }

    // Number of fields in a chain, stopping at Limit.
    static int ChainLength(UField* First, int Limit = 1000)
    {
        int Length = 0;
        for (UField* Field = First; Field && Length < Limit; Field = Field->Next)
            ++Length;
        return Length;
    }
};

TEST_F(HostilePackage, StructThatHoldsItselfIsFinalizedOnce)
{
    // The struct's first child is the struct itself: finalizing the class recursed without end.
    PackageBuilder B;
    CoreImports Core(B);
    const int32_t Thing = B.Export("Thing", 0, Core.Object);
    const int32_t Inner = B.Export("Inner", Core.Struct, 0, Thing);
    StructBody InnerBody;
    InnerBody.Children = Inner;
    WriteStruct(B, B.Data(Inner), InnerBody);
    WriteClassWithDefaults(B, B.Data(Thing), Extends(Core.Object, Inner));

    UPackage* Package = Open(B, "SelfStruct");
    ASSERT_NE(Package, nullptr);
    LoadEveryExport(Package);
    UStruct* InnerStruct = dynamic_cast<UStruct*>(ObjectAt(Package, Inner));
    ASSERT_NE(InnerStruct, nullptr);
    EXPECT_TRUE(InnerStruct->bFinalized);
}

TEST_F(HostilePackage, NextFieldsThatLoopAreCut)
{
    // A's next field is B and B's is A: every walk of the class's fields went round forever.
    PackageBuilder B;
    CoreImports Core(B);
    const int32_t Thing = B.Export("Thing", 0, Core.Object);
    const int32_t First = B.Export("First", Core.IntProperty, 0, Thing);
    const int32_t Second = B.Export("Second", Core.IntProperty, 0, Thing);
    WriteIntProperty(B, B.Data(First), Property(Second));
    WriteIntProperty(B, B.Data(Second), Property(First));
    WriteClassWithDefaults(B, B.Data(Thing), Extends(Core.Object, First));

    UPackage* Package = Open(B, "LoopingFields");
    ASSERT_NE(Package, nullptr);
    LogCapture Log;
    LoadEveryExport(Package);
    EXPECT_NE(Log.Text().find("would make its field chain loop"), std::string::npos) << Log.Text();
    UClass* Class = dynamic_cast<UClass*>(ObjectAt(Package, Thing));
    ASSERT_NE(Class, nullptr);
    EXPECT_LT(ChainLength(Class->Children), 1000);
    EXPECT_NE(static_cast<UField*>(ObjectAt(Package, Second))->Next, ObjectAt(Package, First));
}

TEST_F(HostilePackage, FieldThatNamesItselfAsNextIsCut)
{
    PackageBuilder B;
    CoreImports Core(B);
    const int32_t Thing = B.Export("Thing", 0, Core.Object);
    const int32_t Only = B.Export("Only", Core.IntProperty, 0, Thing);
    WriteIntProperty(B, B.Data(Only), Property(Only));
    WriteClassWithDefaults(B, B.Data(Thing), Extends(Core.Object, Only));

    UPackage* Package = Open(B, "SelfNext");
    ASSERT_NE(Package, nullptr);
    LoadEveryExport(Package);
    UClass* Class = dynamic_cast<UClass*>(ObjectAt(Package, Thing));
    ASSERT_NE(Class, nullptr);
    EXPECT_LT(ChainLength(Class->Children), 1000);
}

TEST_F(HostilePackage, LabelTableAtTheEndOfTheFileStops)
{
    // A function whose data is declared to run past the end of the file ends in a label table:
    // reads past the end gave zeros forever, and the table never met its end.
    PackageBuilder B;
    CoreImports Core(B);
    const int32_t Thing = B.Export("Thing", 0, Core.Object);
    const int32_t Tick = B.Export("Tick", Core.Function, 0, Thing);
    FunctionBody Body;
    Body.Struct.ScriptSize = 1000;
    Body.Struct.Bytecode = {0x0C};
    WriteFunction(B, B.Data(Tick), Body);
    B.ExportAt(Tick).bOverrideSerialSize = true;
    B.ExportAt(Tick).SerialSize = 1 << 20;
    WriteClassWithDefaults(B, B.Data(Thing), Extends(Core.Object, Tick));

    UPackage* Package = Open(B, "EndlessLabels");
    ASSERT_NE(Package, nullptr);
    LogCapture Log;
    LoadEveryExport(Package);
    EXPECT_NE(Log.Text().find("Script of '"), std::string::npos) << Log.Text();
}

TEST_F(HostilePackage, ObjectsOfAClassThatGrewAfterItsDefaultObjectFitIt)
{
    // A class read in full while it was still being read further up got its default object
    // before its properties were laid out; objects copied from it read past its end.
    PackageBuilder B;
    CoreImports Core(B);
    const int32_t Thing = B.Export("Thing", 0, Core.Object);
    WriteClassWithDefaults(B, B.Data(Thing), Extends(Core.Object));

    UPackage* Package = Open(B, "GrownClass");
    ASSERT_NE(Package, nullptr);
    LoadEveryExport(Package);
    UClass* Class = dynamic_cast<UClass*>(ObjectAt(Package, Thing));
    ASSERT_NE(Class, nullptr);
    ASSERT_NE(Class->DefaultObject, nullptr);
    Class->StructSize += 256;
    UObject* Made = Class->CreateObject();
    ASSERT_NE(Made, nullptr);
    EXPECT_GE(Class->DefaultObjectSize, Class->StructSize);
}

TEST_F(HostilePackage, ScriptValuesNeverLandOnAnObjectsOwnMembers)
{
    // A class that extends a struct of 16 bytes lays its first property out at offset 16,
    // inside the native part of its objects: the value overwrote the object's package.
    PackageBuilder B;
    CoreImports Core(B);
    const int32_t Base = B.Export("Base", Core.Struct, 0, 0);
    const int32_t Thing = B.Export("Thing", 0, Base);
    std::vector<int32_t> Members;
    for (const char* Name : {"A", "B", "C", "D"})
        Members.push_back(B.Export(Name, Core.IntProperty, 0, Base));
    const int32_t Count = B.Export("Count", Core.IntProperty, 0, Thing);
    const int32_t Instance = B.Export("Thing0", Thing, 0, 0);

    StructBody BaseBody;
    BaseBody.Children = Members[0];
    WriteStruct(B, B.Data(Base), BaseBody);
    for (size_t i = 0; i < Members.size(); ++i)
        WriteIntProperty(B, B.Data(Members[i]), Property(i + 1 < Members.size() ? Members[i + 1] : 0));
    WriteIntProperty(B, B.Data(Count), Property(0));
    WriteClassWithDefaults(B, B.Data(Thing), Extends(Base, Count));
    PropertyListWriter(B, B.Data(Instance)).Int("Count", 0x41414141).End();

    UPackage* Package = Open(B, "ValuesOverMembers");
    ASSERT_NE(Package, nullptr);
    LoadEveryExport(Package);
    UObject* Object = ObjectAt(Package, Instance);
    ASSERT_NE(Object, nullptr);
    EXPECT_EQ(Object->Pkg, Package);
}

TEST_F(HostilePackage, PropertyInTheChainsOfTwoStructsKeepsItsFirstPlace)
{
    // A chain of struct Second runs on into the last property of struct First. Laying Second
    // out moved that property while a default-property list was being read into First's
    // value, whose bounds were checked with the old place: the write landed outside it.
    PackageBuilder B;
    CoreImports Core(B);
    const int32_t First = B.Export("First", Core.Struct, 0, 0);
    const int32_t Second = B.Export("Second", Core.Struct, 0, 0);
    const int32_t A = B.Export("A", Core.IntProperty, 0, First);
    const int32_t Shared = B.Export("Shared", Core.IntProperty, 0, First);
    const int32_t X = B.Export("X", Core.IntProperty, 0, Second);
    const int32_t Y = B.Export("Y", Core.IntProperty, 0, Second);
    StructBody FirstBody;
    FirstBody.Children = A;
    WriteStruct(B, B.Data(First), FirstBody);
    StructBody SecondBody;
    SecondBody.Children = X;
    WriteStruct(B, B.Data(Second), SecondBody);
    WriteIntProperty(B, B.Data(A), Property(Shared));
    WriteIntProperty(B, B.Data(Shared), Property(0));
    WriteIntProperty(B, B.Data(X), Property(Y));
    WriteIntProperty(B, B.Data(Y), Property(Shared));

    UPackage* Package = Open(B, "SharedMember");
    ASSERT_NE(Package, nullptr);
    LoadEveryExport(Package);
    UProperty* Member = dynamic_cast<UProperty*>(ObjectAt(Package, Shared));
    ASSERT_NE(Member, nullptr);
    EXPECT_EQ(Member->Offset, 4);
    UStruct* FirstStruct = dynamic_cast<UStruct*>(ObjectAt(Package, First));
    ASSERT_NE(FirstStruct, nullptr);
    EXPECT_EQ(FirstStruct->StructSize, 8u);
}

TEST_F(HostilePackage, PropertyListsNeverSetAnObjectsClassOrFlags)
{
    // A text buffer whose property list set its Class to Function: a struct naming it as its
    // first child then took the text buffer for a field and read it as one.
    PackageBuilder B;
    CoreImports Core(B);
    const int32_t Doc = B.Export("Doc", Core.TextBuffer, 0, 0);
    const int32_t Holder = B.Export("Holder", Core.Struct, 0, 0);
    PropertyListWriter(B, B.Data(Doc))
        .Object("Class", Core.Function)
        .Int("ObjectFlags", 0x41414141)
        .End();
    WriteTextBuffer(B, B.Data(Doc), "text");
    StructBody HolderBody;
    HolderBody.Children = Doc;
    WriteStruct(B, B.Data(Holder), HolderBody);

    UPackage* Package = Open(B, "ClassInDefaults");
    ASSERT_NE(Package, nullptr);
    LogCapture Log;
    LoadEveryExport(Package);
    UObject* Text = ObjectAt(Package, Doc);
    ASSERT_NE(Text, nullptr);
    EXPECT_EQ(Text->Class, UTextBuffer::ObjectClass);
    EXPECT_NE(Text->ObjectFlags, 0x41414141u);
    UStruct* Struct = dynamic_cast<UStruct*>(ObjectAt(Package, Holder));
    ASSERT_NE(Struct, nullptr);
    EXPECT_EQ(Struct->Children, nullptr);
    EXPECT_NE(Log.Text().find("Element 0 of property 'Class' in object 'Doc' is out of range"), std::string::npos)
        << Log.Text();
}

TEST_F(HostilePackage, PropertyListOfDataDeclaredPastTheEndOfTheFileStops)
{
    // An object whose row declares more data than the file holds: at the end of the file every
    // read gave nothing and the tag loop never reached the declared end.
    PackageBuilder B;
    CoreImports Core(B);
    const int32_t Thing = B.Export("Thing", 0, Core.Object);
    const int32_t Count = B.Export("Count", Core.IntProperty, 0, Thing);
    WriteIntProperty(B, B.Data(Count), Property(0));
    WriteClassWithDefaults(B, B.Data(Thing), Extends(Core.Object, Count));
    UPackage* Package = Open(B, "ShortData");
    ASSERT_NE(Package, nullptr);
    LoadEveryExport(Package);
    UClass* Class = dynamic_cast<UClass*>(ObjectAt(Package, Thing));
    ASSERT_NE(Class, nullptr);

    // An object of the class read from the last bytes of the file: a tag name and no more.
    const uint32_t FileSize = Package->GetStream()->GetFileSize();
    FExport Row;
    Row.SerialOffset = static_cast<int32_t>(FileSize - 1);
    Row.SerialSize = 1 << 20;
    UObject* Object = UObject::StaticConstructObject(FName(0), Class, nullptr, Package, &Row);
    ASSERT_NE(Object, nullptr);
    Object->PkgFile = Package->GetStream();
    Object->PkgFile->Seek(Row.SerialOffset, basalt::SeekBegin);
    LogCapture Log;
    Object->ReadDefaultProperties();
    EXPECT_LT(CountLines(Log.Text()), 10) << Log.Text();
}

TEST_F(HostilePackage, StructValueLargerThanItsElementIsNotRead)
{
    // A struct laid out larger than the element its property was given: the value was read
    // past the end of the object.
    UStruct* Point = static_cast<UStruct*>(UStruct::NativeConstructor(sizeof(UStruct)));
    Point->Class = UStruct::ObjectClass;
    Point->StructSize = 64;
    UStructProperty* Spot = static_cast<UStructProperty*>(UStructProperty::NativeConstructor(sizeof(UStructProperty)));
    Spot->Class = UStructProperty::ObjectClass;
    Spot->Struct = Point;
    Spot->Offset = 0;
    Spot->ArrayCount = 1;
    Spot->ElementSize = 8;

    BytesStream Stream(std::vector<uint8_t>(128, 0x11));
    std::vector<uint8_t> Value(8, 0);
    LogCapture Log;
    EXPECT_FALSE(Spot->LoadDefaultProperty(Value.data(), Stream.In(), -1, 0));
    EXPECT_NE(Log.Text().find("is larger than its element"), std::string::npos) << Log.Text();
}

// A value slot that a damaged layout shares with another property holds that property's bytes.
TEST_F(HostilePackage, ValuesThatAreNoObjectsAddressAreNotFollowed)
{
    UStrProperty* Message = MakeProperty<UStrProperty>("Message", 0, sizeof(void*));
    uint64_t Slot = 0x00000000ffff1234u;
    FString Text;
    Message->GetText(Text, reinterpret_cast<UObject*>(&Slot), nullptr, 0);
    EXPECT_EQ(Text.Length(), 0u);

    // An object value that is no object writes nothing and is counted; the process goes on.
    UObjectProperty* Owner = MakeProperty<UObjectProperty>("Owner", 0, sizeof(void*));
    UClassProperty* Kind = MakeProperty<UClassProperty>("Kind", 0, sizeof(void*));
    for (UProperty* Property : {static_cast<UProperty*>(Owner), static_cast<UProperty*>(Kind)})
    {
        const uint64_t Faults = UObject::DataFaults;
        const uint64_t Unwritten = UObject::UnwrittenValues;
        LogCapture Log;
        FString Out;
        Property->GetText(Out, reinterpret_cast<UObject*>(&Slot), nullptr, 0);
        EXPECT_EQ(Out.Length(), 0u) << Property->Name.Data();
        EXPECT_EQ(UObject::DataFaults, Faults + 1) << Property->Name.Data();
        EXPECT_EQ(UObject::UnwrittenValues, Unwritten + 1) << Property->Name.Data();
        EXPECT_NE(Log.Text().find("OBJECT PROPERTY DOES NOT POINT TO AN OBJECT!!!"), std::string::npos);
        // Against a default that is not an object either.
        FString Against;
        uint64_t Null = 0;
        Property->GetText(Against, reinterpret_cast<UObject*>(&Null), reinterpret_cast<UObject*>(&Slot), 0);
        EXPECT_EQ(Against.Length(), 0u) << Property->Name.Data();
    }
}

TEST_F(HostilePackage, StructTextSkipsMembersOutsideTheStruct)
{
    // A member laid out past the end of its struct: the class export read its value past the
    // end of the default object.
    UIntProperty* Far = MakeProperty<UIntProperty>("Far", 4096, 4);
    UStructProperty* Spot = MakeProperty<UStructProperty>("Spot", 0, 8);
    Spot->Struct = MakeStruct("Point", 8, Far);

    std::vector<uint8_t> Value(8, 0x22);
    FString Text;
    Spot->GetText(Text, reinterpret_cast<UObject*>(Value.data()), nullptr, 0);
    EXPECT_EQ(Text.Length(), 0u);
}

TEST_F(HostilePackage, StructTextOfStructsThatHoldThemselvesOrOverlapEnds)
{
    // Members that all hold a struct at offset 0: each level of nesting multiplied the work by
    // the number of members (4^32 member texts), whether the struct held itself or the next
    // of many structs.
    auto MakeMembers = [](UStruct* Owner, UStruct* Type) {
        for (const char* Name : {"First", "Second", "Third", "Fourth"})
        {
            UStructProperty* Member = MakeProperty<UStructProperty>(Name, 0, 8);
            Member->Struct = Type;
            Member->Next = Owner->Children;
            Owner->Children = Member;
        }
    };
    auto TextOf = [](UStruct* Type) {
        UStructProperty* Value = MakeProperty<UStructProperty>("Value", 0, 8);
        Value->Struct = Type;
        std::vector<uint8_t> Bytes(8, 0x33);
        FString Text;
        Value->GetText(Text, reinterpret_cast<UObject*>(Bytes.data()), nullptr, 0);
    };

    UStruct* Loop = MakeStruct("Loop", 8, nullptr);
    MakeMembers(Loop, Loop);
    {
        LogCapture Log;
        TextOf(Loop);
        EXPECT_NE(Log.Text().find("Struct 'Loop' holds itself; its text is cut there"), std::string::npos)
            << Log.Text();
    }

    UStruct* Innermost = MakeStruct("Innermost", 8, nullptr);
    UStruct* Outer = Innermost;
    for (int Level = 0; Level < 12; ++Level)
    {
        UStruct* Next = MakeStruct(("Level" + std::to_string(Level)).c_str(), 8, nullptr);
        MakeMembers(Next, Outer);
        Outer = Next;
    }
    {
        LogCapture Log;
        TextOf(Outer);
        EXPECT_NE(Log.Text().find("stops after 65536 members"), std::string::npos) << Log.Text();
    }

    // The elements of a fixed array share one count (each element counted on its own let a
    // large array multiply the work again), and a struct of no bytes writes nothing.
    UStructProperty* Row = MakeProperty<UStructProperty>("Row", 0, 8, 100);
    Row->Struct = Outer;
    std::vector<uint8_t> Bytes(800, 0x33);
    UStruct* Empty = MakeStruct("Empty", 0, nullptr);
    MakeMembers(Empty, Empty);
    UStructProperty* Nothing = MakeProperty<UStructProperty>("Nothing", 0, 0, 7553);
    Nothing->Struct = Empty;
    LogCapture Log;
    for (UStructProperty* Property : {Row, Nothing})
    {
        for (int i = 0; i < Property->ArrayCount; ++i)
        {
            FString Text;
            Property->GetText(Text, reinterpret_cast<UObject*>(Bytes.data()), nullptr, i);
        }
    }
    EXPECT_EQ(CountLines(Log.Text()), 1) << Log.Text();
}

} // namespace
