/*
 * Covers basalt's free text functions: comparison without regard to case, upper-casing into a new
 * buffer, and date formatting into a shared one. The comparisons expect exactly -1, 0 or 1, not
 * just a sign. The two kinds of returned text differ in ownership: the upper-cased copy is
 * released by the caller with delete[], the date string is not.
 */
#include "basalt/String.h"

#include <gtest/gtest.h>

#include <cstring>

struct CompareCase
{
    const char* A;
    const char* B;
    int Expected;
};

TEST(Text, Stricmp)
{
    // A null on either side gives 0, the same answer as for equal texts.
    const CompareCase Cases[] = {
        {"abc", "ABC", 0},
        {"abc", "abd", -1},
        {"abd", "ABC", 1},
        {"abc", "abcd", -1},
        {"abcd", "abc", 1},
        {"", "", 0},
        {nullptr, "abc", 0},
        {"abc", nullptr, 0},
        {nullptr, nullptr, 0},
        {"Core.System", "core.SYSTEM", 0},
        // Bytes from 0x80 up are negative and sort below the letters.
        {"\xE9", "a", -1},
        {"a", "\xE9", 1},
        {"\x80", "\xFF", -1},
        // '_' lies between the upper- and lower-case letters; the comparison is on lowered bytes.
        {"_", "A", -1},
    };
    for (const CompareCase& Case : Cases)
    {
        // The fallback text keeps a null pointer from being streamed as a C string.
        EXPECT_EQ(basalt::stricmp(Case.A, Case.B), Case.Expected)
            << (Case.A ? Case.A : "(null)") << " vs " << (Case.B ? Case.B : "(null)");
    }
}

TEST(Text, StrnicmpCountDoesNotBoundTheComparison)
{
    // The first four bytes match, yet the fifth still decides the result. A count of 0 does give
    // 0, as checked below.
    EXPECT_EQ(basalt::strnicmp("NoneX", "None", 4), 1);
    EXPECT_EQ(basalt::strnicmp("None", "NoneX", 4), -1);
    EXPECT_EQ(basalt::strnicmp("none", "NONE", 4), 0);
    EXPECT_EQ(basalt::strnicmp("abc", "xyz", 0), 0);
    EXPECT_EQ(basalt::strnicmp("abc", "ABD", 1), -1);
    EXPECT_EQ(basalt::strnicmp(nullptr, "abc", 3), 0);
    EXPECT_EQ(basalt::strnicmp("abc", nullptr, 3), 0);
}

TEST(Text, StrupperReturnsANewUpperCasedCopy)
{
    const char* Source = "Botpack.u-1_z";
    char* Upper = basalt::strupper(Source);
    ASSERT_NE(Upper, nullptr);
    EXPECT_NE(Upper, Source);
    EXPECT_STREQ(Upper, "BOTPACK.U-1_Z");
    EXPECT_STREQ(Source, "Botpack.u-1_z");
    delete[] Upper;

    char* Empty = basalt::strupper("");
    ASSERT_NE(Empty, nullptr);
    EXPECT_EQ(Empty[0], '\0');
    delete[] Empty;
}

TEST(Text, GetDateString)
{
    const char* Year = basalt::GetDateString("%Y");
    ASSERT_NE(Year, nullptr);
    EXPECT_EQ(std::strlen(Year), 4u);

    // 31 characters and the zero fit; 32 characters do not.
    const char* Fits = basalt::GetDateString("0123456789012345678901234567890");
    ASSERT_NE(Fits, nullptr);
    EXPECT_STREQ(Fits, "0123456789012345678901234567890");
    EXPECT_EQ(basalt::GetDateString("01234567890123456789012345678901"), nullptr);
    // The format has 29 characters but expands to 33, so the limit applies to the output.
    EXPECT_EQ(basalt::GetDateString("%Y-%m-%d %H:%M:%S %Y-%m-%d %H"), nullptr);

    EXPECT_EQ(basalt::GetDateString(""), nullptr);
    EXPECT_EQ(basalt::GetDateString(nullptr), nullptr);

    // One shared buffer: the next call overwrites the previous result.
    const char* First = basalt::GetDateString("first");
    const char* Second = basalt::GetDateString("second");
    EXPECT_EQ(First, Second);
    EXPECT_STREQ(First, "second");
}
