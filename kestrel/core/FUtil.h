// Logging, names, the engine string and the package streams with their encodings.
#pragma once

#include <cstdint>
#include <cstring>

#include "basalt/Array.h"
#include "basalt/FileStream.h"
#include "basalt/String.h"

class UPackage;

// ---------------------------------------------------------------------------------------------
// Logging
// ---------------------------------------------------------------------------------------------

enum ELogLevel
{
    LOG_INFO = 0,
    LOG_WARN = 1,
    LOG_ERR = 2,
    LOG_CRIT = 3,
};

extern const char* LogLevelStrings[4];

// Writes one line "[L] message\n" unless Level is below USystem::LogLevel: to standard output,
// or to the host's log callback when one is set. The message is cut to 511 characters.
void Logf(int Level, const char* Format, ...) __attribute__((format(printf, 2, 3)));

// A host's receiver of the library's log lines. Level is LOG_INFO to LOG_CRIT; Message is the
// formatted message without its label and newline; User is the pointer given with the
// callback. It runs on the thread that logs, inside the library call that logs, and must not
// call back into the library. Lines below USystem::LogLevel never reach it.
typedef void (*FLogCallback)(int Level, const char* Message, void* User);

// Sends every log line to Callback from now on, and the note of a failed path search
// (USystem::ResolvePath) at level LOG_INFO; null restores the default, standard output for log
// lines and standard error for search notes.
void SetLogCallback(FLogCallback Callback, void* User = nullptr);

// The callback set, or null; User receives its pointer when given.
FLogCallback GetLogCallback(void** User = nullptr);

// ---------------------------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------------------------

#define NAME_DEFAULT_FLAGS 0x04070010

// Identity of a name: FNV-1a and FNV-1 over the upper-cased text. Two names are the same name
// exactly when both words are equal.
struct FHash
{
    uint32_t FNV1A = 0;
    uint32_t FNV1 = 0;

    static FHash Compute(const char* Text);

    // The same hash worked out by the compiler, for ASCII texts such as the names of the
    // native classes' fields, so that start-up does not hash them again.
    static constexpr FHash ComputeAscii(const char* Text)
    {
        FHash Hash;
        Hash.FNV1A = 0x811C9DC5;
        Hash.FNV1 = 0x811C9DC5;
        for (; Text && *Text; ++Text)
        {
            uint8_t Upper = static_cast<uint8_t>(*Text);
            if (Upper >= 'a' && Upper <= 'z')
                Upper = static_cast<uint8_t>(Upper - 'a' + 'A');
            Hash.FNV1A = (Hash.FNV1A ^ Upper) * 16777619u;
            Hash.FNV1 = (Hash.FNV1 * 16777619u) ^ Upper;
        }
        return Hash;
    }

    bool operator==(const FHash& Other) const { return FNV1A == Other.FNV1A && FNV1 == Other.FNV1; }
    bool operator!=(const FHash& Other) const { return !(*this == Other); }
};

struct FNameEntry
{
    char Data[64];
    FHash Hash;
    int32_t Flags;

    // Inline, so that a package's table of thousands of entries is made by one fill.
    FNameEntry() : Data{}, Hash{}, Flags(0) {}
    FNameEntry(const char* Text, int InFlags);
    ~FNameEntry() = default;
};

// Handle of a name: a position in the global name table UObject::NameTable.
struct FName
{
    int32_t Index = 0;

    FName() = default;
    explicit FName(int32_t InIndex) : Index(InIndex) {}

    const char* Data() const;
    FHash& Hash() const;
    FNameEntry* Entry() const;

    // Appends a new entry to the global name table and returns its index; never de-duplicates.
    static int CreateName(const char* Text, int Flags);
};

bool operator==(const FName& A, const FName& B);
bool operator!=(const FName& A, const FName& B);

