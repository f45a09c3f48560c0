// Levels and level summaries.
#include "kestrel/engine/ULevel.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "basalt/Memory.h"
#include "kestrel/classes/ANavigationPoint.h"
#include "kestrel/classes/APlayerPawn.h"
#include "kestrel/core/ExportPath.h"
#include "kestrel/core/TextOut.h"
#include "kestrel/engine/ABrush.h"
#include "kestrel/engine/UModel.h"
#include "kestrel/object/UPlaceholder.h"
#include "kestrel/object/UProperty.h"
#include "kestrel/package/UPackage.h"

IMPLEMENT_NATIVE_CLASS(ULevelBase, "LevelBase", "Engine", 0x101, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(ULevel, "Level", "Engine", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(ULevelSummary, "LevelSummary", "Engine", 0, LEVELSUMMARY_FIELDS)

namespace
{

// Fewest bytes of one reach spec: four 32-bit values, two one-byte references and
// the pruned byte.
constexpr uint32_t MinReachSpecBytes = 19;
// Longer field chains than this only come from a chain that loops.
constexpr uint32_t MaxFieldChain = 65536;

typedef std::unordered_set<UProperty*> FPropertySet;

AActor* LoadActor(FPackageFileIn& In, int32_t Ref)
{
    if (Ref == 0 || !In.Pkg || !AActor::ObjectClass)
        return nullptr;
    // An actor kept by name (its class is missing) has no place in a reach spec, which is never
    // written; asking this way keeps its loss to the one line of its package.
    return static_cast<AActor*>(LoadRecordObject(In.Pkg, Ref, AActor::ObjectClass, nullptr, true));
}

// Gives a level's package the name "MyLevel" of its own name table while it lives, so that
// references into the package are written with that name, and gives the old name back.
class FLevelPackageName
{
public:
    explicit FLevelPackageName(UPackage* InPkg) : Pkg(InPkg), Saved(InPkg->Name)
    {
        const int Index = Pkg->FindName("MyLevel");
        if (Index >= 0)
            Pkg->Name = Pkg->GetGlobalName(static_cast<unsigned>(Index));
        else
            Logf(LOG_WARN, "Package '%s' has no name 'MyLevel'; references into it keep the package's name",
                 Saved.Data());
    }
    ~FLevelPackageName() { Pkg->Name = Saved; }
    FLevelPackageName(const FLevelPackageName&) = delete;
    FLevelPackageName& operator=(const FLevelPackageName&) = delete;

private:
    UPackage* Pkg;
    FName Saved;
};

// Asked of an actor that is not a placeholder (ExportKeptActor writes those).
bool IsLeftOutOfLevelText(UObject* Actor)
{
    if (!Actor->Class)
        return true;
    return Actor->Class == ACamera::ObjectClass || (Actor->Class->ClassFlags & CLASS_NoLevelText) != 0;
}

// The line for a property whose offset is bad; kept out of line so that the test below, asked
// for every property of every actor, inlines.
bool NoteBadOffset(UProperty* Property, UObject* Actor)
{
    Logf(LOG_WARN, "Bad offset for property '%s' in Actor '%s' (Offset = %x)", Property->Name.Data(),
         Actor->Name.Data(), static_cast<unsigned>(Property->Offset));
    return false;
}

// Whether a property's flags keep its values out of level text.
bool IsLeftOutByFlags(UProperty* Property)
{
    const uint32_t Flags = Property->PropertyFlags;
    return (Flags & (CPF_Const | CPF_NoLevelText)) && !(Flags & (CPF_Edit | CPF_ExportObject));
}

// Whether a property's values go into level text at all.
inline bool IsWrittenToLevelText(UProperty* Property, UObject* Actor)
{
    if (Property->Offset < 0)
        return NoteBadOffset(Property, Actor);
    if (!(Property->ObjectFlags & RF_PropertySet))
        return false;
    return !IsLeftOutByFlags(Property);
}

bool IsNavigationReference(UProperty* Property)
{
    if (Property->Class != UObjectProperty::ObjectClass || !ANavigationPoint::ObjectClass)
        return false;
    UClass* PropertyClass = static_cast<UObjectProperty*>(Property)->PropertyClass;
    return PropertyClass && PropertyClass->ClassIsA(ANavigationPoint::ObjectClass);
}

// Writes "\t<Name>=<Text>\r\n", or "\t<Name>(<Index>)=<Text>\r\n" for an Index of 0 or more.
void WriteValueLine(FTextOut& Out, const char* Name, int Index, const FString& Text)
{
    Out.Char('\t').Text(Name);
    if (Index >= 0)
        Out.Char('(').Int(Index).Char(')');
    Out.Char('=').Text(Text.Data(), Text.Size()).Text("\r\n", 2);
}

// Writes "Begin Actor Class=<Class> Name=<Name>\r\n".
void WriteActorLine(FTextOut& Out, const char* Class, const char* Name)
{
    static constexpr char Begin[] = "Begin Actor Class=";
    static constexpr char NameIs[] = " Name=";
    static constexpr size_t Fixed = sizeof(Begin) - 1 + sizeof(NameIs) - 1 + 2;
    const size_t ClassSize = std::strlen(Class);
    const size_t NameSize = std::strlen(Name);
    // Names are short: the line is made in place.
    constexpr size_t ShortName = 64;
    if (ClassSize >= ShortName || NameSize >= ShortName)
    {
        Out.Text(Begin, sizeof(Begin) - 1).Text(Class, ClassSize).Text(NameIs, sizeof(NameIs) - 1);
        Out.Text(Name, NameSize).Text("\r\n", 2);
        return;
    }
    char* At = Out.Claim(Fixed + 2 * ShortName);
    std::memcpy(At, Begin, sizeof(Begin) - 1);
    At += sizeof(Begin) - 1;
    std::memcpy(At, Class, ClassSize);
    At += ClassSize;
    std::memcpy(At, NameIs, sizeof(NameIs) - 1);
    At += sizeof(NameIs) - 1;
    std::memcpy(At, Name, NameSize);
    At += NameSize;
    *At++ = '\r';
    *At++ = '\n';
    Out.Commit(At);
}

// The name of the properties whose values stand after the brush block, asked once per level.
const FHash* BrushName()
{
    return ABrush::ObjectClass ? &ABrush::ObjectClass->Name.Hash() : nullptr;
}

// Writes the text of element i of a property as its level-text line; Brush is BrushName().
// bStop is set when the property's remaining elements are never written.
void ExportElement(UProperty* Property, const FHash* Brush, UObject* Actor, const FString& Text, int i,
                   FTextOut& Out, bool& bStop)
{
    if (Property->Class == UArrayProperty::ObjectClass)
    {
        // A dynamic array writes its own lines.
        Out.Text(Text.Data(), Text.Size());
        return;
    }
    if (Brush && Property->Name.Hash() == *Brush)
    {
        // The brush block stands before the line of the actor's Brush property.
        if (AActor::ObjectClass && Actor->IsA(AActor::ObjectClass))
            ABrush::ExportBrushOf(static_cast<AActor*>(Actor), Out);
    }
    else if (IsNavigationReference(Property))
    {
        // Paths between navigation points are rebuilt, never written.
        bStop = true;
        return;
    }

    WriteValueLine(Out, Property->Name.Data(), Property->ArrayCount > 1 ? i : -1, Text);
}

// Whether the property types' text of a value equal to its default is empty, so that values
// whose bytes equal their default's need not be asked for text: numbers, names, references,
// and texts and arrays held through the same pointer, equal struct bytes.
bool IsTextEmptyForSameBytes(UProperty* Property)
{
    UClass* Type = Property->Class;
    return Type == UByteProperty::ObjectClass || Type == UIntProperty::ObjectClass ||
           Type == UBoolProperty::ObjectClass || Type == UFloatProperty::ObjectClass ||
           Type == UNameProperty::ObjectClass || Type == UObjectProperty::ObjectClass ||
           Type == UClassProperty::ObjectClass || Type == UStrProperty::ObjectClass ||
           Type == UStringProperty::ObjectClass || Type == UStructProperty::ObjectClass ||
           Type == UArrayProperty::ObjectClass;
}

bool SameBytes(const uint8_t* A, const uint8_t* B, uint32_t Size)
{
    switch (Size)
    {
    case 1:
        return *A == *B;
    case 4:
    {
        uint32_t X, Y;
        std::memcpy(&X, A, 4);
        std::memcpy(&Y, B, 4);
        return X == Y;
    }
    case 8:
    {
        uint64_t X, Y;
        std::memcpy(&X, A, 8);
        std::memcpy(&Y, B, 8);
        return X == Y;
    }
    default:
        return std::memcmp(A, B, Size) == 0;
    }
}

// How a property's values are written (see ExportProperty), the same for every actor.
enum class EValueWrite : uint8_t
{
    // Not known yet: found when the property is first written.
    Unknown,
    // The text of numbers, names and structs straight into the line (others through GetText).
    InPlace,
    // A reference line written directly.
    Reference,
    // The Brush property, which places the brush block before its line: through GetText.
    Brush,
    // Its reference line, written directly after the block.
    BrushReference,
    // A reference between navigation points: the first changed value stops the property, and
    // nothing is written (see ExportElement).
    NavigationReference,
};

// Writes the non-default values of one property of an actor. Text is the caller's buffer,
// reused from property to property. With bBytesDecide (see IsTextEmptyForSameBytes) an
// element whose bytes equal the default's is passed over; the property lies inside both.
// Name is the property's name, NameSize its length.
void ExportProperty(UProperty* Property, bool bBytesDecide, EValueWrite Write, const char* Name, size_t NameSize,
                    const FHash* Brush, UObject* Actor, UObject* Default, FTextOut& Out, FString& Text)
{
    const uint32_t Size = Property->ElementSize;
    const int ArrayCount = Property->ArrayCount;
    const uint8_t* Value = reinterpret_cast<const uint8_t*>(Actor) + Property->Offset;
    const uint8_t* DefaultValue = Default ? reinterpret_cast<const uint8_t*>(Default) + Property->Offset : nullptr;
    const bool bReference = Write == EValueWrite::Reference || Write == EValueWrite::BrushReference;
    for (int i = 0; i < ArrayCount; ++i)
    {
        // A single value's bytes were compared by the caller.
        if (bBytesDecide && DefaultValue && ArrayCount > 1 &&
            SameBytes(Value + static_cast<size_t>(i) * Size, DefaultValue + static_cast<size_t>(i) * Size, Size))
            continue;
        if (Write == EValueWrite::NavigationReference)
        {
            // As GetText's text of the value would be, when it is not empty.
            UObject* Object = nullptr;
            if (!static_cast<UObjectProperty*>(Property)->GetChangedValue(Actor, Default, i, Object))
                continue;
            if (Object && Object->IsPlaceholder())
                UObject::NotePlaceholderWritten();
            break;
        }
        if (bReference)
        {
            UObjectProperty* Reference = static_cast<UObjectProperty*>(Property);
            UObject* Object = nullptr;
            if (!Reference->GetChangedValue(Actor, Default, i, Object))
                continue;
            if (Write == EValueWrite::BrushReference && AActor::ObjectClass && Actor->IsA(AActor::ObjectClass))
                ABrush::ExportBrushOf(static_cast<AActor*>(Actor), Out);
            Reference->WriteReferenceLine(Out, Name, ArrayCount > 1 ? i : -1, Object);
            continue;
        }
        bool bWritten = false;
        if (Write == EValueWrite::InPlace &&
            Property->WriteTextLine(Out, Name, NameSize, ArrayCount > 1 ? i : -1, Actor, Default, i, bWritten))
            continue;
        if (!Text.IsEmpty())
            Text.Erase();
        Property->GetText(Text, Actor, Default, i);
        if (Text.IsEmpty())
            continue;
        bool bStop = false;
        ExportElement(Property, Brush, Actor, Text, i, Out, bStop);
        if (bStop)
            break;
    }
}

// Whether the property's values lie inside the actor and its class defaults. One that does
// not (a damaged layout) is not read; it is named once per level and each actor's value counts
// as unwritten.
bool FitsActor(UProperty* Property, UObject* Actor, UObject* Default, FPropertySet& Named)
{
    if (Property->FitsObject(Actor) && Property->FitsObject(Default))
        return true;
    if (Named.insert(Property).second)
        Logf(LOG_WARN, "Property '%s' (offset %d, %u bytes) does not fit actor '%s' of class '%s' (%u bytes); its "
             "values are not written", Property->Name.Data(), Property->Offset,
             static_cast<unsigned>(Property->ArrayCount) * Property->ElementSize, Actor->Name.Data(),
             Actor->Class->Name.Data(), Actor->GetMemorySize());
    UObject::NoteUnwrittenValues();
    return false;
}

// One property of an actor class's field chain. For one whose bytes decide (a place in
// objects and IsTextEmptyForSameBytes), values equal to the default's bytes are passed over
// before anything else is asked of the property: they write nothing.
struct FActorProperty
{
    uint16_t Index;   // of the property in its class's list (FActorProperties::All)
    uint8_t NameSize; // of the property's name
    EValueWrite Write;
    uint32_t Offset; // of element 0
    uint32_t Size;   // of all elements
    // Where a run of entries starts whose bytes decide and lie one after the other in memory
    // (properties are laid out in chain order): their count and the bytes from the first to
    // the end of the last, so that values that all hold their defaults are passed over at
    // once. 0 elsewhere.
    uint16_t RunLength;
    uint8_t RunSize;
    bool bBytesDecide;
};
// A class's list holds at most MaxFieldChain properties.
static_assert(MaxFieldChain <= 65536, "an entry's index is 16 bits");

// Entries in a run, bytes a run may cover and padding it may step over between two values:
// long enough to pass over many properties at once, short enough that a run with one changed
// value costs little more than its entries.
constexpr uint32_t MinRunLength = 3;
constexpr uint32_t MaxRunLength = 1024;
constexpr uint32_t MaxRunSize = 128; // fits RunSize
constexpr uint32_t MaxRunGap = 16;

// For a value of up to 8 bytes: the mask that selects its bytes among the 8 read at its
// offset, by its size.
constexpr uint64_t LowByteMask(uint32_t Size)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return Size >= 8 ? ~uint64_t(0) : ~(~uint64_t(0) >> (8 * Size));
#else
    return Size >= 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * Size)) - 1;
#endif
}
constexpr uint64_t LowByteMasks[9] = {LowByteMask(0), LowByteMask(1), LowByteMask(2), LowByteMask(3), LowByteMask(4),
                                      LowByteMask(5), LowByteMask(6), LowByteMask(7), LowByteMask(8)};

