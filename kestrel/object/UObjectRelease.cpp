// Forgetting the packages and objects made after a mark: lets fuzzers and tests open many
// packages in one process although the library itself never frees anything.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "basalt/Memory.h"
#include "kestrel/engine/UTexture.h"
#include "kestrel/object/UClass.h"
#include "kestrel/object/UObject.h"
#include "kestrel/object/UPlaceholder.h"
#include "kestrel/object/UProperty.h"
#include "kestrel/package/UPackage.h"

namespace
{

// A set of object addresses: open addressing over a power-of-two table of addresses,
// without a node per entry (the objects a release frees, and the few live ones that no
// allocator block holds). A removed address leaves a marker that probes pass over, so
// that addresses placed beyond it are still found; markers are dropped when the table is
// rebuilt.
class FAddressSet
{
public:
    explicit FAddressSet(size_t InFirstRoom = 8192) : FirstRoom(InFirstRoom) {}

    bool Contains(const void* Address) const
    {
        if (Slots.empty())
            return false;
        for (size_t i = Home(Address);; i = (i + 1) & Mask())
        {
            if (Slots[i] == Address)
                return true;
            if (Slots[i] == nullptr)
                return false;
        }
    }

    // False when the address was in the set already.
    bool Insert(const void* Address)
    {
        if (NeedsRoom())
            Rebuild();
        return InsertWithRoom(Address);
    }

    // True when an insert must make room first.
    bool NeedsRoom() const { return Used >= Limit; }

    // Insert, once room is made.
    bool InsertWithRoom(const void* Address)
    {
        size_t Free = SIZE_MAX;
        size_t i = Home(Address);
        for (;; i = (i + 1) & Mask())
        {
            if (Slots[i] == Address)
                return false;
            if (Slots[i] == nullptr)
                break;
            if (Slots[i] == Removed() && Free == SIZE_MAX)
                Free = i;
        }
        if (Free != SIZE_MAX)
        {
            Slots[Free] = Address;
        }
        else
        {
            Slots[i] = Address;
            ++Used;
        }
        ++Count;
        return true;
    }

    // False when the address was not in the set.
    bool Erase(const void* Address)
    {
        if (Slots.empty())
            return false;
        for (size_t i = Home(Address);; i = (i + 1) & Mask())
        {
            if (Slots[i] == Address)
            {
                Slots[i] = Removed();
                --Count;
                return true;
            }
            if (Slots[i] == nullptr)
                return false;
        }
    }

    // Drops the markers of removed addresses, keeping the room, once they fill a quarter of it:
    // a set that was filled and emptied again (the objects of one package) would otherwise
    // make every later probe walk over them. Clearing costs the room, which is then at most
    // four times the addresses that left the markers.
    void DropRemoved()
    {
        if (Used == Count || Used * 4 <= Slots.size())
            return;
        if (Count == 0)
        {
            std::fill(Slots.begin(), Slots.end(), nullptr);
            Used = 0;
            return;
        }
        RebuildWithRoom(Slots.size());
    }

    // Up to Expected addresses may come: when the table must grow, it grows to hold them all
    // at once instead of doubling again and again.
    void Expect(size_t Expected)
    {
        if (Expected > ExpectedCount)
            ExpectedCount = Expected;
    }

    size_t Size() const { return Count; }

    template <typename FVisit>
    void ForEach(FVisit&& Visit) const
    {
        for (const void* Address : Slots)
            if (Address != nullptr && Address != Removed())
                Visit(Address);
    }

    // Twice the room when the live entries fill half of it, else the same room without markers.
    // Kept out of Insert, which every object made runs, so that Insert stays small.
    [[gnu::noinline]] void Rebuild()
    {
        size_t Room = Slots.empty() ? FirstRoom : Slots.size();
        const size_t Expected = Slots.empty() || Count < ExpectedCount ? ExpectedCount : 0;
        while ((Count + 1) * 2 > Room || Expected * 2 > Room)
            Room *= 2;
        RebuildWithRoom(Room);
    }

private:
    // No object lies at address 1, so it marks a removed entry.
    static const void* Removed() { return reinterpret_cast<const void*>(uintptr_t(1)); }
    size_t Mask() const { return Slots.size() - 1; }

    size_t Home(const void* Address) const { return Home(Address, Mask()); }
    static size_t Home(const void* Address, size_t RoomMask)
    {
        // Heap blocks are 16-byte aligned and often evenly spaced: every bit of the address is
        // mixed into the slot.
        uint64_t Key = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(Address)) >> 4;
        Key ^= Key >> 33;
        Key *= 0xFF51AFD7ED558CCDull;
        Key ^= Key >> 33;
        return static_cast<size_t>(Key) & RoomMask;
    }

    void RebuildWithRoom(size_t Room)
    {
        std::vector<const void*> Old;
        Old.swap(Slots);
        Slots.assign(Room, nullptr);
        Limit = Room / 4 * 3;
        // Each address is in the old table once and the new one holds no marker: it goes to
        // the first free slot from its home, with no compare.
        const void** Table = Slots.data();
        const size_t RoomMask = Room - 1;
        size_t Placed = 0;
        for (const void* Address : Old)
        {
            if (Address == nullptr || Address == Removed())
                continue;
            size_t i = Home(Address, RoomMask);
            while (Table[i] != nullptr)
                i = (i + 1) & RoomMask;
            Table[i] = Address;
            ++Placed;
        }
        Used = Placed;
        Count = Placed;
    }

    size_t FirstRoom;   // a power of two
    std::vector<const void*> Slots;
    size_t Used = 0;    // slots that hold an address or a marker
    size_t Limit = 0;   // Used at which the next insert makes room: three quarters of the slots
    size_t Count = 0;   // slots that hold an address
    size_t ExpectedCount = 0;
};

typedef FAddressSet FObjectSet;

