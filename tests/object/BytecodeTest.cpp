// The script bytecode reader: counting widths of every opcode row, label tables, unknown
// opcodes and the limits that reject malformed bytecode.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "kestrel/object/UBytecode.h"
#include "kestrel/object/UClass.h"
#include "kestrel/package/UPackage.h"
#include "support/PackageBuilder.h"
#include "support/TestSupport.h"

namespace
{

// Feeds hand-made and random bytecode to FScriptReader and checks what it returns, how far its
// Counter and the stream have moved, and which failure it reports. Counter and position are
// compared separately because a reference counts 4 however many bytes store it. One table of
// opcodes and operand letters drives both the row test and the random generator. The generated
// scripts are walked twice, once with bStreamOnly set and once without, and both walks must agree
// in everything. The label tests at the end open a real package, since their names come from its
// name table.
std::vector<uint8_t> Concat(std::vector<uint8_t> A, const std::vector<uint8_t>& B)
{
    A.insert(A.end(), B.begin(), B.end());
    return A;
}

// Counted is the reader's Counter and Consumed the stream position. They part wherever the stored
// and the counted width differ: opcode 0x00 with the reference 0x05 consumes 2 bytes but counts 5.
struct TokenResult
{
    uint8_t Opcode = 0;
    uint32_t Counted = 0;
    uint32_t Consumed = 0;
    std::string Log;
};

// Reads one top-level token, along with whatever is nested in it, without a UStruct. A failure is
// reported from here but does not stop the calling test.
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
    // The letters stand in the order in which the operands are stored: "be" is a byte followed by
    // an expression.
    std::string Operands;
};

// Last is included. The loop runs on int because a uint8_t could never pass 0xFF and the loop
// would not end.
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

// The rows together must name every value from 0x00 to 0xFF once, except 0x0C. The row test fails
// on a duplicate or a gap, so an opcode that moves to another row has to leave its old one.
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
    // Counted is added to, not set, so the caller starts it at 1 for the opcode itself. Only 'r'
    // differs between stored and counted size, with 1 byte against 4. An unrecognised row adds
    // nothing.
    for (char Letter : Operands)
    {
        switch (Letter)
        {
        case 'r': Bytes.push_back(0x05); Counted += 4; break;
        // 0x0B takes no operands, which makes it the shortest possible expression.
        case 'e': Bytes.push_back(0x0B); Counted += 1; break;
        case 'b': Bytes.push_back(0x07); Counted += 1; break;
        case 'w': Bytes.insert(Bytes.end(), {0x34, 0x12}); Counted += 2; break;
        case 'd': Bytes.insert(Bytes.end(), {1, 2, 3, 4}); Counted += 4; break;
        case 's': Bytes.insert(Bytes.end(), {'A', 0}); Counted += 2; break;
        case 'u': Bytes.insert(Bytes.end(), {'A', 0, 0, 0}); Counted += 4; break;
        // One argument and the 0x16 that closes the list. The closing byte counts as well.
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
            // A duplicate ends the test at once; an opcode that no row names is found by the loop
            // at the end.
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
            // One less than the size, for the extra 0x0B that must stay unread. For opcode 0x05
            // the bytes are 05 07 0B 0B, of which 3 are consumed and 3 counted.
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
    // The first two reference cases store 2 and 6 bytes yet both count 5. In the last case the
    // inner call 0x75 closes with the first 0x16 and the outer call 0x1B with the second, so both
    // closing bytes add to the 9.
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
    // Guards the five-byte case above: if this value were encoded in fewer bytes, that case would
    // still pass without testing a long reference.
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
    // An unknown opcode counts its own byte only. Nothing is skipped after it, because the length
    // of its operands is not known.
    EXPECT_EQ(Reader.Counter, 1u);
    EXPECT_EQ(Stream.Position(), 1u);
    EXPECT_EQ(Log.Text(),
              "[W] Loading unknown UnrealScript opcode 0x5a, loading may not finish properly\n"
              "[W] Unknown opcode located at offset 0x1\n");

    EXPECT_EQ(Reader.LoadScriptToken(), 0x04);
    // The token 0x04 and its nested 0x0B add 2 to the 1 already counted, which shows that the
    // reader was still in step.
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
    // The size is tested between top-level tokens, not inside them. With size 4 the first two
    // tokens reach 3, so 0x1D is still read and brings the count to 8. The last 0x0B is not
    // touched in any case.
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
    // The limit itself must pass and one more must fail, which pins the comparison from both
    // sides.
    for (unsigned Depth : {Limit, Limit + 1})
    {
        SCOPED_TRACE(testing::Message() << "depth " << Depth);
        // Depth - 1 expression tokens around one plain token: Depth tokens deep.
        std::vector<uint8_t> Bytes(Depth - 1, 0x04);
        Bytes.push_back(0x0B);
        BytesStream Stream(Bytes);
        FScriptReader Reader(nullptr, Stream.In());
        // Each of these tokens counts 1, so the number of bytes is also the script size, and the
        // outermost token covers the whole of it.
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
        // The stream position the walk has to stay within. NoEndPos leaves only the end of the
        // file as a bound.
        uint32_t EndPos;
        uint32_t ScriptSize;
    };
    // In the first five cases the data goes on beyond EndPos, so the failure must come from that
    // limit. In the last two the file itself runs out.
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
            // The walk may stop a few bytes beyond EndPos, but it must not run on through the rest
            // of the file.
            EXPECT_LE(Stream.Position(), C.EndPos + 5);
        }
    }

    // Ending exactly at the limit is fine.
    BytesStream Stream({0x0B, 0x1D, 1, 2, 3, 4});
    FScriptReader Reader(nullptr, Stream.In(), 6);
    EXPECT_TRUE(Reader.ReadScript(6));
}