// Whether an entry whose bytes decide holds its default's bytes; false also when its values
// do not lie inside both objects (CompareSize bytes), which the caller reports.
bool HoldsDefaultBytes(const FActorProperty& Entry, const uint8_t* Actor, const uint8_t* Default, uint64_t CompareSize)
{
    if (Entry.Size <= 8 && static_cast<uint64_t>(Entry.Offset) + 8 <= CompareSize)
    {
        uint64_t A, B;
        std::memcpy(&A, Actor + Entry.Offset, 8);
        std::memcpy(&B, Default + Entry.Offset, 8);
        return ((A ^ B) & LowByteMasks[Entry.Size]) == 0;
    }
    return static_cast<uint64_t>(Entry.Offset) + Entry.Size <= CompareSize &&
           std::memcmp(Actor + Entry.Offset, Default + Entry.Offset, Entry.Size) == 0;
}

// The properties of an actor class's field chain that level text may hold, in chain order:
// all but those that their flags leave out (All), and of those the ones a default-property
// list has set, with one that has a bad offset kept to be reported (Properties). Found once
// per class, as most of a chain is functions and states and a level holds many actors of one
// class. Flags and offsets stay as they are while a level is written; properties can be
// marked set on the way (a stand-in reads values), and Properties is drawn again from All
// when any was.
struct FActorProperties
{
    std::vector<UProperty*> All;
    std::vector<FActorProperty> Properties;
    uint64_t MarksSet = 0; // UProperty::MarksSet when Properties was drawn
    uint32_t FieldCount = 0; // of the chain, as far as it was walked
    bool bEndless = false; // the chain is longer than any real one: only its start is used
    bool bGathered = false; // All is complete
    bool bDrawn = false;    // Properties was drawn once
};
typedef std::unordered_map<UClass*, FActorProperties> FActorPropertiesByClass;

