// The procedural textures of package Fire: fractal, fire, water, wave, wet and ice textures.
#pragma once

#include "kestrel/engine/UTexture.h"

// Declares the state of the six procedural texture classes, each from a field list macro and a
// short class body. A list names its fields once and takes the macros to apply to them as
// parameters: NATIVE_FIELD_MEMBERS expands it here into members, and
// IMPLEMENT_NATIVE_CLASS_WITH_FIELDS in UFire.cpp receives the same list to register the class.
// Fire, water and ice textures build on UFractalTexture, while wave and wet textures build on
// UWaterTexture and so carry its state too. The class bodies hold no update or drawing code, only
// the fields such code would work on.
#define FRACTALTEXTURE_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                       \
    FIELD(int32_t, UMask)                                                                          \
    FIELD(int32_t, VMask)                                                                          \
    FIELD(int32_t, LightOutput)                                                                    \
    FIELD(int32_t, SoundOutput)                                                                    \
    FIELD(int32_t, GlobalPhase)                                                                    \
    FIELD(uint8_t, DrawPhase)                                                                      \
    FIELD(uint8_t, AuxPhase)                                                                       \
    FIELD(uint8_t, bHasInit)

// Common base of the other five classes, so a field added to its list becomes part of each of them
// and can shift the place of their own fields. A name added here that a derived list also uses
// would be hidden in that derived class, leaving two separate members.
class UFractalTexture : public UTexture
{
    // The second argument has to name the same base as the class line above, so change both
    // together when the parent changes.
    DECLARE_NATIVE_CLASS(UFractalTexture, UTexture)
public:
    // The access label stands after the class macro, so these members are public whatever access
    // that macro ends with.
    NATIVE_FIELD_MEMBERS(FRACTALTEXTURE_FIELDS)
};

// The four parameters must stay even though ALIAS and INTERNAL go unused, because a macro passed
// to shared code has to accept the arguments that code gives it. Every entry but the last ends in
// a backslash; a new last entry needs one added to the line before it, and a line comment inside
// the list would swallow the entries after it.
#define FIRETEXTURE_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                          \
    FIELD(uint32_t, SparkType)                                                                     \
    FIELD(uint8_t, RenderHeat)                                                                     \
    FIELD(uint8_t, bRising)                                                                        \
    FIELD(uint8_t, FX_Heat)                                                                        \
    FIELD(uint8_t, FX_Size)                                                                        \
    FIELD(uint8_t, FX_AuxSize)                                                                     \
    FIELD(uint8_t, FX_Area)                                                                        \
    FIELD(uint8_t, FX_Frequency)                                                                   \
    FIELD(uint8_t, FX_Phase)                                                                       \
    FIELD(uint8_t, FX_HorizSpeed)                                                                  \
    FIELD(uint8_t, FX_VertSpeed)                                                                   \
    FIELD(uint32_t, DrawMode)                                                                      \
    FIELD(int32_t, SparksLimit)                                                                    \
    FIELD(int32_t, NumSparks)                                                                      \
    FIELD(basalt::Array<uint8_t>*, Sparks)                                                         \
    FIELD(int32_t, OldRenderHeat)                                                                  \
    ARRAY(uint8_t, RenderTable, 1028)                                                              \
    FIELD(uint8_t, StarStatus)                                                                     \
    FIELD(uint8_t, PenDownX)                                                                       \
    FIELD(uint8_t, PenDownY)

// Sparks is a pointer, so copying the member's bytes makes two objects refer to one array, whereas
// RenderTable lies in the object and is copied with it. OldRenderHeat is a signed 32-bit value
// while RenderHeat is one byte: a value such as -1 in the former can never equal the latter.
class UFireTexture : public UFractalTexture
{
    DECLARE_NATIVE_CLASS(UFireTexture, UFractalTexture)
public:
    NATIVE_FIELD_MEMBERS(FIRETEXTURE_FIELDS)
};

