// Script from bytecode. The bytecode reader keeps every token as a tree; statements are the
// outermost tokens, and the jumps between them (counted offsets) are turned back into if/else,
// loops, switch and foreach. Expressions get their operators from the native functions' names
// and precedence.
#include "kestrel/script/UScriptDecompiler.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "kestrel/core/FUtil.h"
#include "kestrel/object/UBytecode.h"
#include "kestrel/object/UClass.h"
#include "kestrel/object/UProperty.h"
#include "kestrel/package/UPackage.h"

namespace
{

// Flags as the script compiler stores them.
enum : uint32_t
{
    // A call token that names its function directly is written with "Super." in Expr when the
    // function lacks this bit, so the flag decides more than the "final" word in a header.
    FN_Final = 0x1,
    // Clear when the function has no body of its own: WriteFunction then writes only the header
    // and a semicolon, and WriteState lists a function that is also not native under "ignores".
    FN_Defined = 0x2,
    FN_Iterator = 0x4,
    FN_Latent = 0x8,
    FN_PreOperator = 0x10,
    FN_Singular = 0x20,
    FN_Net = 0x40,
    // Read only for functions that also carry FN_Net, where it chooses between the "reliable" and
    // the "unreliable" group of the replication block.
    FN_NetReliable = 0x80,
    FN_Simulated = 0x100,
    FN_Exec = 0x200,
    FN_Native = 0x400,
    FN_Event = 0x800,
    // FriendlyName tests the same bit as the literal 0x1000, so the two have to change together.
    FN_Operator = 0x1000,
    FN_Static = 0x2000,
};

// A function keeps its parameters, its return value and its locals in one Children chain. PF_Parm
// and PF_ReturnParm tell them apart: the return value has PF_ReturnParm, a parameter has PF_Parm
// without it, and a local has neither.
enum : uint32_t
{
    PF_Edit = 0x1,
    PF_Const = 0x2,
    PF_Input = 0x4,
    PF_ExportObject = 0x8,
    PF_OptionalParm = 0x10,
    PF_Net = 0x20,
    PF_Parm = 0x80,
    PF_OutParm = 0x100,
    PF_SkipParm = 0x200,
    PF_ReturnParm = 0x400,
    PF_CoerceParm = 0x800,
    PF_Native = 0x1000,
    PF_Transient = 0x2000,
    PF_Config = 0x4000,
    PF_Localized = 0x8000,
    PF_Travel = 0x10000,
    PF_EditConst = 0x20000,
    PF_GlobalConfig = 0x40000,
};

// WriteClass compares the config, transient, per-object-config and safe-replace bits with those of
// the parent class and writes the word only where the class adds something. The abstract,
// no-export, no-user-create and native-replication bits are written whenever they are set.
enum : uint32_t
{
    CF_Abstract = 0x1,
    CF_Config = 0x4,
    CF_Transient = 0x8,
    CF_Localized = 0x20,
    CF_SafeReplace = 0x40,
    CF_NoExport = 0x100,
    CF_NoUserCreate = 0x200,
    CF_PerObjectConfig = 0x400,
    CF_NativeReplication = 0x800,
};

enum : uint32_t
{
    SF_Editable = 0x1,
    SF_Auto = 0x2,
    SF_Simulated = 0x4,
};

// Tested on a struct's own ObjectFlags and on the ObjectFlags of a class's export row; in both
// places it yields the word "native".
constexpr uint32_t ObjectFlagNative = 0x04000000;

// The engine's probe events in the order of their bits in a state's masks. A state that
// ignores one of them clears its bit in the ignore mask instead of declaring a function.
const char* const ProbeNames[64] = {
    "Spawned", "Destroyed", "GainedChild", "LostChild", nullptr, nullptr, "Trigger", "UnTrigger",
    "Timer", "HitWall", "Falling", "Landed", "ZoneChange", "Touch", "UnTouch", "Bump",
    "BeginState", "EndState", "BaseChange", "Attach", "Detach", "ActorEntered", "ActorLeaving", "KillCredit",
    "AnimEnd", "EndedRotation", "InterpolateEnd", "EncroachingOn", "EncroachedBy", "FootZoneChange",
    "HeadZoneChange", "PainTimer", "SpeechTimer", "MayFall", nullptr, "Die", "Tick", "PlayerTick", "Expired",
    nullptr, "SeePlayer", "EnemyNotVisible", "HearNoise", "UpdateEyeHeight", "SeeMonster", "SeeFriend",
    "SpecialHandling", "BotDesireability",
};

// Conversion tokens from 0x39 on: the type each converts to, and whether the compiler
// accepts the conversion without a cast (numeric types among themselves).
struct FConversion
{
    // Written as a function around the operand, as in "string(x)", when the conversion is not
    // implicit.
    const char* Type;
    // When set, Expr writes the operand alone and lets the enum hint through, so the conversion
    // leaves no trace in the text.
    bool bImplicit;
};
// Indexed by opcode minus 0x39, so the order is fixed and the 33 rows must cover 0x39 to 0x59
// exactly, the range Expr checks before it looks here. For example 0x3F gives row 6, an implicit
// conversion to float, and 0x52 gives row 25, the first "string".
const FConversion Conversions[] = {
    {"vector", false}, {"int", true},      {"bool", false},    {"float", true},    {"byte", true},
    {"bool", false},   {"float", true},    {"byte", false},    {"int", false},     {"float", false},
    {"byte", true},    {"int", true},      {"bool", false},    {"name", false},    {"bool", false},
    {"bool", false},   {"byte", false},    {"int", false},     {"bool", false},    {"float", false},
    {"vector", false}, {"rotator", false}, {"bool", false},    {"rotator", false}, {"bool", false},
    {"string", false}, {"string", false},  {"string", false},  {"string", false},  {"string", false},
    {"string", false}, {"string", false},  {"string", false},
};

// Value i of an enumeration; the names belong to the package's name table.
std::string ValueName(UEnum* Enum, uint32_t i)
{
    // A missing enumeration, an index past its end and an unnamed value all fall back to the
    // number, so value 7 of an enumeration with five names is written as "7".
    const char* Name = Enum && i < Enum->ValueNames.Size() ? Enum->ValueNames[i] : nullptr;
    return Name ? Name : std::to_string(i);
}

// Tells the tokens whose text is a plain value. Expr uses it for a member taken from an object:
// when the member is one of these, the object in front of it is dropped.
bool IsConstant(uint8_t Opcode)
{
    return (Opcode >= 0x1D && Opcode <= 0x28) || Opcode == 0x2A || Opcode == 0x2C || Opcode == 0x34;
}

// Accepts null for either argument and answers false, so the result of a failed load or an empty
// link can be passed straight in. The static_casts in this code rely on a true answer from here.
bool IsKind(UObject* Object, UClass* Kind)
{
    return Object && Kind && Object->IsA(Kind);
}

// Finds the shortest decimal text that reads back as the same float by trying one to nine
// significant digits. Nine are enough for any finite 32-bit float, so 0.1f comes out as "0.1" and
// not as its longer double expansion.
std::string FloatText(float Value)
{
    char Buffer[64];
    for (int Precision = 1; Precision <= 9; ++Precision)
    {
        std::snprintf(Buffer, sizeof(Buffer), "%.*g", Precision, static_cast<double>(Value));
        if (std::strtof(Buffer, nullptr) == Value)
            break;
    }
    std::string Text = Buffer;
    // The %g format turns to exponents early: 10 already matches at one digit as "1e+01". It is
    // printed again as "10.000000000", and the loop below strips zeros until one is left after the
    // point, giving "10.0".
    if (Text.find_first_of("eEn") != std::string::npos)
    {
        // The script's number syntax has no exponent.
        std::snprintf(Buffer, sizeof(Buffer), "%.9f", static_cast<double>(Value));
        Text = Buffer;
        while (Text.size() > 1 && Text.back() == '0' && Text[Text.size() - 2] != '.')
            Text.pop_back();
    }
    // A whole number such as 5 prints without a point. The added ".0" keeps it a float constant in
    // the script instead of an int.
    if (Text.find('.') == std::string::npos)
        Text += ".0";
    return Text;
}

// Escapes the double quote and the backslash and copies every other character as it is: say "hi"
// becomes "say \"hi\"" with the outer quotes added.
std::string QuoteString(const std::string& Text)
{
    std::string Out = "\"";
    for (char C : Text)
    {
        if (C == '"' || C == '\\')
            Out += '\\';
        Out += C;
    }
    Out += '"';
    return Out;
}

// Operator functions are stored under names made of a word for the symbol and the operand
// types ("AddEqual_IntInt"); scripts write the symbol.
std::string FriendlyName(UFunction* Function)
{
    // The whole word before the underscore is compared, ignoring case, so "Add" cannot match
    // "AddAdd" and the order of the rows does not matter.
    static const std::pair<const char*, const char*> Symbols[] = {
        {"Add", "+"}, {"AddAdd", "++"}, {"AddEqual", "+="}, {"And", "&"}, {"AndAnd", "&&"}, {"At", "@"},
        {"Complement", "~"}, {"ComplementEqual", "~="}, {"Concat", "$"}, {"Divide", "/"}, {"DivideEqual", "/="},
        {"EqualEqual", "=="}, {"Greater", ">"}, {"GreaterEqual", ">="}, {"GreaterGreater", ">>"},
        {"GreaterGreaterGreater", ">>>"}, {"Less", "<"}, {"LessEqual", "<="}, {"LessLess", "<<"},
        {"Multiply", "*"}, {"MultiplyEqual", "*="}, {"MultiplyMultiply", "**"}, {"Not", "!"},
        {"NotEqual", "!="}, {"Or", "|"}, {"OrOr", "||"}, {"Percent", "%"}, {"Subtract", "-"},
        {"SubtractEqual", "-="}, {"SubtractSubtract", "--"}, {"Xor", "^"}, {"XorXor", "^^"},
    };
    const std::string Name = Function->Name.Data();
    // Only operators are renamed. An ordinary function keeps its full name even when that name
    // holds an underscore.
    if (!(Function->FunctionFlags & 0x1000))
        return Name;
    const std::string Word = Name.substr(0, Name.find('_'));
    for (const auto& Symbol : Symbols)
        if (basalt::stricmp(Word.c_str(), Symbol.first) == 0)
            return Symbol.second;
    // A word without a symbol is the operator's own name in script, as in "Dot_VectorVector",
    // which becomes "Dot". A name without an underscore is used whole, because substr then runs to
    // the end.
    return Word;
}

// Null text and text made only of blanks both give an empty string; the second case needs the test
// on First, as there is no first character to cut from.
std::string Trimmed(const char* Text)
{
    std::string Result = Text ? Text : "";
    const size_t First = Result.find_first_not_of(" \t\r\n");
    const size_t Last = Result.find_last_not_of(" \t\r\n");
    return First == std::string::npos ? std::string() : Result.substr(First, Last - First + 1);
}

// Goes by the first character alone. The answer decides whether a space must separate a
// one-operand operator from its operand: "-x" needs none, a word does.
bool IsWordOperator(const char* Name)
{
    return Name && ((Name[0] >= 'A' && Name[0] <= 'Z') || (Name[0] >= 'a' && Name[0] <= 'z') || Name[0] == '_');
}

// Writes one class. Out and Body are the current output and the current bytecode, and nearly every
// helper works through them; a method that points them elsewhere must put them back before it
// returns, as their targets are often locals. Block and Statement rebuild the control structure
// from jump offsets, while Expr turns one token tree into text.
class FDecompiler
{
public:
    FDecompiler(UClass* InClass, FDecompileReport& InReport) : Class(InClass), Pkg(InClass->Pkg), Report(InReport)
    {
    }

    void WriteClass(std::string& Out);

private:
    // One expression's text and how tightly it binds: 0 for an operand that never needs
    // parentheses, else the precedence of its operator (lower binds tighter).
    struct FExpr
    {
        std::string Text;
        int Precedence = 0;
    };

