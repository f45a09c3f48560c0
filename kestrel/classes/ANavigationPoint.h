// Navigation points and the path-network actors built on them.
#pragma once

#include "kestrel/classes/AActor.h"

// Declares the path-network node and seven special nodes that derive from it directly. The node
// holds fixed-size path tables, links to other nodes and cost values, and each special node adds a
// short list of its own. Because the special nodes are siblings, code holding an ANavigationPoint
// pointer sees just the shared entries and has to cast for the rest. As with the inventory
// classes, each list feeds both the class body and the IMPLEMENT line in the source file.
// ANavigationPoint also hooks the loading of defaults, and the special nodes inherit that hook.
#define NAVIGATIONPOINT_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                      \
    FIELD(FName, OwnerTeam)                                                                        \
    ARRAY(FName, ProscribedPaths, 4)                                                               \
    ARRAY(FName, ForcedPaths, 4)                                                                   \
    ARRAY(int32_t, UpstreamPaths, 16)                                                              \
    ARRAY(int32_t, Paths, 16)                                                                      \
    ARRAY(int32_t, PrunedPaths, 16)                                                                \
    ARRAY(ANavigationPoint*, VisNoReachPaths, 16)                                                  \
    FIELD(int32_t, VisitedWeight)                                                                  \
    FIELD(AActor*, RouteCache)                                                                     \
    FIELD(int32_t, BestPathWeight)                                                                 \
    FIELD(ANavigationPoint*, NextNavigationPoint)                                                  \
    FIELD(ANavigationPoint*, NextOrdered)                                                          \
    FIELD(ANavigationPoint*, PrevOrdered)                                                          \
    FIELD(ANavigationPoint*, StartPath)                                                            \
    FIELD(ANavigationPoint*, PreviousPath)                                                         \
    FIELD(int32_t, Cost)                                                                           \
    FIELD(int32_t, ExtraCost)                                                                      \
    FIELD(FString*, PathDescription)                                                               \
    FIELD(void*, EditorData)                                                                       \
    FIELD(int32_t, ForcedPathSize)                                                                 \
    FIELD(float, MaxPathDistance)                                                                  \
    FIELD(uint8_t, Taken)                                                                          \
    FIELD(uint8_t, bPlayerOnly)                                                                    \
    FIELD(uint8_t, bEndPoint)                                                                      \
    FIELD(uint8_t, bEndPointOnly)                                                                  \
    FIELD(uint8_t, bSpecialCost)                                                                   \
    FIELD(uint8_t, bOneWayPath)                                                                    \
    FIELD(uint8_t, bAutoBuilt)                                                                     \
    FIELD(uint8_t, bNoStrafeTo)                                                                    \
    FIELD(uint8_t, bNeverUseStrafing)                                                              \
    FIELD(uint8_t, bTwoWay)

// NextOrdered and PrevOrdered point in opposite directions, so taking a node out of that order
// means mending both neighbours: the earlier node's NextOrdered must go to the later node, and the
// later node's PrevOrdered to the earlier one. NextNavigationPoint has no backward partner, so
// finding a node's predecessor there means walking the chain from its front. The links are stored
// in the node itself, so a node has one position per chain.
class ANavigationPoint : public AActor
{
    DECLARE_NATIVE_CLASS(ANavigationPoint, AActor)
public:
    // UpstreamPaths, Paths, PrunedPaths and VisNoReachPaths have 16 elements each, indexes 0 to
    // 15, while ProscribedPaths and ForcedPaths have 4 names each. A 17th path has no place to go,
    // so code that fills a table must check for room first. The first three store int32_t numbers,
    // which cannot be followed as pointers, whereas VisNoReachPaths stores node pointers.
    NATIVE_FIELD_MEMBERS(NAVIGATIONPOINT_FIELDS)

    // After the actor step, the path tables are kept out of level text (except in Tessera).
    void PostDefaultLoad() override;
};

#define AUTOLINK_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                             \
    FIELD(FName, LinkTag)

// LinkTag is a name and not a pointer, so it holds no object by address, and code that wants the
// object has to look the name up.
class AAutoLink : public ANavigationPoint
{
    DECLARE_NATIVE_CLASS(AAutoLink, ANavigationPoint)
public:
    NATIVE_FIELD_MEMBERS(AUTOLINK_FIELDS)
};

#define INVENTORYSPOT_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                        \
    FIELD(AInventory*, MarkedItem)

// MarkedItem is the counterpart of MyMarker in AInventory. Setting one leaves the other as it was,
// so the pair has to be updated together.
class AInventorySpot : public ANavigationPoint
{
    DECLARE_NATIVE_CLASS(AInventorySpot, ANavigationPoint)
public:
    NATIVE_FIELD_MEMBERS(INVENTORYSPOT_FIELDS)
};

// The first five entries match LIFTEXIT_FIELDS in type, name and order, but the two lists are
// separate, so a change to a shared entry has to be made in both.
#define LIFTCENTER_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                           \
    FIELD(FName, LiftTag)                                                                          \
    FIELD(AMover*, MyLift)                                                                         \
    FIELD(FName, LiftTrigger)                                                                      \
    FIELD(ATrigger*, RecommendedTrigger)                                                           \
    FIELD(float, LastTriggerTime)                                                                  \
    FIELD(float, MaxZDiffAdd)                                                                      \
    FIELD(float, MaxDist2D)                                                                        \
    FIELD(FVector, LiftOffset)

