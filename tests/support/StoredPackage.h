// A small reader of package files for tests that check exports against the stored bytes: the
// name, import and export tables and a cursor over the data, written apart from the library
// so that a fault in the library's reading cannot hide itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace stored
{

struct Import
{
    std::string ClassPackage;
    std::string ClassName;
    int32_t Package = 0;
    std::string Name;
};

struct Export
{
    int32_t Class = 0;
    int32_t Super = 0;
    int32_t Package = 0;
    std::string Name;
    uint32_t Flags = 0;
    int32_t Size = 0;
    int32_t Offset = 0;
};

// Little-endian reads over a file's bytes up to End; reads past it give zeros and set bOver.
struct Cursor
{
    const std::vector<uint8_t>* Bytes = nullptr;
    size_t At = 0;
    size_t End = SIZE_MAX;
    bool bOver = false;

    uint8_t U8();
    uint16_t U16();
    uint32_t U32();
    int32_t I32() { return static_cast<int32_t>(U32()); }
    float F32();
    int32_t Compact();
    // A tag's array index: one, two or four bytes by its top bits.
    int32_t ArrayIndex();
    void Skip(size_t Count);
};

// The head of one tag of a tagged property list; the payload follows it.
struct TagHead
{
    std::string Name;
    uint8_t Info = 0;       // the type in the low bits, the array or boolean bit on top
    uint8_t Type = 0;
    int32_t Index = 0;
    uint32_t Size = 0;      // of the payload; a boolean stores its value in Info and no payload
};

// The compact index stored at Position, which moves past it; throws std::out_of_range where
// the index runs past the end.
int32_t CompactAt(const std::vector<uint8_t>& Bytes, size_t& Position);

// The source text a text buffer's export stores at Offset: the property list (None), two
// 32-bit values, a compact count, then the text up to its zero.
std::string SourceTextAt(const std::vector<uint8_t>& File, size_t Offset);

struct Package
{
    std::vector<uint8_t> Bytes;
    uint16_t Version = 0;
    std::vector<std::string> Names;
    std::vector<Import> Imports;
    std::vector<Export> Exports;

    // False when the file cannot be read or is no package.
    bool Read(const std::string& Path);

    Cursor At(size_t Offset) const { return Cursor{&Bytes, Offset, SIZE_MAX, false}; }
    // A cursor over the bytes from Begin up to End.
    Cursor Span(size_t Begin, size_t End) const { return Cursor{&Bytes, Begin, End, false}; }

    bool ValidName(int32_t Index) const { return Index >= 0 && static_cast<size_t>(Index) < Names.size(); }
    // Whether a reference is 0 or names a row of the tables.
    bool ValidRef(int32_t Ref) const
    {
        return Ref >= 0 ? static_cast<size_t>(Ref) <= Exports.size() : static_cast<size_t>(-Ref) <= Imports.size();
    }
    // The row a valid, non-zero reference names.
    const Import& ImportOf(int32_t Ref) const { return Imports[static_cast<size_t>(-Ref - 1)]; }
    const Export& ExportOf(int32_t Ref) const { return Exports[static_cast<size_t>(Ref - 1)]; }

    const std::string& NameOf(int32_t Index) const;
    // The name of the row a reference names ("None" for 0).
    std::string RefName(int32_t Ref) const;
    // The class name of the row a reference names ("Class" for an export that is a class).
    std::string RefClass(int32_t Ref) const;
    // Package, groups and name joined by full stops; an export's path starts with OwnName.
    std::string RefPath(int32_t Ref, const std::string& OwnName) const;

    // Skips an object's state frame, when its flags say it has one.
    void SkipStateFrame(Cursor& In, uint32_t Flags) const;
    // Reads a tag's head and leaves In at its payload; false at the None that ends the list.
    bool ReadTagHead(Cursor& In, TagHead& Tag) const;
    // Skips an object's state frame (when its flags have one) and its tagged property list.
    void SkipObjectHeader(Cursor& In, uint32_t Flags) const;
};

} // namespace stored