// How a property's values are written.
EValueWrite ValueWriteOf(UProperty* Property, const FHash* Brush)
{
    const bool bBrush = Brush && Property->Name.Hash() == *Brush;
    // References are written directly, the brush's after its block; but for those between
    // navigation points, which stop the property (see ExportElement).
    if (Property->Class == UObjectProperty::ObjectClass && !bBrush && IsNavigationReference(Property))
        return EValueWrite::NavigationReference;
    if (Property->Class == UObjectProperty::ObjectClass)
        return bBrush ? EValueWrite::BrushReference : EValueWrite::Reference;
    return bBrush ? EValueWrite::Brush : EValueWrite::InPlace;
}

// Draws Properties from All, and marks where runs of them start.
void DrawSetProperties(FActorProperties& Entry)
{
    std::vector<FActorProperty>& List = Entry.Properties;
    List.clear();
    List.reserve(Entry.All.size());
    Entry.MarksSet = UProperty::MarksSet;
    for (uint32_t Index = 0; Index < Entry.All.size(); ++Index)
    {
        UProperty* Property = Entry.All[Index];
        if (Property->Offset >= 0 && !(Property->ObjectFlags & RF_PropertySet))
            continue;
        const bool bBytesDecide = Property->Offset >= 0 && IsTextEmptyForSameBytes(Property);
        const uint32_t Size = static_cast<uint32_t>(Property->ArrayCount) * Property->ElementSize;
        List.push_back({static_cast<uint16_t>(Index), 0, EValueWrite::Unknown,
                        bBytesDecide ? static_cast<uint32_t>(Property->Offset) : 0, Size, 0, 0, bBytesDecide});
    }

    for (size_t First = 0; First < List.size();)
    {
        // A run may step over the padding between its values: equal bytes there change nothing,
        // and other bytes only send the run's entries to be compared one by one. Its values may
        // share bytes, as the bools of one bit field do.
        size_t Last = First;
        const uint64_t RunStart = List[First].Offset;
        uint64_t RunEnd = RunStart + List[First].Size;
        while (List[First].bBytesDecide && List[First].Size <= MaxRunSize && Last + 1 < List.size() &&
               List[Last + 1].bBytesDecide && List[Last + 1].Offset >= RunStart &&
               List[Last + 1].Offset < RunEnd + MaxRunGap &&
               static_cast<uint64_t>(List[Last + 1].Offset) + List[Last + 1].Size <= RunStart + MaxRunSize &&
               Last + 1 - First < MaxRunLength)
        {
            ++Last;
            RunEnd = std::max<uint64_t>(RunEnd, static_cast<uint64_t>(List[Last].Offset) + List[Last].Size);
        }
        const uint32_t RunSize = static_cast<uint32_t>(RunEnd - List[First].Offset);
        if (Last + 1 - First >= MinRunLength)
        {
            List[First].RunLength = static_cast<uint16_t>(Last + 1 - First);
            List[First].RunSize = static_cast<uint8_t>(RunSize);
        }
        First = Last + 1;
    }
}

