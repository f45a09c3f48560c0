// Textures, palettes and fonts: loading their stored data, and the 8-bit bitmap export with
// its header, palette, bottom-up rows, padding and refusals.
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kestrel/engine/UTexture.h"
#include "kestrel/package/UPackage.h"
#include "support/ContentWriters.h"
#include "support/FixtureGame.h"
#include "support/PackageBuilder.h"
#include "support/PropertyWriters.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace
{

// Checks textures, palettes and fonts in two ways. The export tests assemble objects in memory
// with the small factories below, export them into a folder and compare the resulting bitmap byte
// by byte. The loading tests write packages with the builders, open them and look at the objects
// that come back. Captured log text is compared as well, so a missing or extra warning fails like
// a wrong pixel does. Multi-byte header fields are put together from single bytes, lowest first,
// so the checks do not depend on the byte order of the machine.
uint32_t U32At(const std::vector<uint8_t>& Bytes, size_t Position)
{
    uint32_t Value = 0;
    for (int i = 3; i >= 0; --i)
        Value = (Value << 8) | Bytes[Position + static_cast<size_t>(i)];
    return Value;
}

// Indexes without a bounds check, as U32At does, so a caller has to assert the file's size first.
// Both bytes become int before the shift, so nothing is lost: the bytes 8, 0 give 8.
uint16_t U16At(const std::vector<uint8_t>& Bytes, size_t Position)
{
    return static_cast<uint16_t>(Bytes[Position] | (Bytes[Position + 1] << 8));
}

FName MakeName(const char* Text)
{
    return FName(FName::CreateName(Text, NAME_DEFAULT_FLAGS));
}

// Makes an object that belongs to no package. Class and Name are filled in by hand because no
// export row supplies them. The export tests meet the name again as the bitmap's file name and
// inside the messages.
template <typename T>
T* MakeObject(const char* Name)
{
    T* Object = static_cast<T*>(T::NativeConstructor(sizeof(T)));
    Object->Class = T::ObjectClass;
    Object->Name = MakeName(Name);
    return Object;
}

// A palette whose colour i is (i, 0, 0, 255).
UPalette* MakeRedPalette()
{
    UPalette* Palette = MakeObject<UPalette>("Reds");
    // Only red varies, so that the channel order can be seen in the file: entry 1 has to come out
    // as 0, 0, 1, 0.
    for (int i = 0; i < 256; ++i)
        Palette->Colors[i] = FColor{static_cast<uint8_t>(i), 0, 0, 255};
    return Palette;
}

// An 8-bit texture of USize x VSize pixels, pixel i holding i + 1.
UTexture* MakeTexture(const char* Name, int32_t USize, int32_t VSize, UPalette* Palette)
{
    UTexture* Texture = MakeObject<UTexture>(Name);
    Texture->USize = USize;
    Texture->VSize = VSize;
    Texture->Palette = Palette;
    Texture->Mips.Resize(1);
    // Starting at 1 keeps the first pixel apart from the zero bytes that pad a row. A 2 x 2 image
    // holds 1, 2, 3, 4, and any 0 among its rows is padding.
    const MipBody Mip = MipBody::Filled(USize, VSize, 1);
    // The size stands both on the texture and on its mip. A test that wants the two to disagree
    // changes one of them after this call, as NoSize does with VSize.
    Texture->Mips[0].USize = USize;
    Texture->Mips[0].VSize = VSize;
    for (uint8_t Byte : Mip.Data)
        Texture->Mips[0].DataArray.PushBack(Byte);
    return Texture;
}

class TextureTest : public FixturePackageTest
{
protected:
    TextureTest() : FixturePackageTest(".utx") {}
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Bitmap export
// ---------------------------------------------------------------------------------------------

TEST_F(TextureTest, ExportWritesHeaderPaletteAndRowsFromTheBottomUp)
{
    UTexture* Texture = MakeTexture("Small", 4, 2, MakeRedPalette());
    LogCapture Log;
    ASSERT_TRUE(Texture->ExportToFile(Dir.Path().c_str(), "bmp"));
    EXPECT_EQ("", Log.Text());

    const std::vector<uint8_t> File = ReadFileBytes(Dir.File("Small.bmp"));
    // 14 bytes of file header, 40 of info header, 256 palette entries of 4 bytes and 8 pixels make
    // 1086. It is an ASSERT because the reads below would run off the vector if the file were
    // shorter.
    ASSERT_EQ(1086u, File.size());
    EXPECT_EQ('B', File[0]);
    EXPECT_EQ('M', File[1]);
    EXPECT_EQ(1086u, U32At(File, 2));
    EXPECT_EQ(0u, U32At(File, 6));
    // The pixels start after both headers and the palette: 14 + 40 + 1024 = 1078, whatever the
    // size of the image.
    EXPECT_EQ(1078u, U32At(File, 10));
    EXPECT_EQ(40u, U32At(File, 14));
    EXPECT_EQ(4u, U32At(File, 18));
    // A positive height tells a reader that the rows are stored bottom-up. Changing its sign would
    // mean reversing the row order too.
    EXPECT_EQ(2u, U32At(File, 22));
    EXPECT_EQ(1, U16At(File, 26));
    EXPECT_EQ(8, U16At(File, 28));
    // The six fields left in the info header are all zero: no compression, no stated image size,
    // no resolution and no colour counts. For 8-bit pixels a colour count of zero stands for the
    // full 256.
    for (size_t Position = 30; Position < 54; Position += 4)
        EXPECT_EQ(0u, U32At(File, Position)) << "at " << Position;

    // Entries are blue, green, red, zero.
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0}), std::vector<uint8_t>(File.begin() + 54, File.begin() + 58));
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 1, 0}), std::vector<uint8_t>(File.begin() + 58, File.begin() + 62));
    // Entry 255 starts at 54 + 1020 = 1074 and ends where the pixels begin. Its last byte is 0
    // although the palette's alpha is 255, so alpha is not carried over.
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 255, 0}), std::vector<uint8_t>(File.begin() + 54 + 255 * 4, File.begin() + 1078));

    // Row 1 (pixels 5 to 8) comes first.
    EXPECT_EQ((std::vector<uint8_t>{5, 6, 7, 8, 1, 2, 3, 4}), std::vector<uint8_t>(File.begin() + 1078, File.end()));
}

