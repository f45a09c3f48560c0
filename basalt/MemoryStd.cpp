// Memory helpers over the C runtime.
#include "basalt/Memory.h"

#include <cstdlib>
#include <cstring>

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

void* Malloc(uint32_t Size)
{
    if (Size == 0)
        return Marker();
    return std::malloc(Size);
}

void* Realloc(void* Block, uint32_t Size)
{
    if (Size == 0)
        return Marker();
    if (IsMarker(Block))
        return std::malloc(Size);
    return std::realloc(Block, Size);
}

void* Calloc(uint32_t Count, uint32_t Size)
{
    if (Count == 0 || Size == 0)
        return Marker();
    return std::calloc(Count, Size);
}

void Free(void* Block)
{
    if (IsMarker(Block))
        return;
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
