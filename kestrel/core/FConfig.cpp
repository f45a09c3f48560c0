/*
 * Loads, queries, changes and saves ini settings, held in memory as categories whose entries own
 * arrays of value strings. A reader parses the file byte by byte into that tree; lookups compare
 * name hashes and pass the stored text to typed conversions. Writes find or create the category
 * and entry, then store a copy of the text at the wanted position. A load must succeed before a
 * save, because it sets the name from which the output file name is built. The manager owns the
 * configs added to it and deletes them when it closes.
 */
#include "kestrel/core/FConfig.h"

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "basalt/FileStream.h"
#include "basalt/Memory.h"
#include "basalt/String.h"
#include "kestrel/core/Platform.h"

FConfig* GKestrelConfig = nullptr;
FConfig* GGameConfig = nullptr;
FConfig* GUserConfig = nullptr;
FConfigManager* GConfigManager = nullptr;

namespace
{

// Puts Value at Index (taking ownership), first growing Values with empty values.
bool StoreAt(basalt::Array<char*>& Values, uint32_t Index, char* Value)
{
    // Each filler is a separate allocation, so every slot can be freed in the same way. With one
    // value stored and Index 3, slots 1, 2 and 3 get fillers, and the one in slot 3 is freed again
    // below.
    while (Values.Size() <= Index)
    {
        char* Empty = basalt::StringDup("");
        if (Empty == nullptr)
        {
            // Value belongs to this function from the call on, so it is freed on failure as well
            // and the caller must not touch it. Fillers already added stay in the array.
            basalt::Free(Value);
            return false;
        }
        Values.PushBack(Empty);
    }
    basalt::Free(Values[Index]);
    Values[Index] = Value;
    return true;
}

using FConfigCategory = FConfig::FConfigCategory;
using FConfigEntry = FConfig::FConfigEntry;

// std::isalnum needs a value that fits an unsigned char, so callers test for the negative end mark
// before they call this.
bool IsCategoryChar(int C)
{
    return std::isalnum(C) || C == '.' || C == '_' || C == ' ';
}

// Allows a slash on top of the category characters. '=' and '[' are left out because they end the
// name in ReadVariable.
bool IsVariableChar(int C)
{
    return std::isalnum(C) || C == '.' || C == '/' || C == '_' || C == ' ';
}

unsigned long long PosOf(basalt::FileStreamIn& File)
{
    return static_cast<unsigned long long>(File.Tell());
}

// Reads one settings file into a FConfig, one byte at a time.
class FConfigReader
{
public:
    // Nothing is copied: the config, the open file and the path text must all outlive the reader.
    FConfigReader(FConfig& InConfig, basalt::FileStreamIn& InFile, const char* InPath)
        : Config(InConfig), File(InFile), Path(InPath)
    {
    }

    // 0 when the whole file was read, 2 at the first malformed line.
    int Run()
    {
        int C;
        while ((C = ReadByte()) >= 0)
        {
            // Comment marks count only where a line starts. Inside a value they are ordinary text,
            // so "A=1;x" stores "1;x".
            if (C == ';' || C == '\'')
            {
                SkipComment();
            }
            else if (C == '\n' || C == '\r')
            {
                continue;
            }
            else if (C == '[')
            {
                if (!ReadCategory())
                {
                    // Categories and values read before the malformed line stay in the config.
                    return 2;
                }
                CheckLineEnd();
            }
            else
            {
                // C has already been consumed, so it is handed over as the first character of the
                // name.
                if (!ReadVariable(static_cast<char>(C)))
                {
                    return 2;
                }
                CheckLineEnd();
            }
        }
        return 0;
    }

private:
    FConfig& Config;
    basalt::FileStreamIn& File;
    const char* Path;
    // Null until the first category header, which is how ReadVariable detects a variable outside
    // any category. Config owns the object.
    FConfigCategory* Category = nullptr;
    // The entry that receives the next value. It is kept between lines so that a repeated name can
    // add to it.
    FConfigEntry* Variable = nullptr;
    FConfigEntry* Previous = nullptr;   // the variable of the last variable line

