// The global allocation operators of both libraries. Every new ends in basalt::Malloc and
// every delete in basalt::Free, so a zero-byte new yields ZeroSizeMarker and an exhausted
// heap yields null instead of an exception (the build uses -fcheck-new so that a null
// result runs no constructor).
#include "basalt/Memory.h"

#include <cstddef>
#include <cstdint>
#include <new>

namespace
{

constexpr std::size_t MaxBlockSize = 0xFFFFFFFF;

void* AllocateBlock(std::size_t Size)
{
    // Malloc takes 32-bit sizes; a larger request must fail, not be cut short.
    if (Size > MaxBlockSize)
        return nullptr;
    return basalt::Malloc(static_cast<uint32_t>(Size));
}

// Over-aligned blocks: allocate room for the alignment slack and one pointer, align inside
// that block and keep the address Malloc gave just below the aligned start.
void* AllocateAligned(std::size_t Size, std::align_val_t Alignment)
{
    std::size_t Align = static_cast<std::size_t>(Alignment);
    if (Align == 0 || (Align & (Align - 1)) != 0)
        return nullptr;
    if (Align < alignof(void*))
        Align = alignof(void*);

    const std::size_t Extra = Align - 1 + sizeof(void*);
    if (Extra > MaxBlockSize || Size > MaxBlockSize - Extra)
        return nullptr;

    void* Raw = basalt::Malloc(static_cast<uint32_t>(Size + Extra));
    if (!Raw)
        return nullptr;

    const uintptr_t Start = reinterpret_cast<uintptr_t>(Raw) + sizeof(void*);
    const uintptr_t Aligned = (Start + (Align - 1)) & ~static_cast<uintptr_t>(Align - 1);
    reinterpret_cast<void**>(Aligned)[-1] = Raw;
    return reinterpret_cast<void*>(Aligned);
}

void FreeAligned(void* Block)
{
    if (!Block)
        return;
    basalt::Free(static_cast<void**>(Block)[-1]);
}

} // namespace

void* operator new(std::size_t Size)
{
    return AllocateBlock(Size);
}

void* operator new[](std::size_t Size)
{
    return AllocateBlock(Size);
}

void* operator new(std::size_t Size, const std::nothrow_t&) noexcept
{
    return AllocateBlock(Size);
}

void* operator new[](std::size_t Size, const std::nothrow_t&) noexcept
{
    return AllocateBlock(Size);
}

void operator delete(void* Block) noexcept
{
    basalt::Free(Block);
}

void operator delete[](void* Block) noexcept
{
    basalt::Free(Block);
}

void operator delete(void* Block, std::size_t) noexcept
{
    basalt::Free(Block);
}

void operator delete[](void* Block, std::size_t) noexcept
{
    basalt::Free(Block);
}

void operator delete(void* Block, const std::nothrow_t&) noexcept
{
    basalt::Free(Block);
}

void operator delete[](void* Block, const std::nothrow_t&) noexcept
{
    basalt::Free(Block);
}

void* operator new(std::size_t Size, std::align_val_t Alignment)
{
    return AllocateAligned(Size, Alignment);
}

void* operator new[](std::size_t Size, std::align_val_t Alignment)
{
    return AllocateAligned(Size, Alignment);
}

void* operator new(std::size_t Size, std::align_val_t Alignment, const std::nothrow_t&) noexcept
{
    return AllocateAligned(Size, Alignment);
}

void* operator new[](std::size_t Size, std::align_val_t Alignment, const std::nothrow_t&) noexcept
{
    return AllocateAligned(Size, Alignment);
}

void operator delete(void* Block, std::align_val_t) noexcept
{
    FreeAligned(Block);
}

void operator delete[](void* Block, std::align_val_t) noexcept
{
    FreeAligned(Block);
}

void operator delete(void* Block, std::size_t, std::align_val_t) noexcept
{
    FreeAligned(Block);
}

void operator delete[](void* Block, std::size_t, std::align_val_t) noexcept
{
    FreeAligned(Block);
}

void operator delete(void* Block, std::align_val_t, const std::nothrow_t&) noexcept
{
    FreeAligned(Block);
}

void operator delete[](void* Block, std::align_val_t, const std::nothrow_t&) noexcept
{
    FreeAligned(Block);
}
