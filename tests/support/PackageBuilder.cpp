// Writes small package files for tests.
#include "support/PackageBuilder.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

// ---------------------------------------------------------------------------------------------
// ByteWriter
// ---------------------------------------------------------------------------------------------

ByteWriter& ByteWriter::U8(uint8_t Value)
{
    Buffer.push_back(Value);
    return *this;
}

ByteWriter& ByteWriter::U16(uint16_t Value)
{
    U8(static_cast<uint8_t>(Value));
    return U8(static_cast<uint8_t>(Value >> 8));
}

ByteWriter& ByteWriter::U32(uint32_t Value)
{
    // Shifting instead of copying memory fixes the byte order on any host: 0x9E2A83C1 goes out as
    // C1 83 2A 9E.
    for (int Shift = 0; Shift < 32; Shift += 8)
        U8(static_cast<uint8_t>(Value >> Shift));
    return *this;
}

ByteWriter& ByteWriter::I32(int32_t Value)
{
    return U32(static_cast<uint32_t>(Value));
}

ByteWriter& ByteWriter::Float(float Value)
{
    uint32_t Bits;
    // Copies the bit pattern, not the numeric value: 1.0f becomes 0x3F800000, stored as 00 00 80
    // 3F.
    memcpy(&Bits, &Value, sizeof(Bits));
    return U32(Bits);
}

ByteWriter& ByteWriter::Raw(const void* Data, size_t Size)
{
    const uint8_t* Bytes = static_cast<const uint8_t*>(Data);
    // Data must not point into this writer's own Buffer, since a vector cannot insert a range of
    // itself. A Size of 0 appends nothing.
    Buffer.insert(Buffer.end(), Bytes, Bytes + Size);
    return *this;
}

ByteWriter& ByteWriter::Raw(const std::vector<uint8_t>& Data)
{
    return Raw(Data.data(), Data.size());
}

// The first byte holds the sign in 0x80, a continuation flag in 0x40 and the low 6 bits. 100
// (0x64) leaves 0x24 in the first byte and 1 above it, so it is stored as 64 01; -100 differs only
// in the sign bit and is stored as E4 01.
std::vector<uint8_t> EncodeCompact(int32_t Value)
{
    std::vector<uint8_t> Out;
    bool bNegative = Value < 0;
    // Negating as unsigned keeps the lowest int32 value defined: its magnitude 0x80000000 does not
    // fit in an int32_t.
    uint32_t Magnitude = bNegative ? 0u - static_cast<uint32_t>(Value) : static_cast<uint32_t>(Value);

    // Payload bits per byte: 6, 7, 7, 7, then the rest.
    uint8_t First = static_cast<uint8_t>((bNegative ? 0x80 : 0) | (Magnitude & 0x3F));
    uint32_t Rest = Magnitude >> 6;
    if (Rest != 0)
        First |= 0x40;
    Out.push_back(First);
    // Three bytes of 7 bits bring the total to 27 bits. The 5 bits that can still be left go into
    // a fifth byte, which needs no continuation flag.
    for (int i = 0; i < 3 && Rest != 0; ++i)
    {
        uint8_t Byte = static_cast<uint8_t>(Rest & 0x7F);
        Rest >>= 7;
        if (Rest != 0)
            Byte |= 0x80;
        Out.push_back(Byte);
    }
    if (Rest != 0)
        Out.push_back(static_cast<uint8_t>(Rest));
    return Out;
}

ByteWriter& ByteWriter::Compact(int32_t Value)
{
    return Raw(EncodeCompact(Value));
}

ByteWriter& ByteWriter::WideCountedString(const std::u16string& Text)
{
    // The negative count is what marks 16-bit text. Two units give -3, stored as the byte 83;
    // empty text gives -1 and still writes its zero unit.
    Compact(-static_cast<int32_t>(Text.size() + 1));
    for (char16_t Unit : Text)
        U16(static_cast<uint16_t>(Unit));
    return U16(0);
}

ByteWriter& ByteWriter::CountedString(const std::string& Text)
{
    Compact(static_cast<int32_t>(Text.size() + 1));
    Raw(Text.data(), Text.size());
    return U8(0);
}

ByteWriter& ByteWriter::NameEntry(const std::string& Text, int32_t Flags, int Version)
{
    if (Version >= 64)
        Compact(static_cast<int32_t>(Text.size() + 1));
    Raw(Text.data(), Text.size());
    U8(0);
    return I32(Flags);
}

