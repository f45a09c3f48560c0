// Script bytecode reader: consumes the stored bytes of each token and counts it in the width
// it would take in memory, where every object or name reference takes four bytes.
#include "kestrel/object/UBytecode.h"

#include <cstring>
#include <type_traits>

#include "kestrel/core/FUtil.h"
#include "kestrel/object/UClass.h"
#include "kestrel/package/UPackage.h"

namespace
{
constexpr uint8_t EX_EndFunctionParms = 0x16;
constexpr uint8_t EX_LabelTable = 0x0C;

// The operands that follow each opcode.
enum EOperands : uint8_t
{
    OPS_Ref,
    OPS_Expr,
    OPS_ByteExpr,
    OPS_Word,
    OPS_WordExpr,
    OPS_None,
    OPS_LabelTable,
    OPS_ExprExpr,
    OPS_FourExprs,
    OPS_ExprWordByteExpr,
    OPS_RefExpr,
    OPS_RefParms,
    OPS_Dword,          // a 32-bit integer or float
    OPS_ByteString,
    OPS_ThreeDwords,
    OPS_Byte,
    OPS_ExprWord,
    OPS_RefExprExpr,
    OPS_WideString,
    OPS_Unknown,
    OPS_ByteParms,
    OPS_Parms,
};

// Calls Visit with the operands of Opcode as a constant of the type FKind<...>: the one list
// of the opcodes of each kind, for the tables below and for the walk's switch. That switch is
// on the opcode itself, so that its jump follows from the opcode with no table load between.
template <EOperands Operands>
using FKind = std::integral_constant<EOperands, Operands>;

template <typename FVisit>
[[gnu::always_inline]] constexpr auto WithOperandsOf(uint8_t Opcode, FVisit&& Visit)
{
    switch (Opcode)
    {
    case 0x00: case 0x01: case 0x02: case 0x20: case 0x21: case 0x29:
        return Visit(FKind<OPS_Ref>());
    case 0x04: case 0x0D: case 0x0E: case 0x2D:
    case 0x39: case 0x3A: case 0x3B: case 0x3C: case 0x3D: case 0x3E: case 0x3F: case 0x40: case 0x41: case 0x42:
    case 0x43: case 0x44: case 0x45: case 0x46: case 0x47: case 0x48: case 0x49: case 0x4A: case 0x4B: case 0x4C:
    case 0x4D: case 0x4E: case 0x4F: case 0x50: case 0x51: case 0x52: case 0x53: case 0x54: case 0x55: case 0x56:
    case 0x57: case 0x58: case 0x59:
        return Visit(FKind<OPS_Expr>());
    case 0x05:
        return Visit(FKind<OPS_ByteExpr>());
    case 0x06: case 0x0A: case 0x18:
        return Visit(FKind<OPS_Word>());
    case 0x07: case 0x09:
        return Visit(FKind<OPS_WordExpr>());
    case 0x08: case 0x0B: case 0x16: case 0x17: case 0x25: case 0x26: case 0x27: case 0x28: case 0x2A: case 0x30:
    case 0x31:
        return Visit(FKind<OPS_None>());
    case EX_LabelTable:
        return Visit(FKind<OPS_LabelTable>());
    case 0x0F: case 0x10: case 0x14: case 0x1A:
        return Visit(FKind<OPS_ExprExpr>());
    case 0x11:
        return Visit(FKind<OPS_FourExprs>());
    case 0x12: case 0x19:
        return Visit(FKind<OPS_ExprWordByteExpr>());
    case 0x13: case 0x2E: case 0x36:
        return Visit(FKind<OPS_RefExpr>());
    case 0x1B: case 0x1C: case 0x38:
        return Visit(FKind<OPS_RefParms>());
    case 0x1D: case 0x1E:
        return Visit(FKind<OPS_Dword>());
    case 0x1F:
        return Visit(FKind<OPS_ByteString>());
    case 0x22: case 0x23:
        return Visit(FKind<OPS_ThreeDwords>());
    case 0x24: case 0x2C:
        return Visit(FKind<OPS_Byte>());
    case 0x2F:
        return Visit(FKind<OPS_ExprWord>());
    case 0x32: case 0x33:
        return Visit(FKind<OPS_RefExprExpr>());
    case 0x34:
        return Visit(FKind<OPS_WideString>());
    case 0x03: case 0x15: case 0x2B: case 0x35: case 0x37:
    case 0x5A: case 0x5B: case 0x5C: case 0x5D: case 0x5E: case 0x5F:
        return Visit(FKind<OPS_Unknown>());
    case 0x60: case 0x61: case 0x62: case 0x63: case 0x64: case 0x65: case 0x66: case 0x67: case 0x68: case 0x69:
    case 0x6A: case 0x6B: case 0x6C: case 0x6D: case 0x6E: case 0x6F:
        return Visit(FKind<OPS_ByteParms>());
    default:
        // 0x70 and above: native function calls
        return Visit(FKind<OPS_Parms>());
    }
}

struct FOperandTable
{
    EOperands Of[256] = {};