// Which of the types that hold references an object's type derives from. A release visits
// every remaining object, and a cast that crosses libraries compares type names: the answer
// is found once per type and the casts after it are static.
constexpr uint32_t KIND_Field = 1u << 0;
constexpr uint32_t KIND_Struct = 1u << 1;
constexpr uint32_t KIND_Class = 1u << 2;
constexpr uint32_t KIND_ByteProperty = 1u << 3;
constexpr uint32_t KIND_ObjectProperty = 1u << 4;
constexpr uint32_t KIND_ClassProperty = 1u << 5;
constexpr uint32_t KIND_ArrayProperty = 1u << 6;
constexpr uint32_t KIND_StructProperty = 1u << 7;
constexpr uint32_t KIND_Font = 1u << 8;
constexpr uint32_t KIND_Property = 1u << 9;

uint32_t FindReferenceKinds(UObject* Object)
{
    uint32_t Kinds = 0;
    Kinds |= dynamic_cast<UField*>(Object) ? KIND_Field : 0u;
    Kinds |= dynamic_cast<UStruct*>(Object) ? KIND_Struct : 0u;
    Kinds |= dynamic_cast<UClass*>(Object) ? KIND_Class : 0u;
    Kinds |= dynamic_cast<UByteProperty*>(Object) ? KIND_ByteProperty : 0u;
    Kinds |= dynamic_cast<UObjectProperty*>(Object) ? KIND_ObjectProperty : 0u;
    Kinds |= dynamic_cast<UClassProperty*>(Object) ? KIND_ClassProperty : 0u;
    Kinds |= dynamic_cast<UArrayProperty*>(Object) ? KIND_ArrayProperty : 0u;
    Kinds |= dynamic_cast<UStructProperty*>(Object) ? KIND_StructProperty : 0u;
    Kinds |= dynamic_cast<UFont*>(Object) ? KIND_Font : 0u;
    Kinds |= dynamic_cast<UProperty*>(Object) ? KIND_Property : 0u;
    return Kinds;
}

uint32_t ReferenceKinds(UObject* Object)
{
    // By the address of the type's record (a type whose record two libraries hold twice only
    // takes two entries), in a table of open addressing: there are far fewer types than
    // slots, and a release asks once for every object. Types beyond the table's room are
    // kept in a map.
    struct FSlot
    {
        const std::type_info* Type;
        uint32_t Kinds;
    };
    constexpr size_t Room = 1024;
    static FSlot* Slots = new FSlot[Room]();
    static size_t Used = 0;
    static std::unordered_map<const std::type_info*, uint32_t>* Overflow =
        new std::unordered_map<const std::type_info*, uint32_t>;
    const std::type_info* Type = &typeid(*Object);
    uint64_t Key = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(Type)) >> 3;
    Key *= 0x9E3779B97F4A7C15ull;
    for (size_t i = static_cast<size_t>(Key >> 54);; i = (i + 1) & (Room - 1))
    {
        if (Slots[i].Type == Type)
            return Slots[i].Kinds;
        if (Slots[i].Type != nullptr)
            continue;
        if (Used * 2 >= Room)
            break;
        Slots[i].Type = Type;
        Slots[i].Kinds = FindReferenceKinds(Object);
        ++Used;
        return Slots[i].Kinds;
    }
    auto Found = Overflow->find(Type);
    if (Found == Overflow->end())
        Found = Overflow->emplace(Type, FindReferenceKinds(Object)).first;
    return Found->second;
}

// Calls Visit with every reference Object holds to another object, as a reference to the
// member that holds it.
template <typename FVisit>
[[gnu::always_inline]] inline void ForEachReference(UObject* Object, uint32_t Kinds, FVisit&& Visit)
{
    Visit(Object->Outer);
    Visit(Object->Fields);
    if (Kinds & KIND_Field)
    {
        UField* Field = static_cast<UField*>(Object);
        Visit(Field->SuperField);
        Visit(Field->Next);
    }
    if (Kinds & KIND_Struct)
    {
        UStruct* Struct = static_cast<UStruct*>(Object);
        Visit(Struct->ScriptText);
        Visit(Struct->Children);
    }
    if (Kinds & KIND_Class)
    {
        UClass* Class = static_cast<UClass*>(Object);
        Visit(Class->SuperClass);
        Visit(Class->DefaultObject);
        Visit(Class->RelatedClass);
    }
    if (Kinds & KIND_ByteProperty)
        Visit(static_cast<UByteProperty*>(Object)->Enum);
    if (Kinds & KIND_ObjectProperty)
        Visit(static_cast<UObjectProperty*>(Object)->PropertyClass);
    if (Kinds & KIND_ClassProperty)
        Visit(static_cast<UClassProperty*>(Object)->MetaClass);
    if (Kinds & KIND_ArrayProperty)
        Visit(static_cast<UArrayProperty*>(Object)->Inner);
    if (Kinds & KIND_StructProperty)
        Visit(static_cast<UStructProperty*>(Object)->Struct);
    if (Kinds & KIND_Font)
        for (UFont::FFontTexture& Page : static_cast<UFont*>(Object)->Textures)
            Visit(Page.Texture);
}

// Clears the references Object holds to other objects: all of them, or only those into Gone.
// Destructors drop references to what they point at, so an object to be freed must point at
// nothing, and a remaining one at nothing that is freed.
void ClearReferences(UObject* Object, uint32_t Kinds, const FObjectSet& Gone, bool bAll)
{
    ForEachReference(Object, Kinds, [&](auto*& Pointer) {
        if (Pointer && (bAll || Gone.Contains(Pointer)))
            Pointer = nullptr;
    });
}

void ClearReferences(UObject* Object, const FObjectSet& Gone, bool bAll)
{
    ClearReferences(Object, ReferenceKinds(Object), Gone, bAll);
}

