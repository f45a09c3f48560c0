// Writers for the export data of content objects, and small media files.
#include "support/ContentWriters.h"

#include <cstring>

#include "support/FieldWriters.h"
#include "support/FixtureGame.h"
#include "support/PropertyWriters.h"

// Builds package and media data for tests in memory. The content writers append fields to a
// ByteWriter in stored order and ask the PackageBuilder for name indices and for the version that
// decides whether some fields exist. An optional stored count replaces just the number written,
// not the data after it, so a test can create a record whose count disagrees with its contents.
// The wave and module makers work differently: they size a zeroed byte vector first, then patch
// fields at fixed offsets, and their result can serve as the Bytes of a StoredFileBody.
ContentImports::ContentImports(PackageBuilder& Builder)
{
    Core = Builder.Import("Core", "Package", "Core");
    Engine = Builder.Import("Core", "Package", "Engine");
    Bitmap = Builder.Import("Core", "Class", "Bitmap", Engine);
    Texture = Builder.Import("Core", "Class", "Texture", Engine);
    Palette = Builder.Import("Core", "Class", "Palette", Engine);
    Font = Builder.Import("Core", "Class", "Font", Engine);
    Sound = Builder.Import("Core", "Class", "Sound", Engine);
    Music = Builder.Import("Core", "Class", "Music", Core);
}

PackageBuilder ImageEnginePackage()
{
    constexpr uint32_t NativeClassFlags = 0x04000004;   // native, public
    constexpr uint32_t NativePropertyFlags = 0x00001002;

    PackageBuilder B = FixtureGame::EnginePackage();
    CoreImports Core(B);
    // All exports are made before any body is written, because the bodies refer to each other by
    // these indices: the Palette property, for example, needs PaletteClass, which is exported
    // last. The two exports named Palette do not clash, since one lies inside Bitmap and the other
    // at the top level.
    const int32_t Bitmap = B.Export("Bitmap", 0, Core.Object, 0, NativeClassFlags);
    const int32_t Format = B.Export("Format", Core.ByteProperty, 0, Bitmap, NativePropertyFlags);
    const int32_t Palette = B.Export("Palette", Core.ObjectProperty, 0, Bitmap, NativePropertyFlags);
    const int32_t USize = B.Export("USize", Core.IntProperty, 0, Bitmap, NativePropertyFlags);
    const int32_t VSize = B.Export("VSize", Core.IntProperty, 0, Bitmap, NativePropertyFlags);
    const int32_t Texture = B.Export("Texture", 0, Bitmap, 0, NativeClassFlags);
    const int32_t PaletteClass = B.Export("Palette", 0, Core.Object, 0, NativeClassFlags);

    // One Body serves all four properties and only Next changes, giving the chain Format, Palette,
    // USize, VSize, with 0 ending it. A property added here must be linked in, or a walk along the
    // chain will not reach it.
    PropertyBody Body;
    Body.PropertyFlags = NativePropertyFlags;
    Body.Next = Palette;
    WriteByteProperty(B, B.Data(Format), Body);
    Body.Next = USize;
    WriteObjectProperty(B, B.Data(Palette), Body, PaletteClass);
    Body.Next = VSize;
    WriteIntProperty(B, B.Data(USize), Body);
    Body.Next = 0;
    WriteIntProperty(B, B.Data(VSize), Body);

    // Bitmap names Format as the head of its property chain. Texture passes no first field, so it
    // has Bitmap's properties by inheritance alone.
    WriteClassWithDefaults(B, B.Data(Bitmap), Extends(Core.Object, Format));
    WriteClassWithDefaults(B, B.Data(Texture), Extends(Bitmap));
    WriteClassWithDefaults(B, B.Data(PaletteClass), Extends(Core.Object));
    return B;
}

bool StartImageGame()
{
    // The callback writes the extended package as Engine.u into the system folder it is handed.
    return FixtureGame::Start(
        "UnrealTournament",
        [](const std::string& SystemDir) { ImageEnginePackage().WriteFile(SystemDir + "/Engine.u"); }, "images");
}