ByteWriter& ByteWriter::ArrayIndex(uint32_t Value)
{
    // The top bits of the first byte tell the width, and the high byte comes first, unlike in U32.
    // 5 is stored as 05, 300 (0x12C) as 81 2C, and 0x4000 as C0 00 40 00.
    if (Value < 0x80)
        return U8(static_cast<uint8_t>(Value));
    if (Value < 0x4000)
        return U8(static_cast<uint8_t>(0x80 | (Value >> 8))).U8(static_cast<uint8_t>(Value));
    return U8(static_cast<uint8_t>(0xC0 | ((Value >> 24) & 0x3F)))
        .U8(static_cast<uint8_t>(Value >> 16))
        .U8(static_cast<uint8_t>(Value >> 8))
        .U8(static_cast<uint8_t>(Value));
}

// ---------------------------------------------------------------------------------------------
// File helpers
// ---------------------------------------------------------------------------------------------

void PatchU32(std::vector<uint8_t>& Bytes, size_t Position, uint32_t Value)
{
    if (Position + 4 > Bytes.size())
        throw std::out_of_range("PatchU32 past the end of the bytes");
    // The size check above comes before the first write, so a patch that throws leaves Bytes as
    // they were.
    for (int i = 0; i < 4; ++i)
        Bytes[Position + i] = static_cast<uint8_t>(Value >> (8 * i));
}

bool WriteBytesToFile(const std::string& Path, const std::vector<uint8_t>& Bytes)
{
    FILE* File = fopen(Path.c_str(), "wb");
    if (!File)
        return false;
    // An empty vector may have a null data pointer, so fwrite is skipped and an empty file counts
    // as success.
    bool bOk = Bytes.empty() || fwrite(Bytes.data(), 1, Bytes.size(), File) == Bytes.size();
    // fclose runs first so that the file is closed even after a short write. Its result counts
    // because buffered bytes may fail only when they are flushed.
    return fclose(File) == 0 && bOk;
}

// ---------------------------------------------------------------------------------------------
// PackageBuilder
// ---------------------------------------------------------------------------------------------

PackageBuilder::PackageBuilder(int Version) : PackageVersion(Version)
{
}

int PackageBuilder::Name(const std::string& Text, int32_t Flags)
{
    // The first match wins, also when AddName has put duplicates in the table. Flags are ignored
    // for a name that is already there.
    for (size_t i = 0; i < Names.size(); ++i)
        if (Names[i].Text == Text)
            return static_cast<int>(i);
    return AddName(Text, Flags);
}

int PackageBuilder::AddName(const std::string& Text, int32_t Flags)
{
    Names.push_back({Text, Flags});
    return static_cast<int>(Names.size() - 1);
}

int32_t PackageBuilder::Import(const std::string& ClassPackage, const std::string& ClassName,
                               const std::string& ObjectName, int32_t Outer)
{
    ImportRow Row;
    Row.ClassPackage = Name(ClassPackage);
    Row.ClassName = Name(ClassName);
    Row.Package = Outer;
    Row.ObjectName = Name(ObjectName);
    Imports.push_back(Row);
    // The size after the push is row + 1, so the first import is -1 and 0 stays free to mean no
    // object.
    return -static_cast<int32_t>(Imports.size());
}

int32_t PackageBuilder::Export(const std::string& ObjectName, int32_t Class, int32_t Super, int32_t Outer,
                               uint32_t ObjectFlags)
{
    ExportRow Row;
    Row.Class = Class;
    Row.Super = Super;
    Row.Package = Outer;
    Row.ObjectName = Name(ObjectName);
    Row.ObjectFlags = ObjectFlags;
    // Growing Exports can move its rows, so references obtained earlier from Data or ExportAt must
    // be fetched again after this call.
    Exports.push_back(std::move(Row));
    return static_cast<int32_t>(Exports.size());
}

PackageBuilder::ImportRow& PackageBuilder::ImportAt(int32_t ImportRef)
{
    // Widening to 64 bits before the negation keeps the lowest int32 value from overflowing. -1
    // maps to row 0.
    if (ImportRef >= 0 || static_cast<size_t>(-static_cast<int64_t>(ImportRef)) > Imports.size())
        throw std::out_of_range("not an import reference of this builder");
    return Imports[static_cast<size_t>(-static_cast<int64_t>(ImportRef) - 1)];
}

