// The content classes: textures, sounds, music, primitives, models, levels and brushes.
#pragma once

#include "kestrel/engine/ABrush.h"
#include "kestrel/engine/UFire.h"
#include "kestrel/engine/ULevel.h"
#include "kestrel/engine/UModel.h"
#include "kestrel/engine/UMusic.h"
#include "kestrel/engine/UPrimitive.h"
#include "kestrel/engine/USound.h"
#include "kestrel/engine/UTexture.h"
