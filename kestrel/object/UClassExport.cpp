// Class script export: the class's source text followed by its defaultproperties block.
#include <cstdio>

#include "basalt/FileStream.h"
#include "kestrel/core/ExportPath.h"
#include "kestrel/object/UClass.h"
#include "kestrel/object/UProperty.h"
#include "kestrel/package/UPackage.h"

namespace
{

void WriteText(basalt::FileStreamOut& Out, const basalt::String& Text)
{
    if (!Text.IsEmpty())
        Out.Write(Text.Data(), Text.Size());
}

// The lines of one property's defaults: each element that some default-property list set and
// whose value differs from the comparison base.
void WritePropertyLines(basalt::FileStreamOut& Out, UProperty* Property, UObject* Defaults, UObject* Base)
{
    const bool bDynamicArray = Property->IsA(UArrayProperty::ObjectClass);
    for (int i = 0; i < Property->ArrayCount; ++i)
    {
        FString Text;
        Property->GetText(Text, Defaults, Base, i);
        if (Text.IsEmpty())
            continue;
        if (bDynamicArray)
        {
            // Complete lines already.
            WriteText(Out, Text);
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
        WriteText(Out, Line);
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

    // A class without source text gets the defaultproperties block alone.
    if (ScriptText && ScriptText->Text)
        WriteText(Out, *ScriptText->Text);

    WriteText(Out, "defaultproperties\r\n{\r\n");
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
        const uint64_t End = static_cast<uint64_t>(Property->Offset) +
                             static_cast<uint64_t>(Property->ArrayCount) * Property->ElementSize;
        if (End > DefaultObjectSize || (Base && End > SuperClass->DefaultObjectSize))
        {
            Logf(LOG_WARN, "Property '%s' of class '%s' lies outside its default object", Property->Name.Data(),
                 Name.Data());
            continue;
        }
        WritePropertyLines(Out, Property, Defaults, Base);
    }
    WriteText(Out, "}\r\n");
    Out.Close();
    return true;
}
