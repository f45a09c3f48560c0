// Output channels of the tool: data, notes, errors, and where the library's log lines go.
#include <cstdarg>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "Commands.h"
#include "kestrel/Kestrel.h"

namespace kestrel_cli
{

namespace
{

FILE* GDataOut = nullptr;
bool GQuiet = false;

void PrintLine(const char* Format, va_list Args)
{
    // The library's lines on stdout come first when both go to the same place.
    std::fflush(stdout);
    std::fprintf(stderr, "kestrel: ");
    std::vfprintf(stderr, Format, Args);
    std::fprintf(stderr, "\n");
}

} // namespace

FILE* DataOut()
{
    return GDataOut != nullptr ? GDataOut : stdout;
}

void BeginDataOutput()
{
    if (GDataOut != nullptr)
    {
        return;
    }
    std::fflush(stdout);
    const int Saved = dup(STDOUT_FILENO);
    if (Saved < 0)
    {
        return;
    }
    GDataOut = fdopen(Saved, "w");
    if (GDataOut == nullptr)
    {
        close(Saved);
        return;
    }
    dup2(STDERR_FILENO, STDOUT_FILENO);
}

void SetVerbosity(bool bQuiet, bool bVerbose)
{
    GQuiet = bQuiet;
    USystem::LogLevel = bQuiet ? LOG_ERR : (bVerbose ? LOG_INFO : LOG_WARN);
}

void Error(const char* Format, ...)
{
    va_list Args;
    va_start(Args, Format);
    PrintLine(Format, Args);
    va_end(Args);
}

void Note(const char* Format, ...)
{
    if (GQuiet)
    {
        return;
    }
    va_list Args;
    va_start(Args, Format);
    PrintLine(Format, Args);
    va_end(Args);
}

std::string JsonString(const std::string& Text)
{
    std::string Out = "\"";
    for (unsigned char C : Text)
    {
        if (C == '"' || C == '\\')
        {
            Out += '\\';
            Out += static_cast<char>(C);
        }
        else if (C == '\n')
        {
            Out += "\\n";
        }
        else if (C == '\r')
        {
            Out += "\\r";
        }
        else if (C == '\t')
        {
            Out += "\\t";
        }
        else if (C < 0x20 || C >= 0x7F)
        {
            char Escape[8];
            std::snprintf(Escape, sizeof(Escape), "\\u%04X", C);
            Out += Escape;
        }
        else
        {
            Out += static_cast<char>(C);
        }
    }
    Out += '"';
    return Out;
}

} // namespace kestrel_cli
