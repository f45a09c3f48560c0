// Property payloads and text forms on properties made by hand, without registered classes.
#include <cstring>
#include <memory>
#include <vector>

#include <string>

#include <gtest/gtest.h>

#include "kestrel/object/UProperty.h"
#include "kestrel/package/UPackage.h"
#include "support/PackageBuilder.h"
#include "support/PropertyWriters.h"
#include "support/TestSupport.h"

namespace
{

// Checks how properties load default values from package bytes, how they turn values into text,
// and how native property lists store and find rows. The loading tests put a payload into a
// PayloadPackage, take its reader from In(), load into a local byte buffer that plays the object,
// then compare the buffer and the count from Consumed(). The text tests skip the package and call
// GetText on one buffer for the value and another, or null, for the default. MakeProperty serves
// both groups by filling in just the name, offset, element size and array count. The list tests
// need neither helper.
template <typename T>
std::unique_ptr<T> MakeProperty(const char* Name, int Offset, uint16_t ElementSize, uint16_t ArrayCount = 1)
{
    // The name system has to be up before CreateName below. Running this here lets a test build
    // properties without a setup step of its own, and it is called again for each further
    // property.
    InitNames();
    std::unique_ptr<T> Property(new T);
    Property->Name = FName(FName::CreateName(Name, NAME_DEFAULT_FLAGS));
    // Offset is counted in bytes from the start of the object buffer, and element i lies at Offset
    // + i * ElementSize. Offset 3 with size 4 puts element 1 at byte 7.
    Property->Offset = Offset;
    Property->ElementSize = ElementSize;
    Property->ArrayCount = ArrayCount;
    return Property;
}

// A package whose one export holds the payload bytes under test; In() stands at its start.
class PayloadPackage
{
public:
    // The builder stays reachable so that a test can add names while it writes the payload and ask
    // for their indices again when it checks the result.
    PackageBuilder Builder;

    // The export is made up front, so Data() has a valid reference from the start.
    PayloadPackage() { Ref = Builder.Export("Payload"); }

    // Write the whole payload before the first In() call. That call puts the file on disk once,
    // and bytes added here later do not reach it.
    ByteWriter& Data() { return Builder.Data(Ref); }

    // The first call writes and opens the package, and later calls reuse it. Every call also seeks
    // back to the start of the payload, so a test that wants to read on keeps the returned
    // reference instead of calling In() again.
    FPackageFileIn& In()
    {
        if (!Package)
        {
            Builder.WriteFile(Dir.File("Payload.u"));
            Package = OpenPackage(Dir.File("Payload.u"));
        }
        // The builder's layout tells where the first export's data begins in the written file.
        // This fixture makes one export, so entry 0 is the payload.
        Package->PkgFile->Seek(static_cast<int>(Builder.Layout().SerialOffsets[0]), basalt::SeekBegin);
        return *Package->PkgFile;
    }

    // Gives the distance of the reader from the payload start, which is the total since the last
    // In() call and not the size of the last read. Package is null until In() has run, so In()
    // must come first.
    uint32_t Consumed() { return Package->PkgFile->Tell() - Builder.Layout().SerialOffsets[0]; }
    UPackage* Pkg() { return Package; }

private:
    TempDir Dir;
    int32_t Ref = 0;
    // Null means the file has not been written yet. In() tests this to do its work only once.
    UPackage* Package = nullptr;
};

// The buffer holds no constructed UObject. The pointer serves as a base address to which a
// property adds its Offset, so do not pass it to code that uses other members of the object.
UObject* AsObject(uint8_t* Memory)
{
    return reinterpret_cast<UObject*>(Memory);
}

} // namespace

TEST(PropertyTables, NamesAndSizes)
{
    EXPECT_STREQ(PropNames[0], "None");
    EXPECT_STREQ(PropNames[7], "FStringProperty");
    EXPECT_STREQ(PropNames[13], "StrProperty");
    EXPECT_STREQ(PropNames[16], "LongProperty");
    // A size code in a property tag picks an entry of this table. Code 3, for example, gives 12
    // bytes, which the struct skip test relies on.
    const uint8_t Expected[8] = {1, 2, 4, 12, 16, 1, 2, 4};
    EXPECT_EQ(0, std::memcmp(UProperty::PropertySizes, Expected, sizeof(Expected)));
}

