// System start-up, game identification, search paths and file helpers.
#include "kestrel/core/USystem.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "basalt/FileStream.h"
#include "basalt/Memory.h"
#include "kestrel/core/FConfig.h"
#include "kestrel/core/Platform.h"
#include "kestrel/package/UPackage.h"

// The script property ExecVtbl is stored in the root object's ObjectInternal block.
static const FNativePropDesc SubsystemProps[] = {
    {"ExecVtbl", FHash::ComputeAscii("ExecVtbl"), static_cast<uint32_t>(offsetof(UObject, ObjectInternal)),
     static_cast<uint32_t>(sizeof(UObject::ObjectInternal))},
};

// The last two arguments are the property table and its entry count, so an entry added to
// SubsystemProps needs the 1 raised with it.
IMPLEMENT_NATIVE_CLASS(USubsystem, "Subsystem", "Core", 0x1, SubsystemProps, 1)
IMPLEMENT_NATIVE_CLASS(USystem, "System", "Core", 0x100, nullptr, 0)

USystem* GSystem = nullptr;
// Set by StaticInit from the host's argument and put back to false by ResetForTests.
bool USystem::bIsEditor = false;
// The lowest level that ReportFailedSearch passes to the host's callback. ResetForTests leaves it
// as it is.
int32_t USystem::LogLevel = 0;

