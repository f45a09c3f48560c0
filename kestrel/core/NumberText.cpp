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
    std::memcpy(Out, DigitPairs + 2 * Pair, 2);
}

// The two characters of each pair as a number, the first in the low byte, so that a few
// pairs are joined into one word with shifts.
struct FPairWords
{
    uint16_t Words[100];
};

constexpr FPairWords MakePairWords()
{
    FPairWords Pairs{};
    for (uint32_t Pair = 0; Pair < 100; ++Pair)
        Pairs.Words[Pair] = static_cast<uint16_t>(('0' + Pair / 10) | (('0' + Pair % 10) << 8));
    return Pairs;
}

constexpr FPairWords PairWords = MakePairWords();

uint64_t PairWord(uint32_t Pair)
{
    return PairWords.Words[Pair];
}

// Writes the four bytes of Word, the low byte first.
void StoreHalfWord(char* Out, uint32_t Word)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    Word = __builtin_bswap32(Word);
#endif
    std::memcpy(Out, &Word, sizeof(Word));
}

// Writes the eight bytes of Word, the low byte first.
void StoreWord(char* Out, uint64_t Word)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    Word = __builtin_bswap64(Word);
#endif
    std::memcpy(Out, &Word, sizeof(Word));
}

// The four digits of First and then of Second (both below 10^4) with their leading zeros, the
// first in the low byte: pairs and their digits are split in lanes of one word at once (a
// quotient by 100 below 10^4 is (x * 10486) >> 20, by 10 below 100 is (x * 103) >> 10).
uint64_t FourAndFourDigits(uint32_t First, uint32_t Second)
{
    const uint64_t Halves = First | (static_cast<uint64_t>(Second) << 32);
    const uint64_t Hundreds = ((Halves * 10486u) >> 20) & 0x0000007F0000007Full;
    const uint64_t Pairs = Hundreds | ((Halves - Hundreds * 100u) << 16);
    const uint64_t Tens = ((Pairs * 103u) >> 10) & 0x000F000F000F000Full;
    return (Tens | ((Pairs - Tens * 10u) << 8)) + 0x3030303030303030ull;
}

// The whole part of a finite Absolute below 2^32 and its rest in millionths, rounded as printf
// rounds. The rest is exact (the whole part is at least half the value), and so is its product
// by 10^6 in a double (24 bits times 20): rounded half to even, that product is printf's
// rounding of the exact value. A carry into the whole part only comes below 2^23, where every
// float has a fraction.
void SplitMillionths(float Absolute, uint32_t& Whole, uint32_t& Fraction)
{
    Whole = static_cast<uint32_t>(Absolute);
    Fraction = 0;
    const float Part = Absolute - static_cast<float>(Whole);
    if (Part == 0.0f)
        return;
    const double Scaled = static_cast<double>(Part) * 1e6;
    Fraction = static_cast<uint32_t>(Scaled);
    const double Rest = Scaled - static_cast<double>(Fraction);
    if (Rest > 0.5 || (Rest == 0.5 && (Fraction & 1)))
        ++Fraction;
    if (Fraction == 1000000u)
    {
        Fraction = 0;
        ++Whole;
    }
}

constexpr uint32_t PowersOfTen[10] = {1u, 10u, 100u, 1000u, 10000u, 100000u, 1000000u, 10000000u, 100000000u,
                                      1000000000u};

// printf's text for values from 2^32 on, infinities and NaNs, where speed does not matter.
__attribute__((noinline)) char* WriteLargeFixed6(char* Out, float V, bool bPlus, int Width)
{
    if (Width < 0)
        Width = 0;
    if (Width > static_cast<int>(NumberTextRoom) - 1)
        Width = static_cast<int>(NumberTextRoom) - 1;
    if (!std::isfinite(V))
    {
        // printf's own words for these, padded with spaces.
        const int Written =
            std::snprintf(Out, NumberTextRoom, bPlus ? "%+*.6f" : "%*.6f", Width, static_cast<double>(V));
        return Out + (Written > 0 ? Written : 0);
    }
    char* Cursor = Out;
    if (std::signbit(V))
        *Cursor++ = '-';
    else if (bPlus)
        *Cursor++ = '+';
    char Digits[NumberTextRoom];
    const double Absolute = std::fabs(static_cast<double>(V));
    char* DigitsEnd = std::to_chars(Digits, Digits + sizeof(Digits), Absolute, std::chars_format::fixed, 6).ptr;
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

} // namespace

