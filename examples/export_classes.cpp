// export-classes: a small host program of the kestrel library. It starts one game, opens one
// package, loads every class the package defines, prints each class with its parent, and
// exports each one as a .uc file.
//
//   export-classes GAME_DIR GAME_ID PACKAGE OUT_DIR
//
// GAME_DIR is a game folder (the one that holds System/); start-up writes the game's settings
// files into its System folder, so it must be writable. GAME_ID is Unreal, UnrealTournament,
// DeusEx or Rune. Exit status: 0 all written, 1 something failed or was not written whole.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kestrel/Kestrel.h"

namespace
{

// The library's log lines, on stderr so that stdout holds only the program's own output.
void PrintLogLine(int Level, const char* Message, void* /*User*/)
{
    std::fprintf(stderr, "[%s] %s\n", LogLevelStrings[Level], Message);
}

// Start-up hands over the display names of the games in kestrel.ini and wants the position
// of the one to start; this program writes a list of one.
int ChooseGame(basalt::Array<char*>* /*GameNames*/)
{
    return 0;
}

std::string Absolute(const char* Path)
{
    char Buffer[PATH_MAX];
    return realpath(Path, Buffer) != nullptr ? std::string(Buffer) : std::string();
}

// Start-up reads kestrel.ini from the current folder: a folder of the program's own holds it.
bool WriteSettings(const std::string& Folder, const std::string& GameDir, const char* GameId)
{
    if (mkdir(Folder.c_str(), 0777) != 0 && errno != EEXIST)
        return false;
    const std::string Path = Folder + "/kestrel.ini";
    FILE* File = std::fopen(Path.c_str(), "w");
    if (File == nullptr)
        return false;
    std::fprintf(File, "[kestrel]\nbLogRefCntZero=false\n[Game]\nName=%s\nExec=%s\nPath=%s\n", GameId, GameId,
                 GameDir.c_str());
    return std::fclose(File) == 0;
}

} // namespace

int main(int Argc, char** Argv)
{
    if (Argc != 5)
    {
        std::fprintf(stderr, "usage: export-classes GAME_DIR GAME_ID PACKAGE OUT_DIR\n");
        return 2;
    }
    // Paths are made absolute first: start-up changes the current folder to GAME_DIR/System.
    const std::string GameDir = Absolute(Argv[1]);
    const char* GameId = Argv[2];
    const char* PackageName = Argv[3];
    mkdir(Argv[4], 0777);
    const std::string OutDir = Absolute(Argv[4]);
    if (GameDir.empty() || OutDir.empty())
    {
        std::fprintf(stderr, "export-classes: '%s' or '%s' does not exist\n", Argv[1], Argv[4]);
        return 1;
    }
    const std::string Settings = OutDir + "/.settings";
    if (!WriteSettings(Settings, GameDir, GameId) || chdir(Settings.c_str()) != 0)
    {
        std::fprintf(stderr, "export-classes: cannot write the settings folder '%s'\n", Settings.c_str());
        return 1;
    }

    SetLogCallback(&PrintLogLine);
    USystem::LogLevel = LOG_WARN;
    if (!KestrelInit(&ChooseGame, nullptr, false))
        return 1;   // the reason has been logged

    // Packages are opened by name along the game's search paths, and stay open.
    UPackage* Package = UPackage::StaticLoadPackage(PackageName);
    if (Package == nullptr)
    {
        std::fprintf(stderr, "export-classes: cannot open the package '%s'\n", PackageName);
        return 1;
    }

    int Exported = 0;
    int Failed = 0;
    const uint64_t UnwrittenBefore = UObject::UnwrittenValues;
    for (FExport& Row : *Package->GetExportTable())
    {
        // Class rows have no class reference; rows named None are unused slots.
        if (Row.Class != 0 || strcasecmp(Package->ResolveNameFromIdx(Row.ObjectName), "None") == 0)
            continue;
        // The loader makes each object once; a class comes with its fields and defaults.
        UObject* Object = UObject::StaticLoadObject(Package, &Row, nullptr, nullptr, true);
        if (Object == nullptr || !Object->IsA(UClass::ObjectClass))
        {
            std::fprintf(stderr, "export-classes: cannot load '%s'\n", Package->ResolveNameFromIdx(Row.ObjectName));
            ++Failed;
            continue;
        }
        UClass* Class = static_cast<UClass*>(Object);
        std::printf("%s extends %s\n", Class->Name.Data(), Class->SuperClass ? Class->SuperClass->Name.Data() : "nothing");
        if (Class->ExportToFile(OutDir.c_str(), "uc"))
            ++Exported;
        else
            ++Failed;
    }
    const uint64_t Unwritten = UObject::UnwrittenValues - UnwrittenBefore;
    std::printf("%d classes exported to %s, %d failed, %llu stored values not written\n", Exported, OutDir.c_str(),
                Failed, static_cast<unsigned long long>(Unwritten));
    // Objects and packages live until the process ends; nothing needs to be released.
    return Failed > 0 || Unwritten > 0 ? 1 : 0;
}
