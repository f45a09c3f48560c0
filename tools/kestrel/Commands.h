// The kestrel tool: its command table, parsed arguments, output channels and game start-up.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

class UPackage;

namespace kestrel_cli
{

enum EExitStatus
{
    ExitOk = 0,
    ExitFailure = 1,
    ExitUsage = 2,
};

// ---------------------------------------------------------------------------------------------
// Arguments
// ---------------------------------------------------------------------------------------------

struct FOption
{
    const char* Long;       // "--class"
    char Short;             // 'j', or 0
    const char* ValueName;  // "C" for an option with a value, null for a flag
    const char* Help;
};

// What the command line asked for: the command, its words and every option given.
struct FInvocation
{
    std::string Command;
    std::vector<std::string> Args;
    std::map<std::string, std::vector<std::string>> Options;  // long name -> values ("" for flags)

    bool Has(const std::string& Long) const { return Options.count(Long) != 0; }
    // The last value given for the option, or Fallback.
    std::string Value(const std::string& Long, const std::string& Fallback = "") const;
};

struct FCommand
{
    const char* Name;
    const char* Usage;      // the words after "kestrel", e.g. "list PACKAGE [--imports]"
    const char* Summary;    // one line for the command list
    const char* Help;       // the paragraphs of "kestrel COMMAND --help"
    std::vector<FOption> Options;
    int (*Run)(const FInvocation& Invocation);
};

const std::vector<FCommand>& Commands();
const std::vector<FOption>& GlobalOptions();

// Prints "kestrel NAME: MESSAGE (see 'kestrel NAME --help')" on stderr and returns ExitUsage.
int UsageError(const FInvocation& Invocation, const char* Format, ...) __attribute__((format(printf, 2, 3)));

// Fails with a usage error unless the command got between Min and Max words.
bool CheckArgCount(const FInvocation& Invocation, size_t Min, size_t Max, const char* Missing);

int RunInfo(const FInvocation& Invocation);
int RunList(const FInvocation& Invocation);
int RunShow(const FInvocation& Invocation);
int RunExport(const FInvocation& Invocation);
int RunBatch(const FInvocation& Invocation);
int RunGames(const FInvocation& Invocation);
int RunHelp(const FInvocation& Invocation);

// ---------------------------------------------------------------------------------------------
// Output
// ---------------------------------------------------------------------------------------------

// Where the tool's own results go: standard output, or in data mode the saved copy of it.
FILE* DataOut();

// Data mode: the library's log lines go to stderr (descriptor 1 is pointed at it) and DataOut
// is the original standard output, so that it holds only the tool's data.
void BeginDataOutput();

// Sets USystem::LogLevel and the tool's own notes from -q and -v.
void SetVerbosity(bool bQuiet, bool bVerbose);

// A line on stderr prefixed with "kestrel: "; Note is dropped under -q.
void Error(const char* Format, ...) __attribute__((format(printf, 1, 2)));
void Note(const char* Format, ...) __attribute__((format(printf, 1, 2)));

// JSON string literal of Text; bytes of 0x80 and up are taken as Latin-1.
std::string JsonString(const std::string& Text);

// ---------------------------------------------------------------------------------------------
// Settings folder and games
// ---------------------------------------------------------------------------------------------

// The per-user settings folder: --config, else $XDG_CONFIG_HOME/kestrel, else
// ~/.config/kestrel. Empty when none can be found.
std::string SettingsFolder(const FInvocation& Invocation);

// Creates the folder when missing and writes "DefaultKestrel.ini" there from the copy built
// into the tool. False after an error message.
bool PrepareSettingsFolder(const std::string& Folder);

struct FGameEntry
{
    std::string Name;
    std::string Exec;
    std::string Path;
};

// The configured games of "kestrel.ini" in Folder (empty when the file does not exist).
// False after an error message when the file cannot be read.
bool ReadGames(const std::string& Folder, std::vector<FGameEntry>& Games);

// ---------------------------------------------------------------------------------------------
// Paths and start-up
// ---------------------------------------------------------------------------------------------

// Absolute form of Path against the directory the tool was started in.
std::string AbsolutePath(const std::string& Path);

// The name of the entry of Dir that equals Name ignoring letter case (an exact match first),
// or empty when there is none. Game folders copied from Windows differ in case.
std::string FindEntryNoCase(const std::string& Dir, const std::string& Name);

// Position of the game whose name, or else whose Exec id, equals Text ignoring case: -1 when
// none does, -2 when several games have that Exec id.
int FindGame(const std::vector<FGameEntry>& Games, const std::string& Text);

// The game id that a game folder's System folder shows, or empty; Reason tells what showed it.
std::string DetectGame(const std::string& GameDir, std::string& Reason);

// Chooses the game from the global options, checks its folder and runs KestrelInit from the
// settings folder. False after an error message. Runs once; later calls return the first
// result.
bool StartGame(const FInvocation& Invocation);

// Display name of the game that StartGame chose.
const std::string& StartedGameName();

// Options that make another run of the tool start the same game without asking: the
// settings folder and the game.
std::vector<std::string> StartedGameArguments();

// ---------------------------------------------------------------------------------------------
// Packages
// ---------------------------------------------------------------------------------------------

// PACKAGE names a file when it holds a slash or names an existing file; otherwise it is a
// package name for the search paths.
bool IsPackagePath(const std::string& Argument);

// The package name of PACKAGE: a file's name without folder and extension, or the name itself
// without a package extension.
std::string PackageNameOf(const std::string& Argument);

// Opens a package file and names it Name, as the registry names packages. Null after an error
// message.
UPackage* OpenPackageFile(const std::string& Path, const std::string& Name);

// Opens PACKAGE; a package name, or bNeedsGame (loading objects), starts the game up first
// and opens the package through the registry. Path receives the file's path.
UPackage* OpenPackageArgument(const FInvocation& Invocation, const std::string& Argument, std::string& Path,
                              bool bNeedsGame = false);

// True without --class, else when ClassName equals its value ignoring case.
bool ClassMatchesFilter(const FInvocation& Invocation, const std::string& ClassName);

// ---------------------------------------------------------------------------------------------
// Export
// ---------------------------------------------------------------------------------------------

struct FExportCounts
{
    int Exported = 0;   // files written
    int Refused = 0;    // objects whose ExportToFile declined
    int Failed = 0;     // objects (or the package) that could not be loaded
    int WithPlaceholders = 0;   // files written that name objects kept by name only
    uint64_t Unwritten = 0;     // stored values that the exporters could not write
};

// Creates Path and its missing parents; false when that fails.
bool MakeFolders(const std::string& Path);

} // namespace kestrel_cli
