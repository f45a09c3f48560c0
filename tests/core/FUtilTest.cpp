// Logging, names, the engine string and the package-stream encodings.
#include <cctype>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kestrel/core/FUtil.h"
#include "kestrel/core/USystem.h"
#include "kestrel/object/UObject.h"
#include "support/PackageBuilder.h"
#include "support/TestSupport.h"

using Bytes = std::vector<uint8_t>;

namespace
{

using FUtilTest = NamesTest;

// Pairs a value with its exact stored bytes, so reader and writer are checked against fixed data
// and not merely against each other.
struct CompactCase
{
    int32_t Value;
    Bytes Encoded;
};

// The first byte holds the sign in 0x80, a continuation flag in 0x40 and six value bits; later
// bytes hold a continuation flag in 0x80 and seven value bits, lowest bits first. So -64 becomes
// 0xC0 0x01: sign and continuation over six zero bits, then 1 << 6. Rows sit on both sides of the
// steps from one byte to two at 64 and from two to three at 8192.
const CompactCase CompactTable[] = {
    {0, {0x00}},
    {-1, {0x81}},
    {63, {0x3F}},
    {64, {0x40, 0x01}},
    {-64, {0xC0, 0x01}},
    {8191, {0x7F, 0x7F}},
    {8192, {0x40, 0x80, 0x01}},
    {134217728, {0x40, 0x80, 0x80, 0x80, 0x01}},
    {2147483647, {0x7F, 0xFF, 0xFF, 0xFF, 0x0F}},
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Compact index
// ---------------------------------------------------------------------------------------------

TEST_F(FUtilTest, CompactIndexTableBothWays)
{
    for (const CompactCase& Case : CompactTable)
    {
        SCOPED_TRACE(Case.Value);
        Bytes Written = WrittenBytes(69, [&](FPackageFileOut& Out) {
            FCompactIndex Index;
            Index.Value = Case.Value;
            Out << Index;
        });
        EXPECT_EQ(Written, Case.Encoded);
        // EncodeCompact supplies expected bytes in later tests, so it is held to the same table
        // here.
        EXPECT_EQ(EncodeCompact(Case.Value), Case.Encoded);

        BytesStream Stream(Case.Encoded);
        FCompactIndex Read;
        // A starting value that is not in the table shows that the read really assigned the
        // result.
        Read.Value = 12345;
        LogCapture Log;
        Stream.In() >> Read;
        EXPECT_EQ(Read.Value, Case.Value);
        EXPECT_EQ(Stream.Position(), Case.Encoded.size());
        EXPECT_EQ(Log.Text(), "");
    }
}

TEST_F(FUtilTest, CompactIndexRoundTripsAtEveryLengthBoundary)
{
    // Lengths change where the value bits run out: 6, then 13, 20 and 27. (1 << 20) - 1 is the
    // last value of three bytes and 1 << 20 the first of four; 1 << 27 is the first of five.
    // INT_MIN is included because its magnitude does not fit in an int32_t.
    const int32_t Values[] = {1, -63, 65, 8193, (1 << 20) - 1, 1 << 20, -(1 << 20), (1 << 27) - 1, 1 << 27,
                              -(1 << 27), INT_MAX - 1, INT_MIN + 1, INT_MIN};
    for (int32_t Value : Values)
    {
        SCOPED_TRACE(Value);
        Bytes Written = WrittenBytes(69, [&](FPackageFileOut& Out) {
            FCompactIndex Index;
            Index.Value = Value;
            Out << Index;
        });
        EXPECT_EQ(Written, EncodeCompact(Value));

        // At the end of the file, and followed by more bytes than an index can take.
        for (size_t Padding : {size_t(0), size_t(FCompactIndex::MaxBytes)})
        {
            Bytes Input = Written;
            // 0xFF has the continuation bit set, so a reader that ran past the last byte of the
            // index would keep consuming padding and fail the position check.
            Input.insert(Input.end(), Padding, 0xFF);
            BytesStream Stream(Input);
            FCompactIndex Read;
            Stream.In() >> Read;
            EXPECT_EQ(Read.Value, Value);
            EXPECT_EQ(Stream.Position(), Written.size());
        }
    }
}

TEST_F(FUtilTest, CompactIndexCutShortKeepsUnsignedPartialValueAndWarnsOnce)
{
    struct Case
    {
        Bytes Input;
        int32_t Expected;
    };
    // Each input ends while its last byte, if it has one, still promises another. The bits read so
    // far are kept: 0x7F 0xFF gives 63 + 127 * 64 = 8191. The sign is not applied to a partial
    // value, so 0xC1 yields 1 and not -1.
    const Case Cases[] = {
        {{}, 0},
        {{0xC1}, 1},                            // sign bit set, but the partial value has no sign
        {{0x7F, 0xFF}, 0x3F | (0x7F << 6)},
        {{0x40, 0x80, 0x80, 0x80}, 0},          // the fifth byte is missing
    };
    for (const Case& C : Cases)
    {
        SCOPED_TRACE(C.Input.size());
        BytesStream Stream(C.Input);
        FCompactIndex Read;
        // With empty input the result must become 0, so the old 99 may not survive a failed read.
        Read.Value = 99;
        LogCapture Log;
        Stream.In() >> Read;
        EXPECT_EQ(Read.Value, C.Expected);
        // Comparing the whole captured text also proves that the warning appears once and not once
        // per missing byte.
        EXPECT_EQ(Log.Text(), "[W] Failed to read byte for FCompactIndex\n");
    }
}

// ---------------------------------------------------------------------------------------------
// Counted strings
// ---------------------------------------------------------------------------------------------

TEST_F(FUtilTest, CountedStringStopsAtZeroAndLeavesTheRest)
{
    // The count of 4 covers 'A', 'B', the zero and 0x43, but reading ends at the zero. The
    // position is then 1 count byte plus 3 text bytes, and 0x43 is left for the next read.
    BytesStream Stream({0x04, 0x41, 0x42, 0x00, 0x43});
    FString Text;
    Stream.In() >> Text;
    EXPECT_STREQ(Text.Data(), "AB");
    EXPECT_EQ(Stream.Position(), 4u);
}

TEST_F(FUtilTest, CountedStringWithNoPositiveCountReadsNothingMore)
{
    // 0x00 decodes to a count of 0 and 0x81 to -1. Both give an empty string, and the 0x41 behind
    // the count stays unread.
    for (const Bytes& Input : {Bytes{0x00, 0x41}, Bytes{0x81, 0x41}})
    {
        BytesStream Stream(Input);
        FString Text;
        Stream.In() >> Text;
        EXPECT_TRUE(Text.IsEmpty());
        EXPECT_EQ(Stream.Position(), 1u);
    }
}

TEST_F(FUtilTest, CountedStringLongerThanTheFileKeepsWhatWasThere)
{
    // The count claims 2^31 - 1 bytes; only "ab" follows.
    Bytes Input = EncodeCompact(INT_MAX);
    Input.push_back('a');
    Input.push_back('b');
    BytesStream Stream(Input);
    FString Text;
    Stream.In() >> Text;
    // The result is bounded by the bytes present, not by the claimed count, and is still
    // terminated although the file holds no zero.
    EXPECT_STREQ(Text.Data(), "ab");
}

TEST_F(FUtilTest, CountedStringWriteAndReadBack)
{
    Bytes Written = WrittenBytes(69, [](FPackageFileOut& Out) {
        FString Text("abc");
        Out << Text;
    });
    // The stored count includes the terminating zero, hence 4 for three characters.
    EXPECT_EQ(Written, (Bytes{0x04, 0x61, 0x62, 0x63, 0x00}));

    BytesStream Stream(Written);
    FString Text;
    Stream.In() >> Text;
    EXPECT_STREQ(Text.Data(), "abc");
    EXPECT_EQ(Stream.Position(), Written.size());
}

// ---------------------------------------------------------------------------------------------
// Name entries
// ---------------------------------------------------------------------------------------------

TEST_F(FUtilTest, NameEntryReadsBothEncodings)
{
    // The format changes at version 64, so 63 and 64 test the two sides of that step.
    for (int Version : {61, 63, 64, 69})
    {
        SCOPED_TRACE(Version);
        ByteWriter W;
        W.NameEntry("Core", 0x12345678, Version).NameEntry("Engine", 7, Version);
        // Two flag words take 8 bytes, and the texts with their zeros take 5 and 7, which makes
        // 20. From version 64 on, each entry has one more byte for its count, which makes 22.
        if (Version < 64)
            EXPECT_EQ(W.Size(), 2 * 4 + 5 + 7u);  // zero-terminated text, then flags
        else
            EXPECT_EQ(W.Size(), 2 * 5 + 5 + 7u);  // count, text with zero, then flags

        BytesStream Stream(W.Bytes(), Version);
        FNameEntry First, Second;
        Stream.In() >> First >> Second;
        EXPECT_STREQ(First.Data, "Core");
        EXPECT_EQ(First.Flags, 0x12345678);
        // The stored hash ignores case, so the entry "Core" must match the hash of "CORE".
        EXPECT_EQ(First.Hash, FHash::Compute("CORE"));
        EXPECT_STREQ(Second.Data, "Engine");
        EXPECT_EQ(Second.Flags, 7);
        EXPECT_EQ(Stream.Position(), W.Size());
    }
}

TEST_F(FUtilTest, NameEntryWithCountOutsideOneTo63KeepsEmptyTextAndReadsFlags)
{
    // 64 is the first count too large, since the entry holds 63 characters and a zero. For a
    // rejected count the flags are expected right behind it, with no text skipped.
    for (int32_t Count : {0, 64, -3})
    {
        SCOPED_TRACE(Count);
        ByteWriter W;
        W.Compact(Count).U32(0xAABBCCDD);
        BytesStream Stream(W.Bytes(), 68);
        FNameEntry Entry;
        Stream.In() >> Entry;
        EXPECT_STREQ(Entry.Data, "");
        EXPECT_EQ(static_cast<uint32_t>(Entry.Flags), 0xAABBCCDDu);
        EXPECT_EQ(Entry.Hash, FHash::Compute(""));
    }
}

TEST_F(FUtilTest, OldNameEntryWithoutZeroInFirst64BytesIsCutTo63Characters)
{
    std::string Long(70, 'x');
    ByteWriter W;
    // Just 64 of the 70 characters are stored, none of them zero, so the flags start at offset 64.
    W.Raw(Long.data(), 64).U32(5);
    BytesStream Stream(W.Bytes(), 61);
    FNameEntry Entry;
    Stream.In() >> Entry;
    EXPECT_EQ(std::string(Entry.Data), std::string(63, 'x'));
    EXPECT_EQ(Entry.Flags, 5);
    EXPECT_EQ(Entry.Hash, FHash::Compute(std::string(63, 'x').c_str()));
    // The 64th character is consumed although it is not kept: 64 text bytes plus 4 flag bytes.
    // Stopping after 63 would shift the flags by one byte.
    EXPECT_EQ(Stream.Position(), 68u);
}

TEST_F(FUtilTest, NameEntriesReadTheSameFarFromAndAtTheEndOfTheFile)
{
    // Entries as packages store them and as damaged ones do: counts outside 1 to 63 (no text
    // is read), texts with a zero inside, without their zero, with bytes beyond ASCII.
    struct Entry
    {
        int32_t Count;
        std::string Stored;     // the Count bytes after the count, when Count is 1 to 63
        uint32_t Flags;
    };
    // Explicit lengths keep the zeros inside these strings, which a plain literal would lose at
    // the first one. The entry "ab\0cdef" reads as "ab", yet its 7 stored bytes must be consumed
    // for the flags to line up.
    std::vector<Entry> Entries = {
        {5, std::string("None", 5), 0x04070010u},
        {1, std::string(1, '\0'), 1},
        {63, std::string(62, 'q') + '\0', 2},
        {63, std::string(63, 'R'), 3},
        {7, std::string("ab\0cdef", 7), 4},
        {6, std::string("\xC4pfel", 5) + '\0', 5},
        {4, std::string("\xFF\x80z", 3) + '\0', 6},
        {0, "", 7},
        {64, "", 8},
        {-2, "", 9},
        {200, "", 10},
    };
    // The longest text here is 51 characters, so these counts stay within 1 to 63. The 60 entries
    // also keep the special ones above far from the end of the combined file.
    for (int i = 0; i < 60; ++i)
    {
        std::string Text = "Name_" + std::to_string(i * 7919) + std::string(static_cast<size_t>(i % 40), 'x');
        Entries.push_back({static_cast<int32_t>(Text.size() + 1), Text + '\0', static_cast<uint32_t>(i) * 0x01010101u});
    }

    std::vector<Bytes> One;
    ByteWriter All;
    for (const Entry& E : Entries)
    {
        ByteWriter W;
        W.Compact(E.Count);
        // A count outside the range gets no text bytes, matching a reader that goes straight on to
        // the flags.
        if (E.Count >= 1 && E.Count <= 63)
            W.Raw(E.Stored.data(), E.Stored.size());
        W.U32(E.Flags);
        All.Raw(W.Bytes());
        One.push_back(W.Bytes());
    }

    auto Expect = [](const FNameEntry& Read, const Entry& Written) {
        const std::string Text = Written.Count >= 1 && Written.Count <= 63 ? Written.Stored.substr(0, 63) : "";
        // Comparing through c_str() ends the expected text at its first zero, which is what a
        // stored zero inside the text should do.
        EXPECT_STREQ(Read.Data, Text.c_str());
        EXPECT_EQ(static_cast<uint32_t>(Read.Flags), Written.Flags);
        EXPECT_EQ(Read.Hash, FHash::Compute(Text.c_str()));
        // The last byte must be zero even for the entry whose 63 characters came without one.
        EXPECT_EQ(Read.Data[63], 0);
    };

    // All entries in one file: all but the last few are far from its end.
    BytesStream Stream(All.Bytes(), 69);
    // Running sum of the entry sizes. Checking it after each read pins a wrong length on the entry
    // that caused it, not on a later one.
    uint32_t End = 0;
    for (size_t i = 0; i < Entries.size(); ++i)
    {
        SCOPED_TRACE(testing::Message() << "entry " << i);
        FNameEntry Read;
        Stream.In() >> Read;
        Expect(Read, Entries[i]);
        End += static_cast<uint32_t>(One[i].size());
        EXPECT_EQ(Stream.Position(), End);
    }
    // Each entry alone at the end of a file.
    for (size_t i = 0; i < 20; ++i)
    {
        SCOPED_TRACE(testing::Message() << "entry " << i << " alone");
        // With nothing behind the entry, a reader that fetches a fixed-size block has to cope with
        // fewer bytes and still end at the right position.
        BytesStream Alone(One[i], 69);
        FNameEntry Read;
        Alone.In() >> Read;
        Expect(Read, Entries[i]);
        EXPECT_EQ(Alone.Position(), One[i].size());
        // Taking the last byte of the file must not count as reading past it.
        EXPECT_FALSE(Alone.In().Eof());
    }
}

TEST_F(FUtilTest, NameEntryWriteReadsBack)
{
    // 63 characters are the most an entry holds. With its zero such a text would need a count of
    // 64, which the reader treats as no text, so the round trip depends on the writer keeping the
    // count within 63.
    const std::string Texts[] = {"None", "", std::string(62, 'a'), std::string(63, 'b')};
    for (int Version : {61, 64, 69})
    {
        for (const std::string& Text : Texts)
        {
            SCOPED_TRACE(std::to_string(Version) + " " + Text);
            Bytes Written = WrittenBytes(Version, [&](FPackageFileOut& Out) {
                FNameEntry Entry(Text.c_str(), NAME_DEFAULT_FLAGS);
                Out << Entry;
            });
            BytesStream Stream(Written, Version);
            FNameEntry Entry;
            Stream.In() >> Entry;
            EXPECT_EQ(std::string(Entry.Data), Text);
            EXPECT_EQ(Entry.Flags, NAME_DEFAULT_FLAGS);
            EXPECT_EQ(Stream.Position(), Written.size());
        }
    }

    // Short texts are written the way packages store them.
    Bytes Written = WrittenBytes(69, [](FPackageFileOut& Out) {
        FNameEntry Entry("None", 0x10);
        Out << Entry;
    });
    EXPECT_EQ(Written, (Bytes{0x05, 'N', 'o', 'n', 'e', 0x00, 0x10, 0x00, 0x00, 0x00}));
}

// ---------------------------------------------------------------------------------------------
// Hashes and names
// ---------------------------------------------------------------------------------------------

TEST_F(FUtilTest, HashIsFnvOfUpperCasedText)
{
    // The letter is hashed as 'A' (0x41). FNV1A xors the byte in before multiplying by the prime
    // and FNV1 afterwards, so the two values differ even for one byte.
    FHash A = FHash::Compute("a");
    EXPECT_EQ(A.FNV1A, 0xC40BF6CCu);
    EXPECT_EQ(A.FNV1, 0x050C5D5Eu);

    // With no bytes to mix in, both hashes keep their starting value.
    FHash Empty = FHash::Compute("");
    EXPECT_EQ(Empty.FNV1A, 0x811C9DC5u);
    EXPECT_EQ(Empty.FNV1, 0x811C9DC5u);

    EXPECT_EQ(FHash::Compute("None"), FHash::Compute("none"));
    EXPECT_EQ(FHash::Compute("None"), FHash::Compute("NONE"));
    EXPECT_NE(FHash::Compute("None"), FHash::Compute("Nonf"));
    // Non-letters are hashed as they are.
    EXPECT_NE(FHash::Compute("a_1"), FHash::Compute("a_2"));
}

TEST_F(FUtilTest, HashUpperCasesEveryByteAsTheRuntimeDoes)
{
    // Starts at 1 because a zero byte would end the text. C stays a non-negative int, as isalpha
    // and toupper require; a negative char would be outside their domain.
    for (int C = 1; C < 256; ++C)
    {
        const char Text[2] = {static_cast<char>(C), 0};
        const uint8_t Upper = static_cast<uint8_t>(isalpha(C) ? toupper(C) : C);
        const FHash Hash = FHash::Compute(Text);
        EXPECT_EQ(Hash.FNV1A, (0x811C9DC5u ^ Upper) * 16777619u) << "byte " << C;
        EXPECT_EQ(Hash.FNV1, (0x811C9DC5u * 16777619u) ^ Upper) << "byte " << C;
    }
}

TEST_F(FUtilTest, HashWorkedOutByTheCompilerMatchesTheRuntimeOne)
{
    static_assert(FHash::ComputeAscii("a").FNV1A == 0xC40BF6CCu, "worked out while compiling");
    // Every ASCII text of one and two bytes, and names as the catalogue spells them.
    for (int A = 1; A < 128; ++A)
        for (int B = 0; B < 128; ++B)
        {
            const char Text[3] = {static_cast<char>(A), static_cast<char>(B), 0};
            EXPECT_EQ(FHash::ComputeAscii(Text), FHash::Compute(Text)) << A << " " << B;
        }
    // The characters @ [ ` { sit directly beside the letter ranges in ASCII, where an upper-casing
    // test that is off by one would show.
    for (const char* Text : {"", "ObjectInternal", "bTeamOnlyStart", "ExecVtbl", "Touching_0", "zZ@[`{"})
        EXPECT_EQ(FHash::ComputeAscii(Text), FHash::Compute(Text)) << Text;
    EXPECT_EQ(FHash::ComputeAscii(nullptr), FHash::Compute(nullptr));
}

TEST_F(FUtilTest, NameEntryConstructorCutsLongText)
{
    std::string Long(70, 'q');
    // Index 62 is the last character kept. The marker shows a cut that comes one too early.
    Long[62] = 'Z';
    FNameEntry Entry(Long.c_str(), 3);
    EXPECT_EQ(std::string(Entry.Data), Long.substr(0, 63));
    EXPECT_EQ(Entry.Hash, FHash::Compute(Long.substr(0, 63).c_str()));
    EXPECT_EQ(Entry.Flags, 3);

    FNameEntry Empty;
    EXPECT_EQ(Empty.Data[0], 0);
    // A default entry has a zero hash, which differs from the hash of an empty text, 0x811C9DC5.
    EXPECT_EQ(Empty.Hash.FNV1A, 0u);
    EXPECT_EQ(Empty.Flags, 0);
}

TEST_F(FUtilTest, CreateNameTwiceGivesTwoEqualNames)
{
    ASSERT_NE(UObject::NameTable, nullptr);
    EXPECT_STREQ(FName(0).Data(), "None");

    // The table size before the call is the index the new name must get, since names are appended.
    uint32_t Before = UObject::NameTable->Size();
    int First = FName::CreateName("Engine", NAME_DEFAULT_FLAGS);
    int Second = FName::CreateName("Engine", NAME_DEFAULT_FLAGS);
    EXPECT_EQ(First, static_cast<int>(Before));
    EXPECT_EQ(Second, First + 1);
    // CreateName does not look for an existing entry, so equal texts can have different indexes,
    // and comparison must not rely on the index alone.
    EXPECT_TRUE(FName(First) == FName(Second));
    EXPECT_FALSE(FName(First) != FName(Second));
    EXPECT_STREQ(FName(Second).Data(), "Engine");
    EXPECT_EQ((*UObject::NameTable)[Second]->Flags, NAME_DEFAULT_FLAGS);

    int Other = FName::CreateName("ENGINEX", 0);
    EXPECT_TRUE(FName(First) != FName(Other));
}

TEST_F(FUtilTest, NameOutsideTheTableReadsAsNone)
{
    EXPECT_STREQ(FName(-1).Data(), "None");
    EXPECT_STREQ(FName(0x7FFFFFFF).Data(), "None");
    // An index outside the table compares equal to entry 0 as well as printing like it.
    EXPECT_TRUE(FName(0x7FFFFFFF) == FName(0));
}

TEST_F(FUtilTest, FStringAppends)
{
    FString Text("a");
    Text += FString("b");
    Text += basalt::String("c");
    Text += "d";
    Text += 'e';
    Text += FName(0);
    EXPECT_STREQ(Text.Data(), "abcdeNone");
    // Unlike the name hash, this comparison is case-sensitive.
    EXPECT_TRUE(FString("x") != FString("X"));
    EXPECT_FALSE(FString("x") != FString("x"));
}

// ---------------------------------------------------------------------------------------------
// Fixed-width values
// ---------------------------------------------------------------------------------------------

TEST_F(FUtilTest, FixedWidthValuesAreLittleEndianAndZeroWhenCutShort)
{
    ByteWriter W;
    W.U8(0xFE).U16(0x1234).U32(0xDEADBEEF).Float(1.5f).I32(-2).U8(0xAA);
    BytesStream Stream(W.Bytes());
    uint8_t U8 = 0;
    uint16_t U16 = 0;
    uint32_t U32 = 0;
    float F = 0;
    int32_t I32 = 0;
    Stream.In() >> U8 >> U16 >> U32 >> F >> I32;
    EXPECT_EQ(U8, 0xFE);
    EXPECT_EQ(U16, 0x1234);
    EXPECT_EQ(U32, 0xDEADBEEFu);
    EXPECT_EQ(F, 1.5f);
    EXPECT_EQ(I32, -2);

    // Starting from all ones shows that the bytes not reached are cleared: with 0xAA as the last
    // byte the result is 0x000000AA, not 0xFFFFFFAA.
    uint32_t Short = 0xFFFFFFFF;
    Stream.In() >> Short;   // one byte left: the bytes not reached stay zero
    EXPECT_EQ(Short, 0xAAu);
    Stream.In() >> Short;
    EXPECT_EQ(Short, 0u);

    Bytes Written = WrittenBytes(69, [](FPackageFileOut& Out) {
        Out << uint8_t(1) << uint16_t(0x0302) << uint32_t(0x07060504) << int32_t(-1);
    });
    EXPECT_EQ(Written, (Bytes{1, 2, 3, 4, 5, 6, 7, 0xFF, 0xFF, 0xFF, 0xFF}));
}

// ---------------------------------------------------------------------------------------------
// Logging
// ---------------------------------------------------------------------------------------------

TEST_F(FUtilTest, LogfWritesLabelledLinesAboveTheThreshold)
{
    {
        // The inner scope ends this capture before the second one starts.
        LogCapture Log;
        Logf(LOG_INFO, "info %d", 1);
        Logf(LOG_WARN, "warn %s", "x");
        Logf(LOG_ERR, "err");
        Logf(LOG_CRIT, "crit");
        EXPECT_EQ(Log.Text(), "[I] info 1\n[W] warn x\n[E] err\n[!] crit\n");
    }

    USystem::LogLevel = 2;
    LogCapture Log;
    Logf(LOG_INFO, "dropped");
    Logf(LOG_WARN, "dropped too");
    Logf(LOG_CRIT, "kept");
    EXPECT_EQ(Log.Text(), "[!] kept\n");
}

struct FReceivedLine
{
    int Level;
    std::string Message;
};

// User is the pointer registered with the callback, here the vector of lines. The message is
// copied into a std::string, so it can be checked after the call returns.
void ReceiveLine(int Level, const char* Message, void* User)
{
    static_cast<std::vector<FReceivedLine>*>(User)->push_back({Level, Message});
}

TEST_F(FUtilTest, LogCallbackReceivesTheLinesInsteadOfStandardOutput)
{
    std::vector<FReceivedLine> Lines;
    std::string Written;
    {
        LogCapture Log;
        SetLogCallback(&ReceiveLine, &Lines);
        void* User = nullptr;
        EXPECT_EQ(GetLogCallback(&User), &ReceiveLine);
        EXPECT_EQ(User, &Lines);
        // The threshold is inclusive: at LOG_WARN a warning still gets through, and the level
        // filter applies to the callback as it does to standard output.
        USystem::LogLevel = LOG_WARN;
        Logf(LOG_INFO, "dropped");
        Logf(LOG_WARN, "warn %d", 7);
        Logf(LOG_CRIT, "%s", std::string(600, 'c').c_str());
        // A null callback restores standard output and also discards the user pointer passed with
        // it, as the last check confirms.
        SetLogCallback(nullptr, &Lines);
        Logf(LOG_WARN, "back on stdout");
        // The text has to be fetched while the capture still exists.
        Written = Log.Text();
    }
    ASSERT_EQ(Lines.size(), 2u);
    EXPECT_EQ(Lines[0].Level, LOG_WARN);
    EXPECT_EQ(Lines[0].Message, "warn 7");     // no label, no newline
    EXPECT_EQ(Lines[1].Level, LOG_CRIT);
    EXPECT_EQ(Lines[1].Message, std::string(511, 'c'));
    EXPECT_EQ(Written, "[W] back on stdout\n");
    // Starts non-null so that the check fails unless GetLogCallback writes the null.
    void* User = &Lines;
    EXPECT_EQ(GetLogCallback(&User), nullptr);
    EXPECT_EQ(User, nullptr);
}

TEST_F(FUtilTest, LogfCutsLongMessagesTo511Characters)
{
    std::string Long(600, 'm');
    Long[510] = 'L';
    LogCapture Log;
    Logf(LOG_WARN, "%s", Long.c_str());
    // The limit covers the message alone; the label and the newline come on top, giving 4 + 511 +
    // 1 = 516 characters.
    EXPECT_EQ(Log.Text(), "[W] " + Long.substr(0, 511) + "\n");
}