namespace
{

// Counts the terminating zero, so the longest full path is 4095 characters. It sizes both the
// GamePath block and MakeDir's local buffer.
constexpr unsigned GamePathSize = 4096;

struct FGameId
{
    const char* Exec;
    uint16_t Flags;
};

// Compared in this order; the first match applies.
const FGameId GameIds[] = {
    {"Unreal", GAME_Unreal},
    {"UnrealTournament", GAME_UnrealTournament},
    {"DeusEx", GAME_DeusEx},
    {"Rune", GAME_Rune},
    {"Tessera", GAME_All},
};

// A copy of Value, or an empty string for a missing one.
basalt::String* NewSetting(FConfig* Config, const char* Category, const char* Variable)
{
    // ReadString hands over a block that the caller frees; the String takes its text from it
    // before it is released.
    char* Value = Config->ReadString(Category, Variable, 0);
    basalt::String* Result = new basalt::String(Value != nullptr ? Value : "");
    basalt::Free(Value);
    return Result;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Object
// ---------------------------------------------------------------------------------------------

USystem::USystem()
{
    // Holds only until StaticInit replaces it with the CacheExt setting of the game's settings
    // file.
    CacheExt = new basalt::String(".uxx");
}

USystem::~USystem()
{
    // The members released with basalt::Free are blocks from ReadString or basalt::Malloc; those
    // deleted below were made with new. A member that changes its source must change its release
    // here too.
    basalt::Free(RenderDevice);
    basalt::Free(AudioDevice);
    basalt::Free(GamePath);
    basalt::Free(GameExec);
    delete SavePath;
    delete CachePath;
    delete CacheExt;
    // The array holds plain pointers to strings that StaticInit allocated, so clearing it alone
    // would not release them.
    for (FString* Path : Paths)
    {
        delete Path;
    }
    Paths.Clear();
}

// ---------------------------------------------------------------------------------------------
// Start-up
// ---------------------------------------------------------------------------------------------

uint16_t USystem::GameFlagsFor(const char* Exec, bool& bTessera)
{
    // Set before the first return, so the caller gets a defined value for a null or unknown id as
    // well.
    bTessera = false;
    if (Exec == nullptr)
    {
        return 0;
    }
    for (const FGameId& Id : GameIds)
    {
        // Whole names are compared without regard to case: "unrealtournament" passes over the
        // "Unreal" entry and matches the second one.
        if (basalt::stricmp(Exec, Id.Exec) == 0)
        {
            bTessera = Id.Flags == GAME_All;
            return Id.Flags;
        }
    }
    return 0;
}

// Lets the host choose a game and fills GameExec, GamePath and GameFlags from the settings. The
// answer is an index into the Name values of the Game section, and the same index picks Exec and
// Path, so the three lists must run in the same order: choice 1 takes the second value of each.
bool USystem::PromptForGameInfo()
{
    if (DoGamePrompt == nullptr)
    {
        return false;
    }
    basalt::Array<char*>* Names = GKestrelConfig->CreateEntry("Game", "Name");
    if (Names == nullptr)
    {
        Logf(LOG_CRIT, "Out of memory reading the game list; aborting");
        return false;
    }
    const int Choice = DoGamePrompt(Names);
    // With three games the valid answers are 0 to 2. An empty list refuses every answer.
    if (Choice < 0 || static_cast<uint32_t>(Choice) >= Names->Size())
    {
        Logf(LOG_CRIT, "Chosen game %d is not in the list of %u games in '%s'; aborting", Choice, Names->Size(),
             GetKestrelIniPath());
        return false;
    }

    char* Exec = GKestrelConfig->ReadString("Game", "Exec", static_cast<unsigned>(Choice));
    char* Path = GKestrelConfig->ReadString("Game", "Path", static_cast<unsigned>(Choice));
    if (Exec == nullptr || Path == nullptr || Exec[0] == 0 || Path[0] == 0)
    {
        Logf(LOG_CRIT, "Game %d has no Exec or Path value in '%s'; aborting", Choice, GetKestrelIniPath());
        basalt::Free(Exec);
        basalt::Free(Path);
        return false;
    }
    // The id names the game's settings file: it must not lead out of the game's System folder.
    if (!IsPlainGameId(Exec))
    {
        Logf(LOG_CRIT, "Game id '%s' of game %d in '%s' is not a plain name (letters, digits, '_' and '-'); aborting",
             Exec, Choice, GetKestrelIniPath());
        basalt::Free(Exec);
        basalt::Free(Path);
        return false;
    }

    basalt::Free(GameExec);
    // From here the object owns Exec and its destructor frees it, so the failure exits below
    // release only Path.
    GameExec = Exec;
    basalt::Free(GamePath);
    GamePath = static_cast<char*>(basalt::Malloc(GamePathSize));
    if (GamePath == nullptr)
    {
        Logf(LOG_CRIT, "Out of memory for the game path; aborting");
        basalt::Free(Path);
        return false;
    }
    std::memset(GamePath, 0, GamePathSize);
    // Must run before StaticInit changes the current directory: a relative Path value is taken
    // from the host's folder. RealPath leaves GamePath empty when it fails, which is what the next
    // test looks for.
    RealPath(Path, GamePath, GamePathSize);
    if (GamePath[0] == 0)
    {
        Logf(LOG_CRIT, "Game directory '%s' can't be resolved; aborting", Path);
        basalt::Free(Path);
        return false;
    }
    basalt::Free(Path);

    GameFlags = GameFlagsFor(GameExec, bTesseraGame);
    return true;
}

// Each stage feeds the next: the library's settings give the game list, the chosen game gives the
// System folder and the name of its settings file, and those settings give the search paths. A
// false return leaves the globals made so far in place.
bool USystem::StaticInit(FGamePromptCallback InDoGamePrompt, FAuxCallback InAuxCallback, bool bInIsEditor)
{
    GSystem = new USystem();
    if (GSystem == nullptr)
    {
        Logf(LOG_CRIT, "Out of memory creating the system object; aborting");
        return false;
    }
    GSystem->DoGamePrompt = InDoGamePrompt;
    GSystem->AuxCallback = InAuxCallback;
    USystem::bIsEditor = bInIsEditor;

    // The library's own settings, in the host's current directory.
    const char* MainIni = GetKestrelIniPath();
    GKestrelConfig = new FConfig();
    if (GKestrelConfig == nullptr)
    {
        Logf(LOG_CRIT, "Out of memory creating the settings; aborting");
        return false;
    }
    // As the branches here read it, 0 means loaded, 1 that there is no such file and 2 that it
    // could not be parsed. Only a missing file is made from the template; a damaged one is left
    // untouched and ends the start-up.
    int Result = GKestrelConfig->Load(MainIni);
    if (Result == 1)
    {
        Logf(LOG_WARN, "Main ini file '%s' does not exist; creating one", MainIni);
        if (!CreateFromTemplate(GetDefaultKestrelIniPath(), MainIni))
        {
            Logf(LOG_CRIT, "Default ini file '%s' does not exist; aborting", GetDefaultKestrelIniPath());
            return false;
        }
        if (GKestrelConfig->Load(MainIni) != 0)
        {
            Logf(LOG_CRIT, "Error creating new main ini file '%s'; aborting", MainIni);
            return false;
        }
    }
    else if (Result == 2)
    {
        Logf(LOG_CRIT, "Error parsing main ini file '%s'; aborting", MainIni);
        return false;
    }
    GSystem->bLogRefCntZero = GKestrelConfig->ReadBool("kestrel", "bLogRefCntZero", 0);
    GSystem->RenderDevice = GKestrelConfig->ReadString("kestrel", "RenderDevice", 0);
    GSystem->AudioDevice = GKestrelConfig->ReadString("kestrel", "AudioDevice", 0);

    if (GSystem->DoGamePrompt == nullptr)
    {
        Logf(LOG_CRIT, "DoGamePrompt() callback is not set; aborting");
        return false;
    }
    if (!GSystem->PromptForGameInfo())
    {
        return false;
    }

    // Everything from here on is relative to the game's System folder.
    const std::string SystemFolder = std::string(GSystem->GamePath) + "/System/";
    // GamePath has backslashes, so the text is mixed, such as "\games\UT/System/"; _chdir turns it
    // into "/games/UT/System/". The change holds for the whole process, so relative paths the host
    // uses afterwards start from this folder too.
    if (Platform::_chdir(SystemFolder.c_str()) != 0)
    {
        Logf(LOG_WARN, "Game directory system folder '%s' does not exist; aborting (errno = %s)", SystemFolder.c_str(),
             std::strerror(errno));
        return false;
    }

    // GameExec has passed IsPlainGameId and so holds no separator or dot: "DeusEx" gives
    // "DeusEx.ini" in the current folder.
    const std::string GameIni = std::string(GSystem->GameExec) + ".ini";
    GGameConfig = new FConfig();
    if (GGameConfig == nullptr)
    {
        Logf(LOG_CRIT, "Out of memory creating the settings; aborting");
        return false;
    }
    Result = GGameConfig->Load(GameIni.c_str());
    if (Result == 1)
    {
        Logf(LOG_WARN, "Game ini file '%s' does not exist; creating one", GameIni.c_str());
        if (!CreateFromTemplate("Default.ini", GameIni.c_str()))
        {
            Logf(LOG_CRIT, "Default game ini '%s' is missing; aborting", "Default.ini");
            return false;
        }
        if (GGameConfig->Load(GameIni.c_str()) != 0)
        {
            Logf(LOG_CRIT, "Error creating new game ini '%s'; aborting", GameIni.c_str());
            return false;
        }
    }
    else if (Result == 2)
    {
        Logf(LOG_CRIT, "Error parsing game ini '%s'; aborting", GameIni.c_str());
        return false;
    }

    // The constructor has already given CacheExt a string, which would leak if the pointer were
    // just overwritten.
    delete GSystem->SavePath;
    delete GSystem->CachePath;
    delete GSystem->CacheExt;
    GSystem->SavePath = NewSetting(GGameConfig, "Core.System", "SavePath");
    GSystem->CachePath = NewSetting(GGameConfig, "Core.System", "CachePath");
    GSystem->CacheExt = NewSetting(GGameConfig, "Core.System", "CacheExt");
    GSystem->PurgeCacheDays = GGameConfig->ReadInt32("Core.System", "PurgeCacheDays", 0);
    if (GSystem->SavePath == nullptr || GSystem->CachePath == nullptr || GSystem->CacheExt == nullptr)
    {
        Logf(LOG_CRIT, "Out of memory reading the game settings; aborting");
        return false;
    }

    // Only a null from ReadString ends the list, so an empty value does not cut it short. The
    // order of the values in the file becomes the order in which ResolvePath searches. A pattern
    // without a star is still added, but ResolvePath and SearchFolderState pass over it.
    for (unsigned i = 0;; ++i)
    {
        char* Pattern = GGameConfig->ReadString("Core.System", "Paths", i);
        if (Pattern == nullptr)
        {
            break;
        }
        if (std::strchr(Pattern, '*') == nullptr)
        {
            Logf(LOG_WARN, "Search path '%s' has no '*'; it will never match", Pattern);
        }
        FString* Copy = new FString(Pattern);
        basalt::Free(Pattern);
        if (Copy == nullptr)
        {
            Logf(LOG_CRIT, "Out of memory reading the game settings; aborting");
            return false;
        }
        GSystem->Paths.PushBack(Copy);
    }

    // The user settings: a parse error is tolerated; without User.ini and DefUser.ini the game
    // settings file serves as the user settings file.
    GConfigManager = new FConfigManager();
    GUserConfig = new FConfig();
    if (GConfigManager == nullptr || GUserConfig == nullptr)
    {
        Logf(LOG_CRIT, "Out of memory creating the user settings; aborting");
        return false;
    }
    if (GUserConfig->Load("User.ini") == 1)
    {
        if (FileExists("DefUser.ini"))
        {
            if (!CreateFromTemplate("DefUser.ini", "User.ini"))
            {
                Logf(LOG_CRIT, "Could not create new User.ini; aborting");
                return false;
            }
            if (GUserConfig->Load("User.ini") != 0)
            {
                Logf(LOG_CRIT, "Error creating new User.ini; aborting");
                return false;
            }
        }
        else
        {
            delete GUserConfig;
            // Both globals now name one object, so a change made through either shows in both, and
            // ResetForTests has to take care to destroy it once.
            GUserConfig = GGameConfig;
        }
    }
    // The manager owns the settings from here on and destroys them when it is deleted.
    GConfigManager->AddConfig(GUserConfig);
    return true;
}

// Stops at the first step that fails without undoing the earlier ones. USystem goes first, so the
// settings, search paths and current directory are in place when the package and object start-ups
// run.
bool KestrelInit(FGamePromptCallback DoGamePrompt, FAuxCallback AuxCallback, bool bIsEditor)
{
    if (!USystem::StaticInit(DoGamePrompt, AuxCallback, bIsEditor))
    {
        Logf(LOG_CRIT, "USystem::StaticInit() failed!");
        return false;
    }
    if (!UPackage::StaticInit())
    {
        Logf(LOG_CRIT, "UPackage::StaticInit() failed!");
        return false;
    }
    if (!UObject::StaticInit())
    {
        Logf(LOG_CRIT, "UObject::StaticInit() failed!");
        return false;
    }
    return true;
}

// Destroys the settings objects and GSystem and clears their globals, so that StaticInit can run
// again. The current directory and LogLevel stay as they are.
void USystem::ResetForTests()
{
    FConfig* Files[] = {GKestrelConfig, GGameConfig, GUserConfig};
    if (GConfigManager != nullptr)
    {
        // The manager destroys what it holds; only the others are destroyed here.
        for (FConfig*& File : Files)
        {
            // File refers to an element of Files, so clearing it takes that object out of the
            // deletion below. When the game settings also serve as user settings, the second and
            // third elements both match and both are cleared.
            for (FConfig* Held : GConfigManager->Configs)
            {
                if (Held == File)
                {
                    File = nullptr;
                }
            }
        }
        delete GConfigManager;
    }
    // Covers globals that share an object the manager does not hold: the later duplicate is
    // cleared, so the object is deleted once. Elements already null do no harm, since delete
    // ignores null.
    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < i; ++j)
        {
            if (Files[j] == Files[i])
            {
                Files[i] = nullptr;
            }
        }
        delete Files[i];
    }
    delete GSystem;
    GSystem = nullptr;
    GKestrelConfig = nullptr;
    GGameConfig = nullptr;
    GUserConfig = nullptr;
    GConfigManager = nullptr;
    USystem::bIsEditor = false;
}

