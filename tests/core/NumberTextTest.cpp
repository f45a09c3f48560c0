// Numbers as text: the same bytes as the printf forms they stand in for.
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kestrel/core/NumberText.h"

namespace
{

std::string Fixed(float V, bool bPlus, int Width)
{
    char Text[NumberTextRoom];
    return std::string(Text, WriteFixed6(Text, V, bPlus, Width));
}

std::string Printf(const char* Format, float V)
{
    char Text[512];
    std::snprintf(Text, sizeof(Text), Format, static_cast<double>(V));
    return Text;
}

float FromBits(uint32_t Bits)
{
    float V;
    std::memcpy(&V, &Bits, sizeof(V));
    return V;
}

std::string Coordinate(float V)
{
    char Text[NumberTextRoom];
    return std::string(Text, WriteCoordinate(Text, V));
}

// Both forms of float text in use: property values ("%f") and level coordinates ("%+013.6f"),
// the latter both ways.
void ExpectSameAsPrintf(float V)
{
    ASSERT_EQ(Fixed(V, false, 0), Printf("%f", V)) << std::hexfloat << V;
    const std::string Expected = Printf("%+013.6f", V);
    ASSERT_EQ(Fixed(V, true, 13), Expected) << std::hexfloat << V;
    ASSERT_EQ(Coordinate(V), Expected) << std::hexfloat << V;
}

} // namespace

TEST(NumberTextTest, FloatsWriteTheDigitsOfPrintf)
{
    const float Inf = std::numeric_limits<float>::infinity();
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> Edges = {0.0f, -0.0f, 1.0f, -1.0f, 1.5f, 0.1f, -0.1f, 1e-7f, -1e-7f, 4.9999995e-7f, 5e-7f,
                                5.0000006e-7f, 0.0078125f, -0.0078125f, 0.0234375f, 2.5e-6f, 99999.99f, 99999.9999f,
                                -99999.9999f, 123456.789f, 1e10f, 16777216.0f, 16777217.0f, FLT_MIN, -FLT_MIN,
                                FLT_TRUE_MIN, -FLT_TRUE_MIN, FLT_MAX, -FLT_MAX, FLT_EPSILON, Inf, -Inf, NaN, -NaN,
                                0.9999996f, 0.9999995f, 9.9999995e-7f, 4294967040.0f, 4294967296.0f,
                                4294967808.0f, 2147483648.0f};
    // Exact halves at the sixth decimal (m / 2^k with the tie at the seventh digit), both ways.
    for (int k = 7; k <= 24; ++k)
        for (int m = 1; m < 64; m += 2)
            Edges.push_back(std::ldexp(static_cast<float>(m), -k));
    for (float V : Edges)
    {
        ExpectSameAsPrintf(V);
        ExpectSameAsPrintf(-V);
    }

    // A spread over every exponent and sign: one bit pattern in 7919.
    for (uint64_t Bits = 0; Bits <= 0xFFFFFFFFull; Bits += 7919)
        ExpectSameAsPrintf(FromBits(static_cast<uint32_t>(Bits)));

    // Narrower widths and other paddings than the two in use still pad like printf.
    EXPECT_EQ(Fixed(-2.5f, true, 3), Printf("%+03.6f", -2.5f));
    EXPECT_EQ(Fixed(2.5f, false, 20), Printf("%020.6f", 2.5f));
    EXPECT_EQ(Fixed(Inf, true, 13), "         +inf");
}

