// Logging, names, the engine string and the package streams with their encodings.
#include "kestrel/core/FUtil.h"

#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/types.h>

#include "kestrel/core/Platform.h"
#include "kestrel/core/USystem.h"
#include "kestrel/object/UObject.h"

// ---------------------------------------------------------------------------------------------
// Logging
// ---------------------------------------------------------------------------------------------

const char* LogLevelStrings[4] = {"I", "W", "E", "!"};

// Shared formatting buffers: the message, then the whole line.
static char StrBuf[512];
// Large enough for the longest line: 511 characters of message, four of level prefix, the newline
// and the closing zero come to 517 bytes.
static char Msg[544];

// While this is null, Logf prints to standard output; once set, messages go to the callback
// instead.
static FLogCallback GLogCallback = nullptr;
static void* GLogUser = nullptr;

// Formats into the shared StrBuf and passes it to the callback or to printf. The callback gets a
// pointer to StrBuf itself, so the text lasts just until the next Logf call, and a callback that
// keeps it has to copy it.
void Logf(int Level, const char* Format, ...)
{
    // The threshold is tested on the level as passed, before an unknown level is raised to
    // LOG_CRIT, so a value below the threshold is dropped and never raised.
    if (Level < USystem::LogLevel)
        return;
    // Level indexes LogLevelStrings further down, so a value outside the known range is turned
    // into LOG_CRIT here.
    if (Level < LOG_INFO || Level > LOG_CRIT)
        Level = LOG_CRIT;

    va_list Args;
    va_start(Args, Format);
    // Longer messages are cut to 511 characters and stay terminated.
    vsnprintf(StrBuf, sizeof(StrBuf), Format, Args);
    va_end(Args);

    if (GLogCallback)
    {
        GLogCallback(Level, StrBuf, GLogUser);
        return;
    }
    snprintf(Msg, sizeof(Msg), "[%s] %s\n", LogLevelStrings[Level], StrBuf);
    // The line goes through "%s" because the message may itself contain percent signs, which
    // printf would otherwise take as conversions.
    printf("%s", Msg);
}

// Passing null brings back printing to standard output and drops the user pointer with it, so a
// stale pointer is not handed out by GetLogCallback.
void SetLogCallback(FLogCallback Callback, void* User)
{
    GLogCallback = Callback;
    GLogUser = Callback ? User : nullptr;
}

// Returns the callback and, if User is not null, its user pointer; the pair can be given back to
// SetLogCallback to restore the earlier state.
FLogCallback GetLogCallback(void** User)
{
    if (User)
        *User = GLogUser;
    return GLogCallback;
}

// ---------------------------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------------------------

static constexpr uint32_t FnvOffsetBasis = 0x811C9DC5;
static constexpr uint32_t FnvPrime = 16777619;

namespace
{

// Upper-case forms of the ASCII bytes, as the runtime's isalpha and toupper give them; other
// bytes go to the runtime, whose answer for them depends on its locale.
struct FAsciiUpper
{
    uint8_t Upper[128] = {};
    constexpr FAsciiUpper()
    {
        for (int C = 0; C < 128; ++C)
            Upper[C] = static_cast<uint8_t>(C >= 'a' && C <= 'z' ? C - 'a' + 'A' : C);
    }
};

// Built by the compiler, so that names hashed while other files initialise see it filled.
constexpr FAsciiUpper AsciiUpper;

} // namespace

// Runs two 32-bit FNV hashes over the upper-case form of the text in one pass, so "core" and
// "CORE" give the same pair. Null and empty text both give the offset basis in both halves.
FHash FHash::Compute(const char* Text)
{
    uint32_t FNV1A = FnvOffsetBasis;
    uint32_t FNV1 = FnvOffsetBasis;
    if (Text)
    {
        for (const unsigned char* Byte = reinterpret_cast<const unsigned char*>(Text);; ++Byte)
        {
            // Names are nearly all ASCII: one test tells those from the end and from the rest.
            uint32_t C = *Byte;
            // One unsigned comparison accepts the bytes 1 to 127: 0 wraps round to 0xFFFFFFFF and
            // fails, and 128 becomes 127 and fails too.
            if (C - 1u < 127u)
            {
                C = AsciiUpper.Upper[C];
            }
            else if (C == 0)
            {
                break;
            }
            else if (isalpha(static_cast<int>(C)))
            {
                C = static_cast<uint32_t>(toupper(static_cast<int>(C)));
            }
            const uint8_t Upper = static_cast<uint8_t>(C);
            // The two hashes differ just in order: FNV-1a mixes the byte in before multiplying,
            // FNV-1 after. Swapping either order changes the hash of every non-empty name.
            FNV1A = (FNV1A ^ Upper) * FnvPrime;
            FNV1 = (FNV1 * FnvPrime) ^ Upper;
        }
    }
    FHash Hash;
    Hash.FNV1A = FNV1A;
    Hash.FNV1 = FNV1;
    return Hash;
}