// Random bytecode, mostly well formed: tokens of every row with operands of every size, label
// tables, strings with and without their zero, and stray bytes.
class BytecodeGenerator
{
public:
    // Spreads the rows out into one entry per opcode, so that Token can look up the operands
    // directly. The label table has no row and gets the letter 'L', which only this class
    // understands.
    explicit BytecodeGenerator(uint32_t Seed) : Rng(Seed)
    {
        for (const OpcodeRow& Row : OpcodeRows())
            for (int Opcode : Row.Opcodes)
                Operands[Opcode] = Row.Operands;
        Operands[0x0C] = "L";
    }

    std::vector<uint8_t> Script(unsigned Tokens)
    {
        std::vector<uint8_t> Bytes;
        for (unsigned i = 0; i < Tokens; ++i)
            Token(Bytes, 0);
        return Bytes;
    }

    // Returns 0 to Limit - 1. Limit must be at least 1, since 0 - 1 wraps round to the largest
    // uint32_t. The mapping from engine to range is left to the standard library, so another
    // library may give other scripts for the same seed.
    uint32_t Below(uint32_t Limit) { return std::uniform_int_distribution<uint32_t>(0, Limit - 1)(Rng); }

private:
    void Token(std::vector<uint8_t>& Bytes, unsigned Depth)
    {
        // Deep down only tokens without operands, so that scripts stay small.
        const uint8_t Opcode = Depth > 5 ? 0x0B : static_cast<uint8_t>(Below(256));
        Bytes.push_back(Opcode);
        // The letters of an opcode are followed one by one, and 'e' and 'p' call Token again one
        // level deeper. Beyond depth 5 only 0x0B is produced, which ends the recursion after at
        // most seven nested tokens. An unrecognised opcode gets no operands and so becomes a stray
        // byte.
        for (char Letter : Operands[Opcode])
        {
            switch (Letter)
            {
            case 'r':
            {
                // The values lie around the points where the compact form grows by a byte: 63 fits
                // in one and 64 needs two, 8191 fits in two and 8192 needs three. The 11 below
                // must match the number of values.
                static const int32_t Values[] = {0, 5, -5, 63, 64, -64, 8191, 8192, 1 << 20, 1 << 27, -(1 << 28)};
                const std::vector<uint8_t> Encoded = EncodeCompact(Values[Below(11)]);
                Bytes.insert(Bytes.end(), Encoded.begin(), Encoded.end());
                break;
            }
            case 'e': Token(Bytes, Depth + 1); break;
            case 'b': Bytes.push_back(static_cast<uint8_t>(Below(256))); break;
            case 'w': Raw(Bytes, 2); break;
            case 'd': Raw(Bytes, 4); break;
            case 's':
                for (uint32_t n = Below(12); n > 0; --n)
                    Bytes.push_back(static_cast<uint8_t>('A' + Below(26)));
                // About one string in eight loses its zero, so a reader takes the following tokens
                // for text or runs out of data.
                if (Below(8) != 0)
                    Bytes.push_back(0);
                break;
            case 'u':
                // The low byte of each unit is a letter, so no unit is zero before the terminator,
                // whatever the high byte is.
                for (uint32_t n = Below(6); n > 0; --n)
                    Bytes.insert(Bytes.end(), {static_cast<uint8_t>('a' + Below(26)), static_cast<uint8_t>(Below(3))});
                Bytes.insert(Bytes.end(), {0, 0});
                break;
            case 'p':
                // Gives 0 to 2 arguments, and the list is always closed here. Unclosed lists come
                // from the damage done later in the test.
                for (uint32_t n = Below(3); n > 0; --n)
                    Token(Bytes, Depth + 1);
                Bytes.push_back(0x16);
                break;
            case 'L':
                // One to three entries, each a compact name index and four bytes of offset.
                // Nothing makes the last entry end the table, so a reader may go on into the bytes
                // behind it.
                for (uint32_t n = 1 + Below(3); n > 0; --n)
                {
                    const std::vector<uint8_t> Name = EncodeCompact(static_cast<int32_t>(Below(100)));
                    Bytes.insert(Bytes.end(), Name.begin(), Name.end());
                    Raw(Bytes, 4);
                }
                break;
            default: break;
            }
        }
    }

