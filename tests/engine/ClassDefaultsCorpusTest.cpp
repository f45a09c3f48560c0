// Every stored default value of every class of the corpus's script packages appears in the
// class's exported defaultproperties block with its stored text. The stored lists are read by
// the tests' own reader of the tables and, in this test, of the tagged list at the end of each
// class and the struct and enumeration declarations, not by the library.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kestrel/object/UClass.h"
#include "kestrel/package/UPackage.h"
#include "support/CorpusGame.h"
#include "support/StoredPackage.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace
{

std::string Lower(std::string Text)
{
    for (char& C : Text)
        C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    return Text;
}

void AppendUtf8(std::string& Out, uint32_t C)
{
    if (C < 0x80)
        Out += static_cast<char>(C);
    else if (C < 0x800)
        Out += {static_cast<char>(0xC0 | (C >> 6)), static_cast<char>(0x80 | (C & 0x3F))};
    else
        Out += {static_cast<char>(0xE0 | (C >> 12)), static_cast<char>(0x80 | ((C >> 6) & 0x3F)),
                static_cast<char>(0x80 | (C & 0x3F))};
}

std::string Latin1ToUtf8(const std::string& Text)
{
    std::string Out;
    for (unsigned char C : Text)
        AppendUtf8(Out, C);
    return Out;
}

// UTF-16LE units (surrogates kept one by one: only compared, never shown) as UTF-8.
std::string Utf16ToUtf8(const uint8_t* Units, size_t Count)
{
    std::string Out;
    for (size_t i = 0; i < Count; ++i)
        AppendUtf8(Out, Units[2 * i] | (Units[2 * i + 1] << 8));
    return Out;
}

// ---------------------------------------------------------------------------------------------
// The package reader
// ---------------------------------------------------------------------------------------------

// The shared reader of the tables, with what this test asks of them besides.
struct FPackageFile : stored::Package
{
    std::string Name;   // the file's name, the top of its exports' paths

    bool Read(const std::string& Path)
    {
        Name = fs::path(Path).stem().string();
        return stored::Package::Read(Path);
    }

    const stored::Import& Import(int32_t Ref) const { return ImportOf(Ref); }
    const stored::Export& Export(int32_t Ref) const { return ExportOf(Ref); }
    std::string RefClassName(int32_t Ref) const { return RefClass(Ref); }
    bool IsClassRef(int32_t Ref) const { return Ref != 0 && ValidRef(Ref) && RefClassName(Ref) == "Class"; }
    // Package, groups and name joined by full stops, from the tables.
    std::string RefPath(int32_t Ref) const { return stored::Package::RefPath(Ref, Name); }
    // The package an import comes from: the top of its outer chain.
    std::string ImportPackage(int32_t Ref) const
    {
        for (int Depth = 0; Ref < 0 && ValidRef(Ref) && Import(Ref).Package != 0 && Depth < 64; ++Depth)
            Ref = Import(Ref).Package;
        return RefName(Ref);
    }
};

// One tag of a stored list.
struct FTag
{
    std::string Name;
    uint8_t Type = 0;
    int Index = 0;
    bool bBool = false;
    std::string StructName;
    size_t Payload = 0;
    uint32_t Size = 0;
};

// Reads a tagged list from Start; true when it ends with None exactly at End. Each tag must
// be consistent with its type, so that a list is not found where there is none.
bool ReadList(const FPackageFile& P, size_t Start, size_t End, std::vector<FTag>& Tags)
{
    stored::Cursor R = P.Span(Start, End);
    Tags.clear();
    while (!R.bOver)
    {
        const int32_t NameIndex = R.Compact();
        if (!P.ValidName(NameIndex) || R.bOver)
            return false;
        FTag Tag;
        Tag.Name = P.NameOf(NameIndex);
        if (Tag.Name.compare(0, 4, "None") == 0)
            return R.At == End;
        const uint8_t Info = R.U8();
        Tag.Type = Info & 0x0F;
        const unsigned Code = (Info >> 4) & 7;
        static const uint32_t Sizes[5] = {1, 2, 4, 12, 16};
        if (Tag.Type == 10)
        {
            const int32_t StructName = R.Compact();
            if (!P.ValidName(StructName))
                return false;
            Tag.StructName = P.NameOf(StructName);
        }
        Tag.Size = Code < 5 ? (Tag.Type == 10 && Code == 0 ? 0 : Sizes[Code]) : (Code == 5 ? R.U8() : Code == 6 ? R.U16() : R.U32());
        if (Tag.Type == 3)
            Tag.bBool = (Info & 0x80) != 0;
        else if (Info & 0x80)
            Tag.Index = R.ArrayIndex();
        Tag.Payload = R.At;
        const uint32_t Payload = Tag.Type == 3 ? 0 : Tag.Size;
        if (R.bOver || Tag.Index < 0 || Tag.Index > 4096 || R.At + Payload > End)
            return false;
        stored::Cursor V = P.Span(R.At, R.At + Payload);
        switch (Tag.Type)
        {
        case 1:
            if (Tag.Size != 1)
                return false;
            break;
        case 2:
        case 4:
            if (Tag.Size != 4)
                return false;
            break;
        case 3:
            break;
        case 5:
            if (!P.ValidRef(V.Compact()) || V.At != V.End)
                return false;
            break;
        case 6:
            if (!P.ValidName(V.Compact()) || V.At != V.End)
                return false;
            break;
        case 7:
            if (Tag.Size == 0 || P.Bytes[R.At + Tag.Size - 1] != 0)
                return false;
            break;
        case 13:
        {
            const int32_t Count = V.Compact();
            const int64_t Need = Count < 0 ? -2 * static_cast<int64_t>(Count) : Count;
            if (V.bOver || static_cast<int64_t>(V.At - R.At) + Need != Tag.Size)
                return false;
            break;
        }
        case 9:
        case 10:
            break;
        default:
            return false;
        }
        R.At += Payload;
        Tags.push_back(Tag);
    }
    return false;
}

// Whether the bytes before Start end like a class's own data: the state and class fields
// (42 bytes), the dependencies (each naming a class), the imported names and, from version
// 62, the related class and the settings name.
bool ClassDataEndsAt(const FPackageFile& P, size_t Begin, size_t Start)
{
    for (size_t Q = Start >= Begin + 65536 ? Start - 65536 : Begin; Q + 42 < Start; ++Q)
    {
        stored::Cursor R = P.Span(Q + 42, Start);
        const int32_t Dependencies = R.Compact();
        if (Dependencies < 1 || Dependencies > 10000)
            continue;
        bool bOk = true;
        for (int32_t i = 0; i < Dependencies && bOk && !R.bOver; ++i)
        {
            bOk = P.IsClassRef(R.Compact());
            R.U32();
            R.U32();
        }
        const int32_t NameCount = bOk ? R.Compact() : -1;
        bOk = bOk && NameCount >= 0 && NameCount < 10000;
        for (int32_t i = 0; i < NameCount && bOk; ++i)
            bOk = P.ValidName(R.Compact());
        if (bOk && P.Version >= 62)
        {
            const int32_t Related = R.Compact();
            bOk = (Related == 0 || P.IsClassRef(Related)) && P.ValidName(R.Compact());
        }
        if (bOk && !R.bOver && R.At == Start)
            return true;
    }
    return false;
}

// The stored default list of a class export: the first list that runs to the end of the
// export's data and follows what ends like a class's own data.
bool ReadClassDefaults(const FPackageFile& P, const stored::Export& Row, std::vector<FTag>& Tags)
{
    const size_t Begin = static_cast<size_t>(Row.Offset);
    const size_t End = Begin + static_cast<size_t>(Row.Size);
    if (Row.Size <= 0 || End > P.Bytes.size())
        return false;
    for (size_t Start = Begin + 42; Start < End; ++Start)
        if (ReadList(P, Start, End, Tags) && ClassDataEndsAt(P, Begin, Start))
            return true;
    return false;
}

// ---------------------------------------------------------------------------------------------
// Declarations: properties, structs and enumerations
// ---------------------------------------------------------------------------------------------

class FCorpus;

struct FStructDef;

struct FPropertyDef
{
    std::string Name;
    std::string Kind;      // the property's class: IntProperty, ...
    int ArrayCount = 1;
    std::vector<std::string> EnumNames;
    const FStructDef* Struct = nullptr;
    bool bResolved = true;  // a struct or enumeration it names could be read
};

struct FStructDef
{
    std::string Name;
    std::vector<FPropertyDef> Members;   // the parents' first
};

// The packages of the System folder, read on demand, with the declarations they hold.
class FCorpus
{
public:
    explicit FCorpus(const std::string& SystemDir)
    {
        for (const auto& Entry : fs::directory_iterator(SystemDir))
            Files[Lower(Entry.path().stem().string())] = Entry.path().string();
    }

    const FPackageFile* Package(const std::string& Name)
    {
        const std::string Key = Lower(Name);
        auto Found = Packages.find(Key);
        if (Found != Packages.end())
            return Found->second.get();
        std::unique_ptr<FPackageFile> File;
        auto Path = Files.find(Key);
        if (Path != Files.end() && fs::path(Path->second).extension() == ".u")
        {
            File = std::make_unique<FPackageFile>();
            if (!File->Read(Path->second))
                File.reset();
        }
        return (Packages[Key] = std::move(File)).get();
    }

    // The export that a reference names, following imports into the packages of the folder.
    bool Resolve(const FPackageFile*& P, int32_t& Ref)
    {
        if (Ref > 0)
            return true;
        if (Ref == 0 || !P->ValidRef(Ref))
            return false;
        const stored::Import& Row = P->Import(Ref);
        const FPackageFile* Other = Package(P->ImportPackage(Ref));
        if (!Other)
            return false;
        const std::string Name = Lower(Row.Name);
        const std::string ClassName = Lower(Row.ClassName);
        const std::string OuterName = Row.Package != 0 ? Lower(P->RefName(Row.Package)) : "";
        for (size_t i = 0; i < Other->Exports.size(); ++i)
        {
            const int32_t Candidate = static_cast<int32_t>(i + 1);
            const stored::Export& E = Other->Exports[i];
            if (Lower(E.Name) != Name || Lower(Other->RefClassName(Candidate)) != ClassName)
                continue;
            const std::string Outer = E.Package != 0 ? Lower(Other->RefName(E.Package)) : Lower(Other->Name);
            if (Outer != OuterName && !OuterName.empty())
                continue;
            P = Other;
            Ref = Candidate;
            return true;
        }
        return false;
    }

    // The fields after an object's (empty) property list: super, next, and what follows.
    static stored::Cursor FieldReader(const FPackageFile& P, const stored::Export& Row)
    {
        stored::Cursor R = P.Span(static_cast<size_t>(Row.Offset), static_cast<size_t>(Row.Offset) + Row.Size);
        // Fields store an empty list: None alone.
        if (P.NameOf(R.Compact()).compare(0, 4, "None") != 0)
            R.bOver = true;
        return R;
    }

    FPropertyDef ReadProperty(const FPackageFile& P, int32_t Ref, int32_t* Next)
    {
        const stored::Export& Row = P.Export(Ref);
        FPropertyDef Def;
        Def.Name = Row.Name;
        Def.Kind = P.RefClassName(Ref);
        stored::Cursor R = FieldReader(P, Row);
        R.Compact();
        *Next = R.Compact();
        Def.ArrayCount = static_cast<int>(R.U16());
        R.U16();
        const uint32_t Flags = R.U32();
        R.Compact();
        if (Flags & 0x20)
            R.U16();
        if (Def.Kind == "ByteProperty")
        {
            int32_t EnumRef = R.Compact();
            const FPackageFile* EnumPkg = &P;
            if (EnumRef != 0 && Resolve(EnumPkg, EnumRef))
            {
                stored::Cursor E = FieldReader(*EnumPkg, EnumPkg->Export(EnumRef));
                E.Compact();
                E.Compact();
                const int32_t Count = E.Compact();
                for (int32_t i = 0; i < Count && !E.bOver; ++i)
                    Def.EnumNames.push_back(EnumPkg->NameOf(E.Compact()));
            }
            else if (EnumRef != 0)
            {
                Def.bResolved = false;
            }
        }
        else if (Def.Kind == "StructProperty")
        {
            int32_t StructRef = R.Compact();
            const FPackageFile* StructPkg = &P;
            Def.Struct = Resolve(StructPkg, StructRef) ? Struct(*StructPkg, StructRef) : nullptr;
            Def.bResolved = Def.Struct != nullptr;
        }
        return Def;
    }

    const FStructDef* Struct(const FPackageFile& P, int32_t Ref)
    {
        const std::string Key = P.Name + "." + std::to_string(Ref);
        auto Found = Structs.find(Key);
        if (Found != Structs.end())
            return Found->second.get();
        Structs[Key] = nullptr;   // a struct that holds itself ends here
        auto Def = std::make_unique<FStructDef>();
        Def->Name = P.RefName(Ref);
        stored::Cursor R = FieldReader(P, P.Export(Ref));
        int32_t SuperRef = R.Compact();
        R.Compact();
        R.Compact();
        int32_t Child = R.Compact();
        const FPackageFile* SuperPkg = &P;
        if (SuperRef != 0)
        {
            const FStructDef* Super = Resolve(SuperPkg, SuperRef) ? Struct(*SuperPkg, SuperRef) : nullptr;
            if (!Super)
                return nullptr;
            Def->Members = Super->Members;
        }
        for (int Steps = 0; Child > 0 && Steps < 1000; ++Steps)
        {
            int32_t Next = 0;
            const std::string Kind = P.RefClassName(Child);
            if (Kind.size() > 8 && Kind.compare(Kind.size() - 8, 8, "Property") == 0)
                Def->Members.push_back(ReadProperty(P, Child, &Next));
            else
            {
                stored::Cursor F = FieldReader(P, P.Export(Child));
                F.Compact();
                Next = F.Compact();
            }
            Child = Next;
        }
        return (Structs[Key] = std::move(Def)).get();
    }

    std::map<std::string, std::string> Files;

private:
    std::map<std::string, std::unique_ptr<FPackageFile>> Packages;
    std::map<std::string, std::unique_ptr<FStructDef>> Structs;
};

// ---------------------------------------------------------------------------------------------
// Texts of stored values
// ---------------------------------------------------------------------------------------------

std::string FloatText(float Value)
{
    char Text[64];
    std::snprintf(Text, sizeof(Text), "%f", static_cast<double>(Value));
    return Text;
}

// Member texts of a struct value, each "Name=Value"; false when the value cannot be decoded.
bool StructMembers(const FPackageFile& P, stored::Cursor& R, const FStructDef& Def, std::vector<std::string>& Members);

// The text of one value read untagged (a struct member) or from a payload, as the class export
// writes it; Zero is set when it is its type's zero value.
bool ValueText(const FPackageFile& P, stored::Cursor& R, const FPropertyDef& Def, std::string& Text, bool& bZero)
{
    const std::string& Kind = Def.Kind;
    if (Kind == "ByteProperty")
    {
        const uint8_t V = R.U8();
        bZero = V == 0;
        Text = V < Def.EnumNames.size() ? Def.EnumNames[V] : std::to_string(V);
    }
    else if (Kind == "IntProperty")
    {
        const int32_t V = static_cast<int32_t>(R.U32());
        bZero = V == 0;
        Text = std::to_string(V);
    }
    else if (Kind == "BoolProperty")
    {
        const uint8_t V = R.U8();
        bZero = V == 0;
        Text = V ? "True" : "False";
    }
    else if (Kind == "FloatProperty")
    {
        const uint32_t Raw = R.U32();
        float V;
        std::memcpy(&V, &Raw, 4);
        bZero = V == 0.0f;
        Text = FloatText(V);
    }
    else if (Kind == "NameProperty")
    {
        const int32_t Index = R.Compact();
        bZero = Lower(P.NameOf(Index)) == "none";
        Text = "\"" + P.NameOf(Index) + "\"";
    }
    else if (Kind == "ObjectProperty" || Kind == "ClassProperty")
    {
        const int32_t Ref = R.Compact();
        bZero = Ref == 0;
        Text = Ref == 0 ? "None" : P.RefClassName(Ref) + "'" + P.RefPath(Ref) + "'";
    }
    else if (Kind == "StrProperty")
    {
        const int32_t Count = R.Compact();
        std::string Value;
        if (Count < 0)
        {
            const size_t Units = static_cast<size_t>(-static_cast<int64_t>(Count));
            if (R.At + 2 * Units > R.End)
                return false;
            size_t Length = 0;
            while (Length < Units && (P.Bytes[R.At + 2 * Length] | P.Bytes[R.At + 2 * Length + 1]) != 0)
                ++Length;
            Value = Utf16ToUtf8(&P.Bytes[R.At], Length);
            R.At += 2 * Units;
        }
        else
        {
            for (int32_t i = 0; i < Count; ++i)
                Value += static_cast<char>(R.U8());
            Value = Latin1ToUtf8(Value.c_str());
        }
        bZero = Value.empty();
        Text = "\"" + Value + "\"";
    }
    else if (Kind == "StructProperty" && Def.Struct)
    {
        std::vector<std::string> Members;
        if (!StructMembers(P, R, *Def.Struct, Members))
            return false;
        bZero = Members.empty();
        Text.clear();
        for (const std::string& Member : Members)
            Text += (Text.empty() ? "(" : ",") + Member;
        if (!Text.empty())
            Text += ")";
    }
    else
    {
        return false;
    }
    return !R.bOver;
}

bool StructMembers(const FPackageFile& P, stored::Cursor& R, const FStructDef& Def, std::vector<std::string>& Members)
{
    for (const FPropertyDef& Member : Def.Members)
    {
        if (!Member.bResolved)
            return false;
        for (int j = 0; j < Member.ArrayCount; ++j)
        {
            std::string Text;
            bool bZero = false;
            if (!ValueText(P, R, Member, Text, bZero))
                return false;
            if (!bZero)
                Members.push_back(Member.Name + "=" + Text);
        }
    }
    return true;
}

// A stored tag seen through the property the class chain declares for it, if any.
struct FValue
{
    const FTag* Tag = nullptr;
    std::string Text;          // the text the export must write
    bool bZero = false;        // equal to the type's zero value
    bool bDecoded = false;
};

FPropertyDef KindFromTag(const FTag& Tag)
{
    static const char* const Kinds[] = {"",          "ByteProperty", "IntProperty",    "BoolProperty", "FloatProperty",
                                        "ObjectProperty", "NameProperty", "StringProperty", "",  "ArrayProperty",
                                        "StructProperty", "",            "",               "StrProperty"};
    FPropertyDef Def;
    Def.Kind = Tag.Type < 14 ? Kinds[Tag.Type] : "";
    return Def;
}

FValue DecodeTag(const FPackageFile& P, const FTag& Tag, const FPropertyDef& Def, FCorpus& Corpus)
{
    FValue Value;
    Value.Tag = &Tag;
    if (Tag.Type == 3)
    {
        Value.Text = Tag.bBool ? "True" : "False";
        Value.bZero = !Tag.bBool;
        Value.bDecoded = true;
        return Value;
    }
    if (Tag.Type == 7)
    {
        std::string Text(reinterpret_cast<const char*>(&P.Bytes[Tag.Payload]), Tag.Size - 1);
        Value.Text = "\"" + Latin1ToUtf8(Text.c_str()) + "\"";
        Value.bZero = Text.c_str()[0] == 0;
        Value.bDecoded = true;
        return Value;
    }
    FPropertyDef Kind = Def;
    if (Tag.Type == 10 && !Kind.Struct)
    {
        // A struct the chain does not declare: the first struct of its name in Core or Engine.
        for (const char* Home : {"Core", "Engine"})
        {
            const FPackageFile* Pkg = Corpus.Package(Home);
            for (size_t i = 0; Pkg && !Kind.Struct && i < Pkg->Exports.size(); ++i)
                if (Pkg->RefClassName(static_cast<int32_t>(i + 1)) == "Struct" &&
                    Lower(Pkg->Exports[i].Name) == Lower(Tag.StructName))
                    Kind.Struct = Corpus.Struct(*Pkg, static_cast<int32_t>(i + 1));
        }
        Kind.Kind = "StructProperty";
    }
    stored::Cursor R = P.Span(Tag.Payload, Tag.Payload + Tag.Size);
    Value.bDecoded = ValueText(P, R, Kind, Value.Text, Value.bZero) && R.At == R.End;
    return Value;
}

// The block's lines by lower-case "name" or "name(i)", values as UTF-8.
std::map<std::string, std::string> BlockLines(const std::string& File)
{
    std::string Text;
    if (File.size() >= 2 && static_cast<uint8_t>(File[0]) == 0xFF && static_cast<uint8_t>(File[1]) == 0xFE)
        Text = Utf16ToUtf8(reinterpret_cast<const uint8_t*>(File.data()) + 2, (File.size() - 2) / 2);
    else
        Text = Latin1ToUtf8(File);
    std::map<std::string, std::string> Lines;
    const size_t Block = Text.rfind("\ndefaultproperties\r\n{\r\n");
    size_t Start = Block == std::string::npos ? (Text.compare(0, 18, "defaultproperties\r") == 0 ? 0 : Text.size())
                                              : Block + 1;
    while (Start < Text.size())
    {
        size_t End = Text.find("\r\n", Start);
        if (End == std::string::npos)
            End = Text.size();
        const std::string Line = Text.substr(Start, End - Start);
        const size_t Equals = Line.find('=');
        if (!Line.empty() && Line[0] == '\t' && Equals != std::string::npos)
            Lines[Lower(Line.substr(1, Equals - 1))] = Line.substr(Equals + 1);
        Start = End + 2;
    }
    return Lines;
}

// Whether two value texts are the same; names and object paths compare without case.
bool SameText(const FValue& Value, const std::string& Written)
{
    if (Value.Text == Written)
        return true;
    const uint8_t Type = Value.Tag->Type;
    return (Type == 5 || Type == 6 || Type == 10) && Lower(Value.Text) == Lower(Written);
}

bool IsZeroText(const std::string& Text)
{
    return Text == "0" || Text == "0.000000" || Text == "False" || Text == "None" || Text == "\"\"" ||
           Lower(Text) == "\"none\"";
}

// The members of a struct text "(A=1,B=2)".
std::vector<std::string> SplitMembers(const std::string& Text)
{
    std::vector<std::string> Members;
    if (Text.size() < 2 || Text.front() != '(' || Text.back() != ')')
        return Members;
    size_t Start = 1;
    while (Start < Text.size() - 1)
    {
        size_t End = Text.find(',', Start);
        if (End == std::string::npos || End > Text.size() - 1)
            End = Text.size() - 1;
        Members.push_back(Text.substr(Start, End - Start));
        Start = End + 1;
    }
    return Members;
}

// A struct line holds members that differ from what it is compared with: each written member
// is a stored non-zero member or a zero; for a property the class does not know, a value of
// all zeros names every member.
bool StructLineFits(const FValue& Value, const std::string& Written, bool bKnown)
{
    const std::vector<std::string> Stored = SplitMembers(Value.Text);
    const std::vector<std::string> Lines = SplitMembers(Written);
    if (Lines.empty() || (!bKnown && !Value.bZero))
        return false;
    for (const std::string& Member : Lines)
    {
        const size_t Equals = Member.find('=');
        const bool bZero = Equals != std::string::npos && IsZeroText(Member.substr(Equals + 1));
        bool bStored = false;
        for (const std::string& S : Stored)
            bStored = bStored || Lower(S) == Lower(Member);
        if (!bStored && !bZero)
            return false;
        if (!bKnown && !bZero)
            return false;
    }
    return true;
}

// The decoded text of a file: UTF-16LE after a byte-order mark, else Latin-1; as UTF-8.
std::string DecodedFile(const std::vector<uint8_t>& File, bool& bUtf16)
{
    bUtf16 = File.size() >= 2 && File[0] == 0xFF && File[1] == 0xFE;
    if (bUtf16)
        return Utf16ToUtf8(File.data() + 2, (File.size() - 2) / 2);
    return Latin1ToUtf8(std::string(File.begin(), File.end()));
}

// The source text a class stores in its text buffer, as UTF-8: after the (empty) property
// list and two 32-bit values, a count n and n bytes, or -n 16-bit units, up to the zero.
// bBeyondLatin1 tells whether a 16-bit text holds a character beyond Latin-1.
bool StoredSource(const FPackageFile& P, int32_t ClassRef, std::string& Text, bool& bBeyondLatin1)
{
    bBeyondLatin1 = false;
    for (size_t k = 0; k < P.Exports.size(); ++k)
    {
        const stored::Export& E = P.Exports[k];
        if (E.Package != ClassRef || P.RefClassName(static_cast<int32_t>(k + 1)) != "TextBuffer" ||
            E.Name != "ScriptText" || E.Size <= 0)
            continue;
        stored::Cursor R = P.Span(static_cast<size_t>(E.Offset), static_cast<size_t>(E.Offset) + E.Size);
        R.Compact();
        R.U32();
        R.U32();
        const int32_t Count = R.Compact();
        if (Count < 0)
        {
            size_t Length = 0;
            const size_t Units = static_cast<size_t>(-static_cast<int64_t>(Count));
            if (R.At + 2 * Units > R.End)
                return false;
            for (; Length < Units && (P.Bytes[R.At + 2 * Length] | P.Bytes[R.At + 2 * Length + 1]) != 0; ++Length)
                if (P.Bytes[R.At + 2 * Length + 1] != 0)
                    bBeyondLatin1 = true;
            Text = Utf16ToUtf8(&P.Bytes[R.At], Length);
            return true;
        }
        std::string Raw;
        for (int32_t i = 0; i < Count && R.At < R.End && P.Bytes[R.At] != 0; ++i)
            Raw += static_cast<char>(R.U8());
        Text = Latin1ToUtf8(Raw);
        return true;
    }
    return false;
}

struct FClassInfo
{
    const FPackageFile* Pkg = nullptr;
    int32_t Ref = 0;
    std::vector<FTag> Tags;
    bool bListFound = false;
};

struct FFigures
{
    int Stored = 0;             // stored values
    int Written = 0;            // written with their stored text
    int EqualToDefault = 0;     // equal to what they are compared with, and not written: a fault
    int Replaced = 0;           // an earlier tag of an element that a later tag sets again
    int AbsentReference = 0;    // a known property's reference into a package that is absent
    int Unwritable = 0;         // a dynamic array or undecodable struct of an unknown property
    int Missing = 0;            // anything else: a fault
    int ListsNotFound = 0;
    int Sources = 0;            // stored source texts found at the start of their class's file
    int WideSources = 0;        // of them stored as 16-bit text
};

} // namespace

