// The script bytecode reader: counting widths of every opcode row, label tables, unknown
// opcodes and the limits that reject malformed bytecode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrel/object/UBytecode.h"
#include "kestrel/object/UClass.h"
#include "kestrel/package/UPackage.h"
#include "support/PackageBuilder.h"
#include "support/TestSupport.h"

namespace
{

std::vector<uint8_t> Concat(std::vector<uint8_t> A, const std::vector<uint8_t>& B)
{
    A.insert(A.end(), B.begin(), B.end());
    return A;
}

struct TokenResult
{
    uint8_t Opcode = 0;
    uint32_t Counted = 0;
    uint32_t Consumed = 0;
    std::string Log;
};

TokenResult ReadOneToken(const std::vector<uint8_t>& Bytes)
{
    BytesStream Stream(Bytes);
    FScriptReader Reader(nullptr, Stream.In());
    TokenResult Result;
    LogCapture Log;
    Result.Opcode = Reader.LoadScriptToken();
    Result.Log = Log.Text();
    Result.Counted = Reader.Counter;
    Result.Consumed = Stream.Position();
    EXPECT_EQ(Reader.Failure, FScriptReader::FAIL_None);
    return Result;
}

// The operands of each opcode row, one letter each: r reference, e expression, b byte,
// w word, d 32-bit value, s byte string, u 16-bit string, p parameters, ? unrecognised.
struct OpcodeRow
{
    std::vector<int> Opcodes;
    std::string Operands;
};

std::vector<int> Range(int First, int Last)
{
    std::vector<int> Result;
    for (int i = First; i <= Last; ++i)
        Result.push_back(i);
    return Result;
}

std::vector<int> Join(std::vector<int> A, const std::vector<int>& B)
{
    A.insert(A.end(), B.begin(), B.end());
    return A;
}

const std::vector<OpcodeRow>& OpcodeRows()
{
    static const std::vector<OpcodeRow> Rows = {
        {{0x00, 0x01, 0x02, 0x20, 0x21, 0x29}, "r"},
        {{0x04, 0x0D, 0x0E, 0x2D}, "e"},
        {Range(0x39, 0x59), "e"},
        {{0x05}, "be"},
        {{0x06, 0x0A, 0x18}, "w"},
        {{0x07, 0x09}, "we"},
        {{0x08, 0x0B, 0x16, 0x17, 0x25, 0x26, 0x27, 0x28, 0x2A, 0x30, 0x31}, ""},
        {{0x0F, 0x10, 0x14, 0x1A}, "ee"},
        {{0x11}, "eeee"},
        {{0x12, 0x19}, "ewbe"},
        {{0x13, 0x2E, 0x36}, "re"},
        {{0x1B, 0x1C, 0x38}, "rp"},
        {{0x1D, 0x1E}, "d"},
        {{0x1F}, "s"},
        {{0x22, 0x23}, "ddd"},
        {{0x24, 0x2C}, "b"},
        {{0x2F}, "ew"},
        {{0x32, 0x33}, "ree"},
        {{0x34}, "u"},
        {Range(0x60, 0x6F), "bp"},
        {Range(0x70, 0xFF), "p"},
        {Join({0x03, 0x15, 0x2B, 0x35, 0x37}, Range(0x5A, 0x5F)), "?"},
    };
    return Rows;
}

// Stored bytes for the operand letters, and their counted width.
void AppendOperands(const std::string& Operands, std::vector<uint8_t>& Bytes, uint32_t& Counted)
{
    for (char Letter : Operands)
    {
        switch (Letter)
        {
        case 'r': Bytes.push_back(0x05); Counted += 4; break;
        case 'e': Bytes.push_back(0x0B); Counted += 1; break;
        case 'b': Bytes.push_back(0x07); Counted += 1; break;
        case 'w': Bytes.insert(Bytes.end(), {0x34, 0x12}); Counted += 2; break;
        case 'd': Bytes.insert(Bytes.end(), {1, 2, 3, 4}); Counted += 4; break;
        case 's': Bytes.insert(Bytes.end(), {'A', 0}); Counted += 2; break;
        case 'u': Bytes.insert(Bytes.end(), {'A', 0, 0, 0}); Counted += 4; break;
        case 'p': Bytes.insert(Bytes.end(), {0x0B, 0x16}); Counted += 2; break;
        default: break;
        }
    }
}

TEST(BytecodeTest, EveryOpcodeRowConsumesItsOperandsAndCountsTheirWidths)
{
    std::vector<bool> Seen(256, false);
    Seen[0x0C] = true;   // the label table has its own test
    for (const OpcodeRow& Row : OpcodeRows())
    {
        for (int Opcode : Row.Opcodes)
        {
            SCOPED_TRACE(testing::Message() << "opcode 0x" << std::hex << Opcode);
            ASSERT_FALSE(Seen[Opcode]) << "opcode listed twice";
            Seen[Opcode] = true;

            std::vector<uint8_t> Bytes = {static_cast<uint8_t>(Opcode)};
            uint32_t Counted = 1;
            AppendOperands(Row.Operands, Bytes, Counted);
            // A following byte that must stay unread.
            Bytes.push_back(0x0B);

            TokenResult Result = ReadOneToken(Bytes);
            EXPECT_EQ(Result.Opcode, Opcode);
            EXPECT_EQ(Result.Counted, Counted);
            EXPECT_EQ(Result.Consumed, Bytes.size() - 1);
            EXPECT_EQ(CountLines(Result.Log), Row.Operands == "?" ? 2 : 0);
        }
    }
    for (int Opcode = 0; Opcode < 256; ++Opcode)
        EXPECT_TRUE(Seen[Opcode]) << "opcode 0x" << std::hex << Opcode << " has no row";
}

TEST(BytecodeTest, CountingExamples)
{
    struct Case
    {
        const char* What;
        std::vector<uint8_t> Bytes;
        uint32_t Counted;
    };
    const std::vector<Case> Cases = {
        {"expression with nested token", {0x04, 0x0B}, 2},
        {"one-byte reference", {0x00, 0x05}, 5},
        {"five-byte reference", Concat({0x00}, EncodeCompact(0x10000000)), 5},
        {"reference and expression", {0x13, 0x05, 0x0B}, 6},
        {"byte string", {0x1F, 0x41, 0x42, 0x00}, 4},
        {"16-bit string", {0x34, 0x41, 0x00, 0x00, 0x00}, 5},
        {"extended native call", {0x62, 0x10, 0x16}, 3},
        {"native call without arguments", {0x75, 0x16}, 2},
        {"call with nested calls", {0x1B, 0x05, 0x75, 0x0B, 0x16, 0x16}, 1 + 4 + 1 + 1 + 1 + 1},
    };
    ASSERT_EQ(EncodeCompact(0x10000000).size(), 5u);
    for (const Case& C : Cases)
    {
        SCOPED_TRACE(C.What);
        TokenResult Result = ReadOneToken(C.Bytes);
        EXPECT_EQ(Result.Opcode, C.Bytes[0]);
        EXPECT_EQ(Result.Counted, C.Counted);
        EXPECT_EQ(Result.Consumed, C.Bytes.size());
        EXPECT_TRUE(Result.Log.empty());
    }
}

TEST(BytecodeTest, UnknownOpcodeLogsTwoMessagesAndTheNextByteIsANewToken)
{
    BytesStream Stream({0x5A, 0x04, 0x0B});
    FScriptReader Reader(nullptr, Stream.In());
    LogCapture Log;
    EXPECT_EQ(Reader.LoadScriptToken(), 0x5A);
    EXPECT_EQ(Reader.Counter, 1u);
    EXPECT_EQ(Stream.Position(), 1u);
    EXPECT_EQ(Log.Text(),
              "[W] Loading unknown UnrealScript opcode 0x5a, loading may not finish properly\n"
              "[W] Unknown opcode located at offset 0x1\n");

    EXPECT_EQ(Reader.LoadScriptToken(), 0x04);
    EXPECT_EQ(Reader.Counter, 3u);
}

TEST(BytecodeTest, ScriptSizeDecidesHowManyTokensAreRead)
{
    // 0x04 0x0B counts 2, 0x0B counts 1, 0x1D with its value 5.
    const std::vector<uint8_t> Bytes = {0x04, 0x0B, 0x0B, 0x1D, 1, 2, 3, 4, 0x0B};
    struct Case
    {
        uint32_t ScriptSize;
        uint32_t Counted;
        uint32_t Consumed;
    };
    const Case Cases[] = {
        {0, 0, 0},      // no bytecode at all
        {1, 2, 2},      // the first token crosses the size: the walk ends after it
        {2, 2, 2},
        {3, 3, 3},
        {4, 8, 8},
        {8, 8, 8},
    };
    for (const Case& C : Cases)
    {
        SCOPED_TRACE(testing::Message() << "ScriptSize " << C.ScriptSize);
        BytesStream Stream(Bytes);
        FScriptReader Reader(nullptr, Stream.In());
        EXPECT_TRUE(Reader.ReadScript(C.ScriptSize));
        EXPECT_EQ(Reader.Counter, C.Counted);
        EXPECT_EQ(Stream.Position(), C.Consumed);
    }
}

TEST(BytecodeTest, NestingBeyondTheLimitFails)
{
    const unsigned Limit = FScriptReader::MaxDepth;
    for (unsigned Depth : {Limit, Limit + 1})
    {
        SCOPED_TRACE(testing::Message() << "depth " << Depth);
        // Depth - 1 expression tokens around one plain token: Depth tokens deep.
        std::vector<uint8_t> Bytes(Depth - 1, 0x04);
        Bytes.push_back(0x0B);
        BytesStream Stream(Bytes);
        FScriptReader Reader(nullptr, Stream.In());
        const bool bRead = Reader.ReadScript(static_cast<uint32_t>(Bytes.size()));
        EXPECT_EQ(bRead, Depth <= Limit);
        EXPECT_EQ(Reader.Failure, Depth <= Limit ? FScriptReader::FAIL_None : FScriptReader::FAIL_TooDeep);
    }
}

TEST(BytecodeTest, WalkThatLeavesTheDataFails)
{
    struct Case
    {
        const char* What;
        std::vector<uint8_t> Bytes;
        uint32_t EndPos;
        uint32_t ScriptSize;
    };
    const std::vector<Case> Cases = {
        {"more tokens than the data holds", {0x0B, 0x0B, 0x0B, 0x0B}, 2, 4},
        {"nested token beyond the end", {0x04, 0x04, 0x0B}, 2, 3},
        {"string without its zero", {0x1F, 'A', 'B', 'C', 'D', 0}, 3, 6},
        {"parameters without their end", {0x70, 0x0B, 0x0B, 0x0B, 0x16}, 3, 5},
        {"operand reaching past the end", {0x1D, 1, 2, 3, 4}, 3, 5},
        {"file ends before the size is reached", {0x0B, 0x0B}, FScriptReader::NoEndPos, 10},
        {"file ends inside a string", {0x1F, 'A'}, FScriptReader::NoEndPos, 10},
    };
    for (const Case& C : Cases)
    {
        SCOPED_TRACE(C.What);
        BytesStream Stream(C.Bytes);
        FScriptReader Reader(nullptr, Stream.In(), C.EndPos);
        LogCapture Log;
        EXPECT_FALSE(Reader.ReadScript(C.ScriptSize));
        EXPECT_EQ(Reader.Failure, FScriptReader::FAIL_PastEnd);
        if (C.EndPos != FScriptReader::NoEndPos)
        {
            EXPECT_LE(Stream.Position(), C.EndPos + 5);
        }
    }

    // Ending exactly at the limit is fine.
    BytesStream Stream({0x0B, 0x1D, 1, 2, 3, 4});
    FScriptReader Reader(nullptr, Stream.In(), 6);
    EXPECT_TRUE(Reader.ReadScript(6));
}

// A label table needs the names of a package.
class BytecodeLabelTest : public testing::Test
{
protected:
    // Opens a package whose only export holds Bytecode; the stream is left at its start.
    UPackage* OpenWithBytecode(PackageBuilder& Builder, const std::vector<uint8_t>& Bytecode)
    {
        int32_t Ref = Builder.Export("Script", 0);
        Builder.Data(Ref).Raw(Bytecode);
        const std::string Path = Dir.File("Labels.u");
        EXPECT_TRUE(Builder.WriteFile(Path));
        UPackage* Package = OpenPackage(Path);
        if (Package)
            Package->GetStream()->Seek(static_cast<int>(Builder.Layout().SerialOffsets[0]), basalt::SeekBegin);
        return Package;
    }

