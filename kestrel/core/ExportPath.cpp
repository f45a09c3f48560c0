// File names for exported objects.
#include "kestrel/core/ExportPath.h"

#include <cstring>

namespace
{

// The byte comes in unsigned because a negative char, as bytes from 0x80 up can be, would test as
// below 0x20 and be replaced.
bool IsUnsafeByte(unsigned char Byte)
{
    return Byte == '/' || Byte == '\\' || Byte == ':' || Byte < 0x20 || Byte == 0x7F;
}

} // namespace

FString SafeFileNamePart(const char* Name)
{
    if (Name == nullptr || Name[0] == '\0')
    {
        return FString("_");
    }
    FString Safe(Name);
    // Just the whole names are special, so "..a" passes unchanged. Each dot turns into an
    // underscore: ".." gives "__".
    if (std::strcmp(Name, ".") == 0 || std::strcmp(Name, "..") == 0)
    {
        return FString(Safe.Size(), '_');
    }
    for (unsigned i = 0; i < Safe.Size(); ++i)
    {
        if (IsUnsafeByte(static_cast<unsigned char>(Safe[i])))
        {
            Safe[i] = '_';
        }
    }
    return Safe;
}

static void AppendSafe(FString& Path, const char* Name)
{
    // Most names are safe as they are: appended without a copy.
    if (Name != nullptr && Name[0] != '\0' && std::strcmp(Name, ".") != 0 && std::strcmp(Name, "..") != 0)
    {
        const char* End = Name;
        while (*End != '\0' && !IsUnsafeByte(static_cast<unsigned char>(*End)))
        {
            ++End;
        }
        if (*End == '\0')
        {
            Path.Append(Name, static_cast<uint32_t>(End - Name));
            return;
        }
    }
    // Null, empty and dot names get here too, not just names with an unsafe byte; null and empty
    // both come back as "_".
    FString Safe = SafeFileNamePart(Name);
    if (Name == nullptr || Safe != FString(Name))
    {
        Logf(LOG_WARN, "Unsafe file name '%s' exported as '%s'", Name ? Name : "", Safe.Data());
    }
    Path += Safe;
}

FString MakeExportPath(const char* Dir, const char* Base, const char* Extension)
{
    FString Path(Dir ? Dir : "");
    // Must run before the test of the last character: "Out\" then ends in one slash, and with
    // "a:b" and "bmp" the result is "Out/a_b.bmp".
    Path.ReplaceChars('\\', '/');
    if (Path.IsEmpty() || Path.Back() != '/')
    {
        Path += '/';
    }
    AppendSafe(Path, Base);
    if (Extension != nullptr)
    {
        Path += '.';
        AppendSafe(Path, Extension);
    }
    return Path;
}