// Data starts zeroed and at most sizeof(Data) - 1 characters are copied, so the text stays
// terminated. The hash is taken from the shortened copy, not from Text, and so agrees with an
// entry of the same stored text read from a package.
FNameEntry::FNameEntry(const char* Text, int InFlags) : Data{}, Hash{}, Flags(InFlags)
{
    if (Text)
    {
        size_t Length = strnlen(Text, sizeof(Data) - 1);
        memcpy(Data, Text, Length);
    }
    Hash = FHash::Compute(Data);
}

// The entry is built on the first call, so it can also be used while other files initialise.
// Callers share this one object.
FNameEntry& MissingNameEntry()
{
    static FNameEntry Entry("None", NAME_DEFAULT_FLAGS);
    return Entry;
}

// A reference to the pointer, not a copy of it, so it follows UObject::NameTable when the table is
// created or replaced.
basalt::Array<FNameEntry*>*& GNameTable = UObject::NameTable;

// Appends a new entry and returns its index, creating the table first if needed. It does not
// search for an existing entry: the same text passed twice gets two indexes.
int FName::CreateName(const char* Text, int Flags)
{
    if (!UObject::NameTable)
        UObject::StaticInitNames();
    if (!UObject::NameTable)
        return 0;

    FNameEntry* Entry = new FNameEntry(Text, Flags);
    if (!Entry)
        return 0;

    // The size before PushBack is the position the new entry will take, so it has to be read
    // first.
    int Index = static_cast<int>(UObject::NameTable->Size());
    UObject::NameTable->PushBack(Entry);
    return Index;
}

// Compares hashes rather than table positions or text, so two entries with the same text, or with
// text differing just in ASCII case, count as equal.
bool operator==(const FName& A, const FName& B)
{
    return A.Hash() == B.Hash();
}

bool operator!=(const FName& A, const FName& B)
{
    return !(A == B);
}

// ---------------------------------------------------------------------------------------------
// Engine string
// ---------------------------------------------------------------------------------------------

FString& FString::operator+=(const FString& Other)
{
    Append(Other);
    return *this;
}

FString& FString::operator+=(const basalt::String& Other)
{
    Append(Other);
    return *this;
}

FString& FString::operator+=(const char* Text)
{
    Append(Text);
    return *this;
}

FString& FString::operator+=(char C)
{
    PushBack(C);
    return *this;
}

FString& FString::operator+=(const FName& Name)
{
    Append(Name.Data());
    return *this;
}

bool operator!=(const FString& A, const FString& B)
{
    // The casts select the comparison of the base class; without them this operator would call
    // itself without end.
    return static_cast<const basalt::String&>(A) != static_cast<const basalt::String&>(B);
}

// ---------------------------------------------------------------------------------------------
// Package streams
// ---------------------------------------------------------------------------------------------

FPackageFileIn::~FPackageFileIn()
{
    Close();
}

// The result is that of opening the file stream alone. If the contents cannot be loaded into
// memory the open still succeeds, and reads go through the stream.
int FPackageFileIn::Open(const char* Path)
{
    int Result = basalt::FileStreamIn::Open(Path);
    if (Result == 0)
        ReadContents();
    return Result;
}

int FPackageFileIn::Open(const basalt::String& Path)
{
    return Open(Path.Data());
}