TEST(PropertyPayload, FixedSizeElementsAtUnalignedOffsets)
{
    // Three ints at offset 3: one element by index, then all elements.
    auto Property = MakeProperty<UIntProperty>("Scores", 3, 4, 3);
    PayloadPackage Fixture;
    // The reader is not rewound between the two loads, so the first takes -7 and the second goes
    // on with 1, 2 and 3.
    Fixture.Data().I32(-7).I32(1).I32(2).I32(3);

    uint8_t Memory[32] = {};
    FPackageFileIn& In = Fixture.In();
    // Size 4 and index 1 select a single element, stored at 3 + 1 * 4 = byte 7. Element 0 must
    // stay zero.
    ASSERT_TRUE(Property->LoadDefaultProperty(Memory, In, 4, 1));
    EXPECT_EQ(-7, ValueAt<int32_t>(Memory, 3 + 4));
    EXPECT_EQ(0, ValueAt<int32_t>(Memory, 3));
    // Size -1 and index -1 mean that there is no tag. The load then fills all ArrayCount elements,
    // at bytes 3, 7 and 11, and overwrites the -7 from before.
    ASSERT_TRUE(Property->LoadDefaultProperty(Memory, In, -1, -1));
    EXPECT_EQ(1, ValueAt<int32_t>(Memory, 3));
    EXPECT_EQ(2, ValueAt<int32_t>(Memory, 7));
    EXPECT_EQ(3, ValueAt<int32_t>(Memory, 11));
    // Four ints of 4 bytes were read over both loads.
    EXPECT_EQ(16u, Fixture.Consumed());
}

TEST(PropertyPayload, BoolFromTagConsumesNothingWithoutTagOneByte)
{
    auto Property = MakeProperty<UBoolProperty>("bHidden", 5, 1);
    PayloadPackage Fixture;
    Fixture.Data().U8(1).U8(0xEE);

    uint8_t Memory[8] = {};
    FPackageFileIn& In = Fixture.In();
    // With a tag, the index argument carries the bool itself: 1 stores true, and 0 in the second
    // call stores false. Both go to byte 5, so the index is not used to pick an element.
    ASSERT_TRUE(Property->LoadDefaultProperty(Memory, In, 0, 1));
    EXPECT_EQ(1, Memory[5]);
    // The size of 1 does not cause a read either. The payload byte is 1, so reading it would leave
    // 1 here instead of 0.
    ASSERT_TRUE(Property->LoadDefaultProperty(Memory, In, 1, 0));
    EXPECT_EQ(0, Memory[5]);
    EXPECT_EQ(0u, Fixture.Consumed());

    // Without a tag: one raw byte, always into element 0.
    ASSERT_TRUE(Property->LoadDefaultProperty(Memory, In, -1, -1));
    EXPECT_EQ(1, Memory[5]);
    EXPECT_EQ(1u, Fixture.Consumed());
}

TEST(PropertyPayload, NameBecomesGlobalName)
{
    auto Property = MakeProperty<UNameProperty>("Tag", 0, 4, 2);
    PayloadPackage Fixture;
    // Names are stored as compact indices into the package's name table. The second one, -3, is
    // outside any table and serves the bad index case below.
    Fixture.Data().Compact(Fixture.Builder.Name("Sniper")).Compact(-3);

    uint8_t Memory[8] = {};
    FPackageFileIn& In = Fixture.In();
    ASSERT_TRUE(Property->LoadDefaultProperty(Memory, In, 4, 1));
    FName Value(ValueAt<int32_t>(Memory, 4));
    EXPECT_STREQ("Sniper", Value.Data());
    // The stored value is not the package's own index: it is that index moved up by the package's
    // NameBase, which makes it valid in the global name table.
    EXPECT_EQ(Fixture.Pkg()->NameBase + Fixture.Builder.Name("Sniper"), static_cast<uint32_t>(Value.Index));

    // A bad index reads as the name None.
    ASSERT_TRUE(Property->LoadDefaultProperty(Memory, In, 4, 0));
    EXPECT_EQ(0, ValueAt<int32_t>(Memory, 0));
}

