// Property types: serialised form, native binding, default-property payloads and text forms.
#include "kestrel/object/UProperty.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "basalt/Memory.h"
#include "kestrel/core/NumberText.h"
#include "kestrel/core/TextOut.h"
#include "kestrel/core/USystem.h"
#include "kestrel/object/UPlaceholder.h"
#include "kestrel/package/UPackage.h"

IMPLEMENT_NATIVE_CLASS(UProperty, "Property", "Core", 0x101, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(UByteProperty, "ByteProperty", "Core", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(UIntProperty, "IntProperty", "Core", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(UBoolProperty, "BoolProperty", "Core", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(UFloatProperty, "FloatProperty", "Core", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(UObjectProperty, "ObjectProperty", "Core", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(UClassProperty, "ClassProperty", "Core", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(UNameProperty, "NameProperty", "Core", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(UStringProperty, "StringProperty", "Core", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(UArrayProperty, "ArrayProperty", "Core", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(UStructProperty, "StructProperty", "Core", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(UStrProperty, "StrProperty", "Core", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(UMapProperty, "MapProperty", "Core", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(UFixedArrayProperty, "FixedArrayProperty", "Core", 0x100, nullptr, 0)

const char* PropNames[17] = {
    "None", "ByteProperty", "IntProperty", "BoolProperty", "FloatProperty", "ObjectProperty",
    "NameProperty", "FStringProperty", "ClassProperty", "ArrayProperty", "StructProperty",
    "VectorProperty", "RotatorProperty", "StrProperty", "MapProperty", "FixedArrayProperty",
    "LongProperty",
};

const uint8_t UProperty::PropertySizes[8] = {1, 2, 4, 12, 16, 1, 2, 4};
uint64_t UProperty::WideTextsWritten = 0;
uint64_t UProperty::MarksSet = 0;

void UProperty::MarkSet()
{
    if (ObjectFlags & RF_PropertySet)
        return;
    ObjectFlags |= RF_PropertySet;
    ++MarksSet;
}

namespace
{

// Struct values nest inside struct values; a struct that (through bad data) contains itself
// must not recurse without end.
constexpr int MaxStructDepth = 32;
int GStructLoadDepth = 0;
int GStructTextDepth = 0;
// Struct texts under way, outermost first: a struct that holds itself (through bad data) is cut
// where it comes round again.
const UStruct* GStructTextOpen[MaxStructDepth] = {};
// Members looked at for the elements of one property of one object, written in turn. Members
// that overlap multiply the work at every level of nesting; the largest real value (a fixed
// array of 256 small structs) needs several thousand.
constexpr uint32_t MaxStructTextMembers = 1u << 16;
uint32_t GStructTextMembers = 0;
const void* GStructTextProperty = nullptr;
const void* GStructTextObject = nullptr;
int GStructTextIndex = -1;

// The members of a struct value: first those of the structs it extends, as its layout places
// them (Plane: Vector's X, Y and Z, then its own W), then its own. A chain of parents that
// loops or runs deeper than the limit ends where it does.
class FStructMembers
{
public:
    explicit FStructMembers(const UStruct* Struct)
    {
        const UStruct* Reversed[MaxStructDepth];
        for (const UStruct* Level = Struct; Level && Count < MaxStructDepth;)
        {
            for (int i = 0; i < Count; ++i)
                if (Reversed[i] == Level)
                    Level = nullptr;
            if (!Level)
                break;
            Reversed[Count++] = Level;
            UField* Super = Level->SuperField;
            const bool bStruct = Super && Super->IsA(UStruct::ObjectClass) && !Super->IsA(UClass::ObjectClass);
            Level = bStruct ? static_cast<const UStruct*>(Super) : nullptr;
        }
        for (int i = 0; i < Count; ++i)
            Levels[i] = Reversed[Count - 1 - i];
    }

    UField* First()
    {
        Level = 0;
        return Skip(Count > 0 ? Levels[0]->Children : nullptr);
    }
    UField* Next(UField* Field) { return Skip(Field->Next); }

private:
    UField* Skip(UField* Field)
    {
        while (!Field && ++Level < Count)
            Field = Levels[Level]->Children;
        return Field;
    }

    // Only the first Count are set: the walk is made for every struct value read.
    const UStruct* Levels[MaxStructDepth];
    int Count = 0;
    int Level = 0;
};

struct FDepthGuard
{
    int& Depth;
    explicit FDepthGuard(int& InDepth) : Depth(InDepth) { ++Depth; }
    ~FDepthGuard() { --Depth; }
    FDepthGuard(const FDepthGuard&) = delete;
    FDepthGuard& operator=(const FDepthGuard&) = delete;
};

const char* TypeName(unsigned Type)
{
    return Type < 17 ? PropNames[Type] : "Unknown";
}

// Values may lie at any byte position (properties are packed), so every access is a memcpy.
template <typename T>
T ReadValue(const void* Address)
{
    T Value;
    std::memcpy(&Value, Address, sizeof(T));
    return Value;
}

template <typename T>
void WriteValue(void* Address, const T& Value)
{
    std::memcpy(Address, &Value, sizeof(T));
}

// The heap strings and arrays that default-property lists made as values. A value slot that
// a damaged layout shares with another property holds other bytes: only the addresses made
// here are followed.
std::unordered_set<const void*>& ValueBlocks()
{
    // Never destroyed: the values live as long as their objects, until the process ends.
    static std::unordered_set<const void*>* Blocks = new std::unordered_set<const void*>;
    return *Blocks;
}

// The string values that hold a character beyond Latin-1, kept as UTF-8.
std::unordered_set<const void*>& WideTexts()
{
    static std::unordered_set<const void*> Texts;
    return Texts;
}

template <typename T>
T* KnownBlock(T* Block)
{
    return Block && ValueBlocks().count(Block) != 0 ? Block : nullptr;
}

const char* NameOf(const UObject* Object)
{
    return Object ? Object->Name.Data() : "None";
}

// The size that size codes 5 to 7 store after the tag, 1, 2 or 4 bytes of it.
[[gnu::noinline]] uint32_t ReadStoredTagSize(FPackageFileIn& In, unsigned SizeCode)
{
    switch (SizeCode)
    {
    case 5:
    {
        uint8_t Size = 0;
        In >> Size;
        return Size;
    }
    case 6:
    {
        uint16_t Size = 0;
        In >> Size;
        return Size;
    }
    case 7:
    {
        uint32_t Size = 0;
        In >> Size;
        return Size;
    }
    default:
        return UProperty::PropertySizes[SizeCode & 7];
    }
}

// Size of a payload given by a size code: codes 0 to 4 from PropertySizes, 5 to 7 read a
// 1-, 2- or 4-byte size. Most tags take their size from the table, without a call.
inline uint32_t ReadTagSize(FPackageFileIn& In, unsigned SizeCode)
{
    return SizeCode < 5 ? UProperty::PropertySizes[SizeCode] : ReadStoredTagSize(In, SizeCode);
}

// Loads an object reference of Owner's package and keeps it only when it is of class T.
template <typename T>
T* LoadReference(UObject* Owner, int Ref, UClass* Filter, UObject* InOuter)
{
    if (Ref == 0)
        return nullptr;
    UObject* Object = Owner->LoadObject(Ref, Filter, InOuter, false);
    if (!Object || !T::ObjectClass || !Object->IsA(T::ObjectClass))
        return nullptr;
    return static_cast<T*>(Object);
}

// A new heap string of the first Size - 1 of Size raw bytes (the last is the terminating
// zero); null when the stream does not hold Size more bytes or the heap is exhausted.
FString* ReadRawString(FPackageFileIn& In, uint32_t Size)
{
    if (Size == 0 || Size > In.BytesLeft())
        return nullptr;
    FString* Text = new FString(Size - 1, '\0');
    if (!Text)
        return nullptr;
    if (Size > 1)
        In.Read(Text->Data(), Size - 1);
    In.Seek(1, basalt::SeekCurrent);
    return Text;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Native property lists
// ---------------------------------------------------------------------------------------------

FNativePropertyList::FNativePropertyList(FHash InClassHash, unsigned InCapacity)
    : ClassHash(InClassHash)
{
    if (InCapacity > 0)
    {
        Rows = new FRow[InCapacity];
        if (Rows)
            Capacity = InCapacity;
    }
}

FNativePropertyList::~FNativePropertyList()
{
    delete[] Rows;
    delete[] Slots;
}

const FNativePropertyList::FRow* FNativePropertyList::Find(const FHash& NameHash)
{
    // Short lists are walked; most classes have a few native fields, a few have hundreds.
    constexpr uint32_t LongestWalked = 8;
    if (Num <= LongestWalked || !Rows)
    {
        for (uint32_t i = 0; i < Num && Rows; ++i)
            if (Rows[i].Hash == NameHash)
                return &Rows[i];
        return nullptr;
    }
    if (!Slots || IndexedNum != Num || IndexedRows != Rows)
        BuildIndex();
    if (!Slots)
    {
        for (uint32_t i = 0; i < Num; ++i)
            if (Rows[i].Hash == NameHash)
                return &Rows[i];
        return nullptr;
    }
    for (uint32_t Slot = NameHash.FNV1A & SlotMask;; Slot = (Slot + 1) & SlotMask)
    {
        const uint32_t Entry = Slots[Slot];
        if (Entry == 0)
            return nullptr;
        if (Rows[Entry - 1].Hash == NameHash)
            return &Rows[Entry - 1];
    }
}

void FNativePropertyList::BuildIndex()
{
    delete[] Slots;
    Slots = nullptr;
    // At most half full.
    uint32_t Size = 16;
    while (Size < 2 * Num)
        Size *= 2;
    Slots = new uint32_t[Size]();
    if (!Slots)
        return;
    SlotMask = Size - 1;
    for (uint32_t i = 0; i < Num; ++i)
    {
        for (uint32_t Slot = Rows[i].Hash.FNV1A & SlotMask;; Slot = (Slot + 1) & SlotMask)
        {
            if (Slots[Slot] == 0)
            {
                Slots[Slot] = i + 1;
                break;
            }
            if (Rows[Slots[Slot] - 1].Hash == Rows[i].Hash)
                break;      // an earlier row of the name answers
        }
    }
    IndexedNum = Num;
    IndexedRows = Rows;
}

void FNativePropertyList::AddProperty(const char* Name, unsigned Position, unsigned Width)
{
    // The hash upper-cases the letters itself.
    AddProperty(FHash::Compute(Name ? Name : ""), Position, Width);
}

void FNativePropertyList::AddProperty(FHash NameHash, unsigned Position, unsigned Width)
{
    if (Num >= Capacity || !Rows)
        return;

    FRow& Row = Rows[Num];
    Row.Hash = NameHash;
    Row.Position = Position;
    Row.Width = Width;
    Num++;
}

void FNativePropertyList::AppendList(FNativePropertyList* Other)
{
    if (!Other)
        return;

    const uint32_t OtherNum = Other->Num;
    const uint32_t NewCapacity = Capacity + Other->Capacity;
    FRow* NewRows = NewCapacity > 0 ? new FRow[NewCapacity] : nullptr;
    if (NewCapacity > 0 && !NewRows)
        return;

    for (uint32_t i = 0; i < Num; ++i)
        NewRows[i] = Rows[i];
    for (uint32_t i = 0; i < OtherNum; ++i)
        NewRows[Num + i] = Other->Rows[i];

    delete[] Rows;
    Rows = NewRows;
    Capacity = NewCapacity;
    Num += OtherNum;
}

// ---------------------------------------------------------------------------------------------
// UProperty
// ---------------------------------------------------------------------------------------------

void UProperty::Load()
{
    Super::Load();
    if (!bLoading || !PkgFile)
        return;

    FPackageFileIn& In = *PkgFile;
    // Properties are the most numerous objects: one look at the bytes in memory reads the
    // counts, the flags, the category and a net property's replication offset.
    constexpr uint32_t MostStored = 2 + 2 + 4 + FCompactIndex::MaxBytes + 2;
    if (const uint8_t* Bytes = In.PeekBytesInMemory(MostStored))
    {
        std::memcpy(&ArrayCount, Bytes, 2);
        std::memcpy(&ElementSize, Bytes + 2, 2);
        std::memcpy(&PropertyFlags, Bytes + 4, 4);
        uint32_t Used = 8 + FPackageFileIn::DecodeCompactIndex(Bytes + 8, CategoryIndex);
        StoredElementSize = ElementSize;
        if (PropertyFlags & CPF_Net)
        {
            std::memcpy(&ReplicationOffset, Bytes + Used, 2);
            Used += 2;
        }
        In.SkipBytesInMemory(Used);
        return;
    }

    FCompactIndex Category;
    In >> ArrayCount >> ElementSize >> PropertyFlags >> Category;
    CategoryIndex = Category.Value;
    StoredElementSize = ElementSize;
    if (PropertyFlags & CPF_Net)
        In >> ReplicationOffset;
}

void UProperty::FinishLoad(uint16_t Type, uint16_t Size)
{
    PropertyType = Type;
    ElementSize = Size;
    BindNativeField();
}

void UProperty::BindNativeField()
{
    const bool bNativeOuter = Outer && (Outer->ObjectFlags & RF_Native);
    if (!bNativeOuter)
    {
        // Nothing else would give such a property a place; it must not land at offset 0.
        if (PropertyFlags & CPF_Native)
            Offset = -1;
        return;
    }

    unsigned Width = 0;
    int Position = GetNativeBinding(Outer->Name, Name, &Width);
    const uint32_t Needed = static_cast<uint32_t>(ArrayCount) * ElementSize;
    if (Position >= 0 && Width != 0 && Needed > Width)
    {
        Logf(LOG_WARN, "Native field of property '%s.%s' is too small (%u bytes needed, %u available)",
             Outer->Name.Data(), Name.Data(), Needed, Width);
        Position = -1;
    }
    Offset = Position;
}

uint8_t* UProperty::ElementAt(void* Base, int Index)
{
    if (!Base || Offset < 0 || Index < 0)
        return nullptr;
    return static_cast<uint8_t*>(Base) + Offset + static_cast<size_t>(Index) * ElementSize;
}

const uint8_t* UProperty::ElementAt(const void* Base, int Index)
{
    return ElementAt(const_cast<void*>(Base), Index);
}

bool UProperty::HasPlace() const
{
    // CPF_Native takes its place from a native binding: that of a native owner, or the one
    // given by hand to a property made natively (it carries RF_Native).
    const bool bNativeBinding = (ObjectFlags & RF_Native) || (Outer && (Outer->ObjectFlags & RF_Native));
    return Offset >= 0 && (!(PropertyFlags & CPF_Native) || bNativeBinding);
}

bool UProperty::FitsObject(UObject* Object)
{
    if (!Object)
        return true;
    if (Offset < 0)
        return false;
    const uint64_t End = static_cast<uint64_t>(Offset) + static_cast<uint64_t>(ArrayCount) * ElementSize;
    return End <= Object->GetMemorySize();
}

bool UProperty::LoadDefaultProperty(void* Base, FPackageFileIn& In, int Size, int Index)
{
    (void)Size;
    const int First = Index >= 0 ? Index : 0;
    const int Last = Index >= 0 ? Index : static_cast<int>(ArrayCount) - 1;
    for (int i = First; i <= Last; ++i)
    {
        uint8_t* Element = ElementAt(Base, i);
        if (!Element)
            return false;
        In.Read(Element, ElementSize);
    }
    return true;
}

bool UProperty::LoadDefaultPropertySafe(void* Base, FPackageFileIn& In, unsigned char TagType, int Size, int Index)
{
    if (TagType == PropertyType)
        return LoadDefaultProperty(Base, In, Size, Index);

    Logf(LOG_CRIT, "Default property '%s' expected '%s' but got '%s'", Name.Data(), TypeName(TagType),
         NameOf(Class));
    return false;
}

void UProperty::GetText(FString& Out, UObject* Obj, UObject* Default, int Index)
{
    (void)Out;
    (void)Obj;
    (void)Default;
    (void)Index;
}

bool UProperty::IsWideText(const FString* Text)
{
    return Text && WideTexts().count(Text) != 0;
}

void UProperty::AddValueBlock(const void* Block)
{
    if (Block)
        ValueBlocks().insert(Block);
}

int UProperty::GetNativeOffset(FName ClassName, FName PropertyName)
{
    return GetNativeBinding(ClassName, PropertyName, nullptr);
}

int UProperty::GetNativeBinding(FName ClassName, FName PropertyName, unsigned* Width)
{
    if (Width)
        *Width = 0;
    if (!UObject::NativePropertyLists || !UObject::NameTable)
        return -1;

    // Properties are bound class by class: the list found last is tried first. It still
    // answers while it stands at the same place of the pool, which only ever grows at its end.
    static const basalt::Array<FNativePropertyList*>* LastPool = nullptr;
    static uint32_t LastIndex = 0;
    static FNativePropertyList* LastList = nullptr;
    const FHash ClassHash = ClassName.Hash();
    basalt::Array<FNativePropertyList*>& Lists = *UObject::NativePropertyLists;
    uint32_t First = 0;
    if (LastPool == &Lists && LastIndex < Lists.Size() && Lists[LastIndex] == LastList && LastList &&
        LastList->ClassHash == ClassHash)
        First = LastIndex;
    for (uint32_t ListIndex = First; ListIndex < Lists.Size(); ++ListIndex)
    {
        FNativePropertyList* List = Lists[ListIndex];
        if (!List || List->ClassHash != ClassHash)
            continue;
        LastPool = &Lists;
        LastIndex = ListIndex;
        LastList = List;

        const FNativePropertyList::FRow* Row = List->Find(PropertyName.Hash());
        if (!Row)
            return -1;
        if (Width)
            *Width = Row->Width;
        return static_cast<int>(Row->Position);
    }
    return -1;
}

void UProperty::SkipDefaultProperty(FPackageFileIn& In, int Size)
{
    In.Seek(Size, basalt::SeekCurrent);
}

// ---------------------------------------------------------------------------------------------
// Byte, int, bool, float
// ---------------------------------------------------------------------------------------------

namespace
{

// The types whose text needs nothing but the value and its default: their GetText and the
// members of struct texts share one reading of each.
enum class ESimpleType
{
    None,
    Byte,
    Int,
    Bool,
    Float,
    Name,
};

ESimpleType SimpleTypeOf(const UField* Field)
{
    const UClass* Type = Field->Class;
    if (Type == UFloatProperty::ObjectClass)
        return ESimpleType::Float;
    if (Type == UIntProperty::ObjectClass)
        return ESimpleType::Int;
    if (Type == UByteProperty::ObjectClass)
        return ESimpleType::Byte;
    if (Type == UBoolProperty::ObjectClass)
        return ESimpleType::Bool;
    if (Type == UNameProperty::ObjectClass)
        return ESimpleType::Name;
    return ESimpleType::None;
}

// The text of one simple value: characters in Digits or held elsewhere (names), a name
// between double quotes.
struct FSimpleText
{
    char Digits[NumberTextRoom];
    const char* Data = nullptr;
    size_t Size = 0;
    bool bQuoted = false;

    void Set(const char* Text)
    {
        Data = Text;
        Size = std::strlen(Text);
    }
    void SetDigits(const char* End)
    {
        Data = Digits;
        Size = static_cast<size_t>(End - Digits);
    }
};

// The text of the element at Value of a simple property against the one at DefaultValue (null:
// the type's zero); false when they are equal, which writes nothing. Made in place in each
// caller, where the type is mostly known.
__attribute__((always_inline)) inline bool GetSimpleText(ESimpleType Type, const UProperty* Property,
                                                         const uint8_t* Value, const uint8_t* DefaultValue,
                                                         FSimpleText& Text)
{
    switch (Type)
    {
    case ESimpleType::Byte:
    {
        const uint8_t V = *Value;
        const uint8_t D = DefaultValue ? *DefaultValue : 0;
        if (V == D)
            return false;
        const UEnum* Enum = static_cast<const UByteProperty*>(Property)->Enum;
        if (Enum && V < Enum->ValueNames.Size() && Enum->ValueNames[V])
            Text.Set(Enum->ValueNames[V]);
        else
            Text.SetDigits(WriteDecimal(Text.Digits, static_cast<uint32_t>(V)));
        return true;
    }
    case ESimpleType::Int:
    {
        const int32_t V = ReadValue<int32_t>(Value);
        const int32_t D = DefaultValue ? ReadValue<int32_t>(DefaultValue) : 0;
        if (V == D)
            return false;
        Text.SetDigits(WriteDecimal(Text.Digits, V));
        return true;
    }
    case ESimpleType::Bool:
    {
        const bool V = *Value != 0;
        const bool D = DefaultValue ? *DefaultValue != 0 : false;
        if (V == D)
            return false;
        Text.Set(V ? "True" : "False");
        return true;
    }
    case ESimpleType::Float:
    {
        const float V = ReadValue<float>(Value);
        const float D = DefaultValue ? ReadValue<float>(DefaultValue) : 0.0f;
        // The smallest normal float: differences below it count as equal.
        if (!(std::fabs(V - D) > 1.17549435e-38f))
            return false;
        Text.SetDigits(WriteFixed6(Text.Digits, V));
        return true;
    }
    case ESimpleType::Name:
    {
        const FName V(ReadValue<int32_t>(Value));
        const FName D(DefaultValue ? ReadValue<int32_t>(DefaultValue) : 0);
        if (V == D)
            return false;
        Text.Set(V.Data());
        Text.bQuoted = true;
        return true;
    }
    case ESimpleType::None:
        break;
    }
    return false;
}

// GetText of a simple property.
void AppendSimpleText(ESimpleType Type, UProperty* Property, FString& Out, UObject* Obj, UObject* Default, int Index)
{
    const uint8_t* Value = Property->ElementAt(Obj, Index);
    FSimpleText Text;
    if (!Value || !GetSimpleText(Type, Property, Value, Property->ElementAt(Default, Index), Text))
        return;
    if (Text.bQuoted)
        Out += '"';
    Out.Append(Text.Data, static_cast<uint32_t>(Text.Size));
    if (Text.bQuoted)
        Out += '"';
}

} // namespace

void UByteProperty::Load()
{
    Super::Load();
    if (!bLoading || !PkgFile)
        return;

    FCompactIndex EnumRef;
    *PkgFile >> EnumRef;
    TypeRef = EnumRef.Value;
    Enum = LoadReference<UEnum>(this, EnumRef.Value, UEnum::ObjectClass, Outer);
    FinishLoad(PROP_Byte, 1);
}

void UByteProperty::GetText(FString& Out, UObject* Obj, UObject* Default, int Index)
{
    AppendSimpleText(ESimpleType::Byte, this, Out, Obj, Default, Index);
}

void UIntProperty::Load()
{
    Super::Load();
    if (!bLoading || !PkgFile)
        return;
    FinishLoad(PROP_Int, 4);
}

void UIntProperty::GetText(FString& Out, UObject* Obj, UObject* Default, int Index)
{
    AppendSimpleText(ESimpleType::Int, this, Out, Obj, Default, Index);
}

void UBoolProperty::Load()
{
    Super::Load();
    if (!bLoading || !PkgFile)
        return;
    FinishLoad(PROP_Bool, 1);
}

bool UBoolProperty::LoadDefaultProperty(void* Base, FPackageFileIn& In, int Size, int Index)
{
    // The element index is not applied: a tag carries the value in place of an index.
    uint8_t* Value = ElementAt(Base, 0);
    if (!Value)
        return false;
    if (Size >= 0)
        *Value = Index == 1 ? 1 : 0;
    else
        In.Read(Value, 1);
    return true;
}

void UBoolProperty::GetText(FString& Out, UObject* Obj, UObject* Default, int Index)
{
    AppendSimpleText(ESimpleType::Bool, this, Out, Obj, Default, Index);
}

void UFloatProperty::Load()
{
    Super::Load();
    if (!bLoading || !PkgFile)
        return;
    FinishLoad(PROP_Float, 4);
}

void UFloatProperty::GetText(FString& Out, UObject* Obj, UObject* Default, int Index)
{
    AppendSimpleText(ESimpleType::Float, this, Out, Obj, Default, Index);
}

// ---------------------------------------------------------------------------------------------
// Object and class references
// ---------------------------------------------------------------------------------------------

namespace
{

// An object value must be an object (or null); anything else means the value's memory holds
// other bytes. An address that no object has is not followed to find out.
bool IsObjectOrNull(UObject* Object)
{
    if (Object && (!UObject::StaticIsLive(Object) || !Object->IsA(UObject::ObjectClass)))
    {
        Logf(LOG_CRIT, "OBJECT PROPERTY DOES NOT POINT TO AN OBJECT!!!");
        UObject::NoteDataFault();
        UObject::NoteUnwrittenValues();
        return false;
    }
    return true;
}

const char* PackageNameOf(UObject* Object)
{
    return Object->Pkg ? Object->Pkg->Name.Data() : nullptr;
}

} // namespace

UObjectProperty::~UObjectProperty()
{
    if (PropertyClass)
        PropertyClass->DelRef();
}

void UObjectProperty::ReadPropertyClass()
{
    FCompactIndex ClassRef;
    *PkgFile >> ClassRef;
    TypeRef = ClassRef.Value;
    PropertyClass = LoadReference<UClass>(this, ClassRef.Value, UClass::ObjectClass, nullptr);
}

void UObjectProperty::Load()
{
    UProperty::Load();
    if (!bLoading || !PkgFile)
        return;
    ReadPropertyClass();
    FinishLoad(PROP_Object, sizeof(void*));
}

// The objects that reference values named lately: within one load the object given for the same
// reference and class at the same depth is given again without asking the loader, until a data
// fault is noted. The actors of a level name the same zone, level and textures hundreds of times.
// Stand-ins are never kept, so that each use of one is counted as the loader counts it, nor are
// failures. Direct-mapped: a slot that another reference takes is simply asked for again.
struct FValueObject
{
    UPackage* Pkg = nullptr;
    UClass* Class = nullptr;
    UObject* Obj = nullptr;
    uint64_t Load = 0;
    uint64_t Faults = 0;
    int32_t Ref = 0;
    int32_t Depth = 0;
};
constexpr uint32_t ValueObjectSlots = 64;
static FValueObject GValueObjects[ValueObjectSlots];

static UObject* LoadValueObject(UPackage* Pkg, int32_t Ref, UClass* Class)
{
    const uint32_t Mix =
        static_cast<uint32_t>(Ref) * 2654435761u ^ static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Class) >> 4);
    FValueObject& Slot = GValueObjects[(Mix >> 16) % ValueObjectSlots];
    if (Slot.Obj && Slot.Ref == Ref && Slot.Pkg == Pkg && Slot.Class == Class && Slot.Depth == UObject::LoadDepth &&
        UObject::LoadDepth > 0 && Slot.Load == UObject::OutermostLoads && Slot.Faults == UObject::DataFaults)
        return Slot.Obj;
    UObject* Obj = UObject::StaticLoadObjectOrPlaceholder(Pkg, Ref, Class, nullptr, false);
    if (Obj && UObject::LoadDepth > 0 && !Obj->IsPlaceholder())
    {
        Slot.Pkg = Pkg;
        Slot.Class = Class;
        Slot.Obj = Obj;
        Slot.Load = UObject::OutermostLoads;
        Slot.Faults = UObject::DataFaults;
        Slot.Ref = Ref;
        Slot.Depth = UObject::LoadDepth;
    }
    return Obj;
}

bool UObjectProperty::LoadDefaultProperty(void* Base, FPackageFileIn& In, int Size, int Index)
{
    (void)Size;
    const int First = Index >= 0 ? Index : 0;
    const int Last = Index >= 0 ? Index : static_cast<int>(ArrayCount) - 1;
    for (int i = First; i <= Last; ++i)
    {
        uint8_t* Element = ElementAt(Base, i);
        if (!Element)
            return false;
        FCompactIndex Ref;
        In >> Ref;
        // A value whose object cannot be loaded keeps its stored name.
        UObject* Object = Ref.Value != 0 && In.Pkg ? LoadValueObject(In.Pkg, Ref.Value, PropertyClass) : nullptr;
        WriteValue(Element, Object);
    }
    return true;
}

// Whether element Index holds an object (or null) other than its default's, checked to be an
// object: its text is not empty. V is that value.
static bool ChangedObject(UProperty* Property, UObject* Obj, UObject* Default, int Index, UObject*& V)
{
    const uint8_t* Value = Property->ElementAt(Obj, Index);
    if (!Value)
        return false;
    const uint8_t* DefaultValue = Property->ElementAt(Default, Index);
    V = ReadValue<UObject*>(Value);
    UObject* D = DefaultValue ? ReadValue<UObject*>(DefaultValue) : nullptr;
    return V != D && IsObjectOrNull(V) && IsObjectOrNull(D);
}

// The object value of element Index when it differs from its default, checked to be an
// object. Null when nothing is to be written; a value cleared against its default writes None.
static UObject* ChangedObjectValue(UProperty* Property, FString& Out, UObject* Obj, UObject* Default, int Index)
{
    UObject* V = nullptr;
    if (!ChangedObject(Property, Obj, Default, Index, V))
        return nullptr;
    if (!V)
        Out += "None";
    return V;
}

void UObjectProperty::GetText(FString& Out, UObject* Obj, UObject* Default, int Index)
{
    UObject* V = ChangedObjectValue(this, Out, Obj, Default, Index);
    if (!V)
        return;
    if (V->IsPlaceholder())
    {
        UPlaceholder* Kept = static_cast<UPlaceholder*>(V);
        Out += Kept->StoredClass.Data();
        Out += '\'';
        Out += Kept->FullPath().Data();
        Out += '\'';
        UObject::NotePlaceholderWritten();
        return;
    }
    Out += NameOf(V->Class);
    Out += '\'';
    if (V->Pkg && V->Export)
    {
        Out += *V->Pkg->GetFullObjName(V->Export);
    }
    else
    {
        // Made natively: no export row gives it a full name.
        if (const char* PackageName = PackageNameOf(V))
        {
            Out += PackageName;
            Out += '.';
        }
        Out += V->Name.Data();
    }
    Out += '\'';
}

void UClassProperty::Load()
{
    UProperty::Load();
    if (!bLoading || !PkgFile)
        return;
    ReadPropertyClass();

    FCompactIndex MetaRef;
    *PkgFile >> MetaRef;
    MetaClassRef = MetaRef.Value;
    MetaClass = LoadReference<UClass>(this, MetaRef.Value, UClass::ObjectClass, nullptr);
    FinishLoad(PROP_Object, sizeof(void*));
}

void UClassProperty::GetText(FString& Out, UObject* Obj, UObject* Default, int Index)
{
    UObject* V = ChangedObjectValue(this, Out, Obj, Default, Index);
    if (!V)
        return;
    Out += "Class'";
    if (V->IsPlaceholder())
    {
        Out += static_cast<UPlaceholder*>(V)->FullPath().Data();
        Out += '\'';
        UObject::NotePlaceholderWritten();
        return;
    }
    if (const char* PackageName = PackageNameOf(V))
    {
        Out += PackageName;
        Out += '.';
    }
    Out += V->Name.Data();
    Out += '\'';
}

// ---------------------------------------------------------------------------------------------
// Names and strings
// ---------------------------------------------------------------------------------------------

void UNameProperty::Load()
{
    Super::Load();
    if (!bLoading || !PkgFile)
        return;
    FinishLoad(PROP_Name, 4);
}

bool UNameProperty::LoadDefaultProperty(void* Base, FPackageFileIn& In, int Size, int Index)
{
    (void)Size;
    const int First = Index >= 0 ? Index : 0;
    const int Last = Index >= 0 ? Index : static_cast<int>(ArrayCount) - 1;
    for (int i = First; i <= Last; ++i)
    {
        uint8_t* Element = ElementAt(Base, i);
        if (!Element)
            return false;
        FCompactIndex NameIndex;
        In >> NameIndex;
        // A bad index reads as the name 0, "None".
        FName Value = In.Pkg && NameIndex.Value >= 0 ? In.Pkg->GetGlobalName(static_cast<unsigned>(NameIndex.Value))
                                                     : FName(0);
        WriteValue(Element, Value.Index);
    }
    return true;
}

void UNameProperty::GetText(FString& Out, UObject* Obj, UObject* Default, int Index)
{
    AppendSimpleText(ESimpleType::Name, this, Out, Obj, Default, Index);
}

namespace
{

// The text of a string value held as a heap FString pointer.
void StringText(FString& Out, const uint8_t* Value, const uint8_t* DefaultValue)
{
    const FString* V = KnownBlock(ReadValue<FString*>(Value));
    if (!V || V->IsEmpty())
        return;
    const FString* RawD = DefaultValue ? ReadValue<FString*>(DefaultValue) : nullptr;
    // A value copied from the parent's defaults is the very same string.
    if (RawD == V)
        return;
    const FString* D = KnownBlock(RawD);
    if (D && D->Size() == V->Size() && std::memcmp(D->Data(), V->Data(), V->Size()) == 0)
        return;
    Out += '"';
    Out += *V;
    Out += '"';
    if (!WideTexts().empty() && WideTexts().count(V) != 0)
        ++UProperty::WideTextsWritten;
}

} // namespace

void UStringProperty::Load()
{
    Super::Load();
    if (!bLoading || !PkgFile)
        return;
    FinishLoad(PROP_String, sizeof(void*));
}

bool UStringProperty::LoadDefaultProperty(void* Base, FPackageFileIn& In, int Size, int Index)
{
    uint8_t* Element = ElementAt(Base, Index >= 0 ? Index : 0);
    if (!Element)
        return false;
    // Without a tag size (or with size 0) there is no payload.
    if (Size <= 0)
        return true;
    if (FString* Text = ReadRawString(In, static_cast<uint32_t>(Size)))
        WriteValue(Element, Text);
    return true;
}

void UStringProperty::GetText(FString& Out, UObject* Obj, UObject* Default, int Index)
{
    if (const uint8_t* Value = ElementAt(Obj, Index))
        StringText(Out, Value, ElementAt(Default, Index));
}

void UStrProperty::Load()
{
    Super::Load();
    if (!bLoading || !PkgFile)
        return;
    FinishLoad(PROP_Str, sizeof(void*));
}

bool UStrProperty::LoadDefaultProperty(void* Base, FPackageFileIn& In, int Size, int Index)
{
    if (Size == 0)
        return true;

    if (Size > 0)
    {
        uint8_t* Element = ElementAt(Base, Index >= 0 ? Index : 0);
        if (!Element)
            return false;
        if (FString* Text = ReadRawString(In, static_cast<uint32_t>(Size)))
        {
            ValueBlocks().insert(Text);
            WriteValue(Element, Text);
        }
        return true;
    }

    const int First = Index >= 0 ? Index : 0;
    const int Last = Index >= 0 ? Index : static_cast<int>(ArrayCount) - 1;
    for (int i = First; i <= Last; ++i)
    {
        uint8_t* Element = ElementAt(Base, i);
        if (!Element)
            return false;
        FString* Text = new FString;
        if (!Text)
            return false;
        if (ReadCountedText(In, *Text))
            WideTexts().insert(Text);
        ValueBlocks().insert(Text);
        WriteValue(Element, Text);
    }
    return true;
}

bool UStrProperty::LoadDefaultPropertySafe(void* Base, FPackageFileIn& In, unsigned char TagType, int Size, int Index)
{
    if (TagType == PROP_String)
        return LoadDefaultProperty(Base, In, Size, Index);
    if (TagType == PROP_Str)
        return LoadDefaultProperty(Base, In, -1, Index);

    Logf(LOG_CRIT, "Default property expected '%s' but got 'StrProperty'", TypeName(TagType));
    return false;
}

void UStrProperty::GetText(FString& Out, UObject* Obj, UObject* Default, int Index)
{
    if (const uint8_t* Value = ElementAt(Obj, Index))
        StringText(Out, Value, ElementAt(Default, Index));
}

// ---------------------------------------------------------------------------------------------
// Dynamic arrays
// ---------------------------------------------------------------------------------------------

typedef basalt::Array<uint8_t> FArrayValue;

UArrayProperty::~UArrayProperty()
{
    if (Inner)
        Inner->DelRef();
}

void UArrayProperty::Load()
{
    Super::Load();
    if (!bLoading || !PkgFile)
        return;

    FCompactIndex InnerRef;
    *PkgFile >> InnerRef;
    Inner = LoadReference<UProperty>(this, InnerRef.Value, nullptr, this);
    if (Inner)
        Inner->Offset = 0;
    FinishLoad(PROP_Array, sizeof(void*));
}

bool UArrayProperty::LoadDefaultProperty(void* Base, FPackageFileIn& In, int Size, int Index)
{
    (void)Size;
    uint8_t* Element = ElementAt(Base, Index >= 0 ? Index : 0);
    if (!Element)
        return false;
    if (!Inner)
    {
        Logf(LOG_CRIT, "Array property '%s' has no inner property", Name.Data());
        return false;
    }
    // Elements lie in the array's own block from its start; an inner property that a damaged
    // chain also laid out in a struct has an offset that would place them outside it.
    if (Inner->Offset != 0)
    {
        Logf(LOG_CRIT, "Inner property of array property '%s' is laid out at offset %d", Name.Data(),
             Inner->Offset);
        return false;
    }

    uint8_t Count = 0;
    In >> Count;
    FArrayValue* Value = new FArrayValue(Inner->ElementSize);
    if (!Value)
        return false;
    Value->Resize(static_cast<uint32_t>(Count) * Inner->ElementSize, 0);
    ValueBlocks().insert(Value);
    WriteValue(Element, Value);

    for (int i = 0; i < Count; ++i)
        if (!Inner->LoadDefaultProperty(Value->Data(), In, -1, i))
            return false;
    return true;
}

void UArrayProperty::GetText(FString& Out, UObject* Obj, UObject* Default, int Index)
{
    const uint8_t* Value = ElementAt(Obj, Index);
    if (!Value || !Inner || Inner->Offset != 0)
        return;
    FArrayValue* V = KnownBlock(ReadValue<FArrayValue*>(Value));
    if (!V || V->ElementSize == 0 || V->ElementSize < Inner->ElementSize)
        return;
    const uint8_t* DefaultValue = ElementAt(Default, Index);
    FArrayValue* D = DefaultValue ? KnownBlock(ReadValue<FArrayValue*>(DefaultValue)) : nullptr;
    const uint32_t DefaultCount = D && D->ElementSize >= Inner->ElementSize && D->ElementSize != 0
                                      ? D->Size() / D->ElementSize
                                      : 0;

    const uint32_t Count = V->Size() / V->ElementSize;
    for (uint32_t i = 0; i < Count; ++i)
    {
        UObject* Element = reinterpret_cast<UObject*>(V->Data() + static_cast<size_t>(i) * V->ElementSize);
        UObject* DefaultElement =
            i < DefaultCount ? reinterpret_cast<UObject*>(D->Data() + static_cast<size_t>(i) * D->ElementSize) : nullptr;

        FString Text;
        Inner->GetText(Text, Element, DefaultElement, 0);
        if (Text.IsEmpty())
            continue;

        char Number[16];
        Out += '\t';
        Out += Name.Data();
        if (ArrayCount > 1)
        {
            std::snprintf(Number, sizeof(Number), "[%d]", Index);
            Out += Number;
        }
        std::snprintf(Number, sizeof(Number), "(%u)=", i);
        Out += Number;
        Out += Text;
        Out += "\r\n";
    }
}

// ---------------------------------------------------------------------------------------------
// Structs
// ---------------------------------------------------------------------------------------------

namespace
{

// Short pieces of text gathered in place and handed to an FString in large appends; what is
// gathered goes out when asked and at the end.
class FTextPieces
{
public:
    explicit FTextPieces(FString& InOut) : Out(InOut) {}
    ~FTextPieces() { Flush(); }
    FTextPieces(const FTextPieces&) = delete;
    FTextPieces& operator=(const FTextPieces&) = delete;

    void Text(const char* Data, size_t Length)
    {
        if (Length > sizeof(Buffer) - Used)
        {
            Flush();
            if (Length > sizeof(Buffer))
            {
                Out.Append(Data, static_cast<uint32_t>(Length));
                return;
            }
        }
        std::memcpy(Buffer + Used, Data, Length);
        Used += Length;
    }
    void Text(const char* Data) { Text(Data, std::strlen(Data)); }
    void Char(char C)
    {
        if (Used == sizeof(Buffer))
            Flush();
        Buffer[Used++] = C;
    }
    void Flush()
    {
        if (Used > 0)
            Out.Append(Buffer, static_cast<uint32_t>(Used));
        Used = 0;
    }

private:
    FString& Out;
    char Buffer[256];
    size_t Used = 0;
};

} // namespace

UStructProperty::~UStructProperty()
{
    if (Struct)
        Struct->DelRef();
}

void UStructProperty::Load()
{
    Super::Load();
    if (!bLoading || !PkgFile)
        return;

    FCompactIndex StructRef;
    *PkgFile >> StructRef;
    TypeRef = StructRef.Value;
    Struct = LoadReference<UStruct>(this, StructRef.Value, UStruct::ObjectClass, Outer);
    FinishLoad(PROP_Struct, Struct ? static_cast<uint16_t>(Struct->StructSize) : ElementSize);
}

void UStructProperty::ReadTagHeader(FPackageFileIn& In, int Info, int32_t& NameIndex, uint32_t& Size, int& Index)
{
    FCompactIndex StructName;
    In >> StructName;
    NameIndex = StructName.Value;

    const unsigned SizeCode = (static_cast<unsigned>(Info) >> 4) & 7;
    Size = SizeCode == 0 ? 0 : ReadTagSize(In, SizeCode);
    Index = (Info & 0x80) ? ReadArrayIndex(In) : 0;
}

void UStructProperty::SkipDefaultProperty(FPackageFileIn& In, int Info)
{
    int32_t NameIndex = 0;
    uint32_t Size = 0;
    int Index = 0;
    ReadTagHeader(In, Info, NameIndex, Size, Index);
    In.Seek(static_cast<int>(Size), basalt::SeekCurrent);
}

static int PackedNesting(const UStruct* Struct, int Depth, bool& bFixed);

// How many levels of structs a value of a struct reads when its members, walked as a value is
// read, are int, float and byte properties and structs of such members (enumerations aside),
// that lie one after another from the start of the struct and fill it exactly, each struct
// member filling its element: each reads its elements as stored, so the value's bytes are the
// stored bytes in order. 1 for a struct of numbers alone, 0 for any other struct. bFixed is
// cleared when the answer may change: a struct member's struct is not laid out yet, or the
// depth limit cut the look. Depth is the nesting of Members' struct.
static int PackedNesting(FStructMembers& Members, uint32_t StructSize, int Depth, bool& bFixed)
{
    // More members than this are left to the member-by-member walk.
    constexpr int MaxPackedMembers = 64;
    uint32_t Filled = 0;
    int Seen = 0;
    int Nesting = 1;
    for (UField* Child = Members.First(); Child && Filled < StructSize; Child = Members.Next(Child))
    {
        const UClass* Type = Child->Class;
        if (++Seen > MaxPackedMembers || !Type)
            return 0;
        // An enumeration declared in the struct holds no bytes of the value: the walk passes it.
        if (Type == UEnum::ObjectClass)
            continue;
        const bool bStruct = Type == UStructProperty::ObjectClass;
        if (!bStruct && Type != UIntProperty::ObjectClass && Type != UFloatProperty::ObjectClass &&
            Type != UByteProperty::ObjectClass)
            return 0;
        const UProperty* Member = static_cast<const UProperty*>(Child);
        if (bStruct)
        {
            // A struct member is read as its own value is: in one piece when it is packed.
            const UStruct* Inner = static_cast<const UStructProperty*>(Member)->Struct;
            if (!Inner || Inner->StructSize != Member->ElementSize)
                return 0;
            if (Depth + 1 >= MaxStructDepth)
            {
                // Cut by the depth it was asked at: not an answer to keep.
                bFixed = false;
                return 0;
            }
            const int InnerNesting = PackedNesting(Inner, Depth + 1, bFixed);
            if (InnerNesting == 0)
                return 0;
            if (InnerNesting + 1 > Nesting)
                Nesting = InnerNesting + 1;
        }
        const uint64_t MemberSize = static_cast<uint64_t>(Member->ArrayCount) * Member->ElementSize;
        if (Member->Offset < 0 || static_cast<uint32_t>(Member->Offset) != Filled || MemberSize > StructSize - Filled)
            return 0;
        Filled += static_cast<uint32_t>(MemberSize);
    }
    return Filled == StructSize && StructSize > 0 ? Nesting : 0;
}

// What PackedNesting found for a struct that is laid out, with the structs of its struct
// members: their members and places are fixed from then on, so the answer holds while the
// struct, its size, its first member and the field chains stay as they were. Actors hold a
// handful of struct types, read thousands of times.
// What a note about a laid-out struct rests on: the struct, its first member, its size and
// the generation of the field chains. The note holds while all four stay as they were.
struct FStructShape
{
    const UStruct* Struct = nullptr;
    const UField* Children = nullptr;
    uint64_t Generation = 0;
    uint32_t Size = 0;

    bool IsOf(const UStruct* Of) const
    {
        return Struct == Of && Children == Of->Children && Size == Of->StructSize &&
               Generation == UField::ChainGeneration();
    }
    void Take(const UStruct* Of, uint64_t ChainGeneration)
    {
        Struct = Of;
        Children = Of->Children;
        Generation = ChainGeneration;
        Size = Of->StructSize;
    }
};

// The slot of a struct in a table of Slots notes. Every bit of the address counts: structs
// lie at even steps apart.
static inline uint32_t StructSlot(const UStruct* Struct, uint32_t Slots)
{
    const uint32_t Key = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Struct) >> 4) * 2654435761u;
    return (Key >> 16) % Slots;
}

struct FPackedNote : FStructShape
{
    int Nesting = 0;
};
constexpr uint32_t PackedNotes = 64;
static FPackedNote GPackedNotes[PackedNotes];

static FPackedNote& PackedNoteOf(const UStruct* Struct)
{
    return GPackedNotes[StructSlot(Struct, PackedNotes)];
}

// PackedNesting of a struct that has no note: worked out, and noted when it is fixed.
[[gnu::noinline]] static int FindPackedNesting(const UStruct* Struct, int Depth, bool& bFixed)
{
    const uint32_t Size = Struct->StructSize;
    if (!Struct->bLaidOut)
    {
        bFixed = false;
        FStructMembers Members(Struct);
        return PackedNesting(Members, Size, Depth, bFixed);
    }
    const uint64_t Generation = UField::ChainGeneration();
    FStructMembers Members(Struct);
    bool bMembersFixed = true;
    const int Nesting = PackedNesting(Members, Size, Depth, bMembersFixed);
    if (bMembersFixed)
    {
        FPackedNote& Note = PackedNoteOf(Struct);
        Note.Take(Struct, Generation);
        Note.Nesting = Nesting;
    }
    else
    {
        bFixed = false;
    }
    return Nesting;
}

static int PackedNesting(const UStruct* Struct, int Depth, bool& bFixed)
{
    const FPackedNote& Note = PackedNoteOf(Struct);
    if (Struct->bLaidOut && Note.IsOf(Struct))
        return Note.Nesting;
    return FindPackedNesting(Struct, Depth, bFixed);
}

bool UStructProperty::LoadDefaultPropertySafe(void* Base, FPackageFileIn& In, unsigned char TagType, int Size, int Index)
{
    (void)Index;
    if (TagType != PROP_Struct)
    {
        Logf(LOG_CRIT, "Default property expected '%s' but got 'StructProperty'", TypeName(TagType));
        return false;
    }

    // Size carries the tag's info byte; the struct reads the rest of its tag itself.
    int32_t NameIndex = 0;
    uint32_t PayloadSize = 0;
    int ArrayIndex = 0;
    ReadTagHeader(In, Size, NameIndex, PayloadSize, ArrayIndex);
    return LoadTaggedValue(Base, In, NameIndex, ArrayIndex);
}

bool UStructProperty::LoadTaggedValue(void* Base, FPackageFileIn& In, int32_t NameIndex, int Index)
{
    FNameEntry* Entry = NameIndex >= 0 && In.Pkg ? In.Pkg->GetNameEntry(static_cast<unsigned>(NameIndex)) : nullptr;
    if (!Entry)
    {
        Logf(LOG_CRIT, "Bad struct name index for StructProperty '%s'", Name.Data());
        return false;
    }
    if (!Struct || Entry->Hash != Struct->Name.Hash())
    {
        Logf(LOG_CRIT, "Default property expected struct type '%s' but got '%s'", Entry->Data, NameOf(Struct));
        return false;
    }
    return LoadDefaultProperty(Base, In, -1, Index);
}

bool UStructProperty::LoadDefaultProperty(void* Base, FPackageFileIn& In, int Size, int Index)
{
    (void)Size;
    if (!Struct)
    {
        Logf(LOG_CRIT, "Struct property '%s' has no struct", Name.Data());
        return false;
    }
    if (Offset < 0 || !Base)
        return false;
    if (GStructLoadDepth >= MaxStructDepth)
    {
        Logf(LOG_CRIT, "Struct '%s' nests deeper than %d levels", Struct->Name.Data(), MaxStructDepth);
        return false;
    }
    FDepthGuard Guard(GStructLoadDepth);

    const uint32_t StructSize = Struct->StructSize;
    // The value's room is its element; a struct that grew past it (or past what an element
    // size can say) does not fit.
    if (StructSize > ElementSize)
    {
        Logf(LOG_WARN, "Struct '%s' of property '%s' is larger than its element", Struct->Name.Data(), Name.Data());
        return false;
    }
    const int FirstValue = Index >= 0 ? Index : 0;
    const int ValueCount = Index >= 0 ? 1 : ArrayCount;
    uint8_t* Start = static_cast<uint8_t*>(Base) + Offset + static_cast<size_t>(FirstValue) * StructSize;

    // The values of a struct of numbers that lie one after another from its start and fill it (a
    // vector, a rotator, a plane, a scale) are stored as the members' own reads would place them:
    // they are read in one piece, unless the members' walk would pass the depth limit.
    bool bFixed = true;
    const int Nesting = PackedNesting(Struct, GStructLoadDepth, bFixed);
    if (Nesting > 0 && GStructLoadDepth + Nesting - 1 <= MaxStructDepth)
    {
        if (ValueCount > 0)
            In.Read(Start, static_cast<uint32_t>(ValueCount) * StructSize);
        return true;
    }
    FStructMembers Members(Struct);

    // Each value is walked once through the struct's children. The walk of a value ends when
    // its members have filled StructSize bytes, or at the end of the chain when they add up
    // to less, so that a struct whose sizes do not add up still ends with its value.
    for (int v = 0; v < ValueCount; ++v)
    {
        uint8_t* ValueStart = Start + static_cast<size_t>(v) * StructSize;
        uint32_t Remaining = StructSize;
        for (UField* Child = Members.First(); Child && Remaining > 0; Child = Members.Next(Child))
        {
            // Nearly every member is a property: that is asked first, and an enumeration,
            // which is no property, is passed over.
            if (!Child->IsA(UProperty::ObjectClass))
            {
                if (Child->IsA(UEnum::ObjectClass))
                    continue;
                Logf(LOG_CRIT, "Pure struct of type '%s' has a bad child type of '%s'", Struct->Name.Data(),
                     NameOf(Child->Class));
                return false;
            }

            UProperty* Member = static_cast<UProperty*>(Child);
            const uint32_t MemberSize = static_cast<uint32_t>(Member->ArrayCount) * Member->ElementSize;
            if (Member->Offset < 0 || static_cast<uint32_t>(Member->Offset) + MemberSize > StructSize)
            {
                Logf(LOG_WARN, "Member '%s' of struct '%s' lies outside the struct value", Member->Name.Data(),
                     Struct->Name.Data());
                return false;
            }
            if (!Member->LoadDefaultProperty(ValueStart, In, -1, -1))
                return false;
            Remaining = MemberSize < Remaining ? Remaining - MemberSize : 0;
        }
    }
    return true;
}

namespace
{

// One field of a struct's text walk (see WriteStructText), as the walk finds it: a member
// whose elements lie inside the struct, or a field passed over (no member), which counts as a
// step all the same.
struct FStructTextMember
{
    UProperty* Member;
    const char* Name;
    uint32_t Offset;
    uint32_t ElementSize;
    int32_t ArrayCount;
    uint8_t NameSize;
    ESimpleType Type;
};

// The fields of the text walk of a struct whose members are fixed, listed once: a struct that
// is laid out, while it, its size, its first member and the field chains stay as they were
// (as for FPackedNote). Actors hold a handful of struct types, written thousands of times.
constexpr uint32_t MaxPlanFields = 8;
constexpr uint32_t MaxPlanElements = 8;
// One element of a simple member, where it lies in the struct.
struct FStructTextElement
{
    UProperty* Member;
    const char* Name;
    uint32_t At;
    uint8_t NameSize;
    ESimpleType Type;
};
struct FStructTextPlan : FStructShape
{
    uint32_t Count = 0;
    uint32_t Steps = 0;   // of the whole walk: one per field and one per element
    // Every member is of a simple type, and their elements are listed in Elements.
    bool bSimple = false;
    uint32_t ElementCount = 0;
    FStructTextMember Fields[MaxPlanFields];
    FStructTextElement Elements[MaxPlanElements];
};
constexpr uint32_t StructTextPlans = 32;
FStructTextPlan GStructTextPlans[StructTextPlans];

// The walk's field for a field of a struct's chains; false for one passed over.
bool ListStructTextField(const UStruct* Struct, UField* Child, FStructTextMember& Field)
{
    // A member of a simple type is a property without asking its class chain.
    const ESimpleType Type = SimpleTypeOf(Child);
    if (Type == ESimpleType::None && !Child->IsA(UProperty::ObjectClass))
        return false;
    UProperty* Member = static_cast<UProperty*>(Child);
    const uint64_t MemberEnd =
        static_cast<uint64_t>(Member->Offset) + static_cast<uint64_t>(Member->ArrayCount) * Member->ElementSize;
    if (Member->Offset < 0 || MemberEnd > Struct->StructSize)
        return false;
    // The member's elements lie inside the value (and its default's).
    Field.Member = Member;
    Field.Name = Member->Name.Data();
    Field.NameSize = static_cast<uint8_t>(std::strlen(Field.Name));
    Field.Offset = static_cast<uint32_t>(Member->Offset);
    Field.ElementSize = Member->ElementSize;
    Field.ArrayCount = Member->ArrayCount;
    Field.Type = Type;
    return true;
}

// The fields of a struct's walk, from its chains; false when they do not fit a plan.
[[gnu::noinline]] bool ListStructTextFields(const UStruct* Struct, FStructTextPlan& Plan)
{
    Plan.Count = 0;
    Plan.Steps = 0;
    Plan.bSimple = true;
    FStructMembers Members(Struct);
    for (UField* Child = Members.First(); Child; Child = Members.Next(Child))
    {
        if (Plan.Count == MaxPlanFields)
            return false;
        FStructTextMember& Field = Plan.Fields[Plan.Count++];
        Field = {};
        ++Plan.Steps;
        if (!ListStructTextField(Struct, Child, Field))
            continue;
        // Elements of no bytes can be many: a walk that long is left to the steps' count.
        if (static_cast<uint32_t>(Field.ArrayCount) >= MaxStructTextMembers - Plan.Steps)
            return false;
        Plan.Steps += static_cast<uint32_t>(Field.ArrayCount);
        if (Field.Type == ESimpleType::None)
            Plan.bSimple = false;
    }
    Plan.ElementCount = 0;
    for (uint32_t f = 0; f < Plan.Count && Plan.bSimple; ++f)
    {
        const FStructTextMember& Field = Plan.Fields[f];
        for (int j = 0; j < Field.ArrayCount && Plan.bSimple; ++j)
        {
            if (Plan.ElementCount == MaxPlanElements)
            {
                Plan.bSimple = false;
                break;
            }
            Plan.Elements[Plan.ElementCount++] = {Field.Member, Field.Name,
                                                  Field.Offset + static_cast<uint32_t>(j) * Field.ElementSize,
                                                  Field.NameSize, Field.Type};
        }
    }
    return true;
}

// The plan of a struct's walk in its slot, made anew; null for a struct that has none (more
// fields than a plan holds, or a walk too long).
[[gnu::noinline]] const FStructTextPlan* MakeStructTextPlan(const UStruct* Struct, FStructTextPlan& Plan)
{
    Plan.Struct = nullptr;
    if (!ListStructTextFields(Struct, Plan))
        return nullptr;
    Plan.Take(Struct, UField::ChainGeneration());
    return &Plan;
}

// The plan of a struct's walk, made when missing; null for a struct that is not laid out, or
// that has none.
inline const FStructTextPlan* StructTextPlanOf(const UStruct* Struct)
{
    if (!Struct->bLaidOut)
        return nullptr;
    FStructTextPlan& Plan = GStructTextPlans[StructSlot(Struct, StructTextPlans)];
    if (Plan.IsOf(Struct))
        return &Plan;
    return MakeStructTextPlan(Struct, Plan);
}

// Struct text appended to an FString, its short pieces gathered first.
class FStringTextSink
{
public:
    explicit FStringTextSink(FString& InOut) : Out(InOut), Pieces(InOut) {}

    void Char(char C) { Pieces.Char(C); }
    // Lead, the member's name, '=' and the text of a simple value.
    void SimpleMember(char Lead, const char* MemberName, size_t NameSize, const FSimpleText& Text)
    {
        Pieces.Char(Lead);
        Pieces.Text(MemberName, NameSize);
        Pieces.Char('=');
        if (Text.bQuoted)
            Pieces.Char('"');
        Pieces.Text(Text.Data, Text.Size);
        if (Text.bQuoted)
            Pieces.Char('"');
    }
    // Lead, the member's name, '=' and the text GetText gives the member, written in place
    // and taken back when that text is empty; false then.
    bool Member(UProperty* Member, char Lead, const uint8_t* Value, const uint8_t* DefaultValue, int j)
    {
        Pieces.Flush();
        const uint32_t Mark = Out.Size();
        Out += Lead;
        Out += Member->Name.Data();
        Out += '=';
        const uint32_t ValueStart = Out.Size();
        Member->GetText(Out, reinterpret_cast<UObject*>(const_cast<uint8_t*>(Value)),
                        reinterpret_cast<UObject*>(const_cast<uint8_t*>(DefaultValue)), j);
        if (Out.Size() == ValueStart)
        {
            Out.Resize(Mark);
            return false;
        }
        return true;
    }

private:
    FString& Out;
    FTextPieces Pieces;
};

// Text written as a level-text line, "\t<Name>=<text>\r\n" (see UProperty::WriteTextLine):
// the line begins with the first character of its text, and ends only if it began.
class FLineTextSink
{
public:
    FLineTextSink(FTextOut& InOut, const char* InName, size_t InNameSize, int InIndex)
        : Out(InOut), Name(InName), NameSize(InNameSize), Index(InIndex)
    {
    }
    FLineTextSink(const FLineTextSink&) = delete;
    FLineTextSink& operator=(const FLineTextSink&) = delete;

    void Char(char C)
    {
        char* At = Room(1);
        *At = C;
        Out.Commit(At + 1);
    }
    // The text of a simple value, or Lead, the member's name, '=' and that text; a name holds
    // fewer than 64 characters, and so do the texts of numbers and most others.
    void Simple(const FSimpleText& Text) { Piece(nullptr, 0, 0, Text); }
    void SimpleMember(char Lead, const char* MemberName, size_t MemberNameSize, const FSimpleText& Text)
    {
        Piece(MemberName, MemberNameSize, Lead, Text);
    }
    bool Member(UProperty* Member, char Lead, const uint8_t* Value, const uint8_t* DefaultValue, int j)
    {
        FString MemberText;
        Member->GetText(MemberText, reinterpret_cast<UObject*>(const_cast<uint8_t*>(Value)),
                        reinterpret_cast<UObject*>(const_cast<uint8_t*>(DefaultValue)), j);
        if (MemberText.IsEmpty())
            return false;
        Char(Lead);
        Out.Text(Member->Name.Data()).Char('=').Text(MemberText.Data(), MemberText.Size());
        return true;
    }
    // Ends the line if it began; whether it did.
    bool End()
    {
        if (bBegun)
            Out.Text("\r\n", 2);
        return bBegun;
    }

private:
    static constexpr size_t ShortText = 64;

    char* Room(size_t Count)
    {
        if (!bBegun)
            Begin();
        return Out.Claim(Count);
    }
    __attribute__((noinline)) void Begin()
    {
        bBegun = true;
        if (NameSize >= ShortText)
        {
            Out.Char('\t').Text(Name, NameSize);
            if (Index >= 0)
                Out.Char('(').Int(Index).Char(')');
            Out.Char('=');
            return;
        }
        char* At = Out.Claim(1 + ShortText + 14);
        *At = '\t';
        std::memcpy(At + 1, Name, NameSize);
        At += 1 + NameSize;
        if (Index >= 0)
        {
            *At = '(';
            At = WriteDecimal(At + 1, static_cast<int32_t>(Index));
            *At++ = ')';
        }
        *At = '=';
        Out.Commit(At + 1);
    }
    // Long texts are rare: they go piece by piece, out of line.
    [[gnu::noinline]] void LongPiece(const char* MemberName, size_t MemberNameSize, char Lead, const FSimpleText& Text)
    {
        Room(0);
        if (MemberName)
            Out.Char(Lead).Text(MemberName, MemberNameSize).Char('=');
        if (Text.bQuoted)
            Out.Char('"');
        Out.Text(Text.Data, Text.Size);
        if (Text.bQuoted)
            Out.Char('"');
    }
    __attribute__((always_inline)) void Piece(const char* MemberName, size_t MemberNameSize, char Lead,
                                              const FSimpleText& Text)
    {
        if (MemberNameSize >= ShortText || Text.Size >= ShortText)
        {
            LongPiece(MemberName, MemberNameSize, Lead, Text);
            return;
        }
        char* At = Room(2 * ShortText + 4);
        if (MemberName)
        {
            *At++ = Lead;
            std::memcpy(At, MemberName, MemberNameSize);
            At += MemberNameSize;
            *At++ = '=';
        }
        *At = '"';
        At += Text.bQuoted;
        std::memcpy(At, Text.Data, Text.Size);
        At += Text.Size;
        *At = '"';
        At += Text.bQuoted;
        Out.Commit(At);
    }

    FTextOut& Out;
    const char* Name;
    size_t NameSize;
    int Index;
    bool bBegun = false;
};

// GetText of a struct property, written to a sink.
template <class TSink>
void WriteStructText(UStructProperty* Property, TSink& Sink, UObject* Obj, UObject* Default, int Index)
{
    UStruct* Struct = Property->Struct;
    const uint8_t* Value = Property->ElementAt(Obj, Index);
    if (!Value || !Struct)
        return;
    // A value is as long as its element; a struct that grew past it is not read, and a struct
    // of no bytes holds nothing to write.
    if (Struct->StructSize > Property->ElementSize || Struct->StructSize == 0)
        return;
    const uint8_t* DefaultValue = Property->ElementAt(Default, Index);
    if (DefaultValue && std::memcmp(Value, DefaultValue, Struct->StructSize) == 0)
        return;
    if (GStructTextDepth >= MaxStructDepth)
        return;
    for (int Level = 0; Level < GStructTextDepth; ++Level)
    {
        if (GStructTextOpen[Level] == Struct)
        {
            Logf(LOG_WARN, "Struct '%s' holds itself; its text is cut there", Struct->Name.Data());
            return;
        }
    }
    if (GStructTextDepth == 0)
    {
        // The elements of a fixed array share one count; a new property, object or pass starts
        // a new one.
        if (Property != GStructTextProperty || Obj != GStructTextObject || Index <= GStructTextIndex)
            GStructTextMembers = 0;
        GStructTextProperty = Property;
        GStructTextObject = Obj;
        GStructTextIndex = Index;
    }
    GStructTextOpen[GStructTextDepth] = Struct;
    FDepthGuard Guard(GStructTextDepth);

    // Every member and element looked at counts, written or not, so that the work stays bounded.
    // The count is kept here while the walk is its only user, and handed on around the text of
    // a member that may be a struct itself.
    uint32_t Steps = GStructTextMembers;
    auto TakeStep = [Struct, &Steps]() {
        if (Steps >= MaxStructTextMembers)
            return false;
        if (++Steps == MaxStructTextMembers)
            Logf(LOG_WARN, "Text of struct '%s' stops after %u members", Struct->Name.Data(), MaxStructTextMembers);
        return true;
    };
    // A simple member's text is written with its name once it is known to differ; any other
    // member's text is asked of the member, and left out when empty.
    bool bAny = false;
    auto WriteSimple = [&](const FStructTextMember& Field, int j) __attribute__((always_inline)) {
        const size_t At = Field.Offset + static_cast<size_t>(j) * Field.ElementSize;
        FSimpleText Text;
        if (!GetSimpleText(Field.Type, Field.Member, Value + At, DefaultValue ? DefaultValue + At : nullptr, Text))
            return;
        Sink.SimpleMember(bAny ? ',' : '(', Field.Name, Field.NameSize, Text);
        bAny = true;
    };
    auto WriteField = [&](const FStructTextMember& Field) __attribute__((always_inline)) {
        for (int j = 0; j < Field.ArrayCount && TakeStep(); ++j)
        {
            if (Field.Type != ESimpleType::None)
            {
                WriteSimple(Field, j);
                continue;
            }
            GStructTextMembers = Steps;
            const bool bWritten = Sink.Member(Field.Member, bAny ? ',' : '(', Value, DefaultValue, j);
            Steps = GStructTextMembers;
            if (bWritten)
                bAny = true;
        }
    };
    const FStructTextPlan* Plan = StructTextPlanOf(Struct);
    if (Plan && Plan->bSimple && Plan->Steps < MaxStructTextMembers - Steps)
    {
        // Every field is simple or passed over (no elements), and the walk's steps cannot reach
        // the limit: they are counted at once.
        for (uint32_t e = 0; e < Plan->ElementCount; ++e)
        {
            const FStructTextElement& Element = Plan->Elements[e];
            FSimpleText Text;
            if (!GetSimpleText(Element.Type, Element.Member, Value + Element.At,
                               DefaultValue ? DefaultValue + Element.At : nullptr, Text))
                continue;
            Sink.SimpleMember(bAny ? ',' : '(', Element.Name, Element.NameSize, Text);
            bAny = true;
        }
        Steps += Plan->Steps;
    }
    else if (Plan)
    {
        for (uint32_t f = 0; f < Plan->Count && TakeStep(); ++f)
            if (Plan->Fields[f].Member)
                WriteField(Plan->Fields[f]);
    }
    else
    {
        FStructMembers Members(Struct);
        for (UField* Child = Members.First(); Child && TakeStep(); Child = Members.Next(Child))
        {
            FStructTextMember Field = {};
            if (ListStructTextField(Struct, Child, Field))
                WriteField(Field);
        }
    }
    GStructTextMembers = Steps;
    if (bAny)
        Sink.Char(')');
}

} // namespace

void UStructProperty::GetText(FString& Out, UObject* Obj, UObject* Default, int Index)
{
    FStringTextSink Sink(Out);
    WriteStructText(this, Sink, Obj, Default, Index);
}

bool UProperty::WriteTextLine(FTextOut& Out, const char* LineName, int LineIndex, UObject* Obj, UObject* Default,
                              int Index, bool& bWritten)
{
    return WriteTextLine(Out, LineName, std::strlen(LineName), LineIndex, Obj, Default, Index, bWritten);
}

bool UProperty::WriteTextLine(FTextOut& Out, const char* LineName, size_t LineNameSize, int LineIndex, UObject* Obj,
                              UObject* Default, int Index, bool& bWritten)
{
    bWritten = false;
    const ESimpleType Type = SimpleTypeOf(this);
    if (Type != ESimpleType::None)
    {
        const uint8_t* Value = ElementAt(Obj, Index);
        FSimpleText Text;
        if (Value && GetSimpleText(Type, this, Value, ElementAt(Default, Index), Text))
        {
            FLineTextSink Line(Out, LineName, LineNameSize, LineIndex);
            Line.Simple(Text);
            bWritten = Line.End();
        }
        return true;
    }
    if (Class == UStructProperty::ObjectClass)
    {
        FLineTextSink Line(Out, LineName, LineNameSize, LineIndex);
        WriteStructText(static_cast<UStructProperty*>(this), Line, Obj, Default, Index);
        bWritten = Line.End();
        return true;
    }
    return false;
}

namespace
{

// "Package.Group.Object" of an export, as GetFullObjName makes it, written in its parts.
void WriteFullObjName(FTextOut& Out, UPackage* Pkg, FExport* Export)
{
    const char* Parts[UPackage::MaxObjNameParts];
    const uint32_t Count = Pkg->GetFullObjNameParts(Export, Parts);
    for (uint32_t i = 0; i < Count; ++i)
    {
        if (i > 0)
            Out.Char('.');
        Out.Text(Parts[i]);
    }
}

} // namespace

bool UObjectProperty::GetChangedValue(UObject* Obj, UObject* Default, int Index, UObject*& Value)
{
    return ChangedObject(this, Obj, Default, Index, Value);
}

void UObjectProperty::WriteReferenceLine(FTextOut& Out, const char* LineName, int LineIndex, UObject* V)
{
    Out.Char('\t').Text(LineName);
    if (LineIndex >= 0)
        Out.Char('(').Int(LineIndex).Char(')');
    Out.Char('=');
    if (!V)
    {
        Out.Text("None", 4);
    }
    else if (V->IsPlaceholder())
    {
        UPlaceholder* Kept = static_cast<UPlaceholder*>(V);
        Out.Text(Kept->StoredClass.Data()).Char('\'');
        if (Kept->Pkg && Kept->Export)
            WriteFullObjName(Out, Kept->Pkg, Kept->Export);
        else
            Out.Text(Kept->StoredPath.Data());
        Out.Char('\'');
        UObject::NotePlaceholderWritten();
    }
    else
    {
        Out.Text(NameOf(V->Class)).Char('\'');
        if (V->Pkg && V->Export)
        {
            WriteFullObjName(Out, V->Pkg, V->Export);
        }
        else
        {
            if (const char* PackageName = PackageNameOf(V))
                Out.Text(PackageName).Char('.');
            Out.Text(V->Name.Data());
        }
        Out.Char('\'');
    }
    Out.Text("\r\n", 2);
}

// ---------------------------------------------------------------------------------------------
// Maps and fixed arrays: no package the system reads holds one; one that does fails
// ---------------------------------------------------------------------------------------------

void UMapProperty::Load()
{
    Super::Load();
    Logf(LOG_CRIT, "Go pop '%s' in UTPT and see how to load a MapProperty", Pkg ? Pkg->Name.Data() : "None");
    NoteDataFault();
}

bool UMapProperty::LoadDefaultProperty(void*, FPackageFileIn&, int, int)
{
    return false;
}

void UMapProperty::GetText(FString&, UObject*, UObject*, int)
{
}

void UFixedArrayProperty::Load()
{
    Super::Load();
    Logf(LOG_CRIT, "Go pop '%s' in UTPT and see how to load a FixedArrayProperty", Pkg ? Pkg->Name.Data() : "None");
    NoteDataFault();
}

bool UFixedArrayProperty::LoadDefaultProperty(void*, FPackageFileIn&, int, int)
{
    return false;
}

void UFixedArrayProperty::GetText(FString&, UObject*, UObject*, int)
{
}

// ---------------------------------------------------------------------------------------------
// The tagged default-property list
// ---------------------------------------------------------------------------------------------

namespace
{

// "'Pkg.Outer.Object'" or "'Pkg.Object'" for the messages about one tag.
void LogTagMessage(int Level, const char* Format3, const char* Format2, const char* TagName, UObject* Object)
{
    const char* PackageName = Object->Pkg ? Object->Pkg->Name.Data() : "None";
    if (Object->Outer)
        Logf(Level, Format3, TagName, PackageName, Object->Outer->Name.Data(), Object->Name.Data());
    else
        Logf(Level, Format2, TagName, PackageName, Object->Name.Data());
}

} // namespace

// Whether a value at [Begin, End) overlaps the root object's members other than its internal
// block, which holds nothing the library uses and which native properties may be bound to.
static bool TouchesRootMembers(uint64_t Begin, uint64_t End)
{
    const uint64_t InternalBegin = offsetof(UObject, ObjectInternal);
    const uint64_t InternalEnd = InternalBegin + sizeof(UObject::ObjectInternal);
    if (Begin >= UObject::NativeSize)
        return false;
    return Begin < InternalBegin || End > InternalEnd;
}

bool UProperty::CanTakeValue(UObject* Object, int Element, uint64_t ObjectSize) const
{
    if (!Object || !HasPlace() || Element < 0 || Element >= ArrayCount)
        return false;
    const bool bBoundNatively = (ObjectFlags & RF_Native) || (Outer && (Outer->ObjectFlags & RF_Native));
    const uint64_t ValueEnd = static_cast<uint64_t>(Offset) + static_cast<uint64_t>(Element + 1) * ElementSize;
    if (ValueEnd > ObjectSize || TouchesRootMembers(static_cast<uint32_t>(Offset), ValueEnd) ||
        (!bBoundNatively && Object->Class && static_cast<uint32_t>(Offset) < Object->GetNativeSize()))
        return false;
    if (Class && Class->ClassIsA(UStructProperty::ObjectClass))
    {
        const UStruct* Struct = static_cast<const UStructProperty*>(this)->Struct;
        if (Struct && Struct->StructSize > ElementSize)
            return false;
    }
    return true;
}

// Keeps the tag whose header has just been read as a stored value of Object, reading its
// payload of Size bytes (none for a bool).
static void KeepStoredValue(UObject* Object, FPackageFileIn& In, FName TagName, uint8_t Info, int32_t StructName,
                            uint32_t Size, int ArrayIndex)
{
    FStoredValue Value;
    Value.Name = TagName;
    Value.Type = Info & 0x0F;
    if (Value.Type == PROP_Bool)
    {
        Value.bBoolValue = (Info & 0x80) != 0;
    }
    else
    {
        Value.ArrayIndex = ArrayIndex;
        Value.StructName = StructName;
        Value.PayloadPos = In.Tell();
        Value.Payload.Resize(Size);
        if (Size != 0)
            In.Read(Value.Payload.Data(), Size);
    }
    Object->AddStoredValues().Values.PushBack(Value);
}

// Whether properties of a type read each element as its stored bytes (the base reader, which
// these types keep), so that a tag of their own type is read without a call.
static bool IsStoredAsBytes(const UClass* Type)
{
    return Type && (Type == UIntProperty::ObjectClass || Type == UFloatProperty::ObjectClass ||
                    Type == UByteProperty::ObjectClass);
}

void UObject::ReadDefaultProperties()
{
    if (!PkgFile || !Pkg)
        return;
    FPackageFileIn& In = *PkgFile;

    // Nearly every list read holds nothing but its None (the list of each field): such a list
    // is read in place when its first tag name lies in the object's data in memory.
    if (Export && Export->SerialOffset >= 0 && Export->SerialSize >= 0)
    {
        const uint64_t DataEnd = static_cast<uint64_t>(Export->SerialOffset) + static_cast<uint32_t>(Export->SerialSize);
        const uint8_t* Bytes = In.PeekBytesInMemory(FCompactIndex::MaxBytes);
        if (Bytes && In.Tell() < DataEnd)
        {
            int32_t Index = 0;
            const unsigned Length = FPackageFileIn::DecodeCompactIndex(Bytes, Index);
            if (Index >= 0 && static_cast<uint32_t>(Index) < Pkg->Names.Size())
            {
                const char* TagText = FName(static_cast<int32_t>(Pkg->NameBase + static_cast<uint32_t>(Index))).Data();
                if (TagText[0] == 'N' && TagText[1] == 'o' && TagText[2] == 'n' && TagText[3] == 'e')
                {
                    In.SkipBytesInMemory(Length);
                    return;
                }
            }
        }
    }

    // A tag must not reach past the object's data (or the file for an object without a row),
    // nor past the end of the file, where reads give nothing.
    const uint64_t FileSize = In.GetFileSize();
    uint64_t End = FileSize;
    if (Export && Export->SerialOffset >= 0 && Export->SerialSize >= 0)
        End = static_cast<uint64_t>(Export->SerialOffset) + static_cast<uint32_t>(Export->SerialSize);
    if (End > FileSize)
        End = FileSize;

    const uint32_t NameCount = Pkg->Names.Size();

    // Values must stay inside the object's class (its size, at least its native size) and
    // inside the object's memory, which is smaller than its class when the class grew after
    // the object was made. The size of an object made by hand without a class is not checked.
    // Measured at the first tag that is not None: most lists hold nothing else.
    uint64_t ObjectSize = UINT64_MAX;
    bool bSized = false;

    for (;;)
    {
        if (In.Tell() >= End)
        {
            Logf(LOG_WARN, "Default property list of object '%s' runs past the end of its data", Name.Data());
            return;
        }

        FCompactIndex NameIndex;
        In >> NameIndex;
        const bool bBadName = NameIndex.Value < 0 || static_cast<uint32_t>(NameIndex.Value) >= NameCount;
        const FName TagName = bBadName ? FName(0) : Pkg->GetGlobalName(static_cast<unsigned>(NameIndex.Value));
        // The list ends at a name that starts with None; every object's list has that tag, most
        // nothing else, so it is compared in place.
        const FNameEntry* TagEntry = TagName.Entry();
        const char* TagText = TagEntry->Data;
        if (!bBadName && TagText[0] == 'N' && TagText[1] == 'o' && TagText[2] == 'n' && TagText[3] == 'e')
            return;
        if (!bSized && Class)
        {
            ObjectSize = Class->StructSize > GetNativeSize() ? Class->StructSize : GetNativeSize();
            if (GetMemorySize() < ObjectSize)
                ObjectSize = GetMemorySize();
        }
        bSized = true;

        UProperty* Property = nullptr;
        bool bBoundNatively = false;
        if (bBadName)
        {
            Logf(LOG_WARN, "Property name index %d in object '%s' is outside the name table", NameIndex.Value,
                 Name.Data());
        }
        else
        {
            Property = FindProperty(TagEntry->Hash);
            if (!Property)
            {
                LogTagMessage(LOG_CRIT, "Property '%s' in '%s.%s.%s' does not exist",
                              "Property '%s' in '%s.%s' does not exist", TagName.Data(), this);
            }
            else
            {
                bBoundNatively = (Property->ObjectFlags & RF_Native) ||
                                 (Property->Outer && (Property->Outer->ObjectFlags & RF_Native));
                if (!Property->HasPlace())
                {
                    LogTagMessage(LOG_WARN, "Property '%s' in '%s.%s.%s' has no native component",
                                  "Property '%s' in '%s.%s' has no native component", TagName.Data(), this);
                    Property = nullptr;
                }
            }
        }

        uint8_t Info = 0;
        In >> Info;
        const unsigned char Type = Info & 0x0F;
        const unsigned SizeCode = (Info >> 4) & 7;

        int ArrayIndex = 0;
        uint32_t Size = 0;
        // A struct tag's header is read here, ahead of the property: the struct's name and the
        // position after the info byte, where a property of another type refuses the tag.
        uint32_t TagStart = 0;
        int32_t StructName = -1;
        if (Type == PROP_Struct)
        {
            TagStart = In.Tell();
            UStructProperty::ReadTagHeader(In, Info, StructName, Size, ArrayIndex);
            if (In.Tell() + static_cast<uint64_t>(Size) > End)
            {
                Logf(LOG_WARN, "Property tag of %u bytes runs past the end of object '%s'", Size, Name.Data());
                return;
            }
            if (!Property)
            {
                if (bBadName)
                    In.Seek(static_cast<int>(Size), basalt::SeekCurrent);
                else
                    KeepStoredValue(this, In, TagName, Info, StructName, Size, ArrayIndex);
                continue;
            }
        }
        else
        {
            Size = ReadTagSize(In, SizeCode);
            if (Type == PROP_Bool)
                ArrayIndex = Info >> 7;
            else if (Info & 0x80)
                ArrayIndex = ReadArrayIndex(In);

            if (Type != PROP_Bool && In.Tell() + static_cast<uint64_t>(Size) > End)
            {
                Logf(LOG_WARN, "Property tag of %u bytes runs past the end of object '%s'", Size, Name.Data());
                return;
            }
            if (!Property)
            {
                if (!bBadName)
                    KeepStoredValue(this, In, TagName, Info, -1, Type == PROP_Bool ? 0 : Size, ArrayIndex);
                else if (Type != PROP_Bool)
                    UProperty::SkipDefaultProperty(In, static_cast<int>(Size));
                continue;
            }
        }

        // A bool tag's index argument is its value, not an element.
        const int Element = Type == PROP_Bool ? 0 : ArrayIndex;
        const uint64_t ValueEnd = static_cast<uint64_t>(Property->Offset) +
                                  static_cast<uint64_t>(Element + 1) * Property->ElementSize;
        // No value may touch the root object's own members (its virtual-table pointer, name,
        // class, outer, flags, package): a list that set its Class turned a text buffer into a
        // function. Only natively bound values lie inside the native part (a damaged layout can
        // place script values over the object's own members).
        if (Element >= Property->ArrayCount || ValueEnd > ObjectSize ||
            TouchesRootMembers(static_cast<uint32_t>(Property->Offset), ValueEnd) ||
            (!bBoundNatively && Class && static_cast<uint32_t>(Property->Offset) < GetNativeSize()))
        {
            Logf(LOG_WARN, "Element %d of property '%s' in object '%s' is out of range", Element,
                 TagName.Data(), Name.Data());
            // Kept as stored, so that it is written from its tag.
            KeepStoredValue(this, In, TagName, Info, StructName, Type == PROP_Bool ? 0 : Size, ArrayIndex);
            continue;
        }

        // A struct too large for its element (its size cut to 16 bits) cannot take the value:
        // it is kept as stored, and the list goes on.
        UStructProperty* StructProperty = Type == PROP_Struct && Property->IsA(UStructProperty::ObjectClass)
                                              ? static_cast<UStructProperty*>(Property)
                                              : nullptr;
        if (StructProperty)
        {
            UStruct* Struct = StructProperty->Struct;
            if (Struct && Struct->StructSize > Property->ElementSize)
            {
                Logf(LOG_WARN, "Struct '%s' of property '%s' is larger than its element", Struct->Name.Data(),
                     Property->Name.Data());
                KeepStoredValue(this, In, TagName, Info, StructName, Size, ArrayIndex);
                continue;
            }
        }

        Property->MarkSet();
        if (Class && Class->DefaultObject == this)
            NoteListAssigned(Property, Element);
        bool bRead = false;
        if (StructProperty)
        {
            bRead = StructProperty->LoadTaggedValue(this, In, StructName, ArrayIndex);
        }
        else if (Type == Property->PropertyType && IsStoredAsBytes(Property->Class))
        {
            // The element is read in place, as the property's own reader reads it.
            uint8_t* Value = Property->ElementAt(this, ArrayIndex);
            if (Value)
                In.Read(Value, Property->ElementSize);
            bRead = Value != nullptr;
        }
        else
        {
            // Any other property refuses a struct tag, from the position after its info byte.
            if (Type == PROP_Struct)
                In.Seek(static_cast<int>(TagStart), basalt::SeekBegin);
            const int SizeArgument = Type == PROP_Struct ? Info : static_cast<int>(Size);
            bRead = Property->LoadDefaultPropertySafe(this, In, Type, SizeArgument, ArrayIndex);
        }
        if (!bRead)
        {
            Logf(LOG_CRIT, "Cannot continue parsing defaultproperty list for object '%s'", Name.Data());
            return;
        }
    }
}