MipBody MipBody::Filled(int32_t USize, int32_t VSize, uint8_t First)
{
    MipBody Mip;
    Mip.USize = USize;
    Mip.VSize = VSize;
    // A zero or negative side gives no pixels while USize and VSize keep the values asked for, so
    // odd sizes can still be stored. Widening before the multiplication keeps large sides from
    // overflowing 32 bits.
    const size_t Count = USize > 0 && VSize > 0 ? static_cast<size_t>(USize) * static_cast<size_t>(VSize) : 0;
    Mip.Data.resize(Count);
    // Filled(4, 2, 7) holds 7 to 14. The cast wraps, so with First 250 pixel 6 is 0.
    for (size_t i = 0; i < Count; ++i)
        Mip.Data[i] = static_cast<uint8_t>(First + i);
    return Mip;
}

void WriteTexturePayload(PackageBuilder& Builder, ByteWriter& Out, const TextureBody& Body)
{
    // The count is a single byte: 256 mips without StoredMipCount would be written as 0, though
    // all their records follow.
    Out.U8(Body.StoredMipCount.value_or(static_cast<uint8_t>(Body.Mips.size())));
    for (const MipBody& Mip : Body.Mips)
    {
        if (Builder.Version() > 62)
            Out.U32(0);
        Out.Compact(Mip.StoredSize.value_or(static_cast<int32_t>(Mip.Data.size())));
        Out.Raw(Mip.Data);
        Out.I32(Mip.USize).I32(Mip.VSize).U8(Mip.UBits).U8(Mip.VBits);
    }
}

void WriteTexture(PackageBuilder& Builder, ByteWriter& Out, const TextureBody& Body)
{
    // The name None ends the property list at once, so the payload starts right after this index.
    Out.Compact(Builder.Name("None"));
    WriteTexturePayload(Builder, Out, Body);
}

void WritePalettePayload(ByteWriter& Out, const std::vector<PaletteColor>& Colors, std::optional<int32_t> StoredCount)
{
    Out.Compact(StoredCount.value_or(static_cast<int32_t>(Colors.size())));
    for (const PaletteColor& Color : Colors)
        Out.U8(Color.R).U8(Color.G).U8(Color.B).U8(Color.A);
}

void WritePalette(PackageBuilder& Builder, ByteWriter& Out, const std::vector<PaletteColor>& Colors,
                  std::optional<int32_t> StoredCount)
{
    Out.Compact(Builder.Name("None"));
    WritePalettePayload(Out, Colors, StoredCount);
}

std::vector<PaletteColor> RedRamp(int Count)
{
    // Count must not be negative, as the cast would turn it into a huge size. Above 256 colours
    // red wraps, so colour 256 has red 0 again.
    std::vector<PaletteColor> Colors(static_cast<size_t>(Count));
    for (int i = 0; i < Count; ++i)
        Colors[static_cast<size_t>(i)] = PaletteColor{static_cast<uint8_t>(i), 0, 0, 255};
    return Colors;
}

void WriteFont(PackageBuilder& Builder, ByteWriter& Out, const std::vector<FontPage>& Pages)
{
    Out.Compact(Builder.Name("None"));
    // The page count is a plain byte, unlike the compact cell counts below, so at most 255 pages
    // can be represented.
    Out.U8(static_cast<uint8_t>(Pages.size()));
    for (const FontPage& Page : Pages)
    {
        Out.Compact(Page.TextureRef);
        Out.Compact(Page.StoredCount.value_or(static_cast<int32_t>(Page.Cells.size())));
        for (const FontCell& Cell : Page.Cells)
            Out.I32(Cell.StartU).I32(Cell.StartV).I32(Cell.USize).I32(Cell.VSize);
    }
}

