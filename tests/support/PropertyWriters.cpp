// Writers for property exports and tagged property lists.
#include "support/PropertyWriters.h"

// Sizes without a code of their own take the narrowest field: 0 and 3 give code 5, 300 gives 6 and
// 70000 gives 7.
uint8_t PropertyListWriter::SizeCodeFor(uint32_t Size)
{
    switch (Size)
    {
    case 1:
        return 0;
    case 2:
        return 1;
    case 4:
        return 2;
    case 12:
        return 3;
    case 16:
        return 4;
    default:
        return Size <= 0xFF ? 5 : (Size <= 0xFFFF ? 6 : 7);
    }
}

namespace
{

void WriteSizeField(ByteWriter& Out, uint8_t SizeCode, uint32_t Size)
{
    // Codes 0 to 4 imply the size by themselves, so nothing is written for them. With a code given
    // by hand, a Size too wide for the field keeps only its low bytes.
    if (SizeCode == 5)
        Out.U8(static_cast<uint8_t>(Size));
    else if (SizeCode == 6)
        Out.U16(static_cast<uint16_t>(Size));
    else if (SizeCode == 7)
        Out.U32(Size);
}

} // namespace

PropertyListWriter& PropertyListWriter::Tag(const std::string& Name, uint8_t Type, uint32_t Size, uint32_t ArrayIndex)
{
    return TagWithSizeCode(Name, Type, SizeCodeFor(Size), Size, ArrayIndex);
}

PropertyListWriter& PropertyListWriter::TagWithSizeCode(const std::string& Name, uint8_t Type, uint8_t SizeCode,
                                                        uint32_t Size, uint32_t ArrayIndex)
{
    // The type sits in the low 4 bits, the size code in the next 3 and the array flag in 0x80. An
    // Int of 4 bytes gives 0x22; with array index 2 it gives 0xA2, and the index follows as the
    // byte 02. SizeCode must stay within 0 to 7, or it runs into the array flag.
    const uint8_t Info = static_cast<uint8_t>((Type & 0x0F) | (SizeCode << 4) | (ArrayIndex != 0 ? 0x80 : 0));
    Out.Compact(Builder.Name(Name)).U8(Info);
    WriteSizeField(Out, SizeCode, Size);
    if (ArrayIndex != 0)
        Out.ArrayIndex(ArrayIndex);
    return *this;
}

PropertyListWriter& PropertyListWriter::TagInfo(const std::string& Name, uint8_t Info)
{
    Out.Compact(Builder.Name(Name)).U8(Info);
    return *this;
}

PropertyListWriter& PropertyListWriter::StructTag(const std::string& Name, const std::string& StructName, uint32_t Size,
                                                  uint32_t ArrayIndex)
{
    const uint8_t SizeCode = SizeCodeFor(Size);
    const uint8_t Info =
        static_cast<uint8_t>(TagType::Struct | (SizeCode << 4) | (ArrayIndex != 0 ? 0x80 : 0));
    // The struct name stands between the info byte and the size field, which is why this header is
    // not built through Tag. Size 12 gives the info byte 0x3A and no size field.
    Out.Compact(Builder.Name(Name)).U8(Info).Compact(Builder.Name(StructName));
    WriteSizeField(Out, SizeCode, Size);
    if (ArrayIndex != 0)
        Out.ArrayIndex(ArrayIndex);
    return *this;
}

PropertyListWriter& PropertyListWriter::Byte(const std::string& Name, uint8_t Value, uint32_t ArrayIndex)
{
    Tag(Name, TagType::Byte, 1, ArrayIndex);
    Out.U8(Value);
    return *this;
}

PropertyListWriter& PropertyListWriter::Int(const std::string& Name, int32_t Value, uint32_t ArrayIndex)
{
    Tag(Name, TagType::Int, 4, ArrayIndex);
    Out.I32(Value);
    return *this;
}

PropertyListWriter& PropertyListWriter::Float(const std::string& Name, float Value, uint32_t ArrayIndex)
{
    Tag(Name, TagType::Float, 4, ArrayIndex);
    Out.Float(Value);
    return *this;
}

PropertyListWriter& PropertyListWriter::Bool(const std::string& Name, bool Value)
{
    // The value lives in the bit that other tags use as the array flag: true is 0x83 and false is
    // 0x03. That leaves no room for an array index, and no payload follows.
    return TagInfo(Name, static_cast<uint8_t>(TagType::Bool | (Value ? 0x80 : 0)));
}

PropertyListWriter& PropertyListWriter::NameValue(const std::string& Name, const std::string& Value,
                                                  uint32_t ArrayIndex)
{
    // The payload is encoded first because the tag needs its length, and a compact index varies in
    // width: name index 5 takes 1 byte (size code 0), index 100 takes 2 (size code 1). Value
    // therefore enters the name table before Name when both are new.
    ByteWriter Payload;
    Payload.Compact(Builder.Name(Value));
    Tag(Name, TagType::Name, static_cast<uint32_t>(Payload.Size()), ArrayIndex);
    Out.Raw(Payload.Bytes());
    return *this;
}

PropertyListWriter& PropertyListWriter::Object(const std::string& Name, int32_t Ref, uint32_t ArrayIndex)
{
    ByteWriter Payload;
    // Small references of either sign take one byte, and so does 0, which is written as a full tag
    // with the payload 00.
    Payload.Compact(Ref);
    Tag(Name, TagType::Object, static_cast<uint32_t>(Payload.Size()), ArrayIndex);
    Out.Raw(Payload.Bytes());
    return *this;
}

