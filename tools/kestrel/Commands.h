// The kestrel tool: its command table, parsed arguments, output channels and game start-up.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

class UPackage;
class UTexture;
struct FExport;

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

// Where the tool's data goes: standard output. Every message goes to standard error.
FILE* DataOut();

enum class EVerbosity
{
    Quiet,      // -q: the tool's errors, and the library's error lines of what failed
    Normal,     // what a user acts on: a few lines per package
    Verbose,    // -v: every line
};

// Sets USystem::LogLevel and what the messages show from -q and -v.
void SetVerbosity(bool bQuiet, bool bVerbose);
EVerbosity Verbosity();

enum class EMessageSource
{
    Library,    // a log line of the library
    Error,      // the tool's own, always shown
    Note,       // the tool's own, not shown under -q
};

// The messages of one package (or of one command): each distinct line once, in the order it
// first came, with the number of times it came.
class FMessageLog
{
public:
    struct FLine
    {
        int Level;
        std::string Text;
        EMessageSource Source;
        size_t Count;
    };

    void Add(int Level, const std::string& Text, EMessageSource Source);
    const std::vector<FLine>& Lines() const { return Entries; }
    void Clear();

private:
    std::vector<FLine> Entries;
    std::map<std::string, size_t> Index;
};

// "[W] text" for a library line, "kestrel: text" for the tool's, with " (N times)" for a
// line that came N > 1 times.
std::string FormatLine(const FMessageLog::FLine& Line);

// The lines of Log that the verbosity shows, formatted, with a closing line that counts what
// the default verbosity left out. bFailed: what the lines belong to failed, so -q shows the
// library's error lines too.
std::vector<std::string> ShownLines(const FMessageLog& Log, bool bFailed);

// Sends the library's log lines to the tool's messages, and prints what is held when the
// process ends early (a fatal stop of the library).
void InstallMessageHandling();

// Prints the messages held so far on stderr, as ShownLines chooses them, and forgets them.
void FlushMessages(bool bFailed);

// The messages held so far; they are forgotten here.
FMessageLog TakeMessages();

// Writes all of Data to Fd; false when that fails.
bool WriteAll(int Fd, const char* Data, size_t Size);
inline bool WriteAll(int Fd, const std::string& Text) { return WriteAll(Fd, Text.data(), Text.size()); }

// A batch worker sends every message to the batch through Fd, as records.
void SetWorkerChannel(int Fd);

// Sends one record "K text\n" to the batch, with newlines and backslashes of Text escaped.
// Records are held and sent in bulk; bNow sends what is held at once. False when the batch
// is gone.
bool SendWorkerRecord(char Kind, const std::string& Text, bool bNow);
std::string UnescapeRecord(const std::string& Text);

// A message of the tool: Error is always shown, Note not under -q. Both are held with the
// library's lines of the same package, so that they keep their order.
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

// True without --class, else when its value names the class, ignoring case: its name, or
// ClassPackage.ClassName, or a shell-style pattern that matches one of the two.
bool ClassMatchesFilter(const FInvocation& Invocation, const std::string& ClassName,
                        const std::string& ClassPackage = std::string());

// The class name of an export row ("Class" for a class), and the name of the package that
// holds that class (empty when the row does not tell).
std::string ExportClassName(UPackage* Package, const FExport& Row);
std::string ExportClassPackage(UPackage* Package, const FExport& Row);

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

// Creates Path and its missing parents; false when that fails. A folder this process made or
// found already is not looked at again.
bool MakeFolders(const std::string& Path);
// Removes the folder Path when it is empty; false when it is not removed.
bool RemoveEmptyFolder(const std::string& Path);

// ---------------------------------------------------------------------------------------------
// Flags, lookup and the files of an export
// ---------------------------------------------------------------------------------------------

// The names of the set bits, in bit order; bits without a name give one "0x%08X" entry.
std::vector<std::string> ObjectFlagNames(uint32_t Flags);
std::vector<std::string> ClassFlagNames(uint32_t Flags);

// "0x%08X" of Flags, then the names, the first after a space and the others after Separator.
std::string FlagText(uint32_t Flags, const std::vector<std::string>& Names, const char* Separator);

// True when Text holds one of the characters of a shell-style pattern: * ? [
bool IsPattern(const std::string& Text);

// The --type value in lower case: "bmp" (the default) or "png".
std::string TextureType(const FInvocation& Invocation);

// The options export and batch share: --type bmp or png, --mips only with png, and --out.
// False after a usage message.
bool CheckExportOptions(const FInvocation& Invocation);

// Writes a texture as an 8-bit palette PNG, "<Name>.png" in Folder, with colour 0 transparent
// when the texture is masked; with bAllMips also each further mip map, "<Name>.mipN.png".
// False, after a message, when the texture cannot give an 8-bit image.
bool ExportTexturePng(UTexture* Texture, const std::string& Folder, bool bAllMips);

// What "kestrel export" does for its package (Invocation.Args[0]) and objects, into OutDir;
// adds to Counts. bOpened tells whether the package opened. Returns the exit status.
int ExportPackage(const FInvocation& Invocation, const std::string& OutDir, FExportCounts& Counts, bool& bOpened);

} // namespace kestrel_cli
