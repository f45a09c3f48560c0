// Numbers as text.
#include "kestrel/core/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

char* WriteFixed6(char* Out, float V, bool bPlus, int Width)
{
    if (Width < 0)
        Width = 0;
    if (Width > static_cast<int>(NumberTextRoom) - 1)
        Width = static_cast<int>(NumberTextRoom) - 1;
    if (!std::isfinite(V))
    {
        // printf's own words for these, padded with spaces.
        const int Written = std::snprintf(Out, NumberTextRoom, bPlus ? "%+*.6f" : "%*.6f", Width, static_cast<double>(V));
        return Out + (Written > 0 ? Written : 0);
    }

    char Digits[NumberTextRoom];
    const std::to_chars_result Result =
        std::to_chars(Digits, Digits + sizeof(Digits), static_cast<double>(std::fabs(V)), std::chars_format::fixed, 6);
    const size_t Length = static_cast<size_t>(Result.ptr - Digits);

    char* Cursor = Out;
    if (std::signbit(V))
        *Cursor++ = '-';
    else if (bPlus)
        *Cursor++ = '+';
    const size_t Used = static_cast<size_t>(Cursor - Out) + Length;
    if (static_cast<size_t>(Width) > Used)
    {
        std::memset(Cursor, '0', static_cast<size_t>(Width) - Used);
        Cursor += static_cast<size_t>(Width) - Used;
    }
    std::memcpy(Cursor, Digits, Length);
    return Cursor + Length;
}

char* WriteDecimal(char* Out, int32_t V)
{
    return std::to_chars(Out, Out + 12, V).ptr;
}

char* WriteDecimal(char* Out, uint32_t V)
{
    return std::to_chars(Out, Out + 11, V).ptr;
}