    void Raw(std::vector<uint8_t>& Bytes, unsigned Count)
    {
        for (unsigned i = 0; i < Count; ++i)
            Bytes.push_back(static_cast<uint8_t>(Below(256)));
    }

    // Every random choice draws from this one engine, including those the test makes through
    // Below. An added or removed draw therefore changes all the cases that come after it.
    std::mt19937 Rng;
    std::string Operands[256];
};

// Holds everything that can be seen of a walk from outside, so that two walks can be compared
// field by field.
struct WalkResult
{
    bool bRead = false;
    FScriptReader::EFailure Failure = FScriptReader::FAIL_None;
    uint32_t Counter = 0;
    uint32_t Position = 0;
    bool bEof = false;
    // Messages with their level. In a token-by-token walk the returned opcodes are added here too,
    // so they are compared along with the messages.
    std::string Log;
    std::string Tree;
};

// Turns a tree into text so that one string comparison covers it and a mismatch can be read. The
// letter in front of most numbers keeps neighbouring fields apart. When no tree was recorded the
// text describes an untouched one, which is the same for both walks.
std::string DescribeTree(const FScriptTree& Tree)
{
    std::string Text = "unknown " + std::to_string(Tree.UnknownTokens) + "\n";
    for (const FScriptToken& T : Tree.Tokens)
    {
        Text += std::to_string(T.Opcode) + " @" + std::to_string(T.Offset) + " r" + std::to_string(T.Ref) + " w" +
                std::to_string(T.Word) + " b" + std::to_string(T.Byte);
        for (uint32_t V : T.Values)
            Text += " " + std::to_string(V);
        Text += " '" + T.Text + "'";
        for (const auto& Label : T.Labels)
            Text += " L" + std::to_string(Label.first) + ":" + std::to_string(Label.second);
        for (uint32_t Arg : T.Args)
            Text += " a" + std::to_string(Arg);
        Text += "\n";
    }
    for (uint32_t Top : Tree.Top)
        Text += " t" + std::to_string(Top);
    return Text;
}

// User must point to a std::string that outlives the callback; Walk passes its own result's Log.
void CollectLine(int Level, const char* Message, void* User)
{
    *static_cast<std::string*>(User) += std::to_string(Level) + " " + Message + "\n";
}

WalkResult Walk(FPackageFileIn& In, uint32_t Start, uint32_t EndPos, uint32_t ScriptSize, bool bStreamOnly, bool bTree,
                bool bTokenByToken)
{
    // The same stream serves several walks in turn, so each one has to go back to the start of the
    // script first.
    In.Seek(static_cast<int>(Start), basalt::SeekBegin);
    FScriptTree Tree;
    FScriptReader Reader(nullptr, In, EndPos);
    Reader.bStreamOnly = bStreamOnly;
    if (bTree)
        Reader.Tree = &Tree;
    WalkResult Result;
    // The callback holds the address of a local result, which is why it is taken away again before
    // the function returns.
    SetLogCallback(&CollectLine, &Result.Log);
    if (bTokenByToken)
    {
        // Reads three tokens with no script size to stop it, and goes on even after a failure, so
        // the two walks must also agree on what happens then. The return value is an opcode, so
        // success has to be taken from Failure.
        for (int i = 0; i < 3; ++i)
            Result.Log += std::to_string(Reader.LoadScriptToken()) + "\n";
        Result.bRead = Reader.Failure == FScriptReader::FAIL_None;
    }
    else
    {
        Result.bRead = Reader.ReadScript(ScriptSize);
    }
    SetLogCallback(nullptr);
    Result.Failure = Reader.Failure;
    Result.Counter = Reader.Counter;
    Result.Position = In.Tell();
    Result.bEof = In.Eof();
    Result.Tree = DescribeTree(Tree);
    return Result;
}