    // The next byte, or -1 at the end of the file.
    int ReadByte()
    {
        uint8_t C = 0;
        // Bytes come back as 0 to 255, so 0xFF in the file cannot be confused with the end mark.
        return File.Read(&C, 1) == 1 ? C : -1;
    }

    // Takes the line feed too, so Run continues at the next line without a call to CheckLineEnd.
    void SkipComment()
    {
        int C;
        while ((C = ReadByte()) >= 0 && C != '\n')
        {
        }
    }

    bool ReadCategory()
    {
        char Name[FConfig::MaxNameLength + 1];
        uint32_t Length = 0;
        for (;;)
        {
            const int C = ReadByte();
            if (C == ']')
            {
                break;
            }
            // The length is tested before the character is stored, which keeps the last array
            // element free for the terminator.
            if (C < 0 || !IsCategoryChar(C) || Length == FConfig::MaxNameLength)
            {
                // Zero doubles as the failure mark, so "[]", a bad character, an overlong name and
                // the end of the file share the test below.
                Length = 0;
                break;
            }
            Name[Length++] = static_cast<char>(C);
        }
        if (Length == 0)
        {
            Logf(LOG_WARN, "Malformed or corrupted category in file '%s' (Pos = %llu)", Path, PosOf(File));
            return false;
        }
        Name[Length] = 0;

        // A repeated header makes a second category of the same name instead of joining the first.
        // FindValue goes through both.
        FConfigCategory* NewCategory = new FConfigCategory(Name);
        if (NewCategory == nullptr || NewCategory->Entries == nullptr || NewCategory->Name == nullptr)
        {
            delete NewCategory;
            Logf(LOG_WARN, "Out of memory reading config file '%s'", Path);
            return false;
        }
        Config.Categories.PushBack(NewCategory);
        Category = NewCategory;
        // Without this reset, a first variable with the same name as the last one of the previous
        // category would add its value to that category's entry.
        Variable = nullptr;
        Previous = nullptr;
        return true;
    }

    bool MalformedVariable()
    {
        Logf(LOG_WARN, "Malformed or corrupted variable in file '%s' (Pos = %llu)", Path, PosOf(File));
        return false;
    }

    // Reads the digits of "[index]" after the "[" and the "=" that must follow.
    bool ReadIndex(uint32_t& Index)
    {
        char Digits[FConfig::MaxIndexLength + 1];
        uint32_t Length = 0;
        for (;;)
        {
            const int C = ReadByte();
            if (C == ']')
            {
                break;
            }
            if (C < 0 || !std::isdigit(C) || Length == FConfig::MaxIndexLength)
            {
                return MalformedVariable();
            }
            Digits[Length++] = static_cast<char>(C);
        }
        if (Length == 0)
        {
            Logf(LOG_WARN, "Array indexed variable, but no index found in file '%s' (Pos = %llu, C = '%c')",
                 Path, PosOf(File), ']');
            return false;
        }
        Digits[Length] = 0;
        const long Value = std::strtol(Digits, nullptr, 10);
        // The '=' is read only after the index has passed the range test, so on success the file
        // stands at the first byte of the value.
        if (Value < 0 || static_cast<unsigned long>(Value) > FConfig::MaxValueIndex || ReadByte() != '=')
        {
            return MalformedVariable();
        }
        Index = static_cast<uint32_t>(Value);
        return true;
    }