// Some names, such as FX_Phase, FX_Size and RenderTable, also stand in the fire list. They do not
// clash because the two classes are siblings, but moving one into the fractal list means removing
// it from both.
#define WATERTEXTURE_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                         \
    FIELD(uint8_t, DropType)                                                                       \
    FIELD(uint8_t, WaveAmp)                                                                        \
    FIELD(uint8_t, FX_Frequency)                                                                   \
    FIELD(uint8_t, FX_Phase)                                                                       \
    FIELD(uint8_t, FX_Amplitude)                                                                   \
    FIELD(uint8_t, FX_Speed)                                                                       \
    FIELD(uint8_t, FX_Radius)                                                                      \
    FIELD(uint8_t, FX_Size)                                                                        \
    FIELD(uint8_t, FX_Depth)                                                                       \
    FIELD(uint32_t, FX_Time)                                                                       \
    FIELD(int32_t, NumDrops)                                                                       \
    ARRAY(uint8_t, Drops, 2048)                                                                    \
    FIELD(int32_t, SourceFields)                                                                   \
    ARRAY(uint8_t, RenderTable, 1028)                                                              \
    ARRAY(uint8_t, WaterTable, 1536)                                                               \
    FIELD(uint32_t, WaterParity)                                                                   \
    FIELD(int32_t, OldWaveAmp)

// The three byte tables take 2048 + 1028 + 1536 = 4612 bytes in every object, wave and wet
// textures included. Changing a table's length changes the size of all three classes.
class UWaterTexture : public UFractalTexture
{
    DECLARE_NATIVE_CLASS(UWaterTexture, UFractalTexture)
public:
    NATIVE_FIELD_MEMBERS(WATERTEXTURE_FIELDS)
};

// All four settings are single bytes, so a larger number is reduced modulo 256 when stored: 300
// becomes 44. Clamp before assigning where that matters.
#define WAVETEXTURE_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                          \
    FIELD(uint8_t, BumpMapLight)                                                                   \
    FIELD(uint8_t, BumpMapAngle)                                                                   \
    FIELD(uint8_t, PhongRange)                                                                     \
    FIELD(uint8_t, PhongSize)

// Adds only settings to the water state; the drops and tables it works with are the inherited
// ones, so changes to the water list reach this class without an edit here.
class UWaveTexture : public UWaterTexture
{
    DECLARE_NATIVE_CLASS(UWaveTexture, UWaterTexture)
public:
    NATIVE_FIELD_MEMBERS(WAVETEXTURE_FIELDS)
};

// The two texture entries are pointers, but LocalSourceBitmap is a 32-bit integer and cannot hold
// an address on a 64-bit build.
#define WETTEXTURE_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                           \
    FIELD(UTexture*, SourceTexture)                                                                \
    FIELD(UTexture*, OldSourceTex)                                                                 \
    FIELD(int32_t, LocalSourceBitmap)

class UWetTexture : public UWaterTexture
{
    DECLARE_NATIVE_CLASS(UWetTexture, UWaterTexture)
public:
    NATIVE_FIELD_MEMBERS(WETTEXTURE_FIELDS)
};

// UDisplace and VDisplace are floats, while OldUDisplace and OldVDisplace are integers. Assigning
// one to the other drops the fraction, so 2.75 is kept as 2; compare the two only after the same
// conversion, or an unchanged value looks different.
#define ICETEXTURE_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                           \
    FIELD(UTexture*, GlassTexture)                                                                 \
    FIELD(UTexture*, SourceTexture)                                                                \
    FIELD(uint32_t, PanningStyle)                                                                  \
    FIELD(uint32_t, TimeMethod)                                                                    \
    FIELD(uint8_t, HorizPanSpeed)                                                                  \
    FIELD(uint8_t, VertPanSpeed)                                                                   \
    FIELD(uint8_t, Frequency)                                                                      \
    FIELD(uint8_t, Amplitude)                                                                      \
    FIELD(uint32_t, MoveIce)                                                                       \
    FIELD(float, MasterCount)                                                                      \
    FIELD(float, UDisplace)                                                                        \
    FIELD(float, VDisplace)                                                                        \
    FIELD(float, UPosition)                                                                        \
    FIELD(float, VPosition)                                                                        \
    FIELD(float, TickAccu)                                                                         \
    FIELD(int32_t, OldUDisplace)                                                                   \
    FIELD(int32_t, OldVDisplace)                                                                   \
    FIELD(UTexture*, OldGlassTex)                                                                  \
    FIELD(UTexture*, OldSourceTex)                                                                 \
    FIELD(int32_t, LocalSource)                                                                    \
    FIELD(int32_t, ForceRefresh)

// Derives from the fractal class directly, not from the water class, so it has none of the water
// tables. Its SourceTexture and OldSourceTex are therefore separate from the members of the same
// names in UWetTexture, and code for one class cannot reach the other's through a shared base.
class UIceTexture : public UFractalTexture
{
    DECLARE_NATIVE_CLASS(UIceTexture, UFractalTexture)
public:
    NATIVE_FIELD_MEMBERS(ICETEXTURE_FIELDS)
};
