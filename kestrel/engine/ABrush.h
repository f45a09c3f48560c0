// Brushes, movers and poly objects.
#pragma once

#include "basalt/FileStream.h"
#include "kestrel/classes/AActor.h"

// Declares three actor classes whose data fields come from macro lists instead of written-out
// members. A list is a macro that takes handler macros and applies them to types and names, so the
// same list feeds the members declared here and the class registration in ABrush.cpp, and the two
// stay in step. ABrush adds the writing of an actor's brush as level text; AMover and APolyObj
// derive from it and add only fields. FTextOut is used here just by reference, so naming it is
// enough, but code that calls the buffer form needs kestrel/core/TextOut.h.
class FTextOut;

// An entry is FIELD(type, name), with no comma or semicolon between entries; the handler passed in
// decides what it turns into. Adding one entry here reaches both the class and its registration.
// This list uses neither ARRAY, ALIAS nor INTERNAL, but the parameters have to stay, because the
// same macro is handed all three lists and calls them alike. Each line but the last ends in a
// backslash, so an entry added after bColored needs one on bColored's line. A // comment inside
// the list would swallow the entries after it, since lines are joined before comments are removed.
#define BRUSH_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                                \
    FIELD(uint32_t, CsgOper)                                                                       \
    FIELD(UObject*, UnusedLightMesh)                                                               \
    FIELD(FVector, PostPivot)                                                                      \
    FIELD(FScale, MainScale)                                                                       \
    FIELD(FScale, PostScale)                                                                       \
    FIELD(FScale, TempScale)                                                                       \
    FIELD(FColor, BrushColor)                                                                      \
    FIELD(int32_t, PolyFlags)                                                                      \
    FIELD(uint32_t, bColored)

// The Brush pointer that the export methods read is not in BRUSH_FIELDS; it comes with AActor,
// which is why the static forms can take an actor that is no ABrush. Code that writes several
// actors into one FTextOut calls the buffer form and flushes once at the end, since only the
// stream form flushes by itself. For a model named Model12 the block opens with "Begin Brush
// Name=Model12", goes on with the polygon list and closes with "End Brush". A null actor or stream
// gives false without a log line, unlike a missing model, which is logged.
class ABrush : public AActor
{
    // The second argument repeats the base class from the class line by hand, so the two have to
    // change together. The other half of this declaration is the
    // IMPLEMENT_NATIVE_CLASS_WITH_FIELDS line in ABrush.cpp, which passes the name "Brush",
    // without the leading A, and the package "Engine".
    DECLARE_NATIVE_CLASS(ABrush, AActor)
public:
    // BRUSH_FIELDS is passed without parentheses, so it is not expanded until NATIVE_FIELD_MEMBERS
    // calls it with its own handlers. FIELD(FVector, PostPivot), for example, then becomes an
    // FVector member named PostPivot. There is no semicolon here or between the entries, so the
    // handlers have to supply them. A member written by hand next to this line would compile, but
    // it would be absent from the list that ABrush.cpp registers.
    NATIVE_FIELD_MEMBERS(BRUSH_FIELDS)

    // Brushes are written only inside their level's text.
    bool ExportToFile(const char* Dir, const char* Type) override;

    // Writes the brush block of level text: the name of the actor's Brush model and the
    // model's polygon list. An actor without a model writes nothing and one without a polygon
    // list only the block's first and last lines, each with a line in the log. False when a
    // write failed.
    bool ExportToLevelText(basalt::FileStreamOut* Out);
    // The same for any actor whose Brush is set.
    static bool ExportBrushOf(AActor* Actor, basalt::FileStreamOut* Out);
    // The same into the level's text buffer; false when a write has failed so far.
    static bool ExportBrushOf(AActor* Actor, FTextOut& Text);
};

