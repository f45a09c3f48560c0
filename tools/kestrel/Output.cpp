// Output channels of the tool: data on stdout; the library's log lines and the tool's own
// messages on stderr, each distinct line once per package with the number of times it came.
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <signal.h>
#include <string>
#include <unistd.h>

#include "Commands.h"
#include "kestrel/Kestrel.h"

namespace kestrel_cli
{

namespace
{

EVerbosity GVerbosity = EVerbosity::Normal;
FMessageLog GMessages;      // the lines of the current package, or of the command

// A batch worker's channel to the batch, or -1, and the records not sent yet. Records are
// sent in bulk; what is held is sent when the package is done, and on the way down when the
// worker crashes or the library stops it.
int GChannel = -1;
char GChannelBuffer[65536];
size_t GChannelHeld = 0;
struct sigaction GPreviousActions[NSIG];
const int CrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

bool SendHeld()
{
    const bool bSent = WriteAll(GChannel, GChannelBuffer, GChannelHeld);
    GChannelHeld = 0;
    return bSent;
}

// Sends what is held, then lets the signal take its previous course (a sanitizer's report,
// or the end of the process).
void SendHeldOnCrash(int Signal)
{
    SendHeld();
    sigaction(Signal, &GPreviousActions[Signal], nullptr);
    if (Signal == SIGABRT)
        raise(Signal);
}

void SendHeldAtExit()
{
    if (GChannel >= 0)
        SendHeld();
}

// Library lines that the default verbosity shows of one package.
constexpr size_t ShownLibraryLines = 5;

std::string FormatMessage(const char* Format, va_list Args)
{
    char Buffer[1024];
    va_list Copy;
    va_copy(Copy, Args);
    const int Length = std::vsnprintf(Buffer, sizeof(Buffer), Format, Copy);
    va_end(Copy);
    if (Length < 0)
        return std::string();
    if (static_cast<size_t>(Length) < sizeof(Buffer))
        return std::string(Buffer, static_cast<size_t>(Length));
    std::string Text(static_cast<size_t>(Length) + 1, '\0');
    std::vsnprintf(&Text[0], Text.size(), Format, Args);
    Text.resize(static_cast<size_t>(Length));
    return Text;
}

void AddMessage(int Level, const std::string& Text, EMessageSource Source)
{
    if (GChannel >= 0)
    {
        SendWorkerRecord(Source == EMessageSource::Library ? 'L' : (Source == EMessageSource::Error ? 'E' : 'N'),
                         std::to_string(Level) + " " + Text, false);
        return;
    }
    GMessages.Add(Level, Text, Source);
}

void ReceiveLogLine(int Level, const char* Message, void*)
{
    AddMessage(Level, Message != nullptr ? Message : "", EMessageSource::Library);
}

// What is still held when the process ends early: a fatal stop of the library, or a crash.
void FlushAtExit()
{
    FlushMessages(true);
}

} // namespace

bool WriteAll(int Fd, const char* Data, size_t Size)
{
    size_t Written = 0;
    while (Written < Size)
    {
        const ssize_t Count = write(Fd, Data + Written, Size - Written);
        if (Count < 0 && errno == EINTR)
            continue;
        if (Count <= 0)
            return false;
        Written += static_cast<size_t>(Count);
    }
    return true;
}

void FMessageLog::Add(int Level, const std::string& Text, EMessageSource Source)
{
    // One look-up, which adds the line when it is new.
    std::string Key;
    Key.reserve(Text.size() + 16);
    Key += static_cast<char>('0' + static_cast<int>(Source));
    Key += std::to_string(Level);
    Key += ' ';
    Key += Text;
    const auto [Found, bNew] = Index.try_emplace(std::move(Key), Entries.size());
    if (!bNew)
    {
        ++Entries[Found->second].Count;
        return;
    }
    Entries.push_back({Level, Text, Source, 1});
}

void FMessageLog::Clear()
{
    Entries.clear();
    Index.clear();
}

std::string FormatLine(const FMessageLog::FLine& Line)
{
    std::string Text;
    if (Line.Source == EMessageSource::Library)
        Text = std::string("[") + LogLevelStrings[std::clamp(Line.Level, 0, 3)] + "] " + Line.Text;
    else
        Text = "kestrel: " + Line.Text;
    if (Line.Count > 1)
        Text += " (" + std::to_string(Line.Count) + " times)";
    return Text;
}

std::vector<std::string> ShownLines(const FMessageLog& Log, bool bFailed)
{
    const std::vector<FMessageLog::FLine>& Lines = Log.Lines();
    std::vector<bool> bShow(Lines.size(), false);
    std::vector<size_t> Library;
    for (size_t i = 0; i < Lines.size(); ++i)
    {
        const FMessageLog::FLine& Line = Lines[i];
        if (Line.Source == EMessageSource::Error)
            bShow[i] = true;
        else if (Line.Source == EMessageSource::Note)
            bShow[i] = GVerbosity != EVerbosity::Quiet;
        else if (GVerbosity == EVerbosity::Verbose)
            bShow[i] = true;
        else if (GVerbosity == EVerbosity::Normal || (bFailed && Line.Level >= LOG_ERR))
            Library.push_back(i);
    }
    // Of the library's lines, the most severe ones first, and of those the earliest.
    std::stable_sort(Library.begin(), Library.end(),
                     [&](size_t A, size_t B) { return Lines[A].Level > Lines[B].Level; });
    for (size_t i = 0; i < Library.size() && i < ShownLibraryLines; ++i)
        bShow[Library[i]] = true;

    std::vector<std::string> Shown;
    size_t HiddenLines = 0;
    size_t HiddenTimes = 0;
    for (size_t i = 0; i < Lines.size(); ++i)
    {
        if (bShow[i])
        {
            Shown.push_back(FormatLine(Lines[i]));
        }
        else if (Lines[i].Source == EMessageSource::Library)
        {
            ++HiddenLines;
            HiddenTimes += Lines[i].Count;
        }
    }
    if (HiddenLines > 0 && GVerbosity == EVerbosity::Normal)
    {
        Shown.push_back("(" + std::to_string(HiddenLines) + " more log line" + (HiddenLines == 1 ? "" : "s") +
                        (HiddenTimes > HiddenLines ? ", " + std::to_string(HiddenTimes) + " with repeats" : "") +
                        "; -v shows every line)");
    }
    return Shown;
}

FILE* DataOut()
{
    return stdout;
}

void SetVerbosity(bool bQuiet, bool bVerbose)
{
    GVerbosity = bQuiet ? EVerbosity::Quiet : (bVerbose ? EVerbosity::Verbose : EVerbosity::Normal);
    USystem::LogLevel = bQuiet ? LOG_ERR : (bVerbose ? LOG_INFO : LOG_WARN);
}

EVerbosity Verbosity()
{
    return GVerbosity;
}

void InstallMessageHandling()
{
    SetLogCallback(&ReceiveLogLine);
    std::atexit(&FlushAtExit);
}

void FlushMessages(bool bFailed)
{
    if (GMessages.Lines().empty())
        return;
    std::fflush(stdout);
    for (const std::string& Line : ShownLines(GMessages, bFailed))
        std::fprintf(stderr, "%s\n", Line.c_str());
    std::fflush(stderr);
    GMessages.Clear();
}

FMessageLog TakeMessages()
{
    FMessageLog Taken = std::move(GMessages);
    GMessages.Clear();
    return Taken;
}

void SetWorkerChannel(int Fd)
{
    GChannel = Fd;
    GChannelHeld = 0;
    std::atexit(&SendHeldAtExit);
    for (int Signal : CrashSignals)
    {
        struct sigaction Action = {};
        Action.sa_handler = &SendHeldOnCrash;
        sigemptyset(&Action.sa_mask);
        Action.sa_flags = SA_RESETHAND;
        sigaction(Signal, &Action, &GPreviousActions[Signal]);
    }
}

bool SendWorkerRecord(char Kind, const std::string& Text, bool bNow)
{
    // One record per line: newlines and backslashes in the text are escaped.
    std::string Record(1, Kind);
    Record += ' ';
    for (char C : Text)
    {
        if (C == '\\')
            Record += "\\\\";
        else if (C == '\n')
            Record += "\\n";
        else
            Record += C;
    }
    Record += '\n';
    if (GChannelHeld + Record.size() > sizeof(GChannelBuffer) && !SendHeld())
        return false;
    if (Record.size() > sizeof(GChannelBuffer))
        return WriteAll(GChannel, Record.data(), Record.size());
    std::memcpy(GChannelBuffer + GChannelHeld, Record.data(), Record.size());
    GChannelHeld += Record.size();
    return !bNow || SendHeld();
}

std::string UnescapeRecord(const std::string& Text)
{
    // Copied a run at a time: records are mostly plain text.
    std::string Out;
    Out.reserve(Text.size());
    size_t Start = 0;
    for (size_t i = Text.find('\\'); i != std::string::npos && i + 1 < Text.size(); i = Text.find('\\', Start))
    {
        Out.append(Text, Start, i - Start);
        Out += Text[i + 1] == 'n' ? '\n' : Text[i + 1];
        Start = i + 2;
    }
    Out.append(Text, Start, std::string::npos);
    return Out;
}

void Error(const char* Format, ...)
{
    va_list Args;
    va_start(Args, Format);
    const std::string Text = FormatMessage(Format, Args);
    va_end(Args);
    AddMessage(LOG_CRIT, Text, EMessageSource::Error);
}

void Note(const char* Format, ...)
{
    va_list Args;
    va_start(Args, Format);
    const std::string Text = FormatMessage(Format, Args);
    va_end(Args);
    AddMessage(LOG_INFO, Text, EMessageSource::Note);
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
