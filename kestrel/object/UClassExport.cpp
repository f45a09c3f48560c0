// Class script export: the class's source text followed by its defaultproperties block.
#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "basalt/FileStream.h"
#include "kestrel/core/ExportPath.h"
#include "kestrel/core/NumberText.h"
#include "kestrel/object/UClass.h"
#include "kestrel/object/UProperty.h"
#include "kestrel/package/UPackage.h"
#include "kestrel/script/UScriptDecompiler.h"

bool UClass::bExportDecompiled = false;

namespace
{

// Bytes gathered in place; the block's lines are many and short.
class FBytes
{
public:
    uint32_t Size() const { return Used; }
    const char* Data() const { return Bytes.get(); }

    void Append(const char* Data, uint32_t Length)
    {
        if (Length == 0)
            return;
        if (Length > Room - Used)
            Grow(Length);
        std::memcpy(Bytes.get() + Used, Data, Length);
        Used += Length;
    }
    void Append(const char* Text) { Append(Text, static_cast<uint32_t>(std::strlen(Text))); }
    void Append(const FString& Text) { Append(Text.Data(), Text.Size()); }
    void Append(char C) { Append(&C, 1); }
    void Reserve(uint32_t Length)
    {
        if (Length > Room - Used)
            Grow(Length);
    }

private:
    void Grow(uint32_t Length)
    {
        // Sizes are 32-bit, as a string's are; a block cannot reach that in any real package.
        if (uint64_t(Used) + Length + 1024 > 0xFFFFFFFFull)
            throw std::length_error("class text too long");
        const uint64_t Wanted = std::max<uint64_t>(uint64_t(Room) * 2, uint64_t(Used) + Length + 1024);
        std::unique_ptr<char[]> Larger(new char[Wanted]);
        if (Used != 0)
            std::memcpy(Larger.get(), Bytes.get(), Used);
        Bytes = std::move(Larger);
        Room = static_cast<uint32_t>(Wanted);
    }

    std::unique_ptr<char[]> Bytes;
    uint32_t Used = 0;
    uint32_t Room = 0;
};

// The file's text: the script text, then the block. Each part is Latin-1 bytes as stored or
// UTF-8 (wide). A file that holds a wide part is written as UTF-16LE with a byte-order mark,
// the form the games' own tools read; any other is written byte for byte.
class FClassText
{
public:
    FBytes Block;

    // Before the block's first byte. A short script of bytes opens the block, so that the
    // file is one buffer, written in one call; a longer one, or a wide one, is written from
    // where it lies: a second call costs less than copying it into fresh memory.
    void SetScript(const char* Data, uint32_t Size, bool bWide)
    {
        if (Size == 0)
            return;
        if (!bWide && Size <= MaxScriptInBlock)
        {
            Block.Reserve(Size + BlockRoom);
            Block.Append(Data, Size);
            return;
        }
        Script = Data;
        ScriptSize = Size;
        bScriptWide = bWide;
    }

    // The block's bytes from Start on, as one part; wide parts keep their own bounds, since a
    // sequence cut at a part's end is taken byte by byte.
    void EndPart(uint32_t Start, bool bWide)
    {
        if (Block.Size() == Start)
            return;
        if (!bWide && !Parts.IsEmpty() && !Parts.Back().bWide)
        {
            Parts.Back().End = Block.Size();
            return;
        }
        Parts.PushBack(FPart{Start, Block.Size(), bWide});
        bAnyWide = bAnyWide || bWide;
    }

    void Write(basalt::FileStreamOut& Out) const
    {
        if (!bAnyWide && !bScriptWide)
        {
            if (ScriptSize != 0)
                Out.Write(Script, ScriptSize);
            Out.Write(Block.Data(), Block.Size());
            return;
        }
        basalt::Array<uint8_t> Units;
        Units.Reserve(2 + 2 * (ScriptSize + Block.Size()));
        Units.PushBack(0xFF);
        Units.PushBack(0xFE);
        AppendAsUtf16(Units, Script, ScriptSize, bScriptWide);
        for (const FPart& Part : Parts)
            AppendAsUtf16(Units, Block.Data() + Part.Start, Part.End - Part.Start, Part.bWide);
        Out.Write(Units.Data(), Units.Size());
    }

private:
    // Room for the block's own lines after a script (the most a real class's block holds is
    // a few kilobytes).
    static constexpr uint32_t BlockRoom = 8192;
    static constexpr uint32_t MaxScriptInBlock = 16384;

