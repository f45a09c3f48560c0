// The tagged default-property list, struct values and object references, with the registered
// core classes of the fixture game.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "basalt/FileStream.h"
#include "kestrel/core/TextOut.h"
#include "kestrel/object/UProperty.h"
#include "kestrel/package/UPackage.h"
#include "support/FixtureGame.h"
#include "support/PackageBuilder.h"
#include "support/PropertyWriters.h"
#include "support/TestSupport.h"

namespace
{

// Values go after the native part of the target object.
constexpr int Base = static_cast<int>(sizeof(UObject));
// Room for the values that the tests place from Base on. An offset plus ElementSize times
// ArrayCount must stay within these 1024 bytes: the widest layout here ends with an 8-byte pointer
// at Base + 330, so it covers 338 bytes.
constexpr unsigned TargetSize = sizeof(UObject) + 1024;

FName MakeName(const char* Text)
{
    return FName(FName::CreateName(Text, NAME_DEFAULT_FLAGS));
}

// A level-text line as the property's text makes it: a tab, the name, "(Line)" for an element
// of an array (Line >= 0), "=", the text and the line end.
std::string ExpectedTextLine(const UProperty* Property, int Line, const char* Text)
{
    char Index[16] = "";
    if (Line >= 0)
        std::snprintf(Index, sizeof(Index), "(%d)", Line);
    return std::string("\t") + Property->Name.Data() + Index + "=" + Text + "\r\n";
}

// A property of a registered class, made by hand; it lives until the process ends, like
// every property.
template <typename T>
T* MakeProperty(const char* Name, int Offset, uint16_t Type, uint16_t ElementSize, uint16_t ArrayCount = 1)
{
    // The constructor gets the size of the concrete property type, since the fields that a
    // subclass adds, such as Struct, Inner or PropertyClass, are written by the callers
    // afterwards.
    T* Property = static_cast<T*>(T::NativeConstructor(sizeof(T)));
    // NativeConstructor leaves Class unset, as the test with a classless object relies on, so each
    // object that must count as a registered one gets its class here or beside its construction.
    Property->Class = T::ObjectClass;
    Property->Name = MakeName(Name);
    Property->Offset = Offset;
    Property->ArrayCount = ArrayCount;
    Property->PropertyType = Type;
    // ElementSize is also the distance between the elements of a fixed array: element i lies at
    // Offset + i * ElementSize. The field has 16 bits, which bounds the size of one element.
    Property->ElementSize = ElementSize;
    return Property;
}

// Chains fields in the given order and returns the first.
UField* Chain(std::initializer_list<UField*> Fields)
{
    UField* First = nullptr;
    UField* Last = nullptr;
    for (UField* Field : Fields)
    {
        // Only links between neighbours are written. The last field keeps whatever Next it had, so
        // a field that was chained before brings its old tail along. An empty list gives null.
        if (Last)
            Last->Next = Field;
        else
            First = Field;
        Last = Field;
    }
    return First;
}

// A struct of two ints X and Y, registered as a struct object.
UStruct* MakePointStruct(const char* Name = "Point")
{
    // Each call makes a new struct object, even under the same name, so a test may change its
    // size, children or bLaidOut without touching the struct of another test.
    UStruct* Struct = static_cast<UStruct*>(UStruct::NativeConstructor(sizeof(UStruct)));
    Struct->Class = UStruct::ObjectClass;
    Struct->Name = MakeName(Name);
    // Two 4-byte members. Their offsets 0 and 4 count from the start of the struct value, not from
    // the start of the object that holds it.
    Struct->StructSize = 8;
    Struct->Children = Chain({MakeProperty<UIntProperty>("X", 0, PROP_Int, 4),
                              MakeProperty<UIntProperty>("Y", 4, PROP_Int, 4)});
    return Struct;
}

// The element size is copied from the struct at the time of the call, so StructSize must be set
// first: a later change to the struct does not reach a property already made. The size is cut to
// 16 bits on the way.
UStructProperty* MakeStructProperty(const char* Name, int Offset, UStruct* Struct, uint16_t ArrayCount = 1)
{
    UStructProperty* Property = MakeProperty<UStructProperty>(Name, Offset, PROP_Struct,
                                                              static_cast<uint16_t>(Struct->StructSize), ArrayCount);
    Property->Struct = Struct;
    return Property;
}

// One package whose export "Target" holds the list under test, read into a target object.
class TaggedList : public ::testing::Test
{
protected:
    // The next three members depend on each other in this order, since members are initialised as
    // they are declared: the export needs the builder, and the list writer needs both the builder
    // and the export's data.
    PackageBuilder Builder;
    int32_t TargetRef = Builder.Export("Target", Builder.Import("Core", "Class", "Object"));
    // Writes straight into the data of the export, so what a test adds through List or through
    // Builder.Data(TargetRef) ends up in one byte sequence, in the order of the calls.
    PropertyListWriter List{Builder, Builder.Data(TargetRef)};
    UObject* Target = nullptr;
    UPackage* Pkg = nullptr;

    // Runs before each test body. A failed ASSERT here keeps the body from running, so the tests
    // can use Target and the ObjectClass pointers of the property types without checking them.
    void SetUp() override
    {
        ASSERT_TRUE(FixtureGame::Start());
        // Larger than a plain UObject: the bytes from Base on belong to no native member and take
        // the values. Tests read slots that no tag wrote and expect 0 there, so they count on this
        // memory starting out zeroed.
        Target = UObject::NativeConstructor(TargetSize);
        ASSERT_NE(nullptr, Target);
        // The messages name the object by this text, as in 'Tagged.Target'.
        Target->Name = MakeName("Target");
    }

    // Writes the package, reads the list into Target and returns the bytes it consumed.
    uint32_t Read()
    {
        // The file name without its extension becomes the package name that the messages put
        // first: "Tagged.u" gives 'Tagged.Target'. Renaming the file would break the expected log
        // texts.
        const std::string Path = Dir.File("Tagged.u");
        EXPECT_TRUE(Builder.WriteFile(Path));
        Pkg = OpenPackage(Path);
        // The target stays without a package in that case, and 0 can't be taken for a real result:
        // even a list of None alone consumes one byte.
        if (!Pkg)
            return 0;
        Target->Pkg = Pkg;
        Target->PkgFile = Pkg->PkgFile;
        // The fixture adds a single export, so "Target" is the first entry of the table. A test
        // that exports more objects through Builder must keep it first.
        Target->Export = &Pkg->Exports[0];
        const uint32_t Start = static_cast<uint32_t>(Target->Export->SerialOffset);
        // Reading begins at the stream's current position, so the file has to stand at the
        // export's data before the call. Tests that read the same list a second time repeat this
        // seek themselves.
        Pkg->PkgFile->Seek(static_cast<int>(Start), basalt::SeekBegin);
        Target->ReadDefaultProperties();
        // Tell gives a position in the whole file; taking the start away leaves the length of what
        // was read. Where a list is read to its end this equals the size of the export's data, and
        // where it stops early it shows the exact place.
        return Pkg->PkgFile->Tell() - Start;
    }

    // A dynamic array "Points" of Point structs at Base, and a list that gives it (1,2), (3,4).
    UArrayProperty* ListTwoPoints()
    {
        UArrayProperty* Points = MakeProperty<UArrayProperty>("Points", Base, PROP_Array, sizeof(void*));
        // The inner property describes one element and sits at offset 0, because elements are
        // placed from the start of the array's own block and not inside the target object.
        Points->Inner = MakeStructProperty("Points", 0, MakePointStruct());
        Target->Fields = Points;
        ByteWriter Payload;
        // One byte for the count of 2 and then the members of both elements, 1 + 4 * 4 = 17 bytes.
        // Payload is built apart from the list because the tag in front of it has to state this
        // size.
        Payload.U8(2).I32(1).I32(2).I32(3).I32(4);
        List.Tag("Points", TagType::Array, static_cast<uint32_t>(Payload.Size())).Bytes().Raw(Payload.Bytes());
        List.End();
        return Points;
    }

private:
    // A member and not a local of Read, so the folder lives as long as the test: some tests read
    // again through Target->PkgFile after Read has returned.
    TempDir Dir;
};

} // namespace

// Reads one tag of each value type into a hand-made layout and checks the value, the bytes
// consumed and an empty log. The offsets after the byte array are packed: 300 and 301 for the two
// bools, 302 for the 4-byte name, then pointers at 306, 314 and 322.
TEST_F(TaggedList, ValuesOfEveryType)
{
    UIntProperty* Health = MakeProperty<UIntProperty>("Health", Base, PROP_Int, 4);
    UFloatProperty* Scale = MakeProperty<UFloatProperty>("Scale", Base + 4, PROP_Float, 4);
    // 300 elements, so that an index above 127 is in range and the tag has to store it in two
    // bytes.
    UByteProperty* Bytes = MakeProperty<UByteProperty>("Bytes", Base + 8, PROP_Byte, 1, 300);
    UBoolProperty* bOn = MakeProperty<UBoolProperty>("bOn", Base + 8 + 300, PROP_Bool, 1);
    UBoolProperty* bOff = MakeProperty<UBoolProperty>("bOff", Base + 8 + 301, PROP_Bool, 1);
    UNameProperty* Tag = MakeProperty<UNameProperty>("Tag", Base + 8 + 302, PROP_Name, 4);
    UStrProperty* Message = MakeProperty<UStrProperty>("Message", Base + 8 + 306, PROP_Str, sizeof(void*));
    UStrProperty* Fixed = MakeProperty<UStrProperty>("Fixed", Base + 8 + 314, PROP_Str, sizeof(void*));
    UObjectProperty* Owner = MakeProperty<UObjectProperty>("Owner", Base + 8 + 322, PROP_Object, sizeof(void*));
    Owner->PropertyClass = UClass::ObjectClass;
    Target->Fields = Chain({Health, Scale, Bytes, bOn, bOff, Tag, Message, Fixed, Owner});
    // Set to 1 beforehand, so that the 0 checked later can only come from the tag with the value
    // false and not from untouched memory.
    PutValue<uint8_t>(Target, Base + 8 + 301, 1);

    const int32_t ObjectClassRef = Builder.Import("Core", "Class", "Object");
    // The order of the tags is the order of the bytes in the export. Index 258 is 0x0102: its high
    // byte 01 with the mark 0x80 gives 81, and the low byte 02 follows. A bool's value sits in the
    // top bit of its info byte, which is the difference between 0x83 and 0x03.
    List.Int("Health", 100)
        .Float("Scale", 1.5f)
        .Byte("Bytes", 7, 258)                  // index bytes 81 02
        .Bool("bOn", true)                      // info 0x83
        .Bool("bOff", false)                    // info 0x03
        .NameValue("Tag", "Sniper")
        .Str("Message", "counted")              // type 13
        .String("Fixed", "Hello")               // type 7, size 6
        .Object("Owner", ObjectClassRef)
        .End();
    // Taken after End, so it counts the closing None too. If any value were read too short or too
    // long, the read would not stop at exactly this length.
    const uint32_t Expected = static_cast<uint32_t>(Builder.Data(TargetRef).Size());

    LogCapture Log;
    EXPECT_EQ(Expected, Read());
    EXPECT_EQ("", Log.Text());

    EXPECT_EQ(100, ValueAt<int32_t>(Target, Base));
    EXPECT_FLOAT_EQ(1.5f, ValueAt<float>(Target, Base + 4));
    EXPECT_EQ(7, ValueAt<uint8_t>(Target, Base + 8 + 258));
    // Element 0 must stay as it was: a reader that dropped the index would have put the 7 here.
    EXPECT_EQ(0, ValueAt<uint8_t>(Target, Base + 8));
    EXPECT_EQ(1, ValueAt<uint8_t>(Target, Base + 8 + 300));
    EXPECT_EQ(0, ValueAt<uint8_t>(Target, Base + 8 + 301));
    // A name value is stored as its 4-byte index, from which the FName is built again to compare
    // the text.
    EXPECT_STREQ("Sniper", FName(ValueAt<int32_t>(Target, Base + 8 + 302)).Data());
    ASSERT_NE(nullptr, ValueAt<FString*>(Target, Base + 8 + 306));
    EXPECT_STREQ("counted", ValueAt<FString*>(Target, Base + 8 + 306)->Data());
    ASSERT_NE(nullptr, ValueAt<FString*>(Target, Base + 8 + 314));
    EXPECT_STREQ("Hello", ValueAt<FString*>(Target, Base + 8 + 314)->Data());
    EXPECT_EQ(UObject::ObjectClass, ValueAt<UObject*>(Target, Base + 8 + 322));

    // The flag records that the list named the property, not that its value differs from zero:
    // bOff has it although it was read as false.
    for (UProperty* Property : {static_cast<UProperty*>(Health), static_cast<UProperty*>(bOff),
                                static_cast<UProperty*>(Owner)})
        EXPECT_TRUE(Property->ObjectFlags & RF_PropertySet) << Property->Name.Data();
}