// A digest of what loads can change in an object besides its flags: its references, and the
// layout of a struct or property. Equal digests before and after a release show that the
// object is as it was.
[[gnu::always_inline]] inline uint64_t ObjectShape(UObject* Object, uint32_t Kinds)
{
    // Each step is invertible, so that any one change shows; a release visits every object.
    uint64_t Digest = 0xCBF29CE484222325ull;
    auto Mix = [&](uint64_t Value) { Digest = (Digest ^ Value) * 0x100000001B3ull; };
    ForEachReference(Object, Kinds, [&](auto*& Pointer) { Mix(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(Pointer))); });
    Mix(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(Object->Export)));
    Mix(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(Object->Class)));
    Mix((Object->bLoading ? 1u : 0u) | (Object->bBadData ? 2u : 0u));
    if (Kinds & KIND_Struct)
    {
        UStruct* Struct = static_cast<UStruct*>(Object);
        Mix(Struct->StructSize);
        Mix((Struct->bFinalized ? 1u : 0u) | (Struct->bLoadFailed ? 2u : 0u) | (Struct->bLaidOut ? 4u : 0u));
    }
    if (Kinds & KIND_Class)
    {
        UClass* Class = static_cast<UClass*>(Object);
        Mix(Class->ClassFlags);
        Mix(Class->DefaultObjectSize);
        Mix((Class->bPendingLoad ? 1u : 0u) | (Class->bChildrenLinked ? 2u : 0u));
        Mix(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(Class->ClassConstructor)));
    }
    if (Kinds & KIND_Property)
    {
        UProperty* Property = static_cast<UProperty*>(Object);
        Mix(static_cast<uint32_t>(Property->Offset));
        Mix(Property->PropertyFlags);
        Mix(Property->ElementSize);
    }
    return Digest;
}

// The same digest, with the tests of the kinds made once for the kinds that the types of the
// object system give (VisitGroup below does the same for a group of objects of one kind).
uint64_t ShapeOf(UObject* Object, uint32_t Kinds)
{
    constexpr uint32_t Property = KIND_Field | KIND_Property;
    switch (Kinds)
    {
    case 0:
        return ObjectShape(Object, 0);
    case KIND_Field:
        return ObjectShape(Object, KIND_Field);
    case KIND_Field | KIND_Struct:
        return ObjectShape(Object, KIND_Field | KIND_Struct);
    case KIND_Field | KIND_Struct | KIND_Class:
        return ObjectShape(Object, KIND_Field | KIND_Struct | KIND_Class);
    case Property:
        return ObjectShape(Object, Property);
    case Property | KIND_ByteProperty:
        return ObjectShape(Object, Property | KIND_ByteProperty);
    case Property | KIND_ObjectProperty:
        return ObjectShape(Object, Property | KIND_ObjectProperty);
    case Property | KIND_ObjectProperty | KIND_ClassProperty:
        return ObjectShape(Object, Property | KIND_ObjectProperty | KIND_ClassProperty);
    case Property | KIND_ArrayProperty:
        return ObjectShape(Object, Property | KIND_ArrayProperty);
    case Property | KIND_StructProperty:
        return ObjectShape(Object, Property | KIND_StructProperty);
    default:
        return ObjectShape(Object, Kinds);
    }
}

template <typename T>
void RemoveGone(basalt::Array<T*>& List, const FObjectSet& Gone)
{
    auto& Elements = List.Elements;
    Elements.erase(std::remove_if(Elements.begin(), Elements.end(),
                                  [&](T* Object) { return Gone.Contains(Object); }),
                   Elements.end());
}

// A set of object addresses as one bit per 16-byte unit of each 64 KB chunk of memory that
// holds any. Objects are made one after another in a few chunks (their allocator hands out
// blocks in order), so thousands of them take a few pages of bits instead of a table of
// addresses twice their count, and adding one sets a bit in a chunk used lately. Each chunk's
// bits are a block of their own, found through a small table of open addressing over the
// chunks. Addresses that are not 16-byte aligned (no allocator block is) are kept apart.
class FAddressBits
{
public:
    FAddressBits() = default;
    FAddressBits(const FAddressBits&) = delete;
    FAddressBits& operator=(const FAddressBits&) = delete;
    FAddressBits(FAddressBits&& Other) noexcept { Swap(Other); }
    FAddressBits& operator=(FAddressBits&& Other) noexcept
    {
        FAddressBits Moved(std::move(Other));
        Swap(Moved);
        return *this;
    }
    ~FAddressBits()
    {
        for (const FChunk& Chunk : Chunks)
            delete[] Chunk.Bits;
    }

    bool Contains(const void* Address) const
    {
        const uintptr_t Value = reinterpret_cast<uintptr_t>(Address);
        if (Value & (Unit - 1))
            return Odd.Contains(Address);
        const uint64_t* Bits = FindBits(Value >> ChunkShift);
        return Bits && (Bits[WordOf(Value)] & BitOf(Value)) != 0;
    }

    // False when the address was in the set already (or no room was left for its chunk). An
    // address in a chunk used lately is set without a call, so that the common case needs no
    // frame.
    bool Insert(const void* Address)
    {
        const uintptr_t Value = reinterpret_cast<uintptr_t>(Address);
        const FChunk& Seen = Recent[(Value >> ChunkShift) & (RecentChunks - 1)];
        if ((Value & (Unit - 1)) || Seen.Key != (Value >> ChunkShift) || !Seen.Bits)
            return InsertElsewhere(Address);
        return SetBit(Seen.Bits, Value);
    }

    // False when the address was not in the set.
    bool Erase(const void* Address)
    {
        const uintptr_t Value = reinterpret_cast<uintptr_t>(Address);
        if (Value & (Unit - 1))
            return Odd.Erase(Address);
        uint64_t* Bits = FindBits(Value >> ChunkShift);
        if (!Bits || !(Bits[WordOf(Value)] & BitOf(Value)))
            return false;
        Bits[WordOf(Value)] &= ~BitOf(Value);
        --Count;
        return true;
    }

    size_t Size() const { return Count + Odd.Size(); }

