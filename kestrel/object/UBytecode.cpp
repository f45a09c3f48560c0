// Script bytecode reader: consumes the stored bytes of each token and counts it in the width
// it would take in memory, where every object or name reference takes four bytes.
#include "kestrel/object/UBytecode.h"

#include <cstring>

#include "kestrel/core/FUtil.h"
#include "kestrel/object/UClass.h"
#include "kestrel/package/UPackage.h"

namespace
{
constexpr uint8_t EX_EndFunctionParms = 0x16;
constexpr uint8_t EX_LabelTable = 0x0C;
} // namespace

FScriptReader::FScriptReader(UStruct* InStruct, FPackageFileIn& InStream, uint32_t InEndPos)
    : Struct(InStruct), In(InStream), EndPos(InEndPos)
{
    // Reads past the end of the file give zeros forever: the walk stops there as well.
    const uint32_t FileSize = In.GetFileSize();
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

    do
    {
        LoadScriptToken();
    } while (Failure == FAIL_None && Counter < ScriptSize);

    // The last token may have read operands beyond the limit.
    if (Failure == FAIL_None && EndPos != NoEndPos && In.Tell() > EndPos)
        Fail(FAIL_PastEnd);
    return Failure == FAIL_None;
}

void FScriptReader::Fail(EFailure Reason)
{
    if (Failure == FAIL_None)
        Failure = Reason;
}

bool FScriptReader::CheckInside()
{
    if (Failure != FAIL_None)
        return false;
    if (EndPos != NoEndPos && In.Tell() >= EndPos)
    {
        Fail(FAIL_PastEnd);
        return false;
    }
    return true;
}

FScriptToken* FScriptReader::CurrentToken()
{
    return (Tree && Current >= 0) ? &Tree->Tokens[static_cast<size_t>(Current)] : nullptr;
}

int32_t FScriptReader::ReadReference()
{
    FCompactIndex Index;
    In >> Index;
    Counter += 4;
    if (FScriptToken* Token = CurrentToken())
        Token->Ref = Index.Value;
    return Index.Value;
}

uint32_t FScriptReader::ReadByte()
{
    uint8_t Value = 0;
    In >> Value;
    Counter += 1;
    if (FScriptToken* Token = CurrentToken())
        Token->Byte = Value;
    return Value;
}

uint32_t FScriptReader::ReadWord()
{
    uint16_t Value = 0;
    In >> Value;
    Counter += 2;
    if (FScriptToken* Token = CurrentToken())
        Token->Word = Value;
    return Value;
}

uint32_t FScriptReader::ReadDword()
{
    uint32_t Value = 0;
    In >> Value;
    Counter += 4;
    return Value;
}

void FScriptReader::ReadByteString(std::string* Text)
{
    // A byte that cannot be read stays zero and ends the string.
    while (CheckInside())
    {
        uint8_t Char = 0;
        In >> Char;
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
        uint16_t Char = 0;
        In >> Char;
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
        uint32_t LabelOffset = 0;
        In >> NameIndex >> LabelOffset;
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
    Logf(LOG_WARN, "Unknown opcode located at offset 0x%x", In.Tell());
}

uint8_t FScriptReader::LoadScriptFunctionParms()
{
    while (Failure == FAIL_None)
    {
        if (LoadScriptToken() == EX_EndFunctionParms)
            return EX_EndFunctionParms;
    }
    return EX_EndFunctionParms;
}

uint8_t FScriptReader::LoadScriptToken()
{
    if (!CheckInside())
        return 0;
    if (Depth >= MaxDepth)
    {
        Fail(FAIL_TooDeep);
        return 0;
    }

    uint8_t Opcode = 0;
    if (In.Read(&Opcode, 1) != 1)
    {
        Fail(FAIL_PastEnd);
        return 0;
    }
    const int64_t Parent = Current;
    if (Tree)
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

    switch (Opcode)
    {
    // reference
    case 0x00: case 0x01: case 0x02: case 0x20: case 0x21: case 0x29:
        ReadReference();
        break;

    // expression
    case 0x04: case 0x0D: case 0x0E: case 0x2D:
        LoadScriptToken();
        break;

    // byte, expression
    case 0x05:
        ReadByte();
        LoadScriptToken();
        break;

    // word
    case 0x06: case 0x0A: case 0x18:
        ReadWord();
        break;

    // word, expression
    case 0x07: case 0x09:
        ReadWord();
        LoadScriptToken();
        break;

    // no operands
    case 0x08: case 0x0B: case 0x16: case 0x17: case 0x25: case 0x26: case 0x27: case 0x28:
    case 0x2A: case 0x30: case 0x31:
        break;

    case EX_LabelTable:
        LoadLabelTable();
        break;

    // expression, expression
    case 0x0F: case 0x10: case 0x14: case 0x1A:
        LoadScriptToken();
        LoadScriptToken();
        break;

    // four expressions
    case 0x11:
        for (int i = 0; i < 4; ++i)
            LoadScriptToken();
        break;

    // expression, word, byte, expression
    case 0x12: case 0x19:
        LoadScriptToken();
        ReadWord();
        ReadByte();
        LoadScriptToken();
        break;

    // reference, expression
    case 0x13: case 0x2E: case 0x36:
        ReadReference();
        LoadScriptToken();
        break;

    // reference, parameters
    case 0x1B: case 0x1C: case 0x38:
        ReadReference();
        LoadScriptFunctionParms();
        break;

    // 32-bit integer or float
    case 0x1D: case 0x1E:
    {
        const uint32_t Value = ReadDword();
        if (FScriptToken* Token = CurrentToken())
            Token->Values[0] = Value;
        break;
    }

    case 0x1F:
    {
        FScriptToken* Token = CurrentToken();
        std::string Text;
        ReadByteString(Token ? &Text : nullptr);
        if ((Token = CurrentToken()))
            Token->Text = std::move(Text);
        break;
    }

    // three 32-bit integers or floats
    case 0x22: case 0x23:
        for (int i = 0; i < 3; ++i)
        {
            const uint32_t Value = ReadDword();
            if (FScriptToken* Token = CurrentToken())
                Token->Values[i] = Value;
        }
        break;

    // byte
    case 0x24: case 0x2C:
        ReadByte();
        break;

    // expression, word
    case 0x2F:
        LoadScriptToken();
        ReadWord();
        break;

    // reference, expression, expression
    case 0x32: case 0x33:
        ReadReference();
        LoadScriptToken();
        LoadScriptToken();
        break;

    case 0x34:
    {
        std::string Text;
        ReadWideString(Tree ? &Text : nullptr);
        if (FScriptToken* Token = CurrentToken())
            Token->Text = std::move(Text);
        break;
    }

    // no meaning known: the next byte is read as a new token
    case 0x03: case 0x15: case 0x2B: case 0x35: case 0x37:
    case 0x5A: case 0x5B: case 0x5C: case 0x5D: case 0x5E: case 0x5F:
        LogUnknownOpcode(Opcode);
        break;

    default:
        if (Opcode >= 0x39 && Opcode <= 0x59)
        {
            LoadScriptToken();
        }
        else if (Opcode >= 0x60 && Opcode <= 0x6F)
        {
            // extended native function: the second byte of its number, then the arguments
            ReadByte();
            LoadScriptFunctionParms();
        }
        else
        {
            // 0x70 and up: native function call
            LoadScriptFunctionParms();
        }
        break;
    }

    Depth--;
    Current = Parent;
    return Opcode;
}