TEST_F(TaggedList, ExplicitSizeFieldsOfEveryWidth)
{
    UIntProperty* Counts = MakeProperty<UIntProperty>("Counts", Base, PROP_Int, 4, 4);
    UStruct* Point = MakePointStruct();
    UStructProperty* Location = MakeStructProperty("Location", Base + 16, Point);
    Target->Fields = Chain({Counts, Location});

    // The same 4-byte payload announced by size codes 2, 5, 6 and 7.
    const uint8_t Codes[] = {2, 5, 6, 7};
    // Code 2 implies four bytes and writes no size field; codes 5, 6 and 7 are followed by a size
    // of one, two and four bytes. Element i receives 10 + i, so a size field of the wrong width
    // would spoil that element or a later one.
    for (uint32_t i = 0; i < 4; ++i)
    {
        List.TagWithSizeCode("Counts", TagType::Int, Codes[i], 4, i);
        List.Bytes().I32(static_cast<int32_t>(10 + i));
    }
    // A struct tag with a 2-byte size field; a skipped one with a 4-byte size field.
    const uint8_t StructInfo = TagType::Struct | (6 << 4);
    // The bytes of a struct tag go name, info byte, struct name, size field, then the members.
    // Here the 2-byte size field says 8 and the members are 3 and 4.
    List.TagInfo("Location", StructInfo).Bytes().Compact(Builder.Name("Point")).U16(8).I32(3).I32(4);
    List.TagInfo("Elsewhere", TagType::Struct | (7 << 4)).Bytes().Compact(Builder.Name("Point")).U32(8).I32(0).I32(0);
    List.End();
    const uint32_t Expected = static_cast<uint32_t>(Builder.Data(TargetRef).Size());

    LogCapture Log;
    EXPECT_EQ(Expected, Read());
    // The skipped tag must be the only thing reported, and the length checked before it shows that
    // the 4-byte size was used to step over its 8 bytes.
    EXPECT_EQ("[!] Property 'Elsewhere' in 'Tagged.Target' does not exist\n", Log.Text());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(10 + i, ValueAt<int32_t>(Target, Base + 4 * i));
    EXPECT_EQ(3, ValueAt<int32_t>(Target, Base + 16));
    EXPECT_EQ(4, ValueAt<int32_t>(Target, Base + 20));
}

TEST_F(TaggedList, NoneAloneChangesNothing)
{
    UIntProperty* Health = MakeProperty<UIntProperty>("Health", Base, PROP_Int, 4);
    Target->Fields = Health;
    PutValue<int32_t>(Target, Base, 55);
    // End comes first on purpose: the Int tag behind the None is valid, so if reading went on,
    // Health would change from 55 to 1.
    List.End().Int("Health", 1);

    // The name index of None fits in one byte, and neither an info byte nor a size follows it.
    EXPECT_EQ(1u, Read());
    EXPECT_EQ(55, ValueAt<int32_t>(Target, Base));
    EXPECT_FALSE(Health->ObjectFlags & RF_PropertySet);
}

// The first tag decides alone for most lists: a name that starts with None ends the list
// there, any other (or a name outside the table) is a tag like the later ones.
TEST_F(TaggedList, FirstTagEndsTheListOnlyWhenItsNameStartsWithNone)
{
    struct Case
    {
        const char* What;
        void (*Write)(PackageBuilder&, ByteWriter&);
        bool bHealthSet;
        const char* Logged;     // a line the read must log, or null for none
    };
    // "NoneAtAll" ends the list although it is a longer name, while "none" and "Non" do not: the
    // first four letters decide and case counts. The lambdas capture nothing, which lets them
    // convert to the plain function pointer of the case.
    const Case Cases[] = {
        {"None alone", [](PackageBuilder& B, ByteWriter& Out) { PropertyListWriter(B, Out).End(); }, false, nullptr},
        {"a longer name starting with None",
         [](PackageBuilder& B, ByteWriter& Out) { PropertyListWriter(B, Out).Int("NoneAtAll", 9).Int("Health", 5).End(); },
         false, nullptr},
        {"none in other case",
         [](PackageBuilder& B, ByteWriter& Out) { PropertyListWriter(B, Out).Int("none", 9).Int("Health", 5).End(); },
         true, "[!] Property 'none' in 'Tagged.Target' does not exist\n"},
        {"a name shorter than None",
         [](PackageBuilder& B, ByteWriter& Out) { PropertyListWriter(B, Out).Int("Non", 9).Int("Health", 5).End(); },
         true, "[!] Property 'Non' in 'Tagged.Target' does not exist\n"},
        {"a name outside the table",
         [](PackageBuilder& B, ByteWriter& Out) {
             Out.Compact(100000).U8(PROP_Int | (2 << 4)).I32(9);   // size code 2: four bytes
             PropertyListWriter(B, Out).Int("Health", 5).End();
         },
         true, "[W] Property name index 100000 in object 'Target' is outside the name table\n"},
    };
    for (const Case& C : Cases)
    {
        SCOPED_TRACE(C.What);
        // A new property for each case, so the set flag and chain of an earlier case have no part
        // in this one. The value goes back to 55, because a case that reads on leaves 5 there.
        UIntProperty* Health = MakeProperty<UIntProperty>("Health", Base, PROP_Int, 4);
        Target->Fields = Health;
        PutValue<int32_t>(Target, Base, 55);

        // The fixture's List writes to one fixed export, so each case builds a package of its own
        // and repeats the steps of Read with it.
        PackageBuilder Package;
        const int32_t Ref = Package.Export("Target", Package.Import("Core", "Class", "Object"));
        C.Write(Package, Package.Data(Ref));
        const uint32_t Size = static_cast<uint32_t>(Package.Data(Ref).Size());
        TempDir CaseDir;
        const std::string Path = CaseDir.File("Tagged.u");
        ASSERT_TRUE(Package.WriteFile(Path));
        UPackage* Opened = OpenPackage(Path);
        ASSERT_NE(Opened, nullptr);
        Target->Pkg = Opened;
        Target->PkgFile = Opened->PkgFile;
        Target->Export = &Opened->Exports[0];
        const uint32_t Start = static_cast<uint32_t>(Target->Export->SerialOffset);
        Opened->PkgFile->Seek(static_cast<int>(Start), basalt::SeekBegin);

        LogCapture Log;
        Target->ReadDefaultProperties();
        const uint32_t Consumed = Opened->PkgFile->Tell() - Start;
        // 5 comes only from the Health tag behind the first one. 55 means that the list ended
        // before that tag was reached.
        EXPECT_EQ(ValueAt<int32_t>(Target, Base), C.bHealthSet ? 5 : 55);
        EXPECT_EQ(Log.Text(), C.Logged ? C.Logged : "");
        // A list that ends at its first name reads that name and nothing more.
        EXPECT_EQ(Consumed, C.bHealthSet ? Size : 1u);
    }
}

TEST_F(TaggedList, SkippedTagsLetTheListGoOn)
{
    UIntProperty* Health = MakeProperty<UIntProperty>("Health", Base, PROP_Int, 4);
    // Offset -1 marks a property without a place in the object. Its tag is reported and its
    // payload stepped over.
    UIntProperty* Unbound = MakeProperty<UIntProperty>("Unbound", -1, PROP_Int, 4);
    UIntProperty* Counts = MakeProperty<UIntProperty>("Counts", Base + 4, PROP_Int, 4, 2);
    Target->Fields = Chain({Health, Unbound, Counts});

    // Nine tags, six of which give a message and set nothing. The good ones stand behind skipped
    // ones, so they are found only if each skipped tag advanced the stream by its exact size,
    // including 12 bytes for the struct and none for the bool.
    List.Int("Ghost", 5)                                       // missing: seek 4
        .StructTag("GhostStruct", "Vector", 12)                 // missing struct: size code 3
        .Bytes().Raw(std::vector<uint8_t>(12, 0xAB));
    List.Bool("GhostBool", true)                                // missing bool: no payload
        .Int("none", 9)                                         // not the end: case-sensitive
        .Int("Unbound", 6)                                      // no native component
        .Int("Counts", 8, 2)                                    // index 2 of 2: out of range
        .Int("HEALTH", 42)                                      // found ignoring case
        .Int("Counts", 3, 1)
        .End();
    const uint32_t Expected = static_cast<uint32_t>(Builder.Data(TargetRef).Size());

    LogCapture Log;
    EXPECT_EQ(Expected, Read());
    const std::string& Text = Log.Text();
    EXPECT_NE(std::string::npos, Text.find("[!] Property 'Ghost' in 'Tagged.Target' does not exist\n"));
    EXPECT_NE(std::string::npos, Text.find("[!] Property 'GhostStruct' in 'Tagged.Target' does not exist\n"));
    EXPECT_NE(std::string::npos, Text.find("[!] Property 'GhostBool' in 'Tagged.Target' does not exist\n"));
    EXPECT_NE(std::string::npos, Text.find("[!] Property 'none' in 'Tagged.Target' does not exist\n"));
    EXPECT_NE(std::string::npos, Text.find("[W] Property 'Unbound' in 'Tagged.Target' has no native component\n"));
    EXPECT_NE(std::string::npos, Text.find("[W] Element 2 of property 'Counts' in object 'Target' is out of range\n"));
    // One line for each skipped tag and no more: four missing names, one property without a place
    // and one index out of range.
    EXPECT_EQ(6, CountLines(Text));

    EXPECT_EQ(42, ValueAt<int32_t>(Target, Base));
    // Counts holds two elements, at Base + 4 and Base + 8. The tag for index 2 wrote to neither of
    // them, and the tag for index 1 put its 3 into the second.
    EXPECT_EQ(0, ValueAt<int32_t>(Target, Base + 4));
    EXPECT_EQ(3, ValueAt<int32_t>(Target, Base + 8));
    // The flag stays clear for a property that has no place, unlike for a tag refused because of
    // its type.
    EXPECT_FALSE(Unbound->ObjectFlags & RF_PropertySet);
}

