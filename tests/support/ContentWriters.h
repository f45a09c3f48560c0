// Writers for the export data of content objects (textures, palettes, fonts, sounds, music),
// and small but valid media files to store in them.
//
//     PackageBuilder B(69);
//     int32_t Tex = B.Export("Wall", ContentImports(B).Texture);
//     TextureBody Body;
//     Body.Mips.push_back(MipBody::Filled(4, 2, 7));
//     WriteTexture(B, B.Data(Tex), Body);
//
// Each writer starts with an empty property list (the name None), as the stored objects do;
// the *Payload forms write only what follows a property list, for tests that write their own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/PackageBuilder.h"

// Imports of the content classes and their packages.
struct ContentImports
{
    explicit ContentImports(PackageBuilder& Builder);

    int32_t Engine = 0;     // the package imports
    int32_t Core = 0;
    int32_t Bitmap = 0;     // Engine's classes
    int32_t Texture = 0;
    int32_t Palette = 0;
    int32_t Font = 0;
    int32_t Sound = 0;
    int32_t Music = 0;      // Core's class
};

// Engine.u of the fixture game with the image classes added: Bitmap (native, its properties
// Format, Palette, USize and VSize bound to the native fields), Texture extending it, and
// Palette. Start a game with it through StartImageGame.
PackageBuilder ImageEnginePackage();
// FixtureGame::Start with that Engine.u, as the variant "images".
bool StartImageGame();

// One mip map record as a texture stores it.
struct MipBody
{
    int32_t USize = 0;
    int32_t VSize = 0;
    std::vector<uint8_t> Data;
    uint8_t UBits = 0;
    uint8_t VBits = 0;
    // Written instead of Data's size when set (Data is still written).
    std::optional<int32_t> StoredSize;

    // USize x VSize pixels, pixel i holding (First + i) & 0xFF.
    static MipBody Filled(int32_t USize, int32_t VSize, uint8_t First = 0);
};

struct TextureBody
{
    std::vector<MipBody> Mips;
    // Written instead of the number of Mips when set.
    std::optional<uint8_t> StoredMipCount;
};

// The mip count, then per mip: from version 63 a 32-bit position (0 here; it is not read),
// the compact byte count, the bytes, USize, VSize, UBits, VBits.
void WriteTexturePayload(PackageBuilder& Builder, ByteWriter& Out, const TextureBody& Body);
void WriteTexture(PackageBuilder& Builder, ByteWriter& Out, const TextureBody& Body);

struct PaletteColor
{
    uint8_t R = 0;
    uint8_t G = 0;
    uint8_t B = 0;
    uint8_t A = 0;
};

// A compact count (Colors' size unless StoredCount is set), then 4 bytes per colour.
void WritePalettePayload(ByteWriter& Out, const std::vector<PaletteColor>& Colors,
                         std::optional<int32_t> StoredCount = std::nullopt);
void WritePalette(PackageBuilder& Builder, ByteWriter& Out, const std::vector<PaletteColor>& Colors,
                  std::optional<int32_t> StoredCount = std::nullopt);
// Count colours, colour i being (i, 0, 0, 255).
std::vector<PaletteColor> RedRamp(int Count = 256);

struct FontCell
{
    int32_t StartU = 0;
    int32_t StartV = 0;
    int32_t USize = 0;
    int32_t VSize = 0;
};

struct FontPage
{
    int32_t TextureRef = 0;     // object reference of the page texture
    std::vector<FontCell> Cells;
    std::optional<int32_t> StoredCount;     // written instead of the number of Cells when set
};

// The page count as a byte, then per page: the texture reference, the cell count (compact
// indices) and four 32-bit values per cell.
void WriteFont(PackageBuilder& Builder, ByteWriter& Out, const std::vector<FontPage>& Pages);

struct StoredFileBody
{
    std::string FileType = "wav";   // name added to the builder's table
    uint32_t DataHeader = 0xD47A;   // written from version 63 (sounds) or 62 (music)
    std::vector<uint8_t> Bytes;
    std::optional<int32_t> StoredSize;      // written instead of Bytes' size when set
};

// A sound: None, the file type's name index, the data header from version 63, the compact
// size and the bytes.
void WriteSound(PackageBuilder& Builder, ByteWriter& Out, const StoredFileBody& Body);
// Music stores the same, with the data header from version 62 on.
void WriteMusic(PackageBuilder& Builder, ByteWriter& Out, const StoredFileBody& Body);

// A PCM wave file: 8-bit mono at 22050 Hz, SampleCount samples of a tone.
std::vector<uint8_t> MakeWaveFile(uint32_t SampleCount);
// An Impulse Tracker module: one 4-channel pattern of 64 rows that plays one sample of
// SampleBytes 8-bit samples.
std::vector<uint8_t> MakeItModule(uint32_t SampleBytes);