// Whether a class and each class above it is a class, within a short chain: asking whether
// such a class derives from another logs nothing, so the answer can be kept.
bool IsCleanClassChain(UClass* Class)
{
    constexpr int MaxSteps = 64;
    int Steps = 0;
    for (UClass* C = Class; C; C = C->SuperClass)
        if (C->Class != UClass::ObjectClass || ++Steps > MaxSteps)
            return false;
    return Class != nullptr;
}

// Whether fields are properties, kept by the field's class in a few slots.
class FFieldKinds
{
public:
    bool IsProperty(UField* Field)
    {
        UClass* Kind = Field->Class;
        FSlot& Slot = Slots[(reinterpret_cast<uintptr_t>(Kind) >> 4) % SlotCount];
        if (Slot.Kind == Kind && Kind)
            return Slot.bProperty;
        const bool bProperty = Field->IsA(UProperty::ObjectClass);
        if (IsCleanClassChain(Kind))
            Slot = {Kind, bProperty};
        return bProperty;
    }

private:
    struct FSlot
    {
        UClass* Kind = nullptr;
        bool bProperty = false;
    };
    static constexpr uint32_t SlotCount = 16;
    FSlot Slots[SlotCount];
};

// Superclasses a chain's properties are taken from, at most: deeper only comes from a loop.
constexpr int MaxSharedDepth = 64;

FActorProperties& GatherProperties(UClass* Class, FActorPropertiesByClass& Known, FFieldKinds& Kinds, int Depth);

// Gathers All of a class's chain. A chain goes on into its superclass's chain: where it reaches
// that chain's first field, the superclass's list is taken, gathered once for all its
// subclasses, as long as the whole still stays within MaxFieldChain.
void GatherChain(UClass* Class, FActorProperties& Entry, FActorPropertiesByClass& Known, FFieldKinds& Kinds,
                 int Depth)
{
    UClass* Super = Depth < MaxSharedDepth && Class->SuperClass != Class ? Class->SuperClass : nullptr;
    UField* SuperFirst = Super ? Super->Children : nullptr;
    uint32_t Steps = 0;
    for (UField* Field = Class->Children; Field; Field = Field->Next)
    {
        if (Field == SuperFirst)
        {
            const FActorProperties& Inherited = GatherProperties(Super, Known, Kinds, Depth + 1);
            if (Inherited.bGathered && !Inherited.bEndless && Inherited.FieldCount <= MaxFieldChain - Steps)
            {
                Entry.All.insert(Entry.All.end(), Inherited.All.begin(), Inherited.All.end());
                Entry.FieldCount = Steps + Inherited.FieldCount;
                return;
            }
            SuperFirst = nullptr;
        }
        if (++Steps > MaxFieldChain)
        {
            Entry.bEndless = true;
            break;
        }
        const bool bProperty = Kinds.IsProperty(Field);
        if (!bProperty)
            continue;
        UProperty* Property = static_cast<UProperty*>(Field);
        if (Property->Offset < 0 || !IsLeftOutByFlags(Property))
            Entry.All.push_back(Property);
    }
    Entry.FieldCount = Steps;
}

// The entry of a class with All gathered; one still being gathered (a chain of superclasses
// that loops) is returned as it is.
FActorProperties& GatherProperties(UClass* Class, FActorPropertiesByClass& Known, FFieldKinds& Kinds, int Depth)
{
    auto Found = Known.find(Class);
    if (Found != Known.end())
        return Found->second;
    FActorProperties& Entry = Known[Class];
    GatherChain(Class, Entry, Known, Kinds, Depth);
    Entry.bGathered = true;
    return Entry;
}

FActorProperties& PropertiesOf(UClass* Class, FActorPropertiesByClass& Known)
{
    auto Found = Known.find(Class);
    FActorProperties* Entry = Found != Known.end() ? &Found->second : nullptr;
    if (!Entry)
    {
        // A chain holds fields of a few classes: whether each is a property class is asked once
        // when the answer cannot log (see IsCleanClassChain).
        FFieldKinds Kinds;
        Entry = &GatherProperties(Class, Known, Kinds, 0);
    }
    if (!Entry->bDrawn || Entry->MarksSet != UProperty::MarksSet)
    {
        DrawSetProperties(*Entry);
        Entry->bDrawn = true;
    }
    return *Entry;
}

// The actors written so far, by address: an actor that the list names twice is written once.
// Open addressing in one block, at most half full for the list it is made for.
class FWrittenActors
{
public:
    explicit FWrittenActors(uint32_t ActorCount)
    {
        size_t Size = 16;
        while (Size < 2 * static_cast<size_t>(ActorCount))
            Size *= 2;
        Slots.assign(Size, nullptr);
        Mask = Size - 1;
    }

    // False when the actor was added before.
    bool Add(UObject* Actor)
    {
        const uint64_t Mix = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(Actor)) * 0x9E3779B97F4A7C15ull;
        for (size_t Slot = static_cast<size_t>(Mix >> 32) & Mask;; Slot = (Slot + 1) & Mask)
        {
            if (Slots[Slot] == Actor)
                return false;
            if (!Slots[Slot])
            {
                Slots[Slot] = Actor;
                return true;
            }
        }
    }

private:
    std::vector<UObject*> Slots;
    size_t Mask = 0;
};

