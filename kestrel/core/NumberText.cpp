// Numbers as text.
#include "kestrel/core/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

// The six-decimal digits of a finite, non-negative float below 2^32, as printf writes them.
// Such a float is a 24-bit integer times a power of two, so the value times 10^6 is exact in
// 64 bits before the shift: shifted and rounded half to even, it is printf's rounding of the
// exact value. Returns the end of the digits, or nullptr for a larger value.
char* WriteSmallFixed6(char* Out, float V)
{
    uint32_t Bits;
    std::memcpy(&Bits, &V, sizeof(Bits));
    const uint32_t Exponent = Bits >> 23;
    if (Exponent >= 127 + 32)
        return nullptr;
    const uint64_t Mantissa = Exponent == 0 ? (Bits & 0x7FFFFFu) : ((Bits & 0x7FFFFFu) | 0x800000u);
    const int Shift = Exponent == 0 ? 149 : 150 - static_cast<int>(Exponent);
    const uint64_t Scaled = Mantissa * 1000000u;
    uint64_t Millionths = 0;
    if (Shift <= 0)
        Millionths = Scaled << -Shift;
    else if (Shift < 64)
    {
        Millionths = Scaled >> Shift;
        const uint64_t Rest = Scaled & ((uint64_t(1) << Shift) - 1);
        const uint64_t Half = uint64_t(1) << (Shift - 1);
        if (Rest > Half || (Rest == Half && (Millionths & 1)))
            ++Millionths;
    }
    char* Cursor = std::to_chars(Out, Out + 24, Millionths / 1000000u).ptr;
    *Cursor++ = '.';
    uint32_t Fraction = static_cast<uint32_t>(Millionths % 1000000u);
    for (int Digit = 5; Digit >= 0; --Digit)
    {
        Cursor[Digit] = static_cast<char>('0' + Fraction % 10);
        Fraction /= 10;
    }
    return Cursor + 6;
}

} // namespace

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
    char* DigitsEnd = WriteSmallFixed6(Digits, std::fabs(V));
    if (!DigitsEnd)
        DigitsEnd = std::to_chars(Digits, Digits + sizeof(Digits), static_cast<double>(std::fabs(V)),
                                  std::chars_format::fixed, 6)
                        .ptr;
    const size_t Length = static_cast<size_t>(DigitsEnd - Digits);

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