    struct FPart
    {
        uint32_t Start;
        uint32_t End;
        bool bWide;
    };
    const char* Script = nullptr;
    uint32_t ScriptSize = 0;
    bool bScriptWide = false;
    basalt::Array<FPart> Parts;
    bool bAnyWide = false;
};

// What a field of the chain is to the block, remembered per field class: the block walks
// every field of the chain, inherited ones too, and they share a dozen or so classes.
enum class EFieldKind : uint8_t
{
    Other,
    Property,
    DynamicArray,
};

class FFieldKinds
{
public:
    EFieldKind KindOf(UField* Field)
    {
        UClass* FieldClass = Field->Class;
        // Fields of one kind often follow one another (a class's functions, its properties).
        if (FieldClass == LastClass)
            return LastKind;
        LastClass = FieldClass;
        LastKind = Find(Field);
        return LastKind;
    }

private:
    EFieldKind Find(UField* Field)
    {
        UClass* FieldClass = Field->Class;
        const uint64_t Key = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(FieldClass));
        unsigned Slot = static_cast<unsigned>((Key * 0x9E3779B97F4A7C15ull) >> (64 - RoomBits));
        for (; Slots[Slot].Class; Slot = (Slot + 1) & (Room - 1))
            if (Slots[Slot].Class == FieldClass)
                return Slots[Slot].Kind;
        EFieldKind Kind = EFieldKind::Other;
        if (Field->IsA(UProperty::ObjectClass))
            Kind = Field->IsA(UArrayProperty::ObjectClass) ? EFieldKind::DynamicArray : EFieldKind::Property;
        // A quarter full at most, so that a search soon meets a free slot; later classes are
        // asked again each time.
        if (Count < Room / 4)
        {
            Slots[Slot].Class = FieldClass;
            Slots[Slot].Kind = Kind;
            ++Count;
        }
        return Kind;
    }

    struct FSlot
    {
        UClass* Class = nullptr;
        EFieldKind Kind = EFieldKind::Other;
    };
    static constexpr unsigned RoomBits = 7;
    static constexpr unsigned Room = 1u << RoomBits;
    FSlot Slots[Room];
    unsigned Count = 0;
    UClass* LastClass = nullptr;
    EFieldKind LastKind = EFieldKind::Other;
};

// The properties of one part of a field chain (the fields of one owner), kept across
// exports: every class's chain ends in its parents' parts, which each export would otherwise
// walk again field by field.
struct FPropertyPart
{
    struct FEntry
    {
        UProperty* Property;
        bool bDynamicArray;
    };
    bool bBuilt = false;
    const UField* Tail = nullptr;   // the part's last field, when the chain ended there
    UField* Rest = nullptr;         // the first field after the part
    basalt::Array<FEntry> Properties;
};

// Longer parts, and chains of more parts, than any real class has are walked field by field.
constexpr uint32_t MaxPartFields = 65536;
constexpr int MaxParts = 256;

// The parts remembered, all read from the chains as they are now: a change of any chain, or
// fields freed, forgets them all.
std::unordered_map<const UField*, FPropertyPart>& PropertyParts()
{
    static auto* Parts = new std::unordered_map<const UField*, FPropertyPart>;
    static uint64_t Generation = 0;
    const uint64_t Now = UField::ChainGeneration();
    if (Now != Generation)
    {
        Parts->clear();
        Generation = Now;
    }
    return *Parts;
}