// Writes one actor block. Text is the level's buffer for the text of one value.
void ExportActor(UObject* Actor, FTextOut& Out, FPropertySet& Misplaced, FActorPropertiesByClass& Known,
                 FString& Text)
{
    UClass* Class = Actor->Class;
    WriteActorLine(Out, Class->Name.Data(), Actor->Name.Data());

    UObject* Default = Class->DefaultObject;
    FActorProperties& Fields = PropertiesOf(Class, Known);
    // The sizes are asked once per actor, not once per property.
    const uint64_t ActorSize = Actor->GetMemorySize();
    const uint64_t DefaultSize = Default ? Default->GetMemorySize() : UINT64_MAX;
    // Where values can be compared with the defaults' bytes (without defaults, nowhere).
    const uint8_t* ActorBytes = reinterpret_cast<const uint8_t*>(Actor);
    const uint8_t* DefaultBytes = reinterpret_cast<const uint8_t*>(Default);
    const uint64_t CompareSize = Default ? std::min(ActorSize, DefaultSize) : 0;
    // The lists stay as they are while the actor is written.
    FActorProperty* const Entries = Fields.Properties.data();
    const size_t Count = Fields.Properties.size();
    UProperty* const* const All = Fields.All.data();
    const FHash* Brush = BrushName();
    for (size_t i = 0; i < Count; ++i)
    {
        FActorProperty& Entry = Entries[i];
        if (Default && Entry.bBytesDecide)
        {
            if (Entry.RunLength != 0 && static_cast<uint64_t>(Entry.Offset) + Entry.RunSize <= CompareSize &&
                std::memcmp(ActorBytes + Entry.Offset, DefaultBytes + Entry.Offset, Entry.RunSize) == 0)
            {
                i += Entry.RunLength - 1;
                continue;
            }
            if (HoldsDefaultBytes(Entry, ActorBytes, DefaultBytes, CompareSize))
                continue;
        }
        UProperty* Property = All[Entry.Index];
        if (!IsWrittenToLevelText(Property, Actor))
            continue;
        // Offset is not negative here.
        const uint64_t End = static_cast<uint64_t>(Property->Offset) +
                             static_cast<uint64_t>(Property->ArrayCount) * Property->ElementSize;
        const bool bFits = (End <= ActorSize && End <= DefaultSize) || FitsActor(Property, Actor, Default, Misplaced);
        if (bFits && Entry.Write == EValueWrite::Unknown)
        {
            Entry.Write = ValueWriteOf(Property, Brush);
            // A name holds fewer than 64 characters.
            Entry.NameSize = static_cast<uint8_t>(std::strlen(Property->Name.Data()));
        }
        if (bFits)
            ExportProperty(Property, Entry.bBytesDecide, Entry.Write, Property->Name.Data(), Entry.NameSize, Brush,
                           Actor, Default, Out, Text);
    }
    if (Fields.bEndless)
        Logf(LOG_WARN, "Field chain of class '%s' does not end; the rest of actor '%s' is not written",
             Class->Name.Data(), Actor->Name.Data());

    Out.Text("End Actor\r\n");
}

// One tag of a stored property list: the property it names and the element it sets.
struct FStoredTag
{
    FName Name;
    unsigned char Type = 0;
    int Element = 0;
    // Where a property's own reader starts, and the size and index arguments it takes.
    uint32_t ReadFrom = 0;
    int SizeArgument = 0;
    int IndexArgument = 0;
    // The tag as stored, for a value written from the tag alone.
    uint8_t Info = 0;
    int32_t StructName = -1;
    uint32_t PayloadPos = 0;
    uint32_t PayloadSize = 0;
};

// Whether a property reads values of a tag's type.
bool TagFits(UProperty* Property, unsigned char Type)
{
    if (Property->PropertyType == Type)
        return true;
    return Property->Class == UStrProperty::ObjectClass && (Type == PROP_String || Type == PROP_Str);
}

// The tags of an export's stored property list, in stored order, read from the tags alone.
// The stream position is kept.
void ReadStoredTags(UPackage* Pkg, FExport* Row, std::vector<FStoredTag>& Tags)
{
    Tags.clear();
    FPackageFileIn* In = Pkg ? Pkg->GetStream() : nullptr;
    if (!In || Row->SerialOffset < 0 || Row->SerialSize <= 0)
        return;
    const uint32_t Saved = In->Tell();
    const uint64_t End = std::min<uint64_t>(static_cast<uint64_t>(Row->SerialOffset) + static_cast<uint32_t>(Row->SerialSize),
                                            In->GetFileSize());
    In->Seek(Row->SerialOffset, basalt::SeekBegin);
    if (Row->ObjectFlags & RF_HasStack)
    {
        FCompactIndex Node, StateNode, Position;
        uint64_t ProbeMask = 0;
        int32_t LatentAction = 0;
        *In >> Node >> StateNode >> ProbeMask >> LatentAction;
        if (Node.Value != 0)
            *In >> Position;
    }
    const uint32_t NameCount = Pkg->Names.Size();
    while (In->Tell() < End)
    {
        FCompactIndex NameIndex;
        *In >> NameIndex;
        if (NameIndex.Value < 0 || static_cast<uint32_t>(NameIndex.Value) >= NameCount)
            break;
        const FName TagName = Pkg->GetGlobalName(static_cast<unsigned>(NameIndex.Value));
        const char* TagText = TagName.Data();
        if ((TagText[0] == 'N' || TagText[0] == 'n') && basalt::stricmp(TagText, "None") == 0)
            break;
        uint8_t Info = 0;
        *In >> Info;
        FStoredTag Tag;
        Tag.Name = TagName;
        Tag.Type = Info & 0x0F;
        Tag.Info = Info;
        uint32_t Size = 0;
        if (Tag.Type == PROP_Struct)
        {
            // A struct property reads its tag's header itself.
            Tag.ReadFrom = In->Tell();
            UStructProperty::ReadTagHeader(*In, Info, Tag.StructName, Size, Tag.Element);
            Tag.SizeArgument = Info;
            Tag.IndexArgument = Tag.Element;
        }
        else
        {
            const unsigned SizeCode = (Info >> 4) & 7;
            if (SizeCode < 5)
                Size = UProperty::PropertySizes[SizeCode];
            else if (SizeCode == 5)
            {
                uint8_t Byte = 0;
                *In >> Byte;
                Size = Byte;
            }
            else if (SizeCode == 6)
            {
                uint16_t Word = 0;
                *In >> Word;
                Size = Word;
            }
            else
            {
                *In >> Size;
            }
            Tag.SizeArgument = static_cast<int>(Size);
            if (Tag.Type == PROP_Bool)
            {
                // The value is the array flag; no bytes follow.
                Size = 0;
                Tag.IndexArgument = Info >> 7;
            }
            else if (Info & 0x80)
            {
                Tag.Element = ReadArrayIndex(*In);
                Tag.IndexArgument = Tag.Element;
            }
            Tag.ReadFrom = In->Tell();
        }
        if (In->Tell() + static_cast<uint64_t>(Size) > End)
            break;
        Tag.PayloadPos = In->Tell();
        Tag.PayloadSize = Size;
        In->Seek(static_cast<int>(Size), basalt::SeekCurrent);
        Tags.push_back(Tag);
    }
    In->Seek(static_cast<int>(Saved), basalt::SeekBegin);
}

// The text of a stored element that equals both its default and zero, where the property
// type has one.
bool ZeroText(UProperty* Property, FString& Text)
{
    UClass* Type = Property->Class;
    if (Type == UBoolProperty::ObjectClass)
        Text = "False";
    else if (Type == UIntProperty::ObjectClass)
        Text = "0";
    else if (Type == UFloatProperty::ObjectClass)
        Text = "0.000000";
    else if (Type == UObjectProperty::ObjectClass || Type == UClassProperty::ObjectClass ||
             Type == UNameProperty::ObjectClass)
        Text = "None";
    else if (Type == UByteProperty::ObjectClass)
    {
        UEnum* Enum = static_cast<UByteProperty*>(Property)->Enum;
        Text = Enum && !Enum->ValueNames.IsEmpty() && Enum->ValueNames[0] ? Enum->ValueNames[0] : "0";
    }
    else
        return false;
    return true;
}

