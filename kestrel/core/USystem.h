// System start-up, game identification, search paths and file helpers.
#pragma once

#include <cstdint>
#include <string>

#include "basalt/Array.h"
#include "basalt/String.h"
#include "kestrel/core/FUtil.h"
#include "kestrel/object/UObject.h"

// Game-family bits of USystem::GameFlags.
enum EGameFlags : uint16_t
{
    GAME_Unreal = 0x0001,
    GAME_UnrealTournament = 0x0002,
    GAME_DeusEx = 0x0004,
    GAME_Rune = 0x0008,
    GAME_All = 0xFFFF,
};

typedef int (*FGamePromptCallback)(basalt::Array<char*>* GameNames);
typedef void (*FAuxCallback)(char*, char*);

class USubsystem : public UObject
{
    DECLARE_NATIVE_CLASS(USubsystem, UObject)
public:
    void* ExecVtbl = nullptr;
};

class USystem : public USubsystem
{
    DECLARE_NATIVE_CLASS(USystem, USubsystem)
public:
    bool bTesseraGame = false;
    bool bLogRefCntZero = false;
    char* RenderDevice = nullptr;
    char* AudioDevice = nullptr;
    char* GamePath = nullptr;       // 4096-byte buffer
    char* GameExec = nullptr;
    uint16_t GameFlags = 0;
    int32_t PurgeCacheDays = 0;
    basalt::String* SavePath = nullptr;
    basalt::String* CachePath = nullptr;
    basalt::String* CacheExt = nullptr;
    basalt::Array<FString*> Paths;
    FGamePromptCallback DoGamePrompt = nullptr;
    FAuxCallback AuxCallback = nullptr;

    static bool bIsEditor;
    static int32_t LogLevel;

    USystem();
    ~USystem() override;

    static bool StaticInit(FGamePromptCallback DoGamePrompt, FAuxCallback AuxCallback, bool bIsEditor);
    bool PromptForGameInfo();

    // First existing file made from a search pattern and Name; a heap copy the caller releases
    // with basalt::Free, or null after a note naming Name ("ResolvePath: no file for 'Name'
    // along the search paths") on standard error, or to the log callback at LOG_INFO.
    char* ResolvePath(const char* Name);

    // The state of every folder the search patterns look into (Platform::FolderState): while
    // it stays the same, a name that ResolvePath did not find is still not there.
    std::string SearchFolderState();

    static void RealPath(const char* Path, char* Out, unsigned Size);
    static bool MakeDir(const char* Path);
    static bool CopyFile(const char* From, const char* To);
    static bool FileExists(const char* Path);

    [[noreturn]] void Exit(int Status);
    static bool IsEditor();
    static const char* GetKestrelIniPath();
    static const char* GetDefaultKestrelIniPath();

    // Game-family bits for an Exec value (ids compared ignoring case); sets bTessera for
    // "Tessera".
    static uint16_t GameFlagsFor(const char* Exec, bool& bTessera);

    // For tests only: destroys GSystem and the settings files that start-up created and
    // clears the globals, so that start-up can run again in the same process.
    static void ResetForTests();
};

extern USystem* GSystem;

// Ends the process after a fatal inconsistency has been logged: GSystem->Exit(-1), or a plain
// exit(-1) before start-up has made GSystem. Fuzz builds (KESTREL_FUZZING) throw FFatalStop
// instead, so that a fuzz target can count a deliberate stop apart from a crash, release what
// the input made and go on.
[[noreturn]] void FatalExit();

#if defined(KESTREL_FUZZING)
struct FFatalStop
{
};
#endif

// The library's start-up entry: runs the start-up stages in order and stops at the first that
// fails.
bool KestrelInit(FGamePromptCallback DoGamePrompt, FAuxCallback AuxCallback, bool bIsEditor);