TEST_F(TaggedList, MessagesNameTheOuter)
{
    UObject* Group = UObject::NativeConstructor(sizeof(UObject));
    Group->Name = MakeName("Group");
    // With an outer object the path in the messages grows by one part between package and object.
    // Both messages, for a missing and for an unbound property, must use the same path.
    Target->Outer = Group;
    UIntProperty* Unbound = MakeProperty<UIntProperty>("Unbound", -1, PROP_Int, 4);
    Target->Fields = Unbound;
    List.Int("Ghost", 5).Int("Unbound", 6).End();

    LogCapture Log;
    Read();
    EXPECT_NE(std::string::npos, Log.Text().find("[!] Property 'Ghost' in 'Tagged.Group.Target' does not exist\n"));
    EXPECT_NE(std::string::npos,
              Log.Text().find("[W] Property 'Unbound' in 'Tagged.Group.Target' has no native component\n"));
}

TEST_F(TaggedList, NativeFlagWithoutNativeOwnerHasNoPlace)
{
    UObject* Owner = UObject::NativeConstructor(sizeof(UObject));
    Owner->Name = MakeName("ScriptOwner");
    UIntProperty* Health = MakeProperty<UIntProperty>("Health", Base, PROP_Int, 4);
    // The offset Base would be usable by itself. What takes the place away is this flag together
    // with an owner that lacks RF_Native, so the value is reported and the slot stays 0.
    Health->PropertyFlags = CPF_Native;
    Health->Outer = Owner;
    Target->Fields = Health;
    List.Int("Health", 77).End();

    LogCapture Log;
    Read();
    EXPECT_NE(std::string::npos, Log.Text().find("[W] Property 'Health' in 'Tagged.Target' has no native component"));
    EXPECT_EQ(0, ValueAt<int32_t>(Target, Base));
}

TEST_F(TaggedList, ArrayIndexTooLargeForByteArray)
{
    UByteProperty* Bytes = MakeProperty<UByteProperty>("Bytes", Base, PROP_Byte, 1, 258);
    Target->Fields = Bytes;
    // With 258 elements the last valid index is 257. Index 258 lies one past it and is refused,
    // and the next tag still lands at Base + 257.
    List.Byte("Bytes", 7, 258).Byte("Bytes", 9, 257).End();

    LogCapture Log;
    Read();
    EXPECT_NE(std::string::npos, Log.Text().find("[W] Element 258 of property 'Bytes' in object 'Target' is out of range"));
    EXPECT_EQ(9, ValueAt<uint8_t>(Target, Base + 257));
}

TEST_F(TaggedList, BadNameIndexIsSkipped)
{
    UIntProperty* Health = MakeProperty<UIntProperty>("Health", Base, PROP_Int, 4);
    Target->Fields = Health;
    // 0x22 is type 2 in the low half and size code 2 in the high half, so four payload bytes
    // follow. The tag can be stepped over by its info byte alone, without knowing its name.
    List.Bytes().Compact(5000).U8(0x22).I32(1);
    List.Int("Health", 3).End();

    LogCapture Log;
    Read();
    EXPECT_NE(std::string::npos,
              Log.Text().find("[W] Property name index 5000 in object 'Target' is outside the name table"));
    EXPECT_EQ(3, ValueAt<int32_t>(Target, Base));
}

TEST_F(TaggedList, TagPastTheEndOfTheDataStops)
{
    UIntProperty* Health = MakeProperty<UIntProperty>("Health", Base, PROP_Int, 4);
    Target->Fields = Health;
    // A size of 200 bytes that the export does not hold.
    List.Int("Health", 3).Bytes().Compact(Builder.Name("Health")).U8(0x52).U8(200).U32(0);

    LogCapture Log;
    Read();
    // In 0x52 the size code is 5, which takes the size from the next byte, here 200, while only
    // four bytes are left in the export. The size is compared with the end of the data before the
    // value is touched, so Health keeps the 3 from the first tag.
    EXPECT_NE(std::string::npos, Log.Text().find("[W] Property tag of 200 bytes runs past the end of object 'Target'"));
    EXPECT_EQ(3, ValueAt<int32_t>(Target, Base));
}

TEST_F(TaggedList, ListWithoutEndStopsAtTheEndOfTheData)
{
    UIntProperty* Health = MakeProperty<UIntProperty>("Health", Base, PROP_Int, 4);
    Target->Fields = Health;
    // No End follows, so after the 4-byte value the export has no byte left for another name. The
    // end of the export's data has to stop the loop.
    List.Int("Health", 3);

    LogCapture Log;
    Read();
    EXPECT_NE(std::string::npos,
              Log.Text().find("[W] Default property list of object 'Target' runs past the end of its data"));
}

// A tag of the wrong type ends the whole list, unlike a missing name, which costs only its own
// tag. In the message "expected" names the type in the tag and "got" the type of the property.
TEST_F(TaggedList, TypeMismatchStopsTheList)
{
    UIntProperty* Health = MakeProperty<UIntProperty>("Health", Base, PROP_Int, 4);
    UIntProperty* Armor = MakeProperty<UIntProperty>("Armor", Base + 4, PROP_Int, 4);
    Target->Fields = Chain({Health, Armor});
    List.Float("Health", 2.0f).Int("Armor", 5).End();

    LogCapture Log;
    Read();
    EXPECT_NE(std::string::npos,
              Log.Text().find("[!] Default property 'Health' expected 'FloatProperty' but got 'IntProperty'\n"));
    EXPECT_NE(std::string::npos, Log.Text().find("[!] Cannot continue parsing defaultproperty list for object 'Target'\n"));
    EXPECT_EQ(0, ValueAt<int32_t>(Target, Base));
    // The Armor tag itself is valid and stays unread only because the list was given up before it.
    EXPECT_EQ(0, ValueAt<int32_t>(Target, Base + 4));
    // The mark is set although the value was refused: here it is made before the types are
    // compared, so it does not prove that a value was stored.
    EXPECT_TRUE(Health->ObjectFlags & RF_PropertySet);
}

TEST_F(TaggedList, StructOfTwoIntsAndIndexedStruct)
{
    UStruct* Point = MakePointStruct();
    UStructProperty* Location = MakeStructProperty("Location", Base, Point, 3);
    UIntProperty* After = MakeProperty<UIntProperty>("After", Base + 24, PROP_Int, 4);
    Target->Fields = Chain({Location, After});

    ByteWriter Members;
    Members.I32(5).I32(-6);
    ByteWriter Second;
    Second.I32(7).I32(8);
    // The struct name in the tag is compared without regard to case, so "POINT" fits. The first
    // tag has no index and goes to element 0. Index 2 lands at Base + 2 * 8 = Base + 16, and After
    // follows the three elements at Base + 24.
    List.Struct("Location", "POINT", Members.Bytes()).Struct("Location", "Point", Second.Bytes(), 2).Int("After", 1).End();
    const uint32_t Expected = static_cast<uint32_t>(Builder.Data(TargetRef).Size());

    LogCapture Log;
    EXPECT_EQ(Expected, Read());
    EXPECT_EQ("", Log.Text());
    EXPECT_EQ(5, ValueAt<int32_t>(Target, Base));
    EXPECT_EQ(-6, ValueAt<int32_t>(Target, Base + 4));
    // The element between the two written ones must stay zero.
    EXPECT_EQ(0, ValueAt<int32_t>(Target, Base + 8));
    EXPECT_EQ(7, ValueAt<int32_t>(Target, Base + 16));
    EXPECT_EQ(8, ValueAt<int32_t>(Target, Base + 20));
    EXPECT_EQ(1, ValueAt<int32_t>(Target, Base + 24));
}

TEST_F(TaggedList, StructTypeMismatchStopsTheList)
{
    UStruct* Point = MakePointStruct();
    UStructProperty* Location = MakeStructProperty("Location", Base, Point);
    UIntProperty* After = MakeProperty<UIntProperty>("After", Base + 8, PROP_Int, 4);
    Target->Fields = Chain({Location, After});
    // Plane and Point values have the same 8 bytes here, so only the struct's name can cause the
    // refusal. Nothing is stored and After behind it isn't read.
    List.Struct("Location", "Plane", std::vector<uint8_t>(8, 1)).Int("After", 1).End();

    LogCapture Log;
    Read();
    EXPECT_NE(std::string::npos, Log.Text().find("[!] Default property expected struct type 'Plane' but got 'Point'\n"));
    EXPECT_NE(std::string::npos, Log.Text().find("[!] Cannot continue parsing defaultproperty list for object 'Target'\n"));
    EXPECT_EQ(0, ValueAt<int32_t>(Target, Base));
    EXPECT_EQ(0, ValueAt<int32_t>(Target, Base + 8));
}

TEST_F(TaggedList, StructTagForOtherPropertyAndOtherTagForStruct)
{
    UStruct* Point = MakePointStruct();
    UStructProperty* Location = MakeStructProperty("Location", Base, Point);
    UIntProperty* Health = MakeProperty<UIntProperty>("Health", Base + 8, PROP_Int, 4);
    Target->Fields = Chain({Location, Health});

    // The opposite case to a struct tag on an int: an int tag names a struct property. The refusal
    // has its own message, which gives both types but not the name of the property.
    List.Int("Location", 4).End();
    LogCapture Log;
    Read();
    EXPECT_NE(std::string::npos, Log.Text().find("[!] Default property expected 'IntProperty' but got 'StructProperty'\n"));
}