    constexpr FOperandTable()
    {
        for (int i = 0x00; i <= 0xFF; ++i)
            Of[i] = WithOperandsOf(static_cast<uint8_t>(i), [](auto Kind) { return Kind.value; });
    }
};

constexpr FOperandTable OperandTable;

// What the operands of a leaf token take, for reading it in place: their bytes when they have
// a fixed size (stored as they are counted), RefLeaf for a reference, NotLeaf for any other
// token. One table, so that telling the kinds apart takes one load.
constexpr uint8_t RefLeaf = 0xFE;
constexpr uint8_t NotLeaf = 0xFF;

struct FLeafTable
{
    uint8_t Bytes[256] = {};

    constexpr FLeafTable()
    {
        for (int i = 0; i <= 0xFF; ++i)
        {
            switch (OperandTable.Of[i])
            {
            case OPS_None: Bytes[i] = 0; break;
            case OPS_Byte: Bytes[i] = 1; break;
            case OPS_Word: Bytes[i] = 2; break;
            case OPS_Dword: Bytes[i] = 4; break;
            case OPS_ThreeDwords: Bytes[i] = 12; break;
            case OPS_Ref: Bytes[i] = RefLeaf; break;
            default: Bytes[i] = NotLeaf; break;
            }
        }
    }
};

constexpr FLeafTable Leaves;
} // namespace

FScriptReader::FScriptReader(UStruct* InStruct, FPackageFileIn& InStream, uint32_t InEndPos)
    : Struct(InStruct), In(InStream), EndPos(InEndPos)
{
    // Reads past the end of the file give zeros forever: the walk stops there as well.
    const uint32_t FileSize = In.GetFileSize();
    // EndPos is cut to the file size here, so the later checks compare against a real stream
    // position even when the caller gave no limit.
    if (EndPos == NoEndPos || EndPos > FileSize)
        EndPos = FileSize;
}

const char* FScriptReader::FailureText(EFailure Reason)
{
    switch (Reason)
    {
    case FAIL_None:
        return "no failure";
    case FAIL_TooDeep:
        return "expressions nest too deep";
    case FAIL_PastEnd:
        return "it runs past the end of the object's data";
    }
    return "unknown failure";
}

bool FScriptReader::ReadScript(uint32_t ScriptSize)
{
    if (ScriptSize == 0)
        return true;

    BeginWalk();
    do
    {
        if (Tree)
            ReadToken<true>();
        else
            ReadToken<false>();
    } while (Failure == FAIL_None && Counter < ScriptSize);
    EndWalk();

    // The last token may have read operands beyond the limit.
    if (Failure == FAIL_None && EndPos != NoEndPos && In.Tell() > EndPos)
        Fail(FAIL_PastEnd);
    return Failure == FAIL_None;
}

void FScriptReader::Fail(EFailure Reason)
{
    if (Failure == FAIL_None)
        Failure = Reason;
    // In memory a failed walk finds itself at its end: the one test at each token serves both.
    MemEnd = 0;
}

