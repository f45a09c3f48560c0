// Values that property lists store under names the object's class does not know, kept per
// object and written from their tags alone.
#include <cstdio>
#include <cstring>
#include <set>
#include <unordered_map>
#include <vector>

#include "kestrel/object/UClass.h"
#include "kestrel/object/UProperty.h"
#include "kestrel/package/UPackage.h"

namespace
{

// Kept beside the objects rather than in them: objects are copied byte for byte (clones,
// grown default objects), and a copy must not share what it does not own.
std::unordered_map<const UObject*, FStoredValues>& StoredValueTable()
{
    static auto* Table = new std::unordered_map<const UObject*, FStoredValues>;   // used at exit too
    return *Table;
}

// The elements each default object's own lists assigned, as (property, element) pairs.
typedef std::set<std::pair<const UProperty*, int32_t>> FAssignedElements;
std::unordered_map<const UObject*, FAssignedElements>& AssignedTable()
{
    static auto* Table = new std::unordered_map<const UObject*, FAssignedElements>;   // used at exit too
    return *Table;
}

// Deeper outer chains than this only come from a chain that loops.
constexpr int MaxOuterDepth = 64;

// The name of the row an object reference names, as the package stores it.
const char* RowName(UPackage* Pkg, int32_t Ref)
{
    const char* Text = Pkg->ResolveNameFromObjRef(Ref);
    return Text ? Text : "None";
}

// Whether a reference names a row of the package's tables.
bool InTables(UPackage* Pkg, int32_t Ref)
{
    return Ref >= 0 ? static_cast<uint32_t>(Ref) <= Pkg->Exports.Size()
                    : static_cast<uint32_t>(-static_cast<int64_t>(Ref)) <= Pkg->Imports.Size();
}

// An object reference by its stored name: Class'Pkg.Name' for a class, else the class's
// name and the full path, as the texts of object and class properties read.
void AppendReferenceText(FString& Out, UPackage* Pkg, int32_t Ref)
{
    if (Ref == 0)
    {
        Out += "None";
        return;
    }
    const char* ClassText = "Class";
    basalt::Array<const char*> Path;
    if (Ref > 0)
    {
        FExport* Row = Pkg->GetExport(static_cast<unsigned>(Ref - 1));
        if (Row->Class != 0 && InTables(Pkg, Row->Class))
            ClassText = RowName(Pkg, Row->Class);
        Path.PushBack(RowName(Pkg, Ref));
        for (int32_t Outer = Row->Package; Outer > 0 && InTables(Pkg, Outer) && Path.Size() < MaxOuterDepth;
             Outer = Pkg->GetExport(static_cast<unsigned>(Outer - 1))->Package)
            Path.PushBack(RowName(Pkg, Outer));
        Path.PushBack(Pkg->Name.Data());
    }
    else
    {
        FImport* Row = Pkg->GetImport(static_cast<unsigned>(-static_cast<int64_t>(Ref) - 1));
        const char* Stored = Pkg->ResolveNameFromIdx(Row->ClassName);
        ClassText = Stored ? Stored : "None";
        Path.PushBack(RowName(Pkg, Ref));
        for (int32_t Outer = Row->Package; Outer < 0 && InTables(Pkg, Outer) && Path.Size() < MaxOuterDepth;
             Outer = Pkg->GetImport(static_cast<unsigned>(-static_cast<int64_t>(Outer) - 1))->Package)
            Path.PushBack(RowName(Pkg, Outer));
    }
    Out += ClassText;
    Out += '\'';
    for (uint32_t i = Path.Size(); i-- > 0;)
    {
        Out += Path[i];
        if (i != 0)
            Out += '.';
    }
    Out += '\'';
}

// Reads the compact index at the start of Bytes; false when it runs past them.
bool ReadCompact(const basalt::Array<uint8_t>& Bytes, uint32_t& Pos, int32_t& Value)
{
    if (Pos >= Bytes.Size())
        return false;
    const uint8_t First = Bytes[Pos++];
    uint32_t Magnitude = First & 0x3F;
    if (First & 0x40)
    {
        int Shift = 6;
        for (int i = 0; i < 4; ++i, Shift += 7)
        {
            if (Pos >= Bytes.Size())
                return false;
            const uint8_t Next = Bytes[Pos++];
            Magnitude |= static_cast<uint32_t>(Next & (i == 3 ? 0xFF : 0x7F)) << Shift;
            if (!(Next & 0x80))
                break;
        }
    }
    Value = (First & 0x80) ? -static_cast<int32_t>(Magnitude) : static_cast<int32_t>(Magnitude);
    return true;
}

// Struct declarations of the loaded packages by name; the first laid out of a name serves.
UStruct* FindLoadedStruct(const FHash& Hash)
{
    static basalt::Array<UObject*>* IndexedPool = nullptr;
    static uint32_t Indexed = 0;
    static auto* ByHash = new std::unordered_map<uint64_t, std::vector<UStruct*>>;
    basalt::Array<UObject*>* Pool = UObject::ObjectPool;
    if (!Pool || !UStruct::ObjectClass)
        return nullptr;
    if (Pool != IndexedPool || Pool->Size() < Indexed)
    {
        ByHash->clear();
        IndexedPool = Pool;
        Indexed = 0;
    }
    auto Key = [](const FHash& H) { return (static_cast<uint64_t>(H.FNV1A) << 32) | H.FNV1; };
    for (; Indexed < Pool->Size(); ++Indexed)
    {
        UObject* Object = (*Pool)[Indexed];
        if (Object && Object->Class == UStruct::ObjectClass)
            (*ByHash)[Key(Object->Name.Hash())].push_back(static_cast<UStruct*>(Object));
    }
    const auto Found = ByHash->find(Key(Hash));
    if (Found == ByHash->end())
        return nullptr;
    for (UStruct* Struct : Found->second)
        if (UObject::StaticIsLive(Struct) && Struct->Class == UStruct::ObjectClass && Struct->bLaidOut &&
            Struct->StructSize > 0 && Struct->Name.Hash() == Hash)
            return Struct;
    return nullptr;
}

// The text of a member that holds its type's zero value, for a struct written whole; false
// for members whose zero writes nothing (structs and arrays).
bool AppendZeroText(FString& Out, UProperty* Member)
{
    UClass* Kind = Member->Class;
    if (Kind == UFloatProperty::ObjectClass)
        Out += "0.000000";
    else if (Kind == UBoolProperty::ObjectClass)
        Out += "False";
    else if (Kind == UIntProperty::ObjectClass)
        Out += "0";
    else if (Kind == UByteProperty::ObjectClass)
    {
        UEnum* Enum = static_cast<UByteProperty*>(Member)->Enum;
        Out += Enum && Enum->ValueNames.Size() > 0 && Enum->ValueNames[0] ? Enum->ValueNames[0] : "0";
    }
    else if (Kind == UNameProperty::ObjectClass)
        Out += "\"None\"";
    else if (Kind == UStrProperty::ObjectClass || Kind == UStringProperty::ObjectClass)
        Out += "\"\"";
    else if (Kind == UObjectProperty::ObjectClass || Kind == UClassProperty::ObjectClass)
        Out += "None";
    else
        return false;
    return true;
}

// A struct of zeros: every member by name, the parents' first, as the text of a non-zero value
// lists them, since it may stand for a parent's other default.
void AppendZeroStructText(FString& Out, UStruct* Struct)
{
    Out += '(';
    const uint32_t Start = Out.Size();
    basalt::Array<UStruct*> Chain;
    for (UField* S = Struct; S && Chain.Size() < 32 && S->IsA(UStruct::ObjectClass) && !S->IsA(UClass::ObjectClass);
         S = S->SuperField)
        Chain.PushBack(static_cast<UStruct*>(S));
    for (uint32_t c = Chain.Size(); c-- > 0;)
    {
        for (UField* Child = Chain[c]->Children; Child; Child = Child->Next)
        {
            if (!Child->IsA(UProperty::ObjectClass))
                continue;
            UProperty* Member = static_cast<UProperty*>(Child);
            for (int j = 0; j < Member->ArrayCount && j < 256; ++j)
            {
                FString Zero;
                if (!AppendZeroText(Zero, Member))
                    continue;
                Out += Member->Name.Data();
                Out += '=';
                Out += Zero;
                Out += ',';
            }
        }
    }
    if (Out.Size() > Start)
        Out.PopBack();
    Out += ')';
}

// A struct value read through the layout of the loaded struct of its stored name, written as
// a struct property of that type writes it; a value of all zeros names every member, since
// it may stand for a parent's other default. False when no loaded package declares the
// struct, or its layout does not read exactly the stored bytes.
bool AppendStructText(FString& Out, UPackage* Pkg, const FStoredValue& Value)
{
    FNameEntry* Entry = Value.StructName >= 0 ? Pkg->GetNameEntry(static_cast<unsigned>(Value.StructName)) : nullptr;
    UStruct* Struct = Entry ? FindLoadedStruct(Entry->Hash) : nullptr;
    FPackageFileIn* In = Pkg->GetStream();
    if (!Struct || !In)
        return false;
    if (Struct->StructSize > 0xFFFF)
    {
        // Too large to be read as a value: only a value of all zeros, written member by member.
        for (uint8_t Byte : Value.Payload)
            if (Byte != 0)
                return false;
        AppendZeroStructText(Out, Struct);
        return true;
    }

    UStructProperty Reader;
    Reader.Class = UStructProperty::ObjectClass;
    Reader.Name = Value.Name;
    Reader.Struct = Struct;
    Struct->AddRef();   // the reader drops it again
    Reader.ArrayCount = 1;
    Reader.ElementSize = static_cast<uint16_t>(Struct->StructSize);
    Reader.Offset = 0;
    std::vector<uint8_t> Memory(Struct->StructSize, 0);

    const uint32_t Saved = In->Tell();
    In->Seek(static_cast<int>(Value.PayloadPos), basalt::SeekBegin);
    const bool bRead = Reader.LoadDefaultProperty(Memory.data(), *In, -1, 0);
    const uint32_t Consumed = In->Tell() - Value.PayloadPos;
    In->Seek(static_cast<int>(Saved), basalt::SeekBegin);
    if (!bRead || Consumed != Value.Payload.Size())
        return false;

    UObject* Base = reinterpret_cast<UObject*>(Memory.data());
    FString Text;
    Reader.GetText(Text, Base, nullptr, 0);
    if (Text.IsEmpty())
        AppendZeroStructText(Text, Struct);
    Out += Text;
    return true;
}

// The text of one stored value; false when its tag does not tell enough to write it.
bool AppendValueText(FString& Out, UPackage* Pkg, const FStoredValue& Value, bool& bWide)
{
    const basalt::Array<uint8_t>& Bytes = Value.Payload;
    const uint32_t Size = Bytes.Size();
    char Number[64];
    switch (Value.Type)
    {
    case PROP_Bool:
        Out += Value.bBoolValue ? "True" : "False";
        return true;
    case PROP_Byte:
        if (Size != 1)
            return false;
        std::snprintf(Number, sizeof(Number), "%u", static_cast<unsigned>(Bytes[0]));
        Out += Number;
        return true;
    case PROP_Int:
    case PROP_Float:
    {
        if (Size != 4)
            return false;
        uint32_t Raw = 0;
        std::memcpy(&Raw, Bytes.Data(), 4);
        if (Value.Type == PROP_Int)
        {
            std::snprintf(Number, sizeof(Number), "%d", static_cast<int32_t>(Raw));
        }
        else
        {
            float F = 0;
            std::memcpy(&F, &Raw, 4);
            std::snprintf(Number, sizeof(Number), "%f", static_cast<double>(F));
        }
        Out += Number;
        return true;
    }
    case PROP_Name:
    {
        uint32_t Pos = 0;
        int32_t Index = 0;
        FNameEntry* Entry = nullptr;
        if (!ReadCompact(Bytes, Pos, Index) || Pos != Size || Index < 0 ||
            !(Entry = Pkg->GetNameEntry(static_cast<unsigned>(Index))))
            return false;
        Out += '"';
        Out += Entry->Data;
        Out += '"';
        return true;
    }
    case PROP_Object:
    {
        uint32_t Pos = 0;
        int32_t Ref = 0;
        if (!ReadCompact(Bytes, Pos, Ref) || Pos != Size || !InTables(Pkg, Ref))
            return false;
        AppendReferenceText(Out, Pkg, Ref);
        return true;
    }
    case PROP_String:
    {
        // The text and its zero.
        if (Size == 0)
            return false;
        const void* Zero = std::memchr(Bytes.Data(), 0, Size);
        const uint32_t Length = Zero ? static_cast<uint32_t>(static_cast<const uint8_t*>(Zero) - Bytes.Data()) : Size;
        Out += '"';
        Out += FString(reinterpret_cast<const char*>(Bytes.Data()), Length);
        Out += '"';
        return true;
    }
    case PROP_Str:
    {
        uint32_t Pos = 0;
        int32_t Count = 0;
        if (!ReadCompact(Bytes, Pos, Count))
            return false;
        FString Text;
        if (Count < 0)
        {
            const uint64_t Units = static_cast<uint64_t>(-static_cast<int64_t>(Count));
            if (Pos + 2 * Units != Size)
                return false;
            bWide = AppendUtf16Text(Text, Bytes.Data() + Pos, static_cast<uint32_t>(Units)) || bWide;
        }
        else
        {
            if (Pos + static_cast<uint32_t>(Count) != Size)
                return false;
            const uint8_t* Start = Bytes.Data() + Pos;
            const void* Zero = Count > 0 ? std::memchr(Start, 0, static_cast<uint32_t>(Count)) : nullptr;
            const uint32_t Length =
                Zero ? static_cast<uint32_t>(static_cast<const uint8_t*>(Zero) - Start) : static_cast<uint32_t>(Count);
            Text = FString(reinterpret_cast<const char*>(Start), Length);
        }
        Out += '"';
        Out += Text;
        Out += '"';
        return true;
    }
    case PROP_Struct:
        return AppendStructText(Out, Pkg, Value);
    default:
        // Dynamic arrays name no inner type; the other codes name no value.
        return false;
    }
}

// A Latin-1 text as UTF-8.
FString Latin1ToUtf8(const FString& Text)
{
    FString Out;
    Out.Reserve(Text.Size() * 2);
    for (uint32_t i = 0; i < Text.Size(); ++i)
    {
        const uint8_t C = static_cast<uint8_t>(Text.Data()[i]);
        if (C < 0x80)
        {
            Out.PushBack(static_cast<char>(C));
        }
        else
        {
            Out.PushBack(static_cast<char>(0xC0 | (C >> 6)));
            Out.PushBack(static_cast<char>(0x80 | (C & 0x3F)));
        }
    }
    return Out;
}

} // namespace