TEST_F(TaggedList, StructTagRefusedByAnotherTypeLeavesTheStreamAfterItsInfoByte)
{
    // The object's own data goes on from where a refused tag left the stream: for a struct
    // tag that a property of another type refuses, right after the tag's info byte.
    UStruct* Point = MakePointStruct();
    UStructProperty* Location = MakeStructProperty("Location", Base, Point);
    UIntProperty* Health = MakeProperty<UIntProperty>("Health", Base + 8, PROP_Int, 4);
    Target->Fields = Chain({Location, Health});
    ByteWriter Members;
    Members.I32(5).I32(6);
    // The first tag takes 12 bytes in all: name, info byte, struct name and size at one byte each,
    // then 8 bytes of members. Only the first two may be consumed.
    List.Struct("Health", "Point", Members.Bytes()).Int("Location", 1).End();

    LogCapture Log;
    EXPECT_EQ(2u, Read());   // the one-byte name index and the info byte
    EXPECT_NE(std::string::npos,
              Log.Text().find("[!] Default property 'Health' expected 'StructProperty' but got 'IntProperty'\n"));
    EXPECT_EQ(0, ValueAt<int32_t>(Target, Base + 8));
}

TEST_F(TaggedList, StructTagOfAnotherStructLeavesTheStreamAfterItsHeader)
{
    UStruct* Point = MakePointStruct();
    UStructProperty* Location = MakeStructProperty("Location", Base, Point);
    Target->Fields = Chain({Location});
    ByteWriter Members;
    Members.I32(5).I32(6);
    // The struct's name has to be read before it can be compared, so this refusal comes later in
    // the tag than the one by type. The 8 bytes of members stay unread.
    List.Struct("Location", "Plane", Members.Bytes()).End();

    LogCapture Log;
    // The name index, the info byte, the struct's name index and the one-byte size of 8.
    EXPECT_EQ(4u, Read());
    EXPECT_NE(std::string::npos, Log.Text().find("[!] Default property expected struct type 'Plane' but got 'Point'\n"));
}

TEST_F(TaggedList, StructMembersShortOfStructSizeEndWithTheValue)
{
    // StructSize 12 but the members cover 8 bytes: each value ends after its members.
    UStruct* Point = MakePointStruct("Padded");
    // Changed before the property is made, so the elements lie 12 bytes apart and element 1 starts
    // at Base + 12. The stored value still has only 8 bytes. If 12 were taken from the stream, the
    // After tag would be lost.
    Point->StructSize = 12;
    UStructProperty* Location = MakeStructProperty("Location", Base, Point, 2);
    UIntProperty* After = MakeProperty<UIntProperty>("After", Base + 24, PROP_Int, 4);
    Target->Fields = Chain({Location, After});

    ByteWriter Members;
    Members.I32(1).I32(2);
    List.Struct("Location", "Padded", Members.Bytes(), 1).Int("After", 9).End();

    LogCapture Log;
    Read();
    EXPECT_EQ("", Log.Text());
    EXPECT_EQ(1, ValueAt<int32_t>(Target, Base + 12));
    EXPECT_EQ(2, ValueAt<int32_t>(Target, Base + 16));
    EXPECT_EQ(9, ValueAt<int32_t>(Target, Base + 24));
}

TEST_F(TaggedList, StructThatExtendsAStructHoldsItsParentsMembersFirst)
{
    // Like Plane, which extends Vector: the value is X, Y, then the struct's own W. A list
    // that read only W would take the rest of the value for the next tag.
    UStruct* Point = MakePointStruct();
    UStruct* Plane = static_cast<UStruct*>(UStruct::NativeConstructor(sizeof(UStruct)));
    Plane->Class = UStruct::ObjectClass;
    Plane->Name = MakeName("Plane");
    // The parent's members are reached through SuperField, not through Children, which holds W
    // alone. The parent covers bytes 0 to 7, W starts at offset 8, and StructSize 12 counts both.
    Plane->SuperField = Point;
    Plane->StructSize = 12;
    Plane->Children = MakeProperty<UIntProperty>("W", 8, PROP_Int, 4);
    UStructProperty* Location = MakeStructProperty("Location", Base, Plane, 2);
    UIntProperty* After = MakeProperty<UIntProperty>("After", Base + 24, PROP_Int, 4);
    Target->Fields = Chain({Location, After});

    ByteWriter Members;
    Members.I32(1).I32(2).I32(3);
    List.Struct("Location", "Plane", Members.Bytes(), 1).Int("After", 9).End();

    LogCapture Log;
    Read();
    EXPECT_EQ("", Log.Text());
    EXPECT_EQ(1, ValueAt<int32_t>(Target, Base + 12));
    EXPECT_EQ(2, ValueAt<int32_t>(Target, Base + 16));
    EXPECT_EQ(3, ValueAt<int32_t>(Target, Base + 20));
    EXPECT_EQ(9, ValueAt<int32_t>(Target, Base + 24));

    FString Text;
    // The text of element 1 follows the same order as the read, with the parent's members before
    // the struct's own.
    Location->GetText(Text, Target, nullptr, 1);
    EXPECT_STREQ("(X=1,Y=2,W=3)", Text.Data());
}

TEST_F(TaggedList, StructTooLargeForItsElementIsKeptAndTheListGoesOn)
{
    // A struct whose size was cut to its element's 16 bits cannot take the value.
    UStruct* Point = MakePointStruct();
    UStructProperty* Location = MakeStructProperty("Location", Base, Point);
    // The struct needs 8 bytes but the element offers 4, so storing the value would overwrite what
    // lies behind it, here After at Base + 8.
    Location->ElementSize = 4;
    UIntProperty* After = MakeProperty<UIntProperty>("After", Base + 8, PROP_Int, 4);
    Target->Fields = Chain({Location, After});
    ByteWriter Members;
    Members.I32(5).I32(6);
    List.Struct("Location", "Point", Members.Bytes()).Int("After", 1).End();

    LogCapture Log;
    Read();
    EXPECT_EQ("[W] Struct 'Point' of property 'Location' is larger than its element\n", Log.Text());
    EXPECT_EQ(0, ValueAt<int32_t>(Target, Base));
    EXPECT_EQ(1, ValueAt<int32_t>(Target, Base + 8));
    // The refused value isn't dropped: its 8 raw bytes are kept with the object under the
    // property's name, apart from the object's memory.
    const FStoredValues* Stored = Target->GetStoredValues();
    ASSERT_NE(nullptr, Stored);
    ASSERT_EQ(1u, Stored->Values.Size());
    EXPECT_STREQ("Location", Stored->Values[0].Name.Data());
    EXPECT_EQ(8u, Stored->Values[0].Payload.Size());
}

TEST_F(TaggedList, StructThatContainsItselfStopsAtTheDepthLimit)
{
    UStruct* Loop = static_cast<UStruct*>(UStruct::NativeConstructor(sizeof(UStruct)));
    Loop->Class = UStruct::ObjectClass;
    Loop->Name = MakeName("Loop");
    Loop->StructSize = 4;
    // The struct is its own first member at offset 0, so walking its members never ends by itself.
    // StructSize is set before this line because the property copies it.
    Loop->Children = MakeStructProperty("Inner", 0, Loop);
    UStructProperty* Value = MakeStructProperty("Value", Base, Loop);
    Target->Fields = Value;
    List.Struct("Value", "Loop", std::vector<uint8_t>(4, 0)).End();

    LogCapture Log;
    Read();
    EXPECT_NE(std::string::npos, Log.Text().find("nests deeper than"));
    EXPECT_NE(std::string::npos, Log.Text().find("[!] Cannot continue parsing defaultproperty list for object 'Target'"));

    FString Text;
    // Writing the value as text goes through the same endless nesting and must return as well,
    // with an empty text.
    Value->GetText(Text, Target, nullptr, 0);
    EXPECT_STREQ("", Text.Data());
}

TEST_F(TaggedList, StructWithBadChildStops)
{
    UStruct* Point = MakePointStruct("Odd");
    UFunction* Function = static_cast<UFunction*>(UFunction::NativeConstructor(sizeof(UFunction)));
    Function->Class = UFunction::ObjectClass;
    Function->Name = MakeName("Tick");
    UEnum* Enum = static_cast<UEnum*>(UEnum::NativeConstructor(sizeof(UEnum)));
    Enum->Class = UEnum::ObjectClass;
    Enum->Name = MakeName("EKind");
    // An enumeration is passed over, a function is refused.
    Point->Children = Chain({Enum, Point->Children, Point->Children->Next, Function});
    // X and Y take 8 of the 12 bytes, so part of the value is still unread when the walk comes to
    // the function. A value that is already filled ends the walk, and the bad child would not be
    // met.
    Point->StructSize = 12;
    UStructProperty* Location = MakeStructProperty("Location", Base, Point);
    Target->Fields = Location;
    List.Struct("Location", "Odd", std::vector<uint8_t>(12, 1)).End();

    LogCapture Log;
    Read();
    EXPECT_NE(std::string::npos, Log.Text().find("[!] Pure struct of type 'Odd' has a bad child type of 'Function'\n"));
    // The members before the bad child have been stored by then: four bytes of 1 read as
    // 0x01010101 in Y.
    EXPECT_EQ(0x01010101, ValueAt<int32_t>(Target, Base + 4));
}

TEST_F(TaggedList, ArrayOfStructs)
{
    UArrayProperty* Points = ListTwoPoints();

    LogCapture Log;
    Read();
    EXPECT_EQ("", Log.Text());
    // The property's slot holds a pointer to an array of raw bytes. Size counts bytes and not
    // elements, so two Points of ElementSize 8 give 16.
    auto* Array = ValueAt<basalt::Array<uint8_t>*>(Target, Base);
    ASSERT_NE(nullptr, Array);
    EXPECT_EQ(8u, Array->ElementSize);
    ASSERT_EQ(16u, Array->Size());
    int32_t Values[4];
    std::memcpy(Values, Array->Data(), sizeof(Values));
    EXPECT_EQ(1, Values[0]);
    EXPECT_EQ(4, Values[3]);

    // The text of the array: one line per element that differs from no default.
    FString Text;
    // Unlike the text of a single value, the text of an array property comes as finished lines,
    // each with its tab, name, index and line end.
    Points->GetText(Text, Target, nullptr, 0);
    EXPECT_STREQ("\tPoints(0)=(X=1,Y=2)\r\n\tPoints(1)=(X=3,Y=4)\r\n", Text.Data());
}

