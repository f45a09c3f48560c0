// A small game folder written with the fixture builder, for the demo and the tool's tests; no
// game install is needed. It holds:
//   System/    Core.u, Engine.u, Fire.u, IpDrv.u (what start-up opens), Sample.u with the
//              script class Lamp (source text and defaults), Default.ini with the usual search
//              paths, DefUser.ini
//   Textures/  SampleTextures.utx: a palette and an 8x8 texture
//   Sounds/    SampleSounds.uax: a short wave sound
//   Music/     SampleMusic.umx: a music object
//   Maps/      SampleMap.unr: a level with one brush, a cube of six polygons
#pragma once

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/FieldWriters.h"
#include "support/FixtureGame.h"
#include "support/PackageBuilder.h"
#include "support/PropertyWriters.h"

namespace sample_game
{

constexpr uint32_t NativeClassObjectFlags = 0x04000004;     // native, public
constexpr uint32_t PublicObjectFlags = 0x00070004;       // public, standalone, loaded everywhere
constexpr uint32_t NativePropertyFlags = 0x00001001;        // native, editable
constexpr uint32_t ScriptPropertyFlags = 0x00000001;        // editable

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

// Engine.u: Actor (DrawScale, Brush; DrawScale defaults to 1), Brush, and Bitmap (Format,
// Palette, UBits, VBits, USize, VSize) with Texture (bMasked), so that the defaults of
// textures and brush actors reach the native fields.
inline PackageBuilder EnginePackage()
{
    PackageBuilder B(69);
    B.Name("None");
    B.Name("Engine");
    const int32_t CorePackage = B.Import("Core", "Package", "Core");
    const int32_t EnginePackage = B.Import("Core", "Package", "Engine");
    const int32_t Object = B.Import("Core", "Class", "Object", CorePackage);
    const int32_t FloatProperty = B.Import("Core", "Class", "FloatProperty", CorePackage);
    const int32_t ObjectProperty = B.Import("Core", "Class", "ObjectProperty", CorePackage);
    const int32_t ByteProperty = B.Import("Core", "Class", "ByteProperty", CorePackage);
    const int32_t IntProperty = B.Import("Core", "Class", "IntProperty", CorePackage);
    const int32_t BoolProperty = B.Import("Core", "Class", "BoolProperty", CorePackage);
    const int32_t Model = B.Import("Core", "Class", "Model", EnginePackage);
    const int32_t Palette = B.Import("Core", "Class", "Palette", EnginePackage);

    const int32_t Actor = B.Export("Actor", 0, Object, 0, NativeClassObjectFlags);
    const int32_t DrawScale = B.Export("DrawScale", FloatProperty, 0, Actor, PublicObjectFlags);
    const int32_t BrushModel = B.Export("Brush", ObjectProperty, 0, Actor, PublicObjectFlags);
    const int32_t Brush = B.Export("Brush", 0, Actor, 0, NativeClassObjectFlags);
    const int32_t Bitmap = B.Export("Bitmap", 0, Object, 0, NativeClassObjectFlags);
    const int32_t Format = B.Export("Format", ByteProperty, 0, Bitmap, PublicObjectFlags);
    const int32_t PaletteRef = B.Export("Palette", ObjectProperty, 0, Bitmap, PublicObjectFlags);
    const int32_t UBits = B.Export("UBits", ByteProperty, 0, Bitmap, PublicObjectFlags);
    const int32_t VBits = B.Export("VBits", ByteProperty, 0, Bitmap, PublicObjectFlags);
    const int32_t USize = B.Export("USize", IntProperty, 0, Bitmap, PublicObjectFlags);
    const int32_t VSize = B.Export("VSize", IntProperty, 0, Bitmap, PublicObjectFlags);
    const int32_t Texture = B.Export("Texture", 0, Bitmap, 0, NativeClassObjectFlags);
    const int32_t Masked = B.Export("bMasked", BoolProperty, 0, Texture, PublicObjectFlags);

    ClassBody ActorBody;
    ActorBody.Struct.SuperField = Object;
    ActorBody.Struct.Children = DrawScale;
    ActorBody.ClassFlags = 0x1;
    WriteClass(B, B.Data(Actor), ActorBody);
    PropertyListWriter(B, B.Data(Actor)).Float("DrawScale", 1.0f).End();
    WritePropertyBody(B, B.Data(DrawScale), Property(BrushModel, 1, NativePropertyFlags));
    WriteObjectProperty(B, B.Data(BrushModel), Property(0, 1, NativePropertyFlags), Model);

    ClassBody BrushBody;
    BrushBody.Struct.SuperField = Actor;
    BrushBody.ClassFlags = 0x1;
    WriteClassWithDefaults(B, B.Data(Brush), BrushBody);

    ClassBody BitmapBody;
    BitmapBody.Struct.SuperField = Object;
    BitmapBody.Struct.Children = Format;
    BitmapBody.ClassFlags = 0x1;
    WriteClassWithDefaults(B, B.Data(Bitmap), BitmapBody);
    WriteByteProperty(B, B.Data(Format), Property(PaletteRef, 1, NativePropertyFlags));
    WriteObjectProperty(B, B.Data(PaletteRef), Property(UBits, 1, NativePropertyFlags), Palette);
    WriteByteProperty(B, B.Data(UBits), Property(VBits, 1, NativePropertyFlags));
    WriteByteProperty(B, B.Data(VBits), Property(USize, 1, NativePropertyFlags));
    WriteIntProperty(B, B.Data(USize), Property(VSize, 1, NativePropertyFlags));
    WriteIntProperty(B, B.Data(VSize), Property(0, 1, NativePropertyFlags));

    ClassBody TextureBody;
    TextureBody.Struct.SuperField = Bitmap;
    TextureBody.Struct.Children = Masked;
    TextureBody.ClassFlags = 0x1;
    WriteClassWithDefaults(B, B.Data(Texture), TextureBody);
    WritePropertyBody(B, B.Data(Masked), Property(0, 1, NativePropertyFlags));
    return B;
}

inline const char* LampSource()
{
    return "//=============================================================================\r\n"
           "// Lamp: a light that can be switched on and off.\r\n"
           "//=============================================================================\r\n"
           "class Lamp extends Actor;\r\n"
           "\r\n"
           "var() int Brightness;\r\n"
           "var() bool bOn;\r\n"
           "\r\n";
}

// Sample.u: the script class Lamp, with its source text, two properties of its own and
// defaults for them and for the inherited DrawScale.
inline PackageBuilder ClassPackage()
{
    PackageBuilder B(69);
    B.Name("None");
    B.Name("Sample");
    const int32_t CorePackage = B.Import("Core", "Package", "Core");
    const int32_t EnginePackage = B.Import("Core", "Package", "Engine");
    const int32_t TextBuffer = B.Import("Core", "Class", "TextBuffer", CorePackage);
    const int32_t IntProperty = B.Import("Core", "Class", "IntProperty", CorePackage);
    const int32_t BoolProperty = B.Import("Core", "Class", "BoolProperty", CorePackage);
    const int32_t Actor = B.Import("Core", "Class", "Actor", EnginePackage);

    const int32_t Lamp = B.Export("Lamp", 0, Actor);
    const int32_t Script = B.Export("ScriptText", TextBuffer, 0, Lamp);
    const int32_t Brightness = B.Export("Brightness", IntProperty, 0, Lamp, PublicObjectFlags);
    const int32_t On = B.Export("bOn", BoolProperty, 0, Lamp, PublicObjectFlags);

    ClassBody Body;
    Body.Struct.SuperField = Actor;
    Body.Struct.ScriptText = Script;
    Body.Struct.Children = Brightness;
    WriteClass(B, B.Data(Lamp), Body);
    PropertyListWriter(B, B.Data(Lamp)).Int("Brightness", 200).Bool("bOn", true).Float("DrawScale", 2.0f).End();
    WriteTextBuffer(B, B.Data(Script), LampSource());
    WriteIntProperty(B, B.Data(Brightness), Property(On, 1, ScriptPropertyFlags));
    WritePropertyBody(B, B.Data(On), Property(0, 1, ScriptPropertyFlags));
    return B;
}

// SampleTextures.utx: a grey-scale palette and an 8x8 checker texture that uses it.
inline PackageBuilder TexturePackage()
{
    PackageBuilder B(69);
    B.Name("None");
    B.Name("SampleTextures");
    const int32_t EnginePackage = B.Import("Core", "Package", "Engine");
    const int32_t PaletteClass = B.Import("Core", "Class", "Palette", EnginePackage);
    const int32_t TextureClass = B.Import("Core", "Class", "Texture", EnginePackage);
    const int32_t Palette = B.Export("CheckerPal", PaletteClass, 0, 0, PublicObjectFlags);
    const int32_t Texture = B.Export("Checker", TextureClass, 0, 0, PublicObjectFlags);

    ByteWriter& Colors = B.Data(Palette);
    PropertyListWriter(B, Colors).End();
    Colors.Compact(256);
    for (int i = 0; i < 256; ++i)
        Colors.U8(static_cast<uint8_t>(i)).U8(static_cast<uint8_t>(i)).U8(static_cast<uint8_t>(i)).U8(0);

    const int Size = 8;
    ByteWriter& Pixels = B.Data(Texture);
    PropertyListWriter(B, Pixels)
        .Object("Palette", Palette)
        .Byte("UBits", 3)
        .Byte("VBits", 3)
        .Int("USize", Size)
        .Int("VSize", Size)
        .End();
    Pixels.U8(1);       // one mip map
    Pixels.U32(0);
    Pixels.Compact(Size * Size);
    for (int v = 0; v < Size; ++v)
        for (int u = 0; u < Size; ++u)
            Pixels.U8(((u / 2 + v / 2) % 2) != 0 ? 224 : 32);
    Pixels.U32(Size).U32(Size).U8(3).U8(3);
    return B;
}

// A short wave file: 8-bit mono at 11025 Hz, a few cycles of a square wave.
inline std::vector<uint8_t> WaveFile()
{
    const uint32_t Samples = 64;
    ByteWriter W;
    W.Raw("RIFF", 4).U32(36 + Samples).Raw("WAVE", 4);
    W.Raw("fmt ", 4).U32(16).U16(1).U16(1).U32(11025).U32(11025).U16(1).U16(8);
    W.Raw("data", 4).U32(Samples);
    for (uint32_t i = 0; i < Samples; ++i)
        W.U8((i / 8) % 2 != 0 ? 200 : 56);
    return W.Bytes();
}

// SampleSounds.uax: the sound Beep, a stored wave file.
inline PackageBuilder SoundPackage()
{
    PackageBuilder B(69);
    B.Name("None");
    B.Name("SampleSounds");
    const int32_t EnginePackage = B.Import("Core", "Package", "Engine");
    const int32_t SoundClass = B.Import("Core", "Class", "Sound", EnginePackage);
    const int32_t Beep = B.Export("Beep", SoundClass, 0, 0, PublicObjectFlags);
    const std::vector<uint8_t> Wave = WaveFile();
    const int WavName = B.Name("WAV");
    ByteWriter& Data = B.Data(Beep);
    PropertyListWriter(B, Data).End();
    Data.Compact(WavName).U32(0).Compact(static_cast<int32_t>(Wave.size())).Raw(Wave);
    return B;
}

// SampleMusic.umx: the music Tune, a stored module file. Like a sound it starts with its
// property list and the name of its file type.
inline PackageBuilder MusicPackage()
{
    PackageBuilder B(69);
    B.Name("None");
    B.Name("SampleMusic");
    const int32_t CorePackage = B.Import("Core", "Package", "Core");
    const int32_t MusicClass = B.Import("Core", "Class", "Music", CorePackage);
    const int32_t Tune = B.Export("Tune", MusicClass, 0, 0, PublicObjectFlags);
    std::vector<uint8_t> Module(96, 0);
    const std::string Title = "kestrel sample tune";
    std::copy(Title.begin(), Title.end(), Module.begin());
    Module[0x1C] = 0x1A;
    Module[0x1D] = 16;
    const char Mark[] = "SCRM";
    std::copy(Mark, Mark + 4, Module.begin() + 0x2C);
    const int S3mName = B.Name("s3m");
    ByteWriter& Data = B.Data(Tune);
    PropertyListWriter(B, Data).End();
    Data.Compact(S3mName).U32(0).Compact(static_cast<int32_t>(Module.size())).Raw(Module);
    return B;
}

struct FVector3
{
    float X, Y, Z;
};

inline void WriteVector(ByteWriter& Out, const FVector3& V)
{
    Out.Float(V.X).Float(V.Y).Float(V.Z);
}

// SampleMap.unr: the level MyLevel with one brush actor, whose model holds a cube of six
// polygons, 256 units wide, centred on the origin.
inline PackageBuilder MapPackage()
{
    PackageBuilder B(69);
    B.Name("None");
    B.Name("MyLevel");
    const int32_t EnginePackage = B.Import("Core", "Package", "Engine");
    const int32_t LevelClass = B.Import("Core", "Class", "Level", EnginePackage);
    const int32_t BrushClass = B.Import("Core", "Class", "Brush", EnginePackage);
    const int32_t ModelClass = B.Import("Core", "Class", "Model", EnginePackage);
    const int32_t PolysClass = B.Import("Core", "Class", "Polys", EnginePackage);
    const int32_t Level = B.Export("MyLevel", LevelClass, 0, 0, PublicObjectFlags);
    // As in the game's maps, every object of the map lies directly in the package.
    const int32_t Brush = B.Export("Brush0", BrushClass, 0, 0, PublicObjectFlags);
    const int32_t Model = B.Export("Brush", ModelClass, 0, 0, PublicObjectFlags);
    const int32_t Polys = B.Export("Polys0", PolysClass, 0, 0, PublicObjectFlags);

    ByteWriter& L = B.Data(Level);
    PropertyListWriter(B, L).End();
    L.U32(1).U32(1).Compact(Brush);
    L.CountedString("unreal").CountedString("").CountedString("SampleMap").CountedString("");
    L.U8(0).U32(7777).U32(0);
    L.Compact(0);           // no BSP model
    L.Compact(0);           // no reach specs
    L.U32(0).U32(0);        // level stamp
    L.U8(0).U8(0).U8(0).Compact(0);

    PropertyListWriter(B, B.Data(Brush)).Object("Brush", Model).End();

    ByteWriter& M = B.Data(Model);
    PropertyListWriter(B, M).End();
    WriteVector(M, {-128, -128, -128});
    WriteVector(M, {128, 128, 128});
    M.U8(1);
    M.Float(0).Float(0).Float(0).Float(221.7f);
    for (int i = 0; i < 5; ++i)
        M.Compact(0);       // vectors, points, nodes, surfaces, vertices
    M.U32(0).U32(0);        // shared count, zone count
    M.Compact(Polys);
    for (int i = 0; i < 6; ++i)
        M.Compact(0);       // light maps, their bits, bounds, hulls, leaves, actors
    M.U32(0).U32(0);

    // Each face: its normal, and two axes in its plane.
    struct FFace
    {
        FVector3 Normal, U, V;
    };
    const FFace Faces[6] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
        {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
    };
    ByteWriter& P = B.Data(Polys);
    PropertyListWriter(B, P).End();
    P.U32(6).U32(6);
    for (const FFace& Face : Faces)
    {
        const auto At = [&](float A, float C) {
            return FVector3{128 * Face.Normal.X + A * Face.U.X + C * Face.V.X,
                            128 * Face.Normal.Y + A * Face.U.Y + C * Face.V.Y,
                            128 * Face.Normal.Z + A * Face.U.Z + C * Face.V.Z};
        };
        P.Compact(4);
        WriteVector(P, At(-128, -128));     // origin
        WriteVector(P, Face.Normal);
        WriteVector(P, Face.U);
        WriteVector(P, Face.V);
        for (const FVector3& Vertex : {At(-128, -128), At(-128, 128), At(128, 128), At(128, -128)})
            WriteVector(P, Vertex);
        P.U32(0);                           // polygon flags
        P.Compact(0).Compact(0).Compact(0); // actor, texture, item name
        P.Compact(-1).Compact(-1);          // link, brush polygon
        P.U16(0).U16(0);                    // pan
    }
    return B;
}

inline bool WriteTextFile(const std::filesystem::path& Path, const std::string& Text)
{
    std::ofstream Out(Path, std::ios::binary);
    Out << Text;
    return static_cast<bool>(Out);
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
    std::vector<std::pair<fs::path, std::string>> Texts = {
        {System / "Default.ini", DefaultIni()},
        {System / "DefUser.ini", "[DefaultPlayer]\r\nName=Player\r\n"},
    };
    if (!Exec.empty())
        Texts.push_back({System / (Exec + ".ini"), DefaultIni()});
    for (const auto& Text : Texts)
    {
        if (!WriteTextFile(Text.first, Text.second))
        {
            Error = Text.first.string();
            return false;
        }
    }

    const std::vector<std::pair<fs::path, std::function<PackageBuilder()>>> Packages = {
        {System / "Core.u", [] { return FixtureGame::CorePackage(); }},
        {System / "Engine.u", EnginePackage},
        {System / "Fire.u", [] { return FixtureGame::EmptyPackage("Fire"); }},
        {System / "IpDrv.u", [] { return FixtureGame::EmptyPackage("IpDrv"); }},
        {System / "Sample.u", ClassPackage},
        {Game / "Textures" / "SampleTextures.utx", TexturePackage},
        {Game / "Sounds" / "SampleSounds.uax", SoundPackage},
        {Game / "Music" / "SampleMusic.umx", MusicPackage},
        {Game / "Maps" / "SampleMap.unr", MapPackage},
    };
    for (const auto& Package : Packages)
    {
        if (!Package.second().WriteFile(Package.first.string()))
        {
            Error = Package.first.string();
            return false;
        }
    }
    return true;
}

} // namespace sample_game