    template <typename FVisit>
    void ForEach(FVisit&& Visit) const
    {
        for (const FChunk& Chunk : Chunks)
        {
            if (!Chunk.Bits)
                continue;
            for (size_t w = 0; w < WordsPerChunk; ++w)
                for (uint64_t Word = Chunk.Bits[w]; Word != 0; Word &= Word - 1)
                {
                    const uintptr_t Value = (Chunk.Key << ChunkShift) +
                                            ((w * 64 + static_cast<size_t>(__builtin_ctzll(Word))) << UnitShift);
                    Visit(reinterpret_cast<const void*>(Value));
                }
        }
        Odd.ForEach(Visit);
    }

    // Drops the markers of removed odd addresses (the bits leave none).
    void DropRemoved() { Odd.DropRemoved(); }

private:
    static constexpr unsigned UnitShift = 4;
    static constexpr uintptr_t Unit = uintptr_t(1) << UnitShift;
    static constexpr unsigned ChunkShift = 16;
    static constexpr size_t WordsPerChunk = (size_t(1) << (ChunkShift - UnitShift)) / 64;

    struct FChunk
    {
        uintptr_t Key = 0;          // the address shifted right by ChunkShift
        uint64_t* Bits = nullptr;   // null: an empty slot
    };

    static size_t WordOf(uintptr_t Value) { return (Value >> (UnitShift + 6)) & (WordsPerChunk - 1); }
    static uint64_t BitOf(uintptr_t Value) { return uint64_t(1) << ((Value >> UnitShift) & 63); }
    static size_t Home(uintptr_t Key, size_t Mask)
    {
        return static_cast<size_t>((static_cast<uint64_t>(Key) * 0x9E3779B97F4A7C15ull) >> 40) & Mask;
    }

    uint64_t* FindBits(uintptr_t Key) const
    {
        FChunk& Seen = Recent[Key & (RecentChunks - 1)];
        if (Seen.Key == Key && Seen.Bits)
            return Seen.Bits;
        if (Chunks.empty())
            return nullptr;
        const size_t Mask = Chunks.size() - 1;
        for (size_t i = Home(Key, Mask);; i = (i + 1) & Mask)
        {
            if (!Chunks[i].Bits)
                return nullptr;
            if (Chunks[i].Key == Key)
            {
                Seen = Chunks[i];
                return Seen.Bits;
            }
        }
    }

    bool SetBit(uint64_t* Bits, uintptr_t Value)
    {
        uint64_t& Word = Bits[WordOf(Value)];
        if (Word & BitOf(Value))
            return false;
        Word |= BitOf(Value);
        ++Count;
        return true;
    }

    [[gnu::noinline]] bool InsertElsewhere(const void* Address)
    {
        const uintptr_t Value = reinterpret_cast<uintptr_t>(Address);
        if (Value & (Unit - 1))
            return Odd.Insert(Address);
        uint64_t* Bits = FindBits(Value >> ChunkShift);
        if (!Bits)
            Bits = AddChunk(Value >> ChunkShift);
        return Bits && SetBit(Bits, Value);
    }

    // The bits of a chunk not in the table yet; null when there is no room for them.
    [[gnu::noinline]] uint64_t* AddChunk(uintptr_t Key)
    {
        if ((ChunkCount + 1) * 2 > Chunks.size())
        {
            std::vector<FChunk> Old;
            Old.swap(Chunks);
            Chunks.assign(Old.empty() ? 64 : Old.size() * 2, FChunk());
            for (const FChunk& Chunk : Old)
                if (Chunk.Bits)
                    Place(Chunk);
        }
        FChunk Chunk;
        Chunk.Key = Key;
        Chunk.Bits = new uint64_t[WordsPerChunk]();
        if (!Chunk.Bits)
            return nullptr;
        Place(Chunk);
        ++ChunkCount;
        Recent[Key & (RecentChunks - 1)] = Chunk;
        return Chunk.Bits;
    }

    void Place(const FChunk& Chunk)
    {
        const size_t Mask = Chunks.size() - 1;
        size_t i = Home(Chunk.Key, Mask);
        while (Chunks[i].Bits)
            i = (i + 1) & Mask;
        Chunks[i] = Chunk;
    }

    void Swap(FAddressBits& Other)
    {
        Chunks.swap(Other.Chunks);
        std::swap(ChunkCount, Other.ChunkCount);
        std::swap(Count, Other.Count);
        std::swap(Recent, Other.Recent);
        std::swap(Odd, Other.Odd);
    }

    std::vector<FChunk> Chunks;     // a power of two, or empty
    size_t ChunkCount = 0;
    size_t Count = 0;               // aligned addresses in the set
    // The chunks found last, by the low bits of their keys: objects of different sizes come
    // from neighbouring chunks, one per size.
    static constexpr size_t RecentChunks = 16;
    mutable FChunk Recent[RecentChunks];
    FAddressSet Odd{64};
};

// Under the address sanitizer the live objects are also kept as addresses: objects live until
// the process ends, and its leak check finds them through this table, which the bits are not.
#if defined(__SANITIZE_ADDRESS__)
#define KESTREL_LIVE_ROOTS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTREL_LIVE_ROOTS 1
#endif
#endif
#ifndef KESTREL_LIVE_ROOTS
#define KESTREL_LIVE_ROOTS 0
#endif

// The live objects, in two sets: those that lived at the last whole mark, and those made
// since. A worker forked from the process that made the mark adds and removes its objects in
// the second set only, so that the pages of the first stay shared with that process.
class FLiveObjects
{
public:
    bool Contains(const void* Address) const { return Young.Contains(Address) || Old.Contains(Address); }

    void Insert(const void* Address)
    {
        Young.Insert(Address);
#if KESTREL_LIVE_ROOTS
        Roots.Insert(Address);
#endif
    }

    void Erase(const void* Address)
    {
        if (!Young.Erase(Address))
            Old.Erase(Address);
#if KESTREL_LIVE_ROOTS
        Roots.Erase(Address);
#endif
    }

    // After a release, which took the objects it freed out of the second set.
    void Settle()
    {
        Young.DropRemoved();
#if KESTREL_LIVE_ROOTS
        Roots.DropRemoved();
#endif
    }

