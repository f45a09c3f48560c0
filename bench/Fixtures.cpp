// Large packages for the benchmarks, written with the fixture builder of the tests.
#include "Fixtures.h"

#include <vector>

#include "support/ContentWriters.h"
#include "support/FieldWriters.h"
#include "support/PackageBuilder.h"
#include "support/PropertyWriters.h"

namespace Fixtures
{

namespace
{

constexpr uint32_t ScriptObjectFlags = 0x00070004;   // public, loaded for client, server and editor

enum class EPropertyKind
{
    Int,
    Byte,
    Bool,
    Float,
    Name,
    Str,
    Object,
};

// The cycle that KindOf walks through. Changing its order or length changes the export classes,
// the source text and the defaults together.
constexpr EPropertyKind PropertyKinds[] = {EPropertyKind::Int,   EPropertyKind::Byte, EPropertyKind::Bool,
                                           EPropertyKind::Float, EPropertyKind::Name, EPropertyKind::Str,
                                           EPropertyKind::Object};

// The kind follows from the index alone, so separate passes agree without storing it: property 0
// is Int, 6 is Object, and 7 is Int again. Property must not be negative.
EPropertyKind KindOf(int Property)
{
    return PropertyKinds[Property % (sizeof(PropertyKinds) / sizeof(PropertyKinds[0]))];
}

const char* KindText(EPropertyKind Kind)
{
    switch (Kind)
    {
    case EPropertyKind::Int: return "int";
    case EPropertyKind::Byte: return "byte";
    case EPropertyKind::Bool: return "bool";
    case EPropertyKind::Float: return "float";
    case EPropertyKind::Name: return "name";
    case EPropertyKind::Str: return "string";
    case EPropertyKind::Object: return "Object";
    }
    return "int";
}

// Import references for the property classes. Constructing it adds the imports to the builder, so
// one instance serves a whole package.
struct FImports
{
    explicit FImports(PackageBuilder& B) : Core(B)
    {
        FloatProperty = B.Import("Core", "Class", "FloatProperty", Core.Package);
        NameProperty = B.Import("Core", "Class", "NameProperty", Core.Package);
        StrProperty = B.Import("Core", "Class", "StrProperty", Core.Package);
    }

    int32_t PropertyClass(EPropertyKind Kind) const
    {
        switch (Kind)
        {
        case EPropertyKind::Int: return Core.IntProperty;
        case EPropertyKind::Byte: return Core.ByteProperty;
        case EPropertyKind::Bool: return Core.BoolProperty;
        case EPropertyKind::Float: return FloatProperty;
        case EPropertyKind::Name: return NameProperty;
        case EPropertyKind::Str: return StrProperty;
        case EPropertyKind::Object: return Core.ObjectProperty;
        }
        return Core.IntProperty;
    }