// The count of a class's chain: its fields up to MaxFieldChain, and the last one counted.
struct FChainCount
{
    uint32_t Length = 0;
    UField* Last = nullptr;
};

// What the export of a level learns about the actors whose class cannot be made.
struct FKeptActors
{
    std::set<std::string> NamedClasses;             // classes whose lost values were logged
    // The stand-in class chosen for each stored class path ("Package.Class", or "Class"); a
    // level has few such classes and many actors of each.
    struct FStandIn
    {
        std::string ClassPath;
        UClass* Class;
    };
    std::vector<FStandIn> StandIns;
    std::unordered_map<UClass*, FChainCount> ChainCounts;
    // Of the actor being written, their room kept for the next.
    std::vector<FStoredTag> Tags;
    std::vector<UProperty*> Found;
    FString Text;
};

// The fields of a class's chain, counted up to MaxFieldChain. Fields are only ever linked at
// a chain's end, so a count stays right while its last field has no next.
// A chain goes on into its superclass's chain: from that chain's first field on, the
// superclass's count is taken when the whole stays below MaxFieldChain.
uint32_t ChainLength(UClass* Class, std::unordered_map<UClass*, FChainCount>& Known, int Depth = 0)
{
    auto Found = Known.find(Class);
    if (Found != Known.end())
    {
        const FChainCount& Count = Found->second;
        if (Count.Length == MaxFieldChain || (Count.Last ? !Count.Last->Next : !Class->Children))
            return Count.Length;
    }
    UClass* Super = Depth < MaxSharedDepth && Class->SuperClass != Class ? Class->SuperClass : nullptr;
    UField* SuperFirst = Super ? Super->Children : nullptr;
    FChainCount Count;
    for (UField* Field = Class->Children; Field && Count.Length < MaxFieldChain; Field = Field->Next)
    {
        if (Field == SuperFirst)
        {
            const uint32_t Inherited = ChainLength(Super, Known, Depth + 1);
            const FChainCount& SuperCount = Known[Super];
            if (Inherited < MaxFieldChain - Count.Length && SuperCount.Last)
            {
                Count.Length += Inherited;
                Count.Last = SuperCount.Last;
                break;
            }
            SuperFirst = nullptr;
        }
        ++Count.Length;
        Count.Last = Field;
    }
    Known[Class] = Count;
    return Count.Length;
}

// The loaded actor class that declares the most of the stored tags with their types, the one
// with fewest properties among equals: the nearest known ancestor the missing class is likely
// to have (Actor for most; NavigationPoint for a flag base). Only its values are written.
UClass* ChooseStandIn(const std::vector<FStoredTag>& Tags,
                      std::unordered_map<UClass*, FChainCount>& ChainCounts)
{
    UClass* Best = AActor::ObjectClass;
    int BestScore = -1;
    uint32_t BestSize = 0;
    if (!UObject::ClassPool || !Best)
        return Best;
    // Each stored name once, with the tags that carry it; a candidate's first property of
    // each name is found through its chain's look-up by name.
    std::vector<FHash> Names;
    std::vector<std::vector<unsigned char>> TypesOfName;
    for (const FStoredTag& Tag : Tags)
    {
        const FHash& Hash = Tag.Name.Hash();
        const size_t At = static_cast<size_t>(std::find(Names.begin(), Names.end(), Hash) - Names.begin());
        if (At == Names.size())
        {
            Names.push_back(Hash);
            TypesOfName.emplace_back();
        }
        TypesOfName[At].push_back(Tag.Type);
    }
    // The tags of the names from each on: a candidate that can no longer reach the score it
    // needs is left before the rest of its names are looked up.
    std::vector<int> TagsFrom(Names.size() + 1, 0);
    for (size_t n = Names.size(); n-- > 0;)
        TagsFrom[n] = TagsFrom[n + 1] + static_cast<int>(TypesOfName[n].size());
    for (UClass* Candidate : *UObject::ClassPool)
    {
        if (!Candidate || !Candidate->DefaultObject || Candidate->bPendingLoad || Candidate->IsPlaceholder() ||
            !Candidate->ClassIsA(AActor::ObjectClass) || (Candidate->ClassFlags & CLASS_NoLevelText) ||
            Candidate == ACamera::ObjectClass)
            continue;
        // It takes the place of the best with a higher score, or an equal one and a shorter
        // chain.
        const uint32_t Size = ChainLength(Candidate, ChainCounts);
        const int Needed = Size < BestSize ? BestScore : BestScore + 1;
        int Score = 0;
        for (size_t n = 0; n < Names.size() && Score + TagsFrom[n] >= Needed; ++n)
            if (UProperty* Property = Candidate->DefaultObject->FindProperty(Names[n]))
                for (unsigned char Type : TypesOfName[n])
                    Score += TagFits(Property, Type) ? 1 : 0;
        if (Score < Needed)
            continue;
        Best = Candidate;
        BestScore = Score;
        BestSize = Size;
    }
    return Best;
}

// The text of a stored value written from its tag alone, as a class export writes values
// of names its class does not know; false when the tag does not tell enough.
bool StoredTagText(UPackage* Pkg, FPackageFileIn& In, const FStoredTag& Tag, FString& Text)
{
    FStoredValue Value;
    Value.Name = Tag.Name;
    Value.Type = Tag.Type;
    if (Tag.Type == PROP_Bool)
    {
        Value.bBoolValue = (Tag.Info & 0x80) != 0;
    }
    else
    {
        Value.ArrayIndex = Tag.Element;
        Value.StructName = Tag.StructName;
        Value.PayloadPos = Tag.PayloadPos;
        Value.Payload.Resize(Tag.PayloadSize);
        if (Tag.PayloadSize != 0)
        {
            In.Seek(static_cast<int>(Tag.PayloadPos), basalt::SeekBegin);
            In.Read(Value.Payload.Data(), Tag.PayloadSize);
        }
    }
    bool bWide = false;
    return UObject::AppendStoredValueText(Text, Pkg, Value, bWide);
}

// Whether Path is the stored class path of Kept, told without making the path.
bool IsStoredClassPath(const std::string& Path, const UPlaceholder* Kept)
{
    const std::string_view Class(Kept->StoredClass.Data());
    if (Kept->StoredClassPackage.IsEmpty())
        return Path == Class;
    const std::string_view Package(Kept->StoredClassPackage.Data());
    return Path.size() == Package.size() + 1 + Class.size() && Path.compare(0, Package.size(), Package) == 0 &&
           Path[Package.size()] == '.' && Path.compare(Package.size() + 1, Class.size(), Class) == 0;
}

