// Textures as PNG files: an 8-bit palette image per mip map.
#include <string>
#include <vector>

#include "Commands.h"
#include "kestrel/Kestrel.h"
#include "kestrel/core/ExportPath.h"
#include "kestrel/engine/UTexture.h"

#ifdef KESTREL_HAVE_PNG
#include <png.h>
#endif

namespace kestrel_cli
{

namespace
{

// Whether Mip can be written as a Width x Height image, as the bitmap exporter decides it.
bool CanWriteMip(UTexture* Texture, const FMipmap& Mip, int32_t Width, int32_t Height, const char* Which)
{
    const char* Name = Texture->Name.Data();
    if (Width <= 0 || Height <= 0)
    {
        Logf(LOG_WARN, "Texture '%s' has a size of %d x %d%s; not exported", Name, Width, Height, Which);
        return false;
    }
    // Both sides are positive here, so the casts keep their values; the product is taken in 64
    // bits because 65536 x 65536 would not fit in 32.
    const uint64_t PixelCount = static_cast<uint64_t>(Width) * static_cast<uint64_t>(Height);
    const uint32_t Stored = Mip.DataArray.Size();
    if (Stored == 0)
    {
        Logf(LOG_WARN, "Texture '%s' stores no pixels for its %d x %d image%s (procedural or scripted); not exported",
             Name, Width, Height, Which);
        return false;
    }
    // One byte per pixel is needed: a 256 x 128 image takes 32768. Surplus bytes pass, since the
    // writer reads just Height rows of Width bytes, while too few would make it read past the
    // array.
    if (Stored < PixelCount)
    {
        Logf(LOG_WARN, "Texture '%s' stores %u bytes of pixels, fewer than its %d x %d image%s needs; not exported",
             Name, Stored, Width, Height, Which);
        return false;
    }
    return true;
}

#ifdef KESTREL_HAVE_PNG
bool WritePalettePng(const std::string& Path, UTexture* Texture, const FMipmap& Mip, int32_t Width, int32_t Height)
{
    // Colour 0 of a masked texture is where it is see-through.
    const bool bMasked = Texture->bMasked != 0;
    // A flat run of bytes, 3 per colour or 4 with alpha (768 or 1024 in all), which has to agree
    // with the Image.format chosen below.
    std::vector<uint8_t> Colormap;
    for (uint32_t i = 0; i < 256; ++i)
    {
        const FColor& Color = Texture->Palette->Colors[i];
        Colormap.push_back(Color.R);
        Colormap.push_back(Color.G);
        Colormap.push_back(Color.B);
        if (bMasked)
            Colormap.push_back(i == 0 ? 0 : 255);
    }
    png_image Image = {};
    Image.version = PNG_IMAGE_VERSION;
    Image.width = static_cast<png_uint_32>(Width);
    Image.height = static_cast<png_uint_32>(Height);
    Image.format = bMasked ? PNG_FORMAT_RGBA_COLORMAP : PNG_FORMAT_RGB_COLORMAP;
    Image.colormap_entries = 256;
    // Each pixel is a one-byte index, so the row stride equals Width. The result is zero on
    // failure, with the reason in Image.message.
    if (png_image_write_to_file(&Image, Path.c_str(), 0, Mip.DataArray.Data(), Width, Colormap.data()) == 0)
    {
        Logf(LOG_WARN, "Failed to export texture to PNG file '%s': %s", Path.c_str(), Image.message);
        png_image_free(&Image);
        return false;
    }
    return true;
}
#endif

} // namespace

// Returns true once the full-size image is written; a smaller mip map that fails ends the loop but
// does not change the result.
bool ExportTexturePng(UTexture* Texture, const std::string& Folder, bool bAllMips)
{
#ifndef KESTREL_HAVE_PNG
    (void)Folder;
    (void)bAllMips;
    static bool bReported = false;
    if (!bReported)
        Error("this kestrel was built without a PNG library; textures are not written as PNG");
    bReported = true;
    (void)Texture;
    return false;
#else
    const char* Name = Texture->Name.Data();
    if (Texture->Format != 0)
    {
        Logf(LOG_WARN, "Texture '%s' is stored in format %u, not as 8-bit palette data; not exported", Name,
             Texture->Format);
        return false;
    }
    if (Texture->Mips.IsEmpty())
    {
        Logf(LOG_WARN, "Texture '%s' has no mip maps; not exported", Name);
        return false;
    }
    // Comes before the check because CanWriteMip reads the size of this mip map's DataArray.
    Texture->MipData(0);
    if (!CanWriteMip(Texture, Texture->Mips[0], Texture->USize, Texture->VSize, ""))
        return false;
    // WritePalettePng reads 256 colours through this pointer without a test of its own, so null
    // and objects of another class are turned away here.
    if (Texture->Palette == nullptr || !Texture->Palette->IsA(UPalette::ObjectClass))
    {
        Logf(LOG_WARN, "Texture '%s' has no palette; not exported", Name);
        return false;
    }
    // The extension is left out because the file names differ in their endings: Base.png, then
    // Base.mip1.png, Base.mip2.png and so on.
    const std::string Base = MakeExportPath(Folder.c_str(), Name, nullptr).Data();
    if (!WritePalettePng(Base + ".png", Texture, Texture->Mips[0], Texture->USize, Texture->VSize))
        return false;
    if (bAllMips && Texture->Mips.Size() > 1)
    {
        // A mip map that cannot be read or written is named; the ones before it are kept.
        Texture->LoadAllMips();
        for (uint32_t i = 1; i < Texture->Mips.Size(); ++i)
        {
            const FMipmap& Mip = Texture->Mips[i];
            const std::string Which = " at mip map " + std::to_string(i);
            // An empty mip map ends the loop without a log line, as the left test keeps
            // CanWriteMip from being called.
            if (Mip.DataArray.IsEmpty() || !CanWriteMip(Texture, Mip, Mip.USize, Mip.VSize, Which.c_str()))
                break;
            if (!WritePalettePng(Base + ".mip" + std::to_string(i) + ".png", Texture, Mip, Mip.USize, Mip.VSize))
                break;
        }
    }
    return true;
#endif
}

} // namespace kestrel_cli