    bool ReadVariable(char First)
    {
        if (Category == nullptr)
        {
            Logf(LOG_WARN, "Got non-category character, but no category in config file '%s' (Pos = %llu)", Path,
                 PosOf(File));
            return false;
        }

        char Name[FConfig::MaxNameLength + 1];
        uint32_t Length = 0;
        Name[Length++] = First;
        bool bIndexed = false;
        uint32_t Index = 0;
        for (;;)
        {
            const int C = ReadByte();
            if (C == '=')
            {
                break;
            }
            if (C == '[')
            {
                if (!ReadIndex(Index))
                {
                    return false;
                }
                // ReadIndex has consumed the '=' as well, so both ways out of this loop leave the
                // file at the start of the value.
                bIndexed = true;
                break;
            }
            if (C < 0 || !IsVariableChar(C) || Length == FConfig::MaxNameLength)
            {
                return MalformedVariable();
            }
            Name[Length++] = static_cast<char>(C);
        }
        Name[Length] = 0;

        const FHash Hash = FHash::Compute(Name);
        // Only a run of lines with the same name shares an entry: "Path=a" followed directly by
        // "Path=b" gives one entry with two values. With another variable in between, the second
        // "Path" opens a new entry.
        if (Previous == nullptr || Previous->Hash != Hash)
        {
            FConfigEntry* Entry = new FConfigEntry(Name);
            if (Entry == nullptr || Entry->Values == nullptr || Entry->Name == nullptr)
            {
                delete Entry;
                Logf(LOG_WARN, "Out of memory reading config file '%s'", Path);
                return false;
            }
            Category->Entries->PushBack(Entry);
            Variable = Entry;
        }

        char Value[FConfig::MaxValueLength + 1];
        uint32_t ValueLength = 0;
        for (;;)
        {
            // Peeking leaves the line feed in the file, since CheckLineEnd expects to consume it
            // after the value.
            const int C = File.Peek();
            if (C < 0 || C == '\n')
            {
                break;
            }
            ReadByte();
            if (C == '\r')
            {
                // The line feed that must follow is left for CheckLineEnd.
                const int Next = File.Peek();
                if (Next < 0 || Next == '\n')
                {
                    break;  // at the very end of the file a carriage return ends the last line
                }
                ReadByte();
                Logf(LOG_WARN, "Unpaired carriage return in config file '%s' (Pos = %llu, C = %c)", Path, PosOf(File),
                     Next);
                return false;
            }
            // An overlong value stops the load instead of being cut. An empty one is accepted and
            // stored as an empty string.
            if (ValueLength == FConfig::MaxValueLength)
            {
                return MalformedVariable();
            }
            Value[ValueLength++] = static_cast<char>(C);
        }
        Value[ValueLength] = 0;

        char* Copy = basalt::StringDup(Value);
        if (Copy == nullptr)
        {
            Logf(LOG_WARN, "Out of memory reading config file '%s'", Path);
            return false;
        }
        basalt::Array<char*>& Values = *Variable->Values;
        // Plain lines append and indexed lines set a position. "Path=a" and "Path=b" fill
        // positions 0 and 1; a following "Path[3]=c" puts an empty value at 2 and "c" at 3.
        if (!bIndexed)
        {
            Values.PushBack(Copy);
        }
        else if (!StoreAt(Values, Index, Copy))
        {
            // StoreAt has already freed the copy.
            Logf(LOG_WARN, "Out of memory reading config file '%s'", Path);
            return false;
        }
        Previous = Variable;
        return true;
    }