TEST(PropertyPayload, StrRawOrCountedByTagType)
{
    auto Property = MakeProperty<UStrProperty>("Message", 1, sizeof(void*));
    // The type has to be set by hand here because LoadDefaultPropertySafe compares it with the
    // type in the tag. MakeProperty leaves it alone.
    Property->PropertyType = PROP_Str;
    PayloadPackage Fixture;
    // The raw form is the five letters and a terminator with no length in front. The counted form
    // starts with its length.
    Fixture.Data().Raw("Hello", 6).CountedString("counted");

    uint8_t Memory[16] = {};
    FPackageFileIn& In = Fixture.In();
    // A PROP_String tag on a Str property is accepted and switches to the raw form, where the tag
    // size of 6 says how many bytes to take. The terminator is consumed but not counted, so the
    // string's size is 5.
    ASSERT_TRUE(Property->LoadDefaultPropertySafe(Memory, In, PROP_String, 6, 0));
    FString* Raw = ValueAt<FString*>(Memory, 1);
    ASSERT_NE(nullptr, Raw);
    EXPECT_STREQ("Hello", Raw->Data());
    EXPECT_EQ(5u, Raw->Size());
    EXPECT_EQ(6u, Fixture.Consumed());

    // A PROP_Str tag selects the counted form, whose length comes from the data. It takes 1 length
    // byte and 8 bytes of text with the terminator, 9 in all, although the size passed is 8.
    ASSERT_TRUE(Property->LoadDefaultPropertySafe(Memory, In, PROP_Str, 8, 0));
    FString* Counted = ValueAt<FString*>(Memory, 1);
    ASSERT_NE(nullptr, Counted);
    EXPECT_STREQ("counted", Counted->Data());
    EXPECT_EQ(6u + 9u, Fixture.Consumed());

    // Each load made a new string, and the second load replaced the pointer in the slot without
    // freeing the first. The test therefore keeps both pointers and frees each one once.
    delete Raw;
    delete Counted;
}

TEST(PropertyPayload, StrSizeZeroReadsAndStoresNothing)
{
    auto Property = MakeProperty<UStrProperty>("Message", 0, sizeof(void*));
    PayloadPackage Fixture;
    // The byte is there so that an unwanted read would show up in Consumed().
    Fixture.Data().U8(9);

    uint8_t Memory[8] = {};
    FPackageFileIn& In = Fixture.In();
    // A size of 0 still counts as success. The slot keeps its null pointer, so code that reads
    // strings must accept null.
    ASSERT_TRUE(Property->LoadDefaultProperty(Memory, In, 0, 0));
    EXPECT_EQ(nullptr, ValueAt<FString*>(Memory, 0));
    EXPECT_EQ(0u, Fixture.Consumed());
}

TEST(PropertyPayload, FixedStringTakesTagSize)
{
    auto Property = MakeProperty<UStringProperty>("Label", 0, sizeof(void*), 2);
    PayloadPackage Fixture;
    Fixture.Data().Raw("abc", 4);

    uint8_t Memory[16] = {};
    FPackageFileIn& In = Fixture.In();
    // Index 1 selects the second pointer slot, and the size of 4 covers "abc" and its terminator.
    ASSERT_TRUE(Property->LoadDefaultProperty(Memory, In, 4, 1));
    FString* Text = ValueAt<FString*>(Memory, sizeof(void*));
    ASSERT_NE(nullptr, Text);
    EXPECT_STREQ("abc", Text->Data());
    EXPECT_EQ(4u, Fixture.Consumed());
    delete Text;

    // No tag size: nothing to read.
    ASSERT_TRUE(Property->LoadDefaultProperty(Memory, In, -1, -1));
    // Slot 1 still holds the pointer deleted above, so only slot 0 may be looked at here.
    EXPECT_EQ(nullptr, ValueAt<FString*>(Memory, 0));
}

TEST(PropertyPayload, StrRefusesOtherTagTypes)
{
    auto Property = MakeProperty<UStrProperty>("Message", 0, sizeof(void*));
    PayloadPackage Fixture;
    Fixture.Data().U32(5);

    uint8_t Memory[8] = {};
    FPackageFileIn& In = Fixture.In();
    // The capture must exist before the load, because the message is logged during that call.
    LogCapture Log;
    EXPECT_FALSE(Property->LoadDefaultPropertySafe(Memory, In, PROP_Int, 4, 0));
    // The type named as expected is the one from the tag, and the type after "got" is the
    // property's. This message leaves out the property's name, unlike the one from the general
    // type check in the next test.
    EXPECT_NE(std::string::npos, Log.Text().find("[!] Default property expected 'IntProperty' but got 'StrProperty'"));
    EXPECT_EQ(0u, Fixture.Consumed());
}