namespace
{

// Shared layout of sounds and music. FirstHeaderVersion is the first package version in which
// DataHeader is written; in older ones the size follows the file type directly.
void WriteStoredFile(PackageBuilder& Builder, ByteWriter& Out, const StoredFileBody& Body, int FirstHeaderVersion)
{
    Out.Compact(Builder.Name("None"));
    Out.Compact(Builder.Name(Body.FileType));
    if (Builder.Version() >= FirstHeaderVersion)
        Out.U32(Body.DataHeader);
    Out.Compact(Body.StoredSize.value_or(static_cast<int32_t>(Body.Bytes.size())));
    Out.Raw(Body.Bytes);
}

// Stores the low byte first, as both media formats need on any host: 0x0214 becomes 14 02. As with
// the other Put helpers, the vector must already reach past the last byte written, since nothing
// here checks or grows it.
void PutU16(std::vector<uint8_t>& Bytes, size_t Position, uint16_t Value)
{
    Bytes[Position] = static_cast<uint8_t>(Value);
    Bytes[Position + 1] = static_cast<uint8_t>(Value >> 8);
}

void PutU32(std::vector<uint8_t>& Bytes, size_t Position, uint32_t Value)
{
    for (int i = 0; i < 4; ++i)
        Bytes[Position + static_cast<size_t>(i)] = static_cast<uint8_t>(Value >> (8 * i));
}

// Copies the text without its terminator. Fixed-width text fields are still padded, because the
// makers start from zeroed bytes.
void PutText(std::vector<uint8_t>& Bytes, size_t Position, const char* Text)
{
    std::memcpy(Bytes.data() + Position, Text, std::strlen(Text));
}

} // namespace

void WriteSound(PackageBuilder& Builder, ByteWriter& Out, const StoredFileBody& Body)
{
    // The limits differ by one version: at 62 music has the data header and a sound does not.
    WriteStoredFile(Builder, Out, Body, 63);
}

void WriteMusic(PackageBuilder& Builder, ByteWriter& Out, const StoredFileBody& Body)
{
    WriteStoredFile(Builder, Out, Body, 62);
}

std::vector<uint8_t> MakeWaveFile(uint32_t SampleCount)
{
    // The header takes 44 bytes, and one 8-bit mono sample is one byte, so SampleCount also serves
    // as the data size in bytes.
    std::vector<uint8_t> Bytes(44 + SampleCount);
    PutText(Bytes, 0, "RIFF");
    // The RIFF size leaves out its own tag and size field, 8 bytes: 100 samples make a 144-byte
    // file and store 136 here.
    PutU32(Bytes, 4, 36 + SampleCount);
    PutText(Bytes, 8, "WAVEfmt ");
    // Size of the format chunk, which fills offsets 20 to 35 and so puts the data tag at 36.
    PutU32(Bytes, 16, 16);
    PutU16(Bytes, 20, 1);           // PCM
    PutU16(Bytes, 22, 1);           // mono
    PutU32(Bytes, 24, 22050);       // samples per second
    PutU32(Bytes, 28, 22050);       // bytes per second
    PutU16(Bytes, 32, 1);           // block align
    PutU16(Bytes, 34, 8);           // bits per sample
    PutText(Bytes, 36, "data");
    PutU32(Bytes, 40, SampleCount);
    for (uint32_t i = 0; i < SampleCount; ++i)
    {
        // Each period is 64 samples: phase 0 gives 64, phases 31 and 32 both give 188, and phase
        // 63 is back at 64.
        const uint32_t Phase = i % 64;     // a triangle wave around the unsigned middle 128
        Bytes[44 + i] = static_cast<uint8_t>(Phase < 32 ? 64 + Phase * 4 : 64 + (63 - Phase) * 4);
    }
    return Bytes;
}

