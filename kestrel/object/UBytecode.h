// Reader of compiled script bytecode. The library does not run scripts; it walks the bytecode
// token by token only to get past it, counting each token in its in-memory width until the
// count reaches the struct's ScriptSize, and collecting label entries on the way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class FPackageFileIn;
class UStruct;

// One token read from bytecode, kept when the reader is asked for a tree (the decompiler).
struct FScriptToken
{
    uint8_t Opcode = 0;
    uint32_t Offset = 0;            // counted offset of the opcode within the struct's bytecode
    int32_t Ref = 0;                // reference or name-index operand
    uint32_t Word = 0;              // word operand
    uint32_t Byte = 0;              // byte operand
    uint32_t Values[3] = {};        // 32-bit operands as stored (integers or float bits)
    std::string Text;               // string operand; 16-bit units above 0xFF become '?'
    std::vector<std::pair<int32_t, uint32_t>> Labels;   // label table: name index, offset
    std::vector<uint32_t> Args;     // nested tokens in reading order (indices into the tree)
};

// The tokens of one struct's bytecode: Top lists the outermost tokens (statements) in order.
struct FScriptTree
{
    std::vector<FScriptToken> Tokens;
    std::vector<uint32_t> Top;
    // Unrecognised opcodes met on the way.
    unsigned UnknownTokens = 0;
};

class FScriptReader
{
public:
    // Deepest nesting of expressions accepted before the bytecode is rejected.
    static constexpr unsigned MaxDepth = 256;
    static constexpr uint32_t NoEndPos = 0xFFFFFFFF;

    enum EFailure
    {
        FAIL_None,
        FAIL_TooDeep,   // expressions nest deeper than MaxDepth
        FAIL_PastEnd,   // the walk left the export's data (or the file ended)
    };

    // Reads from the current position of In. Labels go to Struct's Labels and their names are
    // looked up in Struct's package (In's package when Struct has none). EndPos is the stream
    // position the walk must not pass, normally the end of the export's data.
    FScriptReader(UStruct* InStruct, FPackageFileIn& InStream, uint32_t InEndPos = NoEndPos);

    // Reads tokens, at least one, until the count is no longer below ScriptSize; nothing for
    // a size of 0. False when the walk broke a limit (see Failure); nothing is logged for that
    // here, the caller names the struct.
    bool ReadScript(uint32_t ScriptSize);

    // Reads one token with its operands and nested tokens, adds their widths to Counter and
    // returns the opcode.
    uint8_t LoadScriptToken();

    static const char* FailureText(EFailure Failure);

    uint32_t Counter = 0;
    EFailure Failure = FAIL_None;
    // When set, every token read is also kept here; labels are then not added to the struct.
    FScriptTree* Tree = nullptr;
    // When set, unrecognised opcodes are counted in the tree instead of logged.
    bool bQuiet = false;
    // When set, every byte is read through the stream even when the file is held in memory:
    // the plain way that the walk over the bytes in memory must agree with.
    bool bStreamOnly = false;

private:
    template <bool bTree> uint8_t ReadToken();
    template <bool bTree> uint8_t ReadNestedToken();
    bool ReadLeafInPlace(uint8_t& Opcode);
    bool ReadLeafAt(uint32_t& Pos, uint32_t& Counted, uint8_t& Opcode) const;
    template <bool bTree> uint8_t LoadScriptFunctionParms();
    void LoadLabelTable();
    template <bool bTree> int32_t ReadReference();
    template <bool bTree> uint32_t ReadByte();
    template <bool bTree> uint32_t ReadWord();
    uint32_t ReadDword();
    void ReadByteString(std::string* Text);
    void ReadWideString(std::string* Text);
    FScriptToken* CurrentToken();
    void LogUnknownOpcode(uint8_t Opcode);
    // Fails the walk when the stream has reached EndPos; true while it may go on.
    bool CheckInside();
    void Fail(EFailure Reason);

    // A walk reads the bytes of the file in memory where it can: every token of every script
    // is read at start-up, a few bytes at a time. Reads that the bytes in memory cannot answer
    // (the end of the file, a file not held in memory) go to the stream, which the walk puts
    // at its own position first and takes its position from afterwards.
    void BeginWalk();
    void EndWalk();
    uint32_t Position();
    void SyncStream();
    void AfterStreamRead();
    template <typename T> T ReadFixed();
    int32_t ReadCompact();
    // The reads above when the bytes in memory cannot answer them.
    template <typename T> [[gnu::noinline]] T ReadFixedFromStream();
    [[gnu::noinline]] int32_t ReadCompactFromStream();
    // The checks at the start of a token and its opcode, read through the stream; -1 when the
    // walk cannot go on.
    [[gnu::noinline]] int ReadOpcodeFromStream();

    UStruct* Struct;
    FPackageFileIn& In;
    uint32_t EndPos;
    unsigned Depth = 0;
    int64_t Current = -1;           // index of the token being read in Tree, -1 for none

    const uint8_t* Mem = nullptr;   // the file in memory from stream position MemBase on
    uint32_t MemBase = 0;
    uint32_t MemSize = 0;           // bytes held from MemBase on
    uint32_t MemPos = 0;            // the walk's position, from MemBase
    uint32_t MemEnd = 0;            // EndPos, from MemBase
};