char* WriteFixed6(char* Out, float V, bool bPlus, int Width)
{
    uint32_t Bits;
    std::memcpy(&Bits, &V, sizeof(Bits));
    const uint32_t Magnitude = Bits & 0x7FFFFFFFu;
    // 2^32 and beyond, infinities and NaNs.
    if (Magnitude >= 0x4F800000u)
        return WriteLargeFixed6(Out, V, bPlus, Width);

    const uint32_t Sign = (Bits >> 31) | static_cast<uint32_t>(bPlus);
    *Out = (Bits >> 31) ? '-' : '+';
    char* Cursor = Out + Sign;

    float Absolute;
    std::memcpy(&Absolute, &Magnitude, sizeof(Absolute));
    uint32_t Whole, Fraction;
    SplitMillionths(Absolute, Whole, Fraction);

    // The whole part takes its digits or, when wider, what the padding leaves for it: zeros
    // padding after the sign are leading zeros of the whole part. Below 2^32 it has at most
    // ten digits, so the text fits in the room.
    if (Width > static_cast<int>(NumberTextRoom) - 1)
        Width = static_cast<int>(NumberTextRoom) - 1;
    const int Field = Width - static_cast<int>(Sign) - 7;
    uint32_t Count = Field > 1 ? static_cast<uint32_t>(Field) : 1;
    while (Count < 10 && Whole >= PowersOfTen[Count])
        ++Count;
    if (Count <= 5)
    {
        // Five digits at once, of which the last Count are kept; the bytes written past them
        // are overwritten by the fraction.
        const uint32_t Rest = Whole % 10000u;
        const uint64_t Five = static_cast<uint64_t>('0' + Whole / 10000u) | (PairWord(Rest / 100u) << 8) |
                              (PairWord(Rest % 100u) << 24);
        StoreWord(Cursor, Five >> (8 * (5 - Count)));
        Cursor += Count;
    }
    else
    {
        Cursor += Count;
        char* Digit = Cursor;
        for (; Count >= 2; Count -= 2)
        {
            Digit -= 2;
            WritePair(Digit, Whole % 100u);
            Whole /= 100u;
        }
        if (Count == 1)
            Digit[-1] = static_cast<char>('0' + Whole);
    }

    // The point and six digits, and one byte past them, which lies inside the room.
    if (Fraction == 0)
    {
        std::memcpy(Cursor, ".0000000", 8);
        return Cursor + 7;
    }
    const uint32_t Hundreds = Fraction / 100u;
    StoreWord(Cursor, static_cast<uint64_t>('.') | (PairWord(Hundreds / 100u) << 8) |
                          (PairWord(Hundreds % 100u) << 24) | (PairWord(Fraction % 100u) << 40));
    return Cursor + 7;
}

char* WriteCoordinate(char* Out, float V)
{
    uint32_t Bits;
    std::memcpy(&Bits, &V, sizeof(Bits));
    const uint32_t Magnitude = Bits & 0x7FFFFFFFu;
    // From 100000 on the whole part takes more than its five places (and infinities, NaNs).
    if (Magnitude >= 0x47C35000u)
        return WriteFixed6(Out, V, true, 13);

    // Below 100000 the carry of the rounding never reaches a sixth place: the float there
    // closest below 100000 is 99999.9921875.
    float Absolute;
    std::memcpy(&Absolute, &Magnitude, sizeof(Absolute));
    uint32_t Whole, Fraction;
    SplitMillionths(Absolute, Whole, Fraction);

    // The sign and the first digit, the point and the first two decimals, the next four digits
    // and the last four decimals; the four and four are made together. The pieces overlap
    // where a later one writes over a byte of an earlier one.
    const uint32_t TenThousands = Whole / 10000u;
    const uint32_t Hundredths = Fraction / 10000u;
    const uint64_t Fours = FourAndFourDigits(Whole - TenThousands * 10000u, Fraction - Hundredths * 10000u);
    StoreHalfWord(Out, ((Bits >> 31) ? '-' : '+') | (('0' + TenThousands) << 8));
    StoreHalfWord(Out + 6, '.' | (static_cast<uint32_t>(PairWord(Hundredths)) << 8));
    StoreHalfWord(Out + 2, static_cast<uint32_t>(Fours));
    StoreHalfWord(Out + 9, static_cast<uint32_t>(Fours >> 32));
    return Out + 13;
}

char* WriteDecimal(char* Out, int32_t V)
{
    return std::to_chars(Out, Out + 12, V).ptr;
}

char* WriteDecimal(char* Out, uint32_t V)
{
    return std::to_chars(Out, Out + 11, V).ptr;
}
