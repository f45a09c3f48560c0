// Writers for the exports that make up a script class: text buffers, constants, enums,
// structs, functions, states and classes, for tests that build class trees in packages.
//
//     PackageBuilder B(69);
//     int32_t Object = B.Import("Core", "Class", "Object");
//     int32_t Thing = B.Export("Thing", 0, Object);
//     int32_t Count = B.Export("Count", B.Import("Core", "Class", "IntProperty"), 0, Thing);
//     ClassBody Body;
//     Body.Struct.SuperField = Object;
//     Body.Struct.Children = Count;
//     WriteClass(B, B.Data(Thing), Body);
//     PropertyListWriter(B, B.Data(Thing)).Int("Count", 3).End();   // its default properties
//
// Every writer starts with the part UObject::Load reads: an empty property list for objects
// that are not classes, nothing for classes. Names are added to the builder on first use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/PackageBuilder.h"

// Imports of the Core classes that field exports name as their class, and of the class Object.
struct CoreImports
{
    explicit CoreImports(PackageBuilder& Builder);

    int32_t Package = 0;
    int32_t Object = 0;
    int32_t Struct = 0;
    int32_t Function = 0;
    int32_t State = 0;
    int32_t Enum = 0;
    int32_t Const = 0;
    int32_t TextBuffer = 0;
    int32_t ByteProperty = 0;
    int32_t IntProperty = 0;
    int32_t BoolProperty = 0;
    int32_t ObjectProperty = 0;
    int32_t StructProperty = 0;
};

// A text buffer: two u32, a compact count n, then n + 1 bytes (n = 0: nothing follows).
void WriteTextBuffer(PackageBuilder& Builder, ByteWriter& Out, const std::string& Text, uint32_t Info1 = 0,
                     uint32_t Info2 = 0);
// A text buffer stored as 16-bit text: a negative count of units with their zero, then the units.
void WriteWideTextBuffer(PackageBuilder& Builder, ByteWriter& Out, const std::u16string& Text);

// The field part of every field: its super field and next field as object references.
struct FieldBody
{
    int32_t SuperField = 0;
    int32_t Next = 0;
};

// A constant: the field part, a compact count and that many bytes (the text and its zero).
void WriteConst(PackageBuilder& Builder, ByteWriter& Out, const FieldBody& Field, const std::string& Text);
// A constant with its bytes as given (no zero added): for texts without a terminator.
void WriteConstBytes(PackageBuilder& Builder, ByteWriter& Out, const FieldBody& Field,
                     const std::vector<uint8_t>& Bytes);
// An enumeration: the field part, a compact count and the value names as name indices.
void WriteEnum(PackageBuilder& Builder, ByteWriter& Out, const FieldBody& Field, const std::vector<std::string>& Names);

// The struct part shared by structs, functions, states and classes.
struct StructBody
{
    int32_t SuperField = 0;     // object references
    int32_t Next = 0;
    int32_t ScriptText = 0;
    int32_t Children = 0;
    std::string DeclaredName = "None";
    int32_t SourceInfo1 = 0;
    int32_t SourceInfo2 = 0;
    uint32_t ScriptSize = 0;        // counted size; Bytecode is written as given
    std::vector<uint8_t> Bytecode;
};

struct FunctionBody
{
    StructBody Struct;
    int32_t OldCompact1 = 0;        // written for versions below 64
    int32_t OldCompact2 = 0;
    int32_t OldCompact3 = 0;
    uint16_t FunctionWord = 0;
    uint8_t FunctionByte = 0;
    uint32_t FunctionFlags = 0;
    uint16_t ReplicationOffset = 0; // written when FunctionFlags has 0x40
};

struct StateBody
{
    StructBody Struct;
    uint64_t StateQword1 = 0;
    uint64_t StateQword2 = 0;
    uint16_t StateWord = 0;
    uint32_t StateDword = 0;
};

struct DependencyRecord
{
    int32_t Class = 0;
    uint32_t Word1 = 0;
    uint32_t Word2 = 0;
};

struct ClassBody
{
    StructBody Struct;
    uint64_t StateQword1 = 0;
    uint64_t StateQword2 = 0;
    uint16_t StateWord = 0;
    uint32_t StateDword = 0;
    uint32_t ClassFlags = 0;
    uint8_t ClassGuid[16] = {};
    std::vector<DependencyRecord> Dependencies;
    std::vector<std::string> ImportedNames;
    // Written instead of the true counts when not -1, for malformed classes.
    int32_t StoredDependencyCount = -1;
    int32_t StoredNameCount = -1;
    int32_t RelatedClass = 0;           // written for version 62 and later
    std::string ConfigName = "System";  // written for version 62 and later
};

// A class body with its super class, first own field and source text (0: none).
ClassBody Extends(int32_t SuperField, int32_t Children = 0, int32_t ScriptText = 0);

// Each writes the whole export of its kind in the builder's version.
void WriteStruct(PackageBuilder& Builder, ByteWriter& Out, const StructBody& Body);
void WriteFunction(PackageBuilder& Builder, ByteWriter& Out, const FunctionBody& Body);
void WriteState(PackageBuilder& Builder, ByteWriter& Out, const StateBody& Body);
// Up to the default-property list, which the caller appends (PropertyListWriter), or
// WriteClassWithDefaults for an empty one.
void WriteClass(PackageBuilder& Builder, ByteWriter& Out, const ClassBody& Body);
void WriteClassWithDefaults(PackageBuilder& Builder, ByteWriter& Out, const ClassBody& Body);

// The struct part alone, after what UObject::Load reads; bIsClass leaves out the property list.
void WriteStructPart(PackageBuilder& Builder, ByteWriter& Out, const StructBody& Body, bool bIsClass);