TEST_F(TextureTest, RowsArePaddedToMultiplesOfFourBytes)
{
    struct Case
    {
        int32_t USize;
        int32_t VSize;
        std::vector<uint8_t> Rows;
    };
    // A row takes its width rounded up to a multiple of 4: width 5 becomes 8 with three zeros,
    // width 3 becomes 4 with one, and width 8 gets none. Padding follows each row, not just the
    // last one, as the 2 x 2 case shows.
    const Case Cases[] = {
        {2, 2, {3, 4, 0, 0, 1, 2, 0, 0}},
        {3, 1, {1, 2, 3, 0}},
        {5, 2, {6, 7, 8, 9, 10, 0, 0, 0, 1, 2, 3, 4, 5, 0, 0, 0}},
        {8, 1, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    UPalette* Palette = MakeRedPalette();
    for (const Case& C : Cases)
    {
        // All cases write into the same folder and the file is named after the texture, so each
        // size needs its own name.
        const std::string Name = "Padded" + std::to_string(C.USize) + "x" + std::to_string(C.VSize);
        UTexture* Texture = MakeTexture(Name.c_str(), C.USize, C.VSize, Palette);
        ASSERT_TRUE(Texture->ExportToFile(Dir.Path().c_str(), "bmp")) << Name;
        const std::vector<uint8_t> File = ReadFileBytes(Dir.File(Name + ".bmp"));
        ASSERT_EQ(1078 + C.Rows.size(), File.size()) << Name;
        // The size in the header counts the padding: 2 x 2 gives 1078 + 8 = 1086, not 1078 + 4.
        EXPECT_EQ(File.size(), U32At(File, 2)) << Name;
        EXPECT_EQ(C.Rows, std::vector<uint8_t>(File.begin() + 1078, File.end())) << Name;
    }
}

TEST_F(TextureTest, FileTypeIsBmpInAnyCase)
{
    struct Case
    {
        const char* Type;
        bool bAccepted;
    };
    // "bmpx" and "bm" catch a comparison that looks at a prefix only.
    const Case Cases[] = {{"bmp", true}, {"BMP", true}, {"bMp", true}, {"bmpx", false},
                          {"bm", false}, {"png", false}, {"", false}};
    UPalette* Palette = MakeRedPalette();
    for (const Case& C : Cases)
    {
        // Each case gets a new folder because the texture's name stays the same. Otherwise the
        // emptiness check would see earlier files, and on a file system that ignores case
        // Typed.bmp would pass for Typed.BMP.
        TempDir Out;
        UTexture* Texture = MakeTexture("Typed", 2, 2, Palette);
        LogCapture Log;
        EXPECT_EQ(C.bAccepted, Texture->ExportToFile(Out.Path().c_str(), C.Type)) << C.Type;
        const std::string Text = Log.Text();
        if (C.bAccepted)
        {
            EXPECT_EQ("", Text);
            // The file name keeps the type's own case.
            EXPECT_TRUE(fs::exists(Out.File(std::string("Typed.") + C.Type))) << C.Type;
        }
        else
        {
            EXPECT_EQ("[W] Can't export texture to file type '" + std::string(C.Type) + "'\n", Text);
            EXPECT_TRUE(fs::is_empty(Out.Path())) << C.Type;
        }
    }
}

TEST_F(TextureTest, DirectoryWithBackslashesOrATrailingSlash)
{
    fs::create_directories(Dir.File("out/maps"));
    UTexture* Texture = MakeTexture("Placed", 2, 2, MakeRedPalette());
    // Three spellings of one folder. The file has to turn up at out/maps/Placed.bmp each time, so
    // a backslash must work as a separator and a trailing one must not end up in the file name.
    for (const std::string& Folder : {Dir.Path() + "\\out\\maps", Dir.Path() + "/out/maps/", Dir.Path() + "\\out\\maps\\"})
    {
        // Removed before each pass so that the file found afterwards is the one this pass wrote.
        // On the first pass there is nothing to remove, which is not an error for fs::remove.
        fs::remove(Dir.File("out/maps/Placed.bmp"));
        EXPECT_TRUE(Texture->ExportToFile(Folder.c_str(), "bmp")) << Folder;
        EXPECT_TRUE(fs::exists(Dir.File("out/maps/Placed.bmp"))) << Folder;
    }

    {
        // The block ends this capture before the next one starts, so each compares its own lines
        // only. A missing folder is not created by the export; the call returns false and names
        // the path it tried.
        LogCapture Log;
        EXPECT_FALSE(Texture->ExportToFile(Dir.File("missing").c_str(), "bmp"));
        EXPECT_EQ("[W] Failed to export texture to bitmap file '" + Dir.File("missing") + "/Placed.bmp'\n",
                  Log.Text());
    }

    // A name from a package never leaves the folder.
    UTexture* Unsafe = MakeTexture("C:Wall", 2, 2, Texture->Palette);
    LogCapture Log;
    EXPECT_TRUE(Unsafe->ExportToFile(Dir.File("out").c_str(), "bmp"));
    // The colon becomes an underscore and the export goes on, so the result is true with one
    // warning instead of a refusal. The message gives both names, which lets a user trace the file
    // back to its object.
    EXPECT_EQ("[W] Unsafe file name 'C:Wall' exported as 'C_Wall'\n", Log.Text());
    EXPECT_TRUE(fs::exists(Dir.File("out/C_Wall.bmp")));
}

TEST_F(TextureTest, TexturesThatCannotGiveAWholeImageAreRefusedWithoutAFile)
{
    UPalette* Palette = MakeRedPalette();
    // Each texture here starts out whole and then has one thing spoiled, so that its message can
    // be tied to one check.
    UTexture* NoPalette = MakeTexture("NoPalette", 4, 4, nullptr);
    UTexture* NoMips = MakeTexture("NoMips", 4, 4, Palette);
    NoMips->Mips.Clear();
    UTexture* Procedural = MakeTexture("Procedural", 4, 4, Palette);
    Procedural->Mips[0].DataArray.Clear();
    UTexture* Short = MakeTexture("Short", 4, 4, Palette);
    // 4 x 4 needs 16 bytes, so 15 is the largest amount that still falls short.
    Short->Mips[0].DataArray.Resize(15);
    UTexture* NoSize = MakeTexture("NoSize", 4, 4, Palette);
    // The mip keeps its 16 bytes, more than enough for 4 x 0, so a check of the pixel count alone
    // would let this one through.
    NoSize->VSize = 0;
    // A pointer that is not null but leads to an object of another class must be treated as no
    // palette. The cast only plants it in the field; reading Colors through it would be wrong.
    UTexture* NotAPalette = MakeTexture("NotAPalette", 4, 4, reinterpret_cast<UPalette*>(MakeObject<UTexture>("Other")));

    struct Case
    {
        UTexture* Texture;
        std::string Message;
    };
    const Case Cases[] = {
        {NoPalette, "[W] Texture 'NoPalette' has no palette; not exported\n"},
        {NotAPalette, "[W] Texture 'NotAPalette' has no palette; not exported\n"},
        {NoMips, "[W] Texture 'NoMips' has no mip maps; not exported\n"},
        {Procedural, "[W] Texture 'Procedural' stores no pixels for its 4 x 4 image (procedural or scripted); not exported\n"},
        {Short, "[W] Texture 'Short' stores 15 bytes of pixels, fewer than its 4 x 4 image needs; not exported\n"},
        {NoSize, "[W] Texture 'NoSize' has a size of 4 x 0; not exported\n"},
    };
    for (const Case& C : Cases)
    {
        LogCapture Log;
        EXPECT_FALSE(C.Texture->ExportToFile(Dir.Path().c_str(), "bmp"));
        EXPECT_EQ(C.Message, Log.Text());
    }
    // One check after the loop is enough, since every case shares this folder and a file left by
    // any of them would still be there.
    EXPECT_TRUE(fs::is_empty(Dir.Path()));
}

TEST_F(TextureTest, FormatOtherThanEightBitIsRefusedWithoutAFile)
{
    UTexture* Texture = MakeTexture("Compressed", 4, 4, MakeRedPalette());
    // 0x100 has a zero low byte, so code that looked at that byte alone would take it for format
    // 0.
    Texture->Format = 0x100;    // all four bytes count
    LogCapture Log;
    EXPECT_FALSE(Texture->ExportToFile(Dir.Path().c_str(), "bmp"));
    EXPECT_EQ("[W] Texture 'Compressed' has format 256; only 8-bit textures (format 0) are exported\n", Log.Text());
    EXPECT_TRUE(fs::is_empty(Dir.Path()));
}

TEST_F(TextureTest, ObjectsThatAreNotTexturesRefuseExport)
{
    // The file type is the one a texture accepts, so these refusals come from the kind of object
    // and not from the type.
    EXPECT_FALSE(MakeRedPalette()->ExportToFile(Dir.Path().c_str(), "bmp"));
    EXPECT_FALSE(MakeObject<UFont>("Letters")->ExportToFile(Dir.Path().c_str(), "bmp"));
    EXPECT_FALSE(MakeObject<UBitmap>("Plain")->ExportToFile(Dir.Path().c_str(), "bmp"));
    EXPECT_TRUE(fs::is_empty(Dir.Path()));
}

// ---------------------------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------------------------

TEST_F(TextureTest, ThreeMipsOfWhichOnlyTheFirstIsRead)
{
    // Version 62 stores no position before each mip's data; 63 and later do.
    for (int Version : {61, 62, 63, 69})
    {
        PackageBuilder B(Version);
        ContentImports Content(B);
        const int32_t Tex = B.Export("Layered", Content.Texture);
        TextureBody Body;
        // The mips start at 10, 50 and 90, so their values do not overlap: the first holds 10 to
        // 41, the second 50 to 57 and the third 90 and 91. Pixels taken from the wrong mip would
        // show.
        Body.Mips = {MipBody::Filled(8, 4, 10), MipBody::Filled(4, 2, 50), MipBody::Filled(2, 1, 90)};
        Body.Mips[0].UBits = 3;
        Body.Mips[0].VBits = 2;
        WriteTexture(B, B.Data(Tex), Body);

        UPackage* Pkg = Open(B, "Mips" + std::to_string(Version));
        ASSERT_NE(nullptr, Pkg);
        LogCapture Log;
        UTexture* Texture = Load<UTexture>(Pkg, "Layered");
        EXPECT_EQ("", Log.Text()) << Version;
        ASSERT_NE(nullptr, Texture) << Version;
        ASSERT_EQ(3u, Texture->Mips.Size()) << Version;
        EXPECT_EQ(8, Texture->Mips[0].USize) << Version;
        EXPECT_EQ(4, Texture->Mips[0].VSize) << Version;
        // The pixels are taken from the package when asked for, wherever its stream stands:
        // where they lie first, then copied, then from the copy.
        Pkg->GetStream()->Seek(5, basalt::SeekBegin);
        // A null pointer becomes an empty vector, so a failed read shows up as a mismatch and not
        // as a crash.
        const auto PixelsOf = [&]() {
            uint32_t Size = 0;
            const uint8_t* Pixels = Texture->MipPixels(0, Size);
            return Pixels ? std::vector<uint8_t>(Pixels, Pixels + Size) : std::vector<uint8_t>();
        };
        EXPECT_EQ(Body.Mips[0].Data, PixelsOf()) << Version;
        // MipPixels has left DataArray empty, so it did not make a copy. MipData on the next line
        // does, and the second PixelsOf then reads from that copy. The order of these calls is
        // what covers both routes.
        EXPECT_TRUE(Texture->Mips[0].DataArray.IsEmpty()) << Version;
        EXPECT_EQ(Body.Mips[0].Data, Texture->MipData(0).Elements) << Version;
        EXPECT_EQ(Body.Mips[0].Data, PixelsOf()) << Version;
        EXPECT_EQ(Body.Mips[0].Data, Texture->MipData(0).Elements) << Version;
        // Fetching pixels must put the stream back where it stood, or it would upset whoever else
        // is reading from the package.
        EXPECT_EQ(5u, Pkg->GetStream()->Tell()) << Version;
        // The later mips keep their places in the array, so its size is still 3, but they have
        // neither dimensions nor data.
        for (uint32_t i = 1; i < 3; ++i)
        {
            EXPECT_EQ(0, Texture->Mips[i].USize) << Version;
            EXPECT_EQ(0, Texture->Mips[i].VSize) << Version;
            EXPECT_TRUE(Texture->Mips[i].DataArray.IsEmpty()) << Version;
        }
    }
}

TEST_F(TextureTest, MalformedMipCountsAndSizesReadNothing)
{
    PackageBuilder B;
    ContentImports Content(B);
    const int32_t NoMips = B.Export("NoMips", Content.Texture);
    const int32_t Negative = B.Export("Negative", Content.Texture);
    const int32_t Oversized = B.Export("Oversized", Content.Texture);
    TextureBody Empty;
    WriteTexture(B, B.Data(NoMips), Empty);
    TextureBody Body;
    Body.Mips = {MipBody::Filled(4, 4)};
    // Only the declared size is changed; the body still carries the 16 bytes of a 4 x 4 image.
    Body.Mips[0].StoredSize = 100000;
    WriteTexture(B, B.Data(Oversized), Body);
    // A negative compact count.
    B.Data(Negative).Compact(B.Name("None")).U8(1).U32(0).Compact(-5);

    UPackage* Pkg = Open(B, "Malformed");
    ASSERT_NE(nullptr, Pkg);
    struct Case
    {
        const char* Name;
        std::string Message;
        uint32_t MipCount;
    };
    // A count of zero leaves the array empty. A bad byte size is met only after the count, so the
    // one declared mip exists but holds nothing. Negative's bytes, written by hand, are an empty
    // property list, a count of 1, a zero position and then the size of -5.
    const Case Cases[] = {
        {"NoMips", "[W] Texture 'NoMips' stores no mip maps\n", 0},
        {"Negative", "[W] Texture 'Negative' declares -5 bytes for its first mip map, more than its export holds", 1},
        {"Oversized", "[W] Texture 'Oversized' declares 100000 bytes for its first mip map, more than its export holds",
         1},
    };
    for (const Case& C : Cases)
    {
        LogCapture Log;
        UTexture* Texture = Load<UTexture>(Pkg, C.Name);
        // Position 0 means the log starts with the message; the end of the line is left open. The
        // line count then rules out a second warning.
        EXPECT_EQ(0u, Log.Text().find(C.Message)) << Log.Text();
        EXPECT_EQ(1, CountLines(Log.Text())) << Log.Text();
        ASSERT_NE(nullptr, Texture);
        ASSERT_EQ(C.MipCount, Texture->Mips.Size());
        if (C.MipCount > 0)
        {
            EXPECT_TRUE(Texture->MipData(0).IsEmpty());
        }
    }
}

TEST_F(TextureTest, BitmapReadsNothingOfItsData)
{
    PackageBuilder B;
    ContentImports Content(B);
    const int32_t Plain = B.Export("Plain", Content.Bitmap);
    // Would log a missing property if the list were read.
    PropertyListWriter(B, B.Data(Plain)).Int("Missing", 3).End();

    UPackage* Pkg = Open(B, "Bitmaps");
    ASSERT_NE(nullptr, Pkg);
    // The object is tied to its export row by hand and Load is called directly, so nothing else
    // moves the file between the two position checks. References count from 1, hence Plain - 1 for
    // the row.
    UBitmap* Bitmap = MakeObject<UBitmap>("Plain");
    Bitmap->Pkg = Pkg;
    Bitmap->PkgFile = Pkg->PkgFile;
    Bitmap->Export = &Pkg->Exports[Plain - 1];
    const int Start = Bitmap->Export->SerialOffset;
    Pkg->PkgFile->Seek(Start, basalt::SeekBegin);
    LogCapture Log;
    Bitmap->Load();
    EXPECT_EQ("", Log.Text());
    // The empty log shows only that no property was missed. The unmoved position shows that no
    // byte was read at all.
    EXPECT_EQ(static_cast<uint32_t>(Start), Pkg->PkgFile->Tell());
}

TEST_F(TextureTest, PaletteColoursAndTheirCounts)
{
    struct Case
    {
        const char* Name;
        int ColorsStored;
        // When set, this count is stored in place of the true number of colours.
        std::optional<int32_t> StoredCount;
        bool bWarns;
        int ColorsRead;
    };
    const Case Cases[] = {
        {"Full", 256, std::nullopt, false, 256},
        {"Few", 3, std::nullopt, true, 3},
        {"Many", 300, std::nullopt, true, 256},     // the colours past 256 are passed over
        {"Empty", 0, std::nullopt, true, 0},
        {"Negative", 0, -2, true, 0},
    };
    PackageBuilder B;
    ContentImports Content(B);
    for (const Case& C : Cases)
        WritePalette(B, B.Data(B.Export(C.Name, Content.Palette)), RedRamp(C.ColorsStored), C.StoredCount);
    UPackage* Pkg = Open(B, "Palettes");
    ASSERT_NE(nullptr, Pkg);

    for (const Case& C : Cases)
    {
        LogCapture Log;
        UPalette* Palette = Load<UPalette>(Pkg, C.Name);
        EXPECT_EQ(C.bWarns ? "[W] Palette does not have 256 entries!\n" : "", Log.Text()) << C.Name;
        ASSERT_NE(nullptr, Palette) << C.Name;
        // All 256 entries are checked in every case, because those that were not read must stay
        // zero in red and alpha. For Few, entries 0 to 2 hold the ramp and 3 to 255 are zero.
        for (int i = 0; i < 256; ++i)
        {
            const bool bRead = i < C.ColorsRead;
            ASSERT_EQ(bRead ? i : 0, Palette->Colors[i].R) << C.Name << " colour " << i;
            ASSERT_EQ(bRead ? 255 : 0, Palette->Colors[i].A) << C.Name << " colour " << i;
        }
    }
}

TEST_F(TextureTest, PaletteCountBeyondItsDataReadsNoColours)
{
    PackageBuilder B;
    ContentImports Content(B);
    // Ten colours of 4 bytes are the 40 bytes in the message, while 256 would need 1024. Unlike
    // Few, whose count matches its data, nothing is read here.
    WritePalette(B, B.Data(B.Export("Truncated", Content.Palette)), RedRamp(10), 256);
    UPackage* Pkg = Open(B, "ShortPalette");
    ASSERT_NE(nullptr, Pkg);
    LogCapture Log;
    UPalette* Palette = Load<UPalette>(Pkg, "Truncated");
    EXPECT_EQ("[W] Palette 'Truncated' declares 256 colours, more than its export holds (40 bytes left)\n", Log.Text());
    ASSERT_NE(nullptr, Palette);
    // Colour 1 would have red 1 if the stored colours had been taken. Colour 0 would prove
    // nothing, as its red is 0 either way.
    EXPECT_EQ(0, Palette->Colors[1].R);
}

TEST_F(TextureTest, FontPagesWithTheirCharacters)
{
    PackageBuilder B;
    ContentImports Content(B);
    const int32_t Page0 = B.Export("Page0", Content.Texture);
    const int32_t Page1 = B.Export("Page1", Content.Texture);
    const int32_t Letters = B.Export("Letters", Content.Font);
    TextureBody Page;
    Page.Mips = {MipBody::Filled(4, 4)};
    WriteTexture(B, B.Data(Page0), Page);
    WriteTexture(B, B.Data(Page1), Page);
    FontPage First{Page0, {{0, 0, 8, 10}, {8, 0, 6, 10}, {14, 0, 9, 11}}, std::nullopt};
    FontPage Second{Page1, {}, std::nullopt};
    WriteFont(B, B.Data(Letters), {First, Second});

    UPackage* Pkg = Open(B, "Fonts");
    ASSERT_NE(nullptr, Pkg);
    LogCapture Log;
    // Only the font is asked for. Its pages have to be loaded through the references it stores,
    // and the checks below find them on their own export rows with the font as Outer.
    UFont* Font = Load<UFont>(Pkg, "Letters");
    EXPECT_EQ("", Log.Text());
    ASSERT_NE(nullptr, Font);
    ASSERT_EQ(2u, Font->Textures.Size());
    EXPECT_EQ(Pkg->Exports[Page0 - 1].Obj, Font->Textures[0].Texture);
    EXPECT_EQ(Pkg->Exports[Page1 - 1].Obj, Font->Textures[1].Texture);
    ASSERT_NE(nullptr, Font->Textures[0].Texture);
    EXPECT_EQ(Font, Font->Textures[0].Texture->Outer);
    EXPECT_EQ(1u, Font->Textures[0].Texture->Mips.Size());
    ASSERT_NE(nullptr, Font->Textures[0].Characters);
    // A page without characters still has an array of its own, of size 0, and not a null pointer.
    ASSERT_NE(nullptr, Font->Textures[1].Characters);
    ASSERT_EQ(3u, Font->Textures[0].Characters->Size());
    EXPECT_EQ(0u, Font->Textures[1].Characters->Size());
    // The third character has four different values, so fields read in the wrong order would show.
    const UFont::FFontCharInfo& Third = (*Font->Textures[0].Characters)[2];
    EXPECT_EQ(14, Third.StartU);
    EXPECT_EQ(0, Third.StartV);
    EXPECT_EQ(9, Third.USize);
    EXPECT_EQ(11, Third.VSize);
}

TEST_F(TextureTest, FontPageWithoutATextureOrWithTooManyCharacters)
{
    PackageBuilder B;
    ContentImports Content(B);
    const int32_t Letters = B.Export("Letters", Content.Font);
    FontPage NoTexture{0, {{1, 2, 3, 4}}, std::nullopt};
    // Declares 1000 characters but stores one, whose four 32-bit values are the 16 bytes in the
    // message.
    FontPage TooMany{0, {{1, 2, 3, 4}}, 1000};
    WriteFont(B, B.Data(Letters), {NoTexture, TooMany});

    UPackage* Pkg = Open(B, "BadFonts");
    ASSERT_NE(nullptr, Pkg);
    LogCapture Log;
    UFont* Font = Load<UFont>(Pkg, "Letters");
    EXPECT_EQ("[W] Font 'Letters' declares 1000 characters on page 1, more than its export holds (16 bytes left)\n",
              Log.Text());
    ASSERT_NE(nullptr, Font);
    // Pages count from 0 in the message, so page 1 is the second. It is dropped, while the page
    // before it stays although its reference of 0 gives it no texture.
    ASSERT_EQ(1u, Font->Textures.Size());
    EXPECT_EQ(nullptr, Font->Textures[0].Texture);
    ASSERT_EQ(1u, Font->Textures[0].Characters->Size());
    EXPECT_EQ(4, (*Font->Textures[0].Characters)[0].VSize);
}

TEST_F(TextureTest, FontAndItsPagesAreReleasedTogether)
{
    // The page is made before the font, so it is freed first.
    PackageBuilder B;
    ContentImports Content(B);
    const int32_t Page = B.Export("Page", Content.Texture);
    const int32_t Letters = B.Export("Letters", Content.Font);
    TextureBody Body;
    Body.Mips = {MipBody::Filled(2, 2)};
    WriteTexture(B, B.Data(Page), Body);
    WriteFont(B, B.Data(Letters), {FontPage{Page, {{0, 0, 1, 1}}, std::nullopt}});
    ASSERT_TRUE(B.WriteFile(FixtureGame::SystemDir() + "/ReleasedFonts.u"));

    // Taken before the package is opened, so that the package's objects, the page and the font all
    // fall within the release.
    const UObject::FMark Mark = UObject::StaticMark();
    UPackage* Pkg = UPackage::StaticLoadPackage("ReleasedFonts");
    ASSERT_NE(nullptr, Pkg);
    ASSERT_NE(nullptr, Load<UTexture>(Pkg, "Page"));
    UFont* Font = Load<UFont>(Pkg, "Letters");
    ASSERT_NE(nullptr, Font);
    ASSERT_EQ(1u, Font->Textures.Size());
    EXPECT_EQ(Pkg->Exports[Page - 1].Obj, Font->Textures[0].Texture);
    // Font and Pkg must not be used after this call. The font still refers to a page that has gone
    // before it, so its own release must not reach into that page.
    UObject::StaticReleaseSince(Mark);
    EXPECT_EQ(Mark.Objects, UObject::ObjectPool->Size());
}

TEST_F(TextureTest, BitmapThatDoesNotReachTheDiskFailsTheExport)
{
    UTexture* Texture = MakeTexture("Small", 4, 2, MakeRedPalette());
    // The bitmap's path is made a link to a device that can be opened but refuses every write, so
    // the failure comes from writing and not from opening. The message differs from the one for a
    // missing folder.
    if (!LinkToFullDisk(Dir.File("Small.bmp")))
        GTEST_SKIP() << "this machine has no /dev/full to stand for a full disk";
    // The counter is shared by the whole process, so only its growth can be checked. One lost file
    // has to add exactly 1.
    const uint64_t Before = UObject::FailedWrites;
    LogCapture Log;
    EXPECT_FALSE(Texture->ExportToFile(Dir.Path().c_str(), "bmp"));
    EXPECT_EQ("[W] Writing texture to bitmap file '" + Dir.File("Small.bmp") + "' failed\n", Log.Text());
    EXPECT_EQ(Before + 1, UObject::FailedWrites);
}