TEST(ClassDefaultsCorpusTest, EveryStoredDefaultIsWrittenWithItsStoredText)
{
    START_CORPUS_GAME();
    const std::string SystemDir = CorpusDir + "/System";
    FCorpus Corpus(SystemDir);
    std::set<std::string> Present;   // packages of every folder of the game, lower case
    for (const char* Folder : {"System", "Textures", "Sounds", "Music", "Maps"})
        if (fs::is_directory(CorpusDir + "/" + Folder))
            for (const auto& Entry : fs::directory_iterator(CorpusDir + "/" + Folder))
                Present.insert(Lower(Entry.path().stem().string()));

    TempDir Out;
    std::map<std::string, FFigures> Figures;
    std::vector<std::string> Faults;
    std::vector<std::string> Packages;
    for (const auto& File : Corpus.Files)
        if (fs::path(File.second).extension() == ".u")
            Packages.push_back(fs::path(File.second).stem().string());
    std::sort(Packages.begin(), Packages.end());
    ASSERT_FALSE(Packages.empty());

    for (const std::string& PackageName : Packages)
    {
        FFigures& F = Figures[PackageName];
        const FPackageFile* P = Corpus.Package(PackageName);
        ASSERT_NE(nullptr, P) << PackageName;
        UPackage* Pkg = UPackage::StaticLoadPackage(PackageName.c_str());
        ASSERT_NE(nullptr, Pkg) << PackageName;
        const std::string Dir = Out.File(PackageName);
        fs::create_directories(Dir);
        {
            LogCapture Quiet;
            for (FExport& Row : Pkg->Exports)
                if (Row.Class == 0)
                    if (UObject* Class = UObject::StaticLoadObject(Pkg, &Row, UClass::ObjectClass, nullptr, true))
                        Class->ExportToFile(Dir.c_str(), "uc");
        }

        for (size_t i = 0; i < P->Exports.size(); ++i)
        {
            const stored::Export& Row = P->Exports[i];
            const std::string ClassName = Row.Name;
            // Rows named None hold nothing.
            if (Row.Class != 0 || Row.Size <= 0 || Lower(ClassName) == "none")
                continue;
            std::vector<FTag> Tags;
            if (!ReadClassDefaults(*P, Row, Tags))
            {
                ++F.ListsNotFound;
                Faults.push_back(PackageName + "." + ClassName + ": no stored list found");
                continue;
            }
            const std::vector<uint8_t> Written = ReadFileBytes(Dir + "/" + ClassName + ".uc");

            // The file starts with the stored source text, whole; one that holds characters
            // beyond Latin-1 is UTF-16.
            std::string Source;
            bool bBeyondLatin1 = false;
            if (StoredSource(*P, static_cast<int32_t>(i + 1), Source, bBeyondLatin1))
            {
                bool bUtf16 = false;
                const std::string FileText = DecodedFile(Written, bUtf16);
                if (FileText.compare(0, Source.size(), Source) == 0 && (bUtf16 || !bBeyondLatin1) &&
                    FileText.compare(Source.size(), 19, "defaultproperties\r\n") == 0)
                {
                    ++F.Sources;
                    F.WideSources += bBeyondLatin1 ? 1 : 0;
                }
                else
                {
                    ++F.Missing;
                    Faults.push_back(PackageName + "." + ClassName + ": the file does not start with its stored source");
                }
            }
            if (Tags.empty())
                continue;
            const std::map<std::string, std::string> Lines =
                BlockLines(std::string(Written.begin(), Written.end()));

            // The chain of classes the tags are looked up in, as far as the folder holds it.
            struct FLevel
            {
                const FPackageFile* Pkg;
                int32_t Ref;
                std::vector<FTag> Tags;
            };
            std::vector<FLevel> Chain{{P, static_cast<int32_t>(i + 1), Tags}};
            while (Chain.size() < 64)
            {
                const FPackageFile* SuperPkg = Chain.back().Pkg;
                int32_t SuperRef = SuperPkg->Export(Chain.back().Ref).Super;
                if (SuperRef == 0)
                    break;
                if (!Corpus.Resolve(SuperPkg, SuperRef))
                    break;
                FLevel Level{SuperPkg, SuperRef, {}};
                ReadClassDefaults(*SuperPkg, SuperPkg->Export(SuperRef), Level.Tags);
                Chain.push_back(Level);
            }

            for (size_t t = 0; t < Tags.size(); ++t)
            {
                const FTag& Tag = Tags[t];
                ++F.Stored;
                // The property the chain declares under the tag's name.
                FPropertyDef Def = KindFromTag(Tag);
                size_t Declarer = Chain.size();
                for (size_t c = 0; c < Chain.size() && Declarer == Chain.size(); ++c)
                {
                    const FPackageFile& CP = *Chain[c].Pkg;
                    for (size_t k = 0; k < CP.Exports.size(); ++k)
                    {
                        const stored::Export& E = CP.Exports[k];
                        const int32_t Ref = static_cast<int32_t>(k + 1);
                        const std::string Kind = CP.RefClassName(Ref);
                        if (E.Package == Chain[c].Ref && Kind.size() > 8 &&
                            Kind.compare(Kind.size() - 8, 8, "Property") == 0 &&
                            Lower(E.Name) == Lower(Tag.Name))
                        {
                            int32_t Next = 0;
                            Def = Corpus.ReadProperty(CP, Ref, &Next);
                            Declarer = c;
                            break;
                        }
                    }
                }
                const bool bKnown = Declarer < Chain.size();
                // A tag of another type than its property is read by its own type.
                const std::string TagKind = KindFromTag(Tag).Kind;
                if (TagKind != Def.Kind && !(Tag.Type == 5 && Def.Kind == "ClassProperty") &&
                    !(Tag.Type == 7 && Def.Kind == "StrProperty"))
                    Def = KindFromTag(Tag);
                const FValue Value = DecodeTag(*P, Tag, Def, Corpus);
                const std::string Where = PackageName + "." + ClassName + "." + Tag.Name + "(" +
                                          std::to_string(Tag.Index) + ")";
                if (!Value.bDecoded)
                {
                    if (!bKnown)
                        ++F.Unwritable;
                    else
                    {
                        ++F.Missing;
                        Faults.push_back(Where + ": stored value the test cannot decode");
                    }
                    continue;
                }

                // What it is compared with: zero for the class's own properties, else the
                // nearest parent's stored value; unknown properties are always written.
                bool bEqualToBase = false;
                bool bBaseAbsent = false;   // the parent's value is a reference into an absent package
                if (bKnown)
                {
                    std::string Base;
                    bool bBaseZero = true;
                    for (size_t c = 1; c < Chain.size() && Declarer > 0; ++c)
                    {
                        const FTag* Found = nullptr;
                        for (const FTag& Other : Chain[c].Tags)
                            if (Lower(Other.Name) == Lower(Tag.Name) && Other.Index == Tag.Index)
                                Found = &Other;
                        if (Found)
                        {
                            const FValue Parent = DecodeTag(*Chain[c].Pkg, *Found, Def, Corpus);
                            if (Found->Type == 5)
                            {
                                stored::Cursor R = Chain[c].Pkg->Span(Found->Payload, Found->Payload + Found->Size);
                                const int32_t Ref = R.Compact();
                                bBaseAbsent = Ref < 0 && Present.count(Lower(Chain[c].Pkg->ImportPackage(Ref))) == 0;
                            }
                            Base = Parent.Text;
                            bBaseZero = Parent.bZero;
                            break;
                        }
                    }
                    bEqualToBase = bBaseZero ? Value.bZero : Lower(Base) == Lower(Value.Text);
                    // Struct members are written where they differ from the parent's.
                    if (Tag.Type == 10 && !bBaseZero && !bEqualToBase)
                        bEqualToBase = false;
                }
                // Later tags of the same element replace earlier ones.
                bool bReplaced = false;
                for (size_t Later = t + 1; Later < Tags.size() && bKnown; ++Later)
                    bReplaced = bReplaced || (Lower(Tags[Later].Name) == Lower(Tag.Name) && Tags[Later].Index == Tag.Index);

                const std::string Key = Lower(Tag.Name);
                auto Line = Lines.find(Key + "(" + std::to_string(Tag.Index) + ")");
                if (Line == Lines.end() && Tag.Index == 0)
                    Line = Lines.find(Key);
                if (Line != Lines.end() &&
                    (SameText(Value, Line->second) || (Tag.Type == 10 && StructLineFits(Value, Line->second, bKnown))))
                {
                    ++F.Written;
                    continue;
                }
                if (bReplaced)
                {
                    ++F.Replaced;
                    continue;
                }
                if (bEqualToBase)
                {
                    ++F.EqualToDefault;
                    Faults.push_back(Where + ": stored " + Value.Text + ", equal to its parent's value, not written");
                    continue;
                }
                if (bBaseAbsent)
                {
                    ++F.AbsentReference;
                    continue;
                }
                if (bKnown && Tag.Type == 5)
                {
                    stored::Cursor R = P->Span(Tag.Payload, Tag.Payload + Tag.Size);
                    const int32_t Ref = R.Compact();
                    if (Ref < 0 && Present.count(Lower(P->ImportPackage(Ref))) == 0)
                    {
                        ++F.AbsentReference;
                        continue;
                    }
                }
                ++F.Missing;
                Faults.push_back(Where + ": stored " + Value.Text + " (type " + std::to_string(Tag.Type) + "), written " +
                                 (Line == Lines.end() ? std::string("nothing") : Line->second));
            }
        }
    }

    FFigures Total;
    printf("%-22s %7s %7s %7s %7s %7s %7s %7s %7s\n", "package", "stored", "written", "replace", "default",
           "absent", "counted", "missing", "sources");
    for (const auto& Entry : Figures)
    {
        const FFigures& F = Entry.second;
        printf("%-22s %7d %7d %7d %7d %7d %7d %7d %7d\n", Entry.first.c_str(), F.Stored, F.Written, F.Replaced,
               F.EqualToDefault, F.AbsentReference, F.Unwritable, F.Missing, F.Sources);
        Total.Stored += F.Stored;
        Total.Written += F.Written;
        Total.EqualToDefault += F.EqualToDefault;
        Total.Replaced += F.Replaced;
        Total.AbsentReference += F.AbsentReference;
        Total.Unwritable += F.Unwritable;
        Total.Missing += F.Missing;
        Total.ListsNotFound += F.ListsNotFound;
        Total.Sources += F.Sources;
        Total.WideSources += F.WideSources;
    }
    printf("%-22s %7d %7d %7d %7d %7d %7d %7d %7d\n", "all", Total.Stored, Total.Written, Total.Replaced,
           Total.EqualToDefault, Total.AbsentReference, Total.Unwritable, Total.Missing, Total.Sources);
    printf("(replace: a later tag sets the element again; default: equal to what it is compared with, not\n"
           " written; absent: a known property's reference into an absent\n"
           " package; counted: not writable from its tag, counted as unwritten; sources: %d of them 16-bit\n"
           " text with characters beyond Latin-1)\n",
           Total.WideSources);
    for (size_t i = 0; i < Faults.size() && i < 40; ++i)
        printf("  %s\n", Faults[i].c_str());
    fflush(stdout);

    EXPECT_GT(Total.Stored, 1000);
    EXPECT_EQ(0, Total.ListsNotFound);
    EXPECT_EQ(0, Total.Missing);
    // A value that the class's own list sets is written even where it equals its parent's.
    EXPECT_EQ(0, Total.EqualToDefault);
    // A reference into an absent package writes its stored class and path.
    EXPECT_EQ(0, Total.AbsentReference);
}