    // The objects made so far join those of the first set.
    void Freeze()
    {
        if (Young.Size() == 0)
            return;
        if (Old.Size() == 0)
        {
            std::swap(Old, Young);
        }
        else
        {
            Young.ForEach([&](const void* Address) { Old.Insert(Address); });
        }
        Young = FAddressBits();
    }

private:
    FAddressBits Old;
    FAddressBits Young;
#if KESTREL_LIVE_ROOTS
    FAddressSet Roots;
#endif
};

// Never destroyed: objects live until the process ends, and lookups may run at exit. Made on
// first use without a guard (the library runs on one thread), since every object asks.
FLiveObjects* GLiveObjects = nullptr;

[[gnu::noinline]] FLiveObjects& MakeLiveObjects()
{
    GLiveObjects = new FLiveObjects;
    return *GLiveObjects;
}

FLiveObjects& LiveObjects()
{
    return GLiveObjects ? *GLiveObjects : MakeLiveObjects();
}

} // namespace

bool UObject::StaticIsLive(const void* Address)
{
    return Address && LiveObjects().Contains(Address);
}

void UObject::StaticAddLive(UObject* Object)
{
    LiveObjects().Insert(Object);
}

void UObject::StaticRemoveLive(UObject* Object)
{
    LiveObjects().Erase(Object);
}

// What a whole mark records of the objects and packages that exist at it.
struct UObject::FMarkState
{
    struct FRow
    {
        UObject* Obj;
        bool bNeedsLoad;
        bool operator==(const FRow& Other) const { return Obj == Other.Obj && bNeedsLoad == Other.bNeedsLoad; }
    };
    // The objects of the pool, grouped by their kinds (ReferenceKinds), so that a release takes
    // the shapes of a group with its kinds fixed; and the slots of the pool that were empty.
    struct FObjectState
    {
        uint64_t Shape;     // ObjectShape
        uint32_t Index;     // in the pool
        uint32_t Flags;
        int32_t RefCnt;
    };
    struct FKindsGroup
    {
        uint32_t Kinds;
        uint32_t End;       // one past its last object in Objects
    };
    uint32_t PoolSize = 0;
    std::vector<FObjectState> Objects;
    std::vector<FKindsGroup> Groups;
    std::vector<uint32_t> EmptySlots;
    std::vector<std::vector<FRow>> Rows;    // per package of the registry, per export row
    // A class registered natively whose row was not read by the mark, as it and its default
    // object were then: a read of it since is taken back by putting the bytes back.
    struct FUnreadClass
    {
        UClass* Class;
        UObject* Default;
        std::vector<uint8_t> ClassBytes;
        std::vector<uint8_t> DefaultBytes;
    };
    std::vector<FUnreadClass> UnreadClasses;
    // Per class of the class pool, with its default object.
    struct FClassShape
    {
        UClass* Class;
        UObject* Default;
        uint64_t Shape;
        uint64_t DefaultShape;
        uint16_t Kinds;
        uint16_t DefaultKinds;
    };
    std::vector<FClassShape> Classes;
};

