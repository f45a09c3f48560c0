// The root of every engine object, the global pools, object loading and the start-up
// registration of the native classes.
#include "kestrel/object/UObject.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "basalt/String.h"
#include "kestrel/classes/RegistrationOrder.h"
#include "kestrel/core/Platform.h"
#include "kestrel/core/USystem.h"
#include "kestrel/object/UClass.h"
#include "kestrel/object/UPlaceholder.h"
#include "kestrel/object/UProperty.h"
#include "kestrel/package/UPackage.h"

basalt::Array<UObject*>* UObject::ObjectPool = nullptr;
basalt::Array<UClass*>* UObject::ClassPool = nullptr;
basalt::Array<FNativePropertyList*>* UObject::NativePropertyLists = nullptr;
basalt::Array<UObject*>* UObject::NativeFunctions = nullptr;
basalt::Array<FNameEntry*>* UObject::NameTable = nullptr;
bool UObject::bStaticBootstrapped = false;
int UObject::LoadDepth = 0;
uint64_t UObject::UnwrittenValues = 0;
uint64_t UObject::PlaceholderReferencesWritten = 0;
uint64_t UObject::DataFaults = 0;
uint64_t UObject::FailedWrites = 0;
int UObject::DeepestLoadDepth = 0;
uint64_t UObject::OutermostLoads = 0;
basalt::Array<UObject*> UObject::PendingReads;

// The root class has no super class, so its statics are written out here instead of coming
// from IMPLEMENT_NATIVE_CLASS.
UClass* UObject::ObjectClass = nullptr;
unsigned UObject::NativeSize = sizeof(UObject);
FNativePropertyList* UObject::StaticNativePropList = nullptr;

static const FNativePropDesc ObjectProps[] = {
    NATIVE_PROP(UObject, "ObjectInternal", ObjectInternal),
    NATIVE_PROP(UObject, "Outer", Outer),
    NATIVE_PROP(UObject, "ObjectFlags", ObjectFlags),
    NATIVE_PROP(UObject, "Name", Name),
    NATIVE_PROP(UObject, "Class", Class),
};

UObject* UObject::NativeConstructor(unsigned Size)
{
    return ConstructNativeObject<UObject>(Size);
}

const FNativeClassDesc& UObject::StaticDesc()
{
    static const FNativeClassDesc Desc = {
        "UObject", "Object", "Core", 0x1, &UObject::ObjectClass, nullptr, sizeof(UObject),
        &UObject::NativeConstructor, &UObject::StaticNativePropList, nullptr, ObjectProps,
        static_cast<uint32_t>(sizeof(ObjectProps) / sizeof(ObjectProps[0])), &ConstructNativeCopy<UObject>};
    return Desc;
}

bool UObject::StaticCreateClass() { return NativeCreateClass(StaticDesc()); }
bool UObject::StaticLinkNativeProperties() { return NativeLinkProperties(StaticDesc()); }
bool UObject::StaticSetPackageProperties() { return NativeSetPackageProperties(StaticDesc()); }
bool UObject::StaticClassInit() { return NativeClassInit(StaticDesc()); }

IMPLEMENT_NATIVE_CLASS(ULanguage, "Language", "Core", 0x100, nullptr, 0)

namespace
{

// Chains longer than this are taken for loops: no class hierarchy or outer chain of the
// supported games comes near it.
constexpr int MaxChainLength = 4096;

bool IsNoneText(const char* Text)
{
    // Asked of nearly every name the loader meets: most fail at the first letter.
    if (Text == nullptr)
        return true;
    return (Text[0] == 'N' || Text[0] == 'n') && basalt::stricmp(Text, "None") == 0;
}

const char* PackageText(UPackage* Pkg)
{
    return Pkg ? Pkg->Name.Data() : "None";
}

// Whether Start is Target or derives from it. Every class on the way must be a class; a chain
// that holds anything else is a fatal inconsistency, one that loops is refused with a line.
bool ClassChainIsA(UClass* Start, UClass* Target)
{
    if (Start == nullptr || Target == nullptr)
        return false;
    int Steps = 0;
    for (UClass* C = Start; C != nullptr; C = C->SuperClass)
    {
        if (C->Class != UClass::ObjectClass)
        {
            Logf(LOG_CRIT, "CLASS SUPERFIELD IS NOT A UCLASS INSTANCE!!!");
            UObject::NoteDataFault();
            return false;
        }
        if (C == Target)
            return true;
        if (++Steps > MaxChainLength)
        {
            Logf(LOG_WARN, "Class chain of '%s' loops", Start->Name.Data());
            return false;
        }
    }
    return false;
}

// The class pool by name hash: every object load looks up classes by name, and the pool holds
// well over a hundred. The pool only grows, except when a release takes classes out again:
// classes added since the last look-up join the index (the first of a name keeps its place),
// and a pool that shrank is indexed anew. A class found is checked against its name before
// it is returned.
class FClassIndex
{
public:
    UClass* Find(const FHash& Hash)
    {
        basalt::Array<UClass*>* Pool = UObject::ClassPool;
        if (!Pool)
            return nullptr;
        if (Pool != IndexedPool || Pool->Size() != Indexed)
            CatchUp(Pool);

        UClass* Found = Lookup(Key(Hash));
        if (!Found)
            return nullptr;
        if (Found->Name.Hash() == Hash)
            return Found;
        return FindRenamed(Pool, Hash);
    }

private:
    // The rare steps are kept out of Find, which every object load runs, so that it stays small.
    [[gnu::noinline]] void CatchUp(basalt::Array<UClass*>* Pool)
    {
        if (Pool != IndexedPool || Pool->Size() < Indexed)
            Reset(Pool);
        for (; Indexed < Pool->Size(); ++Indexed)
        {
            UClass* C = (*Pool)[Indexed];
            if (C)
                Add(Key(C->Name.Hash()), C);
        }
    }

    // A class of the pool changed its name: look again the long way.
    [[gnu::noinline]] UClass* FindRenamed(basalt::Array<UClass*>* Pool, const FHash& Hash)
    {
        Reset(Pool);
        for (UClass* C : *Pool)
            if (C && C->Name.Hash() == Hash)
                return C;
        return nullptr;
    }

    // Open addressing over the name hashes; a null class marks an empty slot.
    struct FSlot
    {
        uint64_t Key = 0;
        UClass* Class = nullptr;
    };

    static uint64_t Key(const FHash& Hash) { return (static_cast<uint64_t>(Hash.FNV1A) << 32) | Hash.FNV1; }
    size_t Home(uint64_t InKey) const { return static_cast<size_t>((InKey * 0x9E3779B97F4A7C15ull) >> 32) & (Slots.size() - 1); }

    UClass* Lookup(uint64_t InKey) const
    {
        if (Slots.empty())
            return nullptr;
        for (size_t i = Home(InKey);; i = (i + 1) & (Slots.size() - 1))
        {
            if (!Slots[i].Class)
                return nullptr;
            if (Slots[i].Key == InKey)
                return Slots[i].Class;
        }
    }

    // The first class of a name keeps its slot.
    void Add(uint64_t InKey, UClass* C)
    {
        if ((Count + 1) * 2 > Slots.size())
        {
            std::vector<FSlot> Old;
            Old.swap(Slots);
            Slots.assign(Old.empty() ? 512 : Old.size() * 2, FSlot());
            Count = 0;
            for (const FSlot& Slot : Old)
                if (Slot.Class)
                    Add(Slot.Key, Slot.Class);
        }
        size_t i = Home(InKey);
        for (; Slots[i].Class; i = (i + 1) & (Slots.size() - 1))
            if (Slots[i].Key == InKey)
                return;
        Slots[i].Key = InKey;
        Slots[i].Class = C;
        ++Count;
    }

    void Reset(basalt::Array<UClass*>* Pool)
    {
        Slots.clear();
        Count = 0;
        IndexedPool = Pool;
        Indexed = 0;
    }

