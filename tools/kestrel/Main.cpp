// The kestrel command: inspect and export the content packages of a game.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Commands.h"

#ifndef KESTREL_VERSION
// Stands in when the build defines no version, so that --version prints "kestrel unknown". A
// definition from the build must be a C string, since main prints it with %s.
#define KESTREL_VERSION "unknown"
#endif

namespace kestrel_cli
{

// An option that was given several times yields its last value: "--game A --game B" gives "B".
// Fallback is used only when the option is absent; "--game=" stores an empty string, and that is
// returned as it is.
std::string FInvocation::Value(const std::string& Long, const std::string& Fallback) const
{
    auto Found = Options.find(Long);
    return Found == Options.end() || Found->second.empty() ? Fallback : Found->second.back();
}

const std::vector<FOption>& GlobalOptions()
{
    // Static, because FindOption hands out pointers into this table and ParseArgs goes on using
    // them.
    static const std::vector<FOption> Table = {
        {"--config", 0, "DIR", "settings folder (default: $XDG_CONFIG_HOME/kestrel or ~/.config/kestrel)"},
        {"--game", 0, "NAME", "configured game to use, by name or Exec id"},
        {"--game-dir", 0, "PATH", "use this game folder, which need not be configured"},
        {"--exec", 0, "ID", "game id for --game-dir (Unreal, UnrealTournament, DeusEx, Rune)"},
        {"--quiet", 'q', nullptr, "show only errors, and the library's error lines of what failed"},
        {"--verbose", 'v', nullptr, "show every log line of the library (default: a few per package)"},
        {"--help", 'h', nullptr, "show this help, or the help of a command"},
        {"--version", 0, nullptr, "print the version of the tool"},
    };
    return Table;
}

int UsageError(const FInvocation& Invocation, const char* Format, ...)
{
    const std::string Who = Invocation.Command.empty() ? "kestrel" : "kestrel " + Invocation.Command;
    // Output printed so far goes out first, so that it stays ahead of the message when both
    // streams end at one terminal.
    std::fflush(stdout);
    std::fprintf(stderr, "%s: ", Who.c_str());
    va_list Args;
    va_start(Args, Format);
    std::vfprintf(stderr, Format, Args);
    va_end(Args);
    std::fprintf(stderr, " (see '%s --help')\n", Who.c_str());
    // The fixed result lets a caller that returns a status write "return UsageError(...)"; the
    // checks that return bool drop it.
    return ExitUsage;
}

// Both limits are inclusive. A Max of static_cast<size_t>(-1), as RunExport passes, sets no upper
// limit because no size can exceed it.
bool CheckArgCount(const FInvocation& Invocation, size_t Min, size_t Max, const char* Missing)
{
    if (Invocation.Args.size() < Min)
    {
        UsageError(Invocation, "missing %s", Missing);
        return false;
    }
    if (Invocation.Args.size() > Max)
    {
        // Args[Max] is the first word too many, and it exists because the size is above Max: with
        // Max 1 and two words, Args[1] is named.
        UsageError(Invocation, "unexpected argument '%s'", Invocation.Args[Max].c_str());
        return false;
    }
    return true;
}

} // namespace kestrel_cli

