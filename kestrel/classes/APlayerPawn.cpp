// Player pawns and cameras.
#include "kestrel/classes/APlayerPawn.h"

// Implements both classes natively, pairing each with its header's field list.
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(APlayerPawn, "PlayerPawn", "Engine", 0, PLAYERPAWN_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(ACamera, "Camera", "Engine", 0x8, CAMERA_FIELDS)
