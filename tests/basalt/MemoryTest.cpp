/*
 * Tests the allocator and the small byte helpers that go with it. The allocator tests fill blocks
 * with a value derived from their index, size or step and check it later, so a block handed out
 * twice or written over by a neighbour shows up as a wrong byte; several also compare addresses to
 * find overlap directly. Request sizes gather just below, at and above 16, 256, 4096 and 8192,
 * where the way a request is served may change. Blocks from these functions go back through
 * basalt::Free, and the threaded tests check their results after all workers have joined.
 */
#include "basalt/Memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

using basalt::ZeroSizeMarker;

// A zero-size request gets a fixed non-null address, so callers can tell it from a failed
// allocation. It is not storage and must not be read or written.
TEST(Memory, ZeroSizeRequestsReturnTheMarker)
{
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ZeroSizeMarker), 0x15B0B15Fu);
    EXPECT_EQ(basalt::Malloc(0), ZeroSizeMarker);
    // Either factor being zero makes the product zero, so both orders are tried.
    EXPECT_EQ(basalt::Calloc(0, 8), ZeroSizeMarker);
    EXPECT_EQ(basalt::Calloc(8, 0), ZeroSizeMarker);

    // Realloc to zero leaves the block allocated and owned by the caller.
    char* Block = static_cast<char*>(basalt::Malloc(16));
    ASSERT_NE(Block, nullptr);
    std::memcpy(Block, "still here", 11);
    // The result is not stored over Block: that would lose the pointer to the 16 bytes, which
    // still hold their text and still need the Free below.
    EXPECT_EQ(basalt::Realloc(Block, 0), ZeroSizeMarker);
    EXPECT_STREQ(Block, "still here");
    basalt::Free(Block);
}

TEST(Memory, FreeAndReallocAcceptTheMarkerAndNull)
{
    // These two calls have no result to check; the test passes them by not crashing or damaging
    // the heap.
    basalt::Free(nullptr);
    basalt::Free(ZeroSizeMarker);

    // Growing a zero-size block allocates fresh storage.
    char* Grown = static_cast<char*>(basalt::Realloc(ZeroSizeMarker, 8));
    ASSERT_NE(Grown, nullptr);
    ASSERT_NE(Grown, ZeroSizeMarker);
    std::memset(Grown, 'x', 8);
    basalt::Free(Grown);

    char* Fresh = static_cast<char*>(basalt::Realloc(nullptr, 4));
    ASSERT_NE(Fresh, nullptr);
    // The 4 bytes include the closing zero, so the string comparison after growing also proves
    // that the zero was carried over.
    std::memcpy(Fresh, "abc", 4);
    Fresh = static_cast<char*>(basalt::Realloc(Fresh, 64));
    ASSERT_NE(Fresh, nullptr);
    EXPECT_STREQ(Fresh, "abc");
    basalt::Free(Fresh);
}

TEST(Memory, CallocZeroFills)
{
    // Also a block of the same size just given back, which a later request may reuse.
    void* Dirty = basalt::Malloc(32);
    ASSERT_NE(Dirty, nullptr);
    std::memset(Dirty, 0xFF, 32);
    basalt::Free(Dirty);

    // 4 * 8 is the same 32 bytes as the block just freed, which makes its reuse likely.
    unsigned char* Block = static_cast<unsigned char*>(basalt::Calloc(4, 8));
    ASSERT_NE(Block, nullptr);
    for (int Index = 0; Index < 32; ++Index)
        EXPECT_EQ(Block[Index], 0) << Index;
    basalt::Free(Block);
}