std::vector<uint8_t> MakeItModule(uint32_t SampleBytes)
{
    const size_t HeaderSize = 192;
    const size_t OrderCount = 2;
    // With two orders this is 192 + 2 + 8 = 202. The two 4-byte tables hold one sample offset and
    // one pattern offset; there is no instrument table because the instrument count is 0. Changing
    // a count in the header means changing this sum too.
    const size_t SampleHeaderAt = HeaderSize + OrderCount + 4 + 4;   // after orders and offset tables
    const size_t SampleHeaderSize = 80;
    const size_t PatternAt = SampleHeaderAt + SampleHeaderSize;
    // Row 0 takes channel, mask, note, sample and an end byte; an empty row is just its end byte.
    // That makes 68 bytes, so the pattern at 282 is followed by sample data at 282 + 8 + 68 = 358.
    const size_t PackedRows = 5 + 63;    // row 0 plays a note, rows 1 to 63 are empty
    const size_t SampleDataAt = PatternAt + 8 + PackedRows;

    std::vector<uint8_t> Bytes(SampleDataAt + SampleBytes);
    PutText(Bytes, 0, "IMPM");
    PutText(Bytes, 4, "kestrel fixture");
    PutU16(Bytes, 0x1E, 0x1004);            // pattern row highlight
    PutU16(Bytes, 0x20, OrderCount);
    PutU16(Bytes, 0x22, 0);                 // instruments
    PutU16(Bytes, 0x24, 1);                 // samples
    PutU16(Bytes, 0x26, 1);                 // patterns
    PutU16(Bytes, 0x28, 0x0214);            // made with
    PutU16(Bytes, 0x2A, 0x0200);            // compatible with
    PutU16(Bytes, 0x2C, 0x0009);            // stereo, linear slides
    Bytes[0x30] = 128;                      // global volume
    Bytes[0x31] = 48;                       // mix volume
    Bytes[0x32] = 6;                        // speed
    Bytes[0x33] = 125;                      // tempo
    Bytes[0x34] = 128;                      // separation
    for (size_t Channel = 0; Channel < 64; ++Channel)
    {
        // Adding 128 sets the top bit, which disables a channel and leaves its pan value in the
        // low bits.
        Bytes[0x40 + Channel] = Channel < 4 ? 32 : 32 + 128;    // centre; channels past 4 off
        Bytes[0x80 + Channel] = 64;
    }
    Bytes[HeaderSize] = 0;                  // order 0 plays pattern 0
    Bytes[HeaderSize + 1] = 255;            // end of song
    // Offsets count from the start of the file: 202 for the sample header and, in the next table,
    // 282 for the pattern.
    PutU32(Bytes, HeaderSize + OrderCount, static_cast<uint32_t>(SampleHeaderAt));
    PutU32(Bytes, HeaderSize + OrderCount + 4, static_cast<uint32_t>(PatternAt));

    PutText(Bytes, SampleHeaderAt, "IMPS");
    PutText(Bytes, SampleHeaderAt + 4, "tone.raw");
    Bytes[SampleHeaderAt + 17] = 64;        // global volume
    Bytes[SampleHeaderAt + 18] = 0x01;      // sample present, 8-bit, no loop
    Bytes[SampleHeaderAt + 19] = 64;        // volume
    PutText(Bytes, SampleHeaderAt + 20, "tone");
    Bytes[SampleHeaderAt + 46] = 0x01;      // signed samples
    Bytes[SampleHeaderAt + 47] = 32;        // pan
    // The length is counted in samples, which equals bytes only because the sample is 8-bit.
    PutU32(Bytes, SampleHeaderAt + 48, SampleBytes);
    // Playback rate for the note C-5, the one row 0 plays, so the sample sounds at this rate
    // unchanged.
    PutU32(Bytes, SampleHeaderAt + 60, 8363);
    PutU32(Bytes, SampleHeaderAt + 72, static_cast<uint32_t>(SampleDataAt));

    // The packed length excludes the 8-byte pattern header, which is why row 0 starts at PatternAt
    // + 8.
    PutU16(Bytes, PatternAt, static_cast<uint16_t>(PackedRows));
    PutU16(Bytes, PatternAt + 2, 64);
    const size_t Row0 = PatternAt + 8;
    Bytes[Row0] = 0x81;                     // channel 1, a mask follows
    Bytes[Row0 + 1] = 0x03;                 // note and sample
    Bytes[Row0 + 2] = 60;                   // C-5
    Bytes[Row0 + 3] = 1;                    // sample 1
    // Bytes[Row0 + 4] and the 63 rows after it are the zero bytes that end each row.

    for (uint32_t i = 0; i < SampleBytes; ++i)
    {
        // A triangle of 32 samples from -48 up to 42 and back. Phase 0 gives -48, stored as byte
        // 208, which reads correctly only with the signed flag set above.
        const uint32_t Phase = i % 32;
        Bytes[SampleDataAt + i] = static_cast<uint8_t>(static_cast<int8_t>(Phase < 16 ? Phase * 6 : (31 - Phase) * 6) - 48);
    }
    return Bytes;
}
