// Writers for property exports and tagged property lists, for tests that build packages.
//
//     PackageBuilder B;
//     PropertyListWriter List(B, B.Data(Obj));
//     List.Int("Health", 100).Bool("bHidden", true).Str("Tag", "abc").End();
//
//     PropertyBody Body;                        // ArrayCount 1, no flags
//     WriteIntProperty(B, B.Data(Health), Body);
//
// Names are added to the builder's name table on first use. A writer holds a reference to the
// export data: add no exports while it is in use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/PackageBuilder.h"

// Tag type codes, as the stream stores them.
namespace TagType
{
constexpr uint8_t Byte = 1;
constexpr uint8_t Int = 2;
constexpr uint8_t Bool = 3;
constexpr uint8_t Float = 4;
constexpr uint8_t Object = 5;
constexpr uint8_t Name = 6;
constexpr uint8_t String = 7;
constexpr uint8_t Class = 8;
constexpr uint8_t Array = 9;
constexpr uint8_t Struct = 10;
constexpr uint8_t Str = 13;
} // namespace TagType

// Appends tags of one tagged property list to a ByteWriter.
class PropertyListWriter
{
public:
    PropertyListWriter(PackageBuilder& InBuilder, ByteWriter& InOut) : Builder(InBuilder), Out(InOut) {}

    // Smallest size code for a payload size: 0 to 4 for 1, 2, 4, 12 and 16 bytes, else 5, 6
    // or 7 by the width the size needs.
    static uint8_t SizeCodeFor(uint32_t Size);

    // The tag header: name, info byte, the explicit size for codes 5 to 7 and, when ArrayIndex
    // is not 0, the array flag and the index. The caller writes the payload.
    PropertyListWriter& Tag(const std::string& Name, uint8_t Type, uint32_t Size, uint32_t ArrayIndex = 0);
    // As Tag, with the size code given: codes 5 to 7 write Size in a field of 1, 2 or 4 bytes,
    // codes 0 to 4 write no size.
    PropertyListWriter& TagWithSizeCode(const std::string& Name, uint8_t Type, uint8_t SizeCode, uint32_t Size,
                                        uint32_t ArrayIndex = 0);
    // The name and a raw info byte, nothing else.
    PropertyListWriter& TagInfo(const std::string& Name, uint8_t Info);
    // A struct tag header: name, info, struct name, size field and array index.
    PropertyListWriter& StructTag(const std::string& Name, const std::string& StructName, uint32_t Size,
                                  uint32_t ArrayIndex = 0);

    // Complete tags with their payloads.
    PropertyListWriter& Byte(const std::string& Name, uint8_t Value, uint32_t ArrayIndex = 0);
    PropertyListWriter& Int(const std::string& Name, int32_t Value, uint32_t ArrayIndex = 0);
    PropertyListWriter& Float(const std::string& Name, float Value, uint32_t ArrayIndex = 0);
    PropertyListWriter& Bool(const std::string& Name, bool Value);
    PropertyListWriter& NameValue(const std::string& Name, const std::string& Value, uint32_t ArrayIndex = 0);
    // An object (or class) reference as a compact index.
    PropertyListWriter& Object(const std::string& Name, int32_t Ref, uint32_t ArrayIndex = 0);
    // A dynamic string: type 13, a counted string.
    PropertyListWriter& Str(const std::string& Name, const std::string& Value, uint32_t ArrayIndex = 0);
    // A dynamic string stored as 16-bit text.
    PropertyListWriter& WideStr(const std::string& Name, const std::u16string& Value, uint32_t ArrayIndex = 0);
    // A fixed-length string: type 7, size code 5, the text and its zero.
    PropertyListWriter& String(const std::string& Name, const std::string& Value, uint32_t ArrayIndex = 0);
    // A struct tag followed by the given member bytes.
    PropertyListWriter& Struct(const std::string& Name, const std::string& StructName,
                               const std::vector<uint8_t>& Members, uint32_t ArrayIndex = 0);
    // The end of the list: the name None.
    PropertyListWriter& End();

    ByteWriter& Bytes() { return Out; }

private:
    PackageBuilder& Builder;
    ByteWriter& Out;
};

// The fields every property export stores, before its subclass part.
struct PropertyBody
{
    int32_t SuperField = 0;     // object references
    int32_t Next = 0;
    uint16_t ArrayCount = 1;
    uint16_t ElementSize = 0;   // as stored; the loaded property replaces it
    uint32_t PropertyFlags = 0;
    int32_t Category = 0;       // name index
    uint16_t ReplicationOffset = 0;     // written when PropertyFlags has 0x20
};

// A property body that names its next field, its element count and its flags.
PropertyBody Property(int32_t Next, uint16_t ArrayCount = 1, uint32_t Flags = 0);

// An empty property list, the field part and the property part.
void WritePropertyBody(PackageBuilder& Builder, ByteWriter& Out, const PropertyBody& Body);

// Each kind of property export: the body, then the kind's object references.
void WriteByteProperty(PackageBuilder& Builder, ByteWriter& Out, const PropertyBody& Body, int32_t EnumRef = 0);
void WriteIntProperty(PackageBuilder& Builder, ByteWriter& Out, const PropertyBody& Body);
void WriteObjectProperty(PackageBuilder& Builder, ByteWriter& Out, const PropertyBody& Body, int32_t ClassRef);
void WriteClassProperty(PackageBuilder& Builder, ByteWriter& Out, const PropertyBody& Body, int32_t ClassRef,
                        int32_t MetaClassRef);
void WriteStructProperty(PackageBuilder& Builder, ByteWriter& Out, const PropertyBody& Body, int32_t StructRef);
void WriteArrayProperty(PackageBuilder& Builder, ByteWriter& Out, const PropertyBody& Body, int32_t InnerRef);