void FPackageFileIn::ReadContents()
{
    ReleaseContents();
    // Anything but a regular file (a folder) stays with the file stream. The contents are read
    // past the stream's buffer, which is then never made: the stream stays untouched at the
    // start for the case that the file cannot be read whole.
    const int64_t Size = Platform::RegularFileSize(File);
    // ContentsSize has 32 bits, so a larger file is left to the stream.
    if (Size < 0 || Size > static_cast<int64_t>(UINT32_MAX))
        return;

    uint8_t* Bytes = Size > 0 ? new uint8_t[static_cast<size_t>(Size)] : nullptr;
    if (Size > 0 && !Bytes)
        return;
    Platform::PrepareToWrite(Bytes, static_cast<size_t>(Size));
    if (Size > 0 && !Platform::ReadWholeFile(File, Bytes, static_cast<uint64_t>(Size)))
    {
        delete[] Bytes;
        return;
    }
    // Reached with the whole file loaded, or with an empty file, for which Contents stays null and
    // the size is 0. bInMemory is the switch that ReadRest, SeekRest, Peek and Eof test, so it is
    // set once the other fields are valid.
    Contents = Bytes;
    ContentsSize = static_cast<uint32_t>(Size);
    Position = 0;
    bEndSeen = false;
    bInMemory = true;
}

// Puts the object back into stream mode; calling it with nothing loaded is harmless, since
// deleting null does nothing.
void FPackageFileIn::ReleaseContents()
{
    delete[] Contents;
    Contents = nullptr;
    ContentsSize = 0;
    Position = 0;
    bEndSeen = false;
    bInMemory = false;
}

void FPackageFileIn::Close()
{
    ReleaseContents();
    basalt::FileStreamIn::Close();
}

// Copies what is left, up to Size, and returns the number of bytes copied. With 10 bytes of
// contents and Position 8, a request for 4 copies 2, moves Position to 10 and sets bEndSeen.
uint32_t FPackageFileIn::ReadRest(void* Buffer, uint32_t Size)
{
    if (!bInMemory)
        return basalt::FileStreamIn::Read(Buffer, Size);
    if (!Buffer || Size == 0)
        return 0;
    // SeekRest may have put Position past the end; the test yields 0 then, where a plain
    // subtraction would wrap to a huge count.
    const uint32_t Available = Position < ContentsSize ? ContentsSize - static_cast<uint32_t>(Position) : 0;
    const uint32_t Count = Size < Available ? Size : Available;
    if (Count > 0)
        memcpy(Buffer, Contents + Position, Count);
    Position += Count;
    // The end is marked by a read that falls short, not by one that takes exactly the last byte,
    // which is how the C library's end-of-file flag behaves.
    if (Count < Size)
        bEndSeen = true;
    return Count;
}

// Returns the position after the call. A target past the end is accepted and makes later reads
// return 0; a negative target or unknown base leaves both the position and the end mark as they
// were.
uint32_t FPackageFileIn::SeekRest(int Offset, basalt::ESeekBase Base)
{
    if (!bInMemory)
        return basalt::FileStreamIn::Seek(Offset, Base);

    int64_t Origin = 0;
    switch (Base)
    {
    case basalt::SeekBegin: Origin = 0; break;
    case basalt::SeekCurrent: Origin = Position; break;
    case basalt::SeekEnd: Origin = ContentsSize; break;
    default: return static_cast<uint32_t>(Position);   // refused: nothing changes
    }
    // Added in 64 bits, so a large Offset cannot overflow before the range check.
    const int64_t Target = Origin + Offset;
    if (Target < 0)
        return static_cast<uint32_t>(Position);         // refused: nothing changes
    Position = Target;
    bEndSeen = false;
    return static_cast<uint32_t>(Position);
}

// Returns the next byte as 0 to 255 without moving, or -1 at the end. Looking past the end sets
// the mark that Eof reports.
int FPackageFileIn::Peek()
{
    if (!bInMemory)
        return basalt::FileStreamIn::Peek();
    if (Position < ContentsSize)
        return Contents[Position];
    bEndSeen = true;
    return -1;
}

bool FPackageFileIn::Eof()
{
    if (!bInMemory)
        return basalt::FileStreamIn::Eof();
    return bEndSeen;
}

uint32_t FPackageFileIn::MeasureFileSize()
{
    if (!IsOpen())
        return 0;
    // A negative CachedFileSize means not yet measured. The size is found by seeking to the end
    // and back, so it is done once and kept.
    if (CachedFileSize < 0)
    {
        uint32_t Position = Tell();
        CachedFileSize = Seek(0, basalt::SeekEnd);
        Seek(static_cast<int>(Position), basalt::SeekBegin);
    }
    return static_cast<uint32_t>(CachedFileSize);
}

