// Pawns: the actors that players and creatures move.
#include "kestrel/classes/APawn.h"

#include "kestrel/core/USystem.h"
#include "kestrel/object/UProperty.h"

// Registers the pawn class with its field list, then withholds two region properties from level
// text once defaults are loaded, depending on the game.
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(APawn, "Pawn", "Engine", 0, PAWN_FIELDS)

void APawn::PostDefaultLoad()
{
    AActor::PostDefaultLoad();
    // A null GSystem counts as not Tessera, so the flags are still added.
    if (GSystem && GSystem->bTesseraGame)
        return;
    AddPropertyFlags("FootRegion", CPF_NoLevelText);
    AddPropertyFlags("HeadRegion", CPF_NoLevelText);
}
