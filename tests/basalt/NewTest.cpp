/*
 * Exercises the global operator new and delete family against basalt's allocator: the marker for
 * zero-byte requests, blocks crossing between new, delete, Malloc and Free, null for oversized
 * requests, and alignment. Each test first probes which runtime supplies the operators and skips
 * itself when it is not basalt, because the expected results are specific to basalt. The one piece
 * of shared state is a constructor counter, reset before it is read.
 */
#include "basalt/Memory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

namespace
{

// Under the sanitizer build the sanitizer runtime supplies its own allocation operators and
// they take precedence over the support library's.
bool OperatorsAreOurs()
{
    // A zero-byte request tells the runtimes apart: basalt's operator answers with one fixed
    // address, which can be compared directly.
    void* Block = ::operator new(0);
    const bool Ours = Block == basalt::ZeroSizeMarker;
    ::operator delete(Block);
    return Ours;
}

// Has to be a macro: GTEST_SKIP returns from the function it is expanded in, so inside a helper it
// would leave the helper and let the test run on.
#define SKIP_UNLESS_OUR_OPERATORS()                                                                \
    do                                                                                             \
    {                                                                                              \
        if (!OperatorsAreOurs())                                                                   \
            GTEST_SKIP() << "operator new(0) did not return ZeroSizeMarker: another runtime (e.g. " \
                            "the sanitizer's) replaces the allocation operators in this build";    \
    } while (0)

int Constructed = 0;

// The user-provided constructor makes element construction observable through the counter. The
// size of one byte makes an array's element count equal to its byte count.
struct Counted
{
    Counted() { ++Constructed; }
    char Byte = 0;
};

// An alignment of 64 exceeds the usual default for new, so plain new expressions on this type pick
// the align_val_t overloads.
struct alignas(64) Wide
{
    char Bytes[64];
};

} // namespace

TEST(New, ZeroByteRequestsYieldTheMarker)
{
    SKIP_UNLESS_OUR_OPERATORS();
    EXPECT_EQ(::operator new(0), basalt::ZeroSizeMarker);
    EXPECT_EQ(::operator new[](0), basalt::ZeroSizeMarker);
    EXPECT_EQ(::operator new(0, std::nothrow), basalt::ZeroSizeMarker);
    EXPECT_EQ(::operator new[](0, std::nothrow), basalt::ZeroSizeMarker);

    // Deleting a zero-byte block releases nothing and must not reach the C runtime.
    char* Empty = new char[0];
    // The cast makes gtest handle the pointer as an address; a char* would be printed as text.
    EXPECT_EQ(static_cast<void*>(Empty), basalt::ZeroSizeMarker);
    delete[] Empty;
    // Held in a volatile so the compiler does not flag the marker as a non-heap address.
    void* volatile Marker = basalt::ZeroSizeMarker;
    ::operator delete(Marker);
    ::operator delete[](Marker);
#if defined(__cpp_sized_deallocation)
    ::operator delete(Marker, std::size_t(0));
    ::operator delete[](Marker, std::size_t(0));
#endif
}

TEST(New, DeleteReachesBasaltFreeAndAcceptsNull)
{
    SKIP_UNLESS_OUR_OPERATORS();
    // Blocks from Malloc may be released with delete and blocks from new with Free.
    void* FromMalloc = basalt::Malloc(16);
    ASSERT_NE(FromMalloc, nullptr);
    ::operator delete(FromMalloc);

    int* FromNew = new int(7);
    ASSERT_NE(FromNew, nullptr);
    EXPECT_EQ(*FromNew, 7);
    // A single int carries no array header, so this is exactly the address that operator new
    // returned.
    basalt::Free(FromNew);

    ::operator delete(nullptr);
    ::operator delete[](nullptr);
    ::operator delete(nullptr, std::nothrow);
    ::operator delete(nullptr, std::align_val_t(64));
}

TEST(New, RequestsBeyond32BitsYieldNullWithoutConstruction)
{
    SKIP_UNLESS_OUR_OPERATORS();
    // 1 << 33 has its low 32 bits clear. A size cut to 32 bits would become 0 and yield the marker
    // instead of null. The volatile hides the constant from the compiler.
    volatile std::size_t Huge = std::size_t(1) << 33;
    EXPECT_EQ(::operator new(Huge), nullptr);
    EXPECT_EQ(::operator new[](Huge), nullptr);
    EXPECT_EQ(::operator new(Huge, std::nothrow), nullptr);
    EXPECT_EQ(::operator new(std::size_t(0x100000000)), nullptr);
    EXPECT_EQ(::operator new(Huge, std::align_val_t(64)), nullptr);
    // This size still fits in 32 bits by itself, but leaves no room there for alignment padding.
    EXPECT_EQ(::operator new(std::size_t(0xFFFFFFFF), std::align_val_t(64)), nullptr);

    // A null result runs no constructor.
    Constructed = 0;
    Counted* Many = new Counted[Huge];
    EXPECT_EQ(Many, nullptr);
    EXPECT_EQ(Constructed, 0);
    delete[] Many;
}

TEST(New, AlignedForms)
{
    SKIP_UNLESS_OUR_OPERATORS();
    for (std::size_t Alignment : {std::size_t(1), std::size_t(8), std::size_t(32), std::size_t(64), std::size_t(4096)})
    {
        for (std::size_t Size : {std::size_t(0), std::size_t(1), std::size_t(100)})
        {
            void* Block = ::operator new(Size, std::align_val_t(Alignment));
            ASSERT_NE(Block, nullptr);
            // Unlike the plain forms, an aligned request for zero bytes gives a real block.
            EXPECT_NE(Block, basalt::ZeroSizeMarker);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(Block) % Alignment, 0u) << Alignment;
            std::memset(Block, 0xAB, Size);
#if defined(__cpp_sized_deallocation)
            ::operator delete(Block, Size, std::align_val_t(Alignment));
#else
            ::operator delete(Block, std::align_val_t(Alignment));
#endif
        }
    }

    void* Array = ::operator new[](48, std::align_val_t(32), std::nothrow);
    ASSERT_NE(Array, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(Array) % 32, 0u);
    ::operator delete[](Array, std::align_val_t(32), std::nothrow);

    // Not a power of two.
    volatile std::size_t Odd = 48;
    // 48 is 32 + 16, two bits set, so the request fails with null.
    EXPECT_EQ(::operator new(16, std::align_val_t(Odd), std::nothrow), nullptr);

    Wide* One = new Wide;
    ASSERT_NE(One, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(One) % 64, 0u);
    delete One;

    // Wide has a trivial destructor, so no element count precedes the array and the first element
    // sits at the start of the block.
    Wide* Several = new Wide[3];
    ASSERT_NE(Several, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(Several) % 64, 0u);
    delete[] Several;
}