uint32_t FPackageFileIn::BytesLeftInFile()
{
    if (!IsOpen())
        return 0;
    uint32_t Size = GetFileSize();
    uint32_t Position = Tell();
    // A position beyond the end gives 0 instead of wrapping round.
    return Position < Size ? Size - Position : 0;
}

FPackageFileOut::~FPackageFileOut()
{
    Close();
}

// Decodes one to five bytes. The first holds the sign (0x80), a continuation flag (0x40) and the
// low 6 bits; the next three hold a flag (0x80) and 7 bits each; the fifth holds the rest. The
// bytes 0x64 0x01 give 36 + (1 << 6) = 100, and 0xE4 0x01 give -100. If the file ends early, a
// warning is logged and Value keeps the bits gathered so far, without the sign.
FPackageFileIn& ReadCompactIndexByBytes(FPackageFileIn& In, FCompactIndex& Index)
{
    // Gathered without sign in an unsigned word: bits shifted past bit 31 are simply lost.
    uint32_t Magnitude = 0;
    Index.Value = 0;

    uint8_t Byte = 0;
    if (In.Read(&Byte, 1) != 1)
    {
        Logf(LOG_WARN, "Failed to read byte for FCompactIndex");
        return In;
    }
    bool bNegative = (Byte & 0x80) != 0;
    bool bMore = (Byte & 0x40) != 0;
    Magnitude = Byte & 0x3F;

    // Shift takes the values 6, 13 and 20, so at most three bytes are read here; a flag still set
    // after them announces the fifth byte.
    for (int Shift = 6; bMore && Shift <= 20; Shift += 7)
    {
        Byte = 0;
        if (In.Read(&Byte, 1) != 1)
        {
            Logf(LOG_WARN, "Failed to read byte for FCompactIndex");
            Index.Value = static_cast<int32_t>(Magnitude);
            return In;
        }
        Magnitude |= static_cast<uint32_t>(Byte & 0x7F) << Shift;
        bMore = (Byte & 0x80) != 0;
    }

    if (bMore)
    {
        Byte = 0;
        if (In.Read(&Byte, 1) != 1)
        {
            Logf(LOG_WARN, "Failed to read byte for FCompactIndex");
            Index.Value = static_cast<int32_t>(Magnitude);
            return In;
        }
        // From bit 27 there is room for just the low five bits of this byte.
        Magnitude |= static_cast<uint32_t>(Byte) << 27;
    }

    // Negated as unsigned, so that a magnitude of 0x80000000 becomes the lowest int32_t without
    // signed overflow.
    Index.Value = static_cast<int32_t>(bNegative ? 0u - Magnitude : Magnitude);
    return In;
}

// Writes the shortest form that ReadCompactIndexByBytes can decode; 100 needs 7 bits and becomes
// 0x64 0x01.
FPackageFileOut& operator<<(FPackageFileOut& Out, FCompactIndex& Index)
{
    bool bNegative = Index.Value < 0;
    uint32_t Magnitude = bNegative ? 0u - static_cast<uint32_t>(Index.Value) : static_cast<uint32_t>(Index.Value);

    // The limits are the bits that fit in one to four bytes: 6, then 7 more each time, giving 13,
    // 20 and 27.
    unsigned Count = Magnitude < (1u << 6) ? 1 : Magnitude < (1u << 13) ? 2 : Magnitude < (1u << 20) ? 3
                   : Magnitude < (1u << 27) ? 4 : 5;

    uint8_t Byte = static_cast<uint8_t>((bNegative ? 0x80 : 0) | (Count > 1 ? 0x40 : 0) | (Magnitude & 0x3F));
    Out.Write(&Byte, 1);
    for (unsigned i = 1; i < Count && i <= 3; ++i)
    {
        // The shift 7 * i - 1 gives 6, 13 and 20 for i = 1 to 3, matching the reader's loop. The
        // flag is set while another byte follows.
        Byte = static_cast<uint8_t>((Count > i + 1 ? 0x80 : 0) | ((Magnitude >> (7 * i - 1)) & 0x7F));
        Out.Write(&Byte, 1);
    }
    if (Count == 5)
    {
        Byte = static_cast<uint8_t>(Magnitude >> 27);
        Out.Write(&Byte, 1);
    }
    return Out;
}

