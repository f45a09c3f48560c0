// The drawing canvas.
#include "kestrel/classes/UCanvas.h"

// Registers the canvas and starts DrawColor at 255 in all four channels.
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(UCanvas, "Canvas", "Engine", 0, CANVAS_FIELDS)

UCanvas::UCanvas()
{
    DrawColor = FColor{255, 255, 255, 255};
}
