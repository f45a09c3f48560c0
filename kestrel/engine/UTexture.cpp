// Images: bitmaps, textures, palettes, fonts, scripted textures and shadow bitmaps.
#include "kestrel/engine/UTexture.h"

IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(UBitmap, "Bitmap", "Engine", 0x40, BITMAP_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(UTexture, "Texture", "Engine", 0x40, TEXTURE_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(UPalette, "Palette", "Engine", 0x40, PALETTE_FIELDS)
IMPLEMENT_NATIVE_CLASS(UFont, "Font", "Engine", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(UScriptedTexture, "ScriptedTexture", "Engine", 0x40, SCRIPTEDTEXTURE_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(UShadowBitMap, "ShadowBitMap", "Engine", 0, SHADOWBITMAP_FIELDS)