    basalt::Array<UClass*>* IndexedPool = nullptr;
    uint32_t Indexed = 0;
    std::vector<FSlot> Slots;
    size_t Count = 0;
};

// The first native class whose name has the hash, or null.
UClass* FindClassByHash(const FHash& Hash)
{
    static FClassIndex* Index = new FClassIndex;   // never destroyed: look-ups may run at exit
    return Index->Find(Hash);
}

// Reads a class from its bound export with the three-step protocol.
void ReadClass(UClass* C)
{
    C->ReadNow();
}

// Export-form loads under way; the outermost one reads what was put off.
int ExportLoadsUnderWay = 0;

struct FExportLoadScope
{
    FExportLoadScope() { ++ExportLoadsUnderWay; }
    ~FExportLoadScope() { --ExportLoadsUnderWay; }
    FExportLoadScope(const FExportLoadScope&) = delete;
    FExportLoadScope& operator=(const FExportLoadScope&) = delete;
};

// Reads the objects whose reading was put off, in the order they were asked for; reading one
// may put off more.
void ReadPendingObjects()
{
    for (uint32_t i = 0; i < UObject::PendingReads.Size(); ++i)
    {
        UObject* Obj = UObject::PendingReads[i];
        if (Obj->Export && Obj->Export->bNeedsLoad)
            Obj->ReadNow();
    }
    UObject::PendingReads.Clear();
}

// One level of nested loads, which may be too deep.
class FLoadNesting : public UObject::FLoadScope
{
public:
    // False, with a line, when this level is deeper than the loader allows.
    bool Allowed(UPackage* Pkg, const char* ObjectName) const
    {
        if (UObject::LoadDepth <= UObject::MaxLoadDepth)
            return true;
        Logf(LOG_CRIT, "Can't load object '%s.%s', loads nest deeper than %d", PackageText(Pkg),
             ObjectName ? ObjectName : "None", UObject::MaxLoadDepth);
        return false;
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Object
// ---------------------------------------------------------------------------------------------

namespace
{
// The positions below the top of every stack deeper than one, oldest first.
std::vector<std::pair<const FPositionStack*, uint32_t>>& LowerPositions()
{
    // Never destroyed: objects may be destroyed at exit too.
    static auto* Positions = new std::vector<std::pair<const FPositionStack*, uint32_t>>;
    return *Positions;
}
} // namespace

void FPositionStack::Push(uint32_t Position)
{
    if (Depth > 0)
        LowerPositions().emplace_back(this, Top);
    Top = Position;
    ++Depth;
}

bool FPositionStack::Pop(uint32_t& Position)
{
    if (Depth == 0)
        return false;
    Position = Top;
    if (--Depth == 0)
        return true;
    std::vector<std::pair<const FPositionStack*, uint32_t>>& Lower = LowerPositions();
    for (size_t i = Lower.size(); i > 0; --i)
    {
        if (Lower[i - 1].first == this)
        {
            Top = Lower[i - 1].second;
            Lower.erase(Lower.begin() + static_cast<std::ptrdiff_t>(i - 1));
            return true;
        }
    }
    Depth = 0;   // not reached: every lower position is in the list
    return true;
}

void FPositionStack::Clear()
{
    if (Depth > 1)
    {
        std::vector<std::pair<const FPositionStack*, uint32_t>>& Lower = LowerPositions();
        for (size_t i = Lower.size(); i > 0; --i)
            if (Lower[i - 1].first == this)
                Lower.erase(Lower.begin() + static_cast<std::ptrdiff_t>(i - 1));
    }
    Detach();
}

UObject::UObject()
{
    StaticAddLive(this);
}

unsigned UObject::GetNativeSize()
{
    return NativeSize;
}

UObject::~UObject()
{
    ForgetStoredValues(this);
    StaticRemoveLive(this);
}

bool UObject::ExportToFile(const char* Dir, const char* Type)
{
    (void)Dir;
    (void)Type;
    return false;
}

void UObject::PreLoad()
{
    if (!Pkg || !Export)
        return;
    PkgFile = Pkg->GetStream();
    if (!PkgFile)
        return;
    PosStack.Push(PkgFile->Tell());
    PkgFile->Seek(Export->SerialOffset, basalt::SeekBegin);
    Export->bNeedsLoad = false;
    bLoading = true;
}

void UObject::Load()
{
    if (!PkgFile)
        return;

    if (ObjectFlags & RF_HasStack)
    {
        // A script state frame: node, state node, probe mask, latent action, and the position in
        // the state's script when there is a node.
        FCompactIndex Node, StateNode, Position;
        uint64_t ProbeMask = 0;
        int32_t LatentAction = 0;
        *PkgFile >> Node >> StateNode >> ProbeMask >> LatentAction;
        if (Node.Value != 0)
            *PkgFile >> Position;
    }

    if (Class != UClass::ObjectClass)
        ReadDefaultProperties();
}

// The objects whose data is being read, outermost first.
static std::vector<UObject*>& ObjectsBeingRead()
{
    static std::vector<UObject*> Objects;
    return Objects;
}

void UObject::NoteDataFault()
{
    ++DataFaults;
    std::vector<UObject*>& Reading = ObjectsBeingRead();
    for (size_t i = Reading.size(); i > 0; --i)
    {
        Reading[i - 1]->bBadData = true;
        if (i < 2 || Reading[i - 1]->Outer != Reading[i - 2])
            break;
    }
}

void UObject::ReadNow()
{
    ObjectsBeingRead().push_back(this);
    PreLoad();
    Load();
    PostLoad();
    ObjectsBeingRead().pop_back();
}

void UObject::PostLoad()
{
    uint32_t Resume = 0;
    if (PkgFile && PosStack.Pop(Resume))
        PkgFile->Seek(static_cast<int>(Resume), basalt::SeekBegin);
    bLoading = false;
}

void UObject::PostDefaultLoad()
{
}

void UObject::AddRef()
{
    RefCnt++;
}

void UObject::DelRef()
{
    if (RefCnt == 0)
    {
        Logf(LOG_WARN, "Reference count decrement on irrelevant object '%s'", Name.Data());
        return;
    }

    RefCnt--;
    if (RefCnt == 0 && GSystem && GSystem->bLogRefCntZero)
        Logf(LOG_INFO, "Reference count is zero for '%s'", Name.Data());
}

bool UObject::IsA(UClass* InClass)
{
    return ClassChainIsA(Class, InClass);
}

bool UObject::IsA(FName ClassName)
{
    if (IsNoneText(ClassName.Data()))
        return IsA(UClass::ObjectClass);
    UClass* Found = FindClass(ClassName);
    return Found ? IsA(Found) : false;
}

bool UObject::ParentsIsA(UClass* InClass)
{
    int Steps = 0;
    for (UObject* Parent = Outer; Parent != nullptr; Parent = Parent->Outer)
    {
        if (Parent->IsA(InClass))
            return true;
        if (++Steps > MaxChainLength)
        {
            Logf(LOG_WARN, "Outer chain of '%s' loops", Name.Data());
            return false;
        }
    }
    return false;
}

UClass* UObject::FindClass(FName ClassName)
{
    if (ClassName == FName(0))
        return UClass::ObjectClass;
    return FindClassByHash(ClassName.Hash());
}

UProperty* UObject::FindProperty(FName PropertyName)
{
    return FindProperty(PropertyName.Hash());
}

UProperty* UObject::FindProperty(const char* PropertyName)
{
    if (!PropertyName)
        return nullptr;
    return FindProperty(FHash::Compute(PropertyName));
}

namespace
{

// The first property of each name in one field chain, found by the name's hash. A chain is
// indexed in parts, one per class it runs through: a class's own fields, then the part of
// the class it extends, which every class below that one shares. A part is looked up by
// walking until it has been asked a few times while unchanged: loading a class changes
// chains often and asks them little, exporting asks the same chains all the time.
struct FChainSlot
{
    FHash Hash;
    UProperty* Property = nullptr;      // null: an empty slot
};

struct FChainIndex
{
    uint64_t Generation = 0;
    uint32_t Uses = 0;
    uint32_t Mask = 0;
    bool bBuilt = false;
    const UField* Tail = nullptr;       // the part's last field, when the chain ended there
    UField* Rest = nullptr;             // the chain after this part
    FChainIndex* RestIndex = nullptr;   // its index, once asked
    std::vector<FChainSlot> Slots;      // open addressing
};

constexpr uint32_t ChainUsesBeforeIndex = 4;
constexpr uint32_t MaxIndexedChain = 65536;
constexpr int MaxChainParts = 256;

uint64_t GChainGeneration = 1;
std::unordered_map<const UField*, FChainIndex>* GChainIndexes = nullptr;
// The part asked for last: an object's properties are asked one after another, all from the
// head of its chain. Cleared with the map.
const UField* GLastHead = nullptr;
FChainIndex* GLastHeadIndex = nullptr;

// Properties found lately, by chain head and name: the actors of a level ask the same few
// names of the same classes over and over. Within one generation a chain changes only at its
// end, and a field linked there never comes before one found, so a property found stays the
// answer until the generation changes; misses are not kept.
struct FFoundProperty
{
    const UField* Head = nullptr;
    FHash Hash;
    uint64_t Generation = 0;
    UProperty* Property = nullptr;
};
constexpr uint32_t FoundProperties = 256;
FFoundProperty GFoundProperties[FoundProperties];

const FNameEntry& FieldNameEntry(const UField* Field, FNameEntry* const* Entries, uint32_t Count)
{
    const int32_t Index = Field->Name.Index;
    return Index >= 0 && static_cast<uint32_t>(Index) < Count && Entries[Index] ? *Entries[Index]
                                                                                  : MissingNameEntry();
}

UProperty* WalkChain(UField* Head, const FHash& PropertyHash, FNameEntry* const* Entries, uint32_t Count)
{
    for (UField* Field = Head; Field != nullptr; Field = Field->Next)
        if (FieldNameEntry(Field, Entries, Count).Hash == PropertyHash && Field->IsA(UProperty::ObjectClass))
            return static_cast<UProperty*>(Field);
    return nullptr;
}

// The first property of the name in the part of a chain that starts at Head (its fields up to
// the first one of another owner), and where the rest of the chain starts.
UProperty* WalkChainPart(UField* Head, const FHash& PropertyHash, FNameEntry* const* Entries, uint32_t Count,
                         UField*& Rest)
{
    Rest = nullptr;
    for (UField* Field = Head; Field != nullptr; Field = Field->Next)
    {
        if (Field != Head && Field->Outer != Head->Outer)
        {
            Rest = Field;
            return nullptr;
        }
        if (FieldNameEntry(Field, Entries, Count).Hash == PropertyHash && Field->IsA(UProperty::ObjectClass))
            return static_cast<UProperty*>(Field);
    }
    return nullptr;
}

FChainIndex& ChainIndexOf(const UField* Head)
{
    if (Head == GLastHead && GLastHeadIndex)
        return *GLastHeadIndex;
    if (!GChainIndexes)
        GChainIndexes = new std::unordered_map<const UField*, FChainIndex>();
    // Elements of the map keep their place when it grows: parts point at each other.
    FChainIndex& Index = (*GChainIndexes)[Head];
    GLastHead = Head;
    GLastHeadIndex = &Index;
    return Index;
}

// Indexes the part of a chain that starts at Head: its fields up to the first one of another
// owner. False (and no index) for a part too long to be a real one.
bool BuildChainPart(FChainIndex& Index, UField* Head, FNameEntry* const* Entries, uint32_t Count)
{
    uint32_t Steps = 0;
    Index.Tail = nullptr;
    Index.Rest = nullptr;
    Index.RestIndex = nullptr;
    for (UField* Field = Head; Field != nullptr; Field = Field->Next)
    {
        if (Field != Head && Field->Outer != Head->Outer)
        {
            Index.Rest = Field;
            break;
        }
        if (++Steps > MaxIndexedChain)
            return false;
        Index.Tail = Field;
    }
    if (Index.Rest)
        Index.Tail = nullptr;
    // At most three quarters full (only properties take a slot): every indexed class has
    // one, so its size counts in memory.
    uint32_t Size = 8;
    while (Size * 3 < Steps * 4)
        Size *= 2;
    Index.Mask = Size - 1;
    Index.Slots.assign(Size, FChainSlot());
    for (UField* Field = Head; Field != nullptr && Field != Index.Rest; Field = Field->Next)
    {
        if (!Field->IsA(UProperty::ObjectClass))
            continue;
        const FHash& Hash = FieldNameEntry(Field, Entries, Count).Hash;
        for (uint32_t Slot = Hash.FNV1A & Index.Mask;; Slot = (Slot + 1) & Index.Mask)
        {
            FChainSlot& Entry = Index.Slots[Slot];
            if (!Entry.Property)
            {
                Entry.Hash = Hash;
                Entry.Property = static_cast<UProperty*>(Field);
                break;
            }
            if (Entry.Hash == Hash)
                break;      // an earlier property of the name hides this one
        }
    }
    Index.bBuilt = true;
    return true;
}

UProperty* FindInChain(UField* Head, FChainIndex* Index, const FHash& PropertyHash, FNameEntry* const* Entries,
                       uint32_t Count)
{
    for (int Part = 0; Head != nullptr; ++Part)
    {
        if (Part >= MaxChainParts)
            return WalkChain(Head, PropertyHash, Entries, Count);
        if (!Index)
            Index = &ChainIndexOf(Head);
        // Fields are linked at a chain's end as classes load: a last field that got a next is
        // a part that grew.
        if (Index->Generation != GChainGeneration || (Index->Tail && Index->Tail->Next))
        {
            Index->Generation = GChainGeneration;
            Index->Uses = 0;
            Index->bBuilt = false;
            Index->Tail = nullptr;
            Index->Rest = nullptr;
            Index->RestIndex = nullptr;
            Index->Slots.clear();
        }
        if (!Index->bBuilt)
        {
            // A part asked little is walked alone: the parts after it are those of the classes
            // it extends, which many chains share and which are mostly indexed.
            if (++Index->Uses < ChainUsesBeforeIndex)
            {
                UField* Rest = nullptr;
                if (UProperty* Found = WalkChainPart(Head, PropertyHash, Entries, Count, Rest))
                    return Found;
                Head = Rest;
                Index = nullptr;
                continue;
            }
            if (!BuildChainPart(*Index, Head, Entries, Count))
                return WalkChain(Head, PropertyHash, Entries, Count);
        }
        for (uint32_t Slot = PropertyHash.FNV1A & Index->Mask;; Slot = (Slot + 1) & Index->Mask)
        {
            const FChainSlot& Entry = Index->Slots[Slot];
            if (!Entry.Property)
                break;
            if (Entry.Hash == PropertyHash)
                return Entry.Property;
        }
        Head = Index->Rest;
        if (Head && !Index->RestIndex)
            Index->RestIndex = &ChainIndexOf(Head);
        Index = Index->RestIndex;
    }
    return nullptr;
}

} // namespace

void UField::NoteChainsChanged()
{
    ++GChainGeneration;
}

uint64_t UField::ChainGeneration()
{
    return GChainGeneration;
}

void UField::ForgetChains()
{
    ++GChainGeneration;
    GLastHead = nullptr;
    GLastHeadIndex = nullptr;
    if (GChainIndexes)
        GChainIndexes->clear();
}

// The look-up of a property that FindProperty has not found lately; kept out of line, so that
// the far more common answer from the table of found properties needs no frame.
[[gnu::noinline]] static UProperty* FindAndKeepProperty(UField* Fields, const FHash& PropertyHash,
                                                          FFoundProperty& Found)
{
    // The walk reads the name of every field of a long chain: the table is looked up once.
    const basalt::Array<FNameEntry*>* Table = GNameTable;
    const uint32_t Count = Table ? Table->Size() : 0;
    FNameEntry* const* Entries = Table ? Table->Data() : nullptr;
    UProperty* Property = FindInChain(Fields, nullptr, PropertyHash, Entries, Count);
    if (Property)
    {
        Found.Head = Fields;
        Found.Hash = PropertyHash;
        Found.Generation = GChainGeneration;
        Found.Property = Property;
    }
    return Property;
}

UProperty* UObject::FindProperty(const FHash& PropertyHash)
{
    if (!Fields)
        return nullptr;
    FFoundProperty& Found =
        GFoundProperties[(PropertyHash.FNV1A ^ static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Fields) >> 4)) %
                         FoundProperties];
    if (Found.Head == Fields && Found.Hash == PropertyHash && Found.Generation == GChainGeneration)
        return Found.Property;
    return FindAndKeepProperty(Fields, PropertyHash, Found);
}

UObject* UObject::Clone()
{
    if (!Class)
        return nullptr;

    // Neither object may be read or written past its own memory: a template made before its
    // class grew is smaller than the class. A registered native type is made as the copy, so
    // the copied bytes are not zero-filled first.
    FNativeCopyConstructor CopyConstructor = nullptr;
    UClass* Native = Class;
    for (unsigned Steps = 0; Native && !Native->ClassCopyConstructor && Steps < UClass::MaxClassDepth; ++Steps)
        Native = Native->SuperClass;
    // The native class the constructor came from: a script class takes its parent's.
    if (Native && Native->ClassCopyConstructor && Native->ClassConstructor == Class->ClassConstructor &&
        Class->ClassConstructor)
        CopyConstructor = Native->ClassCopyConstructor;
    if (CopyConstructor)
    {
        const uint32_t Bytes = GetMemorySize() < Class->StructSize ? GetMemorySize() : Class->StructSize;
        UObject* Copy = CopyConstructor(Class->StructSize, this, Bytes);
        if (Copy)
            Copy->PosStack.Detach();
        Class->RefCnt++;
        return Copy;
    }

    UObject* Copy = Class->ClassConstructor ? Class->ClassConstructor(Class->StructSize) : nullptr;
    if (Copy)
    {
        const uint32_t CopySize = Copy->GetMemorySize();
        uint32_t Bytes = GetMemorySize() < CopySize ? GetMemorySize() : CopySize;
        if (Bytes > Class->StructSize)
            Bytes = Class->StructSize;
        std::memcpy(static_cast<void*>(Copy), static_cast<const void*>(this), Bytes);
        Copy->PosStack.Detach();
        Copy->MemorySize = CopySize;
    }
    Class->RefCnt++;
    return Copy;
}

void UObject::ReadConfigProperties()
{
}

FPackageFileOut& operator<<(FPackageFileOut& Out, UObject& Object)
{
    (void)Object;
    return Out;
}

void UObject::StaticInitNames()
{
    if (!NameTable)
    {
        NameTable = new basalt::Array<FNameEntry*>;
        if (!NameTable)
            return;
        NameTable->Reserve(0x4000);
    }
    if (NameTable->IsEmpty())
        FName::CreateName("None", NAME_DEFAULT_FLAGS);
}

// ---------------------------------------------------------------------------------------------
// Object loading
// ---------------------------------------------------------------------------------------------

UObject* UObject::LoadObject(int Ref, UClass* ObjClass, UObject* InOuter, bool bLoad)
{
    return StaticLoadObject(Pkg, Ref, ObjClass, InOuter, bLoad);
}

// Why a load that may end in a placeholder failed: nothing that keeps an identity (a wrong
// type, a damaged reference), or an absent package, object or class. What names it for messages.
enum class ELoadMiss
{
    None,
    Package,
    Object,
    Class,
};

struct FLoadMiss
{
    ELoadMiss Kind = ELoadMiss::None;
    std::string What;

