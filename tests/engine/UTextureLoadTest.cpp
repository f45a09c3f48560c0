// A texture read the whole way: its property list sets the bitmap's native fields (format,
// palette, size), its payload the mip maps, and its export writes the expected bitmap.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kestrel/engine/UTexture.h"
#include "kestrel/package/UPackage.h"
#include "support/ContentWriters.h"
#include "support/PackageBuilder.h"
#include "support/PropertyWriters.h"
#include "support/TestSupport.h"

namespace
{

// The bitmap file of a 4 x 2 texture over the palette RedRamp(), built here byte by byte.
std::vector<uint8_t> ExpectedBitmap(const std::vector<uint8_t>& Pixels)
{
    // The file header takes 14 bytes: the mark, the file size, a reserved word and the offset of
    // the pixels. That offset is 14 + 40 + 256 * 4 = 1078, and two rows of 4 bytes bring the file
    // to 1086.
    ByteWriter Out;
    Out.U8('B').U8('M').U32(1086).U32(0).U32(1078);
    // The info header: its own size of 40, width, height, one plane and 8 bits per pixel. These
    // take 16 bytes, and the six zero words after them fill the other 24.
    Out.U32(40).U32(4).U32(2).U16(1).U16(8);
    for (int i = 0; i < 6; ++i)
        Out.U32(0);
    // Bitmap palettes store blue first and end each entry with a zero, so the colour's alpha is
    // not carried over.
    for (const PaletteColor& Color : RedRamp())
        Out.U8(Color.B).U8(Color.G).U8(Color.R).U8(0);
    // The second row goes first, since bitmaps run from the bottom up. Rows of 4 bytes need no
    // padding.
    Out.Raw(Pixels.data() + 4, 4).Raw(Pixels.data(), 4);
    return Out.Bytes();
}

} // namespace

TEST(TextureLoadTest, PropertiesPayloadAndExportTogether)
{
    ASSERT_TRUE(StartImageGame());

    PackageBuilder B;
    ContentImports Content(B);
    const int32_t Reds = B.Export("Reds", Content.Palette);
    const int32_t Wall = B.Export("Wall", Content.Texture);
    WritePalette(B, B.Data(Reds), RedRamp());
    // The property list must be written, and closed by End(), before the payload, because both go
    // into the same export data and are read in that order.
    PropertyListWriter(B, B.Data(Wall)).Byte("Format", 0).Object("Palette", Reds).Int("USize", 4).Int("VSize", 2).End();
    TextureBody Body;
    Body.Mips = {MipBody::Filled(4, 2, 1), MipBody::Filled(2, 1, 100)};
    WriteTexturePayload(B, B.Data(Wall), Body);

    TempDir Dir;
    ASSERT_TRUE(B.WriteFile(Dir.File("Walls.utx")));
    UPackage* Pkg = OpenPackage(Dir.File("Walls.utx"));
    ASSERT_NE(nullptr, Pkg);
    LogCapture Log;
    UTexture* Texture =
        static_cast<UTexture*>(UObject::StaticLoadObject(Pkg, "Wall", UTexture::ObjectClass, nullptr, true));
    EXPECT_EQ("", Log.Text());
    ASSERT_NE(nullptr, Texture);
    EXPECT_EQ(0u, Texture->Format);
    EXPECT_EQ(4, Texture->USize);
    EXPECT_EQ(2, Texture->VSize);
    ASSERT_NE(nullptr, Texture->Palette);
    // References count from 1 and Exports from 0, hence the - 1. Only "Wall" was asked for, so the
    // palette was loaded through the property.
    EXPECT_EQ(Pkg->Exports[Reds - 1].Obj, Texture->Palette);
    EXPECT_EQ(7, Texture->Palette->Colors[7].R);
    ASSERT_EQ(2u, Texture->Mips.Size());

    ASSERT_TRUE(Texture->ExportToFile(Dir.Path().c_str(), "bmp"));
    // Only the first mip map is exported. Its pixels are 1 to 8, so the file ends in 5 6 7 8 1 2 3
    // 4.
    EXPECT_EQ(ExpectedBitmap(Body.Mips[0].Data), ReadFileBytes(Dir.File("Wall.bmp")));
}

TEST(TextureLoadTest, EveryMipMapOnRequestWithTheStreamLeftWhereItWas)
{
    ASSERT_TRUE(StartImageGame());
    TempDir Dir;
    // Version 62 stores no position word before each record; 69 does.
    for (int Version : {62, 69})
    {
        SCOPED_TRACE(Version);
        PackageBuilder B(Version);
        ContentImports Content(B);
        const int32_t Whole = B.Export("Whole", Content.Texture);
        const int32_t Cut = B.Export("Cut", Content.Texture);
        TextureBody Body;
        Body.Mips = {MipBody::Filled(4, 2, 1), MipBody::Filled(2, 1, 100), MipBody::Filled(1, 1, 200)};
        WriteTexture(B, B.Data(Whole), Body);
        // Changed after "Whole" is written, so only "Cut" is damaged. The sizes and pixels
        // compared further down stay as they were.
        Body.Mips[2].StoredSize = 50;   // more bytes than the export holds
        WriteTexture(B, B.Data(Cut), Body);
        const std::string File = Dir.File("Mips" + std::to_string(Version) + ".utx");
        ASSERT_TRUE(B.WriteFile(File));
        UPackage* Pkg = OpenPackage(File);
        ASSERT_NE(nullptr, Pkg);

        auto* Texture = static_cast<UTexture*>(UObject::StaticLoadObject(Pkg, "Whole", UTexture::ObjectClass, nullptr, true));
        ASSERT_NE(nullptr, Texture);
        ASSERT_EQ(3u, Texture->Mips.Size());
        // An ordinary load leaves the later mip maps empty, so what the loop below finds in them
        // was read by LoadAllMips.
        EXPECT_TRUE(Texture->Mips[1].DataArray.IsEmpty());
        // Sets a known position, so that finding it again after the call shows that LoadAllMips
        // put the stream back.
        Pkg->GetStream()->Seek(7, basalt::SeekBegin);
        ASSERT_TRUE(Texture->LoadAllMips());
        EXPECT_EQ(7u, Pkg->GetStream()->Tell());
        for (size_t i = 0; i < Body.Mips.size(); ++i)
        {
            const FMipmap& Mip = Texture->Mips[static_cast<uint32_t>(i)];
            EXPECT_EQ(Body.Mips[i].USize, Mip.USize) << i;
            EXPECT_EQ(Body.Mips[i].VSize, Mip.VSize) << i;
            EXPECT_EQ(Body.Mips[i].Data, std::vector<uint8_t>(Mip.DataArray.begin(), Mip.DataArray.end())) << i;
        }

        // This load succeeds because it reads only the first mip map; the bad size sits in the
        // third and shows up in LoadAllMips.
        auto* Damaged = static_cast<UTexture*>(UObject::StaticLoadObject(Pkg, "Cut", UTexture::ObjectClass, nullptr, true));
        ASSERT_NE(nullptr, Damaged);
        LogCapture Log;
        EXPECT_FALSE(Damaged->LoadAllMips());
        EXPECT_NE(Log.Text().find("[W] Texture 'Cut' declares 50 bytes for mip map 2, more than its export holds"),
                  std::string::npos)
            << Log.Text();
        EXPECT_EQ(2, Damaged->Mips[1].USize);   // the records before it are read
    }
}