// ---------------------------------------------------------------------------------------------
// Search paths and file helpers
// ---------------------------------------------------------------------------------------------

// A failed search is the caller's to judge, so it is a note: to the host's log callback when
// there is one, else on standard error.
static void ReportFailedSearch(const char* Name)
{
    // The fixed text takes 50 characters and the name at most 500, so the message with its zero
    // needs 551 bytes and is never cut off before its end.
    char Message[600];
    std::snprintf(Message, sizeof(Message), "ResolvePath: no file for '%.500s' along the search paths", Name);
    void* User = nullptr;
    if (FLogCallback Callback = GetLogCallback(&User))
    {
        // A message below LogLevel is dropped, not sent to standard error instead: the return
        // below applies whenever a callback is set.
        if (LOG_INFO >= USystem::LogLevel)
            Callback(LOG_INFO, Message, User);
        return;
    }
    std::fprintf(stderr, "%s\n", Message);
}

char* USystem::ResolvePath(const char* Name, uint64_t Span)
{
    errno = ENOENT;
    if (Name == nullptr)
    {
        ReportFailedSearch("");
        return nullptr;
    }
    // Only the search patterns may name folders: a name is looked for in their listings alone.
    if (!UPackage::IsPackageName(Name))
    {
        Logf(LOG_WARN, "'%s' is not a package name; no file is looked for", Name);
        return nullptr;
    }
    for (const FString* Pattern : Paths)
    {
        const char* Text = Pattern->Data();
        const char* Star = std::strchr(Text, '*');
        if (Star == nullptr)
        {
            continue;
        }
        // A folder whose listing lacks the file is passed over with one look at the folder; a
        // map that misses packages asks for each along every pattern.
        const std::string Prefix(Text, Star);
        const size_t Slash = Prefix.find_last_of("/\\");
        const std::string Entry = (Slash == std::string::npos ? Prefix : Prefix.substr(Slash + 1)) + Name + (Star + 1);
        // A separator after the star makes Entry a path, which no listing can contain, so such a
        // pattern goes straight to the full look-up. So does a folder that cannot be listed as
        // written, for example because its letter case differs: FolderLacksEntry then answers
        // false and FindPath walks the path.
        if (Entry.find_first_of("/\\") == std::string::npos &&
            Platform::FolderLacksEntry(Slash == std::string::npos ? "." : Prefix.substr(0, Slash == 0 ? 1 : Slash).c_str(),
                                       Entry.c_str(), Span))
        {
            continue;
        }
        const std::string Candidate = Prefix + Name + (Star + 1);
        std::string Found;
        Platform::FindPath(Candidate.c_str(), Found);
        basalt::FileStreamIn File;
        // FindPath's own result is not needed, as the open decides. Any outcome but ENOENT ends
        // the search, so a file that is there but cannot be opened is returned and not replaced by
        // one from a later pattern.
        if (File.Open(Found.c_str()) != ENOENT)
        {
            return basalt::StringDup(Found.c_str());
        }
    }
    // The opens and look-ups above may have changed errno since it was first set.
    errno = ENOENT;
    ReportFailedSearch(Name);
    return nullptr;
}