    // Loop or switch around the statements being written: where break and continue go.
    struct FContext
    {
        // Counted offsets, held in 64 bits so that -1 for "no such place" cannot equal a 32-bit
        // jump target. A nested structure copies the context around it and overrides what it
        // redefines: a switch replaces BreakTo but keeps the loop's ContinueTo.
        int64_t BreakTo = -1;
        int64_t ContinueTo = -1;
        int64_t LoopTop = -1;       // a jump back to a while loop's condition continues it too
        bool bIterator = false;
    };

    // Decompiling state of one struct's bytecode.
    struct FBody
    {
        UStruct* Struct = nullptr;
        // Tokens is one flat array and Top holds the indices of the outermost tokens. The tokens
        // nested in a statement lie between its index and that of the next statement.
        FScriptTree Tree;
        // Runs parallel to Tree.Top for the first Count statements and rises with them.
        // StatementAt searches it by halves, so it must stay sorted.
        std::vector<uint32_t> Offsets;           // counted offset of each statement
        // Holds the labels stored with state code and the made-up ones for gotos, such as "J57"
        // for offset 57.
        std::map<uint32_t, std::string> Labels;  // counted offset -> label name
        // Used up while writing: Statement erases an entry when it opens the loop. A second pass
        // over the same body needs the entries put back first.
        std::map<size_t, size_t> DoLoops;        // first statement of a do loop -> its until
        std::vector<uint32_t> GotoTargets;       // targets of jumps no statement form explains
        size_t Count = 0;                        // statements written (before any unknown token)
        // The offset just past the last token. It stands in as the target of a break when no
        // statement follows the structure.
        uint32_t End = 0;
        bool bUnknown = false;
        uint8_t UnknownOpcode = 0;
    };

    // Compared with the length of the indent, which grows by one tab for each block and by two for
    // the body of a case.
    static constexpr size_t MaxNesting = 128;

    UClass* Class;
    UPackage* Pkg;
    FDecompileReport& Report;
    // Results of RefObject by reference. Failed loads are kept as null too, so an object that
    // cannot be loaded is tried once and not at each use.
    std::map<int32_t, UObject*> Objects;
    std::map<unsigned, UFunction*> Natives;
    // Null outside bodies. Token, TopToken and StatementAt need it set; IsParentsOverridden is
    // written to work without it.
    FBody* Body = nullptr;
    std::string* Out = nullptr;
    UClass* ContextClass = nullptr;     // class of the object a member is taken from
    UClass* ClassOf(uint32_t Index, bool bMetaClass);

    // --- names and objects ---
    const char* NameText(int32_t Index) { return Pkg ? Pkg->ResolveNameFromIdx(Index) : "None"; }
    const char* RefName(int32_t Ref) { return Ref == 0 ? "None" : (Pkg ? Pkg->ResolveNameFromObjRef(Ref) : "None"); }
    UObject* RefObject(int32_t Ref);
    std::string ObjectPath(int32_t Ref);
    std::string ObjectClassName(int32_t Ref);
    UFunction* NativeFunction(unsigned Number);

    // --- declarations ---
    std::string TypeText(UProperty* Property);
    std::string VariableLine(UProperty* Property, UStruct* Owner);
    std::string ParameterText(UProperty* Property);
    std::string FunctionHeader(UFunction* Function);
    void WriteStructDecl(UStruct* Struct, const std::string& Indent);
    void WriteFunction(UFunction* Function, const std::string& Indent);
    void WriteState(UState* State);
    void WriteReplication();

    // --- bodies ---
    bool ReadBody(UStruct* Struct, FBody& Into);
    void WriteBody(UStruct* Struct, const std::string& Indent);
    // Takes an index into the flat token array, while TopToken takes a statement number and
    // returns such an index. Mixing up the two compiles, since both are plain integers, but picks
    // the wrong token.
    const FScriptToken& Token(uint32_t Index) const { return Body->Tree.Tokens[Index]; }
    uint32_t TopToken(size_t Statement) const { return Body->Tree.Top[Statement]; }
    size_t StatementAt(uint32_t Offset) const;
    void Line(const std::string& Indent, const std::string& Text) { *Out += Indent + Text + "\r\n"; }
    void Block(size_t Begin, size_t End, const std::string& Indent, const FContext& Context);
    size_t Statement(size_t At, size_t End, const std::string& Indent, const FContext& Context);
    size_t StructureEnd(size_t At, size_t End);
    bool WhileShape(size_t At, size_t End, size_t& Target);
    size_t SwitchStatement(size_t At, size_t End, const std::string& Indent, const FContext& Context);
    std::string JumpText(uint32_t Target, const FContext& Context);