TEST(BytecodeTest, WalkInMemoryAgreesWithReadsThroughTheStream)
{
    // The fixed seed makes a failing case come back with the same number on the next run.
    BytecodeGenerator Generator(16);
    unsigned Failed = 0, Passed = 0;
    for (int Case = 0; Case < 3000; ++Case)
    {
        std::vector<uint8_t> Bytes = Generator.Script(1 + Generator.Below(6));
        // Damage: a changed byte, or the file cut short.
        if (Generator.Below(4) == 0 && !Bytes.empty())
            Bytes[Generator.Below(static_cast<uint32_t>(Bytes.size()))] = static_cast<uint8_t>(Generator.Below(256));
        // Cuts to a length from 0 to one less than before. Both kinds of damage can hit the same
        // script, so about nine in sixteen stay as generated.
        if (Generator.Below(4) == 0 && !Bytes.empty())
            Bytes.resize(Generator.Below(static_cast<uint32_t>(Bytes.size())));
        // Some bytes before the script, so that it starts inside the file.
        const uint32_t Start = Generator.Below(3);
        Bytes.insert(Bytes.begin(), Start, 0x0B);
        const uint32_t Size = static_cast<uint32_t>(Bytes.size());

        uint32_t EndPos = FScriptReader::NoEndPos;
        // The limit is the end of the file, any position from 0 to 3 bytes beyond that end, or
        // none. It can therefore also fall before Start.
        switch (Generator.Below(3))
        {
        case 0: EndPos = Size; break;
        case 1: EndPos = Generator.Below(Size + 4); break;
        default: break;
        }
        // Ranges from 0 to 2 * Size + 7, so some walks read nothing and others ask for more than
        // the file can hold. The added 8 also keeps the argument of Below above zero when the file
        // is empty.
        const uint32_t ScriptSize = Generator.Below(2 * Size + 8);
        const bool bTokenByToken = Generator.Below(5) == 0;

        SCOPED_TRACE(testing::Message() << "case " << Case << ", end " << EndPos << ", script size " << ScriptSize);
        BytesStream Stream(Bytes);
        // Each script is walked with and without a tree, so that recording tokens is checked
        // against the plain reads as well.
        for (bool bTree : {false, true})
        {
            const WalkResult Plain = Walk(Stream.In(), Start, EndPos, ScriptSize, true, bTree, bTokenByToken);
            const WalkResult Fast = Walk(Stream.In(), Start, EndPos, ScriptSize, false, bTree, bTokenByToken);
            EXPECT_EQ(Fast.bRead, Plain.bRead);
            EXPECT_EQ(Fast.Failure, Plain.Failure);
            EXPECT_EQ(Fast.Counter, Plain.Counter);
            EXPECT_EQ(Fast.Position, Plain.Position);
            EXPECT_EQ(Fast.bEof, Plain.bEof);
            EXPECT_EQ(Fast.Log, Plain.Log);
            EXPECT_EQ(Fast.Tree, Plain.Tree);
            (Plain.bRead ? Passed : Failed)++;
        }
    }
    // Both outcomes are well covered.
    EXPECT_GT(Passed, 1000u);
    // 3000 cases with two tree settings give 6000 comparisons. If the generator changed so that
    // nearly all scripts failed, or nearly all passed, these two checks would tell.
    EXPECT_GT(Failed, 1000u);
}