    void Set(ELoadMiss InKind, std::string InWhat)
    {
        Kind = InKind;
        What = std::move(InWhat);
    }
};

// How a row is read when it is asked for.
enum class ERowRead
{
    AsAsked,      // read as the export form decides
    Never,        // only made: the outer of a row that is asked for first
};

static UObject* LoadExportRow(UPackage* InPkg, FExport* InExport, UClass* ObjClass, UObject* InOuter, bool bLoad,
                              FLoadMiss* Miss, ERowRead Read = ERowRead::AsAsked);
static UObject* LoadByReference(UPackage* InPkg, int Ref, UClass* ObjClass, UObject* InOuter, bool bLoad,
                                FLoadMiss* Miss);

// The class references of rows whose class package was found missing during one outermost
// load, with what is missing; none outside a load.
struct FMissingRowClass
{
    const UPackage* Pkg;
    int32_t Ref;
    int Depth;
    std::string What;
};

struct FMissingRowClasses
{
    uint64_t Load = 0;
    std::vector<FMissingRowClass> Classes;
};

static FMissingRowClasses* MissingRowClassesOfThisLoad()
{
    if (UObject::LoadDepth <= 0)
        return nullptr;
    static FMissingRowClasses* Known = new FMissingRowClasses; // never destroyed: loads may run at exit
    if (Known->Load != UObject::OutermostLoads)
    {
        Known->Classes.clear();
        Known->Load = UObject::OutermostLoads;
    }
    return Known;
}

// The class an export row names, loaded through its Class reference. Kept out of
// FindOrLoadRowClass, which every object load runs and which mostly finds the class.
[[gnu::noinline]] static UClass* LoadRowClass(UPackage* Pkg, FExport* Export, FLoadMiss* Miss)
{
    // Within one load a class whose package is missing stays missing: the rows of a level name
    // the same absent class for every actor of it, mostly one actor after another: the class
    // found missing last is compared first.
    FMissingRowClasses* ThisLoad = Miss ? MissingRowClassesOfThisLoad() : nullptr;
    if (ThisLoad)
        for (auto Known = ThisLoad->Classes.rbegin(); Known != ThisLoad->Classes.rend(); ++Known)
            if (Known->Pkg == Pkg && Known->Ref == Export->Class && Known->Depth == UObject::LoadDepth)
            {
                Miss->Set(ELoadMiss::Class, Known->What);
                return nullptr;
            }

    // The loader checks that what it returns for the class of classes is a class.
    FLoadMiss ClassMiss;
    UObject* Loaded = LoadByReference(Pkg, Export->Class, UClass::ObjectClass, nullptr, true, Miss ? &ClassMiss : nullptr);
    if (!Loaded && Miss && ClassMiss.Kind != ELoadMiss::None)
    {
        Miss->Set(ELoadMiss::Class, std::string("its class '") + Pkg->GetReferencePath(Export->Class).Data() +
                                        "' cannot be loaded: " + ClassMiss.What);
        if (ThisLoad && ClassMiss.Kind == ELoadMiss::Package)
            ThisLoad->Classes.push_back({Pkg, Export->Class, UObject::LoadDepth, Miss->What});
    }
    return static_cast<UClass*>(Loaded);
}

namespace
{
// The rows of a package name their classes through a few references: the class found for a
// reference is kept with it, while nothing is released (a release changes the chain
// generation) and the class keeps its name. A class the pool gave for the reference's name
// stays the answer while the pool only grows, since the first class of a name keeps its place
// in the pool. A class loaded through the reference (a script class, which the pool does not
// hold) stays the answer while the pool is as it was, so that the pool still has no class of
// that name, and while the class has not failed.
struct FRowClassMemo
{
    const UPackage* Pkg = nullptr;
    int32_t Ref = 0;
    int32_t ClassName = 0;
    uint32_t PoolSize = 0;
    uint64_t Generation = 0;
    const basalt::Array<UClass*>* Pool = nullptr;
    FNameEntry* Entry = nullptr;    // the entry whose hash found the class in the pool; null when loaded
    UClass* Class = nullptr;
};

constexpr uint32_t RowClassMemoCount = 128;
FRowClassMemo RowClassMemos[RowClassMemoCount];

FRowClassMemo& RowClassMemoOf(const UPackage* Pkg, int32_t Ref)
{
    const uint32_t Mix = static_cast<uint32_t>(Ref) * 0x9E3779B1u ^ static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Pkg) >> 4);
    return RowClassMemos[(Mix ^ (Mix >> 16)) % RowClassMemoCount];
}