// The part that starts at Head, built afresh when it grew at its end; null for a part too
// long to be a real one.
const FPropertyPart* PartAt(UField* Head, FFieldKinds& Kinds)
{
    // Gathered here first, so that the part is held at its own size.
    static basalt::Array<FPropertyPart::FEntry> Found;
    FPropertyPart& Part = PropertyParts()[Head];
    if (Part.bBuilt && !(Part.Tail && Part.Tail->Next))
        return &Part;
    Part.bBuilt = false;
    Part.Tail = nullptr;
    Part.Rest = nullptr;
    Part.Properties.Clear();
    Found.Clear();
    uint32_t Steps = 0;
    UField* Last = nullptr;
    for (UField* Field = Head; Field; Field = Field->Next)
    {
        if (Field != Head && Field->Outer != Head->Outer)
        {
            Part.Rest = Field;
            break;
        }
        if (++Steps > MaxPartFields)
            return nullptr;
        const EFieldKind Kind = Kinds.KindOf(Field);
        if (Kind != EFieldKind::Other)
            Found.PushBack(FPropertyPart::FEntry{static_cast<UProperty*>(Field), Kind == EFieldKind::DynamicArray});
        Last = Field;
    }
    // The parts of every class stay for the whole run.
    Part.Properties.Reserve(Found.Size());
    for (const FPropertyPart::FEntry& Entry : Found)
        Part.Properties.PushBack(Entry);
    Part.Tail = Part.Rest ? nullptr : Last;
    Part.bBuilt = true;
    return &Part;
}

// The lines of one property's defaults: each element whose value differs from the comparison
// base, and each that the class's own list set, whatever it equals (a value stored again
// where the parent's list set the same). Text is a buffer to reuse.
void AddPropertyLines(FClassText& Out, FString& Text, UProperty* Property, bool bDynamicArray, UObject* Defaults,
                      UObject* Base, const FAssignedElements* Assigned)
{
    FBytes& Block = Out.Block;
    for (int i = 0; i < Property->ArrayCount; ++i)
    {
        const uint64_t WideBefore = UProperty::WideTextsWritten;
        if (!Text.IsEmpty())
            Text.Resize(0);
        Property->GetText(Text, Defaults, Base, i);
        if (Text.IsEmpty() && !bDynamicArray && UObject::WasListAssigned(Assigned, Property, i))
            Property->GetWholeText(Text, Defaults, i);
        if (Text.IsEmpty())
            continue;
        const uint32_t Start = Block.Size();
        if (!bDynamicArray)
        {
            Block.Append('\t');
            Block.Append(Property->Name.Data());
            if (Property->ArrayCount >= 2)
            {
                char Index[16];
                char* End = Index;
                *End++ = '(';
                End = WriteDecimal(End, static_cast<int32_t>(i));
                *End++ = ')';
                Block.Append(Index, static_cast<uint32_t>(End - Index));
            }
            Block.Append('=');
        }
        // A dynamic array's text is complete lines already.
        Block.Append(Text);
        if (!bDynamicArray)
            Block.Append("\r\n", 2);
        Out.EndPart(Start, UProperty::WideTextsWritten != WideBefore);
    }
}

// Whether a property's values lie inside an object of Size bytes, as UProperty::FitsObject
// asks, with the size looked up once for the whole block.
bool FitsSize(const UProperty* Property, uint64_t Size)
{
    const uint64_t End = static_cast<uint64_t>(Property->Offset) + static_cast<uint64_t>(Property->ArrayCount) *
                                                                     Property->ElementSize;
    return End <= Size;
}

} // namespace