TEST(PropertyPayload, TypeCheckRefusesWithoutConsuming)
{
    auto Property = MakeProperty<UIntProperty>("Health", 0, 4);
    // Without a matching type set here, the test would not show an int property facing a float
    // tag.
    Property->PropertyType = PROP_Int;
    PayloadPackage Fixture;
    Fixture.Data().Float(1.5f);

    uint8_t Memory[4] = {};
    FPackageFileIn& In = Fixture.In();
    LogCapture Log;
    // Int and float are both 4 bytes wide, so the size alone could not tell them apart. The
    // refusal has to come from the type and must leave the reader where it was.
    EXPECT_FALSE(Property->LoadDefaultPropertySafe(Memory, In, PROP_Float, 4, 0));
    // The property's class is the third text; a property made by hand has none.
    EXPECT_NE(std::string::npos,
              Log.Text().find("[!] Default property 'Health' expected 'FloatProperty' but got 'None'"));
    EXPECT_EQ(0u, Fixture.Consumed());
}

TEST(PropertyPayload, ArrayOfIntsMakesNewStorage)
{
    auto Inner = MakeProperty<UIntProperty>("Items", 0, 4);
    auto Property = MakeProperty<UArrayProperty>("Items", 2, sizeof(void*));
    // Inner tells the array how to read its elements. It is a plain pointer, and the unique_ptr
    // above stays the owner.
    Property->Inner = Inner.get();
    PayloadPackage Fixture;
    // The array payload is an element count, here one byte, followed by the elements.
    Fixture.Data().U8(3).I32(10).I32(20).I32(-30);

    uint8_t Memory[16] = {};
    FPackageFileIn& In = Fixture.In();
    ASSERT_TRUE(Property->LoadDefaultProperty(Memory, In, -1, -1));
    auto* Array = ValueAt<basalt::Array<uint8_t>*>(Memory, 2);
    ASSERT_NE(nullptr, Array);
    // The array stores plain bytes and keeps the element width beside them. Size() counts bytes,
    // so three ints give 12 and not 3.
    EXPECT_EQ(4u, Array->ElementSize);
    ASSERT_EQ(12u, Array->Size());
    EXPECT_EQ(10, ValueAt<int32_t>(Array->Data(), 0));
    EXPECT_EQ(20, ValueAt<int32_t>(Array->Data(), 4));
    EXPECT_EQ(-30, ValueAt<int32_t>(Array->Data(), 8));
    // One count byte and 3 * 4 element bytes were read.
    EXPECT_EQ(13u, Fixture.Consumed());

    // The inner property belongs to its own unique_ptr, so the link is cut before the array
    // property is destroyed. The loaded array belongs to the test and is freed separately.
    Property->Inner = nullptr;
    delete Array;
}

TEST(PropertyPayload, MapAndFixedArrayReportFailure)
{
    auto Map = MakeProperty<UMapProperty>("Map", 0, 4);
    auto Fixed = MakeProperty<UFixedArrayProperty>("Fixed", 0, 4);
    PayloadPackage Fixture;
    Fixture.Data().U32(0);
    uint8_t Memory[4] = {};
    // Both types answer false even though the data and the sizes are valid. In() is called for
    // each, so the second load starts at the payload's beginning again.
    EXPECT_FALSE(Map->LoadDefaultProperty(Memory, Fixture.In(), 4, 0));
    EXPECT_FALSE(Fixed->LoadDefaultProperty(Memory, Fixture.In(), 4, 0));
}

TEST(PropertySkip, SeeksSizeAndReadsStructHeader)
{
    PayloadPackage Fixture;
    // A plain skip of 4, then a struct tag rest: name index, size code 3 (12), array index 0x81 0x02.
    Fixture.Data().U32(0xFFFFFFFF).Compact(Fixture.Builder.Name("Vector")).ArrayIndex(258).Raw(
        std::vector<uint8_t>(12, 0xAB));
    FPackageFileIn& In = Fixture.In();
    // The bytes skipped here have no meaning to the reader: a plain skip moves on by the given
    // size.
    UProperty::SkipDefaultProperty(In, 4);
    EXPECT_EQ(4u, Fixture.Consumed());
    // The tag byte is passed in and is not part of the payload. Bit 0x80 announces an array index,
    // 0x30 is size code 3, and the rest is the type. Index 258 is 1 * 256 + 2, hence the two bytes
    // 0x81 0x02.
    UStructProperty::SkipDefaultProperty(In, 0x80 | 0x30 | PROP_Struct);
    // In order: the plain skip, the one-byte name index, the two-byte array index and the struct's
    // 12 bytes.
    EXPECT_EQ(4u + 1u + 2u + 12u, Fixture.Consumed());

    // Size code 0 means a size of 0 for a struct.
    PayloadPackage Zero;
    Zero.Data().Compact(Zero.Builder.Name("Vector")).U8(0xCC);
    FPackageFileIn& ZeroIn = Zero.In();
    UStructProperty::SkipDefaultProperty(ZeroIn, PROP_Struct);
    // Only the name index was read, and the 0xCC behind it was left alone.
    EXPECT_EQ(1u, Zero.Consumed());
}