void KeepRowClass(FRowClassMemo& Memo, UPackage* Pkg, int32_t Ref, FNameEntry* Entry, UClass* Class)
{
    const basalt::Array<UClass*>* Pool = UObject::ClassPool;
    if (!Pool || Ref == 0)
        return;
    Memo.Pkg = Pkg;
    Memo.Ref = Ref;
    Memo.ClassName = Class->Name.Index;
    Memo.PoolSize = Pool->Size();
    Memo.Generation = GChainGeneration;
    Memo.Pool = Pool;
    Memo.Entry = Entry;
    Memo.Class = Class;
}
} // namespace

// The class an export row names through its Class reference: a native class of that name, or
// the class loaded through the reference. Null when neither exists. HashedEntry, when given,
// is set to the name entry whose hash found the class in the class pool, and to null when the
// class was found another way.
static UClass* FindOrLoadRowClass(UPackage* Pkg, FExport* Export, FName ClassName, bool bByName, FLoadMiss* Miss,
                                  const FNameEntry** HashedEntry = nullptr)
{
    if (HashedEntry)
        *HashedEntry = nullptr;
    const basalt::Array<UClass*>* Pool = UObject::ClassPool;
    FRowClassMemo& Memo = RowClassMemoOf(Pkg, Export->Class);
    if (Memo.Pkg == Pkg && Memo.Ref == Export->Class && Export->Class != 0 && Memo.Generation == GChainGeneration &&
        Memo.Pool == Pool && Pool && Memo.Class->Name.Index == Memo.ClassName)
    {
        if (Memo.Entry && bByName && Pool->Size() >= Memo.PoolSize)
        {
            if (HashedEntry)
                *HashedEntry = Memo.Entry;
            return Memo.Class;
        }
        if (!Memo.Entry && Pool->Size() == Memo.PoolSize && !Memo.Class->bBadData)
            return Memo.Class;
    }

    UClass* Found = nullptr;
    if (bByName)
    {
        // The row's name entry holds the hash of its text.
        FNameEntry* Entry = Export->Class != 0 ? Pkg->GetNameEntryByObjRef(Export->Class) : nullptr;
        const char* Text = Entry ? Entry->Data : "None";
        if (IsNoneText(Text))
        {
            Found = UClass::ObjectClass;
        }
        else
        {
            Found = FindClassByHash(Entry->Hash);
            if (Found && HashedEntry)
                *HashedEntry = Entry;
            if (Found)
                KeepRowClass(Memo, Pkg, Export->Class, Entry, Found);
        }
    }
    else
    {
        Found = UObject::FindClass(ClassName);
    }
    if (Found)
        return Found;
    UClass* Loaded = LoadRowClass(Pkg, Export, Miss);
    if (Loaded && !Loaded->bBadData)
        KeepRowClass(Memo, Pkg, Export->Class, nullptr, Loaded);
    return Loaded;
}

namespace
{
// The object that a row names as its outer, made without reading when it does not exist yet:
// an object belongs to what its row says whichever of them a host asks for first. Null for
// a row directly in the package, and when the outer cannot be made.
UObject* RowOuter(UPackage* Pkg, FExport* Row)
{
    if (Row->Package <= 0)
        return nullptr;
    FExport* OuterRow = Pkg->GetExport(static_cast<unsigned>(Row->Package - 1));
    if (!OuterRow)
        return nullptr;
    if (OuterRow->Obj)
        return OuterRow->Obj;
    // Damaged rows can name outers in a loop; such a chain gets no outers made for it.
    uint32_t Steps = 0;
    for (FExport* Up = Row; Up && Up->Package > 0; Up = Pkg->GetExport(static_cast<unsigned>(Up->Package - 1)))
        if (++Steps > Pkg->Exports.Size())
            return nullptr;
    return LoadExportRow(Pkg, OuterRow, nullptr, nullptr, false, nullptr, ERowRead::Never);
}

// Whether Object is Outer or lies on Outer's chain of outers (a chain too long counts as
// holding it), so that making Outer its outer would close a loop.
bool OuterChainHolds(UObject* Outer, UObject* Object)
{
    int Steps = 0;
    for (UObject* Up = Outer; Up; Up = Up->Outer)
        if (Up == Object || ++Steps > MaxChainLength)
            return true;
    return false;
}
} // namespace