TEST_F(TaggedList, ArrayWhoseInnerIsLaidOutElsewhereIsNeitherReadNorWritten)
{
    // A damaged chain also lays the inner property out in a struct: its offset then placed the
    // elements far past the end of the array's block, when read and when written as text.
    UArrayProperty* Points = ListTwoPoints();
    UProperty* Inner = Points->Inner;
    Read();
    // Shows that the array was read while the inner offset was 0, so the empty text below comes
    // from the changed offset and not from a missing array.
    ASSERT_NE(nullptr, (ValueAt<basalt::Array<uint8_t>*>(Target, Base)));

    // 1 << 18 is the 262144 named in the message, far beyond the 16 bytes of the block.
    Inner->Offset = 1 << 18;
    FString Text;
    Points->GetText(Text, Target, nullptr, 0);
    EXPECT_STREQ("", Text.Data());

    LogCapture Log;
    Target->PkgFile->Seek(Target->Export->SerialOffset, basalt::SeekBegin);
    Target->ReadDefaultProperties();
    EXPECT_NE(std::string::npos,
              Log.Text().find("Inner property of array property 'Points' is laid out at offset 262144"))
        << Log.Text();
}

TEST_F(TaggedList, ValueOutsideTheObjectIsRefused)
{
    // With a class set, its StructSize is the limit for values, even though more memory was
    // reserved. The other tests leave Class unset, so their values may lie behind the native part.
    Target->Class = UObject::ObjectClass;
    // The first byte behind the class's size, so the limit itself already counts as outside. The
    // property at offset 0 below tests the other end.
    UIntProperty* Far = MakeProperty<UIntProperty>("Far", static_cast<int>(UObject::ObjectClass->StructSize), PROP_Int, 4);
    Target->Fields = Far;

    // Nothing may land on the object's virtual-table pointer.
    UIntProperty* Header = MakeProperty<UIntProperty>("Header", 0, PROP_Int, 4);
    Far->Next = Header;
    List.Int("Far", 1).Int("Header", 2).End();

    LogCapture Log;
    Read();
    EXPECT_NE(std::string::npos, Log.Text().find("[W] Element 0 of property 'Far' in object 'Target' is out of range"));
    EXPECT_NE(std::string::npos, Log.Text().find("[W] Element 0 of property 'Header' in object 'Target' is out of range"));
    Target->Class = nullptr;
}

TEST(PropertyTextRegistered, StructAndObjectValues)
{
    ASSERT_TRUE(FixtureGame::Start());
    UStruct* Point = MakePointStruct();
    UStructProperty* Location = MakeStructProperty("Location", Base, Point, 2);
    // Both objects start with the same zeroed values, so a test only has to write the members that
    // are meant to differ.
    UObject* Object = UObject::NativeConstructor(TargetSize);
    UObject* Default = UObject::NativeConstructor(TargetSize);

    // (X=5) when X alone differs; nothing when equal; both members against no default.
    PutValue<int32_t>(Object, Base, 5);
    PutValue<int32_t>(Object, Base + 4, 2);
    PutValue<int32_t>(Default, Base + 4, 2);
    FString Text;
    // X is 5 against 0 and is written. Y is 2 in both and is left out of the brackets.
    Location->GetText(Text, Object, Default, 0);
    EXPECT_STREQ("(X=5)", Text.Data());
    FString Same;
    Location->GetText(Same, Object, Object, 0);
    EXPECT_STREQ("", Same.Data());
    FString NoDefault;
    Location->GetText(NoDefault, Object, nullptr, 0);
    EXPECT_STREQ("(X=5,Y=2)", NoDefault.Data());
    FString Zero;
    // Element 1 was never written. Without a default object its members are compared with zero, so
    // nothing differs and the text is empty.
    Location->GetText(Zero, Object, nullptr, 1);
    EXPECT_STREQ("", Zero.Data());

    // Objects and classes.
    UObjectProperty* Owner = MakeProperty<UObjectProperty>("Owner", Base + 16, PROP_Object, sizeof(void*));
    UClassProperty* Kind = MakeProperty<UClassProperty>("Kind", Base + 24, PROP_Object, sizeof(void*));
    FString NullAgainstObject;
    // A null reference against a default that is not null is a change and has to be written as
    // "None". Without a default, null is the expected value and gives no text.
    PutValue<UObject*>(Default, Base + 16, UObject::ObjectClass);
    Owner->GetText(NullAgainstObject, Object, Default, 0);
    EXPECT_STREQ("None", NullAgainstObject.Data());
    FString BothNull;
    Owner->GetText(BothNull, Object, nullptr, 0);
    EXPECT_STREQ("", BothNull.Data());

    // An object without package and export: the text then holds only the class name and the
    // object's own name, with no path in front.
    UObject* Native = UObject::NativeConstructor(sizeof(UObject));
    Native->Class = UObject::ObjectClass;
    Native->Name = MakeName("Lonely");
    PutValue<UObject*>(Object, Base + 16, Native);
    FString NoExport;
    Owner->GetText(NoExport, Object, nullptr, 0);
    EXPECT_STREQ("Object'Lonely'", NoExport.Data());

    ASSERT_NE(nullptr, UObject::ObjectClass->Pkg);
    PutValue<UObject*>(Object, Base + 24, UObject::ObjectClass);
    FString ClassText;
    Kind->GetText(ClassText, Object, nullptr, 0);
    EXPECT_EQ(std::string("Class'") + UObject::ObjectClass->Pkg->Name.Data() + ".Object'", ClassText.Data());
}

TEST(PropertyTextRegistered, ObjectValueThatIsNoObjectWritesNothing)
{
    ASSERT_TRUE(FixtureGame::Start());
    UObjectProperty* Owner = MakeProperty<UObjectProperty>("Owner", Base, PROP_Object, sizeof(void*));
    UObject* Object = UObject::NativeConstructor(TargetSize);
    UObject* Classless = UObject::NativeConstructor(sizeof(UObject));
    PutValue<UObject*>(Object, Base, Classless);
    // The counter belongs to the process and other tests may have raised it, so only the
    // difference is compared.
    const uint64_t Faults = UObject::DataFaults;
    LogCapture Log;
    FString Text;
    Owner->GetText(Text, Object, nullptr, 0);
    EXPECT_EQ(Text.Length(), 0u);
    EXPECT_EQ(Log.Text(), "[!] OBJECT PROPERTY DOES NOT POINT TO AN OBJECT!!!\n");
    EXPECT_EQ(UObject::DataFaults, Faults + 1);
}

// Compares two ways of making the same output over many random values: GetText, whose results are
// gathered in Expected, and WriteTextLine, which writes into the file. In the end the file must
// equal the gathered text byte for byte.
TEST(PropertyTextRegistered, LinesWrittenInPlaceHoldTheTextOfGetText)
{
    ASSERT_TRUE(FixtureGame::Start());
    // An inner struct with an object member (whose text only GetText makes) and a float, and an
    // outer one with numbers, a name, a fixed array and the inner struct as members.
    UStruct* Inner = static_cast<UStruct*>(UStruct::NativeConstructor(sizeof(UStruct)));
    Inner->Class = UStruct::ObjectClass;
    Inner->Name = MakeName("InnerSpot");
    Inner->StructSize = 16;
    Inner->Children = Chain({MakeProperty<UObjectProperty>("Zone", 0, PROP_Object, sizeof(void*)),
                             MakeProperty<UFloatProperty>("Scale", 8, PROP_Float, 4)});
    UStruct* Outer = static_cast<UStruct*>(UStruct::NativeConstructor(sizeof(UStruct)));
    Outer->Class = UStruct::ObjectClass;
    Outer->Name = MakeName("OuterSpot");
    // Inside starts at 16 and takes 16 bytes, so Z follows at 32. The bytes behind Z belong to no
    // member, and the second element of Spot starts 48 bytes after the first.
    Outer->StructSize = 48;
    Outer->Children = Chain({MakeProperty<UFloatProperty>("X", 0, PROP_Float, 4),
                             MakeProperty<UIntProperty>("Count", 4, PROP_Int, 4),
                             MakeProperty<UByteProperty>("Bits", 8, PROP_Byte, 1, 3),
                             MakeProperty<UBoolProperty>("bOn", 11, PROP_Bool, 1),
                             MakeProperty<UNameProperty>("Label", 12, PROP_Name, 4),
                             MakeStructProperty("Inside", 16, Inner),
                             MakeProperty<UFloatProperty>("Z", 32, PROP_Float, 4)});

    // Properties of every type written in place, one a fixed array, laid out one after another.
    std::vector<UProperty*> Properties = {
        MakeProperty<UFloatProperty>("Speed", Base, PROP_Float, 4),
        MakeProperty<UIntProperty>("Health", Base + 4, PROP_Int, 4),
        MakeProperty<UByteProperty>("Team", Base + 8, PROP_Byte, 1),
        MakeProperty<UBoolProperty>("bHidden", Base + 9, PROP_Bool, 1),
        MakeProperty<UNameProperty>("Tag", Base + 12, PROP_Name, 4),
        MakeStructProperty("Spot", Base + 16, Outer, 2),
    };
    const int ValuesEnd = Base + 16 + 2 * 48;

    // Values drawn from a few of each kind, so that values and defaults are often equal.
    const float Floats[] = {0.0f, -0.0f, 1.0f, -2.5f, 1e-7f, 1e-30f, 123456.78f, 3e9f};
    // The smallest int is written as a difference because 2147483648 does not fit an int, so its
    // negation would not be an int constant.
    const int32_t Ints[] = {0, 1, -1, 2147483647, -2147483647 - 1};
    const int32_t Names[] = {0, MakeName("Sniper").Index, MakeName("Wall").Index};
    UObject* Objects[] = {nullptr, UObject::ObjectClass, UStruct::ObjectClass};
    // A fixed start value makes each run draw the same sequence, so a failure can be repeated. The
    // count of written lines checked at the end depends on it too.
    uint32_t State = 11;
    auto Draw = [&State](uint32_t Count) {
        State = State * 1664525u + 1013904223u;
        // The upper 16 bits are used because the low bits of such a generator repeat after few
        // steps. The multiplication wraps around in 32 bits, which unsigned arithmetic allows.
        return (State >> 16) % Count;
    };
    // The offsets must match the properties above by hand. In each element of Spot, 24 is the
    // start of Inside at 16 plus the offset 8 of its Scale.
    auto Fill = [&](uint8_t* Memory) {
        PutValue<float>(Memory, Base, Floats[Draw(8)]);
        PutValue<int32_t>(Memory, Base + 4, Ints[Draw(5)]);
        PutValue<uint8_t>(Memory, Base + 8, static_cast<uint8_t>(Draw(3) * 100));
        PutValue<uint8_t>(Memory, Base + 9, static_cast<uint8_t>(Draw(2)));
        PutValue<int32_t>(Memory, Base + 12, Names[Draw(3)]);
        for (int Element = 0; Element < 2; ++Element)
        {
            const int At = Base + 16 + 48 * Element;
            PutValue<float>(Memory, At, Floats[Draw(8)]);
            PutValue<int32_t>(Memory, At + 4, Ints[Draw(5)]);
            for (int b = 0; b < 3; ++b)
                PutValue<uint8_t>(Memory, At + 8 + b, static_cast<uint8_t>(Draw(2) * 255));
            PutValue<uint8_t>(Memory, At + 11, static_cast<uint8_t>(Draw(2)));
            PutValue<int32_t>(Memory, At + 12, Names[Draw(3)]);
            PutValue<UObject*>(Memory, At + 16, Objects[Draw(3)]);
            PutValue<float>(Memory, At + 24, Floats[Draw(8)]);
            PutValue<float>(Memory, At + 32, Floats[Draw(8)]);
        }
    };

    UObject* Object = UObject::NativeConstructor(TargetSize);
    UObject* Default = UObject::NativeConstructor(TargetSize);
    uint8_t* ObjectBytes = reinterpret_cast<uint8_t*>(Object);
    uint8_t* DefaultBytes = reinterpret_cast<uint8_t*>(Default);
    TempDir Dir;
    const std::string Path = Dir.File("lines.txt");
    std::string Expected;
    size_t Written = 0;
    {
        // The stream and the text writer live in a block of their own, so both are gone before the
        // file is read back.
        basalt::FileStreamOut File;
        ASSERT_EQ(File.Open(Path.c_str()), 0);
        FTextOut Out(File);
        for (int Round = 0; Round < 3000; ++Round)
        {
            Fill(ObjectBytes);
            // Mostly a default of its own, at times the same values or none.
            const uint32_t Kind = Draw(8);
            // One round in eight compares equal values, where no line may be written, and one in
            // eight has no default at all. The remaining rounds compare two separate draws.
            if (Kind == 0)
                std::memcpy(DefaultBytes + Base, ObjectBytes + Base, ValuesEnd - Base);
            else
                Fill(DefaultBytes);
            UObject* Against = Kind == 1 ? nullptr : Default;
            for (UProperty* Property : Properties)
            {
                for (int i = 0; i < Property->ArrayCount; ++i)
                {
                    // Only a fixed array shows an index in its line; -1 leaves it out.
                    const int Line = Property->ArrayCount > 1 ? i : -1;
                    FString Text;
                    Property->GetText(Text, Object, Against, i);
                    if (!Text.IsEmpty())
                    {
                        Expected += ExpectedTextLine(Property, Line, Text.Data());
                        ++Written;
                    }
                    bool bWritten = false;
                    // The return value says whether this way of writing handles the type at all.
                    // It is true even when the value equals its default and no line results, which
                    // bWritten then tells.
                    EXPECT_TRUE(Property->WriteTextLine(Out, Property->Name.Data(), Line, Object, Against, i, bWritten));
                    EXPECT_EQ(bWritten, !Text.IsEmpty());
                }
            }
        }
        EXPECT_TRUE(Out.Flush());
    }
    // Each round looks at seven elements, so there are 21000 in all. The limit makes sure that a
    // large part of them did produce text, so the comparison below is not one of two nearly empty
    // strings.
    EXPECT_GT(Written, 10000u);
    EXPECT_EQ(ReadFileText(Path), Expected);
}