// LiftTag is a name and MyLift a pointer, and the same holds for LiftTrigger and
// RecommendedTrigger. Assigning a name does not move the pointer beside it, so a changed tag needs
// a fresh lookup before the pointer is used.
class ALiftCenter : public ANavigationPoint
{
    DECLARE_NATIVE_CLASS(ALiftCenter, ANavigationPoint)
public:
    NATIVE_FIELD_MEMBERS(LIFTCENTER_FIELDS)
};

#define LIFTEXIT_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                             \
    FIELD(FName, LiftTag)                                                                          \
    FIELD(AMover*, MyLift)                                                                         \
    FIELD(FName, LiftTrigger)                                                                      \
    FIELD(ATrigger*, RecommendedTrigger)                                                           \
    FIELD(float, LastTriggerTime)

// Has no lift-specific base in common with ALiftCenter, so code that reads MyLift or
// LastTriggerTime from either kind of node has to cast to the right class first, even though the
// names are the same.
class ALiftExit : public ANavigationPoint
{
    DECLARE_NATIVE_CLASS(ALiftExit, ANavigationPoint)
public:
    NATIVE_FIELD_MEMBERS(LIFTEXIT_FIELDS)
};

// ALIAS makes bTeamOnly a second name for bTeamOnlyStart instead of a flag with its own value, so
// the list has six fields and not seven. It refers to an entry listed just before it, so renaming
// bTeamOnlyStart means changing the alias as well.
#define PLAYERSTART_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                          \
    FIELD(uint8_t, TeamNumber)                                                                     \
    FIELD(uint8_t, bSinglePlayerStart)                                                             \
    FIELD(uint8_t, bCoopStart)                                                                     \
    FIELD(uint8_t, bEnabled)                                                                       \
    FIELD(uint8_t, bTeamOnlyStart)                                                                 \
    ALIAS(bTeamOnly, bTeamOnlyStart)                                                               \
    FIELD(uint8_t, bNonTeamOnlyStart)

// bTeamOnlyStart and bNonTeamOnlyStart are separate bytes, so all four combinations can be stored,
// including both set, and code that reads them has to decide which one wins. TeamNumber is uint8_t
// and holds 0 to 255; storing -1 in it gives 255.
class APlayerStart : public ANavigationPoint
{
    DECLARE_NATIVE_CLASS(APlayerStart, ANavigationPoint)
public:
    NATIVE_FIELD_MEMBERS(PLAYERSTART_FIELDS)
};

// bEnabled also appears in PLAYERSTART_FIELDS but not in the shared node list. The two are
// unrelated members, and a check through an ANavigationPoint pointer needs a cast to the right
// class.
#define TELEPORTER_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                           \
    FIELD(FString*, URL)                                                                           \
    FIELD(FName, ProductRequired)                                                                  \
    FIELD(uint8_t, bChangesVelocity)                                                               \
    FIELD(uint8_t, bChangesYaw)                                                                    \
    FIELD(uint8_t, bReversesX)                                                                     \
    FIELD(uint8_t, bReversesY)                                                                     \
    FIELD(uint8_t, bReversesZ)                                                                     \
    FIELD(uint8_t, bEnabled)                                                                       \
    FIELD(FVector, TargetVelocity)                                                                 \
    FIELD(AActor*, TriggerActor)                                                                   \
    FIELD(AActor*, TriggerActor2)                                                                  \
    FIELD(float, LastUdpTime)                                                                      \
    FIELD(uint8_t, TeleportCount)                                                                  \
    FIELD(uint8_t, bBackup_Enabled)                                                                \
    FIELD(float, LastFired)

// bReversesX, bReversesY and bReversesZ are independent bytes, which allows eight combinations.
// bBackup_Enabled is stored apart from bEnabled, so writing one leaves the other alone.
// TeleportCount is uint8_t and returns to 0 after 255, so it cannot serve as a running total
// beyond that.
class ATeleporter : public ANavigationPoint
{
    DECLARE_NATIVE_CLASS(ATeleporter, ANavigationPoint)
public:
    NATIVE_FIELD_MEMBERS(TELEPORTER_FIELDS)
};

// TriggerActor and TriggerActor2 repeat names from TELEPORTER_FIELDS, but the classes are
// siblings, so each has its own pair.
#define WARPZONEMARKER_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                       \
    FIELD(AWarpZoneInfo*, markedWarpZone)                                                          \
    FIELD(AActor*, TriggerActor)                                                                   \
    FIELD(AActor*, TriggerActor2)

// markedWarpZone begins with a small letter, unlike MarkedItem in AInventorySpot. C++ names are
// case-sensitive, so code has to use this exact spelling.
class AWarpZoneMarker : public ANavigationPoint
{
    DECLARE_NATIVE_CLASS(AWarpZoneMarker, ANavigationPoint)
public:
    NATIVE_FIELD_MEMBERS(WARPZONEMARKER_FIELDS)
};
