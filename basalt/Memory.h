// Memory helpers: thin, forgiving wrappers around the C runtime heap and memory functions.
// Sizes are unsigned 32-bit values.
#pragma once

#include <cstdint>

namespace basalt
{

// Requests of zero bytes get this address instead of a block. It is not null, owns no
// storage and must never be read or written through; Free and Realloc recognise it.
constexpr uintptr_t ZeroSizeMarkerAddress = 0x15B0B15F;
inline void* const ZeroSizeMarker = reinterpret_cast<void*>(ZeroSizeMarkerAddress);

// Size 0 yields ZeroSizeMarker; otherwise malloc, null when the heap is exhausted.
void* Malloc(uint32_t Size);

// Size 0 yields ZeroSizeMarker and leaves Block allocated. A null Block (or ZeroSizeMarker)
// allocates a new block.
void* Realloc(void* Block, uint32_t Size);

// Zero-filled block; either argument 0 yields ZeroSizeMarker.
void* Calloc(uint32_t Count, uint32_t Size);

// Releases a block from Malloc, Realloc, Calloc or StringDup. Null and ZeroSizeMarker are
// accepted and release nothing.
void Free(void* Block);

// Copies SourceSize bytes only when DestinationSize is at least SourceSize; otherwise copies
// nothing. The ranges must not overlap. Returns Destination either way.
void* Copy(void* Destination, uint32_t DestinationSize, const void* Source, uint32_t SourceSize);

// As Copy, for ranges that may overlap.
void* Move(void* Destination, uint32_t DestinationSize, const void* Source, uint32_t SourceSize);

// Fills Size bytes with the byte Value when Block is not null. Returns Block.
void* Set(void* Block, int Value, uint32_t Size);

// True when both pointers are non-null and the first Size bytes are equal (Size 0 is equal).
bool Compare(const void* A, const void* B, uint32_t Size);

// First byte equal to Value among the first Size bytes, or null.
void* Search(void* Block, int Value, uint32_t Size);
const void* Search(const void* Block, int Value, uint32_t Size);

// Copy of Text on the C runtime heap (release with Free); null for a null Text or when the
// heap is exhausted.
char* StringDup(const char* Text);

} // namespace basalt
