// Text helpers over the C runtime: case-insensitive comparison, upper-casing and the date.
#include "basalt/String.h"

#include <cctype>
#include <cstring>
#include <ctime>

namespace basalt
{

namespace
{

// The byte sign-extended and lowered. Bytes from 0x80 up stay negative and unchanged, so
// they sort below the letters. Only A to Z are lowered, whatever the host's locale: names
// compare the same everywhere (and without a call per byte).
inline int LowerByte(char C)
{
    const int Value = static_cast<signed char>(C);
    return Value >= 'A' && Value <= 'Z' ? Value + ('a' - 'A') : Value;
}

} // namespace

int stricmp(const char* A, const char* B)
{
    if (!A || !B)
        return 0;
    for (;; ++A, ++B)
    {
        const int LowerA = LowerByte(*A);
        const int LowerB = LowerByte(*B);
        if (LowerA != LowerB)
            return static_cast<signed char>(LowerA) > static_cast<signed char>(LowerB) ? 1 : -1;
        if (LowerA == 0)
            return 0;
    }
}

int strnicmp(const char* A, const char* B, uint32_t Count)
{
    if (Count == 0 || !A || !B)
        return 0;
    return stricmp(A, B);
}

char* strupper(const char* Text)
{
    if (!Text)
        return nullptr;
    const size_t Count = std::strlen(Text);
    char* Result = new char[Count + 1];
    if (!Result)
        return nullptr;
    for (size_t Index = 0; Index < Count; ++Index)
        Result[Index] = static_cast<char>(std::toupper(static_cast<unsigned char>(Text[Index])));
    Result[Count] = '\0';
    return Result;
}

const char* GetDateString(const char* Format)
{
    static char DateString[32];
    if (!Format)
        return nullptr;
    const std::time_t Now = std::time(nullptr);
    const std::tm* Local = std::localtime(&Now);
    if (!Local)
        return nullptr;
    if (std::strftime(DateString, sizeof(DateString), Format, Local) == 0)
        return nullptr;
    return DateString;
}

} // namespace basalt
