// Rendering: the renderer and render device subsystems, render iterators, viewports and static
// light data.
#pragma once

#include "kestrel/classes/UEngine.h"

// Declares the rendering classes, three of which consist of the class macro alone. The render
// iterator takes its members from a field list shared with the source file, and the viewport adds
// plain members with their own defaults.
class URenderBase : public USubsystem
{
    DECLARE_NATIVE_CLASS(URenderBase, USubsystem)
};

class URenderDevice : public USubsystem
{
    DECLARE_NATIVE_CLASS(URenderDevice, USubsystem)
};

#define RENDERITERATOR_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                       \
    FIELD(int32_t, MaxItems)                                                                       \
    FIELD(int32_t, Index)                                                                          \
    FIELD(APlayerPawn*, Observer)                                                                  \
    FIELD(AActor*, Frame)

// The constructor sets MaxItems and Index to -1, so a new iterator does not start at position 0;
// it does not assign Observer or Frame.
class URenderIterator : public UObject
{
    DECLARE_NATIVE_CLASS(URenderIterator, UObject)
public:
    NATIVE_FIELD_MEMBERS(RENDERITERATOR_FIELDS)

    URenderIterator();
};

class UViewport : public UPlayer
{
    DECLARE_NATIVE_CLASS(UViewport, UPlayer)
public:
    // Viewport state bound to no script property.
    int32_t ViewportInfo1 = 0;
    int32_t ViewportInfo2 = 0;
    int32_t ViewportInfo3 = 32;
    int32_t ViewportInfo4 = 60;
};

class UStaticLightData : public UObject
{
    DECLARE_NATIVE_CLASS(UStaticLightData, UObject)
};