TEST(PropertyTextRegistered, LaidOutStructsWriteTheTextOfTheirMemberWalk)
{
    ASSERT_TRUE(FixtureGame::Start());
    // A laid-out struct's text comes from a list of its members made once; one not laid out walks
    // its chains each time. A parent struct, and a struct that extends it with a fixed array, a
    // byte, a struct member (whose text GetText makes) and a member past its end (passed over).
    auto MakeStruct = [](const char* Name, uint32_t Size, UField* Children) {
        UStruct* Struct = static_cast<UStruct*>(UStruct::NativeConstructor(sizeof(UStruct)));
        Struct->Class = UStruct::ObjectClass;
        Struct->Name = MakeName(Name);
        Struct->StructSize = Size;
        Struct->Children = Children;
        return Struct;
    };
    UStruct* Inner = MakeStruct("WalkInner", 4, MakeProperty<UFloatProperty>("W", 0, PROP_Float, 4));
    UStruct* Parent = MakeStruct("WalkParent", 8,
                                 Chain({MakeProperty<UFloatProperty>("X", 0, PROP_Float, 4),
                                        MakeProperty<UFloatProperty>("Y", 4, PROP_Float, 4)}));
    // The parent covers 0 to 7, Counts 8 to 19 and Mode byte 20. Far at 40 lies beyond the size of
    // 24 and must not show up in either text.
    UStruct* Simple = MakeStruct("WalkSimple", 24,
                                 Chain({MakeProperty<UIntProperty>("Counts", 8, PROP_Int, 4, 3),
                                        MakeProperty<UByteProperty>("Mode", 20, PROP_Byte, 1),
                                        MakeProperty<UFloatProperty>("Far", 40, PROP_Float, 4)}));
    Simple->SuperField = Parent;
    UStruct* Nesting = MakeStruct("WalkNesting", 32,
                                  Chain({MakeProperty<UByteProperty>("Mode", 8, PROP_Byte, 1),
                                         MakeStructProperty("Inside", 12, Inner),
                                         MakeProperty<UIntProperty>("Count", 16, PROP_Int, 4)}));
    Nesting->SuperField = Parent;
    const std::vector<UStruct*> Structs = {Inner, Parent, Simple, Nesting};
    // Two elements of 24 bytes put Nested at Base + 48, and its 32 bytes end at Base + 80.
    std::vector<UProperty*> Properties = {MakeStructProperty("Plain", Base, Simple, 2),
                                          MakeStructProperty("Nested", Base + 48, Nesting)};
    const int ValuesEnd = Base + 80;

    const float Floats[] = {0.0f, 1.0f, -2.5f, 1e-30f, 3e9f};
    const int32_t Ints[] = {0, 1, -1, 2147483647};
    uint32_t State = 5;
    auto Draw = [&State](uint32_t Count) {
        State = State * 1664525u + 1013904223u;
        return (State >> 16) % Count;
    };
    // Fills whole 4-byte words without regard to the member there, so a float may hold the bits of
    // an int and the other way round. Both ways of making the text must agree on such values too.
    auto Fill = [&](uint8_t* Memory) {
        for (int At = Base; At < ValuesEnd; At += 4)
        {
            if (Draw(2) == 0)
                PutValue<float>(Memory, At, Floats[Draw(5)]);
            else
                PutValue<int32_t>(Memory, At, Ints[Draw(4)]);
        }
    };
    // Switches all four structs together, because the text of the outer struct also depends on its
    // parent and on the struct inside it.
    auto SetLaidOut = [&Structs](bool bLaidOut) {
        for (UStruct* Struct : Structs)
            Struct->bLaidOut = bLaidOut;
    };

    UObject* Object = UObject::NativeConstructor(TargetSize);
    UObject* Default = UObject::NativeConstructor(TargetSize);
    TempDir Dir;
    const std::string Path = Dir.File("lines.txt");
    std::string Expected;
    size_t Written = 0;
    {
        basalt::FileStreamOut File;
        ASSERT_EQ(File.Open(Path.c_str()), 0);
        FTextOut Out(File);
        for (int Round = 0; Round < 2000; ++Round)
        {
            Fill(reinterpret_cast<uint8_t*>(Object));
            Fill(reinterpret_cast<uint8_t*>(Default));
            UObject* Against = Draw(8) == 0 ? nullptr : Default;
            for (UProperty* Property : Properties)
            {
                for (int i = 0; i < Property->ArrayCount; ++i)
                {
                    // The text is made by walking the chains first and from the member list
                    // second, with the same values. The structs stay laid out for the
                    // WriteTextLine call below, so that one works from the list.
                    SetLaidOut(false);
                    FString Walked;
                    Property->GetText(Walked, Object, Against, i);
                    SetLaidOut(true);
                    FString Listed;
                    Property->GetText(Listed, Object, Against, i);
                    EXPECT_STREQ(Listed.Data(), Walked.Data());
                    const int Line = Property->ArrayCount > 1 ? i : -1;
                    if (!Walked.IsEmpty())
                    {
                        Expected += ExpectedTextLine(Property, Line, Walked.Data());
                        ++Written;
                    }
                    bool bWritten = false;
                    EXPECT_TRUE(Property->WriteTextLine(Out, Property->Name.Data(), Line, Object, Against, i, bWritten));
                    EXPECT_EQ(bWritten, !Walked.IsEmpty());
                }
            }
        }
        EXPECT_TRUE(Out.Flush());
    }
    // The flag is taken back once the comparison is done. The minimum below stands against 2000
    // rounds of three elements, 6000 texts at most.
    SetLaidOut(false);
    EXPECT_GT(Written, 4000u);
    EXPECT_EQ(ReadFileText(Path), Expected);
}

TEST(PropertyTextRegistered, LinesOfOtherTypesAreLeftToGetText)
{
    ASSERT_TRUE(FixtureGame::Start());
    UObjectProperty* Owner = MakeProperty<UObjectProperty>("Owner", Base, PROP_Object, sizeof(void*));
    UStrProperty* Title = MakeProperty<UStrProperty>("Title", Base + 8, PROP_Str, sizeof(void*));
    UObject* Object = UObject::NativeConstructor(TargetSize);
    PutValue<UObject*>(Object, Base, UObject::ObjectClass);
    TempDir Dir;
    const std::string Path = Dir.File("lines.txt");
    {
        basalt::FileStreamOut File;
        ASSERT_EQ(File.Open(Path.c_str()), 0);
        FTextOut Out(File);
        // Set to true before each call, since the function must clear it itself and not merely
        // leave it alone when it declines a type.
        bool bWritten = true;
        // False means that the caller has to fall back on GetText. The reference is set and has no
        // default, so a line would be due: the refusal comes from the type, not from an unchanged
        // value.
        EXPECT_FALSE(Owner->WriteTextLine(Out, "Owner", -1, Object, nullptr, 0, bWritten));
        EXPECT_FALSE(bWritten);
        bWritten = true;
        EXPECT_FALSE(Title->WriteTextLine(Out, "Title", -1, Object, nullptr, 0, bWritten));
        EXPECT_FALSE(bWritten);
    }
    EXPECT_EQ(ReadFileText(Path), "");
}

