// Class script export: the class's source text followed by its defaultproperties block.
#include <cstdio>

#include "basalt/FileStream.h"
#include "kestrel/core/ExportPath.h"
#include "kestrel/object/UClass.h"
#include "kestrel/object/UProperty.h"
#include "kestrel/package/UPackage.h"
#include "kestrel/script/UScriptDecompiler.h"

bool UClass::bExportDecompiled = false;

namespace
{

// The file's text in pieces, each Latin-1 bytes as stored or UTF-8 (wide). A file that holds
// a wide piece is written as UTF-16LE with a byte-order mark, the form the games' own tools
// read; any other is written byte for byte.
struct FTextPieces
{
    struct FPiece
    {
        FString Text;
        bool bWide = false;
    };
    basalt::Array<FPiece> Pieces;
    bool bAnyWide = false;

    void Add(const FString& Text, bool bWide)
    {
        if (Text.IsEmpty())
            return;
        FPiece Piece;
        Piece.Text = Text;
        Piece.bWide = bWide;
        Pieces.PushBack(Piece);
        bAnyWide = bAnyWide || bWide;
    }

    void Write(basalt::FileStreamOut& Out) const
    {
        if (!bAnyWide)
        {
            for (const FPiece& Piece : Pieces)
                Out.Write(Piece.Text.Data(), Piece.Text.Size());
            return;
        }
        basalt::Array<uint8_t> Units;
        Units.PushBack(0xFF);
        Units.PushBack(0xFE);
        for (const FPiece& Piece : Pieces)
            AppendAsUtf16(Units, Piece.Text.Data(), Piece.Text.Size(), Piece.bWide);
        Out.Write(Units.Data(), Units.Size());
    }
};

// The lines of one property's defaults: each element whose value differs from the comparison
// base, and each that the class's own list set, whatever it equals (a value stored again
// where the parent's list set the same).
void AddPropertyLines(FTextPieces& Out, UProperty* Property, UObject* Defaults, UObject* Base)
{
    const bool bDynamicArray = Property->IsA(UArrayProperty::ObjectClass);
    for (int i = 0; i < Property->ArrayCount; ++i)
    {
        const uint64_t WideBefore = UProperty::WideTextsWritten;
        FString Text;
        Property->GetText(Text, Defaults, Base, i);
        if (Text.IsEmpty() && !bDynamicArray && Defaults->WasListAssigned(Property, i))
            Property->GetWholeText(Text, Defaults, i);
        const bool bWide = UProperty::WideTextsWritten != WideBefore;
        if (Text.IsEmpty())
            continue;
        if (bDynamicArray)
        {
            // Complete lines already.
            Out.Add(Text, bWide);
            continue;
        }
        FString Line("\t");
        Line += Property->Name.Data();
        if (Property->ArrayCount >= 2)
        {
            char Index[16];
            std::snprintf(Index, sizeof(Index), "(%i)", i);
            Line += Index;
        }
        Line += '=';
        Line += Text;
        Line += "\r\n";
        Out.Add(Line, bWide);
    }
}

// Whether fields of a class are properties, remembered per class: the block walks every
// field of the chain, inherited ones too, and they share a dozen or so classes.
class FPropertyClasses
{
public:
    bool IsProperty(UField* Field)
    {
        UClass* FieldClass = Field->Class;
        for (int i = 0; i < Count; ++i)
            if (Classes[i] == FieldClass)
                return Answers[i];
        const bool bProperty = Field->IsA(UProperty::ObjectClass);
        if (Count < Room)
        {
            Classes[Count] = FieldClass;
            Answers[Count] = bProperty;
            ++Count;
        }
        return bProperty;
    }

private:
    static constexpr int Room = 32;
    UClass* Classes[Room] = {};
    bool Answers[Room] = {};
    int Count = 0;
};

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
    FTextPieces Text;
    const FString* Source = ScriptText && !bExportDecompiled ? ScriptText->GetText() : nullptr;
    if (Source)
    {
        Text.Add(*Source, ScriptText->IsWide());
    }
    else
    {
        std::string Script;
        if (DecompileClass(this, Script))
            Text.Add(FString(Script.c_str()), false);
    }

    Text.Add("defaultproperties\r\n{\r\n", false);
    FitDefaultObject();
    UObject* Defaults = DefaultObject;
    UObject* ParentDefaults = SuperClass ? SuperClass->DefaultObject : nullptr;
    FPropertyClasses PropertyClasses;
    for (UField* Field = Defaults ? Defaults->Fields : nullptr; Field; Field = Field->Next)
    {
        if (!PropertyClasses.IsProperty(Field))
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
        AddPropertyLines(Text, Property, Defaults, Base);
    }
    // Values stored under names the class does not know follow, as stored.
    if (Defaults)
    {
        FString Stored;
        const bool bWide = Defaults->WriteStoredValueLines(Stored, "\t");
        Text.Add(Stored, bWide);
    }
    Text.Add("}\r\n", false);
    Text.Write(Out);
    Out.Close();
    return true;
}
