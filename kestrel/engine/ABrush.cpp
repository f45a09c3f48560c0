// Brushes, movers and poly objects.
#include "kestrel/engine/ABrush.h"

IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(ABrush, "Brush", "Engine", 0, BRUSH_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(AMover, "Mover", "Engine", 0, MOVER_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(APolyObj, "PolyObj", "Engine", 0, POLYOBJ_FIELDS)