    TempDir Dir;
};

TEST_F(BytecodeLabelTest, TableEndsAfterTheFirstNameStartingWithNone)
{
    PackageBuilder Builder;
    const int Begin = Builder.Name("Begin");
    const int LowerNone = Builder.Name("none");
    const int NoneX = Builder.Name("NoneX");
    ByteWriter Code;
    Code.U8(0x0C);
    Code.Compact(Begin).U32(0x10);
    Code.Compact(LowerNone).U32(0x20);      // case matters: not the end
    Code.Compact(NoneX).U32(0xFFFF);        // starts with None: the last entry
    Code.U8(0x0B);
    UPackage* Package = OpenWithBytecode(Builder, Code.Bytes());
    ASSERT_NE(Package, nullptr);

    UStruct Struct;
    Struct.Pkg = Package;
    FScriptReader Reader(&Struct, *Package->GetStream());
    EXPECT_EQ(Reader.LoadScriptToken(), 0x0C);
    EXPECT_EQ(Reader.Counter, 1u + 3 * 8);
    ASSERT_NE(Struct.Labels, nullptr);
    ASSERT_EQ(Struct.Labels->Size(), 3u);
    EXPECT_EQ((*Struct.Labels)[0].LabelName, Begin);
    EXPECT_EQ((*Struct.Labels)[0].LabelOffset, 0x10u);
    EXPECT_EQ((*Struct.Labels)[1].LabelName, LowerNone);
    EXPECT_EQ((*Struct.Labels)[2].LabelName, NoneX);
    EXPECT_EQ((*Struct.Labels)[2].LabelOffset, 0xFFFFu);
    EXPECT_EQ(Reader.LoadScriptToken(), 0x0B);
}

TEST_F(BytecodeLabelTest, TwoEntriesEndingInNoneCount17)
{
    PackageBuilder Builder;
    ByteWriter Code;
    Code.U8(0x0C).Compact(Builder.Name("Begin")).U32(0).Compact(Builder.Name("None")).U32(0xFFFF);
    UPackage* Package = OpenWithBytecode(Builder, Code.Bytes());
    ASSERT_NE(Package, nullptr);

    UStruct Struct;
    Struct.Pkg = Package;
    FScriptReader Reader(&Struct, *Package->GetStream());
    EXPECT_TRUE(Reader.ReadScript(17));
    EXPECT_EQ(Reader.Counter, 17u);
    ASSERT_NE(Struct.Labels, nullptr);
    EXPECT_EQ(Struct.Labels->Size(), 2u);
}

} // namespace