    // --- expressions ---
    FExpr Expr(uint32_t Index, UEnum* Hint = nullptr);
    std::string Text(uint32_t Index, UEnum* Hint = nullptr) { return Expr(Index, Hint).Text; }
    std::string Operand(uint32_t Index, int Precedence, bool bRight, UEnum* Hint = nullptr);
    FExpr Call(const char* Name, UFunction* Function, const std::vector<uint32_t>& Args);
    FExpr NativeCall(UFunction* Function, unsigned Number, const std::vector<uint32_t>& Args);
    std::vector<uint32_t> Arguments(const FScriptToken& Call) const;
    std::string ArgumentList(UFunction* Function, const std::vector<uint32_t>& Args);
    UProperty* PropertyOf(uint32_t Index);
    UEnum* EnumOf(uint32_t Index);
    UFunction* FunctionOf(const FScriptToken& Call);
    bool IsParentsOverridden(int32_t FunctionRef);
    static std::vector<UProperty*> Parameters(UFunction* Function);
    static UProperty* ReturnOf(UFunction* Function);
};

// ---------------------------------------------------------------------------------------------
// Names and objects
// ---------------------------------------------------------------------------------------------

UObject* FDecompiler::RefObject(int32_t Ref)
{
    // Reference 0 names nothing, so it is answered before the cache is asked.
    if (Ref == 0 || !Pkg)
        return nullptr;
    auto Found = Objects.find(Ref);
    if (Found != Objects.end())
        return Found->second;
    UObject* Object = nullptr;
    if (Ref > 0)
    {
        // Export references count from 1, so reference 5 is row 4. An object already made from the
        // row is used as it is; only imports and rows without an object go on to StaticLoadObject.
        FExport* Row = Pkg->GetExport(static_cast<unsigned>(Ref - 1));
        Object = Row ? Row->Obj : nullptr;
    }
    if (!Object)
        Object = UObject::StaticLoadObject(Pkg, Ref, nullptr, nullptr, true);
    Objects[Ref] = Object;
    return Object;
}

// Walks the outer links from the object upwards, collecting names innermost first, and joins them
// from the back. For a texture in a group the parts I_TeamR, Icons, Botpack become
// "Botpack.Icons.I_TeamR".
std::string FDecompiler::ObjectPath(int32_t Ref)
{
    std::vector<const char*> Parts;
    // The limit of 64 steps ends the walk when damaged tables make the outer links run in a
    // circle.
    for (int Depth = 0; Ref != 0 && Depth < 64; ++Depth)
    {
        Parts.push_back(RefName(Ref));
        if (Ref > 0)
        {
            FExport* Row = Pkg->GetExport(static_cast<unsigned>(Ref - 1));
            if (!Row)
                break;
            Ref = Row->Package;
            // The outermost export has outer 0, which stands for this package, and the package has
            // no row of its own, so its name is added by hand. An import chain ends in a row for
            // its package and needs no such step.
            if (Ref == 0)
                Parts.push_back(Pkg->Name.Data());
        }
        else
        {
            // Import references count down from -1, so -3 is row 2. Negating in 64 bits keeps the
            // smallest int32 value from overflowing.
            FImport* Row = Pkg->GetImport(static_cast<unsigned>(-static_cast<int64_t>(Ref) - 1));
            Ref = Row ? Row->Package : 0;
        }
    }
    std::string Path;
    for (size_t i = Parts.size(); i-- > 0;)
    {
        Path += Parts[i];
        if (i)
            Path += '.';
    }
    return Path;
}

// Gives the word in front of the quoted path of an object constant. An export row with class 0 is
// itself a class, and an import whose class name is "Class" is written the same way, in lower
// case. Expr writes reference 0 as "None" and does not ask here.
std::string FDecompiler::ObjectClassName(int32_t Ref)
{
    if (Ref > 0)
    {
        FExport* Row = Pkg->GetExport(static_cast<unsigned>(Ref - 1));
        return Row && Row->Class != 0 ? RefName(Row->Class) : "class";
    }
    FImport* Row = Pkg->GetImport(static_cast<unsigned>(-static_cast<int64_t>(Ref) - 1));
    if (!Row)
        return "Object";
    const char* Name = NameText(Row->ClassName);
    return basalt::stricmp(Name, "Class") == 0 ? "class" : Name;
}

// Collects the registered native functions by number at the first call. Number 0 means the
// function has none and is skipped, and when two functions share a number the first one in the
// list is kept. As long as the map stays empty, each call walks the list again.
UFunction* FDecompiler::NativeFunction(unsigned Number)
{
    if (Natives.empty() && UObject::NativeFunctions)
    {
        for (UObject* Object : *UObject::NativeFunctions)
        {
            if (!IsKind(Object, UFunction::ObjectClass))
                continue;
            UFunction* Function = static_cast<UFunction*>(Object);
            if (Function->FunctionWord != 0 && !Natives.count(Function->FunctionWord))
                Natives[Function->FunctionWord] = Function;
        }
    }
    auto Found = Natives.find(Number);
    return Found == Natives.end() ? nullptr : Found->second;
}

// ---------------------------------------------------------------------------------------------
// Declarations
// ---------------------------------------------------------------------------------------------

std::string FDecompiler::TypeText(UProperty* Property)
{
    // The tests below compare the exact class of the property, not its ancestry, so their order
    // does not matter. A kind that none of them names is written as "int".
    UClass* Kind = Property->Class;
    // A type that could not be loaded (its package is missing) keeps its stored name.
    auto Stored = [&](int32_t Ref, const char* Fallback) -> std::string {
        // The stored reference counts in the tables of the property's own package, which need not
        // be the package of the class being written.
        UPackage* Owner = Property->Pkg;
        return Ref != 0 && Owner ? Owner->ResolveNameFromObjRef(Ref) : Fallback;
    };
    if (Kind == UByteProperty::ObjectClass)
    {
        UByteProperty* Byte = static_cast<UByteProperty*>(Property);
        return Byte->Enum ? Byte->Enum->Name.Data() : Stored(Byte->TypeRef, "byte");
    }
    if (Kind == UIntProperty::ObjectClass)
        return "int";
    if (Kind == UBoolProperty::ObjectClass)
        return "bool";
    if (Kind == UFloatProperty::ObjectClass)
        return "float";
    if (Kind == UNameProperty::ObjectClass)
        return "name";
    if (Kind == UStrProperty::ObjectClass)
        return "string";
    if (Kind == UStringProperty::ObjectClass)
        return "string[" + std::to_string(Property->StoredElementSize) + "]";
    if (Kind == UClassProperty::ObjectClass)
    {
        UClassProperty* Of = static_cast<UClassProperty*>(Property);
        const std::string MetaName = Of->MetaClass ? Of->MetaClass->Name.Data() : Stored(Of->MetaClassRef, "Object");
        // A class variable limited to Object has no limit at all, so it is written as plain
        // "class" instead of "class<Object>".
        if (basalt::stricmp(MetaName.c_str(), "Object") == 0)
            return "class";
        return "class<" + MetaName + ">";
    }
    if (Kind == UObjectProperty::ObjectClass)
    {
        UObjectProperty* Of = static_cast<UObjectProperty*>(Property);
        return Of->PropertyClass ? Of->PropertyClass->Name.Data() : Stored(Of->TypeRef, "Object");
    }
    if (Kind == UStructProperty::ObjectClass)
    {
        UStructProperty* Of = static_cast<UStructProperty*>(Property);
        return Of->Struct ? Of->Struct->Name.Data() : Stored(Of->TypeRef, "Object");
    }
    if (Kind == UArrayProperty::ObjectClass)
    {
        UProperty* Inner = static_cast<UArrayProperty*>(Property)->Inner;
        // Calls itself for the element type, giving for example "array<class<Actor>>" for an inner
        // class property.
        return "array<" + (Inner ? TypeText(Inner) : std::string("int")) + ">";
    }
    return "int";
}

std::string FDecompiler::VariableLine(UProperty* Property, UStruct* Owner)
{
    std::string Line = "var";
    const uint32_t Flags = Property->PropertyFlags;
    if (Flags & PF_Edit)
    {
        // Empty parentheses stand for the default category, which is the name of the owner. A
        // category is spelled out only when it differs: "var(Display)" against "var()".
        const char* Category = NameText(Property->CategoryIndex);
        if (basalt::stricmp(Category, "None") == 0 || basalt::stricmp(Category, Owner->Name.Data()) == 0)
            Line += "()";
        else
            Line += std::string("(") + Category + ")";
    }
    // The order of the rows is the order in which the words are written.
    static const std::pair<uint32_t, const char*> Modifiers[] = {
        {PF_Const, "const"},       {PF_Input, "input"},         {PF_ExportObject, "export"},
        {PF_GlobalConfig, "globalconfig"}, {PF_Config, "config"}, {PF_Localized, "localized"},
        {PF_Transient, "transient"}, {PF_Travel, "travel"},     {PF_Native, "native"},
        {PF_EditConst, "editconst"},
    };
    for (const auto& Modifier : Modifiers)
    {
        if (!(Flags & Modifier.first))
            continue;
        // A globalconfig variable may carry the plain config bit as well; writing both words would
        // say the same thing twice.
        if (Modifier.first == PF_Config && (Flags & PF_GlobalConfig))
            continue;
        // The compiler marks some variables that cannot be edited anyway.
        if (Modifier.first == PF_EditConst && !(Flags & PF_Edit))
            continue;
        Line += ' ';
        Line += Modifier.second;
    }
    Line += ' ' + TypeText(Property) + ' ' + Property->Name.Data();
    if (Property->ArrayCount > 1)
        Line += '[' + std::to_string(Property->ArrayCount) + ']';
    return Line + ";";
}

// Modifiers come first, then type and name. FunctionHeader joins the results with commas.
std::string FDecompiler::ParameterText(UProperty* Property)
{
    std::string Text;
    const uint32_t Flags = Property->PropertyFlags;
    if (Flags & PF_OptionalParm)
        Text += "optional ";
    if (Flags & PF_OutParm)
        Text += "out ";
    if (Flags & PF_CoerceParm)
        Text += "coerce ";
    if (Flags & PF_SkipParm)
        Text += "skip ";
    Text += TypeText(Property) + ' ' + Property->Name.Data();
    if (Property->ArrayCount > 1)
        Text += '[' + std::to_string(Property->ArrayCount) + ']';
    return Text;
}

// Keeps the chain order, which callers pair by position with the arguments of a call. A null
// function gives an empty list, so a call whose function could not be found is still written, only
// without enum names or removed conversions.
std::vector<UProperty*> FDecompiler::Parameters(UFunction* Function)
{
    std::vector<UProperty*> Result;
    for (UField* Child = Function ? Function->Children : nullptr; Child; Child = Child->Next)
    {
        if (!IsKind(Child, UProperty::ObjectClass))
            continue;
        UProperty* Property = static_cast<UProperty*>(Child);
        if ((Property->PropertyFlags & PF_Parm) && !(Property->PropertyFlags & PF_ReturnParm))
            Result.push_back(Property);
    }
    return Result;
}

// Null when the function returns nothing or is itself null. FunctionHeader then writes no type,
// and Statement passes no enum hint to the return value.
UProperty* FDecompiler::ReturnOf(UFunction* Function)
{
    for (UField* Child = Function ? Function->Children : nullptr; Child; Child = Child->Next)
        if (IsKind(Child, UProperty::ObjectClass) && (static_cast<UProperty*>(Child)->PropertyFlags & PF_ReturnParm))
            return static_cast<UProperty*>(Child);
    return nullptr;
}

std::string FDecompiler::FunctionHeader(UFunction* Function)
{
    const uint32_t Flags = Function->FunctionFlags;
    const std::vector<UProperty*> Parms = Parameters(Function);
    std::string Text;
    // A function with a number is written as "native(250) ", one whose FunctionWord is 0 as plain
    // "native ".
    if (Flags & FN_Native)
        Text += Function->FunctionWord ? "native(" + std::to_string(Function->FunctionWord) + ") " : "native ";
    static const std::pair<uint32_t, const char*> Specifiers[] = {
        {FN_Static, "static"}, {FN_Final, "final"},     {FN_Simulated, "simulated"},
        {FN_Singular, "singular"}, {FN_Latent, "latent"}, {FN_Iterator, "iterator"}, {FN_Exec, "exec"},
    };
    for (const auto& Specifier : Specifiers)
        if (Flags & Specifier.first)
            Text += std::string(Specifier.second) + ' ';
    // Only the prefix kind has a flag of its own. An operator without that flag is a postfix one
    // when it takes a single parameter, and otherwise a binary one whose precedence is
    // FunctionByte.
    if (Flags & FN_Operator)
    {
        if (Flags & FN_PreOperator)
            Text += "preoperator ";
        else if (Parms.size() == 1)
            Text += "postoperator ";
        else
            Text += "operator(" + std::to_string(Function->FunctionByte) + ") ";
    }
    else if (Flags & FN_Event)
        Text += "event ";
    else
        Text += "function ";
    if (UProperty* Return = ReturnOf(Function))
        Text += TypeText(Return) + ' ';
    Text += FriendlyName(Function);
    Text += '(';
    for (size_t i = 0; i < Parms.size(); ++i)
    {
        if (i)
            Text += ", ";
        Text += ParameterText(Parms[i]);
    }
    Text += ')';
    return Text;
}

// Writes nested enumerations and variables in chain order and passes over other kinds of children.
// The owner given to VariableLine is the struct, so a category named after the struct shrinks to
// "()".
void FDecompiler::WriteStructDecl(UStruct* Struct, const std::string& Indent)
{
    std::string Head = std::string("struct ") + (Struct->ObjectFlags & ObjectFlagNative ? "native " : "") +
                       Struct->Name.Data();
    if (IsKind(Struct->SuperField, UStruct::ObjectClass))
        Head += std::string(" extends ") + Struct->SuperField->Name.Data();
    Line(Indent, Head);
    Line(Indent, "{");
    for (UField* Child = Struct->Children; Child; Child = Child->Next)
    {
        if (IsKind(Child, UEnum::ObjectClass))
        {
            UEnum* Enum = static_cast<UEnum*>(Child);
            Line(Indent + "\t", std::string("enum ") + Enum->Name.Data());
            Line(Indent + "\t", "{");
            for (uint32_t i = 0; i < Enum->ValueNames.Size(); ++i)
                Line(Indent + "\t\t", ValueName(Enum, i) + (i + 1 < Enum->ValueNames.Size() ? "," : ""));
            Line(Indent + "\t", "};");
        }
        else if (IsKind(Child, UProperty::ObjectClass))
            Line(Indent + "\t", VariableLine(static_cast<UProperty*>(Child), Struct));
    }
    Line(Indent, "};");
}

void FDecompiler::WriteFunction(UFunction* Function, const std::string& Indent)
{
    const std::string Header = FunctionHeader(Function);
    // Native functions and functions without a body end here as a declaration; there is no script
    // to read for them.
    if ((Function->FunctionFlags & FN_Native) || !(Function->FunctionFlags & FN_Defined))
    {
        Line(Indent, Header + ";");
        return;
    }
    Line(Indent, Header);
    Line(Indent, "{");
    // Locals grouped by type, in chain order.
    for (UField* Child = Function->Children; Child; Child = Child->Next)
    {
        if (!IsKind(Child, UProperty::ObjectClass))
            continue;
        UProperty* Property = static_cast<UProperty*>(Child);
        // What is neither a parameter nor the return value is a local. The other two already stand
        // in the header.
        if (Property->PropertyFlags & (PF_Parm | PF_ReturnParm))
            continue;
        std::string Local = "local " + TypeText(Property) + ' ' + Property->Name.Data();
        if (Property->ArrayCount > 1)
            Local += '[' + std::to_string(Property->ArrayCount) + ']';
        Line(Indent + "\t", Local + ";");
    }
    WriteBody(Function, Indent + "\t");
    Line(Indent, "}");
}

void FDecompiler::WriteState(UState* State)
{
    std::string Head;
    if (State->StateDword & SF_Auto)
        Head += "auto ";
    if (State->StateDword & SF_Simulated)
        Head += "simulated ";
    Head += (State->StateDword & SF_Editable) ? "state() " : "state ";
    Head += State->Name.Data();
    // When the parent state has the same name, the state takes the place of an inherited one, and
    // the name alone says so; only a parent of another name is written after "extends".
    if (IsKind(State->SuperField, UState::ObjectClass) &&
        basalt::stricmp(State->SuperField->Name.Data(), State->Name.Data()) != 0)
        Head += std::string(" extends ") + State->SuperField->Name.Data();
    Line("", Head);
    Line("", "{");
    // Functions the state declares without a body are the ones it ignores.
    std::vector<UFunction*> Functions;
    std::string Ignores;
    for (UField* Child = State->Children; Child; Child = Child->Next)
    {
        if (!IsKind(Child, UFunction::ObjectClass))
            continue;
        UFunction* Function = static_cast<UFunction*>(Child);
        // Native functions lack a script body too but are real declarations, so they are kept out
        // of the ignore list.
        if (!(Function->FunctionFlags & FN_Defined) && !(Function->FunctionFlags & FN_Native))
        {
            Ignores += (Ignores.empty() ? "" : ", ") + std::string(Function->Name.Data());
            continue;
        }
        Functions.push_back(Function);
    }
    // A clear bit means the event is ignored: bit 8 clear adds "Timer". Positions without a name
    // are passed over, including the end of the table that has no initialiser. The 64-bit 1 is
    // needed because the shift goes beyond 31.
    for (int Bit = 0; Bit < 64; ++Bit)
        if (!(State->StateQword2 & (uint64_t(1) << Bit)) && ProbeNames[Bit])
            Ignores += (Ignores.empty() ? "" : ", ") + std::string(ProbeNames[Bit]);
    if (!Ignores.empty())
        Line("\t", "ignores " + Ignores + ";");
    // The chain holds the function declared last first, so walking the list backwards restores the
    // order of the source.
    for (size_t i = Functions.size(); i-- > 0;)
    {
        *Out += "\r\n";
        WriteFunction(Functions[i], "\t");
    }
    if (State->ScriptSize > 0)
    {
        *Out += "\r\n";
        WriteBody(State, "\t");
    }
    Line("", "}");
}

void FDecompiler::WriteReplication()
{
    // Conditions are expressions in the class's own bytecode; members name them by offset.
    struct FGroup
    {
        bool bReliable;
        std::vector<std::string> Names;
    };
    // Members that share both the offset of their condition and their reliability end up in one
    // "if" group. The map sorts by offset and, within one offset, puts the unreliable group first.
    // Variables always go into the reliable group.
    std::map<std::pair<uint32_t, bool>, FGroup> Groups;
    // The chain runs on into the fields of the parent class; the test on Outer stops at the first
    // field that is not this class's own.
    for (UField* Child = Class->Children; Child && Child->Outer == Class; Child = Child->Next)
    {
        if (IsKind(Child, UProperty::ObjectClass))
        {
            UProperty* Property = static_cast<UProperty*>(Child);
            if (Property->PropertyFlags & PF_Net)
                Groups[{Property->ReplicationOffset, true}].Names.push_back(Property->Name.Data());
        }
        else if (IsKind(Child, UFunction::ObjectClass))
        {
            UFunction* Function = static_cast<UFunction*>(Child);
            if (Function->FunctionFlags & FN_Net)
            {
                const bool bReliable = (Function->FunctionFlags & FN_NetReliable) != 0;
                Groups[{Function->ReplicationOffset, bReliable}].Names.push_back(Function->Name.Data());
            }
        }
    }
    if (Groups.empty())
        return;

    FBody Conditions;
    // The conditions are read only once there is a member to write. If reading fails, no
    // replication block appears and ReadBody has already counted the loss.
    if (!ReadBody(Class, Conditions))
        return;
    // Maps the counted offset of each outermost token to its index, so that a member's offset
    // leads straight to the expression to print.
    std::map<uint32_t, uint32_t> ByOffset;
    for (uint32_t Top : Conditions.Tree.Top)
        ByOffset[Conditions.Tree.Tokens[Top].Offset] = Top;

    // Text looks tokens up through Body, so it has to point at the conditions here. It is put back
    // below because Conditions ends with this method.
    FBody* Saved = Body;
    Body = &Conditions;
    Line("", "replication");
    Line("", "{");
    for (auto& Entry : Groups)
    {
        auto Found = ByOffset.find(Entry.first.first);
        // An offset at which no expression starts gives the condition "True", as does a class
        // without bytecode.
        const std::string Condition = Found != ByOffset.end() ? Text(Found->second) : "True";
        Line("\t", std::string(Entry.first.second ? "reliable" : "unreliable") + " if( " + Condition + " )");
        std::string Names;
        for (size_t i = Entry.second.Names.size(); i-- > 0;)
            Names += Entry.second.Names[i] + (i ? ", " : "");
        Line("\t\t", Names + ";");
    }
    Line("", "}");
    Body = Saved;
}

void FDecompiler::WriteClass(std::string& Text)
{
    // Set before anything else, because Line and each writer called below append through Out. Text
    // already in the string is kept.
    Out = &Text;
    const char* Name = Class->Name.Data();
    Line("", "//=============================================================================");
    Line("", std::string("// ") + Name + ": written from the package's bytecode.");
    Line("", "//=============================================================================");

    std::string Head = std::string("class ") + Name;
    // A parent in a missing package is still named by the class's export row.
    if (Class->SuperClass)
        Head += std::string(" extends ") + Class->SuperClass->Name.Data();
    else if (Class->Export && Class->Export->Super != 0)
        Head += std::string(" extends ") + RefName(Class->Export->Super);
    const uint32_t Flags = Class->ClassFlags;
    // Without a loaded parent this is 0, so each flag the class carries counts as its own and is
    // written.
    const uint32_t ParentFlags = Class->SuperClass ? Class->SuperClass->ClassFlags : 0;
    std::vector<std::string> Specifiers;
    if (Class->Export && (Class->Export->ObjectFlags & ObjectFlagNative))
        Specifiers.push_back("native");
    if (Flags & CF_NativeReplication)
        Specifiers.push_back("nativereplication");
    if (Flags & CF_Abstract)
        Specifiers.push_back("abstract");
    // A class without a config name uses "System", and the same default holds for the parent, so
    // the two names can be compared directly.
    const char* Config = Class->ConfigName ? Class->ConfigName : "System";
    const char* ParentConfig = Class->SuperClass && Class->SuperClass->ConfigName ? Class->SuperClass->ConfigName : "System";
    // Written when the class starts being configurable or changes the file. A class with "User"
    // under a parent with "System" gets "config(User)"; one with the parent's name gets nothing.
    if ((Flags & CF_Config) && (!(ParentFlags & CF_Config) || basalt::stricmp(Config, ParentConfig) != 0))
        Specifiers.push_back(basalt::stricmp(Config, "System") == 0 ? "config" : std::string("config(") + Config + ")");
    if ((Flags & CF_Transient) && !(ParentFlags & CF_Transient))
        Specifiers.push_back("transient");
    if ((Flags & CF_PerObjectConfig) && !(ParentFlags & CF_PerObjectConfig))
        Specifiers.push_back("perobjectconfig");
    if ((Flags & CF_SafeReplace) && !(ParentFlags & CF_SafeReplace))
        Specifiers.push_back("safereplace");
    if (Flags & CF_NoExport)
        Specifiers.push_back("noexport");
    if (Flags & CF_NoUserCreate)
        Specifiers.push_back("nousercreate");
    // The semicolon closes the whole declaration, so it follows the head only when no specifier
    // comes after it; otherwise the last specifier carries it.
    Line("", Specifiers.empty() ? Head + ";" : Head);
    for (size_t i = 0; i < Specifiers.size(); ++i)
        Line("\t", Specifiers[i] + (i + 1 == Specifiers.size() ? ";" : ""));
    *Out += "\r\n";

    // The field chain lists a class's constants, types, functions and states last declared first.
    std::vector<UField*> Fields;
    // Stops where the chain passes into the parent's fields, which would otherwise be declared
    // again here.
    for (UField* Child = Class->Children; Child && Child->Outer == Class; Child = Child->Next)
        Fields.push_back(Child);
    // Both orders are needed: this one for constants, types, functions and states, and Fields for
    // variables.
    std::vector<UField*> InOrder(Fields.rbegin(), Fields.rend());

    bool bAny = false;
    for (UField* Field : InOrder)
        if (IsKind(Field, UConst::ObjectClass))
        {
            UConst* Const = static_cast<UConst*>(Field);
            Line("", std::string("const ") + Const->Name.Data() + " = " + Trimmed(Const->ConstText ? Const->ConstText->Data() : "0") + ";");
            bAny = true;
        }
    if (bAny)
        *Out += "\r\n";
    for (UField* Field : InOrder)
        if (IsKind(Field, UEnum::ObjectClass))
        {
            UEnum* Enum = static_cast<UEnum*>(Field);
            Line("", std::string("enum ") + Enum->Name.Data());
            Line("", "{");
            for (uint32_t i = 0; i < Enum->ValueNames.Size(); ++i)
                Line("\t", ValueName(Enum, i) + (i + 1 < Enum->ValueNames.Size() ? "," : ""));
            Line("", "};");
            *Out += "\r\n";
        }
    for (UField* Field : InOrder)
        if (IsKind(Field, UStruct::ObjectClass) && !IsKind(Field, UFunction::ObjectClass) &&
            !IsKind(Field, UState::ObjectClass))
        {
            // Functions and states also pass the UStruct test, which is why the condition rules
            // them out by name; they are written further down with their bodies.
            WriteStructDecl(static_cast<UStruct*>(Field), "");
            *Out += "\r\n";
        }
    bAny = false;
    // Properties are laid out in chain order, which is the order of their declarations.
    for (UField* Field : Fields)
        if (IsKind(Field, UProperty::ObjectClass))
        {
            Line("", VariableLine(static_cast<UProperty*>(Field), Class));
            bAny = true;
        }
    if (bAny)
        *Out += "\r\n";
    WriteReplication();
    for (UField* Field : InOrder)
        if (IsKind(Field, UFunction::ObjectClass))
        {
            *Out += "\r\n";
            WriteFunction(static_cast<UFunction*>(Field), "");
        }
    for (UField* Field : InOrder)
        if (IsKind(Field, UState::ObjectClass) && !IsKind(Field, UClass::ObjectClass))
        {
            *Out += "\r\n";
            WriteState(static_cast<UState*>(Field));
        }
    *Out += "\r\n";
}

// ---------------------------------------------------------------------------------------------
// Bodies
// ---------------------------------------------------------------------------------------------

bool FDecompiler::ReadBody(UStruct* Struct, FBody& Into)
{
    Into.Struct = Struct;
    Into.End = Struct->ScriptSize;
    // An empty script is a success with no statements. It needs neither a stream nor a position,
    // so it is settled before those are checked.
    if (Struct->ScriptSize == 0)
        return true;
    FPackageFileIn* In = Struct->Pkg ? Struct->Pkg->GetStream() : nullptr;
    if (!In || Struct->ScriptPos == 0)
    {
        Report.Unreadable++;
        return false;
    }
    // When the export row gives a valid position and size, the reader is told where the object's
    // own data ends; otherwise it gets no limit.
    uint32_t DataEnd = FScriptReader::NoEndPos;
    if (Struct->Export && Struct->Export->SerialOffset >= 0 && Struct->Export->SerialSize >= 0)
        DataEnd = static_cast<uint32_t>(Struct->Export->SerialOffset) + static_cast<uint32_t>(Struct->Export->SerialSize);

    // The stream belongs to the package and may be in the middle of another read. Its position is
    // put back right after reading, before the result is tested, so a failure restores it too.
    const uint32_t Saved = In->Tell();
    In->Seek(static_cast<int>(Struct->ScriptPos), basalt::SeekBegin);
    FScriptReader Reader(nullptr, *In, DataEnd);
    Reader.Tree = &Into.Tree;
    Reader.bQuiet = true;
    // Success also needs the counter to land exactly on the script size. The jumps are measured in
    // counted offsets, so a reading that ends elsewhere could not be matched with its jump
    // targets.
    const bool bRead = Reader.ReadScript(Struct->ScriptSize) && Reader.Counter == Struct->ScriptSize;
    In->Seek(static_cast<int>(Saved), basalt::SeekBegin);
    if (!bRead)
    {
        Report.Unreadable++;
        return false;
    }

    const std::vector<FScriptToken>& Tokens = Into.Tree.Tokens;
    Into.Count = Into.Tree.Top.size();
    // An unrecognised opcode ends the statements that can be written.
    for (size_t i = 0; i < Into.Tree.Top.size() && !Into.bUnknown; ++i)
    {
        const uint32_t First = Into.Tree.Top[i];
        // The tokens of a statement reach up to the start of the next one. With statements
        // starting at tokens 0, 4 and 9, the second covers 4 to 8; the last one runs to the end of
        // the array.
        const uint32_t Last = i + 1 < Into.Tree.Top.size() ? Into.Tree.Top[i + 1] : static_cast<uint32_t>(Tokens.size());
        for (uint32_t t = First; t < Last; ++t)
        {
            const uint8_t Op = Tokens[t].Opcode;
            if (Op == 0x03 || Op == 0x15 || Op == 0x2B || Op == 0x35 || Op == 0x37 || (Op >= 0x5A && Op <= 0x5F))
            {
                Into.bUnknown = true;
                Into.UnknownOpcode = Op;
                // Drops the whole statement even when the opcode sits deep inside one of its
                // expressions, since half an expression cannot be written. The statements before
                // it are kept.
                Into.Count = i;
                break;
            }
        }
    }
    for (size_t i = 0; i < Into.Count; ++i)
    {
        const FScriptToken& Top = Tokens[Into.Tree.Top[i]];
        Into.Offsets.push_back(Top.Offset);
        // The label table pairs a name index with an offset. An entry named "None" is no label and
        // is left out.
        if (Top.Opcode == 0x0C)
            for (const auto& Label : Top.Labels)
            {
                const char* LabelName = NameText(Label.first);
                if (basalt::stricmp(LabelName, "None") != 0)
                    Into.Labels[Label.second] = LabelName;
            }
        // A conditional jump backwards closes a do loop that starts at its target.
        if (Top.Opcode == 0x07 && Top.Word <= Top.Offset)
        {
            // The current statement is already in Offsets, so a target at or before it can be
            // found. Only an exact hit counts: with statements at 0, 10, 24 and 40, a jump from 40
            // back to 10 records statement 1 as the start and 3 as the end. If two jumps share a
            // start, the later one replaces the earlier.
            auto Start = std::lower_bound(Into.Offsets.begin(), Into.Offsets.end(), Top.Word);
            if (Start != Into.Offsets.end() && *Start == Top.Word)
                Into.DoLoops[static_cast<size_t>(Start - Into.Offsets.begin())] = i;
        }
    }
    return true;
}

// Reads a body, trims the ending the compiler adds, and writes it into a scratch string that is
// appended only when it is final. Functions and state code both come through here.
void FDecompiler::WriteBody(UStruct* Struct, const std::string& Indent)
{
    FBody Reading;
    if (!ReadBody(Struct, Reading))
    {
        Line(Indent, "// The bytecode of this body could not be read within its size.");
        return;
    }
    Report.Bodies++;
    FBody* Saved = Body;
    Body = &Reading;
    size_t End = Reading.Count;
    // The compiler ends every function with a return of nothing, and state code with its
    // label table.
    while (End > 0)
    {
        // Works backwards from the end, passing over label tables and empty tokens until a real
        // statement appears. At most one final stop or return is then removed, and only one that
        // adds nothing: a return with a value stays.
        const FScriptToken& Last = Token(TopToken(End - 1));
        if (Last.Opcode == 0x0C || Last.Opcode == 0x0B)
        {
            --End;
            continue;
        }
        // After an unknown token the last readable statement is not the end of the body, so a stop
        // there came from the source and is kept. The same holds for the return below.
        if (Last.Opcode == 0x08 && !IsKind(Struct, UFunction::ObjectClass) && !Reading.bUnknown)
        {
            --End;
            break;
        }
        if (Last.Opcode == 0x04 && !Last.Args.empty() && Token(Last.Args[0]).Opcode == 0x0B &&
            IsKind(Struct, UFunction::ObjectClass) && !Reading.bUnknown)
        {
            --End;
        }
        break;
    }
    // Jumps that no statement form explains are gotos: write the body once to find them,
    // then again with a label at each target.
    const std::map<size_t, size_t> DoLoops = Reading.DoLoops;
    // The first pass may only be a trial. Putting these counts back before the second keeps its
    // losses from being counted twice.
    const FDecompileReport Counts = Report;
    std::string* Final = Out;
    std::string Scratch;
    Out = &Scratch;
    Block(0, End, Indent, FContext());
    Out = Final;
    // With no unexplained jump the first pass is already the final text.
    if (!Reading.GotoTargets.empty())
    {
        Report = Counts;
        for (uint32_t Target : Reading.GotoTargets)
        {
            const size_t At = StatementAt(Target);
            // A label can only stand in front of a statement or at the very end. A jump into the
            // middle of a statement gets no label and stays a comment in the second pass as well.
            const bool bOnStatement = At < Reading.Offsets.size() ? Reading.Offsets[At] == Target : Target == Reading.End;
            // A label from the state's own table is kept, so the goto uses the source's name
            // rather than a made-up one.
            if (bOnStatement && !Reading.Labels.count(Target))
                Reading.Labels[Target] = "J" + std::to_string(Target);
        }
        Reading.GotoTargets.clear();
        // The first pass erased the entries of the loops it opened; without this copy the second
        // would write those loops as backward jumps.
        Reading.DoLoops = DoLoops;
        Scratch.clear();
        Out = &Scratch;
        Block(0, End, Indent, FContext());
        Out = Final;
    }
    *Out += Scratch;
    // Labels at the statements left out (a label on the final stop).
    const uint32_t Tail = End < Reading.Offsets.size() ? Reading.Offsets[End] : Reading.End;
    // Statement writes a label only together with its statement, so labels from the first trimmed
    // one onwards are added here. They are skipped after an unknown token, because the code they
    // belong to is not written.
    for (auto Label = Reading.Labels.lower_bound(Tail); Label != Reading.Labels.end() && !Reading.bUnknown; ++Label)
        Line(Indent.size() > 0 ? Indent.substr(1) : Indent, Label->second + ":");
    if (Reading.bUnknown)
    {
        char Comment[160];
        // The offset shown is that of the outermost statement that holds the token, not of the
        // token itself.
        std::snprintf(Comment, sizeof(Comment),
                      "// Token 0x%02X of unknown meaning at offset %u: the rest of this body is not written.",
                      Reading.UnknownOpcode, Reading.Count < Reading.Tree.Top.size() ? Reading.Tree.Tokens[Reading.Tree.Top[Reading.Count]].Offset : 0);
        Line(Indent, Comment);
        Report.UnknownTokens++;
    }
    // Reading is a local, so Body must not keep pointing at it.
    Body = Saved;
}

// Gives the first statement at or after an offset. With statements at 0, 10 and 24, offset 10
// gives 1, offset 11 gives 2, and 30 gives 3, one past the last. Callers clamp the result to their
// block or compare it with the size before using it as an index.
size_t FDecompiler::StatementAt(uint32_t Offset) const
{
    auto At = std::lower_bound(Body->Offsets.begin(), Body->Offsets.end(), Offset);
    return static_cast<size_t>(At - Body->Offsets.begin());
}

void FDecompiler::Block(size_t Begin, size_t End, const std::string& Indent, const FContext& Context)
{
    // Real scripts nest a few dozen blocks deep; damaged jumps could nest one per statement.
    if (Indent.size() > MaxNesting)
    {
        Line(Indent, "// Statements nested too deep to write.");
        Report.Unreadable++;
        return;
    }
    size_t At = Begin;
    while (At < End)
    {
        const size_t Next = Statement(At, End, Indent, Context);
        // Statement may consume a whole structure and returns where to go on. Moving at least one
        // statement forward each time guarantees that the loop ends, whatever the jumps say.
        At = Next > At ? Next : At + 1;
    }
}

// Turns an unconditional jump into words. Break is tried first, then continue, then a known label,
// because the offset alone does not say which was meant and the nearest structure explains most
// jumps.
std::string FDecompiler::JumpText(uint32_t Target, const FContext& Context)
{
    if (Context.BreakTo >= 0 && Target == static_cast<uint32_t>(Context.BreakTo))
        return "break;";
    if ((Context.ContinueTo >= 0 && Target == static_cast<uint32_t>(Context.ContinueTo)) ||
        (Context.LoopTop >= 0 && Target == static_cast<uint32_t>(Context.LoopTop)))
        return "continue;";
    // A goto in a function: the label it names is made up from the offset.
    auto Label = Body->Labels.find(Target);
    if (Label != Body->Labels.end())
        return "goto " + Label->second + ";";
    // During the first pass this collects the targets for which WriteBody makes labels. In the
    // second pass the label search above succeeds for those, and only targets that could not get
    // one arrive here again.
    Body->GotoTargets.push_back(Target);
    Report.UnplacedJumps++;
    return "// jump to offset " + std::to_string(Target);
}

// The statement index after the structure that starts at At (if/else, loop, switch, foreach).
size_t FDecompiler::StructureEnd(size_t At, size_t End)
{
    const FScriptToken& First = Token(TopToken(At));
    // Only a conditional jump forwards is measured; anything else counts as one statement. The
    // caller, the else-if test in Statement, has already checked the opcode.
    if (First.Opcode != 0x07 || First.Word <= First.Offset)
        return At + 1;
    size_t Target = std::min(StatementAt(First.Word), End);
    if (Target > At + 1)
    {
        // A jump that closes the first branch and leads beyond its end skips an else part, so the
        // structure ends where that jump lands: an if that jumps to 40, with a jump to 60 just
        // before 40, ends at 60.
        const FScriptToken& Last = Token(TopToken(Target - 1));
        if (Last.Opcode == 0x06 && Last.Word > First.Word)
            return std::min(StatementAt(Last.Word), End);
    }
    return Target;
}

size_t FDecompiler::SwitchStatement(size_t At, size_t End, const std::string& Indent, const FContext& Outer)
{
    const FScriptToken& Switch = Token(TopToken(At));
    // When the switch is over a byte with an enumeration, the case constants can be written by the
    // names of its values.
    UEnum* Hint = Switch.Args.empty() ? nullptr : EnumOf(Switch.Args[0]);
    Line(Indent, "switch( " + (Switch.Args.empty() ? std::string() : Text(Switch.Args[0])) + " )");
    Line(Indent, "{");

    // Walk the chain of cases to find where the last one starts.
    size_t Case = At + 1;
    size_t LastCase = Case;
    size_t ChainEnd = Case;
    bool bDefault = false;
    while (Case < End && Token(TopToken(Case)).Opcode == 0x0A)
    {
        LastCase = Case;
        const FScriptToken& Label = Token(TopToken(Case));
        // The Word of a case is the offset of the next case, which makes the cases a linked chain;
        // 0xFFFF marks the default case, which ends it.
        if (Label.Word == 0xFFFF)
        {
            bDefault = true;
            ChainEnd = Case + 1;
            break;
        }
        const size_t Next = std::min(StatementAt(Label.Word), End);
        // A link that does not lead forwards would make this walk endless.
        if (Next <= Case)
            break;
        Case = Next;
        ChainEnd = Next;
    }
    // Breaks jump to the end of the switch.
    // Without a break to show where it ends, the default case is taken as empty: what follows
    // runs after the switch either way.
    size_t SwitchEnd = ChainEnd;
    {
        uint32_t EndOffset = 0;
        // A switch that ends the body has no case token after it.
        const uint32_t LastOffset = LastCase < Body->Offsets.size() ? Body->Offsets[LastCase] : Body->End;
        // Jumps out of the cases before the last one are breaks.
        for (size_t i = At + 1; i < LastCase; ++i)
        {
            // Takes the farthest jump that leaves the earlier cases. If the last case starts at 50
            // and an earlier one jumps to 72, the switch ends at 72. Without a default case, a
            // jump beyond the end of the chain cannot be a break of this switch and is not
            // counted.
            const FScriptToken& Jump = Token(TopToken(i));
            if (Jump.Opcode == 0x06 && Jump.Word > LastOffset && Jump.Word > EndOffset && StatementAt(Jump.Word) <= End &&
                (bDefault || Jump.Word <= (ChainEnd < End ? Body->Offsets[ChainEnd] : Body->End)))
                EndOffset = Jump.Word;
        }
        if (EndOffset)
            SwitchEnd = std::min(StatementAt(EndOffset), End);
    }
    // Starts from the surrounding context so that a continue inside a case still reaches the
    // enclosing loop; only the meaning of break changes.
    FContext Context = Outer;
    Context.BreakTo = SwitchEnd < Body->Offsets.size() ? Body->Offsets[SwitchEnd] : Body->End;
    if (SwitchEnd >= End && End < Body->Offsets.size())
        Context.BreakTo = Body->Offsets[End];

    Case = At + 1;
    while (Case < SwitchEnd && Token(TopToken(Case)).Opcode == 0x0A)
    {
        const FScriptToken& Label = Token(TopToken(Case));
        size_t BodyStart = Case + 1;
        size_t BodyEnd;
        if (Label.Word == 0xFFFF)
        {
            // The compiler ends every switch with a default case, empty when the source has none.
            BodyEnd = SwitchEnd;
            // An empty default is left out.
            if (BodyStart < BodyEnd)
                Line(Indent + "\t", "default:");
        }
        else
        {
            // The value of a case is stored as a statement of its own right after the case token.
            // With the case at 5, the value is 6 and the body starts at 7.
            std::string Value = BodyStart < SwitchEnd ? Text(TopToken(BodyStart), Hint) : "0";
            Line(Indent + "\t", "case " + Value + ":");
            ++BodyStart;
            // Keeps the end of the body between its start and the end of the switch, whatever
            // offset the case names.
            BodyEnd = std::min(std::max(StatementAt(Label.Word), BodyStart), SwitchEnd);
        }
        Block(BodyStart, BodyEnd, Indent + "\t\t", Context);
        if (BodyEnd <= Case)
            break;
        Case = BodyEnd;
    }
    // Statements that remain before the end but do not begin with a case are still written inside
    // the braces, so none of them is lost.
    if (Case < SwitchEnd)
        Block(Case, SwitchEnd, Indent + "\t", Context);
    Line(Indent, "}");
    return SwitchEnd;
}

// Writes the statement at At together with all it encloses, and returns the index of the next one
// to write. End is the limit of the surrounding block: targets beyond it are cut back to it.
size_t FDecompiler::Statement(size_t At, size_t End, const std::string& Indent, const FContext& Context)
{
    const uint32_t Index = TopToken(At);
    const FScriptToken& T = Token(Index);
    auto Label = Body->Labels.find(T.Offset);
    // Labels stand one tab to the left of the code they mark.
    if (Label != Body->Labels.end())
        Line(Indent.size() > 0 ? Indent.substr(1) : Indent, Label->second + ":");

    // do { ... } until( condition ): the loop starts here.
    auto Do = Body->DoLoops.find(At);
    if (Do != Body->DoLoops.end() && Do->second < End && Do->second >= At)
    {
        const size_t Until = Do->second;
        // Erased before the body is written, because the body begins with this same statement and
        // would otherwise open the same loop again without end.
        Body->DoLoops.erase(Do);
        const FScriptToken& Jump = Token(TopToken(Until));
        FContext Loop = Context;
        Loop.BreakTo = Until + 1 < Body->Offsets.size() ? Body->Offsets[Until + 1] : Body->End;
        // Continue goes to the test at the bottom, and break to the statement behind it.
        Loop.ContinueTo = Jump.Offset;
        Loop.LoopTop = -1;
        Line(Indent, "do");
        Line(Indent, "{");
        Block(At, Until, Indent + "\t", Loop);
        // The token jumps back while its condition is false, which is just what "until" means, so
        // the condition needs no negation.
        Line(Indent, "} until( " + (Jump.Args.empty() ? std::string("True") : Text(Jump.Args[0])) + " );");
        return Until + 1;
    }

    switch (T.Opcode)
    {
    case 0x07:
    {
        const std::string Condition = T.Args.empty() ? "True" : Text(T.Args[0]);
        // The jump is taken when the condition is false, hence the negation in the text. Backward
        // jumps that close a loop in this block were already used up by the do branch above.
        if (T.Word <= T.Offset)
        {
            // A do loop whose start lies outside this block.
            Line(Indent, "if( !(" + Condition + ") ) " + JumpText(T.Word, Context));
            return At + 1;
        }
        size_t Target = std::min(StatementAt(T.Word), End);
        if (Target > At + 1)
        {
            // The last statement before the target tells the shape: a jump back to this condition
            // makes a while loop, a jump further ahead makes an else, and anything else leaves a
            // plain if.
            const FScriptToken& Last = Token(TopToken(Target - 1));
            const bool bLoopBack = Last.Opcode == 0x06 && Last.Word <= T.Offset;
            // Such a jump could be a break or continue that ends the branch just as well as the
            // skip over an else; bElse below settles which.
            const bool bEscape = Last.Opcode == 0x06 &&
                                 ((Context.BreakTo >= 0 && Last.Word == static_cast<uint32_t>(Context.BreakTo)) ||
                                  (Context.ContinueTo >= 0 && Last.Word == static_cast<uint32_t>(Context.ContinueTo)));
            // A while loop jumps back to its own condition; a jump further back is a continue.
            if (bLoopBack && Last.Word == T.Offset)
            {
                // continue jumps to the jump back.
                FContext Loop = Context;
                Loop.BreakTo = T.Word;
                Loop.ContinueTo = Last.Offset;
                // The body may jump to the closing jump or straight to the condition. Both
                // continue the loop, so both targets are given.
                Loop.LoopTop = Last.Word;
                // for( init; condition; step ): the step is the last statement of the body.
                Line(Indent, "while( " + Condition + " )");
                Line(Indent, "{");
                Block(At + 1, Target - 1, Indent + "\t", Loop);
                Line(Indent, "}");
                return Target;
            }
            // A jump to where break or continue would go is an else when only the else part
            // lies between, up to the end of the block.
            const bool bElse = Last.Opcode == 0x06 && Last.Word > T.Word && StatementAt(Last.Word) <= End &&
                               (!bEscape || (Target - 1 > At + 1 && StatementAt(Last.Word) == End));
            // For example an if at offset 0 jumps to 20 when false, and the statement before 20
            // jumps to 35. The first branch ends at that jump, which is not written, and the
            // statements from 20 to 35 become the else part.
            if (bElse)
            {
                const size_t ElseEnd = StatementAt(Last.Word);
                Line(Indent, "if( " + Condition + " )");
                Line(Indent, "{");
                Block(At + 1, Target - 1, Indent + "\t", Context);
                Line(Indent, "}");
                // else if: the else part is one if statement.
                if (Target < ElseEnd && Token(TopToken(Target)).Opcode == 0x07 &&
                    StructureEnd(Target, ElseEnd) == ElseEnd && !Body->Labels.count(Body->Offsets[Target]) &&
                    !Body->DoLoops.count(Target))
                {
                    // The nested if is written into its own string so that its first indent can be
                    // cut off and the rest put behind "else ". That is why the test refuses a
                    // label or a do loop at this place: either would write a line in front of the
                    // "if".
                    std::string Nested;
                    std::string* Saved = Out;
                    Out = &Nested;
                    Statement(Target, ElseEnd, Indent, Context);
                    Out = Saved;
                    *Out += Indent + "else " + Nested.substr(Indent.size());
                    return ElseEnd;
                }
                Line(Indent, "else");
                Line(Indent, "{");
                Block(Target, ElseEnd, Indent + "\t", Context);
                Line(Indent, "}");
                return ElseEnd;
            }
        }
        Line(Indent, "if( " + Condition + " )");
        Line(Indent, "{");
        Block(At + 1, Target, Indent + "\t", Context);
        Line(Indent, "}");
        return Target;
    }
    // In a foreach, break and continue jump to the same offset. What tells them apart is the
    // statement before the jump: a 0x31 token there has stepped the iterator, so the jump
    // continues.
    case 0x06:
        if (Context.bIterator && static_cast<int64_t>(T.Word) == Context.BreakTo && At > 0 &&
            Token(TopToken(At - 1)).Opcode == 0x31)
            Line(Indent, "continue;");
        else
            Line(Indent, JumpText(T.Word, Context));
        return At + 1;
    case 0x05:
        return SwitchStatement(At, End, Indent, Context);
    case 0x2F:
    {
        // foreach: the iterator call, then the body up to the offset past the loop, which
        // ends in the token of the next iteration.
        const size_t LoopEnd = std::min(StatementAt(T.Word), End);
        // The closing 0x31 token belongs to the loop itself and is kept out of the body.
        size_t BodyEnd = LoopEnd;
        if (BodyEnd > At + 1 && Token(TopToken(BodyEnd - 1)).Opcode == 0x31)
            --BodyEnd;
        // break and continue both jump to the end of the iterator; continue steps it first.
        FContext Loop = Context;
        Loop.BreakTo = T.Word;
        Loop.ContinueTo = -1;
        Loop.LoopTop = -1;
        Loop.bIterator = true;
        Line(Indent, "foreach " + (T.Args.empty() ? std::string() : Text(T.Args[0])));
        Line(Indent, "{");
        Block(At + 1, BodyEnd, Indent + "\t", Loop);
        Line(Indent, "}");
        // The 0x30 token right behind the loop finishes the iterator and is passed over along with
        // it.
        size_t After = LoopEnd;
        if (After < End && Token(TopToken(After)).Opcode == 0x30)
            ++After;
        return After;
    }
    case 0x30:
    case 0x31:
        // Leaving or stepping an iterator: part of the break, return or loop that follows.
        return At + 1;
    case 0x0B:
    case 0x0C:
    case 0x16:
        return At + 1;
    case 0x0A:
        // Reached for a case token outside the chain that SwitchStatement follows. The value is
        // the next statement, so two are consumed, while a default has no value and takes one.
        Line(Indent, T.Word == 0xFFFF ? "default:" : "case " + (At + 1 < End ? Text(TopToken(At + 1)) : "0") + ":");
        return T.Word == 0xFFFF ? At + 1 : At + 2;
    case 0x04:
    {
        if (T.Args.empty() || Token(T.Args[0]).Opcode == 0x0B)
        {
            Line(Indent, "return;");
            return At + 1;
        }
        // A function that returns an enumeration's byte gets its constants written by name. State
        // code has no return value, hence the check on the kind of struct.
        UProperty* Return = IsKind(Body->Struct, UFunction::ObjectClass) ? ReturnOf(static_cast<UFunction*>(Body->Struct)) : nullptr;
        UEnum* Hint = IsKind(Return, UByteProperty::ObjectClass) ? static_cast<UByteProperty*>(Return)->Enum : nullptr;
        Line(Indent, "return " + Text(T.Args[0], Hint) + ";");
        return At + 1;
    }
    case 0x08:
        Line(Indent, "stop;");
        return At + 1;
    case 0x09:
        Line(Indent, "assert( " + (T.Args.empty() ? std::string("True") : Text(T.Args[0])) + " );");
        return At + 1;
    case 0x0D:
        Line(Indent, "goto( " + (T.Args.empty() ? std::string("'None'") : Text(T.Args[0])) + " );");
        return At + 1;
    default:
    {
        // for( init; condition; step ): an assignment, then a while loop whose body ends in a
        // step that continue jumps to.
        size_t Target = 0;
        // The smallest for loop takes four statements: the assignment, the condition, the step and
        // the jump back. With the assignment at 3 these are 3 to 6 and Target is 7, that is At +
        // 4, with an empty body. A label on the condition rules the form out, as there would be no
        // line to put it on.
        if (T.Opcode == 0x0F && At + 1 < End && !Body->Labels.count(Body->Offsets[At + 1]) &&
            WhileShape(At + 1, End, Target) && Target >= At + 4)
        {
            // Target - 1 is the jump back, so the step is the statement before it.
            const size_t Step = Target - 2;
            const FScriptToken& StepToken = Token(TopToken(Step));
            // A step is an assignment or a native call, which covers operators such as "++".
            // Anything else leaves the loop to be written as a while.
            const bool bStep = StepToken.Opcode == 0x0F || StepToken.Opcode >= 0x60;
            if (bStep)
            {
                // A jump over the step makes it part of an else.
                bool bJumpedOver = false;
                // A jump that lands exactly on the step is a continue and does no harm; only one
                // that goes past it counts.
                for (size_t i = At + 2; i < Step; ++i)
                {
                    const FScriptToken& Jump = Token(TopToken(i));
                    if ((Jump.Opcode == 0x06 || Jump.Opcode == 0x07) && Jump.Word > StepToken.Offset)
                        bJumpedOver = true;
                }
                const FScriptToken& Loop = Token(TopToken(At + 1));
                if (!bJumpedOver)
                {
                    FContext Inner = Context;
                    Inner.BreakTo = Loop.Word;
                    Inner.ContinueTo = StepToken.Offset;
                    Inner.LoopTop = -1;
                    Line(Indent, "for( " + Text(Index) + "; " + (Loop.Args.empty() ? std::string("True") : Text(Loop.Args[0])) +
                                     "; " + Text(TopToken(Step)) + " )");
                    Line(Indent, "{");
                    Block(At + 2, Step, Indent + "\t", Inner);
                    Line(Indent, "}");
                    return Target;
                }
            }
        }
        // Plain expressions end up here, and so does the assignment before a loop that did not fit
        // the for form. That loop is then written as a while by the next call.
        Line(Indent, Text(Index) + ";");
        return At + 1;
    }
    }
}

// Answers whether the statement is a conditional jump whose body ends in a jump back to it. Target
// is meaningful only when the answer is true. A do loop that starts at the same place must be
// opened first, so it is refused here.
bool FDecompiler::WhileShape(size_t At, size_t End, size_t& Target)
{
    const FScriptToken& T = Token(TopToken(At));
    if (T.Opcode != 0x07 || T.Word <= T.Offset || Body->DoLoops.count(At))
        return false;
    Target = std::min(StatementAt(T.Word), End);
    if (Target <= At + 1)
        return false;
    const FScriptToken& Last = Token(TopToken(Target - 1));
    return Last.Opcode == 0x06 && Last.Word == T.Offset;
}

// ---------------------------------------------------------------------------------------------
// Expressions
// ---------------------------------------------------------------------------------------------

std::vector<uint32_t> FDecompiler::Arguments(const FScriptToken& Call) const
{
    // Tokens 0x16 and 0x18 write nothing and are no arguments; leaving them in would shift the
    // arguments against the parameters. The 0x0B token stays, because it holds the place of an
    // argument that was left out.
    std::vector<uint32_t> Args;
    for (uint32_t Arg : Call.Args)
    {
        const uint8_t Op = Token(Arg).Opcode;
        if (Op == 0x16 || Op == 0x18)
            continue;
        Args.push_back(Arg);
    }
    return Args;
}

// Finds the property that describes an expression's value by following members, array elements and
// calls down to their source. It is what enum names and the classes of objects are derived from;
// null means that nothing is known about the value.
UProperty* FDecompiler::PropertyOf(uint32_t Index)
{
    const FScriptToken& T = Token(Index);
    switch (T.Opcode)
    {
    case 0x00: case 0x01: case 0x02:
    {
        UObject* Object = RefObject(T.Ref);
        return IsKind(Object, UProperty::ObjectClass) ? static_cast<UProperty*>(Object) : nullptr;
    }
    case 0x2D: case 0x3A: case 0x3D:
        // Looks through tokens that leave the value's meaning alone. 0x3A and 0x3D are implicit
        // conversions to int and byte, so an enum variable compared as an int still leads to its
        // enumeration.
        return T.Args.empty() ? nullptr : PropertyOf(T.Args[0]);
    case 0x36:
    {
        UObject* Object = RefObject(T.Ref);
        return IsKind(Object, UProperty::ObjectClass) ? static_cast<UProperty*>(Object) : nullptr;
    }
    case 0x12: case 0x19:
        // The first argument is the object and the second the member taken from it, and the member
        // gives the type.
        return T.Args.size() >= 2 ? PropertyOf(T.Args[1]) : nullptr;
    case 0x10: case 0x1A:
    {
        // A dynamic array describes its elements by Inner. For a fixed array the property itself
        // is the element's description, so it is returned as it is.
        UProperty* Array = T.Args.size() >= 2 ? PropertyOf(T.Args[1]) : nullptr;
        if (IsKind(Array, UArrayProperty::ObjectClass))
            return static_cast<UArrayProperty*>(Array)->Inner;
        return Array;
    }
    default:
        if (T.Opcode == 0x1B || T.Opcode == 0x1C || T.Opcode == 0x38 || T.Opcode >= 0x60)
            return ReturnOf(FunctionOf(T));
        return nullptr;
    }
}

// Used when the called function could not be loaded. Only an import can belong to a class of
// another package, so references of 0 and above are refused. The call counts as the parent's when
// this class, or the state being written, declares a function of the same name.
bool FDecompiler::IsParentsOverridden(int32_t FunctionRef)
{
    if (FunctionRef >= 0 || !Pkg)
        return false;
    FImport* Row = Pkg->GetImport(static_cast<unsigned>(-static_cast<int64_t>(FunctionRef) - 1));
    if (!Row)
        return false;
    const char* Name = NameText(Row->ObjectName);
    // The state being written (state code, or a function of a state) and the class.
    UStruct* State = nullptr;
    if (Body && Body->Struct != Class)
    {
        if (IsKind(Body->Struct, UState::ObjectClass))
            State = Body->Struct;
        else if (IsKind(Body->Struct->Outer, UState::ObjectClass) && Body->Struct->Outer != Class)
            State = static_cast<UStruct*>(Body->Struct->Outer);
    }
    for (UStruct* Owner : {State, static_cast<UStruct*>(Class)})
    {
        // Ends at the first field of another owner, so that inherited functions do not count as
        // declared here.
        for (UField* Field = Owner ? Owner->Children : nullptr; Field && Field->Outer == Owner; Field = Field->Next)
            if (IsKind(Field, UFunction::ObjectClass) && basalt::stricmp(Field->Name.Data(), Name) == 0)
                return true;
    }
    return false;
}

// The class in which a member of this expression is looked up, or null when it is unknown. With
// bMetaClass the expression is itself a class value, and the answer is the class it stands for: a
// variable of type class<Actor> gives Actor.
UClass* FDecompiler::ClassOf(uint32_t Index, bool bMetaClass)
{
    const FScriptToken& T = Token(Index);
    if (T.Opcode == 0x17)
        return Class;
    if (T.Opcode == 0x20)
    {
        UObject* Object = RefObject(T.Ref);
        // An object constant helps only when it is a class used as a class; for other constants no
        // class is worked out.
        return bMetaClass && IsKind(Object, UClass::ObjectClass) ? static_cast<UClass*>(Object) : nullptr;
    }
    if (T.Opcode == 0x2E || T.Opcode == 0x13)
    {
        UObject* Object = RefObject(T.Ref);
        return IsKind(Object, UClass::ObjectClass) ? static_cast<UClass*>(Object) : nullptr;
    }
    UProperty* Property = PropertyOf(Index);
    if (bMetaClass && IsKind(Property, UClassProperty::ObjectClass))
        return static_cast<UClassProperty*>(Property)->MetaClass;
    if (IsKind(Property, UObjectProperty::ObjectClass))
        return static_cast<UObjectProperty*>(Property)->PropertyClass;
    return nullptr;
}

// Null for any expression that does not come from a byte property; the callers pass that on as "no
// hint", and constants are then written as numbers.
UEnum* FDecompiler::EnumOf(uint32_t Index)
{
    UProperty* Property = PropertyOf(Index);
    return IsKind(Property, UByteProperty::ObjectClass) ? static_cast<UByteProperty*>(Property)->Enum : nullptr;
}

UFunction* FDecompiler::FunctionOf(const FScriptToken& Call)
{
    if (Call.Opcode == 0x1C)
    {
        UObject* Object = RefObject(Call.Ref);
        return IsKind(Object, UFunction::ObjectClass) ? static_cast<UFunction*>(Object) : nullptr;
    }
    // Opcodes from 0x70 are the function's number themselves. From 0x60 to 0x6F the next byte adds
    // the low part: 0x61 followed by 5 is 1 * 256 + 5 = 261. The larger range has to be tested
    // first, and Expr computes the number by the same rule.
    if (Call.Opcode >= 0x70)
        return NativeFunction(Call.Opcode);
    if (Call.Opcode >= 0x60)
        return NativeFunction((Call.Opcode - 0x60u) * 256u + Call.Byte);
    if (Call.Opcode == 0x1B || Call.Opcode == 0x38)
    {
        // Called by name: the function the class (or a parent) declares under that name.
        const char* Name = NameText(Call.Ref);
        // A call behind an object is looked up in that object's class, any other call in the class
        // being written. The walk below does not stop at the class's own fields, and so reaches
        // inherited functions too.
        UClass* In = ContextClass ? ContextClass : Class;
        for (UField* Field = In->Children; Field; Field = Field->Next)
            if (IsKind(Field, UFunction::ObjectClass) && basalt::stricmp(Field->Name.Data(), Name) == 0)
                return static_cast<UFunction*>(Field);
    }
    return nullptr;
}

// Parentheses are needed when the operand binds more loosely than the operator around it. On the
// right side equal precedence needs them as well: a - (b - c) would change its value without them,
// while (a - b) - c may lose them. Passing 0 encloses any operand that has an operator.
std::string FDecompiler::Operand(uint32_t Index, int Precedence, bool bRight, UEnum* Hint)
{
    FExpr E = Expr(Index, Hint);
    if (E.Precedence > Precedence || (bRight && E.Precedence == Precedence && E.Precedence > 0))
        return "(" + E.Text + ")";
    return E.Text;
}

std::string FDecompiler::ArgumentList(UFunction* Function, const std::vector<uint32_t>& Args)
{
    const std::vector<UProperty*> Parms = Parameters(Function);
    size_t Count = Args.size();
    // Omitted arguments at the end vanish, but one in the middle keeps its comma: a, omitted, c,
    // omitted is written as "a, , c".
    while (Count > 0 && Token(Args[Count - 1]).Opcode == 0x0B)
        --Count;
    std::string Text;
    for (size_t i = 0; i < Count; ++i)
    {
        if (i)
            Text += ", ";
        const uint32_t Arg = Args[i];
        if (Token(Arg).Opcode == 0x0B)
            continue;
        UProperty* Parm = i < Parms.size() ? Parms[i] : nullptr;
        // A constant passed to a parameter with an enumeration is written by its value name.
        UEnum* Hint = IsKind(Parm, UByteProperty::ObjectClass) ? static_cast<UByteProperty*>(Parm)->Enum : nullptr;
        // A conversion into a coerce parameter is the compiler's own.
        const uint8_t Op = Token(Arg).Opcode;
        if (Parm && (Parm->PropertyFlags & PF_CoerceParm) && Op >= 0x39 && Op <= 0x59 && !Token(Arg).Args.empty())
            Text += this->Text(Token(Arg).Args[0], Hint);
        else
            Text += this->Text(Arg, Hint);
    }
    return Text;
}

// The precedence stays 0, since a call never needs parentheses around it.
FDecompiler::FExpr FDecompiler::Call(const char* Name, UFunction* Function, const std::vector<uint32_t>& Args)
{
    FExpr E;
    E.Text = std::string(Name) + "(" + ArgumentList(Function, Args) + ")";
    return E;
}

// Writes a call in operator form when the function is an operator with one or two operands, and as
// an ordinary call otherwise. Number matters only when no function was found; it then becomes part
// of a made-up name such as "UnknownNative300".
FDecompiler::FExpr FDecompiler::NativeCall(UFunction* Function, unsigned Number, const std::vector<uint32_t>& Args)
{
    FExpr E;
    if (!Function)
    {
        Report.UnknownNatives++;
        E.Text = "UnknownNative" + std::to_string(Number) + "(";
        for (size_t i = 0; i < Args.size(); ++i)
            E.Text += (i ? ", " : "") + Text(Args[i]);
        E.Text += ")";
        return E;
    }
    const std::string Friendly = FriendlyName(Function);
    // Points into Friendly, which therefore has to stay alive and unchanged until the method
    // returns.
    const char* Name = Friendly.c_str();
    const uint32_t Flags = Function->FunctionFlags;
    if (Flags & FN_Operator)
    {
        const std::vector<UProperty*> Parms = Parameters(Function);
        // A conversion into a coerce operand is the compiler's own.
        std::vector<uint32_t> Operands = Args;
        // Works on a copy of the arguments, so the ordinary call at the end still gets the
        // original list and removes the conversions itself.
        for (size_t i = 0; i < Operands.size() && i < Parms.size(); ++i)
        {
            const FScriptToken& Operand = Token(Operands[i]);
            if ((Parms[i]->PropertyFlags & PF_CoerceParm) && Operand.Opcode >= 0x39 && Operand.Opcode <= 0x59 &&
                !Operand.Args.empty())
                Operands[i] = Operand.Args[0];
        }
        const bool bWord = IsWordOperator(Name);
        if ((Flags & FN_PreOperator) && Operands.size() == 1)
        {
            // With precedence 0 any operand that is itself an operation gets parentheses, as in
            // "!(a == b)".
            std::string Inner = Operand(Operands[0], 0, false);
            // Keeps "- -x" and "!-x" apart from other tokens.
            if (!bWord && !Inner.empty() && std::strchr("+-!~", Inner[0]))
                Inner = "(" + Inner + ")";
            E.Text = std::string(Name) + (bWord ? " " : "") + Inner;
            E.Precedence = 1;
            return E;
        }
        if (Operands.size() == 1)
        {
            E.Text = Operand(Operands[0], 0, false) + (bWord ? " " : "") + Name;
            E.Precedence = 1;
            return E;
        }
        if (Operands.size() == 2)
        {
            // A function without a stored precedence is given 16, because 0 would mark the result
            // as an operand that never needs parentheses.
            const int Precedence = Function->FunctionByte ? Function->FunctionByte : 16;
            // Each side supplies the names for a constant on the other side, so comparing an enum
            // variable with 2 shows the name of value 2 in whichever order they stand.
            UEnum* Left = EnumOf(Operands[0]);
            UEnum* Right = EnumOf(Operands[1]);
            // Assignment operators modify their left operand: never parenthesise it as a value.
            E.Text = Operand(Operands[0], Precedence, false, Right) + " " + Name + " " +
                     Operand(Operands[1], Precedence, true, Left);
            E.Precedence = Precedence;
            return E;
        }
    }
    return Call(Name, Function, Args);
}

// Returns the text of one token tree with its precedence, so that the caller can decide on
// parentheses. Hint is the enumeration expected at this place and only affects constants; it is
// passed on through tokens that do not change the value. Tokens that write nothing give an empty
// text.
FDecompiler::FExpr FDecompiler::Expr(uint32_t Index, UEnum* Hint)
{
    const FScriptToken& T = Token(Index);
    FExpr E;
    // Operand i in parentheses where its precedence needs them; nothing when it is missing.
    auto ArgOperand = [&](size_t i, int Precedence, bool bRight) -> std::string {
        return i < T.Args.size() ? Operand(T.Args[i], Precedence, bRight) : std::string();
    };
    auto ArgText = [&](size_t i, UEnum* ArgHint = nullptr) -> std::string {
        return i < T.Args.size() ? Text(T.Args[i], ArgHint) : std::string();
    };
    const uint8_t Op = T.Opcode;
    switch (Op)
    {
    case 0x00: case 0x01:
        E.Text = RefName(T.Ref);
        return E;
    case 0x02:
        E.Text = std::string("default.") + RefName(T.Ref);
        return E;
    case 0x0B:
        return E;
    case 0x0E: case 0x2D:
        E = T.Args.empty() ? E : Expr(T.Args[0], Hint);
        return E;
    case 0x0F: case 0x14:
    {
        UEnum* Left = T.Args.empty() ? nullptr : EnumOf(T.Args[0]);
        E.Text = ArgText(0) + " = " + ArgText(1, Left);
        // Looser than the 24 used below for comparisons, so an assignment inside one is put in
        // parentheses.
        E.Precedence = 50;
        return E;
    }
    case 0x10: case 0x1A:
        // The index is stored before the array, so the two arguments are written in reverse order.
        E.Text = (T.Args.size() >= 2 ? Operand(T.Args[1], 0, false) : std::string()) + "[" + ArgText(0) + "]";
        return E;
    case 0x11:
    {
        std::string Parms;
        // Up to three optional arguments come before the class, which is argument 3. Missing ones
        // at the end are dropped, and without any the parentheses go too, leaving "new" and the
        // class.
        size_t Count = 3;
        while (Count > 0 && (Count > T.Args.size() || Token(T.Args[Count - 1]).Opcode == 0x0B))
            --Count;
        for (size_t i = 0; i < Count; ++i)
            Parms += (i ? ", " : "") + ArgText(i);
        E.Text = "new" + (Count ? "(" + Parms + ")" : std::string()) + " " + ArgOperand(3, 0, false);
        E.Precedence = 1;
        return E;
    }
    case 0x12: case 0x19:
    {
        std::string Object = T.Args.empty() ? std::string("None") : Operand(T.Args[0], 0, false);
        // Without a member this falls back to the token itself, which is only used for the opcode
        // tests below; the text then ends after the dot.
        uint32_t Member = T.Args.size() >= 2 ? T.Args[1] : Index;
        if (Token(Member).Opcode == 0x2D && !Token(Member).Args.empty())
            Member = Token(Member).Args[0];
        // A constant taken from an object is only its value.
        if (IsConstant(Token(Member).Opcode))
            return Expr(Member, Hint);
        // Calls by name look the function up in the class of the object.
        UClass* SavedContext = ContextClass;
        // ClassOf runs while the outer context is still in force, because the object expression
        // belongs to that context. The new one holds only while the member is written.
        ContextClass = T.Args.empty() ? nullptr : ClassOf(T.Args[0], Op == 0x12);
        std::string MemberText;
        // A default value taken from a class is written as "default.X", without the "static." that
        // other members of a class get.
        if (Op == 0x12 && Token(Member).Opcode == 0x02)
            MemberText = "default." + std::string(RefName(Token(Member).Ref));
        else
            MemberText = (Op == 0x12 ? "static." : "") + (T.Args.size() >= 2 ? Text(T.Args[1], Hint) : std::string());
        ContextClass = SavedContext;
        E.Text = Object + "." + MemberText;
        return E;
    }
    case 0x13:
        // A conversion to a class value: "class<Actor>(x)", or just "class(x)" when the limit is
        // Object.
        if (basalt::stricmp(RefName(T.Ref), "Object") == 0)
            E.Text = "class(" + ArgText(0) + ")";
        else
            E.Text = std::string("class<") + RefName(T.Ref) + ">(" + ArgText(0) + ")";
        return E;
    case 0x2E:
        E.Text = std::string(RefName(T.Ref)) + "(" + ArgText(0) + ")";
        return E;
    case 0x17:
        E.Text = "self";
        return E;
    case 0x1B:
    {
        // The function is looked up before the context is cleared, since the lookup needs the
        // object's class. The arguments are then written without it, because they are evaluated
        // where the call stands and not inside the object.
        UFunction* Function = FunctionOf(T);
        UClass* SavedContext = ContextClass;
        ContextClass = nullptr;
        E = Call(NameText(T.Ref), Function, Arguments(T));
        ContextClass = SavedContext;
        return E;
    }
    case 0x38:
    {
        E = Call(NameText(T.Ref), FunctionOf(T), Arguments(T));
        E.Text = "Global." + E.Text;
        return E;
    }
    case 0x1C:
    {
        UFunction* Function = FunctionOf(T);
        // The plain call is prepared first, and the tests below either put "Super." in front or
        // replace it by operator form. NativeCall may be given number 0 there because the function
        // is known.
        E = Call(RefName(T.Ref), Function, Arguments(T));
        // A final call of a function that is not final is a call of the parent's version. A
        // function that cannot be loaded (its package is missing) is taken for the parent's
        // when it belongs to another class and this class or state declares one of its name.
        if (Function && !(Function->FunctionFlags & FN_Final))
            E.Text = "Super." + E.Text;
        else if (!Function && !ContextClass && IsParentsOverridden(T.Ref))
            E.Text = "Super." + E.Text;
        else if (Function && (Function->FunctionFlags & FN_Operator))
            return NativeCall(Function, 0, Arguments(T));
        return E;
    }
    case 0x1D:
        E.Text = std::to_string(static_cast<int32_t>(T.Values[0]));
        // A negative number counts as an operation of precedence 1, like a minus sign in front of
        // a value, so it gets parentheses where only a simple operand may stand.
        if (T.Values[0] & 0x80000000u)
            E.Precedence = 1;
        return E;
    case 0x1E:
    {
        float Value;
        // The value is stored as raw bits; copying them avoids reading an integer through a float
        // pointer.
        std::memcpy(&Value, &T.Values[0], 4);
        E.Text = FloatText(Value);
        if (Value < 0)
            E.Precedence = 1;
        return E;
    }
    case 0x1F: case 0x34:
        E.Text = QuoteString(T.Text);
        return E;
    case 0x20:
        if (T.Ref == 0)
            E.Text = "None";
        else
            E.Text = ObjectClassName(T.Ref) + "'" + ObjectPath(T.Ref) + "'";
        return E;
    case 0x21:
        // The empty name is stored as None.
        E.Text = basalt::stricmp(NameText(T.Ref), "None") == 0 ? "''" : std::string("'") + NameText(T.Ref) + "'";
        return E;
    case 0x22:
        E.Text = "rot(" + std::to_string(static_cast<int32_t>(T.Values[0])) + ", " +
                 std::to_string(static_cast<int32_t>(T.Values[1])) + ", " +
                 std::to_string(static_cast<int32_t>(T.Values[2])) + ")";
        return E;
    case 0x23:
    {
        float V[3];
        std::memcpy(V, T.Values, sizeof(V));
        E.Text = "vect(" + FloatText(V[0]) + ", " + FloatText(V[1]) + ", " + FloatText(V[2]) + ")";
        return E;
    }
    // The byte is checked against the enumeration, so a value without a name, or a place without a
    // hint, gives the plain number.
    case 0x24:
        if (Hint && T.Byte < Hint->ValueNames.Size())
            E.Text = ValueName(Hint, T.Byte);
        else
            E.Text = std::to_string(T.Byte);
        return E;
    case 0x2C:
        E.Text = Hint && T.Byte < Hint->ValueNames.Size() ? ValueName(Hint, T.Byte) : std::to_string(T.Byte);
        return E;
    case 0x25:
        // This token means 0 and the next one 1, without a stored value, so the hint is asked for
        // exactly those entries.
        E.Text = Hint && Hint->ValueNames.Size() > 0 ? ValueName(Hint, 0) : "0";
        return E;
    case 0x26:
        E.Text = Hint && Hint->ValueNames.Size() > 1 ? ValueName(Hint, 1) : "1";
        return E;
    case 0x27:
        E.Text = "True";
        return E;
    case 0x28:
        E.Text = "False";
        return E;
    case 0x2A:
        E.Text = "None";
        return E;
    case 0x29:
        E.Text = RefName(T.Ref);
        return E;
    case 0x32: case 0x33:
        // Equal precedence on the right is enclosed as well, so a comparison compared with another
        // keeps its grouping.
        E.Text = ArgOperand(0, 24, false) + (Op == 0x32 ? " == " : " != ") + ArgOperand(1, 24, true);
        E.Precedence = 24;
        return E;
    case 0x36:
        E.Text = (T.Args.empty() ? std::string() : Operand(T.Args[0], 0, false)) + "." + RefName(T.Ref);
        return E;
    case 0x16: case 0x18: case 0x30: case 0x31:
        return E;
    default:
        break;
    }
    if (Op >= 0x39 && Op <= 0x59)
    {
        // The range test above keeps the index within the 33 rows of the table.
        const FConversion& To = Conversions[Op - 0x39];
        if (To.bImplicit)
            return T.Args.empty() ? E : Expr(T.Args[0], Hint);
        E.Text = std::string(To.Type) + "(" + ArgText(0) + ")";
        return E;
    }
    if (Op >= 0x60)
    {
        // Follows the same numbering as FunctionOf. The number is passed along with the function
        // so that an unknown one can still be named in the text.
        const unsigned Number = Op >= 0x70 ? Op : (Op - 0x60u) * 256u + T.Byte;
        return NativeCall(NativeFunction(Number), Number, Arguments(T));
    }
    // An opcode without a form of its own is written as "None", so the expression around it stays
    // complete.
    E.Text = "None";
    return E;
}

} // namespace

