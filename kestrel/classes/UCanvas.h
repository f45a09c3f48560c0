// The drawing canvas.
#pragma once

#include "kestrel/classes/NativeFields.h"

// Declares the native canvas from one field list that supplies both its C++ members and the rows
// binding script properties to them. The class body expands the list for the members and
// UCanvas.cpp expands it again for the rows, so script and native code share the same storage.
// Members start at zero or null, and the constructor then overrides DrawColor alone. An entry's
// name is also the text of its script property name, so renaming a member changes which property
// it binds.
#define CANVAS_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                               \
    FIELD(UFont*, Font)                                                                            \
    FIELD(float, SpaceX)                                                                           \
    FIELD(float, SpaceY)                                                                           \
    FIELD(float, OrgX)                                                                             \
    FIELD(float, OrgY)                                                                             \
    FIELD(float, ClipX)                                                                            \
    FIELD(float, ClipY)                                                                            \
    FIELD(float, CurX)                                                                             \
    FIELD(float, CurY)                                                                             \
    FIELD(float, Z)                                                                                \
    FIELD(uint32_t, Style)                                                                         \
    FIELD(float, CurYL)                                                                            \
    FIELD(FColor, DrawColor)                                                                       \
    FIELD(uint8_t, bCenter)                                                                        \
    FIELD(uint8_t, bNoSmooth)                                                                      \
    FIELD(uint8_t, bUseOffset)                                                                     \
    FIELD(uint8_t, bUseFlatZ)                                                                      \
    FIELD(int32_t, SizeX)                                                                          \
    FIELD(int32_t, SizeY)                                                                          \
    FIELD(UFont*, SmallFont)                                                                       \
    FIELD(UFont*, MedFont)                                                                         \
    FIELD(UFont*, BigFont)                                                                         \
    FIELD(UFont*, LargeFont)                                                                       \
    FIELD(UViewport*, Viewport)                                                                    \
    FIELD(int32_t, FramePtr)                                                                       \
    FIELD(int32_t, RenderPtr)                                                                      \
    FIELD(FCoords, RenderCoords)                                                                   \
    FIELD(float, AlphaScale)                                                                       \
    FIELD(UFont*, RuneMedFont)                                                                     \
    FIELD(UFont*, CredsFont)                                                                       \
    FIELD(UFont*, ButtonFont)

// FramePtr and RenderPtr are 32-bit integers despite their names, so neither can hold a 64-bit
// address.
class UCanvas : public UObject
{
    DECLARE_NATIVE_CLASS(UCanvas, UObject)
public:
    // The fonts and Viewport start null and must be set before they are dereferenced. The four
    // flags from bCenter to bUseFlatZ take one byte each, so together they fill four bytes and
    // SizeX follows without padding. RenderCoords is held inline as four FVectors, 4 * 12 = 48
    // bytes.
    NATIVE_FIELD_MEMBERS(CANVAS_FIELDS)

    UCanvas();
};
