// Reader of compiled script bytecode. The library does not run scripts; it walks the bytecode
// token by token only to get past it, counting each token in its in-memory width until the
// count reaches the struct's ScriptSize, and collecting label entries on the way.
#pragma once

#include <cstdint>

class FPackageFileIn;
class UStruct;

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

private:
    uint8_t LoadScriptFunctionParms();
    void LoadLabelTable();
    void ReadReference();
    void ReadByte();
    void ReadWord();
    void ReadDword();
    void ReadByteString();
    void ReadWideString();
    void LogUnknownOpcode(uint8_t Opcode);
    // Fails the walk when the stream has reached EndPos; true while it may go on.
    bool CheckInside();
    void Fail(EFailure Reason);

    UStruct* Struct;
    FPackageFileIn& In;
    uint32_t EndPos;
    unsigned Depth = 0;
};