TEST(PropertyText, ScalarTypesAgainstDefaults)
{
    InitNames();
    auto Enum = std::make_unique<UEnum>();
    Enum->ValueNames.PushBack("SM_None");
    Enum->ValueNames.PushBack("SM_Fast");
    Enum->ValueNames.PushBack("SM_Slow");
    auto Byte = MakeProperty<UByteProperty>("Speed", 1, 1);
    // The enum turns a byte into a name by position, so value 2 gives SM_Slow. Value 5 has no
    // entry among the three names and is written as a number.
    Byte->Enum = Enum.get();
    auto Int = MakeProperty<UIntProperty>("Count", 3, 4);
    auto Float = MakeProperty<UFloatProperty>("Scale", 7, 4);
    auto Bool = MakeProperty<UBoolProperty>("bOn", 0, 1);
    auto Name = MakeProperty<UNameProperty>("Tag", 11, 4);

    struct Case
    {
        const char* What;
        UProperty* Property;
        std::vector<uint8_t> Value;     // bytes written at the property's offset
        std::vector<uint8_t> Default;   // empty: no default object
        const char* Expected;
    };
    // Turns a value into its raw bytes, so that every case can be copied into an object buffer the
    // same way whatever its type.
    auto Int32 = [](int32_t V) {
        std::vector<uint8_t> Bytes(4);
        std::memcpy(Bytes.data(), &V, 4);
        return Bytes;
    };
    auto F32 = [](float V) {
        std::vector<uint8_t> Bytes(4);
        std::memcpy(Bytes.data(), &V, 4);
        return Bytes;
    };
    const int32_t Sniper = FName::CreateName("Sniper", NAME_DEFAULT_FLAGS);
    // The spelling differs only in case. The case "name equal by hash" expects both to count as
    // the same name, so nothing is written.
    const int32_t SniperAgain = FName::CreateName("SNIPER", NAME_DEFAULT_FLAGS);
    // Text is written only when the value differs from its default, and a missing default object
    // counts as zero. That is why int 0 with no default is empty, while float 0 against a default
    // of 2 is written out.
    const Case Cases[] = {
        {"enum name", Byte.get(), {2}, {}, "SM_Slow"},
        {"byte past the enum", Byte.get(), {5}, {}, "5"},
        {"byte equal to default", Byte.get(), {2}, {2}, ""},
        {"int against no default", Int.get(), Int32(7), {}, "7"},
        {"int equal to default", Int.get(), Int32(7), Int32(7), ""},
        {"zero int against no default", Int.get(), Int32(0), {}, ""},
        {"negative int", Int.get(), Int32(-12), Int32(3), "-12"},
        {"float", Float.get(), F32(1.5f), {}, "1.500000"},
        {"float equal to default", Float.get(), F32(0.25f), F32(0.25f), ""},
        {"float zero against default", Float.get(), F32(0.0f), F32(2.0f), "0.000000"},
        {"bool true", Bool.get(), {1}, {}, "True"},
        {"bool false against true", Bool.get(), {0}, {1}, "False"},
        {"bool equal", Bool.get(), {1}, {1}, ""},
        {"name", Name.get(), Int32(Sniper), {}, "\"Sniper\""},
        {"name equal by hash", Name.get(), Int32(Sniper), Int32(SniperAgain), ""},
        {"name None against no default", Name.get(), Int32(0), {}, ""},
    };

    for (const Case& C : Cases)
    {
        uint8_t Object[32] = {};
        uint8_t Default[32] = {};
        std::memcpy(Object + C.Property->Offset, C.Value.data(), C.Value.size());
        if (!C.Default.empty())
            std::memcpy(Default + C.Property->Offset, C.Default.data(), C.Default.size());
        FString Out;
        // An empty Default becomes a null object, which is not the same input as an object full of
        // zeros.
        C.Property->GetText(Out, AsObject(Object), C.Default.empty() ? nullptr : AsObject(Default), 0);
        EXPECT_STREQ(C.Expected, Out.Data()) << C.What;
    }
    // The enum is owned by its own unique_ptr, so the property gives up its pointer before it is
    // destroyed.
    Byte->Enum = nullptr;
}

