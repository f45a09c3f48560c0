// Sounds.
#include "kestrel/engine/USound.h"

IMPLEMENT_NATIVE_CLASS(USound, "Sound", "Engine", 0x140, nullptr, 0)