// The global name table UObject::NameTable, reachable here so that the look-ups of a name's
// entry, which nearly every comparison makes, compile inline.
extern basalt::Array<FNameEntry*>*& GNameTable;

// Stands in for an index outside the name table, so that a bad index reads as "None"
// instead of running off the table.
FNameEntry& MissingNameEntry();

inline FNameEntry* FName::Entry() const
{
    const basalt::Array<FNameEntry*>* Table = GNameTable;
    if (Table && Index >= 0 && static_cast<uint32_t>(Index) < Table->Size())
        if (FNameEntry* Found = (*Table)[static_cast<uint32_t>(Index)])
            return Found;
    return &MissingNameEntry();
}

inline const char* FName::Data() const
{
    return Entry()->Data;
}

inline FHash& FName::Hash() const
{
    return Entry()->Hash;
}

// ---------------------------------------------------------------------------------------------
// Engine string
// ---------------------------------------------------------------------------------------------

class FString : public basalt::String
{
public:
    using basalt::String::String;
    FString() = default;
    FString(const basalt::String& Other) : basalt::String(Other) {}

    FString& operator+=(const FString& Other);
    FString& operator+=(const basalt::String& Other);
    FString& operator+=(const char* Text);
    FString& operator+=(char C);
    FString& operator+=(const FName& Name);
};

bool operator!=(const FString& A, const FString& B);

// ---------------------------------------------------------------------------------------------
// Package streams
// ---------------------------------------------------------------------------------------------

struct FCompactIndex
{
    int32_t Value = 0;

    // Most bytes one compact index takes in a file.
    static constexpr unsigned MaxBytes = 5;
};

// A package file is read whole into memory when it opens: objects seek back and forth and
// read a few bytes at a time, which the file underneath would answer with a system call each.
// Reads, seeks, peeks and the end-of-file mark behave exactly as the file stream's: a read cut
// short by the end sets the mark, a seek that succeeds clears it, a seek before the start fails
// and changes nothing, and a seek past the end is allowed. A file that cannot be read whole
// (too large, a read error) is read through the file stream instead.
class FPackageFileIn final : public basalt::FileStreamIn
{
public:
    int32_t Ver = 0;
    UPackage* Pkg = nullptr;

    ~FPackageFileIn() override;

    int Open(const char* Path) override;
    int Open(const basalt::String& Path) override;
    void Close() override;
    // Defined here so that the small reads of the package readers compile to plain copies;
    // everything but a read that lies wholly inside the file in memory goes to ReadRest.
    uint32_t Read(void* Buffer, uint32_t Size) override
    {
        if (Buffer && Size != 0 && Position < ContentsSize && Size <= ContentsSize - Position)
        {
            memcpy(Buffer, Contents + Position, Size);
            Position += Size;
            return Size;
        }
        return ReadRest(Buffer, Size);
    }
    using basalt::FileStreamIn::Seek;
    // Asked before nearly every read of script code; inline for the same reason as Read.
    uint32_t Tell() override { return bInMemory ? static_cast<uint32_t>(Position) : basalt::FileStreamIn::Tell(); }
    // The seeks to a position from the start, with which every object's read begins and ends,
    // are inline for the same reason; the rest goes to SeekRest.
    uint32_t Seek(int Offset, basalt::ESeekBase Base) override
    {
        if (bInMemory && Base == basalt::SeekBegin && Offset >= 0)
        {
            Position = Offset;
            bEndSeen = false;
            return static_cast<uint32_t>(Offset);
        }
        return SeekRest(Offset, Base);
    }
    int Peek() override;
    bool Eof() override;