namespace
{

using namespace kestrel_cli;

const FCommand* FindCommand(const std::string& Name)
{
    for (const FCommand& Entry : Commands())
    {
        if (Name == Entry.Name)
        {
            return &Entry;
        }
    }
    return nullptr;
}

const FOption* FindOption(const std::vector<FOption>& Table, const std::string& Long, char Short)
{
    for (const FOption& Option : Table)
    {
        // A nonzero Short searches by letter alone, otherwise Long decides. Options without a
        // letter hold 0, so without the tests of Short a search by long name would stop at the
        // first of them.
        if ((Short != 0 && Option.Short == Short) || (Short == 0 && Long == Option.Long))
        {
            return &Option;
        }
    }
    return nullptr;
}

void PrintOptions(FILE* Out, const std::vector<FOption>& Table)
{
    for (const FOption& Option : Table)
    {
        if (Option.Help == nullptr)
        {
            continue;   // an option for the tool's own use
        }
        // Four spaces are as wide as "-q, ", which keeps the long names in one column.
        std::string Left = Option.Short != 0 ? std::string("-") + Option.Short + ", " : "    ";
        Left += Option.Long;
        if (Option.ValueName != nullptr)
        {
            Left += std::string(" ") + Option.ValueName;
        }
        std::fprintf(Out, "  %-22s %s\n", Left.c_str(), Option.Help);
    }
}

void PrintToolHelp(FILE* Out)
{
    std::fprintf(Out, "Usage: kestrel [GLOBAL OPTIONS] COMMAND [OPTIONS] ARGS...\n\n"
                      "Reads the content packages of Unreal, Unreal Tournament, Deus Ex and Rune and\n"
                      "exports what they hold: class scripts, textures, sounds, music and levels.\n\n"
                      "Commands:\n");
    for (const FCommand& Entry : Commands())
    {
        std::fprintf(Out, "  %-10s %s\n", Entry.Name, Entry.Summary);
    }
    std::fprintf(Out, "\nGlobal options (also accepted after the command):\n");
    PrintOptions(Out, GlobalOptions());
    std::fprintf(Out,
                 "\nPACKAGE is the path of a package file (.u, .unr, .utx, .uax, .umx) or a package\n"
                 "name, which is looked up along the search paths of the chosen game.\n"
                 "A game is chosen with --game or --game-dir; with one configured game it is used;\n"
                 "with several, the tool asks when standard input is a terminal.\n\n"
                 "Exit status: 0 all done, 1 something failed, 2 usage error.\n"
                 "See 'kestrel COMMAND --help' for the options of a command.\n");
}

void PrintCommandHelp(FILE* Out, const FCommand& Command)
{
    std::fprintf(Out, "Usage: kestrel %s\n\n%s\n", Command.Usage, Command.Help);
    if (!Command.Options.empty())
    {
        std::fprintf(Out, "\nOptions:\n");
        PrintOptions(Out, Command.Options);
    }
    std::fprintf(Out, "\nGlobal options:\n");
    PrintOptions(Out, GlobalOptions());
    std::fprintf(Out, "\nExit status: 0 all done, 1 something failed, 2 usage error.\n");
}

// Splits the words into the command, its words and the options. Options of the tool may come
// anywhere, options of a command after it; "--" ends the options. Returns false after a usage
// message, unless bLenient (used to find the command for --help).
bool ParseArgs(const std::vector<std::string>& Words, FInvocation& Out, bool bLenient)
{
    const FCommand* Command = nullptr;
    bool bOptionsEnded = false;
    for (size_t i = 0; i < Words.size(); ++i)
    {
        const std::string& Word = Words[i];
        if (bOptionsEnded || Word.size() < 2 || Word[0] != '-')
        {
            if (Out.Command.empty())
            {
                // Stored before the lookup, so that a lenient parse leaves even an unknown name in
                // Out for ShowHelp to report.
                Out.Command = Word;
                Command = FindCommand(Word);
                if (Command == nullptr)
                {
                    if (!bLenient)
                    {
                        // Cleared so that UsageError speaks as "kestrel" and points to "kestrel
                        // --help", not to the help of a command that does not exist.
                        Out.Command.clear();
                        UsageError(Out, "unknown command '%s'", Word.c_str());
                    }
                    return false;
                }
            }
            else
            {
                Out.Args.push_back(Word);
            }
            continue;
        }
        if (Word == "--")
        {
            bOptionsEnded = true;
            continue;
        }

        std::string Long;
        char Short = 0;
        std::string InlineValue;
        bool bHasInlineValue = false;
        if (Word[1] == '-')
        {
            // Only the first "=" splits the word: "--game=a=b" gives "--game" and "a=b". Without
            // one, Equals is npos and substr keeps the whole word.
            const size_t Equals = Word.find('=');
            Long = Word.substr(0, Equals);
            if (Equals != std::string::npos)
            {
                InlineValue = Word.substr(Equals + 1);
                bHasInlineValue = true;
            }
        }
        else
        {
            Short = Word[1];
            // The rest of the word is the value, so letters cannot be bundled: "-qv" is q with the
            // value "v", and it is refused below because q takes none.
            if (Word.size() > 2)
            {
                InlineValue = Word.substr(2);
                bHasInlineValue = true;
            }
        }
        // The global table is searched first, so a command's option that shares a name or letter
        // with a global one would never be found.
        const FOption* Option = FindOption(GlobalOptions(), Long, Short);
        if (Option == nullptr && Command != nullptr)
        {
            Option = FindOption(Command->Options, Long, Short);
        }
        if (Option == nullptr || (Option->ValueName == nullptr && bHasInlineValue))
        {
            if (bLenient)
            {
                continue;
            }
            UsageError(Out, "unknown option '%s'", Word.c_str());
            return false;
        }
        std::string Value;
        if (Option->ValueName != nullptr)
        {
            if (bHasInlineValue)
            {
                Value = InlineValue;
            }
            else if (i + 1 < Words.size())
            {
                // The next word is taken whatever it looks like, so "--game --quiet" names a game
                // "--quiet". Advancing i keeps the loop from reading that word again.
                Value = Words[++i];
            }
            else
            {
                if (!bLenient)
                {
                    UsageError(Out, "option '%s' needs a value %s", Option->Long, Option->ValueName);
                }
                return false;
            }
        }
        // The key is the long name even when the letter was typed, so "-q" is found by
        // Has("--quiet"). An option without a value adds an empty string.
        Out.Options[Option->Long].push_back(Value);
    }
    return true;
}

// Combinations of the global options that make no sense.
bool CheckGlobalOptions(const FInvocation& Invocation)
{
    if (Invocation.Has("--game") && Invocation.Has("--game-dir"))
    {
        UsageError(Invocation, "--game and --game-dir exclude each other");
        return false;
    }
    if (Invocation.Has("--exec") && !Invocation.Has("--game-dir"))
    {
        UsageError(Invocation, "--exec is given with --game-dir only");
        return false;
    }
    if (Invocation.Has("--quiet") && Invocation.Has("--verbose"))
    {
        UsageError(Invocation, "-q and -v exclude each other");
        return false;
    }
    for (const char* Option : {"--config", "--game", "--game-dir", "--exec"})
    {
        // Catches "--game=" and an empty next word before a command runs. Value returns the last
        // one given, so that is the one tested.
        if (Invocation.Has(Option) && Invocation.Value(Option).empty())
        {
            UsageError(Invocation, "option '%s' needs a value", Option);
            return false;
        }
    }
    return true;
}

// Looks at the raw words before the strict parse, so "export --bogus -h" shows help instead of a
// usage error. After "--" the words are plain arguments and no longer ask for help.
bool WantsHelp(const std::vector<std::string>& Words)
{
    for (const std::string& Word : Words)
    {
        if (Word == "--")
        {
            return false;
        }
        if (Word == "-h" || Word == "--help")
        {
            return true;
        }
    }
    return false;
}

int ShowHelp(const std::string& CommandName)
{
    if (CommandName.empty())
    {
        PrintToolHelp(stdout);
        return ExitOk;
    }
    const FCommand* Command = FindCommand(CommandName);
    if (Command == nullptr)
    {
        // Written directly, because there is no invocation here to hand to UsageError.
        std::fprintf(stderr, "kestrel: unknown command '%s' (see 'kestrel --help')\n", CommandName.c_str());
        return ExitUsage;
    }
    PrintCommandHelp(stdout, *Command);
    return ExitOk;
}

} // namespace