namespace
{

// Encodes by range into one to four bytes; 0x20AC becomes E2 82 AC. Surrogate values are not
// refused and take the three-byte form, which lets AppendUtf16Text keep a lone one.
void AppendUtf8(FString& Out, uint32_t CodePoint)
{
    if (CodePoint < 0x80)
    {
        Out.PushBack(static_cast<char>(CodePoint));
    }
    else if (CodePoint < 0x800)
    {
        Out.PushBack(static_cast<char>(0xC0 | (CodePoint >> 6)));
        Out.PushBack(static_cast<char>(0x80 | (CodePoint & 0x3F)));
    }
    else if (CodePoint < 0x10000)
    {
        Out.PushBack(static_cast<char>(0xE0 | (CodePoint >> 12)));
        Out.PushBack(static_cast<char>(0x80 | ((CodePoint >> 6) & 0x3F)));
        Out.PushBack(static_cast<char>(0x80 | (CodePoint & 0x3F)));
    }
    else
    {
        Out.PushBack(static_cast<char>(0xF0 | (CodePoint >> 18)));
        Out.PushBack(static_cast<char>(0x80 | ((CodePoint >> 12) & 0x3F)));
        Out.PushBack(static_cast<char>(0x80 | ((CodePoint >> 6) & 0x3F)));
        Out.PushBack(static_cast<char>(0x80 | (CodePoint & 0x3F)));
    }
}

// Stores the low byte first; Unit must fit in 16 bits, so larger code points have to be split into
// a pair beforehand.
void AppendUnit(basalt::Array<uint8_t>& Out, uint32_t Unit)
{
    Out.PushBack(static_cast<uint8_t>(Unit & 0xFF));
    Out.PushBack(static_cast<uint8_t>(Unit >> 8));
}

} // namespace

// Appends up to Count little-endian units, stopping at a zero unit, and returns whether any had a
// high byte. If none did, each unit becomes one raw byte; otherwise the whole text becomes UTF-8.
// The unit 0x00E9 alone gives the byte E9, but next to 0x20AC it gives C3 A9, so a caller needs
// the result to know how to read the text.
bool AppendUtf16Text(FString& Out, const uint8_t* Units, uint32_t Count)
{
    uint32_t Length = 0;
    bool bWide = false;
    while (Length < Count && (Units[2 * Length] | Units[2 * Length + 1]) != 0)
    {
        if (Units[2 * Length + 1] != 0)
            bWide = true;
        ++Length;
    }
    // Three bytes per unit suffice for wide text: a surrogate pair needs four bytes but uses up
    // two units.
    Out.Reserve(Out.Length() + (bWide ? 3 * Length : Length));
    for (uint32_t i = 0; i < Length; ++i)
    {
        uint32_t Unit = Units[2 * i] | (Units[2 * i + 1] << 8);
        if (!bWide)
        {
            Out.PushBack(static_cast<char>(Unit));
            continue;
        }
        // A surrogate pair makes one character; a lone surrogate is kept as it is.
        if (Unit >= 0xD800 && Unit < 0xDC00 && i + 1 < Length)
        {
            const uint32_t Low = Units[2 * i + 2] | (Units[2 * i + 3] << 8);
            if (Low >= 0xDC00 && Low < 0xE000)
            {
                // Each half supplies 10 bits above 0x10000: D83D and DE00 give 0x10000 + 0xF400 +
                // 0x200 = 0x1F600. The low half is then skipped so that it is not encoded again.
                Unit = 0x10000 + ((Unit - 0xD800) << 10) + (Low - 0xDC00);
                ++i;
            }
        }
        AppendUtf8(Out, Unit);
    }
    return bWide;
}