TEST(PropertyTextRegistered, ReferenceLinesAreGetTextLines)
{
    ASSERT_TRUE(FixtureGame::Start());
    // References to a loaded class and a field of it (rows of their package, the field's
    // with its class as outer), to a native class, and none.
    UObject* Loaded = nullptr;
    UObject* Field = nullptr;
    // Slots of the pool may be null. The test for !Field stops the inner loop and keeps later
    // classes from replacing the pair, so Loaded and Field come from the same class.
    for (UClass* Class : *UObject::ClassPool)
        for (UField* Child = Class ? Class->Children : nullptr; Child && !Field; Child = Child->Next)
            if (Class->Pkg && Class->Export && Child->Pkg && Child->Export && Child->Outer == Class)
            {
                Loaded = Class;
                Field = Child;
            }
    ASSERT_NE(nullptr, Field);
    UObject* Values[] = {nullptr, Loaded, Field, UObject::ObjectClass};
    UObjectProperty* Owner = MakeProperty<UObjectProperty>("Owner", Base, PROP_Object, sizeof(void*), 3);
    UObject* Object = UObject::NativeConstructor(TargetSize);
    UObject* Default = UObject::NativeConstructor(TargetSize);
    TempDir Dir;
    const std::string Path = Dir.File("lines.txt");
    std::string Expected;
    uint32_t Written = 0;
    {
        basalt::FileStreamOut File;
        ASSERT_EQ(File.Open(Path.c_str()), 0);
        FTextOut Out(File);
        // Four values against four defaults, each with and without a default object, give 32
        // combinations of three elements. If the four values are distinct, 12 lines come from the
        // rounds with a default object and 36 from those without.
        for (UObject* Value : Values)
            for (UObject* DefaultValue : Values)
                for (UObject* Against : {Default, static_cast<UObject*>(nullptr)})
                {
                    // Element 1 holds the value, the others their default's.
                    for (size_t i = 0; i < 3; ++i)
                    {
                        const size_t At = static_cast<size_t>(Base) + i * sizeof(void*);
                        PutValue<UObject*>(Object, At, i == 1 ? Value : DefaultValue);
                        PutValue<UObject*>(Default, At, DefaultValue);
                    }
                    for (int i = 0; i < 3; ++i)
                    {
                        FString Text;
                        Owner->GetText(Text, Object, Against, i);
                        if (!Text.IsEmpty())
                        {
                            Expected += "\tOwner(" + std::to_string(i) + ")=" + Text.Data() + "\r\n";
                            ++Written;
                        }
                        // Starts as an address that is no object. It may be used only after
                        // GetChangedValue has returned true and so filled it; a null that counts
                        // as a change must replace it too.
                        UObject* Changed = reinterpret_cast<UObject*>(uintptr_t(1));
                        const bool bChanged = Owner->GetChangedValue(Object, Against, i, Changed);
                        EXPECT_EQ(bChanged, !Text.IsEmpty());
                        if (bChanged)
                            Owner->WriteReferenceLine(Out, "Owner", i, Changed);
                    }
                }
        EXPECT_TRUE(Out.Flush());
    }
    // Keeps the comparison from passing on an almost empty file.
    EXPECT_GT(Written, 20u);
    EXPECT_EQ(ReadFileText(Path), Expected);
}

TEST(NativeBinding, OffsetsAndWidths)
{
    ASSERT_TRUE(FixtureGame::Start());
    ASSERT_NE(nullptr, UObject::NativePropertyLists);

    // The list is found by the hash of the class name, so the lookup below with the name in small
    // letters depends on a hash that ignores case. The list object goes into the process-wide
    // table and stays there after the test.
    FNativePropertyList* List = new FNativePropertyList(FHash::Compute("BindingTestClass"), 3);
    List->AddProperty("Small", 100, 4);
    List->AddProperty("Unknown", 120);
    List->AddProperty("Pointer", 140, sizeof(void*));
    UObject::NativePropertyLists->PushBack(List);

    const FName ClassName = MakeName("bindingtestclass");
    EXPECT_EQ(100, UProperty::GetNativeOffset(ClassName, MakeName("SMALL")));
    EXPECT_EQ(-1, UProperty::GetNativeOffset(ClassName, MakeName("Absent")));
    EXPECT_EQ(-1, UProperty::GetNativeOffset(MakeName("NoSuchNativeClass"), MakeName("Small")));
    // Starts at a value that no entry has, so the width checked below must have been written by
    // the lookup.
    unsigned Width = 99;
    EXPECT_EQ(140, UProperty::GetNativeBinding(ClassName, MakeName("Pointer"), &Width));
    EXPECT_EQ(sizeof(void*), Width);

    // The first list of a class answers: one added after it never does, whatever was asked in
    // between, and one placed before it does at once.
    FNativePropertyList* Later = new FNativePropertyList(FHash::Compute("BindingTestClass"), 1);
    Later->AddProperty("Small", 999, 4);
    UObject::NativePropertyLists->PushBack(Later);
    EXPECT_EQ(100, UProperty::GetNativeOffset(ClassName, MakeName("Small")));
    // Asks for another class in between, so that an answer remembered from the last lookup cannot
    // stand in for a real search.
    EXPECT_GE(UProperty::GetNativeOffset(UObject::ObjectClass->Name, MakeName("Outer")), 0);
    EXPECT_EQ(100, UProperty::GetNativeOffset(ClassName, MakeName("Small")));
    FNativePropertyList* Earlier = new FNativePropertyList(FHash::Compute("BindingTestClass"), 1);
    Earlier->AddProperty("Small", 7, 4);
    auto& Lists = UObject::NativePropertyLists->Elements;
    // Goes in through Elements, since PushBack only adds at the end and the point is a list in
    // front of the first. Its 7 must win at once over a remembered 100.
    Lists.insert(Lists.begin(), Earlier);
    EXPECT_EQ(7, UProperty::GetNativeOffset(ClassName, MakeName("Small")));
    // The pointer leaves the table before the list is deleted; the lookup after it would otherwise
    // follow a dead entry. That lookup must find 100 again.
    Lists.erase(Lists.begin());
    delete Earlier;
    EXPECT_EQ(100, UProperty::GetNativeOffset(ClassName, MakeName("Small")));

    // The registered root class binds Outer to its native member.
    EXPECT_GE(UProperty::GetNativeOffset(UObject::ObjectClass->Name, MakeName("Outer")), 0);

    UObject* NativeOwner = UObject::NativeConstructor(sizeof(UObject));
    NativeOwner->Name = ClassName;
    // This flag and the matching name make the owner a native one. The script owner has neither,
    // so its properties are not looked up in the list.
    NativeOwner->ObjectFlags = RF_Native;
    UObject* ScriptOwner = UObject::NativeConstructor(sizeof(UObject));
    ScriptOwner->Name = MakeName("ScriptClass");

    struct Case
    {
        const char* Name;
        UObject* Outer;
        uint16_t ArrayCount;
        uint16_t ElementSize;
        uint32_t Flags;
        int Expected;
        bool bWarns;
    };
    const Case Cases[] = {
        {"Small", NativeOwner, 1, 4, 0, 100, false},
        {"Small", NativeOwner, 2, 4, 0, -1, true},       // 8 bytes into a 4-byte field
        {"Small", NativeOwner, 1, 8, 0, -1, true},
        {"Unknown", NativeOwner, 5, 4, 0, 120, false},   // width unknown: bound as given
        {"Pointer", NativeOwner, 1, sizeof(void*), 0, 140, false},
        {"Absent", NativeOwner, 1, 4, 0, -1, false},
        {"Small", ScriptOwner, 1, 4, 0, 33, false},      // laid out later: keeps its offset
        {"Small", ScriptOwner, 1, 4, CPF_Native, -1, false},
    };
    for (const Case& C : Cases)
    {
        // 33 is the offset before binding, so the outcomes can be told apart: 100, 120 or 140 mean
        // bound, -1 means no place, and 33 means left alone.
        UIntProperty* Property = MakeProperty<UIntProperty>(C.Name, 33, PROP_Int, C.ElementSize, C.ArrayCount);
        Property->Outer = C.Outer;
        Property->PropertyFlags = C.Flags;
        LogCapture Log;
        Property->BindNativeField();
        EXPECT_EQ(C.Expected, Property->Offset) << C.Name << " x" << C.ArrayCount;
        const std::string Warning = std::string("[W] Native field of property 'bindingtestclass.") + C.Name +
                                    "' is too small";
        EXPECT_EQ(C.bWarns, Log.Text().find(Warning) != std::string::npos) << Log.Text();
    }
}

TEST_F(TaggedList, PropertyObjectsTakeTheirDescription)
{
    // Property exports begin with a list too; the hand-made Description property is bound to
    // its native member although the class Property is not a native class of a package.
    UIntProperty* Property = static_cast<UIntProperty*>(UIntProperty::NativeConstructor(sizeof(UIntProperty)));
    Property->Class = UIntProperty::ObjectClass;
    // Gives the property the field chain of its own class, which is where FindProperty and the
    // reader find Description.
    Property->Fields = UIntProperty::ObjectClass->Children;
    Property->Name = MakeName("Target");
    // Read works on whatever Target points to, so from here on the list goes into this property
    // instead of the object made by SetUp.
    Target = Property;
    List.Str("Description", "Hit points").End();
    // The property is shared by the whole process: leave its flags as they were.
    UProperty* Description = Property->FindProperty("Description");
    ASSERT_NE(nullptr, Description);
    const uint32_t SavedFlags = Description->ObjectFlags;

    LogCapture Log;
    Read();
    // Restored before the ASSERT below, which would leave the function on failure and skip
    // anything behind it.
    Description->ObjectFlags = SavedFlags;
    EXPECT_EQ("", Log.Text());
    ASSERT_NE(nullptr, Property->Description);
    EXPECT_STREQ("Hit points", Property->Description->Data());
}