// Joins the states of all pattern folders in search order, so comparing two results tells whether
// a folder changed in between. One existing and one missing folder give a text like
// "2049:131:1700000000.5|-|".
std::string USystem::SearchFolderState()
{
    std::string State;
    for (const FString* Pattern : Paths)
    {
        const char* Text = Pattern->Data();
        const char* Star = std::strchr(Text, '*');
        if (Star == nullptr)
        {
            continue;
        }
        // The folder part of the pattern: up to its last separator before the star.
        std::string Folder(Text, Star);
        const size_t Slash = Folder.find_last_of("/\\");
        Folder = Slash == std::string::npos ? std::string(".") : Folder.substr(0, Slash == 0 ? 1 : Slash);
        State += Platform::FolderState(Folder.c_str());
        State += '|';
    }
    return State;
}

// Works on the text alone: nothing is checked for existence and links are not followed. In
// "\work\x", the path "../Maps/" becomes "\work\x\..\Maps\" and then "\work\Maps\". Failure shows
// only as an empty Out, which callers must test.
void USystem::RealPath(const char* Path, char* Out, unsigned Size)
{
    if (Out == nullptr || Size == 0)
    {
        return;
    }
    Out[0] = 0;
    if (Path == nullptr)
    {
        return;
    }

    std::string Source(Path);
    for (char& C : Source)
    {
        if (C == '/')
        {
            C = '\\';
        }
    }
    // Relies on the slashes having been turned already, so a backslash is all it has to look for
    // after the colon.
    const auto HasDrive = [](const std::string& Text) {
        return Text.size() >= 3 && std::isalpha(static_cast<unsigned char>(Text[0])) && Text[1] == ':' &&
               Text[2] == '\\';
    };
    // An empty path also comes here and yields the current directory with a trailing backslash.
    if (Source.empty() || (Source[0] != '\\' && !HasDrive(Source)))
    {
        char* Cwd = Platform::_getcwd(nullptr, 0);
        if (Cwd == nullptr)
        {
            Logf(LOG_WARN, "Can't get the current directory for '%s' (errno = %s)", Path, std::strerror(errno));
            return;
        }
        Source = std::string(Cwd) + "\\" + Source;
        // _getcwd takes its block from std::malloc when given no buffer, hence std::free and not
        // basalt::Free.
        std::free(Cwd);
    }

    // The root ("" or "C:") stays; components follow, each with its backslash.
    std::string Result = HasDrive(Source) ? Source.substr(0, 2) : std::string();
    // Is 0 or 2 and marks what ".." may not remove. Everything after it in Result starts with a
    // backslash, so the rfind below finds one whenever Result is longer than the root.
    const size_t RootLength = Result.size();
    size_t Pos = RootLength;
    while (Pos < Source.size())
    {
        // Source[Pos] is a backslash; the component runs to the next one.
        const size_t Start = Pos + 1;
        size_t End = Source.find('\\', Start);
        if (End == std::string::npos)
        {
            End = Source.size();
        }
        const std::string Component = Source.substr(Start, End - Start);
        Pos = End;

        if (Component.empty())
        {
            // Empty components elsewhere come from doubled separators and are dropped. That also
            // covers a current directory of "\", where joining "Maps" gives "\\Maps".
            if (End == Source.size())
            {
                Result += '\\';     // a trailing backslash stays
            }
        }
        else if (Component == ".")
        {
        }
        else if (Component == "..")
        {
            // At the root ".." has no effect: "\..\Maps" becomes "\Maps".
            if (Result.size() > RootLength)
            {
                Result.erase(Result.rfind('\\'));
            }
        }
        else
        {
            Result += '\\';
            Result += Component;
        }
    }
    // Every component was cancelled, as in "\games\..": the root needs its backslash to be a path.
    if (Result.size() == RootLength)
    {
        Result += '\\';
    }

    // The extra 1 is the terminating zero. Out was emptied at the start, so a path that does not
    // fit is never returned cut short.
    if (Result.size() + 1 > Size)
    {
        Logf(LOG_WARN, "Path '%s' is too long; its full form needs more than %u characters", Path, Size - 1);
        return;
    }
    std::memcpy(Out, Result.c_str(), Result.size() + 1);
}

