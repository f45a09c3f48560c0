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

// The host's game choice: receives the display names of the games listed in kestrel.ini
// ([Game] Name, possibly none) and returns the position of the game to start. Start-up then
// reads Exec and Path at that position; a position with no game there fails start-up.
typedef int (*FGamePromptCallback)(basalt::Array<char*>* GameNames);
// Stored by start-up and never called.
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
    // Log lines below this level are dropped (0 at first: everything is written).
    static int32_t LogLevel;

    USystem();
    ~USystem() override;

    static bool StaticInit(FGamePromptCallback DoGamePrompt, FAuxCallback AuxCallback, bool bIsEditor);
    bool PromptForGameInfo();

    // First existing file made from a search pattern and Name; a heap copy the caller releases
    // with basalt::Free, or null after a note naming Name ("ResolvePath: no file for 'Name'
    // along the search paths") on standard error, or to the log callback at LOG_INFO. Span, when
    // not 0, is a while in which the folders are taken to stay as they are (see
    // Platform::FolderLacksEntry): a folder already looked at in it is not looked at again.
    char* ResolvePath(const char* Name, uint64_t Span = 0);

    // The state of every folder the search patterns look into (Platform::FolderState): while
    // it stays the same, a name that ResolvePath did not find is still not there.
    std::string SearchFolderState();

    static void RealPath(const char* Path, char* Out, unsigned Size);
    static bool MakeDir(const char* Path);
    static bool CopyFile(const char* From, const char* To);
    static bool FileExists(const char* Path);
    // Makes the settings file To as a copy of the template From, written under a name of its
    // own in the same folder and then renamed, so that a start-up running at the same time
    // finds either no file or a whole one.
    static bool CreateFromTemplate(const char* From, const char* To);
    // Whether a game id (the base name of the game's settings file) is a plain name: letters,
    // digits, '_' and '-', nothing that could name another folder.
    static bool IsPlainGameId(const char* Id);

    // Closes the settings files without saving them, shuts the package registry down and ends
    // the process with Status. Damaged package data never calls it: such data fails the object
    // being read instead.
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

// The library's start-up entry; call it once, before anything else, on the thread that will
// use the library. It runs the start-up stages in order and stops at the first that fails:
//  1. reads "kestrel.ini" from the current folder (made from "DefaultKestrel.ini" there when
//     missing), asks DoGamePrompt for a game from its [Game] list, and changes the current
//     folder of the process to the game's System folder, where it stays;
//  2. reads the game's settings file, EXEC.ini (made from "Default.ini" when missing), for the
//     package search paths, and "User.ini" (made from "DefUser.ini" when missing);
//  3. creates the package registry and the native classes, reading the classes it needs from
//     the game's Core, Engine, Fire and IpDrv packages.
// Returns false after logging why. The files made in step 1 and 2 are written into the folder
// they are read from; settings are saved back only by FConfigManager::SaveAndCloseConfigs.
// Relative paths given to the library afterwards are relative to the game's System folder.
bool KestrelInit(FGamePromptCallback DoGamePrompt, FAuxCallback AuxCallback, bool bIsEditor);