// The sign of the stored count picks the encoding: positive counts bytes, negative counts UTF-16
// units, zero means no text. The text is appended to what Str already holds. The result is true
// just when it was stored as UTF-8 because of wide units.
bool ReadCountedText(FPackageFileIn& In, FString& Str)
{
    FCompactIndex Count;
    In >> Count;
    if (Count.Value == 0)
        return false;

    if (Count.Value < 0)
    {
        // Room for the units only as far as the file can supply them.
        const uint32_t Wanted = static_cast<uint32_t>(-static_cast<int64_t>(Count.Value));
        // Two bytes per unit: with 20 bytes left, a count of -1000000 makes room for 10 units, so
        // a damaged count cannot cause a huge allocation.
        const uint32_t Left = In.BytesLeft() / 2;
        const uint32_t Units = Wanted < Left ? Wanted : Left;
        basalt::Array<uint8_t> Bytes;
        Bytes.Resize(2 * Units);
        if (Units != 0)
            In.Read(Bytes.Data(), 2 * Units);
        return Units != 0 && AppendUtf16Text(Str, Bytes.Data(), Units);
    }

    // Room for the text only as far as the file can supply it.
    uint32_t Wanted = static_cast<uint32_t>(Count.Value) - 1;
    uint32_t Left = In.BytesLeft();
    Str.Reserve(Str.Length() + (Wanted < Left ? Wanted : Left));

    // C is cleared before each read, so a read that delivers nothing ends the loop just as the
    // closing zero does, even if Count is far too large.
    for (int32_t i = 0; i < Count.Value; ++i)
    {
        char C = 0;
        In.Read(&C, 1);
        if (C == 0)
            break;
        Str.PushBack(C);
    }
    return false;
}

FPackageFileIn& operator>>(FPackageFileIn& In, FString& Str)
{
    ReadCountedText(In, Str);
    return In;
}

// The reverse of AppendUtf16Text; bWide must be the value that function returned for the text.
// Without it each byte becomes one unit, with it UTF-8 sequences are decoded first. No count and
// no closing zero are added.
void AppendAsUtf16(basalt::Array<uint8_t>& Out, const char* Text, uint32_t Size, bool bWide)
{
    const uint8_t* Bytes = reinterpret_cast<const uint8_t*>(Text);
    for (uint32_t i = 0; i < Size;)
    {
        uint32_t CodePoint = Bytes[i];
        uint32_t Length = 1;
        if (bWide && CodePoint >= 0xC0)
        {
            // A sequence cut short or malformed is taken byte by byte.
            const uint32_t Expected = CodePoint >= 0xF0 ? 4 : (CodePoint >= 0xE0 ? 3 : 2);
            // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for sequences
            // of two, three or four bytes.
            uint32_t Value = CodePoint & (0x3F >> (Expected - 1));
            bool bValid = i + Expected <= Size;
            for (uint32_t k = 1; bValid && k < Expected; ++k)
            {
                bValid = (Bytes[i + k] & 0xC0) == 0x80;
                Value = (Value << 6) | (Bytes[i + k] & 0x3F);
            }
            // If the check failed, CodePoint is still the lead byte and Length still 1, so that
            // byte becomes a unit of its own and decoding resumes at the next one.
            if (bValid)
            {
                CodePoint = Value;
                Length = Expected;
            }
        }
        if (CodePoint >= 0x10000)
        {
            // Splits the 20 bits above 0x10000 into two halves: 0x1F600 gives D83D and DE00.
            AppendUnit(Out, 0xD800 + ((CodePoint - 0x10000) >> 10));
            AppendUnit(Out, 0xDC00 + ((CodePoint - 0x10000) & 0x3FF));
        }
        else
        {
            AppendUnit(Out, CodePoint);
        }
        i += Length;
    }
}

// Stores the bytes as they are with a positive count that includes the closing zero, so an empty
// string takes a count of 1 and one zero byte.
FPackageFileOut& operator<<(FPackageFileOut& Out, FString& Str)
{
    FCompactIndex Count;
    Count.Value = static_cast<int32_t>(Str.Length() + 1);
    Out << Count;
    Out.Write(Str.Data(), Str.Length() + 1);
    return Out;
}

