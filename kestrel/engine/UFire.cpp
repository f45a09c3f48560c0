// The procedural textures of package Fire: fractal, fire, water, wave, wet and ice textures.
#include "kestrel/engine/UFire.h"

IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(UFractalTexture, "FractalTexture", "Fire", 0x1, FRACTALTEXTURE_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(UFireTexture, "FireTexture", "Fire", 0, FIRETEXTURE_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(UWaterTexture, "WaterTexture", "Fire", 0x1, WATERTEXTURE_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(UWaveTexture, "WaveTexture", "Fire", 0, WAVETEXTURE_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(UWetTexture, "WetTexture", "Fire", 0, WETTEXTURE_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(UIceTexture, "IceTexture", "Fire", 0, ICETEXTURE_FIELDS)