TEST(PropertyText, StringsAndArrays)
{
    // Offset 1 makes the pointer slots unaligned, so they are filled through PutValue and not
    // through a cast pointer.
    auto Str = MakeProperty<UStrProperty>("Message", 1, sizeof(void*));
    auto String = MakeProperty<UStringProperty>("Label", 1, sizeof(void*));
    FString Empty;
    FString Abc("abc");
    FString AbcCopy("abc");
    FString Quote("say \"hi\"");
    for (const FString* Text : {&Empty, &Abc, &AbcCopy, &Quote})
        UProperty::AddValueBlock(Text);

    struct Case
    {
        const char* What;
        FString* Value;
        FString* Default;
        // Tells a missing default object apart from one whose string slot is null. The two "abc"
        // rows need both forms.
        bool bDefaultObject;
        const char* Expected;
    };
    // An empty or null string is never written, even when the default is "abc". Quotes inside the
    // text are copied as they are, so the result cannot be split at its quote marks.
    const Case Cases[] = {
        {"empty against abc", &Empty, &Abc, true, ""},
        {"null value", nullptr, &Abc, true, ""},
        {"abc against no default", &Abc, nullptr, false, "\"abc\""},
        {"abc against null default", &Abc, nullptr, true, "\"abc\""},
        {"abc against equal text", &Abc, &AbcCopy, true, ""},
        {"no escaping", &Quote, &Abc, true, "\"say \"hi\"\""},
    };
    // Both string types must give the same text for every case.
    for (UProperty* Property : {static_cast<UProperty*>(Str.get()), static_cast<UProperty*>(String.get())})
    {
        for (const Case& C : Cases)
        {
            uint8_t Object[16] = {};
            uint8_t Default[16] = {};
            PutValue(Object, 1, C.Value);
            PutValue(Default, 1, C.Default);
            FString Out;
            Property->GetText(Out, AsObject(Object), C.bDefaultObject ? AsObject(Default) : nullptr, 0);
            EXPECT_STREQ(C.Expected, Out.Data()) << C.What;
        }
    }

    // Items = (1, 2) against a default array holding only 1: one line for element 1.
    auto Inner = MakeProperty<UIntProperty>("Items", 0, 4);
    auto Items = MakeProperty<UArrayProperty>("Items", 0, sizeof(void*));
    Items->Inner = Inner.get();
    // The argument is the element width, while Resize counts bytes. 8 bytes are two ints and the 4
    // bytes of the default are one.
    basalt::Array<uint8_t> Value(4);
    basalt::Array<uint8_t> DefaultValue(4);
    Value.Resize(8, 0);
    DefaultValue.Resize(4, 0);
    PutValue<int32_t>(Value.Data(), 0, 1);
    PutValue<int32_t>(Value.Data(), 4, 2);
    PutValue<int32_t>(DefaultValue.Data(), 0, 1);
    // Values reached through pointer slots are registered before any GetText call. A value added
    // to this test needs the same step.
    UProperty::AddValueBlock(&Value);
    UProperty::AddValueBlock(&DefaultValue);

    uint8_t Object[8] = {};
    uint8_t Default[8] = {};
    PutValue(Object, 0, &Value);
    PutValue(Default, 0, &DefaultValue);
    FString Out;
    Items->GetText(Out, AsObject(Object), AsObject(Default), 0);
    // Element 0 equals the default's 1 and is passed over. Element 1 lies past the end of the
    // default array, so it counts as changed.
    EXPECT_STREQ("\tItems(1)=2\r\n", Out.Data());

    // A fixed-size array of arrays names the element; no default writes every element.
    Items->ArrayCount = 2;
    FString Indexed;
    // Object has room for a single pointer, so only element 0 can be asked for although ArrayCount
    // is now 2. Square brackets hold that element's index and parentheses the index inside the
    // array.
    Items->GetText(Indexed, AsObject(Object), nullptr, 0);
    EXPECT_STREQ("\tItems[0](0)=1\r\n\tItems[0](1)=2\r\n", Indexed.Data());

    // A null array writes nothing.
    PutValue<basalt::Array<uint8_t>*>(Object, 0, nullptr);
    FString None;
    Items->GetText(None, AsObject(Object), AsObject(Default), 0);
    EXPECT_STREQ("", None.Data());
    Items->Inner = nullptr;
}

