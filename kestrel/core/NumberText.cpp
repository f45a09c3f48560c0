// Numbers as text.
#include "kestrel/core/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

// "00" to "99": two digits per step.
constexpr char DigitPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                              "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                              "8081828384858687888990919293949596979899";

void WritePair(char* Out, uint32_t Pair)
{
    Out[0] = DigitPairs[2 * Pair];
    Out[1] = DigitPairs[2 * Pair + 1];
}

// The value times 10^6, rounded as printf rounds, for a finite non-negative float below 2^32;
// false for a larger value. Such a float is a 24-bit integer times a power of two, so the
// value times 10^6 is exact in 64 bits before the shift: shifted and rounded half to even, it
// is printf's rounding of the exact value.
bool SmallMillionths(float V, uint64_t& Millionths)
{
    uint32_t Bits;
    std::memcpy(&Bits, &V, sizeof(Bits));
    const uint32_t Exponent = Bits >> 23;
    if (Exponent >= 127 + 32)
        return false;
    const uint64_t Mantissa = Exponent == 0 ? (Bits & 0x7FFFFFu) : ((Bits & 0x7FFFFFu) | 0x800000u);
    const int Shift = Exponent == 0 ? 149 : 150 - static_cast<int>(Exponent);
    const uint64_t Scaled = Mantissa * 1000000u;
    Millionths = 0;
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
    return true;
}

uint32_t DecimalDigits(uint32_t V)
{
    uint32_t Count = 1;
    for (; V >= 100; V /= 100)
        Count += 2;
    return V >= 10 ? Count + 1 : Count;
}

// Digits of V, Count of them, ending at End (written backwards, two at a time).
void WriteDigitsBackwards(char* End, uint32_t V, uint32_t Count)
{
    while (Count >= 2)
    {
        End -= 2;
        WritePair(End, V % 100);
        V /= 100;
        Count -= 2;
    }
    if (Count == 1)
        End[-1] = static_cast<char>('0' + V);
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

    char* Cursor = Out;
    if (std::signbit(V))
        *Cursor++ = '-';
    else if (bPlus)
        *Cursor++ = '+';

    uint64_t Millionths = 0;
    if (!SmallMillionths(std::fabs(V), Millionths))
    {
        char Digits[NumberTextRoom];
        char* DigitsEnd = std::to_chars(Digits, Digits + sizeof(Digits), static_cast<double>(std::fabs(V)),
                                        std::chars_format::fixed, 6)
                              .ptr;
        const size_t Length = static_cast<size_t>(DigitsEnd - Digits);
        const size_t Used = static_cast<size_t>(Cursor - Out) + Length;
        if (static_cast<size_t>(Width) > Used)
        {
            std::memset(Cursor, '0', static_cast<size_t>(Width) - Used);
            Cursor += static_cast<size_t>(Width) - Used;
        }
        std::memcpy(Cursor, Digits, Length);
        return Cursor + Length;
    }

    // Below 2^32 the whole part has at most ten digits: the text fits in the room, and so do
    // sixteen zeros written at once for the padding.
    const uint32_t Whole = static_cast<uint32_t>(Millionths / 1000000u);
    const uint32_t Fraction = static_cast<uint32_t>(Millionths % 1000000u);
    const uint32_t WholeDigits = DecimalDigits(Whole);
    const int Pad = Width - (static_cast<int>(Cursor - Out) + static_cast<int>(WholeDigits) + 7);
    if (Pad > 16)
    {
        std::memset(Cursor, '0', static_cast<size_t>(Pad));
        Cursor += Pad;
    }
    else if (Pad > 0)
    {
        std::memcpy(Cursor, "0000000000000000", 16);
        Cursor += Pad;
    }
    Cursor += WholeDigits;
    WriteDigitsBackwards(Cursor, Whole, WholeDigits);
    *Cursor = '.';
    WritePair(Cursor + 1, Fraction / 10000u);
    WritePair(Cursor + 3, Fraction / 100u % 100u);
    WritePair(Cursor + 5, Fraction % 100u);
    return Cursor + 7;
}

char* WriteDecimal(char* Out, int32_t V)
{
    return std::to_chars(Out, Out + 12, V).ptr;
}

char* WriteDecimal(char* Out, uint32_t V)
{
    return std::to_chars(Out, Out + 11, V).ptr;
}