// The leaves of a call's argument list are read in place with the depth tested once per list:
// at the depth limit, and around it, both walks fail or pass alike.
TEST(BytecodeTest, ArgumentListsAtTheDepthLimit)
{
    const unsigned Limit = FScriptReader::MaxDepth;
    // One leaf without operands, one with a two-byte reference, one with a fixed 32-bit value, and
    // one that is itself a call with an empty list.
    const std::vector<std::vector<uint8_t>> Leaves = {{0x0B}, {0x01, 0x45, 0x01}, {0x1D, 1, 2, 3, 4}, {0x70, 0x16}};
    for (unsigned Depth : {Limit - 1, Limit, Limit + 1})
    {
        for (const std::vector<uint8_t>& Leaf : Leaves)
        {
            SCOPED_TRACE(testing::Message() << "depth " << Depth << ", leaf 0x" << std::hex << int(Leaf[0]));
            // Depth - 1 native calls, each with a leaf before and after its nested call, around
            // one leaf: Depth tokens deep.
            std::vector<uint8_t> Bytes;
            // Counting from 1 gives Depth - 1 calls. For depth 3 and the leaf 0x0B the bytes are
            // 70 0B 70 0B, then 0B, then 0B 16 0B 16.
            for (unsigned i = 1; i < Depth; ++i)
            {
                Bytes.push_back(0x70);
                Bytes.push_back(0x0B);
            }
            Bytes.insert(Bytes.end(), Leaf.begin(), Leaf.end());
            for (unsigned i = 1; i < Depth; ++i)
                Bytes.insert(Bytes.end(), {0x0B, 0x16});
            const uint32_t Size = static_cast<uint32_t>(Bytes.size());
            BytesStream Stream(Bytes);
            const WalkResult Plain = Walk(Stream.In(), 0, Size, Size, true, false, false);
            const WalkResult Fast = Walk(Stream.In(), 0, Size, Size, false, false, false);
            // A list call's own leaf sits one level below it.
            const bool bFits = Depth + (Leaf[0] == 0x70 ? 1 : 0) <= Limit;
            // The walk through the stream is held to the expected result and the other walk to the
            // first. At a depth equal to the limit the 0x70 leaf already fails, as its closing
            // 0x16 is read one level further down, while the other three leaves pass.
            EXPECT_EQ(Plain.bRead, bFits);
            EXPECT_EQ(Plain.Failure, bFits ? FScriptReader::FAIL_None : FScriptReader::FAIL_TooDeep);
            EXPECT_EQ(Fast.bRead, Plain.bRead);
            EXPECT_EQ(Fast.Failure, Plain.Failure);
            EXPECT_EQ(Fast.Counter, Plain.Counter);
            EXPECT_EQ(Fast.Position, Plain.Position);
        }
    }
}

// A label table needs the names of a package.
class BytecodeLabelTest : public testing::Test
{
protected:
    // Opens a package whose only export holds Bytecode; the stream is left at its start.
    UPackage* OpenWithBytecode(PackageBuilder& Builder, const std::vector<uint8_t>& Bytecode)
    {
        // The file is written out in this method, so every name the bytecode uses must have been
        // added to the builder before the call. If the package does not open, the result is null
        // and the caller has to check it.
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

    // The reader takes the package from this struct to look up label names, and leaves the
    // finished table in its Labels.
    UStruct Struct;
    Struct.Pkg = Package;
    FScriptReader Reader(&Struct, *Package->GetStream());
    EXPECT_EQ(Reader.LoadScriptToken(), 0x0C);
    // One for the opcode and 8 for each of the three entries: 4 for the name, however short its
    // stored index is, and 4 for the offset.
    EXPECT_EQ(Reader.Counter, 1u + 3 * 8);
    ASSERT_NE(Struct.Labels, nullptr);
    ASSERT_EQ(Struct.Labels->Size(), 3u);
    EXPECT_EQ((*Struct.Labels)[0].LabelName, Begin);
    EXPECT_EQ((*Struct.Labels)[0].LabelOffset, 0x10u);
    EXPECT_EQ((*Struct.Labels)[1].LabelName, LowerNone);
    EXPECT_EQ((*Struct.Labels)[2].LabelName, NoneX);
    EXPECT_EQ((*Struct.Labels)[2].LabelOffset, 0xFFFFu);
    // Reading 0x0B next shows that the table ended right after NoneX; one more entry would have
    // swallowed this byte.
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
    // 1 + 2 * 8 = 17, so the table alone fills the script size exactly and no further token is
    // read.
    EXPECT_TRUE(Reader.ReadScript(17));
    EXPECT_EQ(Reader.Counter, 17u);
    ASSERT_NE(Struct.Labels, nullptr);
    // The closing None entry is kept in the table, so a count of real labels has to leave it out.
    EXPECT_EQ(Struct.Labels->Size(), 2u);
}

} // namespace
