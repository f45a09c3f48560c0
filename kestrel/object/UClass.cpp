// Field classes: text buffers, fields, constants, enums, structs, functions, states and classes,
// their serialised forms, the layout of script properties, inherited-field linking and the
// queue that reads class default properties parents first.
#include "kestrel/object/UClass.h"

#include <algorithm>
#include <cstring>

#include "kestrel/core/FConfig.h"
#include "kestrel/core/USystem.h"
#include "kestrel/object/UBytecode.h"
#include "kestrel/object/UProperty.h"
#include "kestrel/package/UPackage.h"

IMPLEMENT_NATIVE_CLASS(UTextBuffer, "TextBuffer", "Core", 0x101, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(UField, "Field", "Core", 0x101, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(UConst, "Const", "Core", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(UEnum, "Enum", "Core", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(UStruct, "Struct", "Core", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(UFunction, "Function", "Core", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(UState, "State", "Core", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(UClass, "Class", "Core", 0x100, nullptr, 0)

std::deque<UClass*> UClass::DefPropQueue;
basalt::Array<UClass*> UClass::DeferredLoads;
basalt::Array<UObject*>& UClass::RetiredDefaultObjects()
{
    // Never destroyed, like the objects it holds.
    static basalt::Array<UObject*>* Retired = new basalt::Array<UObject*>;
    return *Retired;
}

namespace
{
// Smallest stored size of one dependency record: a compact reference and two u32.
constexpr uint32_t MinDependencyBytes = 9;
// Largest object size a layout may reach; beyond it the struct is rejected.
constexpr uint64_t MaxStructSize = 0x1000000;

UClass* AsClass(UObject* Object)
{
    if (Object && UClass::ObjectClass && Object->IsA(UClass::ObjectClass))
        return static_cast<UClass*>(Object);
    return nullptr;
}

UStruct* AsStruct(UObject* Object)
{
    if (Object && UStruct::ObjectClass && Object->IsA(UStruct::ObjectClass))
        return static_cast<UStruct*>(Object);
    return nullptr;
}

UProperty* AsProperty(UObject* Object)
{
    if (Object && UProperty::ObjectClass && Object->IsA(UProperty::ObjectClass))
        return static_cast<UProperty*>(Object);
    return nullptr;
}

// Whether fields are of one kind (Target or a class below it), asked field after field of a
// chain whose fields share a handful of classes: the answer for the class asked last is kept.
// A memo lives only where nothing loads, so that no class chain changes under it, and it keeps
// only an answer whose walk met nothing odd: UObject::IsA logs an odd chain every time it
// meets it, and answers such chains itself.
class FKindMemo
{
public:
    explicit FKindMemo(UClass* InTarget) : Target(InTarget) {}

    bool Is(UObject* Object)
    {
        if (!Object || !Target)
            return false;
        UClass* Start = Object->Class;
        if (Start && Start == Known)
            return bKnown;
        // Shorter than the chains IsA refuses; longer ones are left to it.
        constexpr int MaxSteps = 64;
        int Steps = 0;
        bool bFound = false;
        for (UClass* C = Start; C; C = C->SuperClass)
        {
            if (C->Class != UClass::ObjectClass || ++Steps > MaxSteps)
                return Object->IsA(Target);
            if (C == Target)
            {
                bFound = true;
                break;
            }
        }
        if (!Start)
            return false;
        Known = Start;
        bKnown = bFound;
        return bFound;
    }

    // Something may have loaded: chains may have changed.
    void Forget() { Known = nullptr; }

private:
    UClass* Target;
    UClass* Known = nullptr;
    bool bKnown = false;
};

UProperty* AsProperty(UObject* Object, FKindMemo& Properties)
{
    return Properties.Is(Object) ? static_cast<UProperty*>(Object) : nullptr;
}

const char* PackageNameOf(UObject* Object)
{
    return Object->Pkg ? Object->Pkg->Name.Data() : "None";
}

// Reads a compact count of items of at least MinItemBytes each; false, with a line naming
// the object, when it is negative or more than the object's data can hold.
bool ReadCount(UObject* Object, const char* What, uint32_t MinItemBytes, uint32_t& Count)
{
    FCompactIndex Value;
    *Object->PkgFile >> Value;
    const uint32_t Left = UStruct::BytesLeftInData(Object);
    if (Value.Value < 0 || static_cast<uint64_t>(Value.Value) * MinItemBytes > Left)
    {
        Logf(LOG_CRIT, "Object '%s.%s' declares %d %s, more than its data holds (%u bytes left)",
             PackageNameOf(Object), Object->Name.Data(), Value.Value, What, Left);
        return false;
    }
    Count = static_cast<uint32_t>(Value.Value);
    return true;
}

// Reads Count bytes and makes a text of them up to the first zero byte. The bytes are read
// straight into the text, which is then cut at the zero.
FString* ReadFixedText(FPackageFileIn& In, uint32_t Count)
{
    // From a file in memory the text is copied once, without filling it first.
    if (Count != 0)
    {
        if (const uint8_t* Bytes = In.PeekBytesInMemory(Count))
        {
            const void* Zero = std::memchr(Bytes, 0, Count);
            const uint32_t Length = Zero ? static_cast<uint32_t>(static_cast<const uint8_t*>(Zero) - Bytes) : Count;
            FString* Text = new FString(reinterpret_cast<const char*>(Bytes), Length);
            if (Text)
                In.SkipBytesInMemory(Count);
            return Text;
        }
    }
    FString* Text = new FString(Count, '\0');
    if (!Text || Count == 0)
        return Text;
    In.Read(Text->Data(), Count);
    const void* Zero = std::memchr(Text->Data(), 0, Count);
    if (Zero)
        Text->Resize(static_cast<uint32_t>(static_cast<const char*>(Zero) - Text->Data()));
    return Text;
}

// Reads compact indices one after the other from the file in memory, with one check for all
// of them, when every byte they may take lies there; false, with nothing read, otherwise.
// Every field starts with a few of them.
template <typename... TIndex>
bool ReadCompactsInMemory(FPackageFileIn& In, TIndex&... Indices)
{
    const uint8_t* Bytes = In.PeekBytesInMemory(static_cast<uint32_t>(sizeof...(TIndex)) * FCompactIndex::MaxBytes);
    if (!Bytes)
        return false;
    uint32_t Used = 0;
    ((Used += FPackageFileIn::DecodeCompactIndex(Bytes + Used, Indices.Value)), ...);
    In.SkipBytesInMemory(Used);
    return true;
}

// The same for fixed-size values.
template <typename... TValue>
bool ReadFixedInMemory(FPackageFileIn& In, TValue&... Values)
{
    constexpr uint32_t Size = static_cast<uint32_t>((sizeof(TValue) + ...));
    const uint8_t* Bytes = In.PeekBytesInMemory(Size);
    if (!Bytes)
        return false;
    uint32_t Used = 0;
    ((std::memcpy(&Values, Bytes + Used, sizeof(TValue)), Used += sizeof(TValue)), ...);
    In.SkipBytesInMemory(Size);
    return true;
}

bool WaitsForLoad(UClass* Class)
{
    return Class && Class->Export && Class->Export->bNeedsLoad && !Class->bLoading;
}

void ReadClass(UClass* Class)
{
    Class->ReadNow();
}

// Loads a class that a field refers to, or puts it off while a class it extends is half read.
void LoadClassNow(UClass* Class)
{
    if (!WaitsForLoad(Class))
        return;
    if (!Class->CanLoadNow())
    {
        for (UClass* Deferred : UClass::DeferredLoads)
            if (Deferred == Class)
                return;
        UClass::DeferredLoads.PushBack(Class);
        return;
    }
    ReadClass(Class);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// UTextBuffer, UField, UConst, UEnum
// ---------------------------------------------------------------------------------------------

UTextBuffer::~UTextBuffer()
{
    delete Text;
}

void UTextBuffer::Load()
{
    Super::Load();
    if (!bLoading || !PkgFile)
        return;

    FPackageFileIn& In = *PkgFile;
    In >> TextInfo1 >> TextInfo2;
    delete Text;
    Text = nullptr;
    bWide = false;
    PendingForm = ETextForm::None;

    // A negative count -n announces n 16-bit units, the zero included.
    const uint32_t CountPos = In.Tell();
    FCompactIndex StoredCount;
    In >> StoredCount;
    if (StoredCount.Value < 0)
    {
        const uint64_t Units = static_cast<uint64_t>(-static_cast<int64_t>(StoredCount.Value));
        const uint32_t Left = UStruct::BytesLeftInData(this);
        if (2 * Units > Left)
        {
            Logf(LOG_CRIT, "Object '%s.%s' declares %llu 16-bit units of text, more than its data holds (%u bytes left)",
                 PackageNameOf(this), Name.Data(), static_cast<unsigned long long>(Units), Left);
            return;
        }
        const uint32_t Size = static_cast<uint32_t>(2 * Units);
        if (Units != 0 && In.PeekBytesInMemory(Size))
        {
            PendingForm = ETextForm::Units;
            PendingPos = In.Tell();
            PendingCount = static_cast<uint32_t>(Units);
            In.SkipBytesInMemory(Size);
            return;
        }
        basalt::Array<uint8_t> Bytes;
        Bytes.Resize(Size);
        if (Units != 0)
            In.Read(Bytes.Data(), Size);
        Text = new FString;
        bWide = Text && AppendUtf16Text(*Text, Bytes.Data(), static_cast<uint32_t>(Units));
        return;
    }
    In.Seek(static_cast<int>(CountPos), basalt::SeekBegin);

    // A count n announces n + 1 bytes, but real packages store n (the count includes the
    // zero): the read stops at the end of the object's data.
    uint32_t Count = 0;
    if (!ReadCount(this, "bytes of text", 1, Count))
        return;
    const uint32_t Left = UStruct::BytesLeftInData(this);
    const uint32_t Stored = Count == 0 ? 0 : (Count + 1 <= Left ? Count + 1 : Left);
    if (Stored != 0 && In.PeekBytesInMemory(Stored))
    {
        PendingForm = ETextForm::Bytes;
        PendingPos = In.Tell();
        PendingCount = Stored;
        In.SkipBytesInMemory(Stored);
        return;
    }
    Text = ReadFixedText(In, Stored);
}

const FString* UTextBuffer::GetText()
{
    if (PendingForm != ETextForm::None)
        MakePendingText();
    return Text;
}

bool UTextBuffer::IsWide()
{
    if (PendingForm != ETextForm::None)
        MakePendingText();
    return bWide;
}

bool UTextBuffer::PeekStoredBytes(const char*& Data, uint32_t& Size) const
{
    if (PendingForm != ETextForm::Bytes || !PkgFile)
        return false;
    const uint8_t* Bytes = PkgFile->BytesInMemoryAt(PendingPos, PendingCount);
    if (!Bytes)
        return false;
    // Cut at the first zero, as the text is made.
    const void* Zero = std::memchr(Bytes, 0, PendingCount);
    Data = reinterpret_cast<const char*>(Bytes);
    Size = Zero ? static_cast<uint32_t>(static_cast<const uint8_t*>(Zero) - Bytes) : PendingCount;
    return true;
}

void UTextBuffer::MakePendingText()
{
    const ETextForm Form = PendingForm;
    PendingForm = ETextForm::None;
    const uint32_t Size = Form == ETextForm::Units ? 2 * PendingCount : PendingCount;

    // The file stays in memory while its package is open; should it not, the bytes are read
    // through the stream, which is left where it was.
    basalt::Array<uint8_t> Copy;
    const uint8_t* Bytes = PkgFile ? PkgFile->BytesInMemoryAt(PendingPos, Size) : nullptr;
    if (!Bytes && PkgFile)
    {
        Copy.Resize(Size);
        const uint32_t Resume = PkgFile->Tell();
        PkgFile->Seek(static_cast<int>(PendingPos), basalt::SeekBegin);
        PkgFile->Read(Copy.Data(), Size);
        PkgFile->Seek(static_cast<int>(Resume), basalt::SeekBegin);
        Bytes = Copy.Data();
    }
    if (!Bytes)
        return;
    if (Form == ETextForm::Units)
    {
        Text = new FString;
        bWide = Text && AppendUtf16Text(*Text, Bytes, PendingCount);
        return;
    }
    const void* Zero = std::memchr(Bytes, 0, Size);
    const uint32_t Length = Zero ? static_cast<uint32_t>(static_cast<const uint8_t*>(Zero) - Bytes) : Size;
    Text = new FString(reinterpret_cast<const char*>(Bytes), Length);
}

UField::~UField()
{
    if (SuperField)
        SuperField->DelRef();
    if (Next)
        Next->DelRef();
}

namespace
{
// A field chain is loaded one field after the other by the field that starts it, instead of
// each field loading the next inside its own load, so that nesting does not grow with the
// length of the chain. The field being loaded for a chain leaves its next reference here.
struct FChainStep
{
    FExport* Expected = nullptr;    // row of the field the walker is loading
    bool bHandedOver = false;
    int32_t NextRef = 0;
};
FChainStep GChainStep;

UField* AsField(UObject* Object, UObject* Owner, const char* What)
{
    if (!Object)
        return nullptr;
    if (UField::ObjectClass && Object->IsA(UField::ObjectClass))
        return static_cast<UField*>(Object);
    Logf(LOG_WARN, "%s of '%s' is not a field: '%s'", What, Owner->Name.Data(), Object->Name.Data());
    return nullptr;
}

// A field that links into a chain of Owner's: it must come from Owner's own package. A damaged
// package whose chain ran into another package's fields would change the chains of that
// package's classes when its own classes are linked.
UField* AsOwnField(UObject* Object, UObject* Owner, const char* What)
{
    UField* Field = AsField(Object, Owner, What);
    if (Field && Field->Pkg != Owner->Pkg)
    {
        Logf(LOG_CRIT, "%s of '%s' belongs to another package: '%s.%s'", What, Owner->Name.Data(),
             Field->Pkg ? Field->Pkg->Name.Data() : "None", Field->Name.Data());
        UObject::NoteDataFault();
        return nullptr;
    }
    return Field;
}
} // namespace

// Whether Target is From or follows it in From's chain of next fields. A chain that does not
// end within the limit counts as reaching it, so that no link can close a loop.
static constexpr unsigned MaxChainSteps = 1u << 20;

static bool ChainReaches(UField* From, UField* Target)
{
    unsigned Steps = 0;
    for (UField* Field = From; Field; Field = Field->Next)
        if (Field == Target || ++Steps > MaxChainSteps)
            return true;
    return false;
}

void UField::Load()
{
    Super::Load();
    if (!bLoading || !PkgFile)
        return;

    FCompactIndex SuperRef;
    FCompactIndex NextRef;
    if (!ReadCompactsInMemory(*PkgFile, SuperRef, NextRef))
        *PkgFile >> SuperRef >> NextRef;

    // The parent is read completely before this field goes on.
    if (SuperRef.Value != 0)
        SuperField = AsField(LoadObject(SuperRef.Value, nullptr, Outer, true), this, "Super field");
    // A class asked for while its parent was read has been read completely meanwhile.
    if (NextRef.Value == 0 || !bLoading)
        return;

    if (Export && GChainStep.Expected == Export)
    {
        // A walker further up loads the rest of the chain.
        GChainStep.Expected = nullptr;
        GChainStep.bHandedOver = true;
        GChainStep.NextRef = NextRef.Value;
        return;
    }

    const FChainStep Saved = GChainStep;
    UField* Current = this;
    int32_t Ref = NextRef.Value;
    while (Ref != 0)
    {
        GChainStep = FChainStep();
        if (Ref > 0 && Pkg && static_cast<uint32_t>(Ref) <= Pkg->Exports.Size())
            GChainStep.Expected = Pkg->GetExport(static_cast<unsigned>(Ref - 1));
        UField* Loaded = AsOwnField(Current->LoadObject(Ref, nullptr, Current->Outer, false), Current, "Next field");
        const bool bHandedOver = GChainStep.bHandedOver;
        const int32_t LoadedNextRef = GChainStep.NextRef;

        // Damaged data can name a field that is already in the chain: the link would close
        // a loop that every later walk of the chain follows without end.
        if (Loaded && ChainReaches(Loaded, Current))
        {
            Logf(LOG_WARN, "Next field of '%s' would make its field chain loop: '%s'", Current->Name.Data(),
                 Loaded->Name.Data());
            break;
        }
        if (Current->Next)
            UField::NoteChainsChanged();
        Current->Next = Loaded;
        // A field read earlier (or not handed over) has its own next already.
        if (!Loaded || !bHandedOver || Loaded == this)
            break;
        Current = Loaded;
        Ref = LoadedNextRef;
    }
    GChainStep = Saved;
}

UConst::~UConst()
{
    delete ConstText;
}

void UConst::Load()
{
    Super::Load();
    if (!bLoading || !PkgFile)
        return;

    uint32_t Count = 0;
    if (!ReadCount(this, "bytes of constant text", 1, Count))
        return;
    delete ConstText;
    ConstText = ReadFixedText(*PkgFile, Count);
}

void UEnum::Load()
{
    Super::Load();
    if (!bLoading || !PkgFile)
        return;

    uint32_t Count = 0;
    if (!ReadCount(this, "enumeration names", 1, Count))
        return;
    ValueNames.Reserve(Count);
    for (uint32_t i = 0; i < Count; ++i)
    {
        FCompactIndex NameIndex;
        *PkgFile >> NameIndex;
        const char* Text = Pkg ? Pkg->ResolveNameFromIdx(NameIndex.Value) : nullptr;
        ValueNames.PushBack(Text ? Text : "None");
    }
}

// ---------------------------------------------------------------------------------------------
// UStruct
// ---------------------------------------------------------------------------------------------

UStruct::~UStruct()
{
    delete Labels;
    if (ScriptText)
        ScriptText->DelRef();
    if (Children)
        Children->DelRef();
}

uint32_t UStruct::BytesLeftInData(UObject* Object)
{
    if (!Object->PkgFile)
        return 0;
    FPackageFileIn& In = *Object->PkgFile;
    const uint32_t Position = In.Tell();
    const uint64_t FileSize = In.GetFileSize();
    uint64_t End = FileSize;
    if (Object->Export && Object->Export->SerialOffset >= 0 && Object->Export->SerialSize >= 0)
        End = static_cast<uint64_t>(Object->Export->SerialOffset) + static_cast<uint32_t>(Object->Export->SerialSize);
    // Data declared past the end of the file is not there.
    if (End > FileSize)
        End = FileSize;
    return Position < End ? static_cast<uint32_t>(End - Position) : 0;
}

void UStruct::Load()
{
    Super::Load();
    if (!bLoading || !PkgFile)
        return;
    FPackageFileIn& In = *PkgFile;

    // A natively registered class keeps its native size.
    const bool bNativeSized = (ObjectFlags & RF_Native) && StructSize != 0;
    if ((ObjectFlags & RF_Native) && !(Pkg && Pkg->bIntrinsic))
    {
        Logf(LOG_WARN, "Native class '%s' missing in non-intrinsic package '%s'", Name.Data(), PackageNameOf(this));
        ObjectFlags &= ~RF_Native;
    }

    FCompactIndex TextRef;
    FCompactIndex ChildrenRef;
    FCompactIndex DeclaredNameIndex;
    if (!ReadCompactsInMemory(In, TextRef, ChildrenRef, DeclaredNameIndex))
        In >> TextRef >> ChildrenRef >> DeclaredNameIndex;
    if (TextRef.Value != 0)
        ScriptText = static_cast<UTextBuffer*>(LoadObject(TextRef.Value, UTextBuffer::ObjectClass, this, false));
    if (ChildrenRef.Value != 0)
        Children = AsOwnField(LoadObject(ChildrenRef.Value, nullptr, this, false), this, "First child");
    DeclaredName = Pkg ? Pkg->ResolveNameFromIdx(DeclaredNameIndex.Value) : nullptr;

    if (!ReadFixedInMemory(In, SourceInfo1, SourceInfo2, ScriptSize))
        In >> SourceInfo1 >> SourceInfo2 >> ScriptSize;
    ScriptPos = In.Tell();

    uint32_t DataEnd = FScriptReader::NoEndPos;
    if (Export && Export->SerialOffset >= 0 && Export->SerialSize >= 0)
        DataEnd = static_cast<uint32_t>(Export->SerialOffset) + static_cast<uint32_t>(Export->SerialSize);
    FScriptReader Reader(this, In, DataEnd);
    if (!Reader.ReadScript(ScriptSize))
    {
        Logf(LOG_CRIT, "Script of '%s.%s' cannot be read: %s", PackageNameOf(this), Name.Data(),
             FScriptReader::FailureText(Reader.Failure));
        bLoadFailed = true;
    }
    LoadEndPos = In.Tell();

    // Everything else starts from its parent, which is complete by now unless it is itself
    // still being read further up and has no size yet.
    UStruct* SuperStruct = AsStruct(SuperField);
    if (SuperStruct && SuperStruct->bLoading && !SuperStruct->bLaidOut)
    {
        Logf(LOG_CRIT, "Struct '%s.%s' cannot be laid out: '%s', which it extends, is still being read",
             PackageNameOf(this), Name.Data(), SuperStruct->Name.Data());
        bLoadFailed = true;
        DetachProperties();
        return;
    }
    if (!bNativeSized && SuperStruct)
        StructSize = SuperStruct->StructSize;
    // A class whose parent could not be loaded still holds the root object part.
    if (!bNativeSized && !SuperStruct && Class == UClass::ObjectClass && UObject::ObjectClass &&
        this != UObject::ObjectClass && StructSize < UObject::ObjectClass->StructSize)
        StructSize = UObject::ObjectClass->StructSize;

    LayOutProperties();
    bLaidOut = true;
}

void UStruct::DetachProperties()
{
    // Properties without a place never receive values.
    for (UField* Child = Children; Child; Child = Child->Next)
        if (UProperty* Property = AsProperty(Child))
            Property->Offset = -1;
}

void UStruct::LayOutProperties()
{
    if ((ObjectFlags & RF_Native) && StructSize != 0)
    {
        // Native properties keep the offsets of their native members.
        LayOutNativeLeftovers();
        return;
    }

    // Script values are packed one after the other, with no gaps for alignment.
    uint64_t Size = StructSize;
    FKindMemo Properties(UProperty::ObjectClass);
    for (UField* Child = Children; Child; Child = Child->Next)
    {
        UProperty* Property = AsProperty(Child, Properties);
        // A property of another package is laid out by its own struct, never here.
        if (!Property || Property->Pkg != Pkg)
            continue;
        if ((Property->PropertyFlags & CPF_Native) || Property->bPlaced)
        {
            Size += static_cast<uint64_t>(Property->ArrayCount) * Property->ElementSize;
            continue;
        }
        UStructProperty* StructProperty =
            Property->Class == UStructProperty::ObjectClass ? static_cast<UStructProperty*>(Property) : nullptr;
        if (StructProperty && StructProperty->Struct)
            Property->ElementSize = static_cast<uint16_t>(StructProperty->Struct->StructSize);
        Property->Offset = static_cast<int32_t>(Size);
        Property->bPlaced = true;
        Size += static_cast<uint64_t>(Property->ArrayCount) * Property->ElementSize;
        if (Size > MaxStructSize)
            break;
    }

    if (Size > MaxStructSize)
    {
        Logf(LOG_CRIT, "Struct '%s.%s' would take more than %u bytes", PackageNameOf(this), Name.Data(),
             static_cast<unsigned>(MaxStructSize));
        bLoadFailed = true;
        DetachProperties();
        return;
    }
    StructSize = static_cast<uint32_t>(Size);
}

void UStruct::LayOutNativeLeftovers()
{
    // A script property of a native struct that found no native member would never receive a
    // value: give it room after the native part, as a script property gets.
    const uint32_t NativeStructSize = StructSize;
    uint64_t Size = StructSize;
    // A parent that got such room passes it on: it lies past the parent's native part.
    UStruct* SuperStruct = AsStruct(SuperField);
    if (SuperStruct && SuperStruct->StructSize > Size)
        Size = SuperStruct->StructSize;

    bool bHasLeftovers = false;
    FKindMemo Properties(UProperty::ObjectClass);
    for (UField* Child = Children; Child && !bHasLeftovers; Child = Child->Next)
    {
        UProperty* Property = AsProperty(Child, Properties);
        bHasLeftovers = Property && Property->Offset == -1 && !(Property->PropertyFlags & CPF_Native);
    }
    // The room must not overlap the native members of native subclasses either.
    UClass* ThisClass = AsClass(this);
    if (bHasLeftovers && ThisClass)
    {
        const uint32_t Descendants = ThisClass->LargestNativeSubclassSize();
        if (Descendants > Size)
            Size = Descendants;
    }

    Properties.Forget();
    for (UField* Child = Children; Child && bHasLeftovers; Child = Child->Next)
    {
        UProperty* Property = AsProperty(Child, Properties);
        if (!Property || Property->Pkg != Pkg || Property->Offset != -1 || (Property->PropertyFlags & CPF_Native) ||
            Property->bPlaced)
            continue;
        UStructProperty* StructProperty =
            Property->Class == UStructProperty::ObjectClass ? static_cast<UStructProperty*>(Property) : nullptr;
        if (StructProperty && StructProperty->Struct)
            Property->ElementSize = static_cast<uint16_t>(StructProperty->Struct->StructSize);
        if (Size + static_cast<uint64_t>(Property->ArrayCount) * Property->ElementSize > MaxStructSize)
        {
            Logf(LOG_CRIT, "Struct '%s.%s' would take more than %u bytes", PackageNameOf(this), Name.Data(),
                 static_cast<unsigned>(MaxStructSize));
            break;
        }
        Property->Offset = static_cast<int32_t>(Size);
        Property->bPlaced = true;
        Size += static_cast<uint64_t>(Property->ArrayCount) * Property->ElementSize;
    }
    StructSize = static_cast<uint32_t>(Size);

    // Registration made the default object with the native size; it must hold the new part.
    if (ThisClass && StructSize > NativeStructSize && ThisClass->DefaultObject &&
        !ThisClass->GrowDefaultObject(NativeStructSize))
    {
        // Without the room the properties that were to use it get no place.
        StructSize = NativeStructSize;
        for (UField* Child = Children; Child; Child = Child->Next)
        {
            UProperty* Property = AsProperty(Child);
            if (Property && Property->Offset >= static_cast<int32_t>(NativeStructSize))
                Property->Offset = -1;
        }
    }
}

void UStruct::FinalizeClassLoad()
{
    if (bFinalized)
        return;

    // For a linked class the own fields end where the inherited ones begin.
    UClass* ThisClass = AsClass(this);
    UField* Inherited = nullptr;
    if (ThisClass && ThisClass->bChildrenLinked && ThisClass->SuperClass)
        Inherited = ThisClass->SuperClass->Children;

    // Marked before the walk: a struct that holds itself, directly or further down, is
    // finalized once instead of recursing without end.
    bFinalized = true;
    FKindMemo Structs(UStruct::ObjectClass);
    for (UField* Child = Children; Child && Child != Inherited; Child = Child->Next)
    {
        if (Child->Export && Child->Export->bNeedsLoad && !Child->bLoading)
        {
            if (UClass* ChildClass = AsClass(Child))
            {
                LoadClassNow(ChildClass);
                Structs.Forget();
            }
        }
        else if (UObjectProperty::ObjectClass && Child->Class == UObjectProperty::ObjectClass)
        {
            LoadClassNow(static_cast<UObjectProperty*>(Child)->PropertyClass);
            Structs.Forget();
        }
        else if (UClassProperty::ObjectClass && Child->Class == UClassProperty::ObjectClass)
        {
            LoadClassNow(static_cast<UClassProperty*>(Child)->MetaClass);
            Structs.Forget();
        }
        else if (Structs.Is(Child))
        {
            static_cast<UStruct*>(Child)->FinalizeClassLoad();
            Structs.Forget();
        }
    }
}

// ---------------------------------------------------------------------------------------------
// UFunction, UState
// ---------------------------------------------------------------------------------------------

void UFunction::Load()
{
    Super::Load();
    if (!bLoading || !PkgFile || bLoadFailed)
        return;

    FPackageFileIn& In = *PkgFile;
    const bool bOldForm = In.Ver < 64;
    if (bOldForm || !ReadFixedInMemory(In, FunctionWord, FunctionByte, FunctionFlags))
    {
        FCompactIndex Compact;
        if (bOldForm)
        {
            In >> Compact;
            OldCompact1 = Compact.Value;
        }
        In >> FunctionWord;
        if (bOldForm)
        {
            In >> Compact;
            OldCompact2 = Compact.Value;
        }
        In >> FunctionByte;
        if (bOldForm)
        {
            In >> Compact;
            OldCompact3 = Compact.Value;
        }
        In >> FunctionFlags;
    }
    if (FunctionFlags & FUNC_Replication)
        In >> ReplicationOffset;
    LoadEndPos = In.Tell();

    if ((FunctionFlags & FUNC_Native) && UObject::NativeFunctions)
        UObject::NativeFunctions->PushBack(this);
}

void UState::Load()
{
    Super::Load();
    if (!bLoading || !PkgFile || bLoadFailed)
        return;

    FPackageFileIn& In = *PkgFile;
    In >> StateQword1 >> StateQword2 >> StateWord >> StateDword;
    LoadEndPos = In.Tell();
}

// ---------------------------------------------------------------------------------------------
// UClass
// ---------------------------------------------------------------------------------------------

UClass::UClass()
{
}

UClass::UClass(FName InName, unsigned Flags, UClass* Super, unsigned InNativeSize, FNativeConstructor Ctor)
{
    Name = InName;
    ClassFlags = Flags;
    SuperClass = Super;
    SuperField = Super;
    ClassConstructor = Ctor;
    StructSize = InNativeSize;
    bPendingLoad = true;
    bChildrenLinked = false;

    CreateDefaultObject();

    if (UObject::bStaticBootstrapped && (Flags & CLASS_Intrinsic))
    {
        LinkSuperClassChildren();
        if (DefaultObject)
            DefaultObject->Fields = Children;
    }
}

UClass::~UClass()
{
    if (SuperClass)
        SuperClass->DelRef();
    if (DefaultObject)
        DefaultObject->DelRef();
}

void UClass::Load()
{
    // Marked as still to be read for as long as it reads; PostLoad clears the mark.
    if (Export)
        Export->bNeedsLoad = true;

    Super::Load();
    if (!bLoading || !PkgFile)
        return;

    if (!bLoadFailed)
    {
        DefPropQueue.push_back(this);
        if (!ReadClassData())
        {
            bLoadFailed = true;
            for (auto It = DefPropQueue.begin(); It != DefPropQueue.end(); ++It)
            {
                if (*It == this)
                {
                    DefPropQueue.erase(It);
                    break;
                }
            }
        }
    }

    SuperClass = AsClass(SuperField);
    bPendingLoad = false;
    // The default properties start here; PostLoad records the position.
    LoadEndPos = PkgFile->Tell();
}

bool UClass::ReadClassData()
{
    FPackageFileIn& In = *PkgFile;
    In >> ClassFlags;
    In.Read(ClassGuid, sizeof(ClassGuid));

    uint32_t DependencyCount = 0;
    if (!ReadCount(this, "dependencies", MinDependencyBytes, DependencyCount))
        return false;
    Dependencies.Reserve(DependencyCount);
    // The records are passed over: nothing reads them.
    for (uint32_t i = 0; i < DependencyCount; ++i)
    {
        if (const uint8_t* Bytes = In.PeekBytesInMemory(FCompactIndex::MaxBytes + 8))
        {
            int32_t DependencyClass = 0;
            In.SkipBytesInMemory(FPackageFileIn::DecodeCompactIndex(Bytes, DependencyClass) + 8);
            continue;
        }
        FCompactIndex DependencyClass;
        uint32_t Word1 = 0;
        uint32_t Word2 = 0;
        In >> DependencyClass >> Word1 >> Word2;
    }

    uint32_t NameCount = 0;
    if (!ReadCount(this, "imported names", 1, NameCount))
        return false;
    ImportedNames.Reserve(NameCount);
    for (uint32_t i = 0; i < NameCount; ++i)
    {
        FCompactIndex NameIndex;
        In >> NameIndex;
        ImportedNames.PushBack(NameIndex.Value);
    }

    if (In.Ver >= 62)
    {
        FCompactIndex RelatedRef;
        FCompactIndex ConfigNameIndex;
        In >> RelatedRef;
        if (RelatedRef.Value != 0)
            RelatedClass = static_cast<UClass*>(LoadObject(RelatedRef.Value, UClass::ObjectClass, nullptr, false));
        In >> ConfigNameIndex;
        ConfigName = Pkg ? Pkg->ResolveNameFromIdx(ConfigNameIndex.Value) : nullptr;
    }

    if (In.Ver < 62 || !ConfigName || FHash::Compute(ConfigName) == FHash::Compute("System"))
        Config = GGameConfig;
    else
        Config = GConfigManager ? GConfigManager->GetConfig(ConfigName) : nullptr;
    return true;
}

void UClass::PostLoad()
{
    if (bLoading)
    {
        if (Export)
            Export->bNeedsLoad = false;

        if (SuperClass)
        {
            if (!ClassConstructor)
                ClassConstructor = SuperClass->ClassConstructor;
            if (SuperClass->bChildrenLinked)
                LinkSuperClassChildren();
        }
        if (!bFinalized)
            FinalizeClassLoad();
        LoadDeferredClasses();
        if (!bChildrenLinked)
            LinkSuperClassChildren();

        if (!ClassConstructor)
        {
            // Only when the parent could not be loaded: objects of the class are plain objects.
            Logf(LOG_WARN, "Class '%s' has no parent to make its objects; they are made as plain objects",
                 Name.Data());
            ClassConstructor = &UObject::NativeConstructor;
        }
        if (!DefaultObject)
            CreateDefaultObject();
        if (DefaultObject)
        {
            DefaultObject->Pkg = Pkg;
            DefaultObject->PkgFile = PkgFile;
            DefaultObject->Fields = Children;
            if (Children)
                Children->AddRef();
        }
        if (PkgFile)
            DefaultPropertiesPos = static_cast<int32_t>(PkgFile->Tell());

        if (!DefPropQueue.empty() && DefPropQueue.front() == this)
            ReadQueuedDefaultProperties();
    }
    Super::PostLoad();
}

void UClass::ReadQueuedDefaultProperties()
{
    // A class is removed only after its defaults are read, so that classes loaded meanwhile
    // queue up behind it instead of reading their own at once.
    while (!DefPropQueue.empty())
    {
        UClass* Queued = DefPropQueue.front();
        UClass* QueuedParent = Queued->SuperClass;
        if (!Queued->FitDefaultObject() || (QueuedParent && !QueuedParent->FitDefaultObject()))
        {
            DefPropQueue.pop_front();
            continue;
        }
        UObject* Default = Queued->DefaultObject;
        if (Default && Default->PkgFile)
        {
            FPackageFileIn* In = Default->PkgFile;
            // The stream may belong to another package whose reader is under way.
            const uint32_t SavedPos = In->Tell();
            In->Seek(Queued->DefaultPropertiesPos, basalt::SeekBegin);

            UClass* Parent = Queued->SuperClass;
            if (Parent && Parent->DefaultObject && UObject::ObjectClass)
            {
                // Inherited defaults start from the parent's values, never past either size.
                const uint32_t From = UObject::ObjectClass->StructSize;
                uint32_t To = Parent->StructSize < Queued->StructSize ? Parent->StructSize : Queued->StructSize;
                To = std::min({To, Default->GetMemorySize(), Parent->DefaultObject->GetMemorySize()});
                if (To > From)
                {
                    std::memcpy(reinterpret_cast<uint8_t*>(static_cast<void*>(Default)) + From,
                                reinterpret_cast<const uint8_t*>(static_cast<const void*>(Parent->DefaultObject)) + From,
                                To - From);
                }
            }

            Default->ReadDefaultProperties();
            Queued->LoadEndPos = In->Tell();
            In->Seek(static_cast<int>(SavedPos), basalt::SeekBegin);
            Default->PkgFile = nullptr;
            Default->PostDefaultLoad();
        }
        DefPropQueue.pop_front();
    }
}

uint32_t UClass::LargestNativeSubclassSize()
{
    uint32_t Largest = 0;
    if (!UObject::ClassPool)
        return Largest;
    for (UClass* Other : *UObject::ClassPool)
    {
        if (!Other || Other == this || Other->StructSize <= Largest)
            continue;
        unsigned Steps = 0;
        for (UClass* Parent = Other->SuperClass; Parent && Steps < MaxClassDepth; Parent = Parent->SuperClass, ++Steps)
        {
            if (Parent == this)
            {
                Largest = Other->StructSize;
                break;
            }
        }
    }
    return Largest;
}

bool UClass::CanLoadNow()
{
    UPackage* Package = Pkg;
    FExport* Row = Export;
    for (unsigned Steps = 0; Package && Row && Steps < MaxClassDepth; ++Steps)
    {
        // A parent in another package is not followed.
        if (Row->Super <= 0 || static_cast<uint32_t>(Row->Super) > Package->Exports.Size())
            return true;
        FExport* SuperRow = Package->GetExport(static_cast<unsigned>(Row->Super - 1));
        UStruct* Parent = AsStruct(SuperRow->Obj);
        if (Parent && Parent->bLoading && !Parent->bLaidOut)
            return false;
        Row = SuperRow;
    }
    return true;
}

void UClass::LoadDeferredClasses()
{
    for (uint32_t i = 0; i < DeferredLoads.Size();)
    {
        UClass* Deferred = DeferredLoads[i];
        if (!WaitsForLoad(Deferred))
        {
            DeferredLoads.Elements.erase(DeferredLoads.begin() + i);
            continue;
        }
        if (!Deferred->CanLoadNow())
        {
            ++i;
            continue;
        }
        DeferredLoads.Elements.erase(DeferredLoads.begin() + i);
        ReadClass(Deferred);
        // The read may have changed the list: start again.
        i = 0;
    }
}

// The last field of Class's whole chain and the number of its fields: remembered, while no
// link inside a chain changed, its Children are the same and its last field has no next, or
// found by walking the chain. False for a chain longer than the limit.
static bool FindChainEnd(UClass* Class, UField*& End, uint32_t& Length)
{
    const uint64_t Generation = UField::ChainGeneration();
    if (Class->ChainEnd && Class->ChainHead == Class->Children && Class->ChainEndGeneration == Generation &&
        !Class->ChainEnd->Next)
    {
        End = Class->ChainEnd;
        Length = Class->ChainLength;
        return true;
    }
    End = nullptr;
    Length = 0;
    for (UField* Field = Class->Children; Field; Field = Field->Next)
    {
        if (++Length > MaxChainSteps)
            return false;
        End = Field;
    }
    Class->ChainHead = Class->Children;
    Class->ChainEnd = End;
    Class->ChainLength = Length;
    Class->ChainEndGeneration = Generation;
    return true;
}

// A chain without a loop has one field without a next, its last: Target, which has none,
// lies in From's chain exactly when it is that last field. The same answer as ChainReaches.
static bool ChainReachesItsEnd(UClass* Owner, UField* Target, UField*& End, uint32_t& Length)
{
    if (!Owner->Children)
        return false;
    if (!FindChainEnd(Owner, End, Length))
        return true;
    return Target == End;
}

void UClass::LinkSuperClassChildren()
{
    if (!SuperClass || bChildrenLinked)
        return;

    // A super chain that loops would recurse without end.
    static unsigned LinkDepth = 0;
    if (LinkDepth >= MaxClassDepth)
    {
        Logf(LOG_CRIT, "Super class chain of class '%s' does not end", Name.Data());
        return;
    }
    LinkDepth++;

    SuperClass->AddRef();
    if (SuperClass != UObject::ObjectClass && !SuperClass->SuperClass)
        SuperClass->SetSuperClassProperties();
    if (!SuperClass->bChildrenLinked)
        SuperClass->LinkSuperClassChildren();

    UField* Inherited = SuperClass->Children;
    if (!Children)
    {
        Children = Inherited;
    }
    else
    {
        UField* Last = Children;
        uint64_t OwnLength = 1;
        while (Last->Next)
        {
            Last = Last->Next;
            ++OwnLength;
        }
        // Own fields that already run into the inherited ones are not linked again, and a
        // chain never changes a field of another package.
        UField* InheritedEnd = nullptr;
        uint32_t InheritedLength = 0;
        if (Last->Pkg != Pkg)
        {
            Logf(LOG_CRIT, "Fields of class '%s' end in a field of another package", Name.Data());
            bBadData = true;
            UObject::NoteDataFault();
        }
        else if (!ChainReachesItsEnd(SuperClass, Last, InheritedEnd, InheritedLength))
        {
            Last->Next = Inherited;
            // The whole chain now ends where the inherited one does.
            if (Inherited && OwnLength + InheritedLength <= MaxChainSteps)
            {
                ChainHead = Children;
                ChainEnd = InheritedEnd;
                ChainLength = static_cast<uint32_t>(OwnLength + InheritedLength);
                ChainEndGeneration = UField::ChainGeneration();
            }
        }
    }
    if (Inherited)
        Inherited->AddRef();
    bChildrenLinked = true;
    LinkDepth--;
}

void UClass::SetSuperClassProperties()
{
    UClass* Parent = AsClass(SuperField);
    if (!Parent)
    {
        SuperClass = nullptr;
        Logf(LOG_CRIT, "SuperField of class '%s' is not a class!!!", Name.Data());
        return;
    }

    SuperClass = Parent;
    // The root has no parent to find.
    if (!Parent->SuperClass && Parent != UObject::ObjectClass && Parent != this)
        Parent->SetSuperClassProperties();
    if (!ClassConstructor)
        ClassConstructor = Parent->ClassConstructor;
}

bool UClass::ClassIsA(UClass* Other)
{
    unsigned Depth = 0;
    for (UClass* Current = this; Current; Current = Current->SuperClass)
    {
        if (Current->Class != UClass::ObjectClass)
        {
            Logf(LOG_CRIT, "CLASS SUPERFIELD IS NOT A UCLASS INSTANCE!!!");
            UObject::NoteDataFault();
            return false;
        }
        if (Current == Other)
            return true;
        if (++Depth > MaxClassDepth)
        {
            Logf(LOG_CRIT, "Super class chain of class '%s' does not end", Name.Data());
            return false;
        }
    }
    return false;
}

UObject* UClass::CreateObject()
{
    if (ClassFlags & CLASS_Intrinsic)
        return ClassConstructor ? ClassConstructor(StructSize) : nullptr;
    return DefaultObject && FitDefaultObject() ? DefaultObject->Clone() : nullptr;
}

bool UClass::FitDefaultObject()
{
    if (!DefaultObject || DefaultObjectSize >= StructSize)
        return true;
    return GrowDefaultObject(DefaultObjectSize);
}

UObject* UClass::CreateDefaultObject()
{
    if (!ClassConstructor)
        return nullptr;
    UObject* Made = ClassConstructor(StructSize);
    if (!Made)
    {
        Logf(LOG_CRIT, "Cannot make the default object of class '%s' (%u bytes)", Name.Data(), StructSize);
        return nullptr;
    }
    DefaultObject = Made;
    DefaultObjectSize = StructSize;
    DefaultObject->Name = Name;
    DefaultObject->Class = this;
    return DefaultObject;
}

bool UClass::GrowDefaultObject(uint32_t OldSize)
{
    if (!DefaultObject || !ClassConstructor || StructSize <= OldSize)
        return true;

    UObject* Grown = ClassConstructor(StructSize);
    if (!Grown)
    {
        Logf(LOG_CRIT, "Cannot make the default object of class '%s' (%u bytes)", Name.Data(), StructSize);
        return false;
    }
    // The new object takes over the old one's members. The old one may still be in use further
    // up (a default-property list being read into it), so it is kept, not freed.
    const uint32_t GrownSize = Grown->GetMemorySize();
    uint32_t Bytes = OldSize < DefaultObject->GetMemorySize() ? OldSize : DefaultObject->GetMemorySize();
    if (Bytes > GrownSize)
        Bytes = GrownSize;
    std::memcpy(static_cast<void*>(Grown), static_cast<const void*>(DefaultObject), Bytes);
    Grown->PosStack.Detach();
    UObject::MoveStoredValues(DefaultObject, Grown);
    Grown->MemorySize = GrownSize;
    RetiredDefaultObjects().PushBack(DefaultObject);
    DefaultObject = Grown;
    DefaultObjectSize = StructSize;
    return true;
}

void UClass::BootstrapStage1()
{
    const FName ClassName(FName::CreateName("Class", 0x4070410));
    UClass* ClassOfClasses = new UClass(ClassName, CLASS_Intrinsic, nullptr, UClass::NativeSize, &UClass::NativeConstructor);
    UClass::ObjectClass = ClassOfClasses;
    ClassOfClasses->Class = ClassOfClasses;
    if (ClassOfClasses->DefaultObject)
        ClassOfClasses->DefaultObject->Class = ClassOfClasses;
    if (UObject::ClassPool)
        UObject::ClassPool->PushBack(ClassOfClasses);
}

void UClass::BootstrapStage2()
{
    if (UClass::ObjectClass)
        UClass::ObjectClass->SuperClass = UState::ObjectClass;
}