UObject* UObject::StaticLoadObject(UPackage* InPkg, FExport* InExport, UClass* ObjClass, UObject* InOuter, bool bLoad)
{
    return LoadExportRow(InPkg, InExport, ObjClass, InOuter, bLoad, nullptr);
}

// The export form; with Miss, a class that cannot be made is told there instead of logged.
static UObject* LoadExportRow(UPackage* InPkg, FExport* InExport, UClass* ObjClass, UObject* InOuter, bool bLoad,
                              FLoadMiss* Miss, ERowRead Read)
{
    if (!InPkg || !InExport)
        return nullptr;

    // 0. A row whose object is made and read, asked for again from within a load (a level's
    // surfaces and polygons name their model thousands of times) or by a host that asks for
    // every row, most of which their classes have read by then: the steps below would only
    // find the same classes and give the same object. Put-off reads are left to the outermost
    // export load, as below.
    UObject* Made = InExport->Obj;
    if (Made && !InExport->bNeedsLoad && UObject::LoadDepth < UObject::MaxLoadDepth &&
        (UObject::PendingReads.IsEmpty() || ExportLoadsUnderWay > 0) && !Made->bBadData && Made->Class && !Made->Class->bBadData &&
        (Made->Class->IsIntrinsic() || !Made->Class->bPendingLoad) &&
        (Made->Outer || !InOuter || InExport->Package > 0) &&
        (!ObjClass || (!ObjClass->bBadData && ClassChainIsA(Made->Class, ObjClass))))
        return Made;

    // 1. The object's name; a row named None holds nothing.
    FName ObjName = InPkg->GetGlobalName(static_cast<unsigned>(InExport->ObjectName));
    if (IsNoneText(ObjName.Data()))
        return nullptr;

    // Its outers must end at the package: groups nest a few deep in real packages, and the
    // full name of an object gives up past this depth.
    constexpr int MaxOuterDepth = 64;
    int32_t OuterRef = InExport->Package;
    for (int Depth = 0; OuterRef > 0; ++Depth)
    {
        FExport* OuterRow = InPkg->GetExport(static_cast<unsigned>(OuterRef - 1));
        if (!OuterRow)
            break;
        if (Depth >= MaxOuterDepth)
        {
            Logf(LOG_CRIT, "Can't load object '%s.%s', its chain of outers loops", PackageText(InPkg), ObjName.Data());
            return nullptr;
        }
        OuterRef = OuterRow->Package;
    }

    FLoadNesting Nesting;
    if (!Nesting.Allowed(InPkg, ObjName.Data()))
        return nullptr;
    FExportLoadScope ExportLoad;

    // 2. The expected class, when the caller gives none.
    const FNameEntry* ExpectedByHash = nullptr;
    if (!ObjClass)
    {
        ObjClass = FindOrLoadRowClass(InPkg, InExport, FName(0), true, Miss, &ExpectedByHash);
        if (!ObjClass)
        {
            if (!Miss || Miss->Kind == ELoadMiss::None)
                Logf(LOG_CRIT, "Can't load object '%s.%s', cannot load class", PackageText(InPkg), ObjName.Data());
            return nullptr;
        }
    }

    // 3. The object's actual class. When the expected class was found by the hash of the row's
    // class name entry, it is that class: the entry is the package's own, published in the
    // global table as the global name of the same row, so the look-up by that name would only
    // repeat itself.
    FName ClassName = ExpectedByHash ? FName(0) : InPkg->ResolveGlobalNameObjRef(InExport->Class);
    UClass* ActualClass = ExpectedByHash ? ObjClass : FindOrLoadRowClass(InPkg, InExport, ClassName, false, Miss);
    if (!ActualClass)
    {
        if (!Miss || Miss->Kind == ELoadMiss::None)
            Logf(LOG_WARN, "Can't load object '%s.%s', cannot load class", PackageText(InPkg), ObjName.Data());
        return nullptr;
    }
    // A class that failed stays in the class pool, where its name still finds it.
    if (ActualClass->bBadData || ObjClass->bBadData)
    {
        Logf(LOG_WARN, "Can't load object '%s.%s', its class '%s' failed to load", PackageText(InPkg), ObjName.Data(),
             (ActualClass->bBadData ? ActualClass : ObjClass)->Name.Data());
        return nullptr;
    }

    // 4. The actual class must be the expected one or derive from it. The class chain is tested
    // directly, so a class whose default object is still being made is judged the same way.
    if (!ClassChainIsA(ActualClass, ObjClass))
    {
        Logf(LOG_WARN, "Object '%s.%s' was expected to be of type '%s' but was '%s'", PackageText(InPkg),
             ObjName.Data(), ObjClass->Name.Data(), InPkg->ResolveGlobalNameObjRef(InExport->Class).Data());
        return nullptr;
    }

    // 5. A class that is still to be read from its export is read before its objects.
    if (!ActualClass->IsIntrinsic() && ActualClass->bPendingLoad && ActualClass->Export && ActualClass->Pkg)
        ReadClass(ActualClass);

    // 6. Whether the data is read now: a class asked for without its contents is not read. A
    // row that stores no data has nothing to read.
    bool bRead = Read == ERowRead::AsAsked && (bLoad || ActualClass != UClass::ObjectClass) && InExport->bNeedsLoad;
    if (bRead && (InExport->SerialSize <= 0 || InExport->SerialOffset < 0))
    {
        InExport->bNeedsLoad = false;
        bRead = false;
    }

    // 7. The object is made once per row. Its outer is the object its row names as outer,
    // made first when needed: a field asked for before its class (a host that loads the rows
    // in table order), or reached through another owner's field (an enumeration that a
    // function parameter names), must still belong to what declares it, or its properties
    // would not find their native places and its class would take it for an inherited one.
    UObject* Outer = InExport->Obj ? nullptr : RowOuter(InPkg, InExport);
    // Making the outer can make this row's object too, through a loop of outers.
    UObject* Obj = InExport->Obj;
    if (!Obj)
    {
        Obj = UObject::StaticConstructObject(ObjName, ActualClass, Outer ? Outer : InOuter, InPkg, InExport);
        if (!Obj)
            return nullptr;
        InExport->Obj = Obj;
    }
    else if (!Obj->Outer && InOuter && InExport->Package <= 0 && !OuterChainHolds(InOuter, Obj))
    {
        // A row that names no outer belongs to the owner that reads it (a level its model),
        // also when a host asked for the row alone first.
        Obj->Outer = InOuter;
    }

    // 8. A class marks its row for as long as it reads, so a class asked for while it is being
    // read further up is read here completely; the outer read then sees bLoading cleared and
    // stops. Loops are cut by the nesting limit.
    if (bRead)
    {
        if (UObject::LoadDepth > UObject::ReadNowDepth && !Obj->IsA(UField::ObjectClass))
        {
            UObject::PendingReads.PushBack(Obj);
        }
        else
        {
            Obj->ReadNow();
        }
    }
    if (ExportLoadsUnderWay == 1 && !UObject::PendingReads.IsEmpty())
        ReadPendingObjects();
    // An object whose data broke an invariant is given to nobody, now or later.
    return Obj->bBadData ? nullptr : Obj;
}

UObject* UObject::StaticLoadObject(UPackage* InPkg, const char* InName, UClass* ObjClass, UObject* InOuter, bool bLoad)
{
    if (!InPkg || !InName)
        return nullptr;

    int NameIndex = InPkg->FindName(InName);
    FExport* Found = NameIndex >= 0 ? InPkg->GetExportByName(static_cast<unsigned>(NameIndex)) : nullptr;
    if (!Found)
    {
        Logf(LOG_WARN, "Can't load object '%s.%s', object does not exist", PackageText(InPkg), InName);
        return nullptr;
    }
    return StaticLoadObject(InPkg, Found, ObjClass, InOuter, bLoad);
}

