// The per-user settings folder, its "kestrel.ini", and the games command that edits [Game].
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

#include "Commands.h"
#include "basalt/Memory.h"
#include "kestrel/Kestrel.h"

namespace kestrel_cli
{

namespace
{

// Bare file names: the editing functions use them relative to the current directory, the others
// put the folder in front.
const char* const TemplateName = "DefaultKestrel.ini";
const char* const SettingsName = "kestrel.ini";

// The template that the tool installs in the settings folder; the library makes "kestrel.ini"
// from it.
const char* const DefaultKestrelIni =
    "; Settings of the kestrel library and the list of games it knows.\n"
    "; Edit the games with 'kestrel games add NAME EXEC PATH' and 'kestrel games remove NAME'.\n"
    "[kestrel]\n"
    "bLogRefCntZero=false\n"
    "RenderDevice=\n"
    "AudioDevice=\n"
    "\n"
    "[Game]\n";

// The game ids that select the game-specific native classes.
const char* const KnownGameIds[] = {"Unreal", "UnrealTournament", "DeusEx", "Rune", "Tessera"};

bool IsDirectory(const std::string& Path)
{
    struct stat Info;
    // stat follows symbolic links, so a link to a folder counts as one; a failure of stat counts
    // as no folder.
    return stat(Path.c_str(), &Info) == 0 && S_ISDIR(Info.st_mode);
}

bool IsFile(const std::string& Path)
{
    struct stat Info;
    return stat(Path.c_str(), &Info) == 0 && S_ISREG(Info.st_mode);
}

// Written beside the file and renamed over it, so that a tool started at the same moment (the
// first runs of several at once make the settings folder together) reads the old file or the
// whole new one, never one half written.
bool WriteTextFile(const std::string& Path, const std::string& Text)
{
    // The process id keeps tools that run at once from sharing a temporary file, as in
    // "kestrel.ini.4242.tmp". It lies in the same folder as the target because rename cannot cross
    // file systems.
    const std::string Temporary = Path + "." + std::to_string(static_cast<long>(getpid())) + ".tmp";
    std::ofstream Out(Temporary, std::ios::binary | std::ios::trunc);
    Out << Text;
    // Closing flushes the buffer, so a write that fails this late, on a full disk for instance,
    // still shows in the test of Out below.
    Out.close();
    if (!Out || std::rename(Temporary.c_str(), Path.c_str()) != 0)
    {
        // remove may change errno, and callers put errno in their error messages.
        const int Saved = errno;
        std::remove(Temporary.c_str());
        errno = Saved;
        return false;
    }
    return true;
}

bool CopyTextFile(const std::string& From, const std::string& To)
{
    std::ifstream In(From, std::ios::binary);
    if (!In)
    {
        return false;
    }
    std::ostringstream Text;
    // An empty source file sets the fail bit of Text, but str() then gives an empty string and an
    // empty copy is written.
    Text << In.rdbuf();
    return WriteTextFile(To, Text.str());
}

// Value Index of a [Game] list, or empty.
std::string GameValue(FConfig& Config, const char* Variable, unsigned Index)
{
    // The returned text has to be freed here, so it is copied first. Callers cannot tell a missing
    // value from an empty one.
    char* Value = Config.ReadString("Game", Variable, Index);
    std::string Result = Value != nullptr ? Value : "";
    basalt::Free(Value);
    return Result;
}

// A value that the settings file can hold on one line.
bool IsSettingValue(const std::string& Text)
{
    // A line break inside the value would split it over two lines of the file. A length of exactly
    // MaxValueLength is accepted.
    return !Text.empty() && Text.size() <= FConfig::MaxValueLength && Text.find_first_of("\r\n") == std::string::npos;
}

bool IsGameId(const std::string& Exec)
{
    return Exec.size() <= 64 && USystem::IsPlainGameId(Exec.c_str());
}

// Loads "kestrel.ini" of the current directory (the settings folder) for editing, making it
// from the template first when it does not exist yet.
bool LoadSettingsForEdit(FConfig& Config)
{
    // Works on bare names, so RunGames must have entered the settings folder before. The copy is
    // made only when "kestrel.ini" is missing, so existing settings are not replaced by the
    // template.
    if (!IsFile(SettingsName) && !CopyTextFile(TemplateName, SettingsName))
    {
        Error("cannot create '%s' in the settings folder: %s", SettingsName, std::strerror(errno));
        return false;
    }
    if (Config.Load(SettingsName) != 0)
    {
        Error("cannot read the settings file '%s' (see the messages above)", SettingsName);
        return false;
    }
    return true;
}

bool SaveSettings(FConfig& Config)
{
    if (Config.Save() != 0)
    {
        Error("cannot write the settings file '%s' (see the messages above)", SettingsName);
        return false;
    }
    return true;
}

// Removes value Index of a list, freeing its text.
void RemoveValue(basalt::Array<char*>* Values, unsigned Index)
{
    // The lists may differ in length: when game 2 has a Name but no Path, there is nothing to take
    // out of the Path list.
    if (Values == nullptr || Index >= Values->Size())
    {
        return;
    }
    // The text is freed before its pointer is overwritten. With A, B, C and Index 1, B is freed,
    // the shift gives A, C, C, and PopBack drops the second pointer to C.
    basalt::Free((*Values)[Index]);
    for (unsigned i = Index; i + 1 < Values->Size(); ++i)
    {
        (*Values)[i] = (*Values)[i + 1];
    }
    Values->PopBack();
}

int ListGames(const std::string& Folder)
{
    std::vector<FGameEntry> Games;
    if (!ReadGames(Folder, Games))
    {
        return ExitFailure;
    }
    // An empty list is a success; the hint goes out as a note, so stdout stays empty for a caller
    // that reads the data.
    if (Games.empty())
    {
        Note("no games configured in '%s/%s'; add one with 'kestrel games add NAME EXEC PATH'", Folder.c_str(),
             SettingsName);
        return ExitOk;
    }
    // The columns are as wide as their longest entry, which takes a pass over all games before the
    // first line is printed.
    size_t NameWidth = 0;
    size_t ExecWidth = 0;
    for (const FGameEntry& Game : Games)
    {
        NameWidth = std::max(NameWidth, Game.Name.size());
        ExecWidth = std::max(ExecWidth, Game.Exec.size());
    }
    for (size_t i = 0; i < Games.size(); ++i)
    {
        // Games are numbered from 1 for the user, while positions in the lists start at 0. The
        // path comes last and needs no padding.
        std::fprintf(DataOut(), "%zu  %-*s  %-*s  %s\n", i + 1, static_cast<int>(NameWidth), Games[i].Name.c_str(),
                     static_cast<int>(ExecWidth), Games[i].Exec.c_str(), Games[i].Path.c_str());
    }
    return ExitOk;
}

int AddGame(const FInvocation& Invocation, const std::string& Folder)
{
    // The action itself is Args[0], so three operands make four arguments.
    if (!CheckArgCount(Invocation, 4, 4, "NAME EXEC PATH"))
    {
        return ExitUsage;
    }
    const std::string& Name = Invocation.Args[1];
    const std::string& Exec = Invocation.Args[2];
    const std::string Path = AbsolutePath(Invocation.Args[3]);
    if (!IsSettingValue(Name))
    {
        return UsageError(Invocation, "NAME must be a non-empty line of at most %u characters", FConfig::MaxValueLength);
    }
    if (!IsGameId(Exec))
    {
        return UsageError(Invocation, "EXEC must be a game id such as UnrealTournament (letters, digits, '_', '-')");
    }
    if (!IsSettingValue(Path))
    {
        return UsageError(Invocation, "PATH is too long for the settings file");
    }
    // The System folder is looked up without regard to case, so "system" is accepted too.
    if (!IsDirectory(Path) || FindEntryNoCase(Path, "System").empty())
    {
        Error("'%s' is not a game folder: it has no System folder", Path.c_str());
        return ExitFailure;
    }
    bool bKnown = false;
    for (const char* Id : KnownGameIds)
    {
        bKnown = bKnown || strcasecmp(Id, Exec.c_str()) == 0;
    }
    // An unknown id draws a note and no more; the game is still added.
    if (!bKnown)
    {
        Note("'%s' is not a known game id (Unreal, UnrealTournament, DeusEx, Rune); no game-specific classes "
             "will be registered for it",
             Exec.c_str());
    }

    // The names are compared before the settings are opened for editing, so a refused duplicate
    // changes nothing. Case is ignored as in FindGame, which takes the first match and would never
    // reach a second game of that name. Equal Exec ids are allowed.
    std::vector<FGameEntry> Games;
    if (!ReadGames(Folder, Games))
    {
        return ExitFailure;
    }
    for (const FGameEntry& Game : Games)
    {
        if (strcasecmp(Game.Name.c_str(), Name.c_str()) == 0)
        {
            Error("a game named '%s' is already configured", Game.Name.c_str());
            return ExitFailure;
        }
    }

    FConfig Config;
    if (!LoadSettingsForEdit(Config))
    {
        return ExitFailure;
    }
    // The three lists stay parallel: the new game goes after the longest of them.
    unsigned Position = 0;
    for (const char* Variable : {"Name", "Exec", "Path"})
    {
        // With 2 names, 3 Exec ids and 2 paths, Position becomes 3, so the new name is not paired
        // with the left-over third Exec id.
        Position = std::max(Position, Config.CreateEntry("Game", Variable)->Size());
    }
    Config.WriteString("Game", "Name", Name.c_str(), Position);
    Config.WriteString("Game", "Exec", Exec.c_str(), Position);
    Config.WriteString("Game", "Path", Path.c_str(), Position);
    if (!SaveSettings(Config))
    {
        return ExitFailure;
    }
    Note("added game %u: %s (%s) in %s", Position + 1, Name.c_str(), Exec.c_str(), Path.c_str());
    return ExitOk;
}

int RemoveGame(const FInvocation& Invocation, const std::string& Folder)
{
    if (!CheckArgCount(Invocation, 2, 2, "NAME"))
    {
        return ExitUsage;
    }
    std::vector<FGameEntry> Games;
    if (!ReadGames(Folder, Games))
    {
        return ExitFailure;
    }
    // The name is tried first, then the Exec id, so 'games remove Rune' also finds a game of
    // another name whose Exec is Rune, if it is the only one.
    const int Position = FindGame(Games, Invocation.Args[1]);
    // Tested ahead of the general negative case, which would report an ambiguous id as an unknown
    // game.
    if (Position == -2)
    {
        Error("several games have the Exec id '%s'; remove one by its name", Invocation.Args[1].c_str());
        return ExitFailure;
    }
    if (Position < 0)
    {
        Error("no game named '%s' is configured (see 'kestrel games')", Invocation.Args[1].c_str());
        return ExitFailure;
    }

    FConfig Config;
    if (!LoadSettingsForEdit(Config))
    {
        return ExitFailure;
    }
    // The same index leaves all three lists, or the games after it would be paired with the wrong
    // Exec and Path. Position also holds when ReadGames read the template, since "kestrel.ini" has
    // then just been copied from it.
    for (const char* Variable : {"Name", "Exec", "Path"})
    {
        RemoveValue(Config.CreateEntry("Game", Variable), static_cast<unsigned>(Position));
    }
    if (!SaveSettings(Config))
    {
        return ExitFailure;
    }
    // The name comes from Games, as the text in Config has been freed by now.
    Note("removed game %d: %s", Position + 1, Games[static_cast<size_t>(Position)].Name.c_str());
    return ExitOk;
}

} // namespace

namespace
{

// The folders this process made or found: an export puts hundreds of files into the same few
// folders, and each is looked at once.
std::unordered_set<std::string>& KnownFolders()
{
    // Allocated once and not deleted, so no destructor runs at exit and code that runs late in the
    // process can still use the set.
    static std::unordered_set<std::string>* Known = new std::unordered_set<std::string>;
    return *Known;
}

} // namespace

// Makes Path and its missing parents, like mkdir -p. Success adds folders to KnownFolders and a
// failure adds none, so a path that failed is tried afresh on the next call.
bool MakeFolders(const std::string& Path)
{
    std::unordered_set<std::string>& Known = KnownFolders();
    if (Known.count(Path) != 0)
    {
        return true;
    }
    // The walk starts below the deepest folder known to be there; a folder below it is made
    // without a look first, since making one that exists fails with EEXIST alone.
    size_t Start = 0;
    // For "/out/a/b" with "/out" known, the slashes at 6 and 4 are tried and Start becomes 4. The
    // slash at 0 is left out, so Start == 0 means that no parent is known.
    for (size_t Slash = Path.rfind('/'); Slash != std::string::npos && Slash > 0; Slash = Path.rfind('/', Slash - 1))
    {
        if (Known.count(Path.substr(0, Slash)) != 0)
        {
            Start = Slash;
            break;
        }
    }
    // With no known parent, one look at the whole path settles the common case of a folder that is
    // already there.
    if (Start == 0 && IsDirectory(Path))
    {
        Known.insert(Path);
        return true;
    }
    bool bMadeLast = false;
    // Goes on from the example above with "/out/a" and then the whole path, for which Slash is
    // npos and substr takes everything. Searching from Start + 1 also skips a leading slash.
    for (size_t Slash = Path.find('/', Start + 1);; Slash = Path.find('/', Slash + 1))
    {
        const std::string Prefix = Path.substr(0, Slash);
        // Only an empty Path gives an empty prefix; the look after the loop then makes the call
        // fail.
        if (!Prefix.empty())
        {
            if (Start == 0 && IsDirectory(Prefix))
            {
                bMadeLast = false;
            }
            else if (mkdir(Prefix.c_str(), 0777) == 0)
            {
                bMadeLast = true;
            }
            else if (errno == EEXIST)
            {
                // Something of this name exists, but it may be a plain file, so the flag is
                // cleared to have the last prefix looked at after the loop.
                bMadeLast = false;
            }
            else
            {
                // errno is still the one set by mkdir, and PrepareSettingsFolder prints it.
                return false;
            }
        }
        if (Slash == std::string::npos)
        {
            break;
        }
    }
    // Only the last step needs this look: a plain file higher up would already have made the next
    // mkdir fail. A Path such as "out/" also ends here, as its second step finds the folder that
    // the first one made.
    if (!bMadeLast && !IsDirectory(Path))
    {
        return false;
    }
    // Every folder on the way is there now.
    for (size_t Slash = Path.find('/', Start + 1); Slash != std::string::npos; Slash = Path.find('/', Slash + 1))
    {
        Known.insert(Path.substr(0, Slash));
    }
    Known.insert(Path);
    return true;
}

bool RemoveEmptyFolder(const std::string& Path)
{
    // rmdir refuses a folder that still has entries, so no file is lost here.
    if (rmdir(Path.c_str()) != 0)
    {
        return false;
    }
    // Without this, MakeFolders would take the folder for present and not make it again.
    KnownFolders().erase(Path);
    return true;
}

// The first source that gives a folder wins: --config, XDG_CONFIG_HOME, HOME, then the password
// database. An empty result means that none did, which PrepareSettingsFolder reports.
std::string SettingsFolder(const FInvocation& Invocation)
{
    if (Invocation.Has("--config"))
    {
        return AbsolutePath(Invocation.Value("--config"));
    }
    const char* ConfigHome = std::getenv("XDG_CONFIG_HOME");
    // A relative value is passed over, since it would name a different folder for each current
    // directory.
    if (ConfigHome != nullptr && ConfigHome[0] == '/')
    {
        return std::string(ConfigHome) + "/kestrel";
    }
    const char* Home = std::getenv("HOME");
    if (Home == nullptr || Home[0] == 0)
    {
        const struct passwd* User = getpwuid(getuid());
        Home = User != nullptr ? User->pw_dir : nullptr;
    }
    if (Home == nullptr || Home[0] == 0)
    {
        return std::string();
    }
    return std::string(Home) + "/.config/kestrel";
}

bool PrepareSettingsFolder(const std::string& Folder)
{
    if (Folder.empty())
    {
        Error("no settings folder: set HOME or XDG_CONFIG_HOME, or give --config DIR");
        return false;
    }
    // MakeFolders may answer from its set of known folders, so the disk is asked once more.
    if (!MakeFolders(Folder) || !IsDirectory(Folder))
    {
        Error("cannot create the settings folder '%s': %s", Folder.c_str(), std::strerror(errno));
        return false;
    }
    const std::string Template = Folder + "/" + TemplateName;
    // A template that is already there is kept, with whatever changes it holds.
    if (!IsFile(Template) && !WriteTextFile(Template, DefaultKestrelIni))
    {
        Error("cannot write '%s': %s", Template.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

// Fills Games in file order, so an index into it is also the position in the [Game] lists. False
// means an unreadable file; having no games is a success.
bool ReadGames(const std::string& Folder, std::vector<FGameEntry>& Games)
{
    Games.clear();
    // Without "kestrel.ini" start-up makes it from the template, so the template's games count.
    std::string Path = Folder + "/" + SettingsName;
    if (!IsFile(Path))
    {
        Path = Folder + "/" + TemplateName;
        if (!IsFile(Path))
        {
            return true;
        }
    }
    FConfig Config;
    if (Config.Load(Path.c_str()) != 0)
    {
        Error("cannot read the settings file '%s' (see the messages above)", Path.c_str());
        return false;
    }
    // The Name list sets the number of games and ends at the first index without a value. With two
    // names and one path, the second game gets an empty Path; surplus Exec or Path values are
    // ignored.
    for (unsigned i = 0;; ++i)
    {
        char* Name = Config.ReadString("Game", "Name", i);
        if (Name == nullptr)
        {
            break;
        }
        FGameEntry Game;
        Game.Name = Name;
        basalt::Free(Name);
        Game.Exec = GameValue(Config, "Exec", i);
        Game.Path = GameValue(Config, "Path", i);
        Games.push_back(Game);
    }
    return true;
}

// Gives the index of the game, -1 when there is none, or -2 when several share the Exec id. All
// names are tried before any Exec id, so a game named Rune wins over an earlier one whose Exec is
// Rune.
int FindGame(const std::vector<FGameEntry>& Games, const std::string& Text)
{
    for (size_t i = 0; i < Games.size(); ++i)
    {
        if (strcasecmp(Games[i].Name.c_str(), Text.c_str()) == 0)
        {
            return static_cast<int>(i);
        }
    }
    int Found = -1;
    for (size_t i = 0; i < Games.size(); ++i)
    {
        if (strcasecmp(Games[i].Exec.c_str(), Text.c_str()) == 0)
        {
            if (Found >= 0)
            {
                return -2;
            }
            Found = static_cast<int>(i);
        }
    }
    return Found;
}

int RunGames(const FInvocation& Invocation)
{
    const std::string Action = Invocation.Args.empty() ? "" : Invocation.Args[0];
    if (Action != "" && Action != "add" && Action != "remove")
    {
        return UsageError(Invocation, "unknown action '%s' (use add or remove)", Action.c_str());
    }
    // An empty string given as the action also arrives here, and the count of 0 turns it away as a
    // usage error.
    if (Action.empty() && !CheckArgCount(Invocation, 0, 0, ""))
    {
        return ExitUsage;
    }
    const std::string Folder = SettingsFolder(Invocation);
    // Runs for the plain listing too, so the first use of any action creates the folder and its
    // template.
    if (!PrepareSettingsFolder(Folder))
    {
        return ExitFailure;
    }
    if (Action.empty())
    {
        return ListGames(Folder);
    }
    // FConfig::Save writes into the current directory.
    if (chdir(Folder.c_str()) != 0)
    {
        Error("cannot enter the settings folder '%s': %s", Folder.c_str(), std::strerror(errno));
        return ExitFailure;
    }
    // Other actions were refused at the top, so whatever is not "add" is "remove" here.
    return Action == "add" ? AddGame(Invocation, Folder) : RemoveGame(Invocation, Folder);
}

} // namespace kestrel_cli