TEST(NumberTextTest, FloatsPadLikePrintfAtEveryWidth)
{
    // The whole part, its sign and the padding share the width: every width from none to past
    // the longest whole part, with and without the sign, over values of every digit count.
    std::vector<float> Values = {0.0f, -0.0f, 0.5f, -0.5f, 9.9999995f, 9.9999996f, -9.9999996f, 99999.99f,
                                 -99999.996f, 1234567.9f, 4294967040.0f, -4294967040.0f, 4294967296.0f, 3e-7f,
                                 -3e-7f, FLT_TRUE_MIN, -FLT_TRUE_MIN, 1e20f, -1e20f};
    for (uint32_t Bits = 0; Bits < 0x4F800000u; Bits += 999983)
    {
        Values.push_back(FromBits(Bits));
        Values.push_back(-FromBits(Bits));
    }
    char Expected[512];
    for (float V : Values)
        for (int Width = 0; Width <= 24; ++Width)
        {
            std::snprintf(Expected, sizeof(Expected), "%+0*.6f", Width, static_cast<double>(V));
            ASSERT_EQ(Fixed(V, true, Width), Expected) << std::hexfloat << V << " width " << Width;
            std::snprintf(Expected, sizeof(Expected), "%0*.6f", Width, static_cast<double>(V));
            ASSERT_EQ(Fixed(V, false, Width), Expected) << std::hexfloat << V << " width " << Width;
        }
    // The widest width the room takes.
    std::snprintf(Expected, sizeof(Expected), "%+063.6f", -1.25);
    EXPECT_EQ(Fixed(-1.25f, true, 63), Expected);
    EXPECT_EQ(Fixed(-1.25f, true, 200), Expected);
}

TEST(NumberTextTest, LevelCoordinatesWriteTheDigitsOfPrintf)
{
    // Map coordinates lie below 2^17 and mostly carry few bits after the point: every float
    // there whose low mantissa bits are a spread pattern, and a pseudo-random spread of others.
    uint32_t State = 12345;
    for (int i = 0; i < 300000; ++i)
    {
        State = State * 1664525u + 1013904223u;
        const float V = FromBits(State & 0xC7FFFFFFu);
        ExpectSameAsPrintf(V);
    }
    for (uint32_t Bits = 0x3F800000u; Bits < 0x48000000u; Bits += 0x1FFF)
        ExpectSameAsPrintf(FromBits(Bits));
    // Whole parts of every digit count with fractions that end on a tie at the seventh decimal
    // or lie just below the next whole number (the rounding carries into the whole part).
    for (float Whole : {0.0f, 1.0f, 9.0f, 10.0f, 99.0f, 999.0f, 4095.0f, 9999.0f, 65535.0f, 99998.0f, 99999.0f})
    {
        for (int k = 1; k <= 24; ++k)
            for (int m = 1; m < (1 << (k < 6 ? k : 6)); m += 2)
            {
                const double Exact = static_cast<double>(Whole) + std::ldexp(static_cast<double>(m), -k);
                if (static_cast<double>(static_cast<float>(Exact)) == Exact)
                    ExpectSameAsPrintf(static_cast<float>(Exact));
            }
        float Below = Whole + 1.0f;
        for (int Step = 0; Step < 64; ++Step)
        {
            Below = std::nextafter(Below, 0.0f);
            ExpectSameAsPrintf(Below);
            ExpectSameAsPrintf(-Below);
        }
    }
    // Around 100000, where the five places of the whole part run out, every float both ways.
    for (uint32_t Bits = 0x47C35000u - 4096; Bits < 0x47C35000u + 4096; ++Bits)
    {
        ExpectSameAsPrintf(FromBits(Bits));
        ExpectSameAsPrintf(-FromBits(Bits));
    }
}

TEST(NumberTextTest, IntegersWriteTheDigitsOfPrintf)
{
    for (int32_t V : {0, 1, -1, 9, 10, -9, -10, 65535, -32768, 123456789, INT_MAX, INT_MIN})
    {
        char Text[12];
        char Expected[16];
        std::snprintf(Expected, sizeof(Expected), "%d", V);
        EXPECT_EQ(std::string(Text, WriteDecimal(Text, V)), Expected);
        EXPECT_EQ(std::string(Text, WriteDecimalInPlace(Text, V)), Expected);
    }
    for (uint32_t V : {0u, 7u, 255u, 4294967295u})
    {
        char Text[11];
        char Expected[16];
        std::snprintf(Expected, sizeof(Expected), "%u", V);
        EXPECT_EQ(std::string(Text, WriteDecimal(Text, V)), Expected);
    }
}