// Creates each missing folder along the path, from the root down. Existing folders are accepted,
// so calling it again succeeds; folders made before a failure stay.
bool USystem::MakeDir(const char* Path)
{
    if (Path == nullptr)
    {
        return false;
    }
    if (std::strlen(Path) > GamePathSize - 1)
    {
        Logf(LOG_WARN, "Can't create directory '%s'; path is too long", Path);
        return false;
    }
    std::string Folder(Path);
    for (char& C : Folder)
    {
        if (C == '/')
        {
            C = '\\';
        }
    }
    // The loop below handles a folder when it reaches the backslash after it, so without this one
    // the last folder would not be created.
    if (Folder.empty() || Folder.back() != '\\')
    {
        Folder += '\\';
    }
    char Full[GamePathSize];
    RealPath(Folder.c_str(), Full, sizeof(Full));
    if (Full[0] == 0)
    {
        Logf(LOG_WARN, "Can't create directory '%s'; path is too long", Path);
        return false;
    }

    // Starting at 1 skips the leading backslash, whose prefix would be empty, and the colon test
    // skips the root of "C:\". For "\work\a\" the prefixes are "\work" and "\work\a".
    for (size_t i = 1; Full[i] != 0; ++i)
    {
        if (Full[i] != '\\' || Full[i - 1] == ':')
        {
            continue;
        }
        const std::string Prefix(Full, i);
        struct Platform::_stat Info;
        if (Platform::_stat(Prefix.c_str(), &Info) != 0)
        {
            if (Platform::_mkdir(Prefix.c_str()) != 0)
            {
                Logf(LOG_WARN, "Failed to create directory '%s'; couldn't create directory '%s'", Path,
                     Prefix.c_str());
                return false;
            }
        }
        else if ((Info.st_mode & Platform::ModeTypeMask) != Platform::ModeDirectory)
        {
            Logf(LOG_WARN, "Failed to create directory '%s'; '%s' is a file", Path, Prefix.c_str());
            return false;
        }
    }
    return true;
}