const FStoredValues* UObject::GetStoredValues() const
{
    const auto& Table = StoredValueTable();
    if (Table.empty())
        return nullptr;
    const auto Found = Table.find(this);
    return Found == Table.end() ? nullptr : &Found->second;
}

FStoredValues& UObject::AddStoredValues()
{
    FStoredValues& Values = StoredValueTable()[this];
    Values.Pkg = Pkg;
    return Values;
}

void UObject::MoveStoredValues(const UObject* From, const UObject* To)
{
    auto& Table = StoredValueTable();
    const auto Found = Table.find(From);
    if (Found != Table.end())
    {
        FStoredValues Moved = std::move(Found->second);
        Table.erase(Found);
        Table[To] = std::move(Moved);
    }
    auto& Assigned = AssignedTable();
    const auto FoundAssigned = Assigned.find(From);
    if (FoundAssigned != Assigned.end())
    {
        FAssignedElements Moved = std::move(FoundAssigned->second);
        Assigned.erase(FoundAssigned);
        Assigned[To] = std::move(Moved);
    }
}

bool UObject::StaticHasStoredValues(const void* Address)
{
    const auto& Table = StoredValueTable();
    return !Table.empty() && Table.count(static_cast<const UObject*>(Address)) != 0;
}

void UObject::ForgetStoredValues(const UObject* Object)
{
    auto& Table = StoredValueTable();
    if (!Table.empty())
        Table.erase(Object);
    auto& Assigned = AssignedTable();
    if (!Assigned.empty())
        Assigned.erase(Object);
}

