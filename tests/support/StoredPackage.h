// A small reader of package files for tests that check exports against the stored bytes: the
// name, import and export tables and a cursor over the data, written apart from the library
// so that a fault in the library's reading cannot hide itself.
#pragma once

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

// Little-endian reads over a file's bytes; reads past the end give zeros and set bOver.
struct Cursor
{
    const std::vector<uint8_t>* Bytes = nullptr;
    size_t At = 0;
    bool bOver = false;

    uint8_t U8();
    uint16_t U16();
    uint32_t U32();
    int32_t I32() { return static_cast<int32_t>(U32()); }
    float F32();
    int32_t Compact();
    void Skip(size_t Count);
};

struct Package
{
    std::vector<uint8_t> Bytes;
    uint16_t Version = 0;
    std::vector<std::string> Names;
    std::vector<Import> Imports;
    std::vector<Export> Exports;

    // False when the file cannot be read or is no package.
    bool Read(const std::string& Path);

    Cursor At(size_t Offset) const { return Cursor{&Bytes, Offset, false}; }
    const std::string& NameOf(int32_t Index) const;
    // The name of the row a reference names ("None" for 0).
    std::string RefName(int32_t Ref) const;
    // The class name of the row a reference names ("Class" for an export that is a class).
    std::string RefClass(int32_t Ref) const;
    // Package, groups and name joined by full stops; an export's path starts with OwnName.
    std::string RefPath(int32_t Ref, const std::string& OwnName) const;

    // Skips an object's state frame (when its flags have one) and its tagged property list.
    void SkipObjectHeader(Cursor& In, uint32_t Flags) const;
};

} // namespace stored
