// Memory helpers over the C runtime.
#include "basalt/Memory.h"

#include <cstdlib>
#include <cstring>
#include <atomic>
#include <thread>
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace basalt
{

namespace
{

void* Marker()
{
    return reinterpret_cast<void*>(ZeroSizeMarkerAddress);
}

bool IsMarker(const void* Block)
{
    return reinterpret_cast<uintptr_t>(Block) == ZeroSizeMarkerAddress;
}

} // namespace

// Small blocks. The libraries make tens of thousands of small objects that live as long as
// the process, which the C runtime's heap answers slowly (its free lists are empty every
// time) and with a header and rounding per block. Blocks of up to SmallLimit bytes come
// instead from slabs that each hold blocks of one size, handed out in order and, once freed,
// from a free list per size. A slab is found from any block inside it by rounding the
// address down, and the slab's address is then looked up in a table of the slabs made, so
// that Free and Realloc tell small blocks from the runtime's. One spin lock guards it all
// (held for a few instructions; hosts may allocate from several threads). Sanitizer builds leave everything to the runtime so that
// each block keeps its own checks.
//
// Medium blocks, of up to MediumLimit bytes (a level's actors, models and polygon lists of up
// to 16 polygons), come one after another from slabs of their own, each block after a header
// that holds its size: the runtime would take their pages one fault at a time, where a medium
// slab asks for all of its pages at once. Freed ones are kept on a free list per size; a block
// of a size none of which is free is cut from a larger freed one before a new slab is taken, so
// that the blocks of objects released together serve objects of other sizes made later. Freed
// blocks are never joined again, as the runtime joins its own: above 8 KB that would cost a
// batch more memory than the faults it saves.
#if defined(__SANITIZE_ADDRESS__)
#define BASALT_SMALL_BLOCKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BASALT_SMALL_BLOCKS 0
#endif
#endif
#ifndef BASALT_SMALL_BLOCKS
#define BASALT_SMALL_BLOCKS 1
#endif

#if BASALT_SMALL_BLOCKS
namespace
{

constexpr uint32_t Granule = 16;                    // block sizes are multiples of this
constexpr uint32_t SmallLimit = 256;
constexpr uint32_t SizeClasses = SmallLimit / Granule;
constexpr uintptr_t SlabSize = 64 * 1024;           // a power of two; slabs are aligned to it
constexpr uintptr_t SlabsPerRegion = 16;            // slabs are taken from the runtime this many at once
constexpr uintptr_t SlabHeader = Granule;           // holds the slab's block size
constexpr uintptr_t SlabStep = 16 * 1024;           // a slab's pages are asked for this many bytes at once
constexpr uint32_t MediumLimit = 8192;
constexpr uint32_t MediumClasses = MediumLimit / Granule;
constexpr uint32_t MediumMark = 1;                  // the slab header of a medium slab; no block size
constexpr uintptr_t MediumHeader = Granule;         // before each medium block: its size

struct FFreeBlock
{
    FFreeBlock* Next;
};

class FSpinLock
{
public:
    void lock()
    {
        while (Flag.test_and_set(std::memory_order_acquire))
            std::this_thread::yield();
    }
    bool try_lock() { return !Flag.test_and_set(std::memory_order_acquire); }
    void unlock() { Flag.clear(std::memory_order_release); }

private:
    std::atomic_flag Flag = ATOMIC_FLAG_INIT;
};

// Holds the lock for its scope.
class FLockScope
{
public:
    explicit FLockScope(FSpinLock& InLock) : Lock(InLock) { Lock.lock(); }
    ~FLockScope() { Lock.unlock(); }
    FLockScope(const FLockScope&) = delete;
    FLockScope& operator=(const FLockScope&) = delete;

private:
    FSpinLock& Lock;
};

// Constant-initialised, so that allocations made while other files initialise find it ready;
// trivially destroyed, since blocks may be freed until the very end.
struct FSmallHeap
{
    FSpinLock Lock;
    FFreeBlock* FreeLists[SizeClasses] = {};
    uintptr_t Cursor[SizeClasses] = {};     // next unused block of the class's newest slab
    uintptr_t Limit[SizeClasses] = {};      // end of the part of that slab handed out so far
    uintptr_t SlabEnd[SizeClasses] = {};    // end of that slab
    FFreeBlock* MediumFreeLists[MediumClasses] = {};
    uint64_t MediumFreeBits[MediumClasses / 64] = {};   // a bit per medium class with a freed block
    uintptr_t MediumCursor = 0;             // next unused byte of the newest medium slab
    uintptr_t MediumEnd = 0;                // end of that slab
    uintptr_t SpareSlab = 0;                // unused slabs of the newest region
    uintptr_t SpareSlabsEnd = 0;
    uintptr_t* Slabs = nullptr;             // table of slab addresses (open addressing; 0 = empty)
    size_t SlabRoom = 0;                    // a power of two, or 0 before the first slab
    size_t SlabCount = 0;
};

FSmallHeap SmallHeap;

FSmallHeap& Heap()
{
    return SmallHeap;
}

size_t SlabHome(uintptr_t Slab, size_t Room)
{
    return static_cast<size_t>(((static_cast<uint64_t>(Slab) / SlabSize) * 0x9E3779B97F4A7C15ull) >> 20) & (Room - 1);
}

bool IsSlab(const FSmallHeap& H, uintptr_t Slab)
{
    if (H.SlabRoom == 0)
        return false;
    for (size_t i = SlabHome(Slab, H.SlabRoom);; i = (i + 1) & (H.SlabRoom - 1))
    {
        if (H.Slabs[i] == Slab)
            return true;
        if (H.Slabs[i] == 0)
            return false;
    }
}

bool AddSlab(FSmallHeap& H, uintptr_t Slab)
{
    if ((H.SlabCount + 1) * 2 > H.SlabRoom)
    {
        const size_t Room = H.SlabRoom ? H.SlabRoom * 2 : 256;
        uintptr_t* Table = static_cast<uintptr_t*>(std::calloc(Room, sizeof(uintptr_t)));
        if (!Table)
            return false;
        for (size_t i = 0; i < H.SlabRoom; ++i)
        {
            if (H.Slabs[i] == 0)
                continue;
            size_t j = SlabHome(H.Slabs[i], Room);
            while (Table[j] != 0)
                j = (j + 1) & (Room - 1);
            Table[j] = H.Slabs[i];
        }
        std::free(H.Slabs);
        H.Slabs = Table;
        H.SlabRoom = Room;
    }
    size_t i = SlabHome(Slab, H.SlabRoom);
    while (H.Slabs[i] != 0)
        i = (i + 1) & (H.SlabRoom - 1);
    H.Slabs[i] = Slab;
    ++H.SlabCount;
    return true;
}

// The fresh pages of [Start, End) in one request: blocks are handed out in order, so each
// would soon take a fault of its own.
void PreparePages(uintptr_t Start, uintptr_t End)
{
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    ::madvise(reinterpret_cast<void*>(Start), End - Start, MADV_POPULATE_WRITE);
#else
    (void)Start;
    (void)End;
#endif
}

// A new slab, entered in the table of slabs; 0 when the runtime has no room.
uintptr_t TakeSlab(FSmallHeap& H)
{
    if (H.SpareSlab == H.SpareSlabsEnd)
    {
        // Zero-filled by the runtime, which for a block this large takes fresh pages from the
        // system and so need not write them: blocks made from it need no fill of their own.
        // One slab more than used leaves room to align the first to the slab size.
        void* Region = std::calloc(SlabsPerRegion + 1, SlabSize);
        if (!Region)
            return 0;
        H.SpareSlab = (reinterpret_cast<uintptr_t>(Region) + SlabSize - 1) & ~(SlabSize - 1);
        H.SpareSlabsEnd = H.SpareSlab + SlabSize * SlabsPerRegion;
    }
    const uintptr_t Slab = H.SpareSlab;
    if (!AddSlab(H, Slab))
        return 0;
    H.SpareSlab += SlabSize;
    return Slab;
}

// Gives class Class the next step of its slab, or a new slab, to hand out blocks from; false
// when the runtime has no room. Kept out of TakeSmall, which runs for every block, so that
// its common path stays small.
[[gnu::noinline]] bool NewSlab(FSmallHeap& H, uint32_t Class)
{
    if (H.Limit[Class] < H.SlabEnd[Class])
    {
        const uintptr_t Start = H.Limit[Class];
        H.Limit[Class] = Start + SlabStep < H.SlabEnd[Class] ? Start + SlabStep : H.SlabEnd[Class];
        PreparePages(Start, H.Limit[Class]);
        if (H.Cursor[Class] + (Class + 1) * Granule <= H.Limit[Class])
            return true;
    }
    const uintptr_t Slab = TakeSlab(H);
    if (Slab == 0)
        return false;
    PreparePages(Slab, Slab + SlabStep);
    *reinterpret_cast<uint32_t*>(Slab) = (Class + 1) * Granule;
    H.Cursor[Class] = Slab + SlabHeader;
    H.Limit[Class] = Slab + SlabStep;
    H.SlabEnd[Class] = Slab + SlabSize;
    return true;
}

// A block of class Class, or null when the runtime has no room for a new slab. bZero is set
// when the block was never handed out before, so that its bytes are still zero.
inline void* TakeSmall(FSmallHeap& H, uint32_t Class, bool& bZero)
{
    bZero = false;
    if (FFreeBlock* Block = H.FreeLists[Class])
    {
        H.FreeLists[Class] = Block->Next;
        return Block;
    }
    const uintptr_t BlockSize = (Class + 1) * Granule;
    if (H.Cursor[Class] + BlockSize > H.Limit[Class] && !NewSlab(H, Class))
        return nullptr;
    void* Block = reinterpret_cast<void*>(H.Cursor[Class]);
    H.Cursor[Class] += BlockSize;
    bZero = true;
    return Block;
}

// The next fresh block of class Class when its slab step has room for it and no freed block
// waits; else null. The common case of both Malloc and Calloc, with the lock held for a few
// instructions and nothing called, so that it needs no frame: every other case (a freed
// block, a new step or slab, a busy lock) is left to MallocSmall and CallocSmall.
inline void* TakeFresh(FSmallHeap& H, uint32_t Class)
{
    if (!H.Lock.try_lock())
        return nullptr;
    void* Block = nullptr;
    const uintptr_t Next = H.Cursor[Class] + (Class + 1) * Granule;
    if (!H.FreeLists[Class] && Next <= H.Limit[Class])
    {
        Block = reinterpret_cast<void*>(H.Cursor[Class]);
        H.Cursor[Class] = Next;
    }
    H.Lock.unlock();
    return Block;
}

// The smallest medium block, header included, worth keeping as a free block of its own.
constexpr uintptr_t LeastMediumRest = MediumHeader + SmallLimit + Granule;

void PushMedium(FSmallHeap& H, void* Block, uint32_t BlockSize)
{
    const uint32_t Class = BlockSize / Granule - 1;
    FFreeBlock* Freed = static_cast<FFreeBlock*>(Block);
    Freed->Next = H.MediumFreeLists[Class];
    H.MediumFreeLists[Class] = Freed;
    H.MediumFreeBits[Class / 64] |= uint64_t(1) << (Class % 64);
}

FFreeBlock* PopMedium(FSmallHeap& H, uint32_t Class)
{
    FFreeBlock* Block = H.MediumFreeLists[Class];
    H.MediumFreeLists[Class] = Block->Next;
    if (!Block->Next)
        H.MediumFreeBits[Class / 64] &= ~(uint64_t(1) << (Class % 64));
    return Block;
}

// The smallest class above Class with a freed block, or MediumClasses when there is none.
uint32_t LargerFreeClass(const FSmallHeap& H, uint32_t Class)
{
    for (uint32_t Word = (Class + 1) / 64; Word < MediumClasses / 64; ++Word)
    {
        uint64_t Bits = H.MediumFreeBits[Word];
        if (Word == (Class + 1) / 64)
            Bits &= ~uint64_t(0) << ((Class + 1) % 64);
        if (Bits)
            return Word * 64 + static_cast<uint32_t>(__builtin_ctzll(Bits));
    }
    return MediumClasses;
}

// A medium block of Bytes bytes rounded up to the granule, or null when the runtime has no
// room for a new slab. bZero is set when the block was never handed out before.
void* TakeMedium(FSmallHeap& H, uint32_t Bytes, bool& bZero)
{
    bZero = false;
    const uint32_t BlockSize = (Bytes + Granule - 1) & ~(Granule - 1);
    const uint32_t Class = BlockSize / Granule - 1;
    if (H.MediumFreeLists[Class])
        return PopMedium(H, Class);
    if (H.MediumCursor + MediumHeader + BlockSize > H.MediumEnd)
    {
        const uint32_t Larger = LargerFreeClass(H, Class);
        if (Larger < MediumClasses)
        {
            // Cut from the front of a larger freed block; a rest too short to be a block of
            // its own stays part of it.
            const uint32_t FreedSize = (Larger + 1) * Granule;
            void* Block = PopMedium(H, Larger);
            const uintptr_t Rest = reinterpret_cast<uintptr_t>(Block) + BlockSize;
            if (FreedSize - BlockSize >= LeastMediumRest)
            {
                const uint32_t RestSize = static_cast<uint32_t>(FreedSize - BlockSize - MediumHeader);
                *reinterpret_cast<uint32_t*>(Rest) = RestSize;
                PushMedium(H, reinterpret_cast<void*>(Rest + MediumHeader), RestSize);
                *reinterpret_cast<uint32_t*>(reinterpret_cast<uintptr_t>(Block) - MediumHeader) = BlockSize;
            }
            return Block;
        }
        const uintptr_t Slab = TakeSlab(H);
        if (Slab == 0)
            return nullptr;
        // The end of the slab before is kept as a freed block when it is long enough for one.
        if (H.MediumEnd - H.MediumCursor >= LeastMediumRest)
        {
            const uint32_t RestSize = static_cast<uint32_t>(H.MediumEnd - H.MediumCursor - MediumHeader);
            *reinterpret_cast<uint32_t*>(H.MediumCursor) = RestSize;
            PushMedium(H, reinterpret_cast<void*>(H.MediumCursor + MediumHeader), RestSize);
        }
        PreparePages(Slab, Slab + SlabSize);
        *reinterpret_cast<uint32_t*>(Slab) = MediumMark;
        H.MediumCursor = Slab + SlabHeader;
        H.MediumEnd = Slab + SlabSize;
    }
    *reinterpret_cast<uint32_t*>(H.MediumCursor) = BlockSize;
    void* Block = reinterpret_cast<void*>(H.MediumCursor + MediumHeader);
    H.MediumCursor += MediumHeader + BlockSize;
    bZero = true;
    return Block;
}

// The block size of a small or medium block, or 0 for a block of the runtime's.
uint32_t SmallBlockSize(FSmallHeap& H, const void* Block)
{
    const uintptr_t Slab = reinterpret_cast<uintptr_t>(Block) & ~(SlabSize - 1);
    if (!IsSlab(H, Slab))
        return 0;
    const uint32_t BlockSize = *reinterpret_cast<const uint32_t*>(Slab);
    if (BlockSize == MediumMark)
        return *reinterpret_cast<const uint32_t*>(reinterpret_cast<uintptr_t>(Block) - MediumHeader);
    return BlockSize;
}

// The full paths of Malloc and Calloc for small blocks, kept out of them so that their common
// case stays without a frame.
[[gnu::noinline]] void* MallocSmall(uint32_t Size)
{
    FSmallHeap& H = Heap();
    FLockScope Guard(H.Lock);
    bool bZero = false;
    return TakeSmall(H, (Size - 1) / Granule, bZero);
}

[[gnu::noinline]] void* CallocSmall(uint32_t Bytes)
{
    bool bZero = false;
    void* Block = nullptr;
    {
        FSmallHeap& H = Heap();
        FLockScope Guard(H.Lock);
        Block = TakeSmall(H, (Bytes - 1) / Granule, bZero);
    }
    if (Block && !bZero)
        std::memset(Block, 0, Bytes);
    return Block;
}

[[gnu::noinline]] void* MallocMedium(uint32_t Size)
{
    FSmallHeap& H = Heap();
    FLockScope Guard(H.Lock);
    bool bZero = false;
    return TakeMedium(H, Size, bZero);
}

[[gnu::noinline]] void* CallocMedium(uint32_t Bytes)
{
    bool bZero = false;
    void* Block = nullptr;
    {
        FSmallHeap& H = Heap();
        FLockScope Guard(H.Lock);
        Block = TakeMedium(H, Bytes, bZero);
    }
    if (Block && !bZero)
        std::memset(Block, 0, Bytes);
    return Block;
}

} // namespace
#endif

void* Malloc(uint32_t Size)
{
    if (Size == 0)
        return Marker();
#if BASALT_SMALL_BLOCKS
    if (Size <= SmallLimit)
    {
        void* Block = TakeFresh(Heap(), (Size - 1) / Granule);
        return Block ? Block : MallocSmall(Size);
    }
    if (Size <= MediumLimit)
        return MallocMedium(Size);
#endif
    return std::malloc(Size);
}

void* Realloc(void* Block, uint32_t Size)
{
    if (Size == 0)
        return Marker();
    if (IsMarker(Block) || !Block)
        return Malloc(Size);
#if BASALT_SMALL_BLOCKS
    uint32_t Old = 0;
    {
        FSmallHeap& H = Heap();
        FLockScope Guard(H.Lock);
        Old = SmallBlockSize(H, Block);
    }
    if (Old != 0)
    {
        if (Size <= Old)
            return Block;
        void* Grown = Malloc(Size);
        if (!Grown)
            return nullptr;     // the old block stays, as with the runtime's realloc
        std::memcpy(Grown, Block, Old);
        Free(Block);
        return Grown;
    }
#endif
    return std::realloc(Block, Size);
}

// Kept out of Calloc, so that the path of small blocks saves no registers for this call.
[[gnu::noinline]] static void* CallocLarge(uint32_t Count, uint32_t Size)
{
    return std::calloc(Count, Size);
}

void* Calloc(uint32_t Count, uint32_t Size)
{
    if (Count == 0 || Size == 0)
        return Marker();
#if BASALT_SMALL_BLOCKS
    const uint64_t Bytes = static_cast<uint64_t>(Count) * Size;
    if (Bytes <= SmallLimit)
    {
        // Objects are made this way by the thousand: a block never handed out is zero already.
        void* Block = TakeFresh(Heap(), static_cast<uint32_t>(Bytes - 1) / Granule);
        return Block ? Block : CallocSmall(static_cast<uint32_t>(Bytes));
    }
    if (Bytes <= MediumLimit)
        return CallocMedium(static_cast<uint32_t>(Bytes));
#endif
    return CallocLarge(Count, Size);
}

void Free(void* Block)
{
    if (IsMarker(Block) || !Block)
        return;
#if BASALT_SMALL_BLOCKS
    {
        FSmallHeap& H = Heap();
        FLockScope Guard(H.Lock);
        if (const uint32_t BlockSize = SmallBlockSize(H, Block))
        {
            if (BlockSize > SmallLimit)
            {
                PushMedium(H, Block, BlockSize);
                return;
            }
            FFreeBlock* Freed = static_cast<FFreeBlock*>(Block);
            const uint32_t Class = BlockSize / Granule - 1;
            Freed->Next = H.FreeLists[Class];
            H.FreeLists[Class] = Freed;
            return;
        }
    }
#endif
    std::free(Block);
}

void* Copy(void* Destination, uint32_t DestinationSize, const void* Source, uint32_t SourceSize)
{
    if (Destination && Source && SourceSize != 0 && DestinationSize >= SourceSize)
        std::memcpy(Destination, Source, SourceSize);
    return Destination;
}

void* Move(void* Destination, uint32_t DestinationSize, const void* Source, uint32_t SourceSize)
{
    if (Destination && Source && SourceSize != 0 && DestinationSize >= SourceSize)
        std::memmove(Destination, Source, SourceSize);
    return Destination;
}

void* Set(void* Block, int Value, uint32_t Size)
{
    if (Block && Size != 0)
        std::memset(Block, Value, Size);
    return Block;
}

bool Compare(const void* A, const void* B, uint32_t Size)
{
    if (!A || !B)
        return false;
    if (Size == 0)
        return true;
    return std::memcmp(A, B, Size) == 0;
}

void* Search(void* Block, int Value, uint32_t Size)
{
    if (!Block || Size == 0)
        return nullptr;
    return std::memchr(Block, Value, Size);
}

const void* Search(const void* Block, int Value, uint32_t Size)
{
    if (!Block || Size == 0)
        return nullptr;
    return std::memchr(Block, Value, Size);
}

char* StringDup(const char* Text)
{
    if (!Text)
        return nullptr;
    const size_t Bytes = std::strlen(Text) + 1;
    char* Result = static_cast<char*>(std::malloc(Bytes));
    if (Result)
        std::memcpy(Result, Text, Bytes);
    return Result;
}

} // namespace basalt