namespace
{

std::vector<UObject::FMarkState::FRow> RowsOf(UPackage* Package)
{
    std::vector<UObject::FMarkState::FRow> Rows;
    if (Package)
        for (const FExport& Row : Package->Exports)
            Rows.push_back({Row.Obj, Row.bNeedsLoad});
    return Rows;
}

bool RowsAre(UPackage* Package, const std::vector<UObject::FMarkState::FRow>& Saved)
{
    if (!Package || Package->Exports.Size() != Saved.size())
        return !Package && Saved.empty();
    for (uint32_t r = 0; r < Saved.size(); ++r)
        if (Package->Exports[r].Obj != Saved[r].Obj || Package->Exports[r].bNeedsLoad != Saved[r].bNeedsLoad)
            return false;
    return true;
}

// Whether Class can be kept as bytes: a class of the plain native type bound to a row that is
// still to be read, whose members that a read fills own no memory yet, and whose default
// object has nothing kept beside it.
bool CanKeepUnreadClass(UClass* Class)
{
    if (!Class || typeid(*Class) != typeid(UClass) || !Class->Export || !Class->Export->bNeedsLoad || !Class->Pkg ||
        Class->bLoading || !Class->PosStack.IsEmpty())
        return false;
    UObject* Default = Class->DefaultObject;
    return Default && Default->MemorySize >= sizeof(UObject) && Default->PosStack.IsEmpty() &&
           Class->Dependencies.Elements.capacity() == 0 && Class->ImportedNames.Elements.capacity() == 0 &&
           !Class->Labels && !Class->ScriptText && !UObject::StaticHasStoredValues(Default) &&
           !Default->GetListAssigned();
}

std::vector<uint8_t> BytesOf(const void* Object, size_t Size)
{
    const uint8_t* First = static_cast<const uint8_t*>(Object);
    return std::vector<uint8_t>(First, First + Size);
}

bool SameBytes(const void* Object, const std::vector<uint8_t>& Bytes)
{
    return std::memcmp(Object, Bytes.data(), Bytes.size()) == 0;
}

// Puts an unread class and its default object back as they were at the mark, after the
// references to freed objects were cleared. What the read gave the class of its own is freed;
// a larger default object made for it is freed like other default objects (its members are
// those of the one it replaced), and the one it replaced is no longer retired.
void RestoreUnreadClass(const UObject::FMarkState::FUnreadClass& Saved)
{
    UClass* Class = Saved.Class;
    if (Class->Export->bNeedsLoad && Class->DefaultObject == Saved.Default && SameBytes(Class, Saved.ClassBytes) &&
        SameBytes(Saved.Default, Saved.DefaultBytes))
        return;
    std::vector<FDependency>().swap(Class->Dependencies.Elements);
    std::vector<int32_t>().swap(Class->ImportedNames.Elements);
    delete Class->Labels;
    Class->Labels = nullptr;
    auto& Retired = UClass::RetiredDefaultObjects().Elements;
    Retired.erase(std::remove(Retired.begin(), Retired.end(), Saved.Default), Retired.end());
    UObject* Current = Class->DefaultObject;
    if (Current && Current != Saved.Default && std::find(Retired.begin(), Retired.end(), Current) == Retired.end())
    {
        Current->PosStack.Clear();
        UObject::StaticRemoveLive(Current);
        UObject::ForgetStoredValues(Current);
        basalt::Free(Current);
    }
    UObject::ForgetStoredValues(Saved.Default);
    std::memcpy(static_cast<void*>(Class), Saved.ClassBytes.data(), Saved.ClassBytes.size());
    std::memcpy(static_cast<void*>(Saved.Default), Saved.DefaultBytes.data(), Saved.DefaultBytes.size());
    Class->Export->bNeedsLoad = true;
}

// Sets back the flags and counts of a group's objects, and calls Changed with each whose shape
// is not as it was at the mark (null for one whose slot is empty now). The flags and counts are
// set back in the visit that takes the shapes, as nothing later in a release changes them (a
// freed object drops no reference on its way out: its references are all cleared first). They
// are written only where they changed: a worker forked from the process that made the mark
// shares the pages of the objects until it writes to them.
template <uint32_t FixedKinds, typename FChanged>
void VisitGroupWithKinds(const UObject::FMarkState::FObjectState* First, const UObject::FMarkState::FObjectState* Last,
                         UObject* const* Pool, uint32_t PoolSize, uint32_t Kinds, const FChanged& Changed)
{
    for (const UObject::FMarkState::FObjectState* Saved = First; Saved != Last; ++Saved)
    {
        UObject* Object = Saved->Index < PoolSize ? Pool[Saved->Index] : nullptr;
        if (!Object)
        {
            Changed(nullptr);
            continue;
        }
        if (Object->ObjectFlags != Saved->Flags)
            Object->ObjectFlags = Saved->Flags;
        if (Object->RefCnt != Saved->RefCnt)
            Object->RefCnt = Saved->RefCnt;
        if (ObjectShape(Object, FixedKinds == ~0u ? Kinds : FixedKinds) != Saved->Shape)
            Changed(Object);
    }
}

template <typename FChanged>
void VisitGroup(const UObject::FMarkState::FObjectState* First, const UObject::FMarkState::FObjectState* Last,
                UObject* const* Pool, uint32_t PoolSize, uint32_t Kinds, const FChanged& Changed)
{
    constexpr uint32_t Property = KIND_Field | KIND_Property;
    switch (Kinds)
    {
    case 0:
        return VisitGroupWithKinds<0>(First, Last, Pool, PoolSize, Kinds, Changed);
    case KIND_Field:
        return VisitGroupWithKinds<KIND_Field>(First, Last, Pool, PoolSize, Kinds, Changed);
    case KIND_Field | KIND_Struct:
        return VisitGroupWithKinds<KIND_Field | KIND_Struct>(First, Last, Pool, PoolSize, Kinds, Changed);
    case KIND_Field | KIND_Struct | KIND_Class:
        return VisitGroupWithKinds<KIND_Field | KIND_Struct | KIND_Class>(First, Last, Pool, PoolSize, Kinds, Changed);
    case Property:
        return VisitGroupWithKinds<Property>(First, Last, Pool, PoolSize, Kinds, Changed);
    case Property | KIND_ByteProperty:
        return VisitGroupWithKinds<Property | KIND_ByteProperty>(First, Last, Pool, PoolSize, Kinds, Changed);
    case Property | KIND_ObjectProperty:
        return VisitGroupWithKinds<Property | KIND_ObjectProperty>(First, Last, Pool, PoolSize, Kinds, Changed);
    case Property | KIND_ObjectProperty | KIND_ClassProperty:
        return VisitGroupWithKinds<Property | KIND_ObjectProperty | KIND_ClassProperty>(First, Last, Pool, PoolSize,
                                                                                         Kinds, Changed);
    case Property | KIND_ArrayProperty:
        return VisitGroupWithKinds<Property | KIND_ArrayProperty>(First, Last, Pool, PoolSize, Kinds, Changed);
    case Property | KIND_StructProperty:
        return VisitGroupWithKinds<Property | KIND_StructProperty>(First, Last, Pool, PoolSize, Kinds, Changed);
    default:
        return VisitGroupWithKinds<~0u>(First, Last, Pool, PoolSize, Kinds, Changed);
    }
}

} // namespace