// A struct whose number members lie one after another and fill it takes its stored bytes as
// they lie; any other layout is read member by member, in chain order, each into its place.
TEST_F(TaggedList, StructValuesLandWhereTheirMembersReadThem)
{
    struct FMember
    {
        char Type;          // 'i' int, 'f' float, 'b' byte, 'n' name, 'p' Point (two ints), 'e' enumeration
        int Offset;
        uint16_t ElementSize;
        uint16_t ArrayCount;
    };
    // Stored and Expected can differ in length: a gap has no stored bytes but shows up as zeros in
    // the value, and a name is stored as a short index but takes four bytes in memory.
    struct FCase
    {
        const char* What;
        std::vector<FMember> Members;
        uint32_t StructSize;
        std::vector<uint8_t> Stored;
        std::vector<uint8_t> Expected;  // the value's bytes after the read
    };
    // In the second case the stored bytes 1 to 4 belong to the first member in the chain, which
    // lies at offset 4, so the halves change places. In the gap case bytes 5 to 8 move to offset
    // 8. In the last one the element is 12 bytes wide but its struct only 8, so 8 to 11 stay zero.
    const std::vector<FCase> Cases = {
        {"packed int, float and bytes", {{'i', 0, 4, 1}, {'f', 4, 4, 1}, {'b', 8, 1, 4}}, 12,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"members in the other order", {{'i', 4, 4, 1}, {'i', 0, 4, 1}}, 8, {1, 2, 3, 4, 5, 6, 7, 8},
         {5, 6, 7, 8, 1, 2, 3, 4}},
        {"a gap between members", {{'i', 0, 4, 1}, {'i', 8, 4, 1}}, 12, {1, 2, 3, 4, 5, 6, 7, 8},
         {1, 2, 3, 4, 0, 0, 0, 0, 5, 6, 7, 8}},
        {"members after the struct is filled", {{'i', 0, 4, 1}, {'i', 4, 4, 1}, {'i', 8, 4, 1}}, 8,
         {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0}},
        {"a member that is no number", {{'i', 0, 4, 1}, {'n', 4, 4, 1}}, 8, {1, 2, 3, 4, 0}, {1, 2, 3, 4}},
        {"struct members and an enumeration among numbers", {{'p', 0, 8, 1}, {'e', 0, 0, 0}, {'f', 8, 4, 1}, {'p', 12, 8, 2}, {'b', 28, 1, 1}},
         29, std::vector<uint8_t>(29, 7), std::vector<uint8_t>(29, 7)},
        {"a struct member with room past its struct", {{'p', 0, 12, 1}, {'i', 12, 4, 1}}, 16,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 9, 10, 11, 12}},
    };
    for (size_t c = 0; c < Cases.size(); ++c)
    {
        const FCase& Case = Cases[c];
        SCOPED_TRACE(Case.What);
        std::vector<UField*> Members;
        std::vector<UStruct*> Inner;
        for (size_t m = 0; m < Case.Members.size(); ++m)
        {
            const FMember& M = Case.Members[m];
            const std::string Name = "M" + std::to_string(m);
            if (M.Type == 'p')
            {
                Inner.push_back(MakePointStruct(("Point" + std::to_string(c) + Name).c_str()));
                UStructProperty* Member = MakeStructProperty(Name.c_str(), M.Offset, Inner.back(), M.ArrayCount);
                // Replaces the size taken from the struct, so a case can give the element more
                // room than its struct fills.
                Member->ElementSize = M.ElementSize;
                Members.push_back(Member);
            }
            else if (M.Type == 'e')
            {
                UEnum* Enum = static_cast<UEnum*>(UEnum::NativeConstructor(sizeof(UEnum)));
                Enum->Class = UEnum::ObjectClass;
                Enum->Name = MakeName(Name.c_str());
                Members.push_back(Enum);
            }
            else if (M.Type == 'f')
                Members.push_back(MakeProperty<UFloatProperty>(Name.c_str(), M.Offset, PROP_Float, M.ElementSize, M.ArrayCount));
            else if (M.Type == 'b')
                Members.push_back(MakeProperty<UByteProperty>(Name.c_str(), M.Offset, PROP_Byte, M.ElementSize, M.ArrayCount));
            else if (M.Type == 'n')
                Members.push_back(MakeProperty<UNameProperty>(Name.c_str(), M.Offset, PROP_Name, M.ElementSize, M.ArrayCount));
            else
                Members.push_back(MakeProperty<UIntProperty>(Name.c_str(), M.Offset, PROP_Int, M.ElementSize, M.ArrayCount));
        }
        // Linked by index because Chain takes only a braced list. The chain order, not the
        // offsets, decides which stored bytes a member gets.
        for (size_t m = 0; m + 1 < Members.size(); ++m)
            Members[m]->Next = Members[m + 1];
        const std::string StructName = "Layout" + std::to_string(c);
        UStruct* Struct = static_cast<UStruct*>(UStruct::NativeConstructor(sizeof(UStruct)));
        Struct->Class = UStruct::ObjectClass;
        Struct->Name = MakeName(StructName.c_str());
        Struct->StructSize = Case.StructSize;
        Struct->Children = Members[0];

        PackageBuilder B;
        const int32_t Ref = B.Export("Target", B.Import("Core", "Class", "Object"));
        PropertyListWriter Values(B, B.Data(Ref));
        Values.Struct("Value", StructName, Case.Stored).Int("After", 77).End();
        TempDir Dir;
        const std::string Path = Dir.File("Layout" + std::to_string(c) + ".u");
        ASSERT_TRUE(B.WriteFile(Path));
        UPackage* Package = OpenPackage(Path);
        ASSERT_NE(Package, nullptr);

        UObject* Object = UObject::NativeConstructor(TargetSize);
        Object->Name = MakeName("Target");
        // After lies behind the 32 bytes kept for the value, the longest of which has 29. Its tag
        // follows the struct in the list, so it is read only if the struct consumed exactly its
        // stored bytes.
        Object->Fields = Chain({MakeStructProperty("Value", Base, Struct),
                                MakeProperty<UIntProperty>("After", Base + 32, PROP_Int, 4)});
        Object->Pkg = Package;
        Object->PkgFile = Package->PkgFile;
        Object->Export = &Package->Exports[0];
        // A struct that is laid out has what its layout allows remembered: each value read
        // again after that lands the same.
        for (const bool bLaidOut : {false, true})
        {
            // The second pass reads with whatever the first one left remembered about the layout.
            // Both must give the same value.
            for (int Pass = 0; Pass < 2; ++Pass)
            {
                SCOPED_TRACE(std::string(bLaidOut ? "laid out, pass " : "not laid out, pass ") + std::to_string(Pass));
                Struct->bLaidOut = bLaidOut;
                for (UStruct* Member : Inner)
                    Member->bLaidOut = bLaidOut;
                // Clears the value between reads, so bytes from an earlier pass cannot hide a
                // member that was not stored.
                std::memset(reinterpret_cast<uint8_t*>(Object) + Base, 0, 32);
                Package->PkgFile->Seek(static_cast<int>(Object->Export->SerialOffset), basalt::SeekBegin);
                LogCapture Log;
                Object->ReadDefaultProperties();
                const uint8_t* Value = reinterpret_cast<const uint8_t*>(Object) + Base;
                EXPECT_EQ(std::vector<uint8_t>(Value, Value + Case.Expected.size()), Case.Expected);
                EXPECT_EQ(Log.Text(), "");
                EXPECT_EQ(ValueAt<int32_t>(Object, Base + 32), 77);
            }
        }
    }
}

TEST_F(TaggedList, LaidOutStructGivenOtherMembersIsReadByThem)
{
    // Read as one piece while its members are two packed ints, then member by member once its
    // first member is another, which places the stored values the other way round.
    UStruct* Point = MakePointStruct("SwappedPoint");
    // Set before the first read, so that the layout is remembered for a struct whose members
    // change later.
    Point->bLaidOut = true;
    Target->Fields = MakeStructProperty("Location", Base, Point);
    ByteWriter Members;
    Members.I32(5).I32(-6);
    // The same element is given twice in one list, so its second value is read when the struct is
    // already known.
    List.Struct("Location", "SwappedPoint", Members.Bytes()).Struct("Location", "SwappedPoint", Members.Bytes()).End();

    LogCapture Log;
    Read();
    ASSERT_NE(Pkg, nullptr);
    EXPECT_EQ(5, ValueAt<int32_t>(Target, Base));
    EXPECT_EQ(-6, ValueAt<int32_t>(Target, Base + 4));

    // The struct stays laid out and keeps its size; only the chain changes. The stored 5 now goes
    // to Y at offset 4 and -6 to X at offset 0, so a layout remembered for the old members must no
    // longer be used.
    Point->Children = Chain({MakeProperty<UIntProperty>("Y", 4, PROP_Int, 4), MakeProperty<UIntProperty>("X", 0, PROP_Int, 4)});
    Pkg->PkgFile->Seek(static_cast<int>(Target->Export->SerialOffset), basalt::SeekBegin);
    Target->ReadDefaultProperties();
    EXPECT_EQ(-6, ValueAt<int32_t>(Target, Base));
    EXPECT_EQ(5, ValueAt<int32_t>(Target, Base + 4));
    EXPECT_EQ("", Log.Text());
}

TEST_F(TaggedList, ChainOfNestedNumberStructsStopsAtTheDepthLimit)
{
    // Each struct holds the next, the last an int: read in one piece while the nesting allows,
    // and refused at the same depth as the member-by-member walk once it is too deep.
    for (const int Levels : {3, 40})
    {
        SCOPED_TRACE(Levels);
        // Inside this loop the name hides the function Chain.
        std::vector<UStruct*> Chain(static_cast<size_t>(Levels));
        // Built from the innermost struct outwards, because each struct property needs its inner
        // struct to exist with its size set.
        for (int i = Levels - 1; i >= 0; --i)
        {
            UStruct* Struct = static_cast<UStruct*>(UStruct::NativeConstructor(sizeof(UStruct)));
            Struct->Class = UStruct::ObjectClass;
            Struct->Name = MakeName(("Nest" + std::to_string(Levels) + "_" + std::to_string(i)).c_str());
            Struct->StructSize = 4;
            Struct->bLaidOut = true;
            Struct->Children = i + 1 < Levels ? static_cast<UField*>(MakeStructProperty("Inner", 0, Chain[static_cast<size_t>(i) + 1]))
                                              : static_cast<UField*>(MakeProperty<UIntProperty>("Leaf", 0, PROP_Int, 4));
            Chain[static_cast<size_t>(i)] = Struct;
        }
        PackageBuilder B;
        const int32_t Ref = B.Export("Target", B.Import("Core", "Class", "Object"));
        PropertyListWriter Values(B, B.Data(Ref));
        // All levels start at offset 0 and are 4 bytes wide, so these four bytes are the value of
        // the outermost struct and of the innermost int alike.
        Values.Struct("Value", Chain[0]->Name.Data(), {1, 2, 3, 4}).End();
        TempDir Dir;
        const std::string Path = Dir.File("Nest" + std::to_string(Levels) + ".u");
        ASSERT_TRUE(B.WriteFile(Path));
        UPackage* Package = OpenPackage(Path);
        ASSERT_NE(Package, nullptr);
        UObject* Object = UObject::NativeConstructor(TargetSize);
        Object->Name = MakeName("Target");
        Object->Fields = MakeStructProperty("Value", Base, Chain[0]);
        Object->Pkg = Package;
        Object->PkgFile = Package->PkgFile;
        Object->Export = &Package->Exports[0];
        // The second pass reads after the first has seen the structs, and the depth limit has to
        // hold both times.
        for (int Pass = 0; Pass < 2; ++Pass)
        {
            Package->PkgFile->Seek(static_cast<int>(Object->Export->SerialOffset), basalt::SeekBegin);
            LogCapture Log;
            Object->ReadDefaultProperties();
            if (Levels == 3)
            {
                EXPECT_EQ(Log.Text(), "");
                // The bytes 1, 2, 3, 4 read as a little-endian int.
                EXPECT_EQ(ValueAt<int32_t>(Object, Base), 0x04030201);
            }
            else
            {
                // Counting starts with Nest40_0, so the structs 0 to 31 fill the 32 levels and
                // number 32 is the first one refused. The exact text pins the depth for both ways
                // of reading.
                EXPECT_EQ(Log.Text(), "[!] Struct 'Nest40_32' nests deeper than 32 levels\n"
                                      "[!] Cannot continue parsing defaultproperty list for object 'Target'\n");
            }
        }
    }
}