    // After a category or a value: a line feed, a carriage return and line feed, or the end.
    void CheckLineEnd()
    {
        // The last line of a file needs no line feed.
        if (File.Peek() < 0)
        {
            return;
        }
        const int C = ReadByte();
        if (C == '\n')
        {
            return;
        }
        if (C == '\r')
        {
            const int Next = ReadByte();
            if (Next >= 0 && Next != '\n')
            {
                Logf(LOG_WARN, "Unpaired carriage return in config file '%s' (Pos = %llu, C = %c)", Path, PosOf(File),
                     Next);
            }
            return;
        }
        // The byte is consumed and reading goes on; errors inside a name or a value, by contrast,
        // end the load.
        Logf(LOG_WARN, "Expected newline in config file '%s' (Pos = %llu, C = %c)", Path, PosOf(File), C);
    }
};

void FreeValues(basalt::Array<char*>* Values)
{
    if (Values == nullptr)
    {
        return;
    }
    for (char* Value : *Values)
    {
        basalt::Free(Value);
    }
    delete Values;
}

// Path without the extension of its last component.
char* BaseNameOf(const char* Path)
{
    char* Copy = basalt::StringDup(Path);
    if (Copy == nullptr)
    {
        return nullptr;
    }
    char* Dot = std::strrchr(Copy, '.');
    const char* Slash = std::strrchr(Copy, '/');
    const char* Backslash = std::strrchr(Copy, '\\');
    if (Backslash > Slash)
    {
        Slash = Backslash;
    }
    // A dot counts only within the last path component: "System/Game.ini" becomes "System/Game",
    // while "dir.v1/Game" stays whole.
    if (Dot != nullptr && (Slash == nullptr || Dot > Slash))
    {
        *Dot = 0;
    }
    return Copy;
}

// Formats one line of at most 511 characters; a longer one is cut but keeps its line end.
bool WriteLine(basalt::FileStreamOut& File, const char* FileName, const char* Format, ...)
    __attribute__((format(printf, 3, 4)));

bool WriteLine(basalt::FileStreamOut& File, const char* FileName, const char* Format, ...)
{
    char Line[512];
    va_list Args;
    va_start(Args, Format);
    const int Needed = std::vsnprintf(Line, sizeof(Line), Format, Args);
    va_end(Args);
    if (Needed < 0)
    {
        return false;
    }
    uint32_t Length = static_cast<uint32_t>(Needed);
    // vsnprintf returns the length the full line would need, so 512 or more means the text was cut
    // to 511 characters and a terminator.
    if (Length >= sizeof(Line))
    {
        Logf(LOG_WARN, "Line too long in config file '%s'; cut to %u characters", FileName,
             static_cast<unsigned>(sizeof(Line) - 1));
        Length = sizeof(Line) - 1;
        // Overwrites positions 509 and 510, the last two before the terminator, so that the next
        // entry still starts on its own line.
        Line[Length - 2] = '\r';
        Line[Length - 1] = '\n';
    }
    return File.Write(Line, Length) == Length;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Entries and categories
// ---------------------------------------------------------------------------------------------

FConfig::FConfigEntry::FConfigEntry(const char* InName)
    : Name(basalt::StringDup(InName)), Hash(FHash::Compute(InName)), Values(new basalt::Array<char*>())
{
}

// The entry owns its name, the array and each string in it, so pointers obtained from FindValue or
// CreateEntry end here.
FConfig::FConfigEntry::~FConfigEntry()
{
    basalt::Free(Name);
    FreeValues(Values);
}

FConfig::FConfigCategory::FConfigCategory(const char* InName)
    : Name(basalt::StringDup(InName)), Hash(FHash::Compute(InName)), Entries(new basalt::Array<FConfigEntry*>())
{
}

FConfig::FConfigCategory::~FConfigCategory()
{
    basalt::Free(Name);
    if (Entries != nullptr)
    {
        for (FConfigEntry* Entry : *Entries)
        {
            delete Entry;
        }
        delete Entries;
    }
}

// ---------------------------------------------------------------------------------------------
// FConfig
// ---------------------------------------------------------------------------------------------

FConfig::FConfig(const char* Path)
{
    // The result is dropped, so a caller that needs to know whether the load worked has to call
    // Load itself.
    Load(Path);
}

FConfig::~FConfig()
{
    for (FConfigCategory* Category : Categories)
    {
        delete Category;
    }
    basalt::Free(Name);
}

// Returns 0 on success, 1 when the file can't be opened and 2 when reading stops at a malformed
// line or for lack of memory. Existing categories are not cleared, so a second load adds to them.
int FConfig::Load(const char* Path)
{
    if (Path == nullptr)
    {
        Logf(LOG_WARN, "Can't open ini file '%s' (errno = %s)", "", std::strerror(EINVAL));
        return 1;
    }
    basalt::FileStreamIn File;
    const int Error = File.Open(Platform::OsPath(Path).c_str());
    if (Error != 0)
    {
        Logf(LOG_WARN, "Can't open ini file '%s' (errno = %s)", Path, std::strerror(Error));
        return 1;
    }

    FConfigReader Reader(*this, File, Path);
    const int Result = Reader.Run();
    File.Close();
    if (Result != 0)
    {
        // Returning before Name is set keeps Save from being directed at a file that was only
        // partly read.
        return Result;
    }

    Logf(LOG_INFO, "Successfully read config file '%s'", Path);
    basalt::Free(Name);
    Name = BaseNameOf(Path);
    return 0;
}

// Returns 0 when everything was written, otherwise 3. The output comes from memory alone, so
// comment lines of the loaded file, which the reader skips, do not appear in it.
int FConfig::Save()
{
    if (Name == nullptr)
    {
        Logf(LOG_WARN, "Can't save a config file that was never loaded");
        return 3;
    }
    // The extension is fixed: a config loaded from "Game.cfg" is saved as "Game.ini".
    const std::string FileName = std::string(Name) + ".ini";
    basalt::FileStreamOut File;
    const int Error = File.Open(Platform::OsPath(FileName.c_str()).c_str());
    if (Error != 0)
    {
        Logf(LOG_WARN, "Failed to open ini file '%s' for saving (errno = %s)", Name, std::strerror(Error));
        return 3;
    }

    for (const FConfigCategory* Category : Categories)
    {
        WriteLine(File, FileName.c_str(), "[%s]\r\n", Category->Name);
        for (const FConfigEntry* Entry : *Category->Entries)
        {
            // An entry without values writes no line at all.
            for (uint32_t i = 0; i < Entry->Values->Size(); ++i)
            {
                const char* Value = (*Entry->Values)[i];
                if (Entry->bArray)
                {
                    WriteLine(File, FileName.c_str(), "%s[%lu]=%s\r\n", Entry->Name, static_cast<unsigned long>(i),
                              Value);
                }
                else
                {
                    WriteLine(File, FileName.c_str(), "%s=%s\r\n", Entry->Name, Value);
                }
            }
        }
        WriteLine(File, FileName.c_str(), "\r\n");
    }
    // A failed write sets the file's error state, which the flush reports with its own: the
    // file then counts as not saved, as one that could not be opened does.
    const bool bWritten = File.Flush();
    File.Close();
    if (!bWritten)
    {
        Logf(LOG_WARN, "Failed to write ini file '%s'", FileName.c_str());
        return 3;
    }
    return 0;
}

// The returned text still belongs to the config and lasts until that value is overwritten or the
// config is deleted. Names are compared by hash only.
const char* FConfig::FindValue(const char* Category, const char* Variable, unsigned Index)
{
    if (Category == nullptr || Variable == nullptr)
    {
        return nullptr;
    }
    const FHash CategoryHash = FHash::Compute(Category);
    const FHash VariableHash = FHash::Compute(Variable);
    for (const FConfigCategory* Cat : Categories)
    {
        if (Cat->Hash != CategoryHash)
        {
            continue;
        }
        for (const FConfigEntry* Entry : *Cat->Entries)
        {
            if (Entry->Hash == VariableHash)
            {
                // The first entry with this name decides. If Index is past its end the answer is
                // null, and later entries of the same name are not tried.
                return Index < Entry->Values->Size() ? (*Entry->Values)[Index] : nullptr;
            }
        }
    }
    return nullptr;
}

// Hands out a copy that the caller owns and must free; later writes to the config don't affect it.
char* FConfig::ReadString(const char* Category, const char* Variable, unsigned Index)
{
    return basalt::StringDup(FindValue(Category, Variable, Index));
}

bool FConfig::ReadBool(const char* Category, const char* Variable, unsigned Index)
{
    const char* Value = FindValue(Category, Variable, Index);
    // Tests the first four characters, case included: "true" and "trueish" are true, "True" and
    // "1" are false, and so is a missing value.
    return Value != nullptr && std::strncmp(Value, "true", 4) == 0;
}

namespace
{

uint64_t ToUnsigned(const char* Value)
{
    if (Value == nullptr)
    {
        return 0;
    }
    // errno is cleared because strtoull leaves it alone on success, and ULLONG_MAX can be a
    // genuine value: "18446744073709551615" is returned as it is, while a number one higher gives
    // 0.
    errno = 0;
    // Parsing stops at the first character that isn't a digit, so "12abc" gives 12 and text
    // without a number gives 0.
    const unsigned long long Result = std::strtoull(Value, nullptr, 10);
    if (Result == ULLONG_MAX && errno == ERANGE)
    {
        return 0;
    }
    return Result;
}

int64_t ToSigned(const char* Value)
{
    if (Value == nullptr)
    {
        return 0;
    }
    errno = 0;
    const intmax_t Result = std::strtoimax(Value, nullptr, 10);
    // Either limit may also be a genuine value, so only the limit together with ERANGE counts as
    // overflow, which gives 0.
    if ((Result == INTMAX_MAX || Result == INTMAX_MIN) && errno == ERANGE)
    {
        return 0;
    }
    return static_cast<int64_t>(Result);
}

} // namespace

uint64_t FConfig::ReadUInt64(const char* Category, const char* Variable, unsigned Index)
{
    return ToUnsigned(FindValue(Category, Variable, Index));
}

uint32_t FConfig::ReadUInt32(const char* Category, const char* Variable, unsigned Index)
{
    // Narrowing keeps the low 32 bits instead of clamping: "4294967297" reads as 1.
    return static_cast<uint32_t>(ToUnsigned(FindValue(Category, Variable, Index)));
}

uint16_t FConfig::ReadUInt16(const char* Category, const char* Variable, unsigned Index)
{
    return static_cast<uint16_t>(ToUnsigned(FindValue(Category, Variable, Index)));
}

uint8_t FConfig::ReadUInt8(const char* Category, const char* Variable, unsigned Index)
{
    // Only the low 8 bits survive: "300" reads as 44.
    return static_cast<uint8_t>(ToUnsigned(FindValue(Category, Variable, Index)));
}

int64_t FConfig::ReadInt64(const char* Category, const char* Variable, unsigned Index)
{
    return ToSigned(FindValue(Category, Variable, Index));
}

int32_t FConfig::ReadInt32(const char* Category, const char* Variable, unsigned Index)
{
    return static_cast<int32_t>(static_cast<uint32_t>(ToSigned(FindValue(Category, Variable, Index))));
}

int16_t FConfig::ReadInt16(const char* Category, const char* Variable, unsigned Index)
{
    // Values wrap around the 16-bit range: "40000" reads as -25536.
    return static_cast<int16_t>(static_cast<uint16_t>(ToSigned(FindValue(Category, Variable, Index))));
}

int8_t FConfig::ReadInt8(const char* Category, const char* Variable, unsigned Index)
{
    // Wraps as the wider reads do: "200" keeps its bits and reads as -56.
    return static_cast<int8_t>(static_cast<uint8_t>(ToSigned(FindValue(Category, Variable, Index))));
}

float FConfig::ReadFloat(const char* Category, const char* Variable, unsigned Index)
{
    const char* Value = FindValue(Category, Variable, Index);
    // A missing value and text that doesn't start with a number both give 0, so the result can't
    // tell them apart from a stored zero.
    return Value != nullptr ? std::strtof(Value, nullptr) : 0.0f;
}

double FConfig::ReadDouble(const char* Category, const char* Variable, unsigned Index)
{
    const char* Value = FindValue(Category, Variable, Index);
    return Value != nullptr ? std::strtod(Value, nullptr) : 0.0;
}

void FConfig::ReadStruct(const char*, const char*, UStruct*, void*, unsigned)
{
}

void FConfig::ReadObject(const char*, const char*, UObject*, unsigned)
{
}

// The path given to the last successful Load, without its extension. The config owns the text, and
// the next successful Load frees it.
const char* FConfig::GetName()
{
    return Name;
}

// Finds the value array of a variable, adding the category and the entry where they don't exist.
// The array stays owned by the entry, and a new one is empty until the caller stores something.
// Null means a null name or lack of memory.
basalt::Array<char*>* FConfig::CreateEntry(const char* Category, const char* Variable)
{
    if (Category == nullptr || Variable == nullptr)
    {
        return nullptr;
    }
    const FHash CategoryHash = FHash::Compute(Category);
    FConfigCategory* Found = nullptr;
    for (FConfigCategory* Cat : Categories)
    {
        if (Cat->Hash == CategoryHash)
        {
            Found = Cat;
            // With several categories of the same name, the first one takes the write. FindValue
            // starts with that one too, so it sees the new value.
            break;
        }
    }
    if (Found == nullptr)
    {
        Found = new FConfigCategory(Category);
        if (Found == nullptr || Found->Entries == nullptr || Found->Name == nullptr)
        {
            delete Found;
            return nullptr;
        }
        Categories.PushBack(Found);
    }

    const FHash VariableHash = FHash::Compute(Variable);
    for (FConfigEntry* Entry : *Found->Entries)
    {
        if (Entry->Hash == VariableHash)
        {
            return Entry->Values;
        }
    }
    FConfigEntry* Entry = new FConfigEntry(Variable);
    if (Entry == nullptr || Entry->Values == nullptr || Entry->Name == nullptr)
    {
        delete Entry;
        return nullptr;
    }
    Found->Entries->PushBack(Entry);
    return Entry->Values;
}

void FConfig::WriteString(const char* Category, const char* Variable, const char* Value, unsigned Index)
{
    if (Category == nullptr || Variable == nullptr || Value == nullptr)
    {
        return;
    }
    // StoreAt fills every gap with an allocated string, so this bound limits what one call can
    // allocate. ReadIndex applies the same limit to files.
    if (Index > MaxValueIndex)
    {
        Logf(LOG_WARN, "Can't write value %u of '%s' in category '%s'; the highest position is %u", Index, Variable,
             Category, MaxValueIndex);
        return;
    }
    basalt::Array<char*>* Values = CreateEntry(Category, Variable);
    if (Values == nullptr)
    {
        return;
    }
    char* Copy = basalt::StringDup(Value);
    // StoreAt takes over the copy and frees it on failure, so nothing is left to release here.
    if (Copy == nullptr || !StoreAt(*Values, Index, Copy))
    {
        Logf(LOG_WARN, "Out of memory writing '%s' in category '%s'", Variable, Category);
    }
}

// ---------------------------------------------------------------------------------------------
// FConfigManager
// ---------------------------------------------------------------------------------------------

FConfigManager::~FConfigManager()
{
    // Closes without saving. Changes that must be kept need a call to SaveAndCloseConfigs first.
    CloseConfigs();
}

// The manager owns the config from here on and deletes it when it closes, so the caller must not
// delete it separately.
void FConfigManager::AddConfig(FConfig* Config)
{
    if (Config != nullptr)
    {
        Configs.PushBack(Config);
    }
}

FConfig* FConfigManager::GetConfig(const char* Name)
{
    if (Name == nullptr)
    {
        return nullptr;
    }
    for (FConfig* Config : Configs)
    {
        // The stored name includes the directory but not the extension: a file loaded as
        // "System/Game.ini" is found as "system/game", not as "Game". Slots emptied by Destroy are
        // skipped.
        if (Config != nullptr && Config->Name != nullptr && basalt::stricmp(Config->Name, Name) == 0)
        {
            return Config;
        }
    }
    return nullptr;
}

// Empties the slots instead of removing them, so indexes stay valid for callers that are looping
// over Configs. Every slot with this pointer is cleared, which keeps a config that was added twice
// from being deleted twice.
void FConfigManager::Destroy(FConfig* Config)
{
    for (FConfig*& Slot : Configs)
    {
        if (Slot == Config)
        {
            Slot = nullptr;
        }
    }
    delete Config;
}

void FConfigManager::DelConfig(FConfig* Config)
{
    if (Config == nullptr)
    {
        return;
    }
    // Only a config found in the list is deleted. Any other pointer is left alone and remains the
    // caller's.
    for (FConfig* Slot : Configs)
    {
        if (Slot == Config)
        {
            Destroy(Config);
            // Config is gone at this point, and Destroy has already cleared any further slots that
            // held it.
            return;
        }
    }
}

void FConfigManager::SaveAndCloseConfigs()
{
    for (uint32_t i = 0; i < Configs.Size(); ++i)
    {
        FConfig* Config = Configs[i];
        if (Config == nullptr)
        {
            continue;
        }
        // A failed save is only logged; the config is deleted all the same and its unsaved changes
        // are lost.
        if (Config->Save() != 0)
        {
            Logf(LOG_WARN, "Failed to save config file '%s'", Config->Name != nullptr ? Config->Name : "");
        }
        Destroy(Config);
    }
    // By now each slot is null, so this only drops the empty slots and the manager can take new
    // configs.
    Configs.Clear();
}

void FConfigManager::CloseConfigs()
{
    for (uint32_t i = 0; i < Configs.Size(); ++i)
    {
        // The slot is read afresh on each pass, since an earlier Destroy may have emptied it if
        // the same config was added twice.
        if (Configs[i] != nullptr)
        {
            Destroy(Configs[i]);
        }
    }
    Configs.Clear();
}