// Level text passes over values whose bytes equal their default's without asking for their
// text: for these types that text is always empty, whatever the bytes (NaNs, bad name
// indices, pointers that name no object or string).
TEST(PropertyText, ValuesHoldingTheirDefaultsBytesWriteNothing)
{
    InitNames();
    auto Enum = std::make_unique<UEnum>();
    Enum->ValueNames.PushBack("SM_None");
    Enum->ValueNames.PushBack("SM_Fast");
    auto Byte = MakeProperty<UByteProperty>("Speed", 0, 1);
    Byte->Enum = Enum.get();
    auto Int = MakeProperty<UIntProperty>("Count", 0, 4);
    auto Float = MakeProperty<UFloatProperty>("Scale", 0, 4);
    auto Bool = MakeProperty<UBoolProperty>("bOn", 0, 1);
    auto Name = MakeProperty<UNameProperty>("Tag", 0, 4);
    auto Object = MakeProperty<UObjectProperty>("Other", 0, sizeof(void*));
    auto Class = MakeProperty<UClassProperty>("Kind", 0, sizeof(void*));
    auto Str = MakeProperty<UStrProperty>("Message", 0, sizeof(void*));
    auto String = MakeProperty<UStringProperty>("Label", 0, sizeof(void*));
    auto Inner = MakeProperty<UIntProperty>("Items", 0, 4);
    auto Items = MakeProperty<UArrayProperty>("Items", 0, sizeof(void*));
    Items->Inner = Inner.get();

    FString Abc("abc");
    // The string and the array below are registered because they appear in the cases as real
    // values, next to patterns that are no valid pointers.
    UProperty::AddValueBlock(&Abc);
    basalt::Array<uint8_t> Array(4);
    Array.Resize(8, 0);
    PutValue<int32_t>(Array.Data(), 0, 1);
    PutValue<int32_t>(Array.Data(), 4, -1);
    UProperty::AddValueBlock(&Array);

    // Read as little-endian values, the last three patterns start with a NaN, negative zero (also
    // the smallest int) and 0x12345678. The NaN matters because it is unequal to itself, so a
    // plain float comparison would report a change.
    std::vector<std::vector<uint8_t>> Patterns = {std::vector<uint8_t>(8, 0), std::vector<uint8_t>(8, 0xFF),
                                                  {1, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0xC0, 0x7F, 0, 0, 0, 0},
                                                  {0, 0, 0, 0x80, 0, 0, 0, 0}, {0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0}};
    // The bytes are padded to 8, so the result fits the fixed copies in the loop below.
    auto PointerTo = [](const void* Pointer) {
        std::vector<uint8_t> Bytes(8, 0);
        std::memcpy(Bytes.data(), &Pointer, sizeof(Pointer));
        return Bytes;
    };
    // Strings and arrays also with a value of their own type; a slot never holds another type's.
    struct Case
    {
        UProperty* Property;
        std::vector<uint8_t> Own;
    };
    const Case Cases[] = {{Byte.get(), {}},         {Int.get(), {}},    {Float.get(), {}},
                          {Bool.get(), {}},         {Name.get(), {}},   {Object.get(), {}},
                          {Class.get(), {}},        {Str.get(), PointerTo(&Abc)},
                          {String.get(), PointerTo(&Abc)}, {Items.get(), PointerTo(&Array)}};
    for (const Case& C : Cases)
    {
        UProperty* Property = C.Property;
        std::vector<std::vector<uint8_t>> All = Patterns;
        if (!C.Own.empty())
            All.push_back(C.Own);
        for (const std::vector<uint8_t>& Pattern : All)
        {
            // Both buffers get the same 8 bytes. A one-byte property looks at the first of them
            // only, and a pointer property may use them all.
            uint8_t Value[8];
            uint8_t Default[8];
            std::memcpy(Value, Pattern.data(), 8);
            std::memcpy(Default, Pattern.data(), 8);
            LogCapture Log;
            FString Out;
            Property->GetText(Out, AsObject(Value), AsObject(Default), 0);
            EXPECT_STREQ("", Out.Data()) << Property->Name.Data();
            // The log must stay empty too: a bad name index or pointer may not cause a message
            // when the value equals its default.
            EXPECT_EQ(Log.Text(), "") << Property->Name.Data();
        }
    }
    Byte->Enum = nullptr;
    Items->Inner = nullptr;
}

