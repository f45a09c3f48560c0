// Writers for the exports that make up a script class.
#include "support/FieldWriters.h"

// Turns plain body structs into the bytes of script-class exports, appended to a ByteWriter field
// by field. Structs, functions, states and classes begin with WriteStructPart, and states and
// classes continue with WriteStateFields; constants and enums begin with WriteFieldPart. Names
// become indices into the builder's name table, so Builder must be the one whose package receives
// the bytes. The order of the writes is the format itself: moving one shifts what follows. Where
// the layout depends on the package version, it is asked of Builder.
CoreImports::CoreImports(PackageBuilder& Builder)
{
    Package = Builder.Import("Core", "Package", "Core");
    Object = Builder.Import("Core", "Class", "Object", Package);
    Struct = Builder.Import("Core", "Class", "Struct", Package);
    Function = Builder.Import("Core", "Class", "Function", Package);
    State = Builder.Import("Core", "Class", "State", Package);
    Enum = Builder.Import("Core", "Class", "Enum", Package);
    Const = Builder.Import("Core", "Class", "Const", Package);
    TextBuffer = Builder.Import("Core", "Class", "TextBuffer", Package);
    ByteProperty = Builder.Import("Core", "Class", "ByteProperty", Package);
    IntProperty = Builder.Import("Core", "Class", "IntProperty", Package);
    BoolProperty = Builder.Import("Core", "Class", "BoolProperty", Package);
    ObjectProperty = Builder.Import("Core", "Class", "ObjectProperty", Package);
    StructProperty = Builder.Import("Core", "Class", "StructProperty", Package);
}

void WriteTextBuffer(PackageBuilder& Builder, ByteWriter& Out, const std::string& Text, uint32_t Info1, uint32_t Info2)
{
    Out.Compact(Builder.Name("None"));
    // The count leaves out the final zero: "abc" stores 3 and is followed by four bytes.
    // WriteConst counts the zero, so the two cannot share code.
    Out.U32(Info1).U32(Info2).Compact(static_cast<int32_t>(Text.size()));
    if (!Text.empty())
        Out.Raw(Text.data(), Text.size()).U8(0);
}

void WriteWideTextBuffer(PackageBuilder& Builder, ByteWriter& Out, const std::u16string& Text)
{
    Out.Compact(Builder.Name("None"));
    Out.U32(0).U32(0).WideCountedString(Text);
}

namespace
{
void WriteFieldPart(PackageBuilder& Builder, ByteWriter& Out, const FieldBody& Field)
{
    Out.Compact(Builder.Name("None"));
    Out.Compact(Field.SuperField).Compact(Field.Next);
}
} // namespace

void WriteConst(PackageBuilder& Builder, ByteWriter& Out, const FieldBody& Field, const std::string& Text)
{
    WriteFieldPart(Builder, Out, Field);
    // The zero is counted here: "abc" stores 4, and an empty text stores 1 and a single zero byte.
    Out.Compact(static_cast<int32_t>(Text.size() + 1)).Raw(Text.data(), Text.size()).U8(0);
}

void WriteConstBytes(PackageBuilder& Builder, ByteWriter& Out, const FieldBody& Field, const std::vector<uint8_t>& Bytes)
{
    WriteFieldPart(Builder, Out, Field);
    Out.Compact(static_cast<int32_t>(Bytes.size())).Raw(Bytes);
}

void WriteEnum(PackageBuilder& Builder, ByteWriter& Out, const FieldBody& Field, const std::vector<std::string>& Names)
{
    WriteFieldPart(Builder, Out, Field);
    Out.Compact(static_cast<int32_t>(Names.size()));
    for (const std::string& Name : Names)
        Out.Compact(Builder.Name(Name));
}

void WriteStructPart(PackageBuilder& Builder, ByteWriter& Out, const StructBody& Body, bool bIsClass)
{
    // A class starts straight with its super reference, because its property list holds the
    // defaults and comes after everything WriteClass writes.
    if (!bIsClass)
        Out.Compact(Builder.Name("None"));
    Out.Compact(Body.SuperField).Compact(Body.Next);
    Out.Compact(Body.ScriptText).Compact(Body.Children).Compact(Builder.Name(Body.DeclaredName));
    // ScriptSize is not derived from Bytecode or checked against it. A test that fills Bytecode
    // must set ScriptSize too, or 0 is stored in front of the bytes.
    Out.I32(Body.SourceInfo1).I32(Body.SourceInfo2).U32(Body.ScriptSize);
    Out.Raw(Body.Bytecode);
}

