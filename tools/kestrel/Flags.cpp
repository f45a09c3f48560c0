// The names of object and class flag bits, as list and show print them.
#include <cstdio>
#include <string>
#include <vector>

#include "Commands.h"

namespace kestrel_cli
{

namespace
{

// Turns 32-bit object and class flag words into readable text. Two tables pair a bit with its
// name, and one shared template walks whichever table it is given, so both kinds of flag treat
// unnamed bits alike. A caller then hands the resulting list, with the same flags, to the text
// function, which puts the raw value in front.
struct FFlagName
{
    uint32_t Bit;
    const char* Name;
};

// The bits whose meaning is settled; any other bit set is shown by its value.
const FFlagName ObjectFlagTable[] = {
    {0x00000001, "Transactional"}, {0x00000004, "Public"},        {0x00004000, "Transient"},
    {0x00010000, "LoadForClient"}, {0x00020000, "LoadForServer"}, {0x00040000, "LoadForEdit"},
    {0x00080000, "Standalone"},    {0x00100000, "NotForClient"},  {0x00200000, "NotForServer"},
    {0x00400000, "NotForEdit"},    {0x02000000, "HasStack"},      {0x04000000, "Native"},
};

const FFlagName ClassFlagTable[] = {
    {0x0001, "Abstract"},      {0x0002, "Compiled"},    {0x0004, "Config"},
    {0x0008, "Transient"},     {0x0010, "Parsed"},      {0x0020, "Localized"},
    {0x0040, "SafeReplace"},   {0x0080, "RuntimeStatic"}, {0x0100, "Intrinsic"},
    {0x0200, "NoLevelText"},   {0x0400, "PerObjectConfig"}, {0x0800, "NativeReplication"},
};

// Left loses each bit that gets a name, so what remains is exactly the unnamed part. With the
// object table, 0x00000006 gives "Public" and then "0x00000002"; a value of 0 gives an empty list.
template <size_t Count>
std::vector<std::string> Names(uint32_t Flags, const FFlagName (&Table)[Count])
{
    std::vector<std::string> Result;
    uint32_t Left = Flags;
    for (const FFlagName& Entry : Table)
    {
        if ((Flags & Entry.Bit) != 0)
        {
            Result.push_back(Entry.Name);
            Left &= ~Entry.Bit;
        }
    }
    if (Left != 0)
    {
        char Rest[16];
        std::snprintf(Rest, sizeof(Rest), "0x%08X", Left);
        Result.push_back(Rest);
    }
    return Result;
}

} // namespace

std::vector<std::string> ObjectFlagNames(uint32_t Flags)
{
    return Names(Flags, ObjectFlagTable);
}

std::vector<std::string> ClassFlagNames(uint32_t Flags)
{
    return Names(Flags, ClassFlagTable);
}

// A space follows the value and Separator stands between names: 0x5 with its two object names and
// ", " gives "0x00000005 Transactional, Public". With no names the value stands alone.
std::string FlagText(uint32_t Flags, const std::vector<std::string>& Names, const char* Separator)
{
    char Value[16];
    std::snprintf(Value, sizeof(Value), "0x%08X", Flags);
    std::string Text = Value;
    for (size_t i = 0; i < Names.size(); ++i)
        Text += (i == 0 ? " " : Separator) + Names[i];
    return Text;
}

} // namespace kestrel_cli