bool UClass::ExportToFile(const char* Dir, const char* Type)
{
    (void)Type;
    // The file is named as the package names the class; a class made only natively has no
    // script to write.
    if (!Pkg || !Export)
    {
        Logf(LOG_WARN, "Class '%s' has no export in a package; no script to export", Name.Data());
        return false;
    }

    const FString Path = MakeExportPath(Dir, Pkg->ResolveNameFromIdx(Export->ObjectName), "uc");
    basalt::FileStreamOut Out;
    if (Out.Open(Path) != 0)
    {
        Logf(LOG_WARN, "Failed to export script to file '%s'", Path.Data());
        return false;
    }
    // The text is gathered whole before it is written.
    Out.SetUnbuffered();

    // A class with source text keeps it as stored; one without is written from its bytecode.
    FClassText Text;
    std::string Script;
    // Text that still lies in the package file is written from there, without a copy.
    const char* Stored = nullptr;
    uint32_t StoredSize = 0;
    const bool bStored = ScriptText && !bExportDecompiled && ScriptText->PeekStoredBytes(Stored, StoredSize);
    const FString* Source = ScriptText && !bExportDecompiled && !bStored ? ScriptText->GetText() : nullptr;
    if (bStored)
    {
        Text.SetScript(Stored, StoredSize, false);
    }
    else if (Source)
    {
        Text.SetScript(Source->Data(), Source->Size(), ScriptText->IsWide());
    }
    else if (DecompileClass(this, Script))
    {
        // Up to a zero byte, as the text of the script is read.
        Text.SetScript(Script.c_str(), static_cast<uint32_t>(std::strlen(Script.c_str())), false);
    }

    FBytes& Block = Text.Block;
    Block.Append("defaultproperties\r\n{\r\n");
    Text.EndPart(0, false);
    FitDefaultObject();
    UObject* Defaults = DefaultObject;
    UObject* ParentDefaults = SuperClass ? SuperClass->DefaultObject : nullptr;
    const FAssignedElements* Assigned = Defaults ? Defaults->GetListAssigned() : nullptr;
    // FitsObject's question with the sizes looked up once: a missing base always fits.
    const uint64_t DefaultsSize = Defaults ? Defaults->GetMemorySize() : 0;
    const uint64_t ParentSize = ParentDefaults ? ParentDefaults->GetMemorySize() : 0;
    FString PropertyText;
    auto AddProperty = [&](UProperty* Property, bool bDynamicArray) {
        if (Property->Offset < 0)
        {
            Logf(LOG_WARN, "Bad offset for property '%s' (Offset = %x)", Property->Name.Data(),
                 static_cast<unsigned>(Property->Offset));
            return;
        }
        if (!(Property->ObjectFlags & RF_PropertySet))
            return;
        UObject* Base = Property->Outer == this ? nullptr : ParentDefaults;
        // Damaged layouts can place a value past the end of a default object: it is not read.
        if (!FitsSize(Property, DefaultsSize) || (Base && !FitsSize(Property, ParentSize)))
        {
            Logf(LOG_WARN, "Property '%s' of class '%s' lies outside its default object", Property->Name.Data(),
                 Name.Data());
            UObject::NoteUnwrittenValues();
            return;
        }
        AddPropertyLines(Text, PropertyText, Property, bDynamicArray, Defaults, Base, Assigned);
    };
    // The chain part by part, the class's own fields first, then its parents'.
    FFieldKinds Kinds;
    UField* Head = Defaults ? Defaults->Fields : nullptr;
    for (int Parts = 0; Head; ++Parts)
    {
        const FPropertyPart* Part = Parts < MaxParts ? PartAt(Head, Kinds) : nullptr;
        if (!Part)
        {
            for (UField* Field = Head; Field; Field = Field->Next)
            {
                const EFieldKind Kind = Kinds.KindOf(Field);
                if (Kind != EFieldKind::Other)
                    AddProperty(static_cast<UProperty*>(Field), Kind == EFieldKind::DynamicArray);
            }
            break;
        }
        for (const FPropertyPart::FEntry& Entry : Part->Properties)
            AddProperty(Entry.Property, Entry.bDynamicArray);
        Head = Part->Rest;
    }
    // Values stored under names the class does not know follow, as stored.
    if (Defaults)
    {
        const uint32_t Start = Block.Size();
        PropertyText.Resize(0);
        const bool bWide = Defaults->WriteStoredValueLines(PropertyText, "\t");
        Block.Append(PropertyText);
        Text.EndPart(Start, bWide);
    }
    const uint32_t End = Block.Size();
    Block.Append("}\r\n");
    Text.EndPart(End, false);
    Text.Write(Out);
    // A failed write sets the file's error state, which the flush reports with its own.
    const bool bWritten = Out.Flush();
    Out.Close();
    if (!bWritten)
    {
            Logf(LOG_WARN, "Writing script to file '%s' failed", Path.Data());
        UObject::NoteFailedWrite();
    }
    return bWritten;
}
