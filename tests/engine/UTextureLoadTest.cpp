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
    ByteWriter Out;
    Out.U8('B').U8('M').U32(1086).U32(0).U32(1078);
    Out.U32(40).U32(4).U32(2).U16(1).U16(8);
    for (int i = 0; i < 6; ++i)
        Out.U32(0);
    for (const PaletteColor& Color : RedRamp())
        Out.U8(Color.B).U8(Color.G).U8(Color.R).U8(0);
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
    EXPECT_EQ(Pkg->Exports[Reds - 1].Obj, Texture->Palette);
    EXPECT_EQ(7, Texture->Palette->Colors[7].R);
    ASSERT_EQ(2u, Texture->Mips.Size());

    ASSERT_TRUE(Texture->ExportToFile(Dir.Path().c_str(), "bmp"));
    EXPECT_EQ(ExpectedBitmap(Body.Mips[0].Data), ReadFileBytes(Dir.File("Wall.bmp")));
}