    // The next Size bytes where they lie in the file in memory, left unread; null when fewer
    // are held there. SkipBytesInMemory(Size) then passes over them as a read of them would.
    const uint8_t* PeekBytesInMemory(uint32_t Size) const
    {
        if (Position >= ContentsSize || Size > ContentsSize - Position)
            return nullptr;
        return Contents + Position;
    }
    // Size bytes at the absolute position Pos of the file in memory; null when fewer are held
    // there. The position of the stream does not change.
    const uint8_t* BytesInMemoryAt(uint32_t Pos, uint32_t Size) const
    {
        if (!bInMemory || Pos > ContentsSize || Size > ContentsSize - Pos)
            return nullptr;
        return Contents + Pos;
    }
    void SkipBytesInMemory(uint32_t Size)
    {
        if (PeekBytesInMemory(Size))
            Position += Size;
    }

    // Reads the compact index at the current position when every byte it may take lies in the
    // file in memory, the common case, which then needs no call; false, with nothing read,
    // otherwise.
    bool ReadCompactIndexInMemory(int32_t& Value)
    {
        if (Position >= ContentsSize || ContentsSize - Position < FCompactIndex::MaxBytes)
            return false;
        Position += DecodeCompactIndex(Contents + Position, Value);
        return true;
    }

    // Decodes the compact index that starts at Bytes, which must hold FCompactIndex::MaxBytes
    // bytes; returns the number of bytes it takes.
    static unsigned DecodeCompactIndex(const uint8_t* Bytes, int32_t& Value)
    {
        // Nearly every index takes one or two bytes: those end early.
        const uint32_t First = Bytes[0];
        const bool bNegative = (First & 0x80) != 0;
        uint32_t Magnitude = First & 0x3F;
        unsigned Count = 1;
        if (First & 0x40)
        {
            Magnitude |= static_cast<uint32_t>(Bytes[1] & 0x7F) << 6;
            Count = 2;
            if (Bytes[1] & 0x80)
            {
                Magnitude |= static_cast<uint32_t>(Bytes[2] & 0x7F) << 13;
                Count = 3;
                if (Bytes[2] & 0x80)
                {
                    Magnitude |= static_cast<uint32_t>(Bytes[3] & 0x7F) << 20;
                    Count = 4;
                    if (Bytes[3] & 0x80)
                    {
                        Magnitude |= static_cast<uint32_t>(Bytes[4]) << 27;
                        Count = 5;
                    }
                }
            }
        }
        Value = static_cast<int32_t>(bNegative ? 0u - Magnitude : Magnitude);
        return Count;
    }

    // Size of the open file in bytes, measured on first use and kept: the file is only read.
    uint32_t GetFileSize()
    {
        // Asked before every object's properties are read: known, it needs no call.
        if (bInMemory && CachedFileSize >= 0)
            return static_cast<uint32_t>(CachedFileSize);
        return MeasureFileSize();
    }
    // Bytes between the current position and the end of the file.
    uint32_t BytesLeft()
    {
        if (bInMemory)
            return Position < ContentsSize ? ContentsSize - static_cast<uint32_t>(Position) : 0;
        return BytesLeftInFile();
    }

private:
    uint32_t BytesLeftInFile();
    uint32_t SeekRest(int Offset, basalt::ESeekBase Base);
    uint32_t MeasureFileSize();
    uint32_t ReadRest(void* Buffer, uint32_t Size);
    void ReadContents();
    void ReleaseContents();

    int64_t CachedFileSize = -1;
    bool bInMemory = false;         // Contents holds the file; the file's own position is unused
    uint8_t* Contents = nullptr;
    uint32_t ContentsSize = 0;
    int64_t Position = 0;           // may lie past the end after a seek
    bool bEndSeen = false;          // the end-of-file mark
};

class FPackageFileOut : public basalt::FileStreamOut
{
public:
    int32_t Ver = 0;

    ~FPackageFileOut() override;
};

