// Strict ordering for the keys of sorted maps keyed by strings: bytes compared as unsigned
// values, a shorter text before a longer one that starts with it.
#pragma once

#include <cstdint>
#include <cstring>

namespace basalt
{

// T is basalt::String or a class derived from it (anything with Data() and Size()).
template <typename T>
struct KeyCompareLess
{
    bool operator()(const T& A, const T& B) const
    {
        const uint32_t SizeA = A.Size();
        const uint32_t SizeB = B.Size();
        const int Order = std::memcmp(A.Data(), B.Data(), SizeA < SizeB ? SizeA : SizeB);
        if (Order != 0)
            return Order < 0;
        return SizeA < SizeB;
    }
};

} // namespace basalt