UObject::FMark UObject::StaticMark(bool bWhole)
{
    FMark Mark;
    Mark.Packages = UPackage::Packages ? UPackage::Packages->Size() : 0;
    Mark.Objects = ObjectPool ? ObjectPool->Size() : 0;
    Mark.Names = NameTable ? NameTable->Size() : 0;
    Mark.Placeholders = UPlaceholder::Count();
    Mark.MissingPackages = static_cast<uint32_t>(UPackage::MissingPackages().size());
    Mark.LoggedMisses = StaticLoggedMisses();
    if (bWhole)
    {
        auto State = std::make_shared<FMarkState>();
        State->PoolSize = Mark.Objects;
        // The groups in the order their kinds first come, each in pool order; there are few.
        std::vector<uint32_t> GroupOf(Mark.Objects);
        for (uint32_t i = 0; i < Mark.Objects; ++i)
        {
            UObject* Object = (*ObjectPool)[i];
            if (!Object)
            {
                State->EmptySlots.push_back(i);
                continue;
            }
            const uint32_t Kinds = ReferenceKinds(Object);
            uint32_t g = 0;
            while (g < State->Groups.size() && State->Groups[g].Kinds != Kinds)
                ++g;
            if (g == State->Groups.size())
                State->Groups.push_back({Kinds, 0});
            ++State->Groups[g].End;     // its size for now
            GroupOf[i] = g;
        }
        std::vector<uint32_t> Next(State->Groups.size());
        for (uint32_t g = 0, Start = 0; g < State->Groups.size(); ++g)
        {
            Next[g] = Start;
            Start += State->Groups[g].End;
            State->Groups[g].End = Start;
        }
        State->Objects.resize(Mark.Objects - State->EmptySlots.size());
        for (uint32_t i = 0; i < Mark.Objects; ++i)
        {
            UObject* Object = (*ObjectPool)[i];
            if (!Object)
                continue;
            const uint32_t g = GroupOf[i];
            State->Objects[Next[g]++] = {ShapeOf(Object, State->Groups[g].Kinds), i, Object->ObjectFlags,
                                         Object->RefCnt};
        }
        for (uint32_t i = 0; i < Mark.Packages; ++i)
            State->Rows.push_back(RowsOf((*UPackage::Packages)[i]));
        if (ClassPool)
        {
            for (UClass* Class : *ClassPool)
            {
                FMarkState::FClassShape Shape = {Class, nullptr, 0, 0, 0, 0};
                if (Class)
                {
                    Shape.Kinds = static_cast<uint16_t>(ReferenceKinds(Class));
                    Shape.Shape = ShapeOf(Class, Shape.Kinds);
                    Shape.Default = Class->DefaultObject;
                }
                if (Shape.Default)
                {
                    Shape.DefaultKinds = static_cast<uint16_t>(ReferenceKinds(Shape.Default));
                    Shape.DefaultShape = ShapeOf(Shape.Default, Shape.DefaultKinds);
                }
                State->Classes.push_back(Shape);
            }
        }
        if (ClassPool)
            for (UClass* Class : *ClassPool)
                if (CanKeepUnreadClass(Class))
                    State->UnreadClasses.push_back({Class, Class->DefaultObject, BytesOf(Class, sizeof(UClass)),
                                                    BytesOf(Class->DefaultObject, Class->DefaultObject->MemorySize)});
        Mark.State = State;
        LiveObjects().Freeze();
    }
    return Mark;
}