// Copies through one block holding the whole file. A failure can leave an incomplete file at To,
// which the caller has to remove, as CreateFromTemplate does.
bool USystem::CopyFile(const char* From, const char* To)
{
    if (From == nullptr || To == nullptr)
    {
        return false;
    }
    basalt::FileStreamIn In;
    int Error = In.Open(Platform::OsPath(From).c_str());
    if (Error != 0)
    {
        Logf(LOG_WARN, "Copy operation failed: can't open original file '%s' (errno = %s)", From,
             std::strerror(Error));
        return false;
    }
    basalt::FileStreamOut Out;
    Error = Out.Open(Platform::OsPath(To).c_str());
    if (Error != 0)
    {
        Logf(LOG_WARN, "Copy operation failed: can't create new file '%s' (errno = %s)", To, std::strerror(Error));
        return false;
    }

    // The position at the end serves as the size, and the second Seek returns to the start for the
    // read. All bits set is the failed result, tested before the value is used as a size.
    const uint32_t Size = In.Seek(0, basalt::SeekEnd);
    In.Seek(0, basalt::SeekBegin);
    if (Size == 0xFFFFFFFFu)
    {
        Logf(LOG_WARN, "Copy operation failed: can't read original file '%s'", From);
        return false;
    }
    if (Size > 0)
    {
        void* Buffer = basalt::Malloc(Size);
        if (Buffer == nullptr)
        {
            Logf(LOG_WARN, "Copy operation failed: no memory for the %u bytes of '%s'", Size, From);
            return false;
        }
        // Each step runs only if the one before succeeded. Flush is part of the test so that data
        // still gathered in the stream counts as copied only once it has been written out.
        const bool bCopied = In.Read(Buffer, Size) == Size && Out.Write(Buffer, Size) == Size && Out.Flush();
        basalt::Free(Buffer);
        if (!bCopied)
        {
            Logf(LOG_WARN, "Copy operation failed: can't copy '%s' to '%s'", From, To);
            return false;
        }
    }
    In.Close();
    Out.Close();
    return true;
}

