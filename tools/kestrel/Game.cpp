// Choosing the game, detecting the game of a folder, and starting the library up.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Commands.h"
#include "basalt/Memory.h"
#include "kestrel/Kestrel.h"

namespace kestrel_cli
{

namespace
{

// Settles which game a run works on and brings the library up for it, at most once per process.
// StartGame prepares the settings folder, has DecideGame fill the shared GChoice, enters the
// settings folder and calls KestrelInit, whose callback ChooseGame reads GChoice back. The game
// folder is checked before start-up when the game is already known, and inside the callback when
// the user is prompted. Relative paths from the command line are resolved against the directory
// captured at load time, which keeps them right after the change of directory.
std::string CurrentDirectory()
{
    char Buffer[PATH_MAX];
    return getcwd(Buffer, sizeof(Buffer)) != nullptr ? std::string(Buffer) : std::string("/");
}

// Taken before anything changes the current directory.
const std::string GStartDirectory = CurrentDirectory();

// Id doubles as the stem of two file names: "Rune" is looked for as Rune.exe and Rune.ini. A game
// with an empty package list can be recognised by those two files only.
struct FGameSignature
{
    const char* Id;
    std::vector<const char*> Packages;  // packages that only this game ships
};

// In the order they are tried: games built on another ship its packages too, so the base
// game comes last.
const std::vector<FGameSignature>& GameSignatures()
{
    static const std::vector<FGameSignature> Table = {
        {"DeusEx", {"DeusEx.u", "DeusExUI.u", "ConSys.u"}},
        {"Rune", {"RuneI.u", "RMenu.u"}},
        {"UnrealTournament", {"Botpack.u", "UTMenu.u", "UTServerAdmin.u", "UTBrowser.u"}},
        {"Unreal", {"UnrealShare.u", "UnrealI.u"}},
        {"Tessera", {}},
    };
    return Table;
}

enum class EChoiceMode
{
    Position,       // a configured game, chosen before start-up
    Prompt,         // ask on the terminal
    GameFolder,     // an unconfigured folder, added to the in-memory game list
};

// Filled by DecideGame and read by ChooseGame during start-up. Position counts in Position mode
// only, and Game stays empty in Prompt mode, because nothing is chosen until the callback runs.
struct FChoice
{
    EChoiceMode Mode = EChoiceMode::Position;
    int Position = 0;
    FGameEntry Game;
    bool bRejected = false;     // the prompted game failed its folder check
};

FChoice GChoice;
bool GStarted = false;
// Stays false on each early return of StartGame, so a later call reports the same failure without
// trying again.
bool GStartResult = false;
// In Prompt mode this is empty until a valid number is typed, which is how StartGame tells "no
// game chosen" from a start-up that failed for a known game.
std::string GStartedName;

bool CheckGameFolder(const FGameEntry& Game);

// Name, Exec and Path are separate parallel lists and may differ in length, so a missing list, a
// short list and a null element all read as an empty string.
std::string ListValue(basalt::Array<char*>* Values, unsigned Index)
{
    return Values != nullptr && Index < Values->Size() && (*Values)[Index] != nullptr ? (*Values)[Index] : "";
}

// Returns a zero-based position, or -1 at end of input or when the chosen folder fails its check.
// A bad answer only repeats the question; a bad folder ends the prompt.
int PromptForGame(basalt::Array<char*>* Names)
{
    basalt::Array<char*>* Execs = GKestrelConfig->CreateEntry("Game", "Exec");
    basalt::Array<char*>* Paths = GKestrelConfig->CreateEntry("Game", "Path");
    FlushMessages(false);
    // The menu goes to stderr, so buffered standard output is pushed out first to keep the two in
    // order on a terminal.
    std::fflush(stdout);
    std::fprintf(stderr, "Configured games:\n");
    for (unsigned i = 0; i < Names->Size(); ++i)
    {
        std::fprintf(stderr, "  %u) %s  (%s, %s)\n", i + 1, ListValue(Names, i).c_str(), ListValue(Execs, i).c_str(),
                     ListValue(Paths, i).c_str());
    }
    for (;;)
    {
        std::fprintf(stderr, "Choose a game [1-%u]: ", Names->Size());
        std::fflush(stderr);
        char Line[256];
        if (std::fgets(Line, sizeof(Line), stdin) == nullptr)
        {
            std::fprintf(stderr, "\n");
            return -1;
        }
        char* End = nullptr;
        const long Number = std::strtol(Line, &End, 10);
        // Trailing blanks and the line end are skipped so that the test below can demand that
        // nothing else follows the number: "2 \n" is accepted and "2x" is not.
        while (End != nullptr && (*End == ' ' || *End == '\n' || *End == '\r'))
        {
            ++End;
        }
        // A blank line parses as 0 and fails the lower bound, and a number too large for long is
        // clamped by strtol and fails the upper one. The answer 2 becomes position 1.
        if (End != Line && End != nullptr && *End == 0 && Number >= 1 && Number <= static_cast<long>(Names->Size()))
        {
            const unsigned Position = static_cast<unsigned>(Number - 1);
            FGameEntry Game;
            Game.Name = ListValue(Names, Position);
            Game.Exec = ListValue(Execs, Position);
            // The current directory is already the settings folder here, so a relative configured
            // path resolves against that folder, as it does in DecideGame.
            Game.Path = std::filesystem::absolute(ListValue(Paths, Position)).lexically_normal().string();
            // Set before the folder check so that the name is known even when the check fails.
            GStartedName = Game.Name;
            if (!CheckGameFolder(Game))
            {
                // CheckGameFolder has already printed the reason; this keeps StartGame from adding
                // a second, vaguer error.
                GChoice.bRejected = true;
                return -1;
            }
            return static_cast<int>(Position);
        }
        std::fprintf(stderr, "Please answer with a number from 1 to %u.\n", Names->Size());
    }
}

// The game-selection callback of KestrelInit.
int ChooseGame(basalt::Array<char*>* Names)
{
    switch (GChoice.Mode)
    {
    case EChoiceMode::Position:
        return GChoice.Position;
    case EChoiceMode::Prompt:
        return PromptForGame(Names);
    case EChoiceMode::GameFolder:
        break;
    }
    // The folder joins the game list for this run only: the list is not saved.
    unsigned Position = 0;
    for (const char* Variable : {"Name", "Exec", "Path"})
    {
        // The three lists must stay aligned, so the new game goes past the end of the longest one.
        // With sizes 2, 2 and 3 it is written at position 3 in all of them, and no existing value
        // is overwritten.
        Position = std::max(Position, GKestrelConfig->CreateEntry("Game", Variable)->Size());
    }
    GKestrelConfig->WriteString("Game", "Name", GChoice.Game.Name.c_str(), Position);
    GKestrelConfig->WriteString("Game", "Exec", GChoice.Game.Exec.c_str(), Position);
    GKestrelConfig->WriteString("Game", "Path", GChoice.Game.Path.c_str(), Position);
    return static_cast<int>(Position);
}

bool IsDirectory(const std::string& Path)
{
    struct stat Info;
    return stat(Path.c_str(), &Info) == 0 && S_ISDIR(Info.st_mode);
}

// A folder counts as read-only when nobody may write to it, even for a user whom the system
// would let write anyway.
bool IsWritableFolder(const std::string& Path)
{
    // The access call alone can succeed for a privileged user whatever the mode says, hence the
    // second test: mode 0555 has no write bit and counts as read-only, while 0755 passes.
    struct stat Info;
    return access(Path.c_str(), W_OK) == 0 && stat(Path.c_str(), &Info) == 0 && (Info.st_mode & 0222) != 0;
}

bool HasEntry(const std::string& Dir, const std::string& Name)
{
    return !FindEntryNoCase(Dir, Name).empty();
}

// Checks what start-up will need from the game folder, so that a failure reads clearly.
bool CheckGameFolder(const FGameEntry& Game)
{
    // The folder's real spelling is kept for building paths, since "system" and "System" differ on
    // a case-sensitive file system.
    const std::string SystemName = FindEntryNoCase(Game.Path, "System");
    if (!IsDirectory(Game.Path) || SystemName.empty())
    {
        Error("'%s' is not a game folder: it has no System folder", Game.Path.c_str());
        return false;
    }
    const std::string System = Game.Path + "/" + SystemName;
    const std::string GameIni = Game.Exec + ".ini";
    std::string MustWrite;
    if (!HasEntry(System, GameIni))
    {
        if (!HasEntry(System, "Default.ini"))
        {
            Error("'%s' holds neither %s nor Default.ini, the game's settings", System.c_str(), GameIni.c_str());
            return false;
        }
        // Default.ini is there but the game's own settings file is not, so start-up has to create
        // it. For the id Unreal that file is Unreal.ini.
        MustWrite = GameIni;
    }
    else if (!HasEntry(System, "User.ini") && HasEntry(System, "DefUser.ini"))
    {
        MustWrite = "User.ini";
    }
    // A read-only folder is refused only if a file has to be created; with its settings files in
    // place, it passes.
    if (!MustWrite.empty() && !IsWritableFolder(System))
    {
        Error("the game's System folder '%s' is read-only, and start-up must write '%s' there; use a writable copy "
              "of the game folder",
              System.c_str(), MustWrite.c_str());
        return false;
    }
    return true;
}

// An empty list gives an empty string, so the result can be put into a message without a test of
// its own.
std::string JoinNames(const std::vector<FGameEntry>& Games)
{
    std::string Result;
    for (const FGameEntry& Game : Games)
    {
        Result += (Result.empty() ? "" : ", ") + Game.Name;
    }
    return Result;
}

// Fills GChoice from the global options and the configured games.
bool DecideGame(const FInvocation& Invocation, const std::string& Folder)
{
    // A folder given on the command line bypasses the configured games entirely: ReadGames is not
    // called and no position is looked up.
    if (Invocation.Has("--game-dir"))
    {
        GChoice.Mode = EChoiceMode::GameFolder;
        GChoice.Game.Path = AbsolutePath(Invocation.Value("--game-dir"));
        // AbsolutePath strips trailing slashes, without which filename() would be empty:
        // "/games/Rune/" yields the name "Rune".
        GChoice.Game.Name = std::filesystem::path(GChoice.Game.Path).filename().string();
        if (Invocation.Has("--exec"))
        {
            GChoice.Game.Exec = Invocation.Value("--exec");
            // The id becomes part of file names such as the settings file, so anything but a plain
            // name is refused before it is used. A detected id needs no such test, as it comes
            // from the signature table.
            if (!USystem::IsPlainGameId(GChoice.Game.Exec.c_str()))
            {
                Error("the game id '%s' of --exec is not a plain name: use letters, digits, '_' and '-' only "
                      "(Unreal, UnrealTournament, DeusEx, Rune)",
                      GChoice.Game.Exec.c_str());
                return false;
            }
            return true;
        }
        std::string Reason;
        GChoice.Game.Exec = DetectGame(GChoice.Game.Path, Reason);
        if (GChoice.Game.Exec.empty())
        {
            // Detection returns an empty id both for a missing System folder and for unknown
            // contents; this second look decides which message fits.
            if (FindEntryNoCase(GChoice.Game.Path, "System").empty())
            {
                Error("'%s' is not a game folder: it has no System folder", GChoice.Game.Path.c_str());
            }
            else
            {
                Error("cannot tell which game is in '%s'; give its id with --exec ID (Unreal, UnrealTournament, "
                      "DeusEx, Rune)",
                      GChoice.Game.Path.c_str());
            }
            return false;
        }
        Note("game folder '%s' holds %s (%s); --exec ID chooses another", GChoice.Game.Path.c_str(),
             GChoice.Game.Exec.c_str(), Reason.c_str());
        return true;
    }

    std::vector<FGameEntry> Games;
    if (!ReadGames(Folder, Games))
    {
        return false;
    }
    GChoice.Mode = EChoiceMode::Position;
    if (Invocation.Has("--game"))
    {
        const std::string Wanted = Invocation.Value("--game");
        GChoice.Position = FindGame(Games, Wanted);
        // FindGame gives -2 when an Exec id fits several games, so this must be tested before the
        // general negative case, which would report the game as not found.
        if (GChoice.Position == -2)
        {
            Error("several games have the Exec id '%s'; choose one by its name (%s)", Wanted.c_str(),
                  JoinNames(Games).c_str());
            return false;
        }
        if (GChoice.Position < 0)
        {
            Error("no configured game is named '%s'%s%s (see 'kestrel games')", Wanted.c_str(),
                  Games.empty() ? "" : "; configured: ", JoinNames(Games).c_str());
            return false;
        }
    }
    else if (Games.empty())
    {
        Error("no game is configured; add one with 'kestrel games add NAME EXEC PATH', or name a game folder with "
              "--game-dir PATH");
        return false;
    }
    else if (Games.size() == 1)
    {
        GChoice.Position = 0;
    }
    else if (isatty(STDIN_FILENO))
    {
        GChoice.Mode = EChoiceMode::Prompt;
        // Returns before the shared code below, which needs a settled position.
        return true;
    }
    else
    {
        Error("%zu games are configured; choose one with --game NAME (%s)", Games.size(), JoinNames(Games).c_str());
        return false;
    }
    GChoice.Game = Games[static_cast<size_t>(GChoice.Position)];
    if (!USystem::IsPlainGameId(GChoice.Game.Exec.c_str()))
    {
        Error("the game '%s' has the id '%s' in the settings, which is not a plain name: use letters, digits, '_' "
              "and '-' only (Unreal, UnrealTournament, DeusEx, Rune)",
              GChoice.Game.Name.c_str(), GChoice.Game.Exec.c_str());
        return false;
    }
    // The library reads a relative game path from the settings folder.
    GChoice.Game.Path = (std::filesystem::path(Folder) / GChoice.Game.Path).lexically_normal().string();
    return true;
}

} // namespace

// Joining with an absolute Path drops the start directory, so absolute input is only normalised.
// Started in /home/u, "../data/" becomes "/home/data". A lone "/" is kept, because the loop stops
// at one character.
std::string AbsolutePath(const std::string& Path)
{
    std::filesystem::path Result = (std::filesystem::path(GStartDirectory) / Path).lexically_normal();
    std::string Text = Result.string();
    while (Text.size() > 1 && Text.back() == '/')
    {
        Text.pop_back();
    }
    return Text;
}

// Returns the name as spelled on disk, or an empty string when nothing matches or the folder
// cannot be opened. An exact match is tried first, which saves the scan and lets it win over
// entries that differ in case only.
std::string FindEntryNoCase(const std::string& Dir, const std::string& Name)
{
    struct stat Info;
    if (stat((Dir + "/" + Name).c_str(), &Info) == 0)
    {
        return Name;
    }
    DIR* Handle = opendir(Dir.c_str());
    if (Handle == nullptr)
    {
        return std::string();
    }
    std::string Found;
    while (const struct dirent* Entry = readdir(Handle))
    {
        if (strcasecmp(Entry->d_name, Name.c_str()) == 0)
        {
            Found = Entry->d_name;
            break;
        }
    }
    closedir(Handle);
    return Found;
}

std::string DetectGame(const std::string& GameDir, std::string& Reason)
{
    const std::string SystemName = FindEntryNoCase(GameDir, "System");
    if (SystemName.empty())
    {
        return std::string();
    }
    const std::string System = GameDir + "/" + SystemName;
    // The game's program carries the game id in its name; so does its settings file, but
    // start-up writes that file for whatever id it was given, so packages that only one game
    // ships count for more.
    const auto FindFile = [&](const std::string& Name) {
        const std::string File = FindEntryNoCase(System, Name);
        if (!File.empty())
        {
            Reason = "found " + SystemName + "/" + File;
        }
        return !File.empty();
    };
    for (const FGameSignature& Game : GameSignatures())
    {
        if (FindFile(std::string(Game.Id) + ".exe"))
        {
            return Game.Id;
        }
    }
    for (const FGameSignature& Game : GameSignatures())
    {
        for (const char* Package : Game.Packages)
        {
            if (FindFile(Package))
            {
                return Game.Id;
            }
        }
    }
    for (const FGameSignature& Game : GameSignatures())
    {
        if (FindFile(std::string(Game.Id) + ".ini"))
        {
            return Game.Id;
        }
    }
    return std::string();
}

bool StartGame(const FInvocation& Invocation)
{
    if (GStarted)
    {
        return GStartResult;
    }
    // Marked before any work, so a failed attempt counts as the one attempt and its errors are not
    // printed again.
    GStarted = true;
    const std::string Folder = SettingsFolder(Invocation);
    if (!PrepareSettingsFolder(Folder) || !DecideGame(Invocation, Folder))
    {
        return false;
    }
    // In Prompt mode there is no folder to check yet; PromptForGame does it once a game is picked.
    if (GChoice.Mode != EChoiceMode::Prompt && !CheckGameFolder(GChoice.Game))
    {
        return false;
    }
    // The library reads and makes "kestrel.ini" in the current directory.
    if (chdir(Folder.c_str()) != 0)
    {
        Error("cannot enter the settings folder '%s': %s", Folder.c_str(), std::strerror(errno));
        return false;
    }
    // Needed before KestrelInit, since the failure message below uses it and the prompt may
    // replace it during the call.
    GStartedName = GChoice.Game.Name;
    const bool bStarted = KestrelInit(&ChooseGame, nullptr, false);
    if (!bStarted)
    {
        if (GChoice.Mode == EChoiceMode::Prompt && GStartedName.empty())
        {
            Error("no game chosen");
        }
        else if (!GChoice.bRejected)
        {
            Error("start-up failed for the game '%s' (see the messages above)", GStartedName.c_str());
        }
        FlushMessages(true);
        return false;
    }
    FlushMessages(false);
    GStartResult = true;
    return true;
}

const std::string& StartedGameName()
{
    return GStartedName;
}

} // namespace kestrel_cli
