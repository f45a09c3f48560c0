// Navigation points and the path-network actors built on them.
#include "kestrel/classes/ANavigationPoint.h"

#include "kestrel/core/USystem.h"
#include "kestrel/object/UProperty.h"

// Binds the navigation classes to their string names and field lists, and adjusts three path-table
// properties once node defaults are loaded. The derived node classes write no override of that
// step, so they inherit it.
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(ANavigationPoint, "NavigationPoint", "Engine", 0, NAVIGATIONPOINT_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(AAutoLink, "AutoLink", "Engine", 0, AUTOLINK_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(AInventorySpot, "InventorySpot", "Engine", 0, INVENTORYSPOT_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(ALiftCenter, "LiftCenter", "Engine", 0, LIFTCENTER_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(ALiftExit, "LiftExit", "Engine", 0, LIFTEXIT_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(APlayerStart, "PlayerStart", "Engine", 0, PLAYERSTART_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(ATeleporter, "Teleporter", "Engine", 0, TELEPORTER_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(AWarpZoneMarker, "WarpZoneMarker", "Engine", 0x200, WARPZONEMARKER_FIELDS)

void ANavigationPoint::PostDefaultLoad()
{
    AActor::PostDefaultLoad();
    // A null GSystem counts as not Tessera, so the flags below are still added.
    if (GSystem && GSystem->bTesseraGame)
        return;
    // Properties are named by string, so the compiler won't catch a renamed array. VisNoReachPaths
    // gets no flag here.
    AddPropertyFlags("PrunedPaths", CPF_NoLevelText);
    AddPropertyFlags("upstreamPaths", CPF_NoLevelText);
    AddPropertyFlags("Paths", CPF_NoLevelText);
}