void UObject::NoteListAssigned(const UProperty* Property, int32_t Element)
{
    AssignedTable()[this].insert(std::make_pair(Property, Element));
}

bool UObject::WasListAssigned(const UProperty* Property, int32_t Element) const
{
    const auto& Assigned = AssignedTable();
    if (Assigned.empty())
        return false;
    const auto Found = Assigned.find(this);
    return Found != Assigned.end() && Found->second.count(std::make_pair(Property, Element)) != 0;
}

bool UProperty::GetWholeText(FString& Out, UObject* Obj, int Index)
{
    const uint8_t* Value = ElementAt(Obj, Index);
    if (!Value || IsA(UArrayProperty::ObjectClass))
        return false;
    FString Text;
    GetText(Text, Obj, nullptr, Index);
    if (!Text.IsEmpty())
    {
        Out += Text;
        return true;
    }
    // Nothing against no base: the value is its type's zero, or cannot be read.
    if (IsA(UStructProperty::ObjectClass))
    {
        UStruct* Struct = static_cast<UStructProperty*>(this)->Struct;
        if (!Struct || Struct->StructSize == 0 || Struct->StructSize > ElementSize)
            return false;
        for (uint32_t i = 0; i < Struct->StructSize; ++i)
            if (Value[i] != 0)
                return false;
        AppendZeroStructText(Out, Struct);
        return true;
    }
    if (IsA(UObjectProperty::ObjectClass))
    {
        UObject* Object = nullptr;
        std::memcpy(&Object, Value, sizeof(Object));
        if (Object)
            return false;
    }
    return AppendZeroText(Out, this);
}

