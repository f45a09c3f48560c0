#include "support/StoredPackage.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace stored
{

// Decodes a package file held whole in memory, so that tests can look up its rows and walk its
// objects' stored data. Read fills the tables through a Cursor, names first, because import and
// export rows store name indexes that are resolved as they are read. The reference methods then
// follow signed numbers between those rows, and the skipping methods step over what precedes an
// object's own data. Multi-byte reads all come down to U8, which at the end returns zero, sets
// bOver and stays put, so a caller can check once after several reads. A Cursor only points at
// Bytes, which must outlive it.
uint8_t Cursor::U8()
{
    if (!Bytes || At >= End || At >= Bytes->size())
    {
        bOver = true;
        return 0;
    }
    return (*Bytes)[At++];
}

uint16_t Cursor::U16()
{
    // The low byte gets a statement of its own because C++ does not fix which operand of | is
    // evaluated first.
    const uint16_t Low = U8();
    return static_cast<uint16_t>(Low | (U8() << 8));
}

uint32_t Cursor::U32()
{
    const uint32_t Low = U16();
    return Low | (static_cast<uint32_t>(U16()) << 16);
}

float Cursor::F32()
{
    const uint32_t Bits = U32();
    float Value = 0;
    std::memcpy(&Value, &Bits, sizeof(Value));
    return Value;
}

int32_t Cursor::Compact()
{
    const uint8_t First = U8();
    // The first byte holds the sign in bit 7, a continuation mark in bit 6 and six bits of value.
    // Later bytes add seven bits each, lowest first: 0x41 0x01 gives 1 + (1 << 6) = 65, and 0xC1
    // 0x01 gives -65.
    uint32_t Magnitude = First & 0x3F;
    if (First & 0x40)
    {
        for (int i = 0, Shift = 6; i < 4; ++i, Shift += 7)
        {
            const uint8_t Next = U8();
            // The fourth continuation byte is the last there can be, so its top bit counts as
            // value, not as a mark.
            Magnitude |= static_cast<uint32_t>(i == 3 ? Next : (Next & 0x7F)) << Shift;
            if (!(Next & 0x80))
                break;
        }
    }
    return (First & 0x80) ? -static_cast<int32_t>(Magnitude) : static_cast<int32_t>(Magnitude);
}

int32_t Cursor::ArrayIndex()
{
    const uint8_t B0 = U8();
    if (B0 < 0x80)
        return B0;
    // Unlike the other integers here, the longer forms store the high byte first: 0x85 0x10 gives
    // (5 << 8) | 16 = 1296.
    if (B0 < 0xC0)
        return ((B0 & 0x3F) << 8) | U8();
    const uint32_t B1 = U8();
    const uint32_t B2 = U8();
    const uint32_t B3 = U8();
    return static_cast<int32_t>((static_cast<uint32_t>(B0 & 0x3F) << 24) | (B1 << 16) | (B2 << 8) | B3);
}

void Cursor::Skip(size_t Count)
{
    At += Count;
    // Landing exactly on End is no overrun; only a later read there would be.
    if (!Bytes || At > End || At > Bytes->size())
        bOver = true;
}

int32_t CompactAt(const std::vector<uint8_t>& Bytes, size_t& Position)
{
    Cursor In{&Bytes, Position, SIZE_MAX, false};
    const int32_t Value = In.Compact();
    if (In.bOver)
        throw std::out_of_range("compact index past the end of the file");
    // Position moves only on success; after a throw it still marks the start of the index.
    Position = In.At;
    return Value;
}

std::string SourceTextAt(const std::vector<uint8_t>& File, size_t Offset)
{
    // Offset must be the start of an export whose property list is empty, since just one index,
    // the None, is stepped over.
    size_t Position = Offset;
    CompactAt(File, Position);
    Position += 8;
    const int32_t Count = CompactAt(File, Position);
    std::string Text;
    // The text ends at Count bytes or at the first zero, whichever comes first; at() throws if the
    // file ends before either.
    for (int32_t i = 0; i < Count && File.at(Position) != 0; ++i)
        Text += static_cast<char>(File.at(Position++));
    return Text;
}

bool Package::Read(const std::string& Path)
{
    std::ifstream File(Path, std::ios::binary);
    if (!File)
        return false;
    Bytes.assign(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
    Cursor In = At(0);
    if (In.U32() != 0x9E2A83C1)
        return false;
    Version = In.U16();
    In.U16();
    In.U32();
    // Declarators separated by commas are initialised from left to right, so each count is read
    // before its offset.
    const uint32_t NameCount = In.U32(), NameOffset = In.U32();
    const uint32_t ExportCount = In.U32(), ExportOffset = In.U32();
    const uint32_t ImportCount = In.U32(), ImportOffset = In.U32();
    // A row takes at least one byte, so a count above the file's size cannot be genuine.
    if (NameCount > Bytes.size() || ExportCount > Bytes.size() || ImportCount > Bytes.size())
        return false;

    In = At(NameOffset);
    for (uint32_t i = 0; i < NameCount && !In.bOver; ++i)
    {
        std::string Text;
        if (Version >= 64)
        {
            const int32_t Length = In.Compact();
            for (int32_t c = 0; c < Length; ++c)
                Text += static_cast<char>(In.U8());
            // The stored length counts the closing zero, which is dropped here so that names
            // compare equal to plain strings.
            if (!Text.empty() && Text.back() == 0)
                Text.pop_back();
        }
        else
        {
            for (char C = static_cast<char>(In.U8()); C != 0 && !In.bOver; C = static_cast<char>(In.U8()))
                Text += C;
        }
        In.U32();
        Names.push_back(Text);
    }
    In = At(ImportOffset);
    for (uint32_t i = 0; i < ImportCount && !In.bOver; ++i)
    {
        Import Row;
        Row.ClassPackage = NameOf(In.Compact());
        Row.ClassName = NameOf(In.Compact());
        Row.Package = In.I32();
        Row.Name = NameOf(In.Compact());
        Imports.push_back(Row);
    }
    In = At(ExportOffset);
    for (uint32_t i = 0; i < ExportCount && !In.bOver; ++i)
    {
        Export Row;
        Row.Class = In.Compact();
        Row.Super = In.Compact();
        Row.Package = In.I32();
        Row.Name = NameOf(In.Compact());
        Row.Flags = In.U32();
        Row.Size = In.Compact();
        // An empty export stores no offset. Reading one anyway would shift every row after it;
        // Offset stays 0 instead.
        if (Row.Size > 0)
            Row.Offset = In.Compact();
        Exports.push_back(Row);
    }
    return !In.bOver;
}

const std::string& Package::NameOf(int32_t Index) const
{
    // Static, because the function returns a reference that must outlive the call.
    static const std::string Bad = "<bad name>";
    return Index >= 0 && static_cast<size_t>(Index) < Names.size() ? Names[static_cast<size_t>(Index)] : Bad;
}

std::string Package::RefName(int32_t Ref) const
{
    // Positive references count exports from 1 and negative ones count imports from -1: 1 is
    // Exports[0], -3 is Imports[2]. Zero and numbers outside the tables fall through to "None".
    if (Ref > 0 && static_cast<size_t>(Ref) <= Exports.size())
        return Exports[static_cast<size_t>(Ref - 1)].Name;
    if (Ref < 0 && static_cast<size_t>(-Ref) <= Imports.size())
        return Imports[static_cast<size_t>(-Ref - 1)].Name;
    return "None";
}

std::string Package::RefClass(int32_t Ref) const
{
    if (Ref > 0 && static_cast<size_t>(Ref) <= Exports.size())
    {
        const int32_t Class = Exports[static_cast<size_t>(Ref - 1)].Class;
        // An export's class is itself a reference, while an import row stores its class name
        // directly.
        return Class == 0 ? "Class" : RefName(Class);
    }
    if (Ref < 0 && static_cast<size_t>(-Ref) <= Imports.size())
        return Imports[static_cast<size_t>(-Ref - 1)].ClassName;
    return "None";
}

std::string Package::RefPath(int32_t Ref, const std::string& OwnName) const
{
    std::string Path = RefName(Ref);
    // Climbs from row to enclosing row, putting each name in front. With OwnName "P", export C
    // inside export B grows from "C" to "B.C" and ends as "P.B.C". The limit of 64 steps ends the
    // walk when damaged rows enclose each other.
    for (int Depth = 0; Depth < 64; ++Depth)
    {
        int32_t Outer = 0;
        if (Ref > 0 && static_cast<size_t>(Ref) <= Exports.size())
            Outer = Exports[static_cast<size_t>(Ref - 1)].Package;
        else if (Ref < 0 && static_cast<size_t>(-Ref) <= Imports.size())
            Outer = Imports[static_cast<size_t>(-Ref - 1)].Package;
        // The outermost import already names its package, but an export's chain stops below the
        // package, so OwnName is added.
        if (Outer == 0)
            return Ref > 0 ? OwnName + "." + Path : Path;
        Path = RefName(Outer) + "." + Path;
        Ref = Outer;
    }
    return Path;
}

void Package::SkipStateFrame(Cursor& In, uint32_t Flags) const
{
    if (Flags & 0x2000000)
    {
        const int32_t Node = In.Compact();
        In.Compact();
        In.Skip(12);
        // This index is stored only when the first one is non-zero.
        if (Node != 0)
            In.Compact();
    }
}

bool Package::ReadTagHead(Cursor& In, TagHead& Tag) const
{
    // Clears what the previous tag left, since Index is set only for tags that store one.
    Tag = TagHead();
    Tag.Name = NameOf(In.Compact());
    if (Tag.Name == "None")
        return false;
    Tag.Info = In.U8();
    Tag.Type = Tag.Info & 0x0F;
    if (Tag.Type == 10)
        In.Compact();   // the struct's name
    // Bits 4 to 6 choose a fixed size or the width of a stored one. Info 0x24 means type 4 with 4
    // bytes of payload; 0x54 means type 4 with the size in the next byte. The struct name, size
    // and array index must be read in this order.
    switch ((Tag.Info >> 4) & 7)
    {
    case 0: Tag.Size = 1; break;
    case 1: Tag.Size = 2; break;
    case 2: Tag.Size = 4; break;
    case 3: Tag.Size = 12; break;
    case 4: Tag.Size = 16; break;
    case 5: Tag.Size = In.U8(); break;
    case 6: Tag.Size = In.U16(); break;
    default: Tag.Size = In.U32(); break;
    }
    // For type 3 the top bit is the boolean's value, so no index follows it.
    if ((Tag.Info & 0x80) && Tag.Type != 3)
        Tag.Index = In.ArrayIndex();
    return true;
}

void Package::SkipObjectHeader(Cursor& In, uint32_t Flags) const
{
    SkipStateFrame(In, Flags);
    TagHead Tag;
    // Ends just past the None, where the object's own data begins. The tag limit and bOver stop
    // the walk on damaged data that never reaches a None.
    for (int Tags = 0; Tags < 100000 && !In.bOver && ReadTagHead(In, Tag); ++Tags)
        if (Tag.Type != 3)
            In.Skip(Tag.Size);
}

} // namespace stored