    // Built before the constructor body runs, which needs Core.Package as the parent of the three
    // further imports.
    CoreImports Core;
    int32_t FloatProperty = 0;
    int32_t NameProperty = 0;
    int32_t StrProperty = 0;
};

// The exports of one class, in table order: the class, its script text, its properties,
// then its functions.
struct FClassRefs
{
    // These are the values returned by Export. They are collected before any body is written, so
    // bodies can refer to objects further down the table.
    int32_t Class = 0;
    int32_t ScriptText = 0;
    std::vector<int32_t> Properties;
    std::vector<int32_t> Functions;
};

// Pads to four digits, so 7 gives "BenchClass0007". The script and import packages both take their
// names from here, which is what makes the imports match.
std::string ClassName(int Index)
{
    char Text[32];
    snprintf(Text, sizeof(Text), "BenchClass%04d", Index);
    return Text;
}

std::string PropertyName(int Index)
{
    return "Value" + std::to_string(Index);
}

std::string FunctionName(int Index)
{
    return "Step" + std::to_string(Index);
}

// Source text of about Bytes bytes that reads like the class's script.
std::string ScriptText(const std::string& Name, const std::string& Super, const FScriptPackageShape& Shape)
{
    std::string Text = "class " + Name + " extends " + Super + ";\r\n\r\n";
    for (int i = 0; i < Shape.PropertiesPerClass; ++i)
        Text += std::string("var() ") + KindText(KindOf(i)) + " " + PropertyName(i) + ";\r\n";
    // Adds whole functions until the text is long enough. Line keeps rising while the function
    // names repeat, so the bodies differ. Once the loop runs, the shape needs at least one
    // function and one property per class.
    for (int Line = 0; static_cast<int>(Text.size()) < Shape.ScriptTextBytes; ++Line)
    {
        const int Function = Line % Shape.FunctionsPerClass;
        Text += "\r\nfunction " + FunctionName(Function) + "()\r\n{\r\n";
        for (int i = 0; i < 6; ++i)
            Text += "\t" + PropertyName((Line + i) % Shape.PropertiesPerClass) + " = " + std::to_string(Line * 7 + i) +
                    ";\r\n";
        Text += "}\r\n";
    }
    // Cuts the text to exactly ScriptTextBytes, possibly in the middle of a line.
    Text.resize(static_cast<size_t>(Shape.ScriptTextBytes));
    return Text;
}

// Statements of a function body and the width the bytecode reader counts for them.
std::vector<uint8_t> FunctionCode(const FClassRefs& Refs, int Function, const FScriptPackageShape& Shape,
                                  uint32_t* OutScriptSize)
{
    ByteWriter Code;
    // Counts a property or function reference as four bytes however few Compact writes, so this
    // total differs from the length of the buffer. One round of the four statements counts 11 + 11
    // + 8 + 12 = 42, and the closing return makes it 44.
    uint32_t Counted = 0;
    for (int i = 0; i < Shape.StatementsPerFunction; ++i)
    {
        // Starting at the function's own index makes neighbouring functions touch different
        // properties. At least one property is required.
        const int32_t Property = Refs.Properties[static_cast<size_t>((Function + i) % Shape.PropertiesPerClass)];
        switch (i % 4)
        {
        case 0: // Value = int constant
            Code.U8(0x0F).U8(0x01).Compact(Property).U8(0x1D).I32(Function * 100 + i);
            Counted += 1 + 5 + 5;
            break;
        case 1: // Value = float constant
            Code.U8(0x0F).U8(0x01).Compact(Property).U8(0x1E).Float(0.5f * static_cast<float>(i));
            Counted += 1 + 5 + 5;
            break;
        case 2: // if (!Value) jump
            Code.U8(0x07).U16(static_cast<uint16_t>(i * 11)).U8(0x01).Compact(Property);
            Counted += 1 + 2 + 5;
            break;
        default: // a call of the class's first function with one argument
            // Function 0 calls itself here. The reference is valid because the exports were all
            // made before any code is built.
            Code.U8(0x1C).Compact(Refs.Functions[0]).U8(0x1F);
            // Five bytes: the four letters and the terminating zero, matching the 5 in the count.
            Code.Raw("step", 5);
            Code.U8(0x16);
            Counted += 1 + 4 + 1 + 5 + 1;
            break;
        }
    }
    Code.U8(0x04).U8(0x0B);   // return nothing
    Counted += 2;
    *OutScriptSize = Counted;
    return Code.Buffer;
}

// Writes defaults for every third property. As 3 and 7 share no factor, the steps still reach each
// kind: indices 0, 3, 6, 9, 12, 15 and 18 are Int, Float, Object, Bool, Str, Byte and Name.
void WriteDefaults(PackageBuilder& B, int32_t Class, const FScriptPackageShape& Shape, int ClassIndex)
{
    // Writes to the same data as the class body, so it has to run after WriteClass.
    PropertyListWriter List(B, B.Data(Class));
    for (int i = 0; i < Shape.PropertiesPerClass; i += 3)
    {
        const std::string Name = PropertyName(i);
        switch (KindOf(i))
        {
        case EPropertyKind::Int: List.Int(Name, ClassIndex * 10 + i); break;
        case EPropertyKind::Byte: List.Byte(Name, static_cast<uint8_t>(i)); break;
        case EPropertyKind::Bool: List.Bool(Name, true); break;
        case EPropertyKind::Float: List.Float(Name, 1.25f * static_cast<float>(i)); break;
        case EPropertyKind::Name: List.NameValue(Name, "Default"); break;
        case EPropertyKind::Str: List.Str(Name, "Text of " + Name); break;
        // Object properties get no default entry.
        case EPropertyKind::Object: break;
        }
    }
    List.End();
}

} // namespace

// Works in two passes: the first creates the exports and notes their references, the second writes
// the bodies. Superclass, sibling and call references can then be filled in directly.
bool WriteScriptPackage(const std::string& Path, const FScriptPackageShape& Shape, FWritten* Out)
{
    PackageBuilder B(69);
    FImports Imports(B);
    const int32_t Category = B.Name("Bench");

    // Sized up front and not grown later, so the references taken into it stay valid.
    std::vector<FClassRefs> Classes(static_cast<size_t>(Shape.Classes));
    for (int c = 0; c < Shape.Classes; ++c)
    {
        FClassRefs& Refs = Classes[static_cast<size_t>(c)];
        // Splits the classes into inheritance chains. With ChainLength 4, classes 0, 4 and 8
        // extend Object, and class 5 extends class 4. ChainLength must not be zero.
        const bool bChainStart = c % Shape.ChainLength == 0;
        // Classes are exported in rising order, so the previous class already has its reference.
        const int32_t Super = bChainStart ? Imports.Core.Object : Classes[static_cast<size_t>(c - 1)].Class;
        Refs.Class = B.Export(ClassName(c), 0, Super, 0, ScriptObjectFlags);
        Refs.ScriptText = B.Export("ScriptText", Imports.Core.TextBuffer, 0, Refs.Class, ScriptObjectFlags);
        for (int p = 0; p < Shape.PropertiesPerClass; ++p)
            Refs.Properties.push_back(
                B.Export(PropertyName(p), Imports.PropertyClass(KindOf(p)), 0, Refs.Class, ScriptObjectFlags));
        for (int f = 0; f < Shape.FunctionsPerClass; ++f)
            Refs.Functions.push_back(B.Export(FunctionName(f), Imports.Core.Function, 0, Refs.Class, ScriptObjectFlags));
    }

    for (int c = 0; c < Shape.Classes; ++c)
    {
        const FClassRefs& Refs = Classes[static_cast<size_t>(c)];
        const bool bChainStart = c % Shape.ChainLength == 0;
        // Must follow the same rule as the Super reference in the first pass, or the source text
        // would name a different parent from the export.
        const std::string Super = bChainStart ? "Object" : ClassName(c - 1);

        ClassBody Body;
        Body.Struct.SuperField = bChainStart ? Imports.Core.Object : Classes[static_cast<size_t>(c - 1)].Class;
        Body.Struct.ScriptText = Refs.ScriptText;
        // Head of the linked list of members; the Next fields set below carry it on.
        Body.Struct.Children = Refs.Properties.empty() ? 0 : Refs.Properties.front();
        Body.ClassFlags = 0x1;
        WriteClass(B, B.Data(Refs.Class), Body);
        WriteDefaults(B, Refs.Class, Shape, c);

        WriteTextBuffer(B, B.Data(Refs.ScriptText), ScriptText(ClassName(c), Super, Shape));

        for (size_t p = 0; p < Refs.Properties.size(); ++p)
        {
            PropertyBody Property;
            // The last property links to the first function, which joins both groups in one list.
            // Two properties and one function give P0, P1, F0, then 0 as the end.
            Property.Next = p + 1 < Refs.Properties.size() ? Refs.Properties[p + 1]
                            : Refs.Functions.empty()    ? 0
                                                        : Refs.Functions.front();
            Property.PropertyFlags = 0x1;   // editable
            Property.Category = Category;
            ByteWriter& Data = B.Data(Refs.Properties[p]);
            // Byte and object properties have writers of their own; the other kinds need just the
            // common body.
            switch (KindOf(static_cast<int>(p)))
            {
            case EPropertyKind::Byte: WriteByteProperty(B, Data, Property); break;
            case EPropertyKind::Object: WriteObjectProperty(B, Data, Property, Imports.Core.Object); break;
            default: WritePropertyBody(B, Data, Property); break;
            }
        }

        for (size_t f = 0; f < Refs.Functions.size(); ++f)
        {
            FunctionBody Function;
            Function.Struct.Next = f + 1 < Refs.Functions.size() ? Refs.Functions[f + 1] : 0;
            // One call supplies both the code and, through its last argument, the counted size, so
            // the two cannot drift apart.
            Function.Struct.Bytecode = FunctionCode(Refs, static_cast<int>(f), Shape, &Function.Struct.ScriptSize);
            Function.FunctionFlags = 0x1;   // final
            WriteFunction(B, B.Data(Refs.Functions[f]), Function);
        }
    }

    // Built once, so the reported size is that of the bytes written to the file.
    const std::vector<uint8_t> Bytes = B.Bytes();
    // Filled in before the write, so the numbers are set even when writing fails. Each class adds
    // two exports plus its properties and functions: two classes with three properties and two
    // functions give 14.
    if (Out)
    {
        Out->FileBytes = Bytes.size();
        Out->Exports = static_cast<uint32_t>(B.Exports.size());
    }
    return WriteBytesToFile(Path, Bytes);
}

// Writes a package of imports without exports. Target and Shape have to match the script package,
// since the class names are generated again here rather than read from it.
bool WriteImportPackage(const std::string& Path, const std::string& Target, const FScriptPackageShape& Shape,
                        uint32_t* Imports)
{
    PackageBuilder B(69);
    B.Name("None");
    const int32_t Package = B.Import("Core", "Package", Target);
    // Last class first, so no import meets its row near the start of the table.
    for (int c = Shape.Classes - 1; c >= 0; --c)
        B.Import("Core", "Class", ClassName(c), Package);
    // Counts the classes alone, not the import of the package that holds them.
    if (Imports)
        *Imports = static_cast<uint32_t>(Shape.Classes);
    return B.WriteFile(Path);
}

// Wraps a generated module in a package and also saves the bare module, so both files carry the
// same bytes.
bool WriteMusicPackage(const std::string& Path, const std::string& Name, uint32_t ModuleBytes,
                       const std::string& ModulePath)
{
    PackageBuilder B(69);
    ContentImports Imports(B);
    const int32_t Music = B.Export(Name, Imports.Music, 0, 0, ScriptObjectFlags);
    StoredFileBody Body;
    Body.FileType = "it";
    Body.Bytes = MakeItModule(ModuleBytes);
    WriteMusic(B, B.Data(Music), Body);
    // The module file is written first; if that fails, the package is not written at all.
    return WriteBytesToFile(ModulePath, Body.Bytes) && B.WriteFile(Path);
}

} // namespace Fixtures
