// Text gathered for a file: the same bytes as printf, across buffer flushes and for the level
// coordinates whose recent texts are kept.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "basalt/FileStream.h"
#include "kestrel/core/TextOut.h"
#include "support/TestSupport.h"

namespace
{

float FromBits(uint32_t Bits)
{
    float V;
    std::memcpy(&V, &Bits, sizeof(V));
    return V;
}

} // namespace

TEST(TextOutTest, CoordinatesWriteTheDigitsOfPrintfWhetherKeptOrNot)
{
    // Values that come round again (kept texts), values that share a slot and push each other
    // out, values whose text is too long to keep, and the two zeros and other edges.
    std::vector<float> Values = {0.0f, -0.0f, 0.0f, -0.0f, 1.0f, -1.0f, 64.0f, -64.0f, 64.0f, 0.5f, -0.25f,
                                 99999.99f, 100000.0f, -100000.0f, 1e9f, -1e9f, 1e9f, 4294967040.0f, 1e20f,
                                 -1e20f, 1e20f, FLT_TRUE_MIN, -FLT_TRUE_MIN, FLT_MAX, -FLT_MAX,
                                 std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    uint32_t State = 7;
    for (int i = 0; i < 20000; ++i)
    {
        State = State * 1664525u + 1013904223u;
        // A grid of few values with some spread ones between: most come round again soon.
        if (State & 0x10000)
            Values.push_back(static_cast<float>(static_cast<int>((State >> 20) % 64) - 32) * 16.0f);
        else
            Values.push_back(FromBits(State & 0xC7FFFFFFu));
        if (i % 1000 == 0)
            Values.push_back(Values[Values.size() / 2]);
    }

    TempDir Dir;
    const std::string Path = Dir.File("coordinates.txt");
    std::string Expected;
    {
        basalt::FileStreamOut File;
        ASSERT_EQ(File.Open(Path.c_str()), 0);
        FTextOut Text(File);
        char Line[512];
        // Three at a time, as a vector line writes them, in every order.
        for (size_t i = 0; i + 3 <= Values.size(); ++i)
        {
            const float X = Values[i], Y = Values[(i * 7) % Values.size()], Z = Values[i + 2];
            char* At = Text.Claim(FTextOut::CoordinatesRoom + 1);
            At = Text.WriteCoordinates(At, X, Y, Z);
            *At++ = ';';
            Text.Commit(At);
            std::snprintf(Line, sizeof(Line), "%+013.6f,%+013.6f,%+013.6f;", static_cast<double>(X),
                          static_cast<double>(Y), static_cast<double>(Z));
            Expected += Line;
        }
        EXPECT_TRUE(Text.Flush());
    }
    ASSERT_GT(Expected.size(), 100000u); // many buffers' worth
    EXPECT_EQ(ReadFileText(Path), Expected);
}