// An actor whose class cannot be made: its stored class name, and each stored value in stored
// order. A value whose property a loaded stand-in class declares is read into a stand-in actor
// and written by that property; any other is written from its tag alone, and one whose tag
// does not tell enough is counted as not written.
void ExportKeptActor(UPlaceholder* Kept, FTextOut& Out, FKeptActors& Known)
{
    UObject::NotePlaceholderWritten();
    WriteActorLine(Out, Kept->StoredClass.Data(), Kept->Name.Data());

    std::vector<FStoredTag>& Tags = Known.Tags;
    Tags.clear();
    if (Kept->Pkg && Kept->Export)
        ReadStoredTags(Kept->Pkg, Kept->Export, Tags);
    size_t Chosen = 0;
    while (Chosen < Known.StandIns.size() && !IsStoredClassPath(Known.StandIns[Chosen].ClassPath, Kept))
        ++Chosen;
    if (Chosen == Known.StandIns.size())
    {
        std::string Path = Kept->StoredClassPackage.IsEmpty()
                               ? std::string(Kept->StoredClass.Data())
                               : std::string(Kept->StoredClassPackage.Data()) + "." + Kept->StoredClass.Data();
        Known.StandIns.push_back({std::move(Path), ChooseStandIn(Tags, Known.ChainCounts)});
    }
    const std::string& ClassPath = Known.StandIns[Chosen].ClassPath;
    UClass* ActorClass = Known.StandIns[Chosen].Class;
    FPackageFileIn* In = Kept->Pkg ? Kept->Pkg->GetStream() : nullptr;
    UObject* StandIn =
        In && Kept->Export && ActorClass && ActorClass->DefaultObject ? ActorClass->CreateObject() : nullptr;
    if (StandIn)
    {
        StandIn->Name = Kept->Name;
        StandIn->Pkg = Kept->Pkg;
        StandIn->Export = Kept->Export;
        StandIn->ObjectFlags = Kept->Export->ObjectFlags;
        StandIn->Class = ActorClass;
        StandIn->Fields = ActorClass->Children;
        StandIn->Outer = nullptr;
        // The stored values of the stand-in's properties, each read by its property; the
        // others are counted below.
        std::vector<UProperty*>& Found = Known.Found;
        Found.assign(Tags.size(), nullptr);
        // Values stay inside the stand-in's class and its memory, in places the class laid out.
        const uint64_t Room = std::min<uint64_t>(std::max<uint64_t>(ActorClass->StructSize, StandIn->GetNativeSize()),
                                                 StandIn->GetMemorySize());
        const uint32_t Saved = In->Tell();
        for (size_t t = 0; t < Tags.size(); ++t)
        {
            const FStoredTag& Tag = Tags[t];
            UProperty* Property = StandIn->FindProperty(Tag.Name);
            if (!Property || !TagFits(Property, Tag.Type) || !Property->CanTakeValue(StandIn, Tag.Element, Room))
                continue;
            Property->MarkSet();
            In->Seek(static_cast<int>(Tag.ReadFrom), basalt::SeekBegin);
            if (Property->LoadDefaultPropertySafe(StandIn, *In, Tag.Type, Tag.SizeArgument, Tag.IndexArgument))
                Found[t] = Property;
        }
        In->Seek(static_cast<int>(Saved), basalt::SeekBegin);

        uint64_t Unwritten = 0;
        UObject* Default = ActorClass->DefaultObject;
        const FHash* Brush = BrushName();
        const uint32_t SavedForTags = In->Tell();
        for (size_t t = 0; t < Tags.size(); ++t)
        {
            const FStoredTag& Tag = Tags[t];
            UProperty* Property = Found[t];
            if (!Property)
            {
                FString& Text = Known.Text;
                Text.Erase();
                if (!StoredTagText(Kept->Pkg, *In, Tag, Text))
                {
                    ++Unwritten;
                    continue;
                }
                // Written as an element when any value of the name kept this way sets one
                // beyond the first.
                bool bElement = false;
                for (size_t Other = 0; Other < Tags.size() && !bElement; ++Other)
                    bElement = !Found[Other] && Tags[Other].Name == Tag.Name && Tags[Other].Element != 0;
                if (!Text.IsEmpty())
                    WriteValueLine(Out, Tag.Name.Data(), bElement ? Tag.Element : -1, Text);
                continue;
            }
            if (!IsWrittenToLevelText(Property, StandIn))
                continue;
            const int i = Tag.Type == PROP_Bool ? 0 : Tag.Element;
            // A stored value differs from its class's default, which may be Actor's: then it is
            // written against nothing, and a value of nothing but zeros by its type's zero text.
            // The text against the default goes straight into the line where it can (see
            // ExportProperty).
            bool bInPlace = false;
            if (!(Brush && Property->Name.Hash() == *Brush))
            {
                bool bWritten = false;
                bInPlace = Property->WriteTextLine(Out, Property->Name.Data(), Property->ArrayCount > 1 ? i : -1,
                                                   StandIn, Default, i, bWritten);
                if (bWritten)
                    continue;
            }
            FString& Text = Known.Text;
            Text.Erase();
            if (!bInPlace)
                Property->GetText(Text, StandIn, Default, i);
            if (Text.IsEmpty())
                Property->GetText(Text, StandIn, nullptr, i);
            if (Text.IsEmpty() && !ZeroText(Property, Text) && !Property->GetWholeText(Text, StandIn, i))
            {
                ++Unwritten;
                continue;
            }
            bool bStop = false;
            ExportElement(Property, Brush, StandIn, Text, i, Out, bStop);
        }
        In->Seek(static_cast<int>(SavedForTags), basalt::SeekBegin);
        if (Unwritten > 0)
        {
            UObject::NoteUnwrittenValues(Unwritten);
            if (Known.NamedClasses.insert(ClassPath).second)
                Logf(LOG_WARN, "Actors of the class '%s' keep stored values that cannot be written from their "
                               "tags alone (%llu in actor '%s')",
                     ClassPath.c_str(), static_cast<unsigned long long>(Unwritten), Kept->Name.Data());
        }
        // Made from the default object's bytes, so its members may be shared: only its own
        // position stack goes with it.
        StandIn->PosStack.Clear();
        UObject::StaticRemoveLive(StandIn);
        basalt::Free(StandIn);
    }

    Out.Text("End Actor\r\n");
}