void FScriptReader::BeginWalk()
{
    Mem = nullptr;
    MemBase = MemSize = MemPos = MemEnd = 0;
    if (bStreamOnly)
        return;
    const uint32_t Left = In.BytesLeft();
    const uint8_t* Bytes = Left != 0 ? In.PeekBytesInMemory(Left) : nullptr;
    const uint32_t Base = In.Tell();
    // An end beyond the file (never after the constructor) is left to the stream's reads.
    if (!Bytes || (EndPos > Base && EndPos - Base > Left))
        return;
    Mem = Bytes;
    MemBase = Base;
    MemSize = Left;
    MemEnd = (Failure == FAIL_None && EndPos > Base) ? EndPos - Base : 0;
}

void FScriptReader::EndWalk()
{
    SyncStream();
    Mem = nullptr;
    MemBase = MemSize = MemPos = MemEnd = 0;
}

inline uint32_t FScriptReader::Position()
{
    return Mem ? MemBase + MemPos : In.Tell();
}

inline void FScriptReader::AfterStreamRead()
{
    if (Mem)
        MemPos = In.Tell() - MemBase;
}

void FScriptReader::SyncStream()
{
    // After a read cut short by the end of the file the stream is where the walk is: it is
    // left alone then, end-of-file mark and all.
    if (Mem && In.Tell() != MemBase + MemPos)
        In.Seek(static_cast<int>(MemBase + MemPos), basalt::SeekBegin);
}

template <typename T>
T FScriptReader::ReadFixedFromStream()
{
    T Value = 0;
    SyncStream();
    In >> Value;
    AfterStreamRead();
    return Value;
}

template <typename T>
inline T FScriptReader::ReadFixed()
{
    // MemPos never passes MemSize; both are 0 without the file in memory.
    if (MemSize - MemPos < sizeof(T))
        return ReadFixedFromStream<T>();
    T Value = 0;
    std::memcpy(&Value, Mem + MemPos, sizeof(T));
    MemPos += sizeof(T);
    return Value;
}

int32_t FScriptReader::ReadCompactFromStream()
{
    SyncStream();
    FCompactIndex Index;
    In >> Index;
    AfterStreamRead();
    return Index.Value;
}

inline int32_t FScriptReader::ReadCompact()
{
    if (MemSize - MemPos < FCompactIndex::MaxBytes)
        return ReadCompactFromStream();
    int32_t Value = 0;
    MemPos += FPackageFileIn::DecodeCompactIndex(Mem + MemPos, Value);
    return Value;
}

bool FScriptReader::CheckInside()
{
    if (Mem)
    {
        // A failure has put MemEnd at 0.
        if (MemPos < MemEnd)
            return true;
        Fail(FAIL_PastEnd);
        return false;
    }
    if (Failure != FAIL_None)
        return false;
    if (EndPos != NoEndPos && In.Tell() >= EndPos)
    {
        Fail(FAIL_PastEnd);
        return false;
    }
    return true;
}

int FScriptReader::ReadOpcodeFromStream()
{
    if (!CheckInside())
        return -1;
    if (Depth >= MaxDepth)
    {
        Fail(FAIL_TooDeep);
        return -1;
    }
    SyncStream();
    uint8_t Opcode = 0;
    const bool bRead = In.Read(&Opcode, 1) == 1;
    AfterStreamRead();
    if (!bRead)
    {
        Fail(FAIL_PastEnd);
        return -1;
    }
    return Opcode;
}

// The pointer leads into a vector that grows with each token read, so it must not be held across
// LoadScriptToken. The operand readers fetch it again each time they store something.
FScriptToken* FScriptReader::CurrentToken()
{
    return (Tree && Current >= 0) ? &Tree->Tokens[static_cast<size_t>(Current)] : nullptr;
}

template <bool bTree>
int32_t FScriptReader::ReadReference()
{
    const int32_t Value = ReadCompact();
    Counter += 4;
    if constexpr (bTree)
        if (FScriptToken* Token = CurrentToken())
            Token->Ref = Value;
    return Value;
}

