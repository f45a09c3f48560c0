// Images: bitmaps, textures, palettes, fonts, scripted textures and shadow bitmaps.
#pragma once

#include "kestrel/classes/NativeFields.h"

// Declares the image classes and the lists of script-visible fields they are built from. Each list
// is used twice, once inside its class to make the members and once where the class is registered,
// so both see the same names and types. Values such as Format, Palette, USize and VSize are not
// set by the texture loader's own statements; it reads the property list before the mip maps, and
// export then combines the two. Data that does not fit a script property, such as mip records,
// palette colours and font pages, sits in plain members beside the lists.
#define BITMAP_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                               \
    FIELD(uint32_t, Format)                                                                        \
    FIELD(UPalette*, Palette)                                                                      \
    FIELD(uint8_t, UBits)                                                                          \
    FIELD(uint8_t, VBits)                                                                          \
    FIELD(int32_t, USize)                                                                          \
    FIELD(int32_t, VSize)                                                                          \
    FIELD(int32_t, UClamp)                                                                         \
    FIELD(int32_t, VClamp)                                                                         \
    FIELD(FColor, MipZero)                                                                         \
    FIELD(FColor, MaxColor)                                                                        \
    ARRAY(int32_t, InternalTime, 2)

// Common base of the texture classes. Since its Load is empty, a derived class that has data must
// read the property list itself, as UTexture::Load does; calling up to this one would read
// nothing.
class UBitmap : public UObject
{
    DECLARE_NATIVE_CLASS(UBitmap, UObject)
public:
    // Makes one member for each FIELD or ARRAY entry of the list. A new field belongs in the list
    // rather than beside it, otherwise the registration does not learn of it.
    NATIVE_FIELD_MEMBERS(BITMAP_FIELDS)

    // A bitmap stores nothing of its own: not even a property list is read.
    void Load() override;
};

// One mip map of a texture: its size in pixels and its pixel bytes. The pixels of a texture
// read from a package file in memory stay there until they are asked for (UTexture::MipData):
// loading a texture that only a default value names then copies nothing.
struct FMipmap
{
    int32_t USize = 0;
    int32_t VSize = 0;
    basalt::Array<uint8_t> DataArray;
    uint32_t PendingPos = 0;    // file position of pixels not yet in DataArray
    uint32_t PendingSize = 0;   // their count; 0 when DataArray holds them all
};