TEST(PropertyText, NoPlaceWritesNothing)
{
    // An offset of -1 marks a property that has no place in the object.
    auto Int = MakeProperty<UIntProperty>("Count", -1, 4);
    uint8_t Object[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    FString Out;
    // The pointer is moved 4 bytes into the buffer, so a read at offset -1 would stay inside it
    // and find 0x01010101. The text would then be 16843009, and the test would fail cleanly
    // instead of reading outside the array.
    Int->GetText(Out, AsObject(Object + 4), nullptr, 0);
    EXPECT_STREQ("", Out.Data());
}

TEST(NativePropertyList, AddAndAppend)
{
    // The second argument is the capacity, the number of rows the list can take.
    FNativePropertyList List(FHash::Compute("Thing"), 2);
    List.AddProperty("Health", 40, 4);
    List.AddProperty("Armor", 44);
    List.AddProperty("Dropped", 48, 4);   // full: dropped silently
    ASSERT_EQ(2u, List.Num);
    EXPECT_EQ(2u, List.Capacity);
    // Rows keep a hash of the name and not the text, and the hash ignores case.
    EXPECT_TRUE(List.Rows[0].Hash == FHash::Compute("HEALTH"));
    EXPECT_EQ(40u, List.Rows[0].Position);
    EXPECT_EQ(4u, List.Rows[0].Width);
    // A width that is not given is stored as 0.
    EXPECT_EQ(0u, List.Rows[1].Width);

    FNativePropertyList Other(FHash::Compute("Other"), 3);
    Other.AddProperty("Speed", 8);
    // Appending adds up both counts and capacities: 2 + 1 rows and room for 2 + 3. The free places
    // of the other list come along, which is why "Extra" fits afterwards. Appending null changes
    // nothing.
    List.AppendList(&Other);
    List.AppendList(nullptr);
    EXPECT_EQ(3u, List.Num);
    EXPECT_EQ(5u, List.Capacity);
    // The row dropped earlier does not come back, so the appended row directly follows the first
    // two.
    EXPECT_TRUE(List.Rows[2].Hash == FHash::Compute("Speed"));
    EXPECT_EQ(8u, List.Rows[2].Position);
    List.AddProperty("Extra", 12);
    EXPECT_EQ(4u, List.Num);

    FNativePropertyList Empty(FHash::Compute("Empty"), 0);
    Empty.AddProperty("Anything", 1);
    EXPECT_EQ(0u, Empty.Num);
}

// A look-up gives the first row of the name, as a walk of the rows in order does, for short
// and long lists, names given twice, and rows added or appended after earlier look-ups.
TEST(NativePropertyList, FindGivesTheFirstRowOfTheName)
{
    // The plain walk in row order is the reference for Find. Results are compared as pointers, so
    // a later row with the same name is a failure even if its contents match.
    auto FirstRow = [](const FNativePropertyList& List, const FHash& Hash) -> const FNativePropertyList::FRow* {
        for (uint32_t i = 0; i < List.Num; ++i)
            if (List.Rows[i].Hash == Hash)
                return &List.Rows[i];
        return nullptr;
    };
    for (uint32_t Count : {0u, 1u, 8u, 9u, 40u, 300u})
    {
        SCOPED_TRACE(Count);
        // The spare 20 leaves room for the 10 rows added directly further down, so none of them is
        // dropped.
        FNativePropertyList List(FHash::Compute("Many"), Count + 20);
        // Captures the list by reference and therefore checks its current rows at each call. The
        // names run past those first added: with Count 8 it asks for Field0 to Field6 while the
        // list starts with Field0 to Field4, so misses are compared as well.
        auto CheckAll = [&] {
            for (uint32_t i = 0; i < Count + 30; ++i)
            {
                const FHash Hash = FHash::Compute(("Field" + std::to_string(i % (Count / 2 + 3))).c_str());
                EXPECT_EQ(List.Find(Hash), FirstRow(List, Hash)) << i;
            }
        };
        // Every name twice, in rows far apart when the list is long.
        for (uint32_t i = 0; i < Count; ++i)
            List.AddProperty(("Field" + std::to_string(i % (Count / 2 + 1))).c_str(), i * 4);
        // These look-ups also come before more rows are added, so anything Find remembers from
        // them has to be brought up to date for the next check.
        CheckAll();
        for (uint32_t i = 0; i < 10; ++i)
            List.AddProperty(("Field" + std::to_string(Count + i)).c_str(), 1000 + i);
        CheckAll();
        FNativePropertyList More(FHash::Compute("More"), 10);
        // Upper case gives the same hashes as the earlier names. With Count 8, FIELD0 must still
        // find row 0, while FIELD5 is new and must find its appended row.
        for (uint32_t i = 0; i < 10; ++i)
            More.AddProperty(("FIELD" + std::to_string(i)).c_str(), 2000 + i);
        List.AppendList(&More);
        CheckAll();
        EXPECT_EQ(List.Find(FHash::Compute("Missing")), nullptr);
    }
}