// A compact index read byte by byte, for the end of the file and files not held in memory.
FPackageFileIn& ReadCompactIndexByBytes(FPackageFileIn& In, FCompactIndex& Index);
inline FPackageFileIn& operator>>(FPackageFileIn& In, FCompactIndex& Index)
{
    if (!In.ReadCompactIndexInMemory(Index.Value))
        ReadCompactIndexByBytes(In, Index);
    return In;
}
FPackageFileOut& operator<<(FPackageFileOut& Out, FCompactIndex& Index);
// A counted text: a compact count, then that many bytes (the terminating zero included) or,
// when the count is negative, -count 16-bit units (UTF-16LE, the zero included).
FPackageFileIn& operator>>(FPackageFileIn& In, FString& Str);

// Texts in memory. A text stored with 8-bit characters is kept as its bytes (Latin-1). A text
// stored with 16-bit characters is kept as Latin-1 bytes too when every character fits;
// one that holds a character beyond Latin-1 is kept as UTF-8 and called wide: whoever keeps
// such a text keeps that mark with it (UTextBuffer::bWide, UProperty::IsWideText), and
// writers turn a file that holds a wide text into UTF-16LE.
//
// Appends the text of Count 16-bit units (cut at the first zero) to Out; true when it had to
// be kept as UTF-8.
bool AppendUtf16Text(FString& Out, const uint8_t* Units, uint32_t Count);
// Reads a counted text of either form into Out; true when it is wide.
bool ReadCountedText(FPackageFileIn& In, FString& Out);
// Appends Text as UTF-16LE units to Out: a wide text is read as UTF-8, any other as Latin-1.
void AppendAsUtf16(basalt::Array<uint8_t>& Out, const char* Text, uint32_t Size, bool bWide);
FPackageFileOut& operator<<(FPackageFileOut& Out, FString& Str);
FPackageFileIn& operator>>(FPackageFileIn& In, FNameEntry& Entry);
FPackageFileOut& operator<<(FPackageFileOut& Out, FNameEntry& Entry);

// Fixed-width little-endian values. Each is read with one Read of its own size into a value
// preset to zero, so the bytes that a read cut short by the end of the file does not reach
// stay zero.
// Inline, since the readers of every table and object read most of their data this way.
template <typename T>
inline FPackageFileIn& ReadFixedValue(FPackageFileIn& In, T& Value)
{
    Value = 0;
    In.Read(&Value, sizeof(T));
    return In;
}

inline FPackageFileIn& operator>>(FPackageFileIn& In, uint8_t& Value) { return ReadFixedValue(In, Value); }
inline FPackageFileIn& operator>>(FPackageFileIn& In, int8_t& Value) { return ReadFixedValue(In, Value); }
inline FPackageFileIn& operator>>(FPackageFileIn& In, uint16_t& Value) { return ReadFixedValue(In, Value); }
inline FPackageFileIn& operator>>(FPackageFileIn& In, int16_t& Value) { return ReadFixedValue(In, Value); }
inline FPackageFileIn& operator>>(FPackageFileIn& In, uint32_t& Value) { return ReadFixedValue(In, Value); }
inline FPackageFileIn& operator>>(FPackageFileIn& In, int32_t& Value) { return ReadFixedValue(In, Value); }
inline FPackageFileIn& operator>>(FPackageFileIn& In, uint64_t& Value) { return ReadFixedValue(In, Value); }
inline FPackageFileIn& operator>>(FPackageFileIn& In, int64_t& Value) { return ReadFixedValue(In, Value); }
inline FPackageFileIn& operator>>(FPackageFileIn& In, float& Value) { return ReadFixedValue(In, Value); }

FPackageFileOut& operator<<(FPackageFileOut& Out, uint8_t Value);
FPackageFileOut& operator<<(FPackageFileOut& Out, uint16_t Value);
FPackageFileOut& operator<<(FPackageFileOut& Out, uint32_t Value);
FPackageFileOut& operator<<(FPackageFileOut& Out, int32_t Value);
FPackageFileOut& operator<<(FPackageFileOut& Out, uint64_t Value);
FPackageFileOut& operator<<(FPackageFileOut& Out, float Value);