// Gives the same text as --help, through ShowHelp. With a minimum of 0, only a second word can
// fail the count.
int kestrel_cli::RunHelp(const FInvocation& Invocation)
{
    if (!CheckArgCount(Invocation, 0, 1, "COMMAND"))
    {
        return ExitUsage;
    }
    return ShowHelp(Invocation.Args.empty() ? std::string() : Invocation.Args[0]);
}

// Help is settled first, from a lenient parse; otherwise the strict parse, --version, the presence
// of a command and the global options are checked in that order. Only then are the messages set up
// and the command run, and its status can still turn into a failure when the output is flushed.
int main(int Argc, char** Argv)
{
    const std::vector<std::string> Words(Argv + 1, Argv + Argc);
    if (Words.empty())
    {
        // Help that nobody asked for goes to standard error with the usage status, while requested
        // help goes to standard output with ExitOk.
        PrintToolHelp(stderr);
        return ExitUsage;
    }
    if (WantsHelp(Words))
    {
        FInvocation Lenient;
        // The result is ignored: when the parse stops early, Lenient.Command still holds the
        // command word if one was met, and an empty one selects the help of the tool.
        ParseArgs(Words, Lenient, true);
        return ShowHelp(Lenient.Command);
    }

    FInvocation Invocation;
    if (!ParseArgs(Words, Invocation, false))
    {
        return ExitUsage;
    }
    // Comes before the test for a command, since --version needs none.
    if (Invocation.Has("--version"))
    {
        std::printf("kestrel %s\n", KESTREL_VERSION);
        return ExitOk;
    }
    if (Invocation.Command.empty())
    {
        return UsageError(Invocation, "missing COMMAND");
    }
    if (!CheckGlobalOptions(Invocation))
    {
        return ExitUsage;
    }

    // CheckGlobalOptions has ruled out that both are true.
    SetVerbosity(Invocation.Has("--quiet"), Invocation.Has("--verbose"));
    InstallMessageHandling();
    // The lookup cannot give null here: the strict parse refuses unknown names, and an empty
    // command has returned above.
    int Status = FindCommand(Invocation.Command)->Run(Invocation);
    // Data that did not reach standard output (a full disk, a closed pipe) fails the command.
    errno = 0;
    // The flush covers what is still buffered; ferror also reports a write that failed earlier,
    // while the command ran. In that case errno may still be 0, and the message says "write
    // error".
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)
    {
        Error("the output could not be written to standard output (%s)",
              errno != 0 ? std::strerror(errno) : "write error");
        // A status other than ExitOk is kept, so the command's own failure is not replaced.
        Status = Status == ExitOk ? ExitFailure : Status;
    }
    // Runs after the output check, so that a failed write counts as a failure here too.
    FlushMessages(Status != ExitOk);
    return Status;
}
