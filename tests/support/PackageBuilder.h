// Writes small package files for tests.
//
//     PackageBuilder B(69);
//     int32_t Object = B.Import("Core", "Class", "Object");
//     int32_t Actor  = B.Export("Actor", 0, Object);          // a class: Class 0
//     B.Data(Actor).Compact(5).CountedString("hello");
//     B.WriteFile(Dir.File("Test.u"));
//
// Imports return negative object references, exports positive ones; names are added on first
// use. The file is laid out as: header, names, object data, imports, exports, and for
// version 67 and lower a heritage table. Layout() tells where everything went, so a test can
// corrupt bytes or header fields of Bytes() afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Little-endian byte writer for the encodings of package files.
class ByteWriter
{
public:
    ByteWriter& U8(uint8_t Value);
    ByteWriter& U16(uint16_t Value);
    ByteWriter& U32(uint32_t Value);
    ByteWriter& I32(int32_t Value);
    ByteWriter& Float(float Value);
    ByteWriter& Raw(const void* Data, size_t Size);
    ByteWriter& Raw(const std::vector<uint8_t>& Data);

    // The variable-length signed integer, one to five bytes.
    ByteWriter& Compact(int32_t Value);
    // A compact count of the text with its zero, then the text and the zero.
    ByteWriter& CountedString(const std::string& Text);
    // The 16-bit form: a compact count of minus the units with their zero, then the units
    // (UTF-16LE) and a zero unit.
    ByteWriter& WideCountedString(const std::u16string& Text);
    // A name-table entry of the given package version: from version 64 a compact count, the
    // text and its zero; before, the zero-terminated text. Then the 4-byte flags.
    ByteWriter& NameEntry(const std::string& Text, int32_t Flags, int Version);
    // The array-index encoding of the default-property stream (0 to 2^30 - 1).
    ByteWriter& ArrayIndex(uint32_t Value);

    // Tagged property lists (default properties): PropertyListWriter in support/PropertyWriters.h.

    const std::vector<uint8_t>& Bytes() const { return Buffer; }
    size_t Size() const { return Buffer.size(); }

    std::vector<uint8_t> Buffer;
};

// The encoding of one compact index, for tests that compare bytes.
std::vector<uint8_t> EncodeCompact(int32_t Value);

// Byte positions of the header fields.
namespace HeaderPos
{
constexpr size_t Signature = 0;
constexpr size_t PackageVersion = 4;
constexpr size_t LicenseeVersion = 6;
constexpr size_t PackageFlags = 8;
constexpr size_t NameCount = 12;
constexpr size_t NameOffset = 16;
constexpr size_t ExportCount = 20;
constexpr size_t ExportOffset = 24;
constexpr size_t ImportCount = 28;
constexpr size_t ImportOffset = 32;
constexpr size_t HeritageCount = 36;    // version 67 and lower
constexpr size_t HeritageOffset = 40;   // version 67 and lower
} // namespace HeaderPos

// Overwrites 4 little-endian bytes at Position.
void PatchU32(std::vector<uint8_t>& Bytes, size_t Position, uint32_t Value);
bool WriteBytesToFile(const std::string& Path, const std::vector<uint8_t>& Bytes);

class PackageBuilder
{
public:
    struct ImportRow
    {
        int32_t ClassPackage = 0;   // name indices and an object reference, as stored
        int32_t ClassName = 0;
        int32_t Package = 0;
        int32_t ObjectName = 0;
    };

    struct ExportRow
    {
        int32_t Class = 0;
        int32_t Super = 0;
        int32_t Package = 0;
        int32_t ObjectName = 0;
        uint32_t ObjectFlags = 0;
        ByteWriter Data;
        // Stored instead of the data's size when set (the data is still written).
        bool bOverrideSerialSize = false;
        int32_t SerialSize = 0;
    };

    struct NameRow
    {
        std::string Text;
        int32_t Flags = 0;
    };

    // Where Bytes() put each part of the file.
    struct FileLayout
    {
        uint32_t HeaderSize = 0;
        uint32_t NameOffset = 0;
        uint32_t ImportOffset = 0;
        uint32_t ExportOffset = 0;
        uint32_t HeritageOffset = 0;
        uint32_t FileSize = 0;
        std::vector<uint32_t> SerialOffsets;    // per export; 0 for rows without data
    };

    explicit PackageBuilder(int Version = 69);

    int Version() const { return PackageVersion; }

    // Local index of Text, added with Flags when the table lacks it (exact text match).
    int Name(const std::string& Text, int32_t Flags = 0x04070010);
    // Appends Text even when the table already holds it.
    int AddName(const std::string& Text, int32_t Flags = 0x04070010);

    // Returns the import's object reference (-row - 1). Outer is an import reference or 0.
    int32_t Import(const std::string& ClassPackage, const std::string& ClassName,
                   const std::string& ObjectName, int32_t Outer = 0);
    // Returns the export's object reference (row + 1). Class 0 makes a class.
    int32_t Export(const std::string& ObjectName, int32_t Class = 0, int32_t Super = 0,
                   int32_t Outer = 0, uint32_t ObjectFlags = 0);

    // The object data of an export; its SerialSize and SerialOffset follow from it.
    ByteWriter& Data(int32_t ExportRef);

    ImportRow& ImportAt(int32_t ImportRef);
    ExportRow& ExportAt(int32_t ExportRef);

    // Header fields written as given.
    uint32_t Signature = 0x9E2A83C1;
    uint16_t LicenseeVersion = 0;
    uint32_t PackageFlags = 1;
    uint8_t Guid[16] = {0x4B, 0x45, 0x53, 0x54, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

    std::vector<NameRow> Names;
    std::vector<ImportRow> Imports;
    std::vector<ExportRow> Exports;

    std::vector<uint8_t> Bytes();
    const FileLayout& Layout() const { return LastLayout; }
    bool WriteFile(const std::string& Path);

private:
    int PackageVersion;
    FileLayout LastLayout;
};