// An entry gives a type and a name, and ARRAY adds a length, as in the six footstep sounds. ALIAS
// has no type: it pairs CompFormat with DecompFormat, the entry just before it. The flags are
// whole bytes rather than bits, except bFractical, which takes 32 bits. Changing a type here
// changes both the member and what is registered for it.
#define TEXTURE_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                              \
    FIELD(UTexture*, BumpMap)                                                                      \
    FIELD(UTexture*, DetailTexture)                                                                \
    FIELD(UTexture*, MacroTexture)                                                                 \
    FIELD(float, Diffuse)                                                                          \
    FIELD(float, Specular)                                                                         \
    FIELD(float, Alpha)                                                                            \
    FIELD(float, DrawScale)                                                                        \
    FIELD(float, Friction)                                                                         \
    FIELD(float, MipMult)                                                                          \
    ARRAY(USound*, FootstepSound, 6)                                                               \
    FIELD(USound*, HitSound)                                                                       \
    FIELD(uint8_t, bInvisible)                                                                     \
    FIELD(uint8_t, bMasked)                                                                        \
    FIELD(uint8_t, bTransparent)                                                                   \
    FIELD(uint8_t, bNotSolid)                                                                      \
    FIELD(uint8_t, bEnvironment)                                                                   \
    FIELD(uint8_t, bSemisolid)                                                                     \
    FIELD(uint8_t, bModulate)                                                                      \
    FIELD(uint8_t, bFakeBackdrop)                                                                  \
    FIELD(uint8_t, bTwoSided)                                                                      \
    FIELD(uint8_t, bAutoUPan)                                                                      \
    FIELD(uint8_t, bAutoVPan)                                                                      \
    FIELD(uint8_t, bNoSmooth)                                                                      \
    FIELD(uint8_t, bBigWavy)                                                                       \
    FIELD(uint8_t, bSmallWavy)                                                                     \
    FIELD(uint8_t, bWaterWavy)                                                                     \
    FIELD(uint8_t, bCloudWavy)                                                                     \
    FIELD(uint8_t, bLowShadowDetail)                                                               \
    FIELD(uint8_t, bNoMerge)                                                                       \
    FIELD(uint8_t, bAlphaBlend)                                                                    \
    FIELD(uint8_t, bUseHeightMap)                                                                  \
    FIELD(uint8_t, bDirtyShadows)                                                                  \
    FIELD(uint8_t, bHighLedge)                                                                     \
    FIELD(uint8_t, bSpecialLit)                                                                    \
    FIELD(uint8_t, bGouraud)                                                                       \
    FIELD(uint8_t, bUnlit)                                                                         \
    FIELD(uint8_t, bHighShadowDetail)                                                              \
    FIELD(uint8_t, bPortal)                                                                        \
    FIELD(uint8_t, bMirrored)                                                                      \
    FIELD(uint8_t, bX2)                                                                            \
    FIELD(uint8_t, bX3)                                                                            \
    FIELD(uint8_t, bX4)                                                                            \
    FIELD(uint8_t, bX5)                                                                            \
    FIELD(uint8_t, bX6)                                                                            \
    FIELD(uint8_t, bX7)                                                                            \
    FIELD(uint8_t, bHighColorQuality)                                                              \
    FIELD(uint8_t, bHighTextureQuality)                                                            \
    FIELD(uint8_t, bRealtime)                                                                      \
    FIELD(uint8_t, bParametric)                                                                    \
    FIELD(uint8_t, bRealtimeChanged)                                                               \
    FIELD(uint8_t, bHasComp)                                                                       \
    FIELD(int32_t, bFractical)                                                                     \
    FIELD(uint32_t, LODSet)                                                                        \
    FIELD(UTexture*, AnimNext)                                                                     \
    FIELD(UTexture*, AnimCurrent)                                                                  \
    FIELD(uint8_t, PrimeCount)                                                                     \
    FIELD(uint8_t, PrimeCurrent)                                                                   \
    FIELD(float, MinFrameRate)                                                                     \
    FIELD(float, MaxFrameRate)                                                                     \
    FIELD(float, Accumulator)                                                                      \
    FIELD(int32_t, DecompFormat)                                                                   \
    ALIAS(CompFormat, DecompFormat)                                                                \
    FIELD(int32_t, SurfaceType)                                                                    \
    FIELD(int32_t, UClampMode)                                                                     \
    FIELD(int32_t, VClampMode)                                                                     \
    FIELD(UObject*, PaletteTransform)                                                              \
    FIELD(void*, TextureHandle)                                                                    \
    FIELD(uint8_t, TextureMaterial)

class UTexture : public UBitmap
{
    DECLARE_NATIVE_CLASS(UTexture, UBitmap)
public:
    // These come on top of the bitmap fields, which a texture inherits. ExportToFile takes the
    // format, size and palette from those inherited members.
    NATIVE_FIELD_MEMBERS(TEXTURE_FIELDS)

    // The mip maps read from the package. The script declares Mips and CompMips as dynamic
    // arrays, whose values are pointers to arrays of script values: binding them here would
    // make those values overwrite the records, so they are laid out as script properties.
    basalt::Array<FMipmap> Mips;
    basalt::Array<FMipmap> DecompMips;

    // File position of the first mip map record; 0 until Load finds one.
    uint32_t MipRecordsOffset = 0;

    // Reads the property list, the mip count and the first mip map; the other records stay
    // empty.
    void Load() override;
    // Reads the other mip maps too (and the first one's pixels), from the package stream,
    // leaving its position as it was.
    // False when the texture was not loaded from a package or its records run past its data.
    bool LoadAllMips();
    // The pixels of mip map Index (which must exist), read from the package first when they
    // are still there.
    const basalt::Array<uint8_t>& MipData(uint32_t Index);
    // The same pixels where they lie in the package file in memory when they are still there
    // (nothing is copied and the mip map stays as it is), else MipData's; Size is their count.
    const uint8_t* MipPixels(uint32_t Index, uint32_t& Size);
    // Writes the first mip map as an 8-bit Windows bitmap; Type must be "bmp" in any case.
    bool ExportToFile(const char* Dir, const char* Type) override;
};

// The script declares Colors as a dynamic array (a pointer to script values): it is laid out
// as a script property, and the colours read from the package stay in the native member.
#define PALETTE_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)