PropertyListWriter& PropertyListWriter::Str(const std::string& Name, const std::string& Value, uint32_t ArrayIndex)
{
    ByteWriter Payload;
    // The size in the tag covers the count and the zero as well: "abc" makes 5 bytes, so the info
    // byte is 0x5D and the size byte 05.
    Payload.CountedString(Value);
    Tag(Name, TagType::Str, static_cast<uint32_t>(Payload.Size()), ArrayIndex);
    Out.Raw(Payload.Bytes());
    return *this;
}

PropertyListWriter& PropertyListWriter::WideStr(const std::string& Name, const std::u16string& Value,
                                                uint32_t ArrayIndex)
{
    ByteWriter Payload;
    // The tag type is the same as for Str; only the negative count in the payload tells the two
    // apart. Two units take 1 byte of count and 6 of text, so the size is 7.
    Payload.WideCountedString(Value);
    Tag(Name, TagType::Str, static_cast<uint32_t>(Payload.Size()), ArrayIndex);
    Out.Raw(Payload.Bytes());
    return *this;
}

PropertyListWriter& PropertyListWriter::String(const std::string& Name, const std::string& Value,
                                               uint32_t ArrayIndex)
{
    // Code 5 is used even for sizes that have a shorter code: "abc" is 4 bytes but is stored with
    // info 0x57 and size 04. The size field is one byte, so Value can have at most 254 characters.
    // Unlike in Str, no count precedes the text.
    const uint32_t Size = static_cast<uint32_t>(Value.size() + 1);
    const uint8_t Info = static_cast<uint8_t>(TagType::String | (5 << 4) | (ArrayIndex != 0 ? 0x80 : 0));
    Out.Compact(Builder.Name(Name)).U8(Info).U8(static_cast<uint8_t>(Size));
    if (ArrayIndex != 0)
        Out.ArrayIndex(ArrayIndex);
    Out.Raw(Value.data(), Value.size()).U8(0);
    return *this;
}

PropertyListWriter& PropertyListWriter::Struct(const std::string& Name, const std::string& StructName,
                                               const std::vector<uint8_t>& Members, uint32_t ArrayIndex)
{
    // Members are bytes already encoded by the caller, and their length sets the size code. An
    // empty vector gives code 5 with a size of 0.
    StructTag(Name, StructName, static_cast<uint32_t>(Members.size()), ArrayIndex);
    Out.Raw(Members);
    return *this;
}

PropertyListWriter& PropertyListWriter::End()
{
    // No info byte follows this name. Tags appended after it would lie outside the list.
    Out.Compact(Builder.Name("None"));
    return *this;
}

PropertyBody Property(int32_t Next, uint16_t ArrayCount, uint32_t Flags)
{
    PropertyBody Body;
    Body.Next = Next;
    Body.ArrayCount = ArrayCount;
    Body.PropertyFlags = Flags;
    return Body;
}

void WritePropertyBody(PackageBuilder& Builder, ByteWriter& Out, const PropertyBody& Body)
{
    // This single name is the whole empty property list, and it has to precede the fields.
    Out.Compact(Builder.Name("None"));
    Out.Compact(Body.SuperField).Compact(Body.Next);
    Out.U16(Body.ArrayCount).U16(Body.ElementSize).U32(Body.PropertyFlags).Compact(Body.Category);
    // The offset is present only with this flag, so setting the flag moves the subclass references
    // that follow by two bytes.
    if (Body.PropertyFlags & 0x20)
        Out.U16(Body.ReplicationOffset);
}

void WriteByteProperty(PackageBuilder& Builder, ByteWriter& Out, const PropertyBody& Body, int32_t EnumRef)
{
    WritePropertyBody(Builder, Out, Body);
    // The reference is written even when it is 0, as the single byte 00, so the field is never
    // missing.
    Out.Compact(EnumRef);
}

void WriteIntProperty(PackageBuilder& Builder, ByteWriter& Out, const PropertyBody& Body)
{
    WritePropertyBody(Builder, Out, Body);
}

void WriteObjectProperty(PackageBuilder& Builder, ByteWriter& Out, const PropertyBody& Body, int32_t ClassRef)
{
    WritePropertyBody(Builder, Out, Body);
    Out.Compact(ClassRef);
}

void WriteClassProperty(PackageBuilder& Builder, ByteWriter& Out, const PropertyBody& Body, int32_t ClassRef,
                        int32_t MetaClassRef)
{
    WritePropertyBody(Builder, Out, Body);
    // The order matters: both are plain compact indices, and nothing in the bytes tells one from
    // the other.
    Out.Compact(ClassRef).Compact(MetaClassRef);
}

void WriteStructProperty(PackageBuilder& Builder, ByteWriter& Out, const PropertyBody& Body, int32_t StructRef)
{
    WritePropertyBody(Builder, Out, Body);
    Out.Compact(StructRef);
}

void WriteArrayProperty(PackageBuilder& Builder, ByteWriter& Out, const PropertyBody& Body, int32_t InnerRef)
{
    WritePropertyBody(Builder, Out, Body);
    // InnerRef is an object reference like the others, so an inner property has to be added to the
    // builder before its reference can be given here.
    Out.Compact(InnerRef);
}