// Asks the memory of an object's bytes to be read ahead of their use.
void PrefetchBytes(UObject* Object)
{
    const char* Bytes = reinterpret_cast<const char*>(Object);
    const uint32_t Size = std::min<uint32_t>(Object->GetMemorySize(), 8192);
    for (uint32_t Offset = 64; Offset < Size; Offset += 64)
        __builtin_prefetch(Bytes + Offset);
}

} // namespace

FPackageFileIn& operator>>(FPackageFileIn& In, FURL& URL)
{
    uint8_t Unused = 0;
    int32_t Flag = 0;
    In >> URL.Text0 >> URL.Text1 >> URL.Text2 >> URL.Text3 >> Unused >> URL.Number >> Flag;
    URL.bFlag = Flag == 1;
    return In;
}

FPackageFileIn& operator>>(FPackageFileIn& In, FReachSpec& Spec)
{
    int32_t Start = 0;
    int32_t End = 0;
    {
        // The stored fields, from the file in memory when the longest form fits there.
        FMemoryRecords Bytes(In);
        if (Bytes.Left() >= 2 * FCompactIndex::MaxBytes + 17)
        {
            Bytes.Fixed(Spec.Distance);
            Start = Bytes.Compact();
            End = Bytes.Compact();
            Bytes.Fixed(Spec.Radius);
            Bytes.Fixed(Spec.Height);
            Bytes.Fixed(Spec.ReachFlags);
            Bytes.Fixed(Spec.bPruned);
        }
        else
        {
            FCompactIndex StartIndex;
            FCompactIndex EndIndex;
            In >> Spec.Distance >> StartIndex >> EndIndex >> Spec.Radius >> Spec.Height >> Spec.ReachFlags >>
                Spec.bPruned;
            Start = StartIndex.Value;
            End = EndIndex.Value;
        }
    }
    // Each load keeps the stream's position, so the actors are asked for after the fields, in
    // stored order.
    Spec.StartActor = LoadActor(In, Start);
    Spec.EndActor = LoadActor(In, End);
    return In;
}

// ---------------------------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------------------------

void ULevelBase::Load()
{
    Super::Load();
    if (!bLoading || !PkgFile)
        return;
    FPackageFileIn& In = *PkgFile;

    int32_t Count = 0;
    int32_t Unused = 0;
    In >> Count >> Unused;
    if (!CheckRecordCount(this, Count, 1, "actors"))
    {
        bLoadFailed = true;
        return;
    }
    Actors.Reserve(static_cast<uint32_t>(Count));
    for (int32_t i = 0; i < Count; ++i)
    {
        FCompactIndex Ref;
        In >> Ref;
        if (Ref.Value != 0)
            Actors.PushBack(StaticLoadObjectOrPlaceholder(Pkg, Ref.Value, nullptr, nullptr, true));
    }
    In >> URL;
}

void ULevel::Load()
{
    Super::Load();
    if (!bLoading || !PkgFile || bLoadFailed)
        return;
    FPackageFileIn& In = *PkgFile;

    FCompactIndex ModelRef;
    In >> ModelRef;
    if (ModelRef.Value != 0 && UModel::ObjectClass)
        Model = static_cast<UModel*>(LoadObject(ModelRef.Value, UModel::ObjectClass, this, false));

    FCompactIndex SpecCount;
    In >> SpecCount;
    if (!CheckRecordCount(this, SpecCount.Value, MinReachSpecBytes, "reach specs"))
    {
        bLoadFailed = true;
        return;
    }
    ResizeToWrite(ReachSpecs, static_cast<uint32_t>(SpecCount.Value));
    for (uint32_t i = 0; i < ReachSpecs.Size(); ++i)
        In >> ReachSpecs[i];

    In.Read(LevelStamp, sizeof(LevelStamp));
    uint8_t Unused[3] = {};
    FCompactIndex UnusedIndex;
    In.Read(Unused, sizeof(Unused));
    In >> UnusedIndex;
}

// ---------------------------------------------------------------------------------------------
// Level text
// ---------------------------------------------------------------------------------------------

bool ULevel::ExportToFile(const char* Dir, const char* Type)
{
    (void)Type;
    if (!Pkg)
    {
        Logf(LOG_WARN, "Level '%s' belongs to no package and cannot be exported", Name.Data());
        return false;
    }

    const FString Path = MakeExportPath(Dir, Pkg->Name.Data(), "t3d");
    basalt::FileStreamOut Out;
    if (Out.Open(Path.Data()) != 0)
    {
        Logf(LOG_WARN, "Failed to export level to file '%s'", Path.Data());
        return false;
    }

    const FName PackageName = Pkg->Name;
    bool bWritten = true;
    {
        FLevelPackageName Rename(Pkg);
        // The stored values of kept actors name objects in missing packages: within one load a
        // package found missing is not looked for again, nor a reference to it made again.
        const UObject::FLoadScope OneLoad;
        FPropertySet Misplaced;
        // The text goes out in the buffer's large pieces: a stream buffer of its own would only
        // split each of them into two writes.
        Out.SetUnbuffered();
        FTextOut Text(Out);
        Text.PrepareBuffer();
        Text.Text("Begin Map\r\n");
        FWrittenActors Written(Actors.Size());
        FKeptActors Known;
        FActorPropertiesByClass ActorProperties;
        FString ValueText;
        for (uint32_t i = 0; i < Actors.Size(); ++i)
        {
            // The actors were written long before and lie far apart: the next one's bytes are
            // asked for while this one is written, the one after's size ahead of that.
            if (i + 2 < Actors.Size())
                __builtin_prefetch(Actors[i + 2]);
            if (i + 1 < Actors.Size() && Actors[i + 1])
                PrefetchBytes(Actors[i + 1]);
            UObject* Actor = Actors[i];
            if (!Actor)
            {
                Logf(LOG_WARN, "Actor %u of level '%s.%s' was not loaded; it is left out", i, PackageName.Data(),
                     Name.Data());
                continue;
            }
            if (!Written.Add(Actor))
                continue;
            if (Actor->IsPlaceholder())
                ExportKeptActor(static_cast<UPlaceholder*>(Actor), Text, Known);
            else if (!IsLeftOutOfLevelText(Actor))
                ExportActor(Actor, Text, Misplaced, ActorProperties, ValueText);
        }
        Text.Text("End Map\r\n");
        bWritten = Text.Flush();
        bWritten = Out.Flush() && bWritten;
        Out.Close();
    }

    if (!bWritten)
    {
        Logf(LOG_WARN, "Writing level text to file '%s' failed", Path.Data());
        UObject::NoteFailedWrite();
    }
    return bWritten;
}