template <bool bTree>
uint32_t FScriptReader::ReadByte()
{
    const uint8_t Value = ReadFixed<uint8_t>();
    Counter += 1;
    if constexpr (bTree)
        if (FScriptToken* Token = CurrentToken())
            Token->Byte = Value;
    return Value;
}

template <bool bTree>
uint32_t FScriptReader::ReadWord()
{
    const uint16_t Value = ReadFixed<uint16_t>();
    Counter += 2;
    if constexpr (bTree)
        if (FScriptToken* Token = CurrentToken())
            Token->Word = Value;
    return Value;
}

uint32_t FScriptReader::ReadDword()
{
    const uint32_t Value = ReadFixed<uint32_t>();
    Counter += 4;
    return Value;
}

void FScriptReader::ReadByteString(std::string* Text)
{
    // In memory the string is read at once up to its zero, or up to EndPos, where the walk fails
    // just as it does read byte by byte.
    if (Mem && Failure == FAIL_None && MemPos < MemEnd && MemEnd <= MemSize)
    {
        const uint8_t* From = Mem + MemPos;
        const uint32_t Space = MemEnd - MemPos;
        const void* Zero = std::memchr(From, 0, Space);
        const uint32_t Chars = Zero ? static_cast<uint32_t>(static_cast<const uint8_t*>(Zero) - From) : Space;
        if (Text)
            Text->append(reinterpret_cast<const char*>(From), Chars);
        const uint32_t Read = Zero ? Chars + 1 : Chars;
        MemPos += Read;
        Counter += Read;
        if (!Zero)
            Fail(FAIL_PastEnd);
        return;
    }

    // A byte that cannot be read stays zero and ends the string.
    while (CheckInside())
    {
        const uint8_t Char = ReadFixed<uint8_t>();
        Counter += 1;
        if (Char == 0)
            break;
        if (Text)
            Text->push_back(static_cast<char>(Char));
    }
}

void FScriptReader::ReadWideString(std::string* Text)
{
    while (CheckInside())
    {
        const uint16_t Char = ReadFixed<uint16_t>();
        Counter += 2;
        if (Char == 0)
            break;
        if (Text)
            Text->push_back(Char <= 0xFF ? static_cast<char>(Char) : '?');
    }
}

void FScriptReader::LoadLabelTable()
{
    UPackage* Pkg = (Struct && Struct->Pkg) ? Struct->Pkg : In.Pkg;
    while (CheckInside())
    {
        FCompactIndex NameIndex;
        NameIndex.Value = ReadCompact();
        const uint32_t LabelOffset = ReadFixed<uint32_t>();
        Counter += 8;

        if (FScriptToken* Token = CurrentToken())
            Token->Labels.emplace_back(NameIndex.Value, LabelOffset);
        else if (Struct)
        {
            FScriptLabel Label;
            Label.LabelName = NameIndex.Value;
            Label.LabelOffset = LabelOffset;
            if (!Struct->Labels)
                Struct->Labels = new basalt::Array<FScriptLabel>;
            if (Struct->Labels)
                Struct->Labels->PushBack(Label);
        }

        const char* LabelText = Pkg ? Pkg->ResolveNameFromIdx(NameIndex.Value) : nullptr;
        if (LabelText && std::strncmp(LabelText, "None", 4) == 0)
            break;
    }
}

void FScriptReader::LogUnknownOpcode(uint8_t Opcode)
{
    if (Tree)
        Tree->UnknownTokens++;
    if (bQuiet)
        return;
    Logf(LOG_WARN, "Loading unknown UnrealScript opcode 0x%x, loading may not finish properly", Opcode);
    Logf(LOG_WARN, "Unknown opcode located at offset 0x%x", Position());
}

// A leaf token (a variable, an end token, a constant) read in place: half of all tokens are
// such leaves, and a call each costs as much as reading them. The caller has seen that the
// walk is in memory and that a token may nest here; the reads, counts and checks are those of
// ReadToken. False when the token is to be read by ReadToken.
inline bool FScriptReader::ReadLeafInPlace(uint8_t& Opcode)
{
    return ReadLeafAt(MemPos, Counter, Opcode);
}