// The object N of a package that another package was expected to hold: objects moved between
// UnrealI and UnrealShare are looked up in the other one.
static UObject* LoadMovedObject(UPackage* Pkg, const char* ObjectName, UClass* ObjClass, UObject* InOuter, bool bLoad,
                                FLoadMiss* Miss)
{
    static const FHash UnrealIHash = FHash::Compute("UnrealI");
    static const FHash UnrealShareHash = FHash::Compute("UnrealShare");

    const char* Other = nullptr;
    if (Pkg && Pkg->Name.Hash() == UnrealIHash)
        Other = "UnrealShare";
    else if (Pkg && Pkg->Name.Hash() == UnrealShareHash)
        Other = "UnrealI";

    UPackage* OtherPkg = Other ? UPackage::StaticLoadPackage(Other) : nullptr;
    if (OtherPkg)
    {
        int NameIndex = OtherPkg->FindName(ObjectName);
        FExport* Found = NameIndex >= 0 ? OtherPkg->GetExportByName(static_cast<unsigned>(NameIndex)) : nullptr;
        if (Found)
            return LoadExportRow(OtherPkg, Found, ObjClass, InOuter, bLoad, Miss);
        if (!Miss)
        {
            Logf(LOG_WARN, "Can't load object '%s.%s', object does not exist", PackageText(OtherPkg), ObjectName);
            return nullptr;
        }
    }
    if (Miss)
    {
        Miss->Set(ELoadMiss::Object, std::string("package '") + PackageText(Pkg) + "' holds no object '" + ObjectName + "'");
        return nullptr;
    }
    Logf(LOG_CRIT, "Can't load object '%s.%s', object does not exist", PackageText(Pkg), ObjectName);
    return nullptr;
}

UObject* UObject::StaticLoadObject(UPackage* InPkg, int Ref, UClass* ObjClass, UObject* InOuter, bool bLoad)
{
    return LoadByReference(InPkg, Ref, ObjClass, InOuter, bLoad, nullptr);
}

// A package's name as its file names it: a level renames its package while it exports.
static std::string_view StableName(UPackage* Pkg)
{
    std::string_view Name = Pkg->Path.Data() ? std::string_view(Pkg->Path.Data()) : std::string_view();
    const size_t Slash = Name.find_last_of("/\\");
    if (Slash != std::string_view::npos)
        Name.remove_prefix(Slash + 1);
    const size_t Dot = Name.rfind('.');
    if (Dot != std::string_view::npos && Dot > 0)
        Name = Name.substr(0, Dot);
    return Name.empty() ? std::string_view(PackageText(Pkg)) : Name;
}

// A package that an import of InPkg needs is missing: noted, and logged once per object when
// the reference is not kept by name.
// The objects of missing packages logged so far, in the order logged.
struct FLoggedMisses
{
    std::unordered_set<std::string> Keys;
    std::vector<std::string> Order;
};

static FLoggedMisses& LoggedMisses()
{
    static FLoggedMisses* Logged = new FLoggedMisses;   // never destroyed: loads may run at exit
    return *Logged;
}

static void NoteMissingPackage(UPackage* InPkg, const char* PackageName, FLoadMiss* Miss, const char* Format,
                               const char* ObjectName)
{
    UPackage::NoteMissingNeed(PackageName, StableName(InPkg));
    if (Miss)
    {
        Miss->Set(ELoadMiss::Package, std::string("package '") + PackageName + "' is missing");
        return;
    }
    // Once per object and message: a level asks for the same missing texture hundreds of times.
    std::string Key = std::string(Format) + "|" + PackageName + "." + ObjectName;
    for (char& C : Key)
        C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
    if (LoggedMisses().Keys.insert(Key).second)
    {
        LoggedMisses().Order.push_back(Key);
        Logf(LOG_CRIT, Format, PackageName, ObjectName);
    }
}

uint32_t UObject::StaticLoggedMisses()
{
    return static_cast<uint32_t>(LoggedMisses().Order.size());
}

void UObject::StaticForgetLoggedMissesSince(uint32_t Count)
{
    FLoggedMisses& Logged = LoggedMisses();
    while (Logged.Order.size() > Count)
    {
        Logged.Keys.erase(Logged.Order.back());
        Logged.Order.pop_back();
    }
}

// The reference form; with Miss, what keeps an identity is told there instead of logged.
static UObject* LoadByReference(UPackage* InPkg, int Ref, UClass* ObjClass, UObject* InOuter, bool bLoad,
                                FLoadMiss* Miss)
{
    if (!InPkg)
        return nullptr;

    // References outside the tables come only from damaged object data.
    bool bInTables = Ref >= 0 ? static_cast<uint32_t>(Ref) <= InPkg->Exports.Size()
                              : static_cast<uint32_t>(-static_cast<int64_t>(Ref)) <= InPkg->Imports.Size();
    if (!bInTables)
    {
        Logf(LOG_WARN, "Can't load object %d of '%s', the reference lies outside its tables (%u imports, %u exports)",
             Ref, PackageText(InPkg), InPkg->Imports.Size(), InPkg->Exports.Size());
        return nullptr;
    }

    // 1. The object's name; None names nothing. The row of an export is asked for once: its
    // name is the row's, as ResolveNameFromObjRef would give it.
    FExport* ExportRow = Ref > 0 ? InPkg->GetExport(static_cast<unsigned>(Ref - 1)) : nullptr;
    const char* ObjectName = Ref > 0 ? (ExportRow ? InPkg->ResolveNameFromIdx(ExportRow->ObjectName) : "None")
                                     : InPkg->ResolveNameFromObjRef(Ref);
    if (IsNoneText(ObjectName))
        return nullptr;

    FLoadNesting Nesting;
    if (!Nesting.Allowed(InPkg, ObjectName))
        return nullptr;

    // 2. An export of this package.
    if (Ref > 0)
        return LoadExportRow(InPkg, ExportRow, ObjClass, InOuter, bLoad, Miss);

    // 3. An import: the object's, its class's and its outer's names.
    FImport* Import = InPkg->GetImport(static_cast<unsigned>(-static_cast<int64_t>(Ref) - 1));
    const char* ClassText = InPkg->ResolveNameFromIdx(Import->ClassName);
    const FHash ObjectHash = InPkg->HashOfNameIdx(Import->ObjectName);
    const FHash ClassHash = InPkg->HashOfNameIdx(Import->ClassName);
    const FHash OuterHash = InPkg->HashOfObjRef(Import->Package);

    // 4. A class import that names a native class.
    if (ObjClass == UClass::ObjectClass)
    {
        UClass* Native = FindClassByHash(ObjectHash);
        if (Native)
        {
            if (!Native->IsIntrinsic() && Native->Export && Native->Pkg && Native->bPendingLoad)
                ReadClass(Native);
            return Native->bBadData ? nullptr : Native;
        }
    }

    // 5. The import's class, when the caller expects none.
    if (!ObjClass)
    {
        ObjClass = FindClassByHash(ClassHash);
        if (!ObjClass)
        {
            const char* ClassPackageText = InPkg->ResolveNameFromIdx(Import->ClassPackage);
            UPackage* ClassPkg = UPackage::StaticLoadPackage(ClassPackageText);
            if (!ClassPkg)
            {
                NoteMissingPackage(InPkg, ClassPackageText, Miss, "Can't load class '%s.%s', package is missing",
                                   ClassText);
                if (Miss)
                    Miss->Set(ELoadMiss::Class, std::string("its class '") + ClassPackageText + "." + ClassText +
                                                    "' cannot be loaded: " + Miss->What);
                return nullptr;
            }
            FExport* ClassRow = ClassPkg->GetClassExport(ClassText);
            UObject* Loaded =
                ClassRow ? LoadExportRow(ClassPkg, ClassRow, UClass::ObjectClass, nullptr, false, nullptr) : nullptr;
            if (!Loaded)
            {
                if (Miss)
                {
                    Miss->Set(ELoadMiss::Class,
                              std::string("its class '") + ClassPackageText + "." + ClassText + "' does not exist");
                    return nullptr;
                }
                Logf(LOG_CRIT, "Can't load class '%s.%s', class does not exist", ClassPackageText, ClassText);
                return nullptr;
            }
            ObjClass = static_cast<UClass*>(Loaded);
        }
    }

    // 6. The package that defines the object: the top of the import's outer chain.
    FImport* Top = Import;
    for (uint32_t Steps = 0; Top->Package != 0; ++Steps)
    {
        FImport* Next = Steps < InPkg->Imports.Size()
                            ? InPkg->GetImport(static_cast<unsigned>(-static_cast<int64_t>(Top->Package) - 1))
                            : nullptr;
        if (!Next)
        {
            Logf(LOG_CRIT, "Can't load object '%s.%s', its chain of outers loops", PackageText(InPkg), ObjectName);
            return nullptr;
        }
        Top = Next;
    }
    static const FHash PackageHash = FHash::Compute("Package");
    if (Top != Import && InPkg->HashOfNameIdx(Top->ClassName) != PackageHash)
    {
        Logf(LOG_CRIT, "Can't load object '%s.%s', its chain of outers does not end in a package",
             PackageText(InPkg), ObjectName);
        return nullptr;
    }
    const char* DefiningText = InPkg->ResolveNameFromIdx(Top->ObjectName);
    UPackage* DefiningPkg = UPackage::StaticLoadPackage(DefiningText);
    if (!DefiningPkg)
    {
        NoteMissingPackage(InPkg, DefiningText, Miss, "Can't load object '%s.%s', package is missing", ObjectName);
        return nullptr;
    }

    // 7. The first export of that package with the same object, class and outer names.
    if (FExport* Row = DefiningPkg->FindExport(ObjectHash, ClassHash, OuterHash))
        return LoadExportRow(DefiningPkg, Row, ObjClass, InOuter, bLoad, Miss);

    // 8. Not there: perhaps moved to its sister package.
    return LoadMovedObject(DefiningPkg, ObjectName, ObjClass, InOuter, bLoad, Miss);
}