PackageBuilder::ExportRow& PackageBuilder::ExportAt(int32_t ExportRef)
{
    if (ExportRef <= 0 || static_cast<size_t>(ExportRef) > Exports.size())
        throw std::out_of_range("not an export reference of this builder");
    return Exports[static_cast<size_t>(ExportRef - 1)];
}

ByteWriter& PackageBuilder::Data(int32_t ExportRef)
{
    return ExportAt(ExportRef).Data;
}

std::vector<uint8_t> PackageBuilder::Bytes()
{
    FileLayout L;
    // Signature, versions and flags take 12 bytes, three count and offset pairs 24 and the Guid
    // 16, which makes 52. The heritage pair adds 8 for version 67 and lower.
    L.HeaderSize = PackageVersion <= 67 ? 60 : 52;

    ByteWriter NameTable;
    for (const NameRow& Row : Names)
        NameTable.NameEntry(Row.Text, Row.Flags, PackageVersion);

    L.NameOffset = L.HeaderSize;
    // Position is the absolute file offset of the next part. Each part is built in its own writer
    // first, because the header stores offsets that depend on the sizes of the parts before it.
    uint32_t Position = L.NameOffset + static_cast<uint32_t>(NameTable.Size());

    ByteWriter ObjectData;
    for (const ExportRow& Row : Exports)
    {
        // 0 can stand for a row without data because real data always starts after the header.
        L.SerialOffsets.push_back(Row.Data.Size() > 0 ? Position + static_cast<uint32_t>(ObjectData.Size()) : 0);
        ObjectData.Raw(Row.Data.Bytes());
    }
    Position += static_cast<uint32_t>(ObjectData.Size());

    ByteWriter ImportTable;
    for (const ImportRow& Row : Imports)
        ImportTable.Compact(Row.ClassPackage).Compact(Row.ClassName).I32(Row.Package).Compact(Row.ObjectName);
    L.ImportOffset = Position;
    Position += static_cast<uint32_t>(ImportTable.Size());

    ByteWriter ExportTable;
    for (size_t i = 0; i < Exports.size(); ++i)
    {
        const ExportRow& Row = Exports[i];
        int32_t SerialSize = Row.bOverrideSerialSize ? Row.SerialSize : static_cast<int32_t>(Row.Data.Size());
        ExportTable.Compact(Row.Class).Compact(Row.Super).I32(Row.Package).Compact(Row.ObjectName);
        ExportTable.U32(Row.ObjectFlags).Compact(SerialSize);
        // The offset field exists only for a positive size. A row without data but with an
        // overridden positive size gets Position, which here is still the start of the export
        // table.
        if (SerialSize > 0)
            ExportTable.Compact(static_cast<int32_t>(L.SerialOffsets[i] ? L.SerialOffsets[i] : Position));
    }
    L.ExportOffset = Position;
    Position += static_cast<uint32_t>(ExportTable.Size());

    ByteWriter Heritage;
    if (PackageVersion <= 67)
    {
        // The table is a single entry, the builder's Guid, which matches the count of 1 written in
        // the header.
        Heritage.Raw(Guid, sizeof(Guid));
        L.HeritageOffset = Position;
        Position += static_cast<uint32_t>(Heritage.Size());
    }
    L.FileSize = Position;

    ByteWriter File;
    File.U32(Signature).U16(static_cast<uint16_t>(PackageVersion)).U16(LicenseeVersion).U32(PackageFlags);
    File.U32(static_cast<uint32_t>(Names.size())).U32(L.NameOffset);
    File.U32(static_cast<uint32_t>(Exports.size())).U32(L.ExportOffset);
    File.U32(static_cast<uint32_t>(Imports.size())).U32(L.ImportOffset);
    if (PackageVersion <= 67)
        File.U32(1).U32(L.HeritageOffset);
    File.Raw(Guid, sizeof(Guid));
    // The parts must be appended in the order in which Position was advanced above, or the stored
    // offsets point to the wrong places.
    File.Raw(NameTable.Bytes()).Raw(ObjectData.Bytes()).Raw(ImportTable.Bytes()).Raw(ExportTable.Bytes());
    File.Raw(Heritage.Bytes());

    LastLayout = L;
    return File.Buffer;
}

bool PackageBuilder::WriteFile(const std::string& Path)
{
    // Bytes also refreshes the layout, so Layout describes the file written here.
    return WriteBytesToFile(Path, Bytes());
}