bool UObject::AppendStoredValueText(FString& Out, UPackage* Pkg, const FStoredValue& Value, bool& bWide)
{
    return Pkg && AppendValueText(Out, Pkg, Value, bWide);
}

bool UObject::WriteStoredValueLines(FString& Out, const char* Indent)
{
    const FStoredValues* Stored = GetStoredValues();
    if (!Stored || !Stored->Pkg)
        return false;

    struct FLine
    {
        FString Text;
        bool bWide = false;
    };
    basalt::Array<FLine> Lines;
    bool bAnyWide = false;
    uint32_t Unwritten = 0;
    const char* FirstUnwritten = nullptr;
    const basalt::Array<FStoredValue>& Values = Stored->Values;
    for (const FStoredValue& Value : Values)
    {
        FLine Line;
        FString Text;
        if (!AppendValueText(Text, Stored->Pkg, Value, Line.bWide))
        {
            if (Unwritten++ == 0)
                FirstUnwritten = Value.Name.Data();
            continue;
        }
        // Written as an element when any value of the name sets an element beyond the first.
        bool bElement = Value.ArrayIndex != 0;
        for (uint32_t i = 0; i < Values.Size() && !bElement; ++i)
            bElement = Values[i].ArrayIndex != 0 && Values[i].Name == Value.Name;
        if (Text.IsEmpty())
            continue;
        Line.Text += Indent ? Indent : "";
        Line.Text += Value.Name.Data();
        if (bElement)
        {
            char Index[16];
            std::snprintf(Index, sizeof(Index), "(%i)", Value.ArrayIndex);
            Line.Text += Index;
        }
        Line.Text += '=';
        Line.Text += Text;
        Line.Text += "\r\n";
        bAnyWide = bAnyWide || Line.bWide;
        Lines.PushBack(Line);
    }
    for (const FLine& Line : Lines)
        Out += bAnyWide && !Line.bWide ? Latin1ToUtf8(Line.Text) : Line.Text;

    if (Unwritten != 0)
    {
        NoteUnwrittenValues(Unwritten);
        Logf(LOG_WARN, "%u stored value(s) of '%s' cannot be written from their tags alone (first: '%s')", Unwritten,
             Name.Data(), FirstUnwritten);
    }
    return bAnyWide;
}