// The same on a position and count that the caller keeps, in registers over a list of leaves,
// and puts back before any other read.
inline bool FScriptReader::ReadLeafAt(uint32_t& Pos, uint32_t& Counted, uint8_t& Opcode) const
{
    if (Pos >= MemEnd)
        return false;
    Opcode = Mem[Pos];
    const uint8_t Leaf = Leaves.Bytes[Opcode];
    if (Leaf < RefLeaf)
    {
        if (MemSize - Pos <= Leaf)
            return false;
        Pos += 1u + Leaf;
        Counted += 1u + Leaf;
        return true;
    }
    if (Leaf == RefLeaf && MemSize - Pos > FCompactIndex::MaxBytes)
    {
        int32_t Value = 0;
        Pos += 1 + FPackageFileIn::DecodeCompactIndex(Mem + Pos + 1, Value);
        Counted += 1 + 4;
        return true;
    }
    return false;
}

// A nested token; without a tree a leaf is read in place when it can be.
template <bool bTree>
inline uint8_t FScriptReader::ReadNestedToken()
{
    if constexpr (!bTree)
    {
        uint8_t Opcode = 0;
        if (Mem && Depth < MaxDepth && ReadLeafInPlace(Opcode))
            return Opcode;
    }
    return ReadToken<bTree>();
}

template <bool bTree>
[[gnu::always_inline]] inline uint8_t FScriptReader::LoadScriptFunctionParms()
{
    if constexpr (!bTree)
    {
        // The walk's memory and depth stay as they are over the list, and a leaf read in place
        // cannot fail it: those are tested once, the failure only after a call.
        if (Mem && Depth < MaxDepth)
        {
            if (Failure != FAIL_None)
                return EX_EndFunctionParms;
            uint32_t Pos = MemPos;
            uint32_t Counted = Counter;
            for (;;)
            {
                uint8_t Opcode = 0;
                if (!ReadLeafAt(Pos, Counted, Opcode))
                {
                    MemPos = Pos;
                    Counter = Counted;
                    Opcode = ReadToken<bTree>();
                    if (Failure != FAIL_None)
                        return EX_EndFunctionParms;
                    Pos = MemPos;
                    Counted = Counter;
                }
                if (Opcode == EX_EndFunctionParms)
                {
                    MemPos = Pos;
                    Counter = Counted;
                    return EX_EndFunctionParms;
                }
            }
        }
    }
    while (Failure == FAIL_None)
    {
        if (ReadNestedToken<bTree>() == EX_EndFunctionParms)
            return EX_EndFunctionParms;
    }
    return EX_EndFunctionParms;
}

uint8_t FScriptReader::LoadScriptToken()
{
    BeginWalk();
    const uint8_t Opcode = Tree ? ReadToken<true>() : ReadToken<false>();
    EndWalk();
    return Opcode;
}