// A reference kept by name, and the missing package its references count against, as found
// while the list of missing packages had the address and size noted: within a load the list
// only grows, and once it changed the package is looked for again.
struct FKeptReference
{
    UPlaceholder* Kept = nullptr;
    UPackage::FMissingPackage* Missing = nullptr;
    const void* MissingList = nullptr;
    size_t MissingCount = SIZE_MAX;
    // Missing is the entry of the object's own package, which the entries added after it
    // cannot take the place of.
    bool bObjectPackage = false;
};

namespace
{

// References kept by name during one outermost load, by package, reference and expected
// class. Within a load a package found missing stays missing (its search is not repeated) and
// the tables of the packages found do not change, so a reference that was kept by name is kept
// by the same placeholder again: a level names the same missing texture from thousands of
// polygons and surfaces, and the same actors of a missing class from its paths.
struct FKeptReferenceKey
{
    const UPackage* Pkg;
    const UClass* ObjClass;
    int Ref;
    bool operator==(const FKeptReferenceKey& Other) const
    {
        return Pkg == Other.Pkg && ObjClass == Other.ObjClass && Ref == Other.Ref;
    }
};

struct FKeptReferenceKeyHash
{
    size_t operator()(const FKeptReferenceKey& Key) const
    {
        const size_t A = std::hash<const void*>()(Key.Pkg);
        const size_t B = std::hash<const void*>()(Key.ObjClass);
        return (A * 31 + B) * 1000003u ^ static_cast<size_t>(static_cast<uint32_t>(Key.Ref));
    }
};

struct FKeptReferences
{
    uint64_t Load = 0; // the outermost load they were found in
    std::unordered_map<FKeptReferenceKey, FKeptReference, FKeptReferenceKeyHash> ByKey;
    // A bit per hash of the keys above, set for each: most references of a load are never kept
    // by name, and are told so without a look into the map.
    static constexpr uint32_t MarkBits = 1024;
    uint64_t Marks[MarkBits / 64] = {};

    static uint32_t MarkOf(const FKeptReferenceKey& Key)
    {
        return static_cast<uint32_t>(FKeptReferenceKeyHash()(Key) * 0x9E3779B97F4A7C15ull >> 54) % MarkBits;
    }
    bool MayHold(const FKeptReferenceKey& Key) const
    {
        const uint32_t Mark = MarkOf(Key);
        return (Marks[Mark / 64] >> (Mark % 64)) & 1;
    }
    void Mark(const FKeptReferenceKey& Key)
    {
        const uint32_t Mark = MarkOf(Key);
        Marks[Mark / 64] |= uint64_t(1) << (Mark % 64);
    }
};

FKeptReferences& KeptReferences()
{
    static FKeptReferences* Kept = new FKeptReferences; // never destroyed: loads may run at exit
    return *Kept;
}

// The kept references of the load now running; none outside a load.
FKeptReferences* KeptReferencesOfThisLoad()
{
    if (UObject::LoadDepth <= 0)
        return nullptr;
    FKeptReferences& Kept = KeptReferences();
    if (Kept.Load != UObject::OutermostLoads)
    {
        Kept.ByKey.clear();
        std::fill(std::begin(Kept.Marks), std::end(Kept.Marks), 0);
        Kept.Load = UObject::OutermostLoads;
    }
    return &Kept;
}

// One more reference kept by Kept, counted against the missing package that the object, or
// else its class, lives in. Known, when given, remembers that package for the next reference.
void CountKeptReference(UPackage* InPkg, UPlaceholder* Kept, bool bMade, const std::string& What,
                        FKeptReference* Known = nullptr)
{
    const std::vector<UPackage::FMissingPackage>& List = UPackage::MissingPackages();
    UPackage::FMissingPackage* Missing = nullptr;
    if (Known && Known->MissingList == List.data() && Known->MissingCount == List.size())
    {
        Missing = Known->Missing;
    }
    else if (Known && Known->bObjectPackage && Known->MissingList == List.data() && Known->MissingCount < List.size() &&
             basalt::stricmp(Known->Missing->Name.c_str(), Kept->StoredPackage.Data()) == 0)
    {
        // The list grew in place while a load found more packages missing, and the entry
        // still names the object's package: each name has one entry.
        Missing = Known->Missing;
        Known->MissingCount = List.size();
    }
    else
    {
        Missing = UPackage::FindMissingPackage(Kept->StoredPackage.Data());
        const bool bObjectPackage = Missing != nullptr;
        if (!Missing && !Kept->StoredClassPackage.IsEmpty())
            Missing = UPackage::FindMissingPackage(Kept->StoredClassPackage.Data());
        if (Known)
        {
            Known->Missing = Missing;
            Known->MissingList = List.data();
            Known->MissingCount = List.size();
            Known->bObjectPackage = bObjectPackage;
        }
    }
    if (Missing)
    {
        if (Missing->Objects == 0)
            Logf(LOG_WARN, "Package '%s' is missing; references into it are kept by name (first needed by '%s')",
                 Missing->Name.c_str(), std::string(StableName(InPkg)).c_str());
        ++Missing->KeptByName;
        if (bMade)
            ++Missing->Objects;
    }
    else if (bMade)
    {
        Logf(LOG_WARN, "'%s' is kept by name: %s", Kept->StoredPath.Data(), What.c_str());
    }
}

} // namespace

UObject* UObject::StaticLoadObjectOrPlaceholder(UPackage* InPkg, int Ref, UClass* ObjClass, UObject* InOuter,
                                                bool bLoad)
{
    return StaticLoadObjectOrPlaceholder(InPkg, Ref, ObjClass, InOuter, bLoad, nullptr);
}

void UObject::StaticCountKeptReference(UPackage* InPkg, FKeptReference* Kept)
{
    if (Kept)
        CountKeptReference(InPkg, Kept->Kept, false, std::string(), Kept);
}

UObject* UObject::StaticLoadObjectOrPlaceholder(UPackage* InPkg, int Ref, UClass* ObjClass, UObject* InOuter,
                                                bool bLoad, FKeptReference** KeptNote)
{
    if (KeptNote)
        *KeptNote = nullptr;
    FKeptReferences* ThisLoad = KeptReferencesOfThisLoad();
    const FKeptReferenceKey Key{InPkg, ObjClass, Ref};
    if (ThisLoad && ThisLoad->MayHold(Key))
    {
        auto Found = ThisLoad->ByKey.find(Key);
        if (Found != ThisLoad->ByKey.end())
        {
            CountKeptReference(InPkg, Found->second.Kept, false, std::string(), &Found->second);
            if (KeptNote)
                *KeptNote = &Found->second;
            return Found->second.Kept;
        }
    }

    FLoadMiss Miss;
    UObject* Obj = LoadByReference(InPkg, Ref, ObjClass, InOuter, bLoad, &Miss);
    if (Obj || Miss.Kind == ELoadMiss::None)
        return Obj;

    bool bMade = false;
    UPlaceholder* Kept = UPlaceholder::ForReference(InPkg, Ref, Miss.What.c_str(), bMade);
    if (!Kept)
        return nullptr;
    FKeptReference Known;
    Known.Kept = Kept;
    CountKeptReference(InPkg, Kept, bMade, Miss.What, &Known);
    if (ThisLoad)
    {
        auto Placed = ThisLoad->ByKey.emplace(Key, Known);
        ThisLoad->Mark(Key);
        if (KeptNote)
            *KeptNote = &Placed.first->second;
    }
    return Kept;
}

UObject* UObject::StaticConstructObject(FName InName, UClass* InClass, UObject* InOuter, UPackage* InPkg,
                                        FExport* InExport)
{
    if (!InClass)
        return nullptr;
    if (!InClass->IsIntrinsic() && !InClass->DefaultObject)
    {
        Logf(LOG_CRIT, "Can't construct object '%s.%s'; Default object missing for class '%s'", PackageText(InPkg),
             InName.Data(), InClass->Name.Data());
        NoteDataFault();
        return nullptr;
    }

    // A package's rows are mostly loaded together: room for all of them is made at once, so
    // that the pool is not copied into larger blocks again and again (the room that is never
    // used is never touched).
    if (ObjectPool && ObjectPool->Size() == ObjectPool->Capacity())
    {
        const uint32_t Rows = InPkg ? InPkg->Exports.Size() : 0;
        const uint32_t Size = ObjectPool->Size();
        const uint32_t Room = Size + (Rows > Size ? Rows : Size);
        if (Room > Size)
        {
            // The pool is copied into fresh pages, which are asked for at once first.
            std::vector<UObject*> Grown;
            Grown.reserve(Room);
            Platform::PrepareToWrite(Grown.data(), static_cast<size_t>(Size) * sizeof(UObject*));
            Grown.assign(ObjectPool->begin(), ObjectPool->end());
            ObjectPool->Elements.swap(Grown);
        }
    }

    UObject* Obj = InClass->CreateObject();
    if (!Obj)
        return nullptr;

    Obj->Export = InExport;
    Obj->Name = InName;
    Obj->ObjectFlags = InExport ? InExport->ObjectFlags : 0;
    Obj->PoolIndex = ObjectPool ? static_cast<int32_t>(ObjectPool->Size()) : -1;
    Obj->Pkg = InPkg;
    Obj->RefCnt = 1;
    Obj->Outer = InOuter;
    Obj->Class = InClass;
    Obj->Fields = InClass->Children;
    if (ObjectPool)
        ObjectPool->PushBack(Obj);
    return Obj;
}