void WriteStruct(PackageBuilder& Builder, ByteWriter& Out, const StructBody& Body)
{
    WriteStructPart(Builder, Out, Body, false);
}

void WriteFunction(PackageBuilder& Builder, ByteWriter& Out, const FunctionBody& Body)
{
    WriteStructPart(Builder, Out, Body.Struct, false);
    // Versions below 64 mix three compact values in between the fixed-size ones, so the old form
    // cannot be written as one block before or after the new one.
    const bool bOldForm = Builder.Version() < 64;
    if (bOldForm)
        Out.Compact(Body.OldCompact1);
    Out.U16(Body.FunctionWord);
    if (bOldForm)
        Out.Compact(Body.OldCompact2);
    Out.U8(Body.FunctionByte);
    if (bOldForm)
        Out.Compact(Body.OldCompact3);
    Out.U32(Body.FunctionFlags);
    // The offset takes up space only with this bit set: flags 0x42 add two bytes, flags 0x02 add
    // none, whatever ReplicationOffset holds.
    if (Body.FunctionFlags & 0x40)
        Out.U16(Body.ReplicationOffset);
}

namespace
{
// Splits each 64-bit value into two 32-bit writes, low half first: 0x0000000100000002 is written
// as 2, then 1.
void WriteStateFields(ByteWriter& Out, uint64_t Qword1, uint64_t Qword2, uint16_t Word, uint32_t Dword)
{
    Out.U32(static_cast<uint32_t>(Qword1)).U32(static_cast<uint32_t>(Qword1 >> 32));
    Out.U32(static_cast<uint32_t>(Qword2)).U32(static_cast<uint32_t>(Qword2 >> 32));
    Out.U16(Word).U32(Dword);
}
} // namespace

void WriteState(PackageBuilder& Builder, ByteWriter& Out, const StateBody& Body)
{
    WriteStructPart(Builder, Out, Body.Struct, false);
    WriteStateFields(Out, Body.StateQword1, Body.StateQword2, Body.StateWord, Body.StateDword);
}

ClassBody Extends(int32_t SuperField, int32_t Children, int32_t ScriptText)
{
    ClassBody Body;
    Body.Struct.SuperField = SuperField;
    Body.Struct.Children = Children;
    Body.Struct.ScriptText = ScriptText;
    return Body;
}

void WriteClass(PackageBuilder& Builder, ByteWriter& Out, const ClassBody& Body)
{
    WriteStructPart(Builder, Out, Body.Struct, true);
    WriteStateFields(Out, Body.StateQword1, Body.StateQword2, Body.StateWord, Body.StateDword);
    Out.U32(Body.ClassFlags).Raw(Body.ClassGuid, sizeof(Body.ClassGuid));
    const int32_t DependencyCount = static_cast<int32_t>(Body.Dependencies.size());
    // Only -1 selects the true count, so a stored 0 is written as 0. The loop below still writes
    // the real records: two dependencies with a stored count of 5 give 5 and then two records.
    Out.Compact(Body.StoredDependencyCount != -1 ? Body.StoredDependencyCount : DependencyCount);
    for (const DependencyRecord& Dependency : Body.Dependencies)
        Out.Compact(Dependency.Class).U32(Dependency.Word1).U32(Dependency.Word2);
    const int32_t NameCount = static_cast<int32_t>(Body.ImportedNames.size());
    Out.Compact(Body.StoredNameCount != -1 ? Body.StoredNameCount : NameCount);
    for (const std::string& Name : Body.ImportedNames)
        Out.Compact(Builder.Name(Name));
    // Below 62 both values are left out, and ConfigName is not looked up in the builder either.
    if (Builder.Version() >= 62)
        Out.Compact(Body.RelatedClass).Compact(Builder.Name(Body.ConfigName));
}

void WriteClassWithDefaults(PackageBuilder& Builder, ByteWriter& Out, const ClassBody& Body)
{
    WriteClass(Builder, Out, Body);
    // The name None ends a property list, so alone it is an empty one. A caller with real defaults
    // must use WriteClass instead, or its list would follow this end mark.
    Out.Compact(Builder.Name("None"));
}