// The tree is kept or not for a whole walk: a walk without it, the loader's, has no code for it.
template <bool bTree>
uint8_t FScriptReader::ReadToken()
{
    uint8_t Opcode = 0;
    if (Mem)
    {
        // Inside the walk's end the byte is in memory.
        if (MemPos >= MemEnd)
        {
            Fail(FAIL_PastEnd);
            return 0;
        }
        if (Depth >= MaxDepth)
        {
            Fail(FAIL_TooDeep);
            return 0;
        }
        Opcode = Mem[MemPos++];
    }
    else
    {
        const int Read = ReadOpcodeFromStream();
        if (Read < 0)
            return 0;
        Opcode = static_cast<uint8_t>(Read);
    }
    [[maybe_unused]] const int64_t Parent = Current;
    if constexpr (bTree)
    {
        FScriptToken Token;
        Token.Opcode = Opcode;
        Token.Offset = Counter;
        Current = static_cast<int64_t>(Tree->Tokens.size());
        Tree->Tokens.push_back(std::move(Token));
        if (Parent >= 0)
            Tree->Tokens[static_cast<size_t>(Parent)].Args.push_back(static_cast<uint32_t>(Current));
        else
            Tree->Top.push_back(static_cast<uint32_t>(Current));
    }
    Counter += 1;
    Depth++;

    WithOperandsOf(Opcode, [this, Opcode](auto Kind) {
        constexpr EOperands Operands = decltype(Kind)::value;
        if constexpr (Operands == OPS_Ref)
        {
            ReadReference<bTree>();
        }
        else if constexpr (Operands == OPS_Expr)
        {
            ReadNestedToken<bTree>();
        }
        else if constexpr (Operands == OPS_ByteExpr)
        {
            ReadByte<bTree>();
            ReadNestedToken<bTree>();
        }
        else if constexpr (Operands == OPS_Word)
        {
            ReadWord<bTree>();
        }
        else if constexpr (Operands == OPS_WordExpr)
        {
            ReadWord<bTree>();
            ReadNestedToken<bTree>();
        }
        else if constexpr (Operands == OPS_LabelTable)
        {
            LoadLabelTable();
        }
        else if constexpr (Operands == OPS_ExprExpr)
        {
            ReadNestedToken<bTree>();
            ReadNestedToken<bTree>();
        }
        else if constexpr (Operands == OPS_FourExprs)
        {
            for (int i = 0; i < 4; ++i)
                ReadNestedToken<bTree>();
        }
        else if constexpr (Operands == OPS_ExprWordByteExpr)
        {
            ReadNestedToken<bTree>();
            ReadWord<bTree>();
            ReadByte<bTree>();
            ReadNestedToken<bTree>();
        }
        else if constexpr (Operands == OPS_RefExpr)
        {
            ReadReference<bTree>();
            ReadNestedToken<bTree>();
        }
        else if constexpr (Operands == OPS_RefParms)
        {
            ReadReference<bTree>();
            LoadScriptFunctionParms<bTree>();
        }
        else if constexpr (Operands == OPS_Dword)
        {
            const uint32_t Value = ReadDword();
            if constexpr (bTree)
                if (FScriptToken* Token = CurrentToken())
                    Token->Values[0] = Value;
        }
        else if constexpr (Operands == OPS_ByteString)
        {
            if constexpr (bTree)
            {
                std::string Text;
                ReadByteString(&Text);
                if (FScriptToken* Token = CurrentToken())
                    Token->Text = std::move(Text);
            }
            else
            {
                ReadByteString(nullptr);
            }
        }
        else if constexpr (Operands == OPS_ThreeDwords)
        {
            for (int i = 0; i < 3; ++i)
            {
                const uint32_t Value = ReadDword();
                if constexpr (bTree)
                    if (FScriptToken* Token = CurrentToken())
                        Token->Values[i] = Value;
            }
        }
        else if constexpr (Operands == OPS_Byte)
        {
            ReadByte<bTree>();
        }
        else if constexpr (Operands == OPS_ExprWord)
        {
            ReadNestedToken<bTree>();
            ReadWord<bTree>();
        }
        else if constexpr (Operands == OPS_RefExprExpr)
        {
            ReadReference<bTree>();
            ReadNestedToken<bTree>();
            ReadNestedToken<bTree>();
        }
        else if constexpr (Operands == OPS_WideString)
        {
            if constexpr (bTree)
            {
                std::string Text;
                ReadWideString(&Text);
                if (FScriptToken* Token = CurrentToken())
                    Token->Text = std::move(Text);
            }
            else
            {
                ReadWideString(nullptr);
            }
        }
        else if constexpr (Operands == OPS_Unknown)
        {
            // no meaning known: the next byte is read as a new token
            LogUnknownOpcode(Opcode);
        }
        else if constexpr (Operands == OPS_ByteParms)
        {
            // extended native function: the second byte of its number, then the arguments
            ReadByte<bTree>();
            LoadScriptFunctionParms<bTree>();
        }
        else if constexpr (Operands == OPS_Parms)
        {
            // native function call
            LoadScriptFunctionParms<bTree>();
        }
        // OPS_None: nothing follows
    });

    Depth--;
    if constexpr (bTree)
        Current = Parent;
    return Opcode;
}