// Blocks of every size class come zero-filled whether they were handed out and written before
// or are new, also past the first slab of a class and once the runtime's blocks are reused.
TEST(Memory, CallocZeroFillsNewAndReusedBlocksOfEverySize)
{
    // Groups such as 255, 256, 257 and 4095, 4096, 4097 straddle a limit, so an error of one byte
    // in choosing the class or in clearing would show.
    const uint32_t Sizes[] = {1, 15, 16, 17, 100, 255, 256, 257, 272, 2088, 4000, 4095, 4096, 4097, 8191, 8192, 8193, 16384};
    for (uint32_t Size : Sizes)
    {
        SCOPED_TRACE(Size);
        std::vector<unsigned char*> Dirty;
        for (int i = 0; i < 50; ++i)
        {
            unsigned char* Block = static_cast<unsigned char*>(basalt::Malloc(Size));
            ASSERT_NE(Block, nullptr);
            std::memset(Block, 0xA5, Size);
            Dirty.push_back(Block);
        }
        for (unsigned char* Block : Dirty)
            basalt::Free(Block);
        // The first ones reuse the dirty blocks; a few thousand more need new slabs.
        std::vector<unsigned char*> Clean;
        // About 300000 bytes' worth of blocks plus 100: size 1 gives 300100 blocks, 4096 gives 73
        // + 100 = 173, and 16384 gives 18 + 100 = 118. Each is more than the 50 dirtied above, so
        // the loop goes on past the reused ones.
        const int Count = static_cast<int>(300000 / Size) + 100;
        for (int i = 0; i < Count; ++i)
        {
            unsigned char* Block = static_cast<unsigned char*>(basalt::Calloc(1, Size));
            ASSERT_NE(Block, nullptr);
            for (uint32_t Byte = 0; Byte < Size; ++Byte)
                ASSERT_EQ(Block[Byte], 0) << "block " << i << " byte " << Byte;
            // Dirtied while still held: a block wrongly handed out a second time in this loop
            // would fail the zero check. It also means that the blocks go back dirty for the sizes
            // that follow.
            std::memset(Block, 0x5A, Size);
            Clean.push_back(Block);
        }
        for (unsigned char* Block : Clean)
            basalt::Free(Block);
    }
}

// Blocks taken in order over several slabs of a class, across every point where a slab's
// next pages are asked for, never overlap and each keeps the bytes written into it.
TEST(Memory, BlocksTakenInOrderOverSeveralSlabsNeverOverlap)
{
    const uint32_t Sizes[] = {16, 48, 144, 208, 256, 257, 2088, 2928, 4096, 4112, 7824, 8192};
    for (uint32_t Size : Sizes)
    {
        SCOPED_TRACE(Size);
        std::vector<unsigned char*> Blocks;
        // Four times 64 KiB worth of blocks plus ten: 16394 blocks of 16 bytes, 42 of 8192.
        const int Count = static_cast<int>(4 * 65536 / Size) + 10;
        for (int i = 0; i < Count; ++i)
        {
            unsigned char* Block = static_cast<unsigned char*>(basalt::Calloc(1, Size));
            ASSERT_NE(Block, nullptr);
            // The fill repeats after 256 blocks, so blocks 0 and 256 look alike. The address check
            // below covers what the pattern cannot tell apart.
            std::memset(Block, i & 0xFF, Size);
            Blocks.push_back(Block);
        }
        for (int i = 0; i < Count; ++i)
            for (uint32_t Byte = 0; Byte < Size; ++Byte)
                ASSERT_EQ(Blocks[static_cast<size_t>(i)][Byte], i & 0xFF) << "block " << i << " byte " << Byte;
        std::vector<uintptr_t> Sorted;
        for (unsigned char* Block : Blocks)
            Sorted.push_back(reinterpret_cast<uintptr_t>(Block));
        std::sort(Sorted.begin(), Sorted.end());
        // With equal sizes and sorted addresses, comparing neighbours is enough. A block handed
        // out twice gives a distance of 0 and fails as well.
        for (size_t i = 1; i < Sorted.size(); ++i)
            ASSERT_GE(Sorted[i] - Sorted[i - 1], Size) << i;
        for (unsigned char* Block : Blocks)
            basalt::Free(Block);
    }
}

// Blocks of every size around the limits of the heap's size classes keep their bytes while
// others are made, grown, shrunk and freed around them.
TEST(Memory, BlocksOfEverySizeKeepTheirBytesThroughReallocAndFree)
{
    const uint32_t Sizes[] = {1, 8, 15, 16, 17, 31, 32, 100, 240, 255, 256, 257, 1000, 2088, 4095, 4096, 4097, 5368, 8192, 8193, 70000};
    std::vector<unsigned char*> Blocks;
    for (int Round = 0; Round < 3; ++Round)
    {
        for (uint32_t Size : Sizes)
        {
            unsigned char* Block = static_cast<unsigned char*>(basalt::Malloc(Size));
            ASSERT_NE(Block, nullptr) << Size;
            // Callers may put any ordinary type into a block, so even a 1-byte request must have
            // the strictest basic alignment.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(Block) % alignof(std::max_align_t), 0u) << Size;
            std::memset(Block, static_cast<int>(Size & 0xFF), Size);
            Blocks.push_back(Block);
        }
    }
    for (size_t i = 0; i < Blocks.size(); ++i)
    {
        // Blocks were appended in the order of Sizes, three times over, so the index modulo 21
        // gives the size back: block 22 is 22 % 21 = 1, which is 8 bytes.
        const uint32_t Size = Sizes[i % (sizeof(Sizes) / sizeof(Sizes[0]))];
        for (uint32_t Byte = 0; Byte < Size; ++Byte)
            ASSERT_EQ(Blocks[i][Byte], Size & 0xFF) << Size << " byte " << Byte;
        // Grown past its size class, then cut back: the first bytes survive both.
        unsigned char* Grown = static_cast<unsigned char*>(basalt::Realloc(Blocks[i], Size * 3 + 300));
        ASSERT_NE(Grown, nullptr) << Size;
        for (uint32_t Byte = 0; Byte < Size; ++Byte)
            ASSERT_EQ(Grown[Byte], Size & 0xFF) << Size << " byte " << Byte;
        unsigned char* Shrunk = static_cast<unsigned char*>(basalt::Realloc(Grown, Size));
        ASSERT_NE(Shrunk, nullptr) << Size;
        for (uint32_t Byte = 0; Byte < Size; ++Byte)
            ASSERT_EQ(Shrunk[Byte], Size & 0xFF) << Size << " byte " << Byte;
        // Realloc may have moved the block, so the old pointer must be replaced before the final
        // frees. Later blocks are checked only after the earlier ones were moved about, which
        // reveals any damage done to them.
        Blocks[i] = Shrunk;
    }
    for (unsigned char* Block : Blocks)
        basalt::Free(Block);
}