// ---------------------------------------------------------------------------------------------
// Start-up registration
// ---------------------------------------------------------------------------------------------

UClass* UObject::StaticAllocateClass(FName InName, unsigned ClassFlags, UClass* SuperClass, unsigned InNativeSize,
                                     FNativeConstructor InNativeConstructor)
{
    UClass* NewClass = new UClass(InName, ClassFlags, SuperClass, InNativeSize, InNativeConstructor);
    if (!NewClass)
        return nullptr;
    NewClass->Class = UClass::ObjectClass;
    return NewClass;
}

namespace
{

// One row of the registration order, with the class's own registration statics.
struct FRegistrationRow
{
    const char* NativeName;
    bool (*CreateClass)();
    bool (*LinkNativeProperties)();
    bool (*SetPackageProperties)();
    ENativeRegistration Kind;
    unsigned Games;
    void (*AfterCreate)();
};

#define KESTREL_REGISTRATION_ROW(NativeClass, Kind, Games, AfterCreate)                             \
    {#NativeClass, &NativeClass::StaticCreateClass, &NativeClass::StaticLinkNativeProperties,       \
     &NativeClass::StaticSetPackageProperties, Kind, Games, AfterCreate},

const FRegistrationRow RegistrationRows[] = {KESTREL_REGISTRATION_ORDER(KESTREL_REGISTRATION_ROW)};

#undef KESTREL_REGISTRATION_ROW

struct FCoreClass
{
    const char* NativeName;
    bool (*CreateClass)();
    UClass** ObjectClass;
};

#define KESTREL_CORE_CLASS(NativeClass) {#NativeClass, &NativeClass::StaticCreateClass, &NativeClass::ObjectClass}

// The core classes, created before the class of classes gets its super class.
const FCoreClass CoreClasses[] = {
    KESTREL_CORE_CLASS(ULanguage),         KESTREL_CORE_CLASS(UPackage),
    KESTREL_CORE_CLASS(UTextBuffer),       KESTREL_CORE_CLASS(UField),
    KESTREL_CORE_CLASS(UConst),            KESTREL_CORE_CLASS(UEnum),
    KESTREL_CORE_CLASS(UProperty),         KESTREL_CORE_CLASS(UByteProperty),
    KESTREL_CORE_CLASS(UIntProperty),      KESTREL_CORE_CLASS(UBoolProperty),
    KESTREL_CORE_CLASS(UFloatProperty),    KESTREL_CORE_CLASS(UObjectProperty),
    KESTREL_CORE_CLASS(UClassProperty),    KESTREL_CORE_CLASS(UNameProperty),
    KESTREL_CORE_CLASS(UStringProperty),   KESTREL_CORE_CLASS(UArrayProperty),
    KESTREL_CORE_CLASS(UStructProperty),   KESTREL_CORE_CLASS(UStrProperty),
    KESTREL_CORE_CLASS(UMapProperty),      KESTREL_CORE_CLASS(UFixedArrayProperty),
    KESTREL_CORE_CLASS(UStruct),           KESTREL_CORE_CLASS(UFunction),
    KESTREL_CORE_CLASS(UState),
};

#undef KESTREL_CORE_CLASS

bool CreateStep(const char* NativeName, bool (*Step)())
{
    if (Step())
        return true;
    Logf(LOG_CRIT, "%s::StaticCreateClass() failed!", NativeName);
    return false;
}

bool LinkStep(const char* NativeName, bool (*Step)())
{
    if (Step())
        return true;
    Logf(LOG_CRIT, "%s::StaticLinkNativeProperties() failed!", NativeName);
    return false;
}

bool PackageStep(const char* NativeName, bool (*Step)())
{
    if (Step())
        return true;
    Logf(LOG_CRIT, "%s::StaticSetPackageProperties() failed!", NativeName);
    return false;
}

bool RegisterRow(const FRegistrationRow& Row)
{
    if (!CreateStep(Row.NativeName, Row.CreateClass))
        return false;
    if (Row.AfterCreate)
        Row.AfterCreate();
    if (Row.Kind == NATIVE_CREATE_ONLY)
        return true;
    return LinkStep(Row.NativeName, Row.LinkNativeProperties) &&
           PackageStep(Row.NativeName, Row.SetPackageProperties);
}

// Reads a registered class from its export when it has one that still waits to be read.
void ReadBoundClass(UClass* C)
{
    if (C && C->Export && C->Pkg && C->Export->bNeedsLoad && !C->bLoading)
        ReadClass(C);
}

// Creates the pools; false when one of the first three cannot be made.
bool CreatePools()
{
    if (!UObject::ObjectPool)
        UObject::ObjectPool = new basalt::Array<UObject*>;
    if (!UObject::ClassPool)
        UObject::ClassPool = new basalt::Array<UClass*>;
    if (!UObject::NativePropertyLists)
        UObject::NativePropertyLists = new basalt::Array<FNativePropertyList*>;
    if (!UObject::ObjectPool || !UObject::ClassPool || !UObject::NativePropertyLists)
        return false;
    UObject::ObjectPool->Reserve(64);
    UObject::ClassPool->Reserve(64);
    UObject::NativePropertyLists->Reserve(64);
    if (!UObject::NativeFunctions)
        UObject::NativeFunctions = new basalt::Array<UObject*>;
    if (UObject::NativeFunctions)
        UObject::NativeFunctions->Reserve(4096);
    return true;
}

} // namespace

bool UObject::StaticInit()
{
    // Registration runs once per process; a second start-up reports the first one's result.
    static bool bRegistered = false;
    static bool bRegisteredResult = false;
    if (bRegistered)
        return bRegisteredResult;
    bRegistered = true;
    // The packages read at start-up are looked for in folders that nothing changes meanwhile.
    const UPackage::FSearchSpan OneSearch;

    // 1-2. The pools, and the name table with "None" as name 0.
    if (!CreatePools())
        return false;
    StaticInitNames();
    if (NameTable)
        NameTable->Reserve(16384);

    // 3-5. The class of classes, the root class and the core classes.
    UClass::BootstrapStage1();
    bool bResult = CreateStep("UObject", &UObject::StaticCreateClass);
    for (const FCoreClass& Core : CoreClasses)
        if (!CreateStep(Core.NativeName, Core.CreateClass))
            bResult = false;

    // 6-8. The class of classes becomes a state; the root class is bound and read from Core.
    UClass::BootstrapStage2();
    if (!(LinkStep("UObject", &UObject::StaticLinkNativeProperties) &&
          PackageStep("UObject", &UObject::StaticSetPackageProperties)))
        bResult = false;
    ReadBoundClass(UObject::ObjectClass);

    // 9-10. Bootstrapped; properties get their hand-made "Description".
    bStaticBootstrapped = true;
    if (!NativeMakeProperty(UStrProperty::ObjectClass, UProperty::ObjectClass, "Description", sizeof(FString*),
                            PROP_Str, static_cast<unsigned>(offsetof(UProperty, Description))))
        bResult = false;

    // 11. The core classes were made before bootstrapping ended: they link their fields now.
    for (const FCoreClass& Core : CoreClasses)
        if (*Core.ObjectClass)
            (*Core.ObjectClass)->LinkSuperClassChildren();
    if (UClass::ObjectClass)
        UClass::ObjectClass->LinkSuperClassChildren();

    // 12-13. Every other native class, then the sets that the game flags add.
    const unsigned GameFlags = GSystem ? GSystem->GameFlags : 0;
    for (const FRegistrationRow& Row : RegistrationRows)
        if (Row.Games == 0 && !RegisterRow(Row))
            bResult = false;
    for (const FRegistrationRow& Row : RegistrationRows)
        if (Row.Games != 0 && (Row.Games & GameFlags) != 0 && !RegisterRow(Row))
            bResult = false;

    // 14. The actor classes that everything else builds on.
    const char* const ReadAtStart[] = {"Actor", "TcpLink", "UdpLink"};
    for (const char* ClassName : ReadAtStart)
        ReadBoundClass(FindClassByHash(FHash::Compute(ClassName)));
    if (GameFlags & GAME_DeusEx)
        ReadBoundClass(FindClassByHash(FHash::Compute("CameraPoint")));

    bRegisteredResult = bResult;
    return bResult;
}