bool UObject::StaticReleaseSince(const FMark& Mark)
{
    // Remembered field chains may hold fields about to be freed: forgotten before and after.
    UField::ForgetChains();
    // 0. Placeholders made since the mark, and the missing packages noted and logged since then.
    UPlaceholder::ReleaseSince(Mark.Placeholders);
    UPackage::StaticForgetMissingSince(Mark.MissingPackages);
    StaticForgetLoggedMissesSince(Mark.LoggedMisses);

    // 1. The packages the registry opened after the mark.
    std::vector<UPackage*> Packages;
    if (UPackage::Packages)
    {
        for (uint32_t i = Mark.Packages; i < UPackage::Packages->Size(); ++i)
            if ((*UPackage::Packages)[i])
                Packages.push_back((*UPackage::Packages)[i]);
        UPackage::Packages->Resize(std::min(Mark.Packages, UPackage::Packages->Size()));
    }
    FAddressSet GonePackages(64);
    for (UPackage* Package : Packages)
        GonePackages.Insert(Package);

    // 2. The objects made since the mark that belong to none of the remaining packages (after a
    // whole mark: all of them), and the default objects of the classes among them.
    const FMarkState* State = Mark.State.get();
    FObjectSet Gone(1024);
    FObjectSet DefaultObjects(64);
    std::vector<UObject*> Order;
    if (ObjectPool)
    {
        // Most objects made since are freed: the set is made large enough for them at once.
        if (ObjectPool->Size() > Mark.Objects)
        {
            Gone.Expect(ObjectPool->Size() - Mark.Objects);
            Order.reserve(ObjectPool->Size() - Mark.Objects);
        }
        for (uint32_t i = Mark.Objects; i < ObjectPool->Size(); ++i)
        {
            UObject* Object = (*ObjectPool)[i];
            if (Object && (State || !Object->Pkg || GonePackages.Contains(Object->Pkg)) && Gone.Insert(Object))
                Order.push_back(Object);
        }
    }
    // The kinds of each, found once.
    std::vector<uint32_t> OrderKinds;
    OrderKinds.reserve(Order.size());
    for (size_t i = 0, Count = Order.size(); i < Count; ++i)
    {
        OrderKinds.push_back(ReferenceKinds(Order[i]));
        UClass* Class = (OrderKinds[i] & KIND_Class) ? static_cast<UClass*>(Order[i]) : nullptr;
        if (Class && Class->DefaultObject && Gone.Insert(Class->DefaultObject))
        {
            DefaultObjects.Insert(Class->DefaultObject);
            Order.push_back(Class->DefaultObject);
        }
    }
    for (size_t i = OrderKinds.size(); i < Order.size(); ++i)
        OrderKinds.push_back(ReferenceKinds(Order[i]));

    // The rows of the remaining packages that made freed objects are loadable again, as they
    // were at the mark.
    if (State && UPackage::Packages)
    {
        for (UObject* Object : Order)
        {
            FExport* Row = Object->Export;
            UPackage* Package = Object->Pkg;
            if (!Row || !Package || GonePackages.Contains(Package) || Row->Obj != Object)
                continue;
            for (uint32_t p = 0; p < UPackage::Packages->Size() && p < State->Rows.size(); ++p)
            {
                if ((*UPackage::Packages)[p] != Package)
                    continue;
                const uint32_t r = static_cast<uint32_t>(Row->ExportIndex);
                if (Row->ExportIndex >= 0 && r < Package->Exports.Size() && &Package->Exports[r] == Row &&
                    r < State->Rows[p].size())
                {
                    Row->Obj = State->Rows[p][r].Obj;
                    Row->bNeedsLoad = State->Rows[p][r].bNeedsLoad;
                }
                break;
            }
        }
    }

    // 3. Remaining objects forget the freed ones; the freed ones forget everything. After a whole
    // mark the remaining objects of the pool are those that existed at it, and only one that
    // changed since can hold a freed one.
    bool bShapesAsMarked = true;
    bool bNullsAsMarked = true;
    if (ObjectPool && State)
    {
        // Everything made since is freed.
        const auto Changed = [&](UObject* Object) {
            if (!Object)
            {
                bNullsAsMarked = false;
                return;
            }
            bShapesAsMarked = false;
            if (!Gone.Contains(Object))
                ClearReferences(Object, Gone, false);
        };
        const FMarkState::FObjectState* First = State->Objects.data();
        for (const FMarkState::FKindsGroup& Group : State->Groups)
        {
            VisitGroup(First, State->Objects.data() + Group.End, ObjectPool->Data(), ObjectPool->Size(), Group.Kinds,
                       Changed);
            First = State->Objects.data() + Group.End;
        }
        for (uint32_t Slot : State->EmptySlots)
            if (Slot < ObjectPool->Size() && (*ObjectPool)[Slot])
                Changed((*ObjectPool)[Slot]);
    }
    else if (ObjectPool)
    {
        for (UObject* Object : *ObjectPool)
            if (Object && !Gone.Contains(Object))
                ClearReferences(Object, Gone, false);
    }
    if (ClassPool)
    {
        for (uint32_t i = 0; i < ClassPool->Size(); ++i)
        {
            UClass* Class = (*ClassPool)[i];
            // A class of the mark whose shape and default object's shape are as they were then
            // holds only what lived at the mark, none of which is freed.
            if (State && i < State->Classes.size() && State->Classes[i].Class == Class && Class &&
                Class->DefaultObject == State->Classes[i].Default &&
                ShapeOf(Class, State->Classes[i].Kinds) == State->Classes[i].Shape &&
                (!Class->DefaultObject ||
                 ShapeOf(Class->DefaultObject, State->Classes[i].DefaultKinds) == State->Classes[i].DefaultShape))
                continue;
            if (!Class || Gone.Contains(Class))
                continue;
            ClearReferences(Class, Gone, false);
            if (Class->DefaultObject)
                ClearReferences(Class->DefaultObject, Gone, false);
        }
    }
    for (size_t i = 0; i < Order.size(); ++i)
        ClearReferences(Order[i], OrderKinds[i], Gone, true);
    if (State)
        for (const FMarkState::FUnreadClass& Saved : State->UnreadClasses)
            RestoreUnreadClass(Saved);

    // 4. Out of the pools and queues.
    if (ObjectPool && State && bShapesAsMarked && ObjectPool->Size() >= Mark.Objects)
    {
        // Only objects made since the mark are freed: the pool is cut back to the mark.
        ObjectPool->Resize(Mark.Objects);
    }
    else if (ObjectPool)
    {
        RemoveGone(*ObjectPool, Gone);
        for (uint32_t i = 0; i < ObjectPool->Size(); ++i)
            if ((*ObjectPool)[i])
                (*ObjectPool)[i]->PoolIndex = static_cast<int32_t>(i);
    }
    if (ClassPool)
        RemoveGone(*ClassPool, Gone);
    if (NativeFunctions)
        RemoveGone(*NativeFunctions, Gone);
    RemoveGone(UClass::DeferredLoads, Gone);
    RemoveGone(PendingReads, Gone);
    PendingReads.Clear();
    auto& Queue = UClass::DefPropQueue;
    Queue.erase(std::remove_if(Queue.begin(), Queue.end(), [&](UClass* Class) { return Gone.Contains(Class); }),
                Queue.end());
    LoadDepth = 0;

    // 5. Freed. Objects own their members: those of intrinsic classes were made by their
    // constructors, and those cloned from a default object start with its native members,
    // which nothing but a load fills (and default objects are never loaded), so what a clone
    // holds it got from its own load. Default objects were filled by copying the bytes of the
    // one they replaced: only the position stack that each one was given of its own is freed
    // with the memory.
    std::vector<bool> Constructed(Order.size());
    for (size_t i = 0; i < Order.size(); ++i)
        Constructed[i] = !DefaultObjects.Contains(Order[i]);
    for (size_t i = 0; i < Order.size(); ++i)
    {
        UObject* Object = Order[i];
        if (Constructed[i])
        {
            Object->~UObject();
        }
        else
        {
            Object->PosStack.Clear();
            StaticRemoveLive(Object);
            // What is kept beside it must not pass to a later object at the same address.
            ForgetStoredValues(Object);
        }
        basalt::Free(Object);
    }
    // Replaced default objects share their members with their successors, like default objects.
    for (UObject* Object : UClass::RetiredDefaultObjects())
    {
        Object->PosStack.Clear();
        StaticRemoveLive(Object);
        ForgetStoredValues(Object);
        basalt::Free(Object);
    }
    UClass::RetiredDefaultObjects().Clear();

    // 6. The packages, and the names they published or that were made for them.
    if (NameTable && NameTable->Size() > Mark.Names)
    {
        for (uint32_t i = Mark.Names; i < NameTable->Size(); ++i)
        {
            FNameEntry* Entry = (*NameTable)[i];
            bool bInPackage = false;
            for (UPackage* Package : Packages)
            {
                const FNameEntry* First = Package->Names.Data();
                if (First && Entry >= First && Entry < First + Package->Names.Size())
                {
                    bInPackage = true;
                    break;
                }
            }
            if (!bInPackage)
                delete Entry;
        }
        NameTable->Resize(Mark.Names);
    }
    for (UPackage* Package : Packages)
        delete Package;
    UField::ForgetChains();
    LiveObjects().Settle();

    // 7. After a whole mark (whose objects got their flags and counts back in step 3): the
    // objects and rows compared with what they were.
    if (!State || !ObjectPool || ObjectPool->Size() != State->PoolSize)
        return false;
    bool bAsMarked = bShapesAsMarked && bNullsAsMarked && UPackage::Packages &&
                     UPackage::Packages->Size() == State->Rows.size();
    for (uint32_t p = 0; bAsMarked && p < State->Rows.size(); ++p)
        bAsMarked = RowsAre((*UPackage::Packages)[p], State->Rows[p]);
    return bAsMarked;
}