// Blocks of mixed sizes made, freed and made again in a shuffled order, so that freed blocks of
// each size are handed out again among new ones, never overlap and keep their bytes.
TEST(Memory, MixedSizesFreedAndMadeAgainNeverOverlap)
{
    struct FLive
    {
        unsigned char* Block;
        uint32_t Size;
        unsigned char Fill;
    };
    std::vector<FLive> Live;
    uint32_t Seed = 12345;
    // A linear congruential generator with a fixed seed, so a failing step number means the same
    // sequence on the next run. The low 8 bits are dropped because they repeat with short periods
    // in such a generator.
    auto Next = [&Seed]() {
        Seed = Seed * 1664525u + 1013904223u;
        return Seed >> 8;
    };
    for (int Step = 0; Step < 20000; ++Step)
    {
        // About one step in three frees a block, so the live set keeps growing. The emptiness test
        // comes first because the index below is taken modulo the number of live blocks.
        if (!Live.empty() && Next() % 3 == 0)
        {
            const size_t At = Next() % Live.size();
            // A copy, because the slot is about to be overwritten.
            const FLive Gone = Live[At];
            for (uint32_t Byte = 0; Byte < Gone.Size; ++Byte)
                ASSERT_EQ(Gone.Block[Byte], Gone.Fill) << "step " << Step << " byte " << Byte;
            basalt::Free(Gone.Block);
            // The last entry fills the gap, which makes removal cheap; the order of Live does not
            // matter until it is sorted at the end.
            Live[At] = Live.back();
            Live.pop_back();
            continue;
        }
        // Mostly sizes past the small blocks' limit, some just either side of either limit.
        const uint32_t Pick = Next() % 8;
        // Pick 0 gives 250 to 265 bytes, pick 1 gives 4090 to 4101, and the other six of eight
        // give 257 to 4096.
        const uint32_t Size = Pick == 0 ? 250 + Next() % 16 : Pick == 1 ? 4090 + Next() % 12 : 257 + Next() % 3840;
        const bool bZeroed = Next() % 2 == 0;
        unsigned char* Block = static_cast<unsigned char*>(bZeroed ? basalt::Calloc(1, Size) : basalt::Malloc(Size));
        ASSERT_NE(Block, nullptr) << Size;
        ASSERT_EQ(reinterpret_cast<uintptr_t>(Block) % alignof(std::max_align_t), 0u) << Size;
        if (bZeroed)
        {
            for (uint32_t Byte = 0; Byte < Size; ++Byte)
                ASSERT_EQ(Block[Byte], 0) << "step " << Step << " byte " << Byte;
        }
        // Since 7 is odd, any 256 steps in a row give 256 different fills: step 0 gives 1, step 1
        // gives 8, step 37 gives 260 - 256 = 4.
        const unsigned char Fill = static_cast<unsigned char>(Step * 7 + 1);
        std::memset(Block, Fill, Size);
        Live.push_back({Block, Size, Fill});
    }
    std::sort(Live.begin(), Live.end(), [](const FLive& A, const FLive& B) { return A.Block < B.Block; });
    for (size_t i = 0; i < Live.size(); ++i)
    {
        if (i > 0)
        {
            // Sizes differ here, so the gap to the next block is measured against the size of the
            // lower one.
            ASSERT_GE(static_cast<size_t>(Live[i].Block - Live[i - 1].Block), Live[i - 1].Size) << i;
        }
        for (uint32_t Byte = 0; Byte < Live[i].Size; ++Byte)
            ASSERT_EQ(Live[i].Block[Byte], Live[i].Fill) << i << " byte " << Byte;
        basalt::Free(Live[i].Block);
    }
}

