// A small game folder written with the fixture builder: System/ with the game settings
// template and the packages that start-up opens (Core, Engine, Fire, IpDrv), and a sample
// package. Used by the demo and by the tool's tests; no game install is needed.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "support/PackageBuilder.h"

namespace sample_game
{

// The game settings template: the usual search paths of a game folder.
inline const char* DefaultIni()
{
    return "[Core.System]\r\n"
           "PurgeCacheDays=30\r\n"
           "SavePath=../Save\r\n"
           "CachePath=../Cache\r\n"
           "CacheExt=.uxx\r\n"
           "Paths=../System/*.u\r\n"
           "Paths=../Maps/*.unr\r\n"
           "Paths=../Textures/*.utx\r\n"
           "Paths=../Sounds/*.uax\r\n"
           "Paths=../Music/*.umx\r\n";
}

// A package with a name table and nothing else.
inline bool WriteEmptyPackage(const std::string& Path)
{
    PackageBuilder Package(69);
    Package.Name("None");
    return Package.WriteFile(Path);
}

// Sample.u: the class Lamp with its script text and one property.
inline bool WriteSamplePackage(const std::string& Path)
{
    PackageBuilder Sample(69);
    Sample.Name("None");
    const int32_t CorePackage = Sample.Import("Core", "Package", "Core");
    const int32_t ObjectClass = Sample.Import("Core", "Class", "Object", CorePackage);
    const int32_t TextBufferClass = Sample.Import("Core", "Class", "TextBuffer", CorePackage);
    const int32_t IntPropertyClass = Sample.Import("Core", "Class", "IntProperty", CorePackage);

    const int32_t Lamp = Sample.Export("Lamp", 0, ObjectClass);
    const int32_t Script = Sample.Export("ScriptText", TextBufferClass, 0, Lamp);
    const int32_t Brightness = Sample.Export("Brightness", IntPropertyClass, 0, Lamp);

    const std::string Source = "class Lamp extends Object;\r\n\r\nvar() int Brightness;\r\n";
    Sample.Data(Script).Compact(Sample.Name("None")).U32(0).U32(0).Compact(
        static_cast<int32_t>(Source.size() + 1)).Raw(Source.data(), Source.size()).U8(0);
    Sample.Data(Brightness).Compact(Sample.Name("None")).Compact(0).Compact(0)
        .U16(1).U16(4).U32(0x1).Compact(Sample.Name("Lamp"));
    Sample.Data(Lamp).Compact(0).Compact(0).U32(0);
    return Sample.WriteFile(Path);
}

// Writes the game folder GameDir; with an Exec id the game's settings file (Exec.ini) is
// there too, as in an installed game. Error names what could not be written.
inline bool WriteSampleGame(const std::string& GameDir, std::string& Error, const std::string& Exec = "")
{
    namespace fs = std::filesystem;
    const fs::path Game(GameDir);
    std::error_code Code;
    for (const char* Folder : {"System", "Maps", "Textures", "Sounds", "Music"})
    {
        fs::create_directories(Game / Folder, Code);
        if (Code)
        {
            Error = (Game / Folder).string();
            return false;
        }
    }
    const fs::path System = Game / "System";
    for (const std::string& IniName : {std::string("Default"), Exec})
    {
        if (IniName.empty())
            continue;
        std::ofstream Ini(System / (IniName + ".ini"), std::ios::binary);
        Ini << DefaultIni();
        if (!Ini)
        {
            Error = (System / (IniName + ".ini")).string();
            return false;
        }
    }
    {
        // The template of the user settings, which start-up copies to User.ini.
        std::ofstream Ini(System / "DefUser.ini", std::ios::binary);
        Ini << "[DefaultPlayer]\r\nName=Player\r\n";
        if (!Ini)
        {
            Error = (System / "DefUser.ini").string();
            return false;
        }
    }
    for (const char* Name : {"Core.u", "Engine.u", "Fire.u", "IpDrv.u"})
    {
        if (!WriteEmptyPackage((System / Name).string()))
        {
            Error = (System / Name).string();
            return false;
        }
    }
    if (!WriteSamplePackage((System / "Sample.u").string()))
    {
        Error = (System / "Sample.u").string();
        return false;
    }
    return true;
}

} // namespace sample_game