// ARRAY(type, name, count) is for members of a fixed length. MoveTime, KeyPos, KeyRot and
// InterpolateEvent have 16 entries, so their valid indexes are 0 to 15, while KeyNum, PrevKeyNum
// and NumKeys are bytes that can hold up to 255: their type alone sets no such limit. Handler
// arguments are split at commas, so basalt::Array<uint32_t> works as a type because it contains
// none; a template type with two arguments would be read as an extra argument and needs a typedef
// first.
#define MOVER_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                                \
    FIELD(uint32_t, MoverEncroachType)                                                             \
    FIELD(uint32_t, MoverGlideType)                                                                \
    FIELD(int32_t, bUseShortestRotation)                                                           \
    FIELD(uint32_t, BumpType)                                                                      \
    FIELD(uint8_t, KeyNum)                                                                         \
    FIELD(uint8_t, PrevKeyNum)                                                                     \
    FIELD(uint8_t, NumKeys)                                                                        \
    FIELD(uint8_t, WorldRaytraceKey)                                                               \
    FIELD(uint32_t, BrushRaytraceKey)                                                              \
    ARRAY(float, MoveTime, 16)                                                                     \
    FIELD(float, StayOpenTime)                                                                     \
    FIELD(float, OtherTime)                                                                        \
    FIELD(int32_t, EncroachDamage)                                                                 \
    FIELD(uint8_t, bTriggerOnceOnly)                                                               \
    FIELD(uint8_t, bSlave)                                                                         \
    FIELD(uint8_t, bUseTriggered)                                                                  \
    FIELD(uint8_t, bDamageTriggered)                                                               \
    FIELD(uint8_t, bDynamicLightMover)                                                             \
    FIELD(uint8_t, bDirectionalPushOff)                                                            \
    FIELD(uint8_t, bAdvancedCamUpdate)                                                             \
    FIELD(uint8_t, bUseGoodCollision)                                                              \
    FIELD(FName, PlayerBumpEvent)                                                                  \
    FIELD(FName, BumpEvent)                                                                        \
    FIELD(AActor*, SavedTrigger)                                                                   \
    FIELD(float, DamageThreshold)                                                                  \
    FIELD(int32_t, NumTriggerEvents)                                                               \
    FIELD(AMover*, Leader)                                                                         \
    FIELD(AMover*, Follower)                                                                       \
    FIELD(FName, ReturnGroup)                                                                      \
    FIELD(float, DelayTime)                                                                        \
    FIELD(USound*, OpeningSound)                                                                   \
    FIELD(USound*, OpenedSound)                                                                    \
    FIELD(USound*, ClosingSound)                                                                   \
    FIELD(USound*, ClosedSound)                                                                    \
    FIELD(USound*, MoveAmbientSound)                                                               \
    ARRAY(FVector, KeyPos, 16)                                                                     \
    ARRAY(FRotator, KeyRot, 16)                                                                    \
    FIELD(FVector, BasePos)                                                                        \
    FIELD(FVector, OldPos)                                                                         \
    FIELD(FVector, OldPrePivot)                                                                    \
    FIELD(FVector, SavedPos)                                                                       \
    FIELD(FRotator, BaseRot)                                                                       \
    FIELD(FRotator, OldRot)                                                                        \
    FIELD(FRotator, SavedRot)                                                                      \
    FIELD(basalt::Array<uint32_t>, NotifyLightMaps)                                                \
    FIELD(ANavigationPoint*, MyMarker)                                                             \
    FIELD(AActor*, TriggerActor)                                                                   \
    FIELD(AActor*, TriggerActor2)                                                                  \
    FIELD(APawn*, WaitingPawn)                                                                     \
    FIELD(uint8_t, bOpening)                                                                       \
    FIELD(uint8_t, bDelaying)                                                                      \
    FIELD(uint8_t, bPlayerOnly)                                                                    \
    FIELD(ATrigger*, RecommendedTrigger)                                                           \
    FIELD(FVector, SimOldPos)                                                                      \
    FIELD(int32_t, SimOldRotPitch)                                                                 \
    FIELD(int32_t, SimOldRotYaw)                                                                   \
    FIELD(int32_t, SimOldRotRoll)                                                                  \
    FIELD(FVector, SimInterpolate)                                                                 \
    FIELD(FVector, RealPosition)                                                                   \
    FIELD(FRotator, RealRotation)                                                                  \
    FIELD(int32_t, ServerUpdate)                                                                   \
    FIELD(int32_t, ClientUpdate)                                                                   \
    FIELD(int32_t, LNextKeyNum)                                                                    \
    FIELD(uint32_t, bClientPause)                                                                  \
    ARRAY(FName, InterpolateEvent, 16)