// Hosts may allocate from several threads at once: no block is handed out twice.
TEST(Memory, ThreadsAllocatingAtOnceGetBlocksOfTheirOwn)
{
    constexpr int Threads = 4;
    constexpr int PerThread = 20000;
    // Sized before the threads start, so each worker changes just its own element and no lock is
    // needed.
    std::vector<std::vector<uint32_t*>> Made(Threads);
    std::vector<std::thread> Workers;
    for (int t = 0; t < Threads; ++t)
    {
        // t is captured by value; by reference it would change under the running threads.
        Workers.emplace_back([&, t] {
            for (int i = 0; i < PerThread; ++i)
            {
                // Small blocks of each class and, now and then, a medium one.
                const uint32_t Size = i % 9 == 8 ? 2088 : 16 + 16 * static_cast<uint32_t>(i % 8);
                uint32_t* Block = static_cast<uint32_t*>(basalt::Malloc(Size));
                if (!Block)
                    continue;
                // The tag names its owner: thread 2 at i = 5 writes 40005, and 40005 / 20000 is 2
                // again. Had two threads been given the same block, the later tag would show the
                // wrong owner for one of them.
                Block[0] = static_cast<uint32_t>(t * PerThread + i);
                Made[t].push_back(Block);
                // Giving back every third block at once mixes frees with allocations on all
                // threads, so blocks also travel between them.
                if (i % 3 == 0)
                {
                    basalt::Free(Made[t].back());
                    Made[t].pop_back();
                }
            }
        });
    }
    for (std::thread& Worker : Workers)
        Worker.join();
    std::set<uint32_t*> Seen;
    for (int t = 0; t < Threads; ++t)
    {
        for (uint32_t* Block : Made[t])
        {
            // The blocks kept were all live together, so the same address appearing twice means it
            // was handed out twice.
            EXPECT_TRUE(Seen.insert(Block).second);
            EXPECT_EQ(Block[0] / PerThread, static_cast<uint32_t>(t));
            basalt::Free(Block);
        }
    }
}

TEST(Memory, ThreadsCallocAtOnceGetZeroedBlocksOfTheirOwn)
{
    // Freed blocks come back dirty and fresh ones are not filled: both paths, under contention.
    constexpr int Threads = 4;
    constexpr int PerThread = 20000;
    std::vector<std::vector<uint32_t*>> Made(Threads);
    std::vector<int> Dirty(Threads, 0);
    std::vector<std::thread> Workers;
    for (int t = 0; t < Threads; ++t)
    {
        Workers.emplace_back([&, t] {
            for (int i = 0; i < PerThread; ++i)
            {
                // The same byte sizes as in the test above, in 4-byte words: 522 words are 2088
                // bytes, and 4 to 32 words are 16 to 128 bytes.
                const uint32_t Words = i % 9 == 8 ? 522 : 4 + 4 * static_cast<uint32_t>(i % 8);
                uint32_t* Block = static_cast<uint32_t*>(basalt::Calloc(Words, sizeof(uint32_t)));
                if (!Block)
                    continue;
                // Counted before the block is written. Each thread has its own counter, and the
                // main thread checks it after the join.
                for (uint32_t w = 0; w < Words; ++w)
                    Dirty[t] += Block[w] != 0;
                // The whole block is filled, so that one freed below comes back dirty. The value
                // is zero just for the first block of thread 0.
                for (uint32_t w = 0; w < Words; ++w)
                    Block[w] = static_cast<uint32_t>(t * PerThread + i);
                Made[t].push_back(Block);
                if (i % 3 == 0)
                {
                    basalt::Free(Made[t].back());
                    Made[t].pop_back();
                }
            }
        });
    }
    for (std::thread& Worker : Workers)
        Worker.join();
    std::set<uint32_t*> Seen;
    for (int t = 0; t < Threads; ++t)
    {
        EXPECT_EQ(Dirty[t], 0);
        for (uint32_t* Block : Made[t])
        {
            EXPECT_TRUE(Seen.insert(Block).second);
            EXPECT_EQ(Block[0] / PerThread, static_cast<uint32_t>(t));
            basalt::Free(Block);
        }
    }
}

