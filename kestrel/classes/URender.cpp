// Rendering: the renderer and render device subsystems, render iterators, viewports and static
// light data.
#include "kestrel/classes/URender.h"

IMPLEMENT_NATIVE_CLASS(URenderBase, "RenderBase", "Engine", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(URenderDevice, "RenderDevice", "Engine", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(URenderIterator, "RenderIterator", "Engine", 0, RENDERITERATOR_FIELDS)
IMPLEMENT_NATIVE_CLASS(UViewport, "Viewport", "Engine", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(UStaticLightData, "StaticLightData", "Engine", 0x100, nullptr, 0)

URenderIterator::URenderIterator()
{
    MaxItems = -1;
    Index = -1;
}
