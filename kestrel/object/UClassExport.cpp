// Class script export: the class's source text followed by its defaultproperties block.
#include <cstring>
#include <string>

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

// The file's text: the script text as it lies in its buffer, then the block, gathered in one
// buffer. Each part is Latin-1 bytes as stored or UTF-8 (wide). A file that holds a wide part
// is written as UTF-16LE with a byte-order mark, the form the games' own tools read; any other
// is written byte for byte.
class FClassText
{
public:
    FString Block;

    void SetScript(const char* Data, uint32_t Size, bool bWide)
    {
        Script = Data;
        ScriptSize = Size;
        bScriptWide = bWide && Size != 0;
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
        FSlot& Slot = Slots[(reinterpret_cast<uintptr_t>(FieldClass) >> 4) % Room];
        if (Slot.Class == FieldClass)
            return Slot.Kind;
        EFieldKind Kind = EFieldKind::Other;
        if (Field->IsA(UProperty::ObjectClass))
            Kind = Field->IsA(UArrayProperty::ObjectClass) ? EFieldKind::DynamicArray : EFieldKind::Property;
        // A slot taken by another class is left to it: that class is asked again each time.
        if (!Slot.Class)
        {
            Slot.Class = FieldClass;
            Slot.Kind = Kind;
        }
        return Kind;
    }

private:
    struct FSlot
    {
        UClass* Class = nullptr;
        EFieldKind Kind = EFieldKind::Other;
    };
    static constexpr unsigned Room = 61;
    FSlot Slots[Room];
};

// The lines of one property's defaults: each element whose value differs from the comparison
// base, and each that the class's own list set, whatever it equals (a value stored again
// where the parent's list set the same).
void AddPropertyLines(FClassText& Out, UProperty* Property, bool bDynamicArray, UObject* Defaults, UObject* Base,
                      const FAssignedElements* Assigned)
{
    FString& Block = Out.Block;
    const char* Name = Property->Name.Data();
    for (int i = 0; i < Property->ArrayCount; ++i)
    {
        const uint64_t WideBefore = UProperty::WideTextsWritten;
        const uint32_t Start = Block.Size();
        if (bDynamicArray)
        {
            // Complete lines already.
            Property->GetText(Block, Defaults, Base, i);
            Out.EndPart(Start, UProperty::WideTextsWritten != WideBefore);
            continue;
        }
        Block += '\t';
        Block += Name;
        if (Property->ArrayCount >= 2)
        {
            char Index[16];
            char* End = Index;
            *End++ = '(';
            End = WriteDecimal(End, static_cast<int32_t>(i));
            *End++ = ')';
            *End = 0;
            Block += Index;
        }
        Block += '=';
        const uint32_t TextStart = Block.Size();
        Property->GetText(Block, Defaults, Base, i);
        if (Block.Size() == TextStart && UObject::WasListAssigned(Assigned, Property, i))
            Property->GetWholeText(Block, Defaults, i);
        if (Block.Size() == TextStart)
        {
            Block.Resize(Start);
            continue;
        }
        Block += "\r\n";
        Out.EndPart(Start, UProperty::WideTextsWritten != WideBefore);
    }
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

    // A class with source text keeps it as stored; one without is written from its bytecode.
    FClassText Text;
    std::string Script;
    if (ScriptText && ScriptText->Text && !bExportDecompiled)
    {
        Text.SetScript(ScriptText->Text->Data(), ScriptText->Text->Size(), ScriptText->bWide);
    }
    else if (DecompileClass(this, Script))
    {
        // Up to a zero byte, as the text of the script is read.
        Text.SetScript(Script.c_str(), static_cast<uint32_t>(std::strlen(Script.c_str())), false);
    }

    FString& Block = Text.Block;
    Block += "defaultproperties\r\n{\r\n";
    Text.EndPart(0, false);
    FitDefaultObject();
    UObject* Defaults = DefaultObject;
    UObject* ParentDefaults = SuperClass ? SuperClass->DefaultObject : nullptr;
    const FAssignedElements* Assigned = Defaults ? Defaults->GetListAssigned() : nullptr;
    FFieldKinds Kinds;
    for (UField* Field = Defaults ? Defaults->Fields : nullptr; Field; Field = Field->Next)
    {
        const EFieldKind Kind = Kinds.KindOf(Field);
        if (Kind == EFieldKind::Other)
            continue;
        UProperty* Property = static_cast<UProperty*>(Field);
        if (Property->Offset < 0)
        {
            Logf(LOG_WARN, "Bad offset for property '%s' (Offset = %x)", Property->Name.Data(),
                 static_cast<unsigned>(Property->Offset));
            continue;
        }
        if (!(Property->ObjectFlags & RF_PropertySet))
            continue;
        UObject* Base = Property->Outer == this ? nullptr : ParentDefaults;
        // Damaged layouts can place a value past the end of a default object: it is not read.
        if (!Property->FitsObject(Defaults) || !Property->FitsObject(Base))
        {
            Logf(LOG_WARN, "Property '%s' of class '%s' lies outside its default object", Property->Name.Data(),
                 Name.Data());
            UObject::NoteUnwrittenValues();
            continue;
        }
        AddPropertyLines(Text, Property, Kind == EFieldKind::DynamicArray, Defaults, Base, Assigned);
    }
    // Values stored under names the class does not know follow, as stored.
    if (Defaults)
    {
        const uint32_t Start = Block.Size();
        const bool bWide = Defaults->WriteStoredValueLines(Block, "\t");
        Text.EndPart(Start, bWide);
    }
    const uint32_t End = Block.Size();
    Block += "}\r\n";
    Text.EndPart(End, false);
    Text.Write(Out);
    Out.Close();
    return true;
}
