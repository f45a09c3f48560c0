// Music.
#include "kestrel/engine/UMusic.h"

IMPLEMENT_NATIVE_CLASS(UMusic, "Music", "Core", 0x140, nullptr, 0)