// The colour table of 8-bit textures. Its storage is a fixed array that starts out zeroed, so a
// palette that stores fewer than 256 colours, or whose count is refused, can still be indexed with
// any pixel byte; the entries that were not read are zero.
class UPalette : public UObject
{
    DECLARE_NATIVE_CLASS(UPalette, UObject)
public:
    // The list is empty, so this adds no members; it keeps the class in the same form as the
    // others, whose registration takes a field list.
    NATIVE_FIELD_MEMBERS(PALETTE_FIELDS)
    FColor Colors[256] = {};

    // Reads the property list and up to 256 colours.
    void Load() override;
};

// A list of pages, each joining a texture to the character cells on it. The font holds a reference
// to each page's texture and owns the cell arrays, and gives both up in its destructor. Copying a
// page copies the bare pointers, so no second owner may release them.
class UFont : public UObject
{
    DECLARE_NATIVE_CLASS(UFont, UObject)
public:
    // One character cell on a page texture.
    struct FFontCharInfo
    {
        // The four values are stored in this order, 32 bits each, so a cell takes 16 bytes in the
        // package. Another member read from the data would need the loader's byte count per cell
        // changed too.
        int32_t StartU = 0;
        int32_t StartV = 0;
        int32_t USize = 0;
        int32_t VSize = 0;
    };

    // One page: its texture and the cells on it (owned).
    struct FFontTexture
    {
        // Null when the page's reference gave no object; the page is kept all the same, so users
        // must test it.
        UTexture* Texture = nullptr;
        // Made with new for each page by Load and deleted by the font. A page without characters
        // has an empty array here, not null.
        basalt::Array<FFontCharInfo>* Characters = nullptr;
    };

    // Pages stay in stored order, so a page's index is its place in the package. The count is one
    // byte, which limits a load to 255 pages, and the list is shorter than declared when a page's
    // character count was refused.
    basalt::Array<FFontTexture> Textures;

    UFont();
    // Needed because neither the page struct nor the array holding it releases what the pointers
    // refer to.
    ~UFont() override;
    // Reads the property list, a page count of one byte, and then for each page a texture
    // reference, a character count and the cells. Loading ends at the first page whose count
    // cannot fit.
    void Load() override;
};

// INTERNAL entries give a name alone, with no type. PortalInfo is a block of 60 bytes, and the
// void pointers have no object type that a reader of this list could rely on.
#define SCRIPTEDTEXTURE_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                      \
    FIELD(uint8_t, bUse32BitFormat)                                                                \
    FIELD(uint8_t, bConstantRender)                                                                \
    FIELD(uint8_t, bClearScreen)                                                                   \
    FIELD(uint8_t, bDrawFrame)                                                                     \
    FIELD(uint8_t, DrawStyle)                                                                      \
    FIELD(uint8_t, DrawOpacity)                                                                    \
    FIELD(AActor*, NotifyActor)                                                                    \
    FIELD(UTexture*, SourceTexture)                                                                \
    FIELD(void*, LocalSourceBitmap)                                                                \
    FIELD(void*, PaletteMap)                                                                       \
    FIELD(float, LocalTime)                                                                        \
    FIELD(void*, PortalPtr)                                                                        \
    ARRAY(uint8_t, PortalInfo, 60)                                                                 \
    INTERNAL(Junk1)                                                                                \
    INTERNAL(Junk2)                                                                                \
    INTERNAL(Junk3)

// Loads and exports through UTexture without changes. When the first mip map stores no pixels,
// export refuses it with a message instead of writing an empty image.
class UScriptedTexture : public UTexture
{
    DECLARE_NATIVE_CLASS(UScriptedTexture, UTexture)
public:
    NATIVE_FIELD_MEMBERS(SCRIPTEDTEXTURE_FIELDS)
};

// The direction is held by value while the actor is a pointer. Despite its prefix, bIsValid takes
// 32 bits, unlike the byte flags of the texture list.
#define SHADOWBITMAP_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                         \
    FIELD(AActor*, ProjectingActor)                                                                \
    FIELD(FRotator, ProjectDirection)                                                              \
    FIELD(uint8_t, Gradience)                                                                      \
    FIELD(uint8_t, Softness)                                                                       \
    FIELD(uint8_t, StaticLevel)                                                                    \
    FIELD(float, ShadowScale)                                                                      \
    FIELD(int32_t, bIsValid)

// Adds fields alone: loading, the later mip maps and export are those of UTexture, so a change
// there reaches this class as well.
class UShadowBitMap : public UTexture
{
    DECLARE_NATIVE_CLASS(UShadowBitMap, UTexture)
public:
    NATIVE_FIELD_MEMBERS(SHADOWBITMAP_FIELDS)
};