// Copy takes the destination's size before the source. When it is too small nothing is copied, not
// even the part that would fit, and the return value is Destination either way, so it does not
// tell whether the copy took place.
TEST(Memory, CopyRefusesATooSmallDestination)
{
    char Destination[8] = "-------";
    EXPECT_EQ(basalt::Copy(Destination, 4, "abcde", 5), Destination);
    EXPECT_STREQ(Destination, "-------");

    EXPECT_EQ(basalt::Copy(Destination, 5, "abcde", 5), Destination);
    EXPECT_STREQ(Destination, "abcde--");

    EXPECT_EQ(basalt::Copy(nullptr, 5, "abcde", 5), nullptr);
    EXPECT_EQ(basalt::Copy(Destination, 5, nullptr, 5), Destination);
}

TEST(Memory, MoveHandlesOverlap)
{
    char Text[] = "abcdef";
    // The text moves up by one over itself. A plain forward byte copy would smear the first letter
    // into "aaaaaa".
    EXPECT_EQ(basalt::Move(Text + 1, 5, Text, 5), Text + 1);
    EXPECT_STREQ(Text, "aabcde");

    char Other[] = "abcdef";
    // The other direction: "cdef" moves to the front and the last two letters stay as they were.
    basalt::Move(Other, 6, Other + 2, 4);
    EXPECT_STREQ(Other, "cdefef");

    char Small[] = "xyz";
    // Like Copy, three bytes into a room of two are refused whole.
    basalt::Move(Small, 2, "abc", 3);
    EXPECT_STREQ(Small, "xyz");
}

TEST(Memory, SetFillsOnlyWithABlockAndASize)
{
    char Block[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(basalt::Set(Block, 'z', 3), Block);
    EXPECT_EQ(std::memcmp(Block, "zzzd", 4), 0);
    EXPECT_EQ(basalt::Set(Block, 'q', 0), Block);
    EXPECT_EQ(std::memcmp(Block, "zzzd", 4), 0);
    EXPECT_EQ(basalt::Set(nullptr, 'q', 4), nullptr);
}

// True means equal, the reverse of memcmp's zero. A null side is false even for a count of 0,
// while two real blocks compared over 0 bytes are equal.
TEST(Memory, CompareIsAYesNoAnswer)
{
    EXPECT_FALSE(basalt::Compare(nullptr, "abc", 0));
    EXPECT_FALSE(basalt::Compare("abc", nullptr, 0));
    EXPECT_TRUE(basalt::Compare("abc", "xyz", 0));
    EXPECT_TRUE(basalt::Compare("abcd", "abcX", 3));
    EXPECT_FALSE(basalt::Compare("abcd", "abcX", 4));
    // Differences in either direction are just "different".
    EXPECT_FALSE(basalt::Compare("b", "a", 1));
    EXPECT_FALSE(basalt::Compare("a", "b", 1));
}

TEST(Memory, SearchFindsTheFirstMatchingByte)
{
    char Block[] = {'a', 'b', '\0', 'b', 'c'};
    // Index 1 wins over the second 'b' at index 3, a zero byte is searched for like any other, and
    // a count of 4 stops just before the 'c' at index 4.
    EXPECT_EQ(basalt::Search(Block, 'b', 5), Block + 1);
    EXPECT_EQ(basalt::Search(Block, 0, 5), Block + 2);
    EXPECT_EQ(basalt::Search(Block, 'c', 4), nullptr);
    // The cast chooses between the const and non-const overloads, which a bare nullptr could not
    // do.
    EXPECT_EQ(basalt::Search(static_cast<void*>(nullptr), 'a', 5), nullptr);

    const char* ConstBlock = Block;
    const void* Found = basalt::Search(static_cast<const void*>(ConstBlock), 'c', 5);
    EXPECT_EQ(Found, ConstBlock + 4);
    EXPECT_EQ(basalt::Search(static_cast<const void*>(nullptr), 'a', 5), nullptr);
}

// The copy belongs to the caller, who gives it back with basalt::Free. An empty string still needs
// one byte for its zero, so it gets a real block and not the zero-size marker; null gives null.
TEST(Memory, StringDupCopiesTheTextAndItsZero)
{
    EXPECT_EQ(basalt::StringDup(nullptr), nullptr);

    char* Copy = basalt::StringDup("Engine.u");
    ASSERT_NE(Copy, nullptr);
    EXPECT_STREQ(Copy, "Engine.u");
    basalt::Free(Copy);

    char* Empty = basalt::StringDup("");
    ASSERT_NE(Empty, nullptr);
    ASSERT_NE(Empty, ZeroSizeMarker);
    EXPECT_EQ(Empty[0], '\0');
    basalt::Free(Empty);
}