FPackageFileIn& operator>>(FPackageFileIn& In, FNameEntry& Entry)
{
    // Most bytes an entry of version 64 or later takes: its count, 63 bytes of text, its flags.
    constexpr uint32_t MaxEntryBytes = FCompactIndex::MaxBytes + 63 + 4;
    // Asks for the largest possible entry at once, so the decoding below needs no further bounds
    // checks. When no pointer comes back, the reads further down do the same work piece by piece.
    const uint8_t* Bytes = In.Ver >= 64 ? In.PeekBytesInMemory(MaxEntryBytes) : nullptr;
    if (Bytes)
    {
        // The whole entry lies in the file in memory: decoded in place, as the reads below would.
        int32_t Count = 0;
        uint32_t Used = FPackageFileIn::DecodeCompactIndex(Bytes, Count);
        // A count outside 1 to 63 copies no text, and the flags are then taken from directly
        // behind the count; the branch that reads from the stream keeps the same limits.
        if (Count >= 1 && Count <= 63)
        {
            memcpy(Entry.Data, Bytes + Used, static_cast<size_t>(Count));
            Used += static_cast<uint32_t>(Count);
        }
        // Copied bytewise because the flags follow text of varying length and may lie at an
        // unaligned address.
        memcpy(&Entry.Flags, Bytes + Used, sizeof(Entry.Flags));
        In.SkipBytesInMemory(Used + static_cast<uint32_t>(sizeof(Entry.Flags)));
    }
    else if (In.Ver >= 64)
    {
        FCompactIndex Count;
        In >> Count;
        if (Count.Value >= 1 && Count.Value <= 63)
            In.Read(Entry.Data, static_cast<unsigned>(Count.Value));
    }
    else
    {
        // Before version 64 there is no count: the text runs up to its zero or until Data is full.
        for (unsigned i = 0; i < sizeof(Entry.Data); ++i)
        {
            char C = 0;
            In.Read(&C, 1);
            Entry.Data[i] = C;
            if (C == 0)
                break;
        }
    }
    // A text that filled all 64 bytes is cut to 63 characters so that it stays terminated.
    Entry.Data[sizeof(Entry.Data) - 1] = 0;

    if (!Bytes)
    {
        Entry.Flags = 0;
        In.Read(&Entry.Flags, sizeof(Entry.Flags));
    }
    // The hash is not part of the stored entry, so it is computed again, after the text has been
    // terminated.
    Entry.Hash = FHash::Compute(Entry.Data);
    return In;
}

FPackageFileOut& operator<<(FPackageFileOut& Out, FNameEntry& Entry)
{
    // Ensures a zero for strlen to find, whatever was put into Data before.
    Entry.Data[sizeof(Entry.Data) - 1] = 0;
    uint32_t Length = static_cast<uint32_t>(strlen(Entry.Data));

    if (Out.Ver >= 64)
    {
        // Packages store the count of the text with its zero. A 63-character text would need
        // the count 64, which readers refuse, so it is stored with the count 63 and no zero.
        uint32_t Stored = Length < 63 ? Length + 1 : Length;
        FCompactIndex Count;
        Count.Value = static_cast<int32_t>(Stored);
        // "Core" is stored as the count 5, its four letters and a zero. Counts up to 63 fit in a
        // single byte of the compact form.
        Out << Count;
        Out.Write(Entry.Data, Stored);
    }
    else
    {
        Out.Write(Entry.Data, Length + 1);
    }
    Out.Write(&Entry.Flags, sizeof(Entry.Flags));
    return Out;
}

// Fixed-width values: one Write of the value's own size, little-endian as stored.
template <typename T>
static FPackageFileOut& WriteFixed(FPackageFileOut& Out, T Value)
{
    Out.Write(&Value, sizeof(T));
    return Out;
}

// The static type of the argument decides how many bytes reach the file: a plain int takes four,
// so a field of another width needs a cast, and a compact value has to be passed as FCompactIndex.
FPackageFileOut& operator<<(FPackageFileOut& Out, uint8_t Value) { return WriteFixed(Out, Value); }
FPackageFileOut& operator<<(FPackageFileOut& Out, uint16_t Value) { return WriteFixed(Out, Value); }
FPackageFileOut& operator<<(FPackageFileOut& Out, uint32_t Value) { return WriteFixed(Out, Value); }
FPackageFileOut& operator<<(FPackageFileOut& Out, int32_t Value) { return WriteFixed(Out, Value); }
FPackageFileOut& operator<<(FPackageFileOut& Out, uint64_t Value) { return WriteFixed(Out, Value); }
FPackageFileOut& operator<<(FPackageFileOut& Out, float Value) { return WriteFixed(Out, Value); }