// A mover inherits the brush writing unchanged: its block holds the model's name and polygons, and
// none of the values from MOVER_FIELDS. ExportToFile likewise returns false for it, as for a plain
// brush. APolyObj is a sibling and not a subclass, so it can't stand in for an AMover even though
// many field names are the same. Leader and Follower are typed AMover*, so links between movers
// can't point to a poly object without a cast.
class AMover : public ABrush
{
    // Only the direct parent is named; ABrush's own declaration carries the chain on to AActor.
    // Putting a new class between the two means changing both this line and the class line above.
    DECLARE_NATIVE_CLASS(AMover, ABrush)
public:
    // Pointer fields such as APawn* and USound* need no more than a declaration of their type, but
    // FVector, FRotator, FName and basalt::Array<uint32_t> are held by value and must be fully
    // defined before this line. AMover can appear in its own list because a class name is already
    // known inside its body. The flags don't share one type: bSlave is uint8_t,
    // bUseShortestRotation is int32_t and bClientPause is uint32_t, so code that reaches a field
    // through a pointer must take the width from the list.
    NATIVE_FIELD_MEMBERS(MOVER_FIELDS)
};

// Much of this list repeats MOVER_FIELDS, but the two are separate and a change in one doesn't
// reach the other. The same name can have another type: bDynamicLightMover is uint8_t there and
// int32_t here, bClientPause is uint32_t there and uint8_t here, and Leader points to an APolyObj
// here. The order differs too, with InterpolateEvent after EncroachDamage here but last there.
// OnMeList has 4 entries, indexes 0 to 3, against 16 for the key arrays, and OnMeCount is a plain
// int32_t that does not enforce that limit.
#define POLYOBJ_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                              \
    FIELD(int32_t, PolyObjEncroachType)                                                            \
    FIELD(int32_t, PolyObjGlideType)                                                               \
    FIELD(int32_t, PolyObjBumpType)                                                                \
    FIELD(uint8_t, KeyNum)                                                                         \
    FIELD(uint8_t, PrevKeyNum)                                                                     \
    FIELD(uint8_t, NumKeys)                                                                        \
    FIELD(uint8_t, WorldRaytraceKey)                                                               \
    FIELD(int32_t, BrushRaytraceKey)                                                               \
    ARRAY(float, MoveTime, 16)                                                                     \
    FIELD(float, StayOpenTime)                                                                     \
    FIELD(float, OtherTime)                                                                        \
    FIELD(int32_t, EncroachDamage)                                                                 \
    ARRAY(FName, InterpolateEvent, 16)                                                             \
    FIELD(int32_t, BumpDamage)                                                                     \
    FIELD(uint8_t, bTriggerOnceOnly)                                                               \
    FIELD(uint8_t, bSlave)                                                                         \
    FIELD(uint8_t, bUseTriggered)                                                                  \
    FIELD(uint8_t, bDamageTriggered)                                                               \
    FIELD(int32_t, bDynamicLightMover)                                                             \
    FIELD(FName, PlayerBumpEvent)                                                                  \
    FIELD(FName, BumpEvent)                                                                        \
    FIELD(AActor*, SavedTrigger)                                                                   \
    FIELD(float, DamageThreshold)                                                                  \
    FIELD(int32_t, NumTriggerEvents)                                                               \
    FIELD(APolyObj*, Leader)                                                                       \
    FIELD(APolyObj*, Follower)                                                                     \
    FIELD(FName, ReturnGroup)                                                                      \
    FIELD(float, DelayTime)                                                                        \
    FIELD(USound*, OpeningSound)                                                                   \
    FIELD(USound*, OpenedSound)                                                                    \
    FIELD(USound*, ClosingSound)                                                                   \
    FIELD(USound*, ClosedSound)                                                                    \
    FIELD(USound*, MoveAmbientSound)                                                               \
    ARRAY(FVector, KeyPos, 16)                                                                     \
    ARRAY(FRotator, KeyRot, 16)                                                                    \
    FIELD(FVector, BasePos)                                                                        \
    FIELD(FVector, OldPos)                                                                         \
    FIELD(FVector, OldPrePivot)                                                                    \
    FIELD(FVector, SavedPos)                                                                       \
    FIELD(FRotator, BaseRot)                                                                       \
    FIELD(FRotator, OldRot)                                                                        \
    FIELD(FRotator, SavedRot)                                                                      \
    FIELD(ANavigationPoint*, MyMarker)                                                             \
    FIELD(AActor*, TriggerActor)                                                                   \
    FIELD(AActor*, TriggerActor2)                                                                  \
    FIELD(APawn*, WaitingPawn)                                                                     \
    FIELD(uint8_t, bOpening)                                                                       \
    FIELD(uint8_t, bDelaying)                                                                      \
    FIELD(uint8_t, bClientPause)                                                                   \
    FIELD(uint8_t, bPlayerOnly)                                                                    \
    FIELD(ATrigger*, RecommendedTrigger)                                                           \
    FIELD(FVector, SimOldPos)                                                                      \
    FIELD(int32_t, SimOldRotPitch)                                                                 \
    FIELD(int32_t, SimOldRotYaw)                                                                   \
    FIELD(int32_t, SimOldRotRoll)                                                                  \
    FIELD(FVector, SimInterpolate)                                                                 \
    FIELD(FVector, RealPosition)                                                                   \
    FIELD(FRotator, RealRotation)                                                                  \
    FIELD(int32_t, ClientUpdate)                                                                   \
    FIELD(uint8_t, bCanRender)                                                                     \
    FIELD(uint8_t, bDynamicLightPolyObj)                                                           \
    FIELD(FVector, CStartLocation)                                                                 \
    FIELD(FVector, CHeightVect)                                                                    \
    FIELD(FRotator, CRotator)                                                                      \
    FIELD(float, CTimeCounter)                                                                     \
    FIELD(float, CPrevV)                                                                           \
    FIELD(float, CPulse)                                                                           \
    FIELD(float, CDelay)                                                                           \
    FIELD(float, CBase)                                                                            \
    FIELD(float, CCycleTime)                                                                       \
    FIELD(float, CPhase)                                                                           \
    FIELD(float, CHeight)                                                                          \
    FIELD(float, CSize)                                                                            \
    FIELD(float, CSpeed)                                                                           \
    FIELD(USound*, CSound)                                                                         \
    FIELD(uint8_t, Flag1)                                                                          \
    FIELD(uint8_t, Flag2)                                                                          \
    FIELD(FName, CBaseName)                                                                        \
    FIELD(int32_t, OnMeCount)                                                                      \
    ARRAY(AActor*, OnMeList, 4)                                                                    \
    FIELD(uint8_t, SinkResting)                                                                    \
    FIELD(uint8_t, bInitiallyOn)                                                                   \
    FIELD(FVector, ThrustVector)                                                                   \
    FIELD(int32_t, Matter)                                                                         \
    FIELD(UClass*, DebrisType)                                                                     \
    FIELD(int32_t, bDestroyable)                                                                   \
    FIELD(int32_t, NumDebrisChunks)                                                                \
    FIELD(float, DebrisSpawnRadius)                                                                \
    FIELD(UTexture*, DebrisTexture)

// Deriving from ABrush and not from AMover means that KeyNum, KeyPos and the other shared names
// are separate members in the two classes. Code meant for both has to treat each class by itself,
// or keep to what ABrush offers, such as PolyFlags and the brush writing. The written block has
// the same form for a brush, a mover and a poly object; nothing in it tells which kind of actor it
// came from.
class APolyObj : public ABrush
{
    // The first argument has to match the class named in the IMPLEMENT_NATIVE_CLASS_WITH_FIELDS
    // line of ABrush.cpp, and that line has to be given the same field list as the members below,
    // or the registered fields and the real ones would differ.
    DECLARE_NATIVE_CLASS(APolyObj, ABrush)
public:
    // Two entries with the same name in one list don't compile, but a name already used in
    // BRUSH_FIELDS does, and it hides the inherited member. If PolyFlags were added to
    // POLYOBJ_FIELDS, a poly object would hold two of them, and the one reached through an ABrush
    // pointer would not be the one reached through an APolyObj pointer. New names therefore need
    // checking against the base classes as well as this list. DebrisType is a UClass*, so it
    // refers to a class, whereas DebrisTexture points to a texture object.
    NATIVE_FIELD_MEMBERS(POLYOBJ_FIELDS)
};