// Copies to a temporary name first and then renames, so a half-written settings file never stands
// under the final name. Process 1234 creating "User.ini" writes "User.ini.1234.tmp" beside it; the
// shared folder keeps the rename within one file system.
bool USystem::CreateFromTemplate(const char* From, const char* To)
{
    if (From == nullptr || To == nullptr)
    {
        return false;
    }
    // The process id keeps the names of concurrent start-ups apart.
    const std::string Temporary = std::string(To) + "." + std::to_string(Platform::ProcessId()) + ".tmp";
    if (!CopyFile(From, Temporary.c_str()))
    {
        std::remove(Platform::OsPath(Temporary.c_str()).c_str());
        return false;
    }
    if (std::rename(Platform::OsPath(Temporary.c_str()).c_str(), Platform::OsPath(To).c_str()) != 0)
    {
        // Logged before the temporary file is removed, since the removal may change errno.
        Logf(LOG_WARN, "Copy operation failed: can't rename '%s' to '%s' (errno = %s)", Temporary.c_str(), To,
             std::strerror(errno));
        std::remove(Platform::OsPath(Temporary.c_str()).c_str());
        return false;
    }
    return true;
}

// Accepts only ASCII letters, digits, '_' and '-', whatever the locale. Dots and separators are
// refused, so "../x" fails at its first character, and an empty id is refused because it would
// name the file ".ini".
bool USystem::IsPlainGameId(const char* Id)
{
    if (Id == nullptr || Id[0] == 0)
    {
        return false;
    }
    for (const char* C = Id; *C != 0; ++C)
    {
        const bool bPlain = (*C >= 'a' && *C <= 'z') || (*C >= 'A' && *C <= 'Z') || (*C >= '0' && *C <= '9') ||
                            *C == '_' || *C == '-';
        if (!bPlain)
        {
            return false;
        }
    }
    return true;
}

bool USystem::FileExists(const char* Path)
{
    if (Path == nullptr)
    {
        return false;
    }
    basalt::FileStreamIn File;
    // Only ENOENT counts as absent. A DefUser.ini that cannot be opened for another reason
    // therefore makes StaticInit attempt the copy and report its failure, instead of falling back
    // to the game settings.
    return File.Open(Platform::OsPath(Path).c_str()) != ENOENT;
}

// ---------------------------------------------------------------------------------------------
// Shutdown and queries
// ---------------------------------------------------------------------------------------------

void USystem::Exit(int Status)
{
    // The settings are closed before the packages are shut down. The manager is null when start-up
    // stopped before the user settings, and then there is nothing to close. std::exit does not
    // return.
    if (GConfigManager != nullptr)
    {
        GConfigManager->CloseConfigs();
    }
    UPackage::StaticExit(true);
    std::exit(Status);
}

bool USystem::IsEditor()
{
    return USystem::bIsEditor;
}

const char* USystem::GetKestrelIniPath()
{
    // A bare name, so the current directory decides which file is meant. StaticInit loads it, and
    // its template, before changing to the game's System folder.
    return "kestrel.ini";
}

const char* USystem::GetDefaultKestrelIniPath()
{
    return "DefaultKestrel.ini";
}