// Appends the class's script to Out and returns true even when parts were lost; the losses are
// found in the report and the log. False means the class or its package is missing, and Out is
// then untouched.
bool DecompileClass(UClass* Class, std::string& Out, FDecompileReport* Report)
{
    FDecompileReport Local;
    // Without a report from the caller a local one does the counting, so the warning below works
    // in both cases.
    FDecompileReport& Counts = Report ? *Report : Local;
    if (!Class || !Class->Pkg)
        return false;
    // The caller's report may already hold the counts of other classes. The difference from this
    // copy gives the losses of this class alone.
    const FDecompileReport Before = Counts;
    FDecompiler Decompiler(Class, Counts);
    Decompiler.WriteClass(Out);
    const unsigned Unknown = Counts.UnknownTokens - Before.UnknownTokens;
    const unsigned Unreadable = Counts.Unreadable - Before.Unreadable;
    const unsigned Natives = Counts.UnknownNatives - Before.UnknownNatives;
    const unsigned Jumps = Counts.UnplacedJumps - Before.UnplacedJumps;
    if (Unknown || Unreadable || Natives || Jumps)
    {
        Logf(LOG_WARN,
             "Script of class '%s' written from bytecode with losses: %u bodies cut at an unknown token, %u "
             "bodies unreadable, %u calls of unknown native functions, %u jumps left as comments",
             Class->Name.Data(), Unknown, Unreadable, Natives, Jumps);
        // Passes on the sum of the four kinds of loss, and only when there is at least one.
        UObject::NoteUnwrittenValues(Unknown + Unreadable + Natives + Jumps);
    }
    return true;
}
