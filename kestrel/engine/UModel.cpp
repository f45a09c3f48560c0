// BSP models, the holder objects of their arrays, and polygon lists.
#include "kestrel/engine/UModel.h"

IMPLEMENT_NATIVE_CLASS(UModel, "Model", "Engine", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(UVectors, "Vectors", "Engine", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(UBspNodes, "BspNodes", "Engine", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(UBspSurfs, "BspSurfs", "Engine", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(UVerts, "Verts", "Engine", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(UPolys, "Polys", "Engine", 0x180, nullptr, 0)
