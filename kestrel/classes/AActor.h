// The actor root and the small actor families: blocking actors, decals, decorations, HUDs,
// keypoints, lights, menus, mutators, projectiles, projectors, triggers and particle systems.
#pragma once

#include "kestrel/classes/NativeFields.h"

// Declares the native side of the actor root and of small classes derived from it. Each class has
// a field list written as a macro taking FIELD, ARRAY, ALIAS and INTERNAL, so one list can be
// expanded in different ways. The class body names itself and its base to DECLARE_NATIVE_CLASS,
// then hands its list to NATIVE_FIELD_MEMBERS, which turns the entries into members. A list holds
// only what its class adds, and a base stands above its subclasses because C++ needs it complete
// there. ADecal alone has a rule for keeping its own block through a copy.
#define ACTOR_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                                \
    FIELD(uint8_t, bStatic)                                                                        \
    FIELD(uint8_t, bHidden)                                                                        \
    FIELD(uint8_t, bNoDelete)                                                                      \
    FIELD(uint8_t, bAnimFinished)                                                                  \
    FIELD(uint8_t, bAnimLoop)                                                                      \
    FIELD(uint8_t, bAnimNotify)                                                                    \
    FIELD(uint8_t, bAnimByOwner)                                                                   \
    FIELD(uint8_t, bDeleteMe)                                                                      \
    FIELD(uint8_t, bAssimilated)                                                                   \
    FIELD(uint8_t, bTicked)                                                                        \
    FIELD(uint8_t, bLightChanged)                                                                  \
    FIELD(uint8_t, bDynamicLight)                                                                  \
    FIELD(uint8_t, bTimerLoop)                                                                     \
    FIELD(uint8_t, bNetNotify)                                                                     \
    FIELD(uint8_t, bHandleOwnCorona)                                                               \
    FIELD(uint8_t, bRenderMultiEnviroMaps)                                                         \
    FIELD(uint8_t, bWorldGeometry)                                                                 \
    FIELD(uint8_t, bUseMeshCollision)                                                              \
    FIELD(uint8_t, bEditorSelectRender)                                                            \
    FIELD(uint8_t, bNoDynamicShadowCast)                                                           \
    FIELD(uint8_t, bIsInOctree)                                                                    \
    FIELD(uint8_t, bProjectorDecal)                                                                \
    FIELD(uint8_t, bUseLitSprite)                                                                  \
    FIELD(uint8_t, bTrailerPrePivot)                                                               \
    FIELD(uint8_t, bClientAnim)                                                                    \
    FIELD(uint8_t, bSimFall)                                                                       \
    FIELD(uint8_t, bClientDemoRecording)                                                           \
    FIELD(uint8_t, bClientDemoNetFunc)                                                             \
    FIELD(uint8_t, bHiddenEd)                                                                      \
    FIELD(uint8_t, bDirectional)                                                                   \
    FIELD(uint8_t, bSelected)                                                                      \
    FIELD(uint8_t, bMemorized)                                                                     \
    FIELD(uint8_t, bHighlighted)                                                                   \
    FIELD(uint8_t, bEdLocked)                                                                      \
    FIELD(uint8_t, bEdShouldSnap)                                                                  \
    FIELD(uint8_t, bEdSnap)                                                                        \
    FIELD(uint8_t, bTempEditor)                                                                    \
    FIELD(uint8_t, bDifficulty0)                                                                   \
    FIELD(uint8_t, bDifficulty1)                                                                   \
    FIELD(uint8_t, bDifficulty2)                                                                   \
    FIELD(uint8_t, bDifficulty3)                                                                   \
    FIELD(uint8_t, bSinglePlayer)                                                                  \
    FIELD(uint8_t, bNet)                                                                           \
    FIELD(uint8_t, bNetSpecial)                                                                    \
    FIELD(uint8_t, bScriptInitialized)                                                             \
    FIELD(uint8_t, bCanTeleport)                                                                   \
    FIELD(uint8_t, bIsSecretGoal)                                                                  \
    FIELD(uint8_t, bIsKillGoal)                                                                    \
    FIELD(uint8_t, bIsItemGoal)                                                                    \
    FIELD(uint8_t, bCollideWhenPlacing)                                                            \
    FIELD(uint8_t, bTravel)                                                                        \
    FIELD(uint8_t, bMovable)                                                                       \
    FIELD(uint8_t, bHighDetail)                                                                    \
    FIELD(uint8_t, bStasis)                                                                        \
    FIELD(uint8_t, bForceStasis)                                                                   \
    FIELD(uint8_t, bIsPawn)                                                                        \
    FIELD(uint8_t, bNetTemporary)                                                                  \
    FIELD(uint8_t, bNetOptional)                                                                   \
    FIELD(uint8_t, bReplicateInstigator)                                                           \
    FIELD(uint8_t, bTrailerSameRotation)                                                           \
    FIELD(uint8_t, bUnlit)                                                                         \
    FIELD(uint8_t, bNoSmooth)                                                                      \
    FIELD(uint8_t, bParticles)                                                                     \
    FIELD(uint8_t, bRandomFrame)                                                                   \
    FIELD(uint8_t, bMeshEnviroMap)                                                                 \
    FIELD(uint8_t, bFilterByVolume)                                                                \
    FIELD(uint8_t, bMeshCurvy)                                                                     \
    FIELD(uint8_t, bShadowCast)                                                                    \
    FIELD(uint8_t, bOwnerNoSee)                                                                    \
    FIELD(uint8_t, bOnlyOwnerSee)                                                                  \
    FIELD(uint8_t, bIsMover)                                                                       \
    FIELD(uint8_t, bAlwaysRelevant)                                                                \
    FIELD(uint8_t, bAlwaysTick)                                                                    \
    FIELD(uint8_t, bHurtEntry)                                                                     \
    FIELD(uint8_t, bGameRelevant)                                                                  \
    FIELD(uint8_t, bCarriedItem)                                                                   \
    FIELD(uint8_t, bForcePhysicsUpdate)                                                            \
    FIELD(uint8_t, bSkipActorReplication)                                                          \
    FIELD(uint8_t, bRepAnimations)                                                                 \
    FIELD(uint8_t, bRepAmbientSound)                                                               \
    FIELD(uint8_t, bSimulatedPawnRep)                                                              \
    FIELD(uint8_t, bRepMesh)                                                                       \
    FIELD(uint8_t, bCollideActors)                                                                 \
    FIELD(uint8_t, bCollideWorld)                                                                  \
    FIELD(uint8_t, bBlockActors)                                                                   \
    FIELD(uint8_t, bBlockPlayers)                                                                  \
    FIELD(uint8_t, bProjTarget)                                                                    \
    FIELD(uint8_t, bPathCollision)                                                                 \
    FIELD(uint8_t, bSpecialLit)                                                                    \
    FIELD(uint8_t, bActorShadows)                                                                  \
    FIELD(uint8_t, bCorona)                                                                        \
    FIELD(uint8_t, bLensFlare)                                                                     \
    FIELD(uint8_t, bDarkLight)                                                                     \
    FIELD(uint8_t, bNetInitial)                                                                    \
    FIELD(uint8_t, bNetOwner)                                                                      \
    FIELD(uint8_t, bNetRelevant)                                                                   \
    FIELD(uint8_t, bNetSee)                                                                        \
    FIELD(uint8_t, bNetHear)                                                                       \
    FIELD(uint8_t, bNetFeel)                                                                       \
    FIELD(uint8_t, bSimulatedPawn)                                                                 \
    FIELD(uint8_t, bDemoRecording)                                                                 \
    FIELD(uint8_t, bBounce)                                                                        \
    FIELD(uint8_t, bFixedRotationDir)                                                              \
    FIELD(uint8_t, bRotateToDesired)                                                               \
    FIELD(uint8_t, bInterpolating)                                                                 \
    FIELD(uint8_t, bJustTeleported)                                                                \
    FIELD(uint8_t, bIsFrobable)                                                                    \
    FIELD(float, RandomDelayTime)                                                                  \
    FIELD(float, RandomValue)                                                                      \
    FIELD(float, LastRandomTime)                                                                   \
    FIELD(float, LastRenderedTime)                                                                 \
    FIELD(FColor, ActorRenderColor)                                                                \
    FIELD(FColor, ActorGUnlitColor)                                                                \
    FIELD(AActor*, CollisionOverride)                                                              \
    FIELD(USkeletalMeshInstance*, MeshInstance)                                                    \
    FIELD(FVector, RelativeLocation)                                                               \
    FIELD(FRotator, RelativeRotation)                                                              \
    FIELD(void*, LightDataPtr)                                                                     \
    FIELD(void*, MeshDataPtr)                                                                      \
    FIELD(FVector, DrawScale3D)                                                                    \
    FIELD(void*, ProjectorList)                                                                    \
    FIELD(void*, NetInitialProperties)                                                             \
    FIELD(void*, RealTouching)                                                                     \
    FIELD(basalt::Array<uint8_t>*, MultiTimers)                                                    \
    FIELD(uint32_t, Physics)                                                                       \
    FIELD(uint32_t, Role)                                                                          \
    FIELD(uint32_t, RemoteRole)                                                                    \
    FIELD(AActor*, Owner)                                                                          \
    FIELD(FName, InitialState)                                                                     \
    FIELD(FName, Group)                                                                            \
    FIELD(float, TimerRate)                                                                        \
    FIELD(float, TimerCounter)                                                                     \
    FIELD(float, LifeSpan)                                                                         \
    FIELD(FName, AnimSequence)                                                                     \
    FIELD(float, AnimFrame)                                                                        \
    FIELD(float, AnimRate)                                                                         \
    FIELD(float, TweenRate)                                                                        \
    FIELD(UAnimation*, SkelAnim)                                                                   \
    FIELD(float, LODBias)                                                                          \
    FIELD(UAnimationNotify*, DefaultAnimationNotify)                                               \
    FIELD(UAnimationNotify*, AnimationNotify)                                                      \
    FIELD(ALevelInfo*, Level)                                                                      \
    FIELD(ULevel*, XLevel)                                                                         \
    FIELD(FName, Tag)                                                                              \
    FIELD(FName, Event)                                                                            \
    FIELD(AActor*, Target)                                                                         \
    FIELD(APawn*, Instigator)                                                                      \
    FIELD(AInventory*, Inventory)                                                                  \
    FIELD(AActor*, Base)                                                                           \
    FIELD(FPointRegion, Region)                                                                    \
    FIELD(FName, AttachTag)                                                                        \
    FIELD(uint8_t, StandingCount)                                                                  \
    FIELD(uint8_t, MiscNumber)                                                                     \
    FIELD(uint8_t, LatentByte)                                                                     \
    FIELD(int32_t, LatentInt)                                                                      \
    FIELD(float, LatentFloat)                                                                      \
    FIELD(AActor*, LatentActor)                                                                    \
    ARRAY(AActor*, Touching, 4)                                                                    \
    FIELD(AActor*, Deleted)                                                                        \
    FIELD(int32_t, CollisionTag)                                                                   \
    FIELD(int32_t, LightingTag)                                                                    \
    FIELD(int32_t, NetTag)                                                                         \
    FIELD(int32_t, OtherTag)                                                                       \
    FIELD(int32_t, ExtraTag)                                                                       \
    FIELD(int32_t, SpecialTag)                                                                     \
    FIELD(FVector, Location)                                                                       \
    FIELD(FRotator, Rotation)                                                                      \
    FIELD(FVector, OldLocation)                                                                    \
    FIELD(FVector, ColLocation)                                                                    \
    FIELD(FVector, Velocity)                                                                       \
    FIELD(FVector, Acceleration)                                                                   \
    FIELD(float, OddsOfAppearing)                                                                  \
    FIELD(AActor*, HitActor)                                                                       \
    FIELD(uint32_t, DrawType)                                                                      \
    FIELD(uint32_t, Style)                                                                         \
    FIELD(UTexture*, Sprite)                                                                       \
    FIELD(UTexture*, Texture)                                                                      \
    FIELD(UTexture*, Skin)                                                                         \
    FIELD(UMesh*, Mesh)                                                                            \
    FIELD(UMesh*, ShadowMesh)                                                                      \
    FIELD(UModel*, Brush)                                                                          \
    FIELD(float, DrawScale)                                                                        \
    FIELD(FVector, PrePivot)                                                                       \
    FIELD(float, ScaleGlow)                                                                        \
    FIELD(float, VisibilityRadius)                                                                 \
    FIELD(float, VisibilityHeight)                                                                 \
    FIELD(uint8_t, AmbientGlow)                                                                    \
    FIELD(uint8_t, Fatness)                                                                        \
    FIELD(float, SpriteProjForward)                                                                \
    ARRAY(UTexture*, MultiSkins, 8)                                                                \
    FIELD(UClass*, RenderIteratorClass)                                                            \
    FIELD(URenderIterator*, RenderInterface)                                                       \
    FIELD(uint8_t, SoundRadius)                                                                    \
    FIELD(uint8_t, SoundVolume)                                                                    \
    FIELD(uint8_t, SoundPitch)                                                                     \
    FIELD(USound*, AmbientSound)                                                                   \
    FIELD(float, TransientSoundVolume)                                                             \
    FIELD(float, TransientSoundRadius)                                                             \
    FIELD(float, CollisionRadius)                                                                  \
    FIELD(float, CollisionHeight)                                                                  \
    FIELD(uint32_t, LightType)                                                                     \
    FIELD(uint32_t, LightEffect)                                                                   \
    FIELD(uint8_t, LightBrightness)                                                                \
    FIELD(uint8_t, LightHue)                                                                       \
    FIELD(uint8_t, LightSaturation)                                                                \
    FIELD(uint8_t, LightRadius)                                                                    \
    FIELD(uint8_t, LightPeriod)                                                                    \
    FIELD(uint8_t, LightPhase)                                                                     \
    FIELD(uint8_t, LightCone)                                                                      \
    FIELD(uint8_t, VolumeBrightness)                                                               \
    FIELD(uint8_t, VolumeRadius)                                                                   \
    FIELD(uint8_t, VolumeFog)                                                                      \
    FIELD(float, CoronaAlpha)                                                                      \
    FIELD(uint32_t, DodgeDir)                                                                      \
    FIELD(float, Mass)                                                                             \
    FIELD(float, Buoyancy)                                                                         \
    FIELD(FRotator, RotationRate)                                                                  \
    FIELD(FRotator, DesiredRotation)                                                               \
    FIELD(float, PhysAlpha)                                                                        \
    FIELD(float, PhysRate)                                                                         \
    FIELD(AActor*, PendingTouch)                                                                   \
    FIELD(float, AnimLast)                                                                         \
    FIELD(float, AnimMinRate)                                                                      \
    FIELD(float, OldAnimRate)                                                                      \
    FIELD(FPlane, SimAnim)                                                                         \
    FIELD(float, NetPriority)                                                                      \
    FIELD(float, NetUpdateFrequency)                                                               \
    FIELD(uint8_t, bBlockSight)                                                                    \
    FIELD(uint8_t, bDetectable)                                                                    \
    FIELD(uint8_t, bTransient)                                                                     \
    FIELD(uint8_t, bIgnore)                                                                        \
    FIELD(float, LastRenderTime)                                                                   \
    FIELD(float, DistanceFromPlayer)                                                               \
    ARRAY(FName, BlendAnimSequence, 4)                                                             \
    ARRAY(float, BlendAnimFrame, 4)                                                                \
    ARRAY(float, BlendAnimRate, 4)                                                                 \
    ARRAY(float, BlendTweenRate, 4)                                                                \
    ARRAY(float, BlendAnimLast, 4)                                                                 \
    ARRAY(float, BlendAnimMinRate, 4)                                                              \
    ARRAY(float, OldBlendAnimRate, 4)                                                              \
    ARRAY(uint8_t, SimBlendAnim, 64)                                                               \
    FIELD(FString*, BindName)                                                                      \
    FIELD(FString*, BarkBindName)                                                                  \
    FIELD(FString*, FamiliarName)                                                                  \
    FIELD(FString*, UnfamiliarName)                                                                \
    FIELD(UObject*, ConListItems)                                                                  \
    FIELD(float, LastConEndTime)                                                                   \
    FIELD(float, ConStartInterval)                                                                 \
    FIELD(float, VisUpdateTime)                                                                    \
    FIELD(float, CurrentVisibility)                                                                \
    FIELD(float, LastVisibility)                                                                   \
    FIELD(UClass*, SmellClass)                                                                     \
    FIELD(AActor*, LastSmellNode)                                                                  \
    FIELD(uint8_t, bOwned)                                                                         \
    FIELD(uint8_t, bVisionImportant)                                                               \
    FIELD(float, RelevantRadius)                                                                   \
    FIELD(uint8_t, bReleaseLock)                                                                   \
    FIELD(uint8_t, bRenderedLastFrame)                                                             \
    FIELD(uint8_t, bSpecialRender)                                                                 \
    FIELD(uint8_t, bFrameNotifies)                                                                 \
    FIELD(uint8_t, bLookFocusPlayer)                                                               \
    FIELD(uint8_t, bLookFocusCreature)                                                             \
    FIELD(uint8_t, bForceRender)                                                                   \
    FIELD(uint8_t, BaseJoint)                                                                      \
    FIELD(int32_t, BaseMatterType)                                                                 \
    FIELD(FVector, BaseScrollDir)                                                                  \
    FIELD(int32_t, bHasShadow)                                                                     \
    FIELD(UTexture*, ShadowTexture)                                                                \
    FIELD(FVector, ShadowVector)                                                                   \
    FIELD(FVector, ColorAdjust)                                                                    \
    FIELD(FVector, DesiredColorAdjust)                                                             \
    FIELD(int32_t, DesiredFatness)                                                                 \
    FIELD(float, AlphaScale)                                                                       \
    FIELD(int32_t, LODPolyCount)                                                                   \
    FIELD(float, LODDistMax)                                                                       \
    FIELD(float, LODDistMin)                                                                       \
    FIELD(float, LODPercentMin)                                                                    \
    FIELD(float, LODPercentMax)                                                                    \
    FIELD(uint8_t, LODCurve)                                                                       \
    FIELD(uint8_t, bPointLight)                                                                    \
    FIELD(uint8_t, bMirrored)                                                                      \
    FIELD(uint8_t, bPreLight)                                                                      \
    FIELD(int32_t, bComplexOcclusion)                                                              \
    FIELD(AActor*, AttachParent)                                                                   \
    FIELD(uint8_t, AttachParentJoint)                                                              \
    FIELD(uint8_t, IncrementStat)                                                                  \
    FIELD(uint8_t, bJointsBlock)                                                                   \
    FIELD(uint8_t, bJointsTouch)                                                                   \
    FIELD(uint8_t, bSweepable)                                                                     \
    FIELD(uint8_t, bSpecialLit2)                                                                   \
    FIELD(uint8_t, bSpecialLit3)                                                                   \
    FIELD(uint8_t, bNegativeLight)                                                                 \
    FIELD(uint8_t, bAffectWorld)                                                                   \
    FIELD(uint8_t, bAffectActors)                                                                  \
    FIELD(uint8_t, bNoSurfaceBob)                                                                  \
    FIELD(uint8_t, bDrawSkel)                                                                      \
    FIELD(uint8_t, bDrawJoints)                                                                    \
    FIELD(uint8_t, bDrawAxes)                                                                      \
    FIELD(uint8_t, bApplyLagToAccelerators)                                                        \
    FIELD(uint8_t, SkelMesh)                                                                       \
    FIELD(UObject*, Skeletal)                                                                      \
    FIELD(UMesh*, SubstituteMesh)                                                                  \
    FIELD(float, BlendAnimAlpha)                                                                   \
    FIELD(AActor*, AnimProxy)                                                                      \
    ARRAY(UTexture*, SkelGroupSkins, 16)                                                           \
    ARRAY(int32_t, SkelGroupFlags, 16)                                                             \
    ARRAY(uint8_t, JointFlags, 52)                                                                 \
    ARRAY(AActor*, JointChild, 50)

// PostDefaultLoad is a virtual step that replaces the one in UObject, so a subclass that overrides
// it again has to call this version or its objects miss the step that gives Tag its starting name.
// AddPropertyFlags is protected and returns nothing: a subclass that passes a name the field chain
// lacks changes nothing and gets no sign of it, so a renamed field must be followed up in the
// strings passed here.
class AActor : public UObject
{
    // The arguments are the class and its direct base, and the second matches the base in the
    // class head throughout this header; ACarcass, for example, gives ADecoration and not AActor.
    // When a class is moved under another base, both places have to change together. The access
    // label comes after the macro, so the fields below it are public whatever access the macro
    // leaves in force.
    DECLARE_NATIVE_CLASS(AActor, UObject)
public:
    // Array entries carry their length as the third argument, and lengths differ even between
    // arrays that look parallel: JointFlags has 52 elements and JointChild 50, so index 51 is
    // valid in the first and past the end of the second. Widths differ as well. DesiredFatness is
    // an int32_t but Fatness a uint8_t, so 300 assigned straight across becomes 300 - 256 = 44;
    // clamp to 0..255 before storing.
    NATIVE_FIELD_MEMBERS(ACTOR_FIELDS)

    // Tag starts as the class's name.
    void PostDefaultLoad() override;

protected:
    // Sets Flags on the property of that name in the object's field chain, when there is one.
    void AddPropertyFlags(const char* PropertyName, uint32_t Flags);
};

// The two switches here are int32_t, while the flags in ACTOR_FIELDS are mostly uint8_t. Code that
// reaches a field through its address must use the width listed, because writing one byte into a
// four-byte field leaves the other three as they were. Every line of a list but the last ends in a
// backslash, and a // comment placed inside would swallow the rest of the list, since lines are
// joined before comments are removed.
#define BLOCKINGACTOR_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                        \
    FIELD(int32_t, bBlockSubClasses)                                                               \
    FIELD(basalt::Array<uint8_t>*, BlockingClasses)                                                \
    FIELD(basalt::Array<uint8_t>*, IgnoreSubClasses)                                               \
    FIELD(int32_t, ScriptBlocking)

// The state that concerns blocking is spread over two lists: bBlockActors, bBlockPlayers and
// bCollideActors come from AActor, and only the class-based settings are added here.
// PostDefaultLoad is not overridden in the body, so the AActor version is the one that runs for
// these objects.
class ABlockingActor : public AActor
{
    DECLARE_NATIVE_CLASS(ABlockingActor, AActor)
public:
    // A field type has to reach FIELD as a single macro argument. basalt::Array<uint8_t>* does,
    // because it has no comma; a template type with two parameters would be cut in half at its
    // comma and passed as two arguments. Give such a type an alias first and put the alias in the
    // list.
    NATIVE_FIELD_MEMBERS(BLOCKINGACTOR_FIELDS)
};

// LastRenderedTime is also the name of a float in ACTOR_FIELDS, and the one here hides it for code
// that works with an ADecal. Code that holds the same object as an AActor pointer reads the
// actor's field instead. After 5.0 is stored through an ADecal, the AActor value is still what it
// was, so the two must be treated as separate fields.
#define DECAL_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                                \
    FIELD(int32_t, MultiDecalLevel)                                                                \
    FIELD(uint8_t, bAttachPanningSurfs)                                                            \
    FIELD(uint8_t, bAttachUnlitSurfs)                                                              \
    FIELD(uint8_t, bBloodyDecal)                                                                   \
    FIELD(basalt::Array<uint32_t>*, SurfList)                                                      \
    FIELD(float, LastRenderedTime)

// This class writes out a constructor and destructor because SurfList points to a block that
// belongs to one decal alone. Those two and FOwnedBlocks<ADecal> below form one arrangement: the
// copy rule relies on a new decal already having its own list when the fields of the source are
// copied in. If the way the list is made or held changes, all three have to be looked at together.
class ADecal : public AActor
{
    DECLARE_NATIVE_CLASS(ADecal, AActor)
public:
    // SurfList becomes a plain pointer member, so copying it member by member copies the address
    // and not the surfaces behind it. That is why this list, alone in this header, needs a
    // matching FOwnedBlocks specialization. Another field that points to a block of the decal's
    // own would have to be added to Take and PutBack too.
    NATIVE_FIELD_MEMBERS(DECAL_FIELDS)

    ADecal();
    // The override compiles only because the destructor of the base is virtual. Deleting a decal
    // through an AActor or UObject pointer therefore reaches this body first, while SurfList and
    // the inherited fields still exist, and the base destructors run after it.
    ~ADecal() override;
};

// A decal made as a copy keeps the empty surface list it was made with.
template <>
struct FOwnedBlocks<ADecal>
{
    using FKept = basalt::Array<uint32_t>*;
    // Reads the address out of the new decal before the fields of the source are written over it.
    // Say the new decal holds list A and the source holds list B: Take returns A, the field copy
    // leaves B in SurfList, and PutBack stores A again. Nothing is allocated and no element is
    // copied, and a null pointer is handed back as null.
    static FKept Take(const ADecal& Decal) { return Decal.SurfList; }
    // Overwrites SurfList without releasing what it holds, because at that moment it holds the
    // address of the source's list, which still belongs to the source. It has to run after the
    // field copy; before it, the copy would overwrite A with B again and two decals would share
    // one list. The specialization matches ADecal exactly, so a class derived from ADecal would
    // need one of its own.
    static void PutBack(ADecal& Decal, FKept List) { Decal.SurfList = List; }
};

// Contents, Content2 and Content3 are three separate fields and not an array, so they can't be
// walked by index and each has to be handled by name. They are UClass pointers, as is
// EffectWhenDestroyed: they name a kind of object, whereas Shadow points to an actor that exists.
// A class pointer must not be treated as an instance.
#define DECORATION_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                           \
    FIELD(uint8_t, bPushable)                                                                      \
    FIELD(uint8_t, bOnlyTriggerable)                                                               \
    FIELD(uint8_t, bSplash)                                                                        \
    FIELD(uint8_t, bBobbing)                                                                       \
    FIELD(uint8_t, bWasCarried)                                                                    \
    FIELD(uint8_t, bPushSoundPlaying)                                                              \
    FIELD(UClass*, EffectWhenDestroyed)                                                            \
    FIELD(USound*, PushSound)                                                                      \
    FIELD(int32_t, NumLandings)                                                                    \
    FIELD(UClass*, Contents)                                                                       \
    FIELD(UClass*, Content2)                                                                       \
    FIELD(UClass*, Content3)                                                                       \
    FIELD(USound*, EndPushSound)                                                                   \
    FIELD(AActor*, Shadow)                                                                         \
    FIELD(float, BaseEyeHeight)

// Everything added to DECORATION_FIELDS also appears in ACarcass. A new name therefore has to be
// checked against CARCASS_FIELDS below as well as ACTOR_FIELDS above, since a repeated name
// compiles without an error and simply hides the field of the base.
class ADecoration : public AActor
{
    DECLARE_NATIVE_CLASS(ADecoration, AActor)
public:
    NATIVE_FIELD_MEMBERS(DECORATION_FIELDS)
};

// Flies and Rats are uint8_t counts with a range of 0 to 255, so taking one from zero gives 255
// and not -1; test for zero before counting down. CumulativeDamage is a signed int32_t and has no
// such limit. PlayerOwner is an APlayerReplicationInfo pointer here, while fields of the same name
// in AHUD and AMenu are APlayerPawn pointers, so code can't be moved between these classes
// unchanged.
#define CARCASS_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                              \
    FIELD(uint8_t, bPlayerCarcass)                                                                 \
    FIELD(uint8_t, Flies)                                                                          \
    FIELD(uint8_t, Rats)                                                                           \
    FIELD(uint8_t, bReducedHeight)                                                                 \
    FIELD(uint8_t, bDecorative)                                                                    \
    FIELD(uint8_t, bSlidingCarcass)                                                                \
    FIELD(int32_t, CumulativeDamage)                                                               \
    FIELD(APlayerReplicationInfo*, PlayerOwner)                                                    \
    FIELD(APawn*, Bugs)

// A carcass is a decoration first, so it can be passed wherever an ADecoration or AActor pointer
// is taken, and it carries the fields of all three lists. Construction runs from UObject through
// AActor and ADecoration to this class, and destruction in the opposite order, so a base
// constructor can't yet rely on the fields added here.
class ACarcass : public ADecoration
{
    DECLARE_NATIVE_CLASS(ACarcass, ADecoration)
public:
    NATIVE_FIELD_MEMBERS(CARCASS_FIELDS)
};

// The menu appears in two forms: MainMenuType is a class and MainMenu is an object, so setting the
// first does not by itself give the second a value. HUDConfigWindowType is a string pointer, which
// adds a third case, since the pointer can be null as well as point to empty text. AMenu and
// AMutator are defined further down, which works because only pointers to them are declared here
// and a forward declaration is enough.
#define HUD_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                                  \
    FIELD(int32_t, HudMode)                                                                        \
    FIELD(int32_t, Crosshair)                                                                      \
    FIELD(UClass*, MainMenuType)                                                                   \
    FIELD(FString*, HUDConfigWindowType)                                                           \
    FIELD(AMenu*, MainMenu)                                                                        \
    FIELD(basalt::Array<uint8_t>*, Overlays)                                                       \
    FIELD(FColor, WhiteColor)                                                                      \
    FIELD(AMutator*, HUDMutator)                                                                   \
    FIELD(APlayerPawn*, PlayerOwner)

// Only ADebugHUD derives from this class. AHUDOverlay, despite its name, is a plain actor that
// refers to a HUD by pointer, so a cast from an overlay to AHUD is wrong and fields added here do
// not reach it.
class AHUD : public AActor
{
    DECLARE_NATIVE_CLASS(AHUD, AActor)
public:
    NATIVE_FIELD_MEMBERS(HUD_FIELDS)
};

// ModeTable holds 11 string pointers, so valid indexes are 0 to 10, and each slot can be null on
// its own. DebugMode and DebugHudMode are signed and can hold values outside that range, so a
// value used as an index needs a check at both ends. They also stand beside HudMode from AHUD,
// which makes three mode numbers in one object, each stored separately.
#define DEBUGHUD_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                             \
    ARRAY(FString*, ModeTable, 11)                                                                 \
    FIELD(AActor*, Watch)                                                                          \
    FIELD(int32_t, DebugMode)                                                                      \
    FIELD(int32_t, DebugHudMode)

// AHUD has to be complete at this point, so this class must stay below it in the header. Its list
// holds the debug state alone; the crosshair, menu and mutator fields are reached through the
// base.
class ADebugHUD : public AHUD
{
    DECLARE_NATIVE_CLASS(ADebugHUD, AHUD)
public:
    NATIVE_FIELD_MEMBERS(DEBUGHUD_FIELDS)
};

// Since myHUD is typed as AHUD, it can point to an ADebugHUD too, but only the fields of AHUD can
// be reached through it without a cast. The link goes one way: nothing typed as AHUDOverlay is
// listed in AHUD, whose Overlays field is a pointer to an array of bytes.
#define HUDOVERLAY_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                           \
    FIELD(AHUD*, myHUD)                                                                            \
    FIELD(uint8_t, bPostRender)                                                                    \
    FIELD(uint8_t, bPreRender)

// bPreRender and bPostRender are two separate bytes, so an overlay can have neither, one or both
// set. Setting one does not clear the other, and code that switches an overlay from one stage to
// the other has to write both fields.
class AHUDOverlay : public AActor
{
    DECLARE_NATIVE_CLASS(AHUDOverlay, AActor)
public:
    NATIVE_FIELD_MEMBERS(HUDOVERLAY_FIELDS)
};

// An empty list is still defined because the class body below passes its name to
// NATIVE_FIELD_MEMBERS, as the other classes do. Removing the line would leave that macro with an
// unknown name to expand. The first field added needs a backslash at the end of this line, or the
// entry falls outside the macro.
#define KEYPOINT_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)

// Adds no fields and serves as the common base of eight classes below, from AAnimationProxy to
// ASoundPlayer. A field put into KEYPOINT_FIELDS would therefore turn up in all of them, and its
// name would have to be unused in all their lists to avoid being hidden.
class AKeypoint : public AActor
{
    DECLARE_NATIVE_CLASS(AKeypoint, AActor)
public:
    NATIVE_FIELD_MEMBERS(KEYPOINT_FIELDS)
};

// The weapon fields are AWeapon pointers but the shield fields only AInventory pointers, so
// anything specific to a kind of shield needs a cast. The first letters are mixed, with curWeapon
// beside NewWeapon and curShield beside newShield. C++ tells case apart, so the names have to be
// written exactly as listed.
#define ANIMATIONPROXY_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                       \
    FIELD(AWeapon*, curWeapon)                                                                     \
    FIELD(AWeapon*, NewWeapon)                                                                     \
    FIELD(AInventory*, curShield)                                                                  \
    FIELD(AInventory*, newShield)

// AActor has an AnimProxy field typed as AActor. An object of this class can be stored there
// without a cast, but reading the weapon and shield fields back through it needs a downcast, along
// with a check that the pointer is set and has the expected type.
class AAnimationProxy : public AKeypoint
{
    DECLARE_NATIVE_CLASS(AAnimationProxy, AKeypoint)
public:
    NATIVE_FIELD_MEMBERS(ANIMATIONPROXY_FIELDS)
};

// NextPoint and PrevPoint link points in both directions, so an insertion has to set four
// pointers. Putting B between A and C means A.NextPoint = B, B.PrevPoint = A, B.NextPoint = C and
// C.PrevPoint = B; with one left out, walking forward and walking backward give different
// sequences. ContinuePoint is a third link of the same type and is not changed by any of those
// steps.
#define CAMERAPOINT_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                          \
    FIELD(int32_t, Cmd)                                                                            \
    FIELD(FString*, Value)                                                                         \
    FIELD(FName, EventName)                                                                        \
    FIELD(float, TimeSmooth)                                                                       \
    FIELD(float, TimeWaitPost)                                                                     \
    FIELD(uint8_t, bParallel)                                                                      \
    FIELD(uint8_t, bRandom)                                                                        \
    FIELD(int32_t, RandomCount)                                                                    \
    FIELD(int32_t, PostRandomNum)                                                                  \
    FIELD(int32_t, SequenceNum)                                                                    \
    FIELD(ACameraPoint*, NextPoint)                                                                \
    FIELD(ACameraPoint*, PrevPoint)                                                                \
    FIELD(float, CurTime)                                                                          \
    FIELD(FVector, StartLoc)                                                                       \
    FIELD(FRotator, StartRot)                                                                      \
    FIELD(float, StartFov)                                                                         \
    FIELD(FVector, EndLoc)                                                                         \
    FIELD(FRotator, EndRot)                                                                        \
    FIELD(float, EndFov)                                                                           \
    FIELD(APlayerPawn*, Player)                                                                    \
    FIELD(uint8_t, bTickReady)                                                                     \
    FIELD(uint8_t, bFirstRandom)                                                                   \
    FIELD(int32_t, RandomRemain)                                                                   \
    FIELD(ACameraPoint*, ContinuePoint)

// The start and end of a move are kept as matching sets of location, rotation and field of view,
// apart from the Location and Rotation inherited from AActor. Moving the point itself therefore
// leaves StartLoc and EndLoc as they were. The class can hold pointers to its own type because a
// pointer does not need the class to be complete.
class ACameraPoint : public AKeypoint
{
    DECLARE_NATIVE_CLASS(ACameraPoint, AKeypoint)
public:
    // RandomCount, PostRandomNum and RandomRemain are separate int32_t fields, and storing to one
    // does not adjust the others. Since they are signed, a countdown that goes one step too far
    // gives -1, which a test for exactly zero does not catch.
    NATIVE_FIELD_MEMBERS(CAMERAPOINT_FIELDS)
};

// The two extent flags are independent bytes and not one choice between two cases. That gives four
// states: block neither kind, only zero extent, only non-zero extent, or both. Clearing one does
// not set the other, so code that wants to switch from one kind to the other has to write both.
#define COLLISIONPLANE_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                       \
    FIELD(FPlane, CollisionBounds)                                                                 \
    FIELD(uint8_t, bBlockZeroExtent)                                                               \
    FIELD(uint8_t, bBlockNonZeroExtent)

// CollisionBounds exists alongside the CollisionRadius and CollisionHeight inherited from AActor.
// Nothing in this declaration ties them together, so a change to the bounds leaves the radius and
// height at their old values, and the reverse.
class ACollisionPlane : public AKeypoint
{
    DECLARE_NATIVE_CLASS(ACollisionPlane, AKeypoint)
public:
    NATIVE_FIELD_MEMBERS(COLLISIONPLANE_FIELDS)
};

// Position is an int32_t and not a place in the world; the place is in the Location vector
// inherited from AActor. bEndOfPath is stored apart from Next, so a point can be marked as the end
// while Next is still set, or have a null Next without the mark. A walk along the path has to
// guard against null whatever the flag says.
#define INTERPOLATIONPOINT_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                   \
    FIELD(int32_t, Position)                                                                       \
    FIELD(float, RateModifier)                                                                     \
    FIELD(float, GameSpeedModifier)                                                                \
    FIELD(float, FovModifier)                                                                      \
    FIELD(uint8_t, bEndOfPath)                                                                     \
    FIELD(uint8_t, bSkipNextPath)                                                                  \
    FIELD(float, ScreenFlashScale)                                                                 \
    FIELD(FVector, ScreenFlashFog)                                                                 \
    FIELD(uint8_t, bInterpInstant)                                                                 \
    FIELD(uint8_t, bSplineThruPoints)                                                              \
    FIELD(AInterpolationPoint*, Prev)                                                              \
    FIELD(AInterpolationPoint*, Next)

// Points are linked both ways through Prev and Next, so taking one out means joining its two
// neighbours: with A, B and C in a row, removing B sets A.Next = C and C.Prev = A. At either end
// one neighbour is null and that half of the step must be skipped. ACameraPoint has similar links
// under other names and is not related to this class except through AKeypoint.
class AInterpolationPoint : public AKeypoint
{
    DECLARE_NATIVE_CLASS(AInterpolationPoint, AKeypoint)
public:
    NATIVE_FIELD_MEMBERS(INTERPOLATIONPOINT_FIELDS)
};

// LocationName is a pointer to a string, so a null pointer and an empty string are two different
// states and both need handling before the text is read. Radius is a float of its own, separate
// from CollisionRadius, LightRadius and the other radii inherited from AActor.
#define LOCATIONID_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                           \
    FIELD(FString*, LocationName)                                                                  \
    FIELD(float, Radius)                                                                           \
    FIELD(ALocationID*, NextLocation)

// NextLocation makes a chain that can be walked one way only, and the class does not hold the
// head. To remove B from A, B, C the walk has to start at the head and stop at A, because B has no
// pointer back; then A.NextLocation takes the value of B.NextLocation. A null link ends the chain.
class ALocationID : public AKeypoint
{
    DECLARE_NATIVE_CLASS(ALocationID, AKeypoint)
public:
    NATIVE_FIELD_MEMBERS(LOCATIONID_FIELDS)
};

// The switches have two widths: bReleaseUponCompletion, bFireEventImmediately and bTurnToRotation
// are uint8_t, while bWaitToBeTriggered is int32_t, as are the three Control fields for torso,
// mouth and head. A switch moved from one group to the other changes type, and code that reads it
// through a typed pointer has to change with it. LookTarget and WaitingScripter are pointers and
// can be null.
#define SCRIPTACTION_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                         \
    FIELD(FName, AnimToPlay)                                                                       \
    FIELD(float, PauseBeforeSound)                                                                 \
    FIELD(USound*, SoundToPlay)                                                                    \
    FIELD(float, AnimTimeToLoop)                                                                   \
    FIELD(uint8_t, bReleaseUponCompletion)                                                         \
    FIELD(uint8_t, bFireEventImmediately)                                                          \
    FIELD(uint8_t, bTurnToRotation)                                                                \
    FIELD(int32_t, ControlTorso)                                                                   \
    FIELD(FName, NextOrder)                                                                        \
    FIELD(FName, NextOrderTag)                                                                     \
    FIELD(int32_t, bWaitToBeTriggered)                                                             \
    FIELD(int32_t, ControlMouth)                                                                   \
    FIELD(int32_t, ControlHead)                                                                    \
    FIELD(float, ControlTimeGranularity)                                                           \
    FIELD(AActor*, LookTarget)                                                                     \
    FIELD(APawn*, WaitingScripter)

// This class and AScriptDispatcher share field names such as NextOrder, NextOrderTag,
// bWaitToBeTriggered and WaitingScripter, but each declares them itself. Their common base
// AKeypoint has none of them, so code can't reach them through a base pointer, and a change to one
// of these fields has to be made in both lists.
class AScriptAction : public AKeypoint
{
    DECLARE_NATIVE_CLASS(AScriptAction, AKeypoint)
public:
    NATIVE_FIELD_MEMBERS(SCRIPTACTION_FIELDS)
};

// LookTarget, ControlMouth and ControlHead each have 12 elements, so one index from 0 to 11 can
// serve all three; changing one length alone would break that. AScriptAction uses the same three
// names for single values, so the shapes differ. Actions is listed as 240 bytes, which means
// Actions[1] is the second byte and not a second record, and loops over it must not borrow the
// limit of 12.
#define SCRIPTDISPATCHER_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                     \
    ARRAY(AActor*, LookTarget, 12)                                                                 \
    ARRAY(int32_t, ControlMouth, 12)                                                               \
    ARRAY(int32_t, ControlHead, 12)                                                                \
    FIELD(float, ControlTimeGranularity)                                                           \
    ARRAY(uint8_t, Actions, 240)                                                                   \
    FIELD(FName, NextOrder)                                                                        \
    FIELD(FName, NextOrderTag)                                                                     \
    FIELD(int32_t, bWaitToBeTriggered)                                                             \
    FIELD(APawn*, WaitingScripter)

// Because Actions has byte elements, the compiler can't check how its contents are read. Code that
// views it as some larger structure has to keep offset plus size within 240: an item of 8 bytes,
// for example, can start no later than byte 232.
class AScriptDispatcher : public AKeypoint
{
    DECLARE_NATIVE_CLASS(AScriptDispatcher, AKeypoint)
public:
    NATIVE_FIELD_MEMBERS(SCRIPTDISPATCHER_FIELDS)
};

// RandomDelayMin and RandomDelayMax are uint8_t, so they hold whole numbers from 0 to 255 and drop
// any fraction. Their difference is worked out as an int: a minimum of 5 and a maximum of 2 give
// -3, but stored back into a uint8_t that becomes 253. Check the order of the two before using the
// span. The percent fields share the same range, so the type allows values above 100.
#define SOUNDPLAYER_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                          \
    FIELD(uint8_t, bPlayerSound)                                                                   \
    FIELD(uint8_t, bAutoContinuous)                                                                \
    FIELD(uint8_t, bRandomPosition)                                                                \
    FIELD(float, RndPosHeight)                                                                     \
    FIELD(float, RndPosRadius)                                                                     \
    FIELD(uint8_t, RandomDelayMin)                                                                 \
    FIELD(uint8_t, RandomDelayMax)                                                                 \
    FIELD(uint8_t, RandomPercentPitch)                                                             \
    FIELD(uint8_t, RandomPercentVolume)                                                            \
    ARRAY(USound*, TSound, 4)                                                                      \
    FIELD(float, TSoundPitch)                                                                      \
    ARRAY(float, TSoundProbability, 4)                                                             \
    FIELD(float, TSoundRadius)                                                                     \
    FIELD(float, TSoundVolume)                                                                     \
    FIELD(int32_t, TriggerCountdown)                                                               \
    FIELD(uint8_t, TriggerBehavior)                                                                \
    FIELD(uint8_t, SelectMode)                                                                     \
    FIELD(int32_t, SoundCount)                                                                     \
    ARRAY(int32_t, SoundXLat, 4)                                                                   \
    ARRAY(float, AdjustedProbability, 4)                                                           \
    FIELD(USound*, CSnd)                                                                           \
    FIELD(float, CSndDuration)                                                                     \
    FIELD(FVector, StartOffsetLocation)                                                            \
    FIELD(FVector, RandomSize)                                                                     \
    FIELD(float, SPMaxSize)                                                                        \
    FIELD(int32_t, CycleSound)

// The fields that start with TSound are floats belonging to this class and stand beside
// SoundRadius, SoundVolume and SoundPitch from AActor, which are uint8_t. A float copied into one
// of the byte fields loses its fraction, so 0.75 becomes 0. Writing to one set does not change the
// other.
class ASoundPlayer : public AKeypoint
{
    DECLARE_NATIVE_CLASS(ASoundPlayer, AKeypoint)
public:
    // TSound, TSoundProbability, SoundXLat and AdjustedProbability all have 4 elements, so an
    // index from 0 to 3 fits each of them. SoundCount is a separate signed number that the type
    // does not hold to 4, so it needs a check before it limits a loop over these arrays. A slot in
    // TSound can be null.
    NATIVE_FIELD_MEMBERS(SOUNDPLAYER_FIELDS)
};

// The list is short because the light settings are not here: LightType, LightEffect,
// LightBrightness, LightRadius and the rest are in ACTOR_FIELDS, so an actor of any class carries
// them. Code that collects lights can't read those fields as proof that an object is an ALight.
#define LIGHT_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                                \
    FIELD(basalt::Array<uint8_t>*, ShadowMoverTags)                                                \
    FIELD(basalt::Array<uint8_t>*, MoverShadowSurfs)

// Base of the two corona classes below, which therefore have both the light settings of AActor and
// the shadow arrays added here. Both arrays are pointers, so they have to be tested for null
// before the array behind them is read, and a plain member copy would leave two lights pointing to
// the same array.
class ALight : public AActor
{
    DECLARE_NATIVE_CLASS(ALight, AActor)
public:
    NATIVE_FIELD_MEMBERS(LIGHT_FIELDS)
};

// bDirectionalCorona is an int32_t of its own and is not tied to bDirectional or bCorona, the
// uint8_t flags inherited from AActor. MaxSize and CoronaSize are also independent, so a limit
// takes effect only where code compares them: with MaxSize 2 and CoronaSize 3, both values stay as
// they are in the object.
#define DYNAMICCORONA_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                        \
    FIELD(int32_t, bDirectionalCorona)                                                             \
    FIELD(float, MaxSize)                                                                          \
    FIELD(float, DisplayDistance)                                                                  \
    FIELD(float, CoronaSize)                                                                       \
    FIELD(float, FadeOutDistance)                                                                  \
    FIELD(FColor, CoronaColor)                                                                     \
    FIELD(FColor, CloseDistanceColor)                                                              \
    FIELD(float, CoronaAttenuate)

// CoronaColor and CloseDistanceColor belong to this class, while CoronaAlpha is inherited from
// AActor. What describes one corona is thus split between the two lists, and code that resets or
// compares coronas has to cover both.
class ADynamicCorona : public ALight
{
    DECLARE_NATIVE_CLASS(ADynamicCorona, ALight)
public:
    NATIVE_FIELD_MEMBERS(DYNAMICCORONA_FIELDS)
};

// LensFlares is a block of 128 bytes, so an index into it counts bytes, and an access of several
// bytes has to end within 128. bRenderLensFlares is separate from bLensFlare in AActor: setting
// one leaves the other alone, so the two can disagree in the same object.
#define SUNLIGHTCORONA_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                       \
    FIELD(uint8_t, bMustMatchZone)                                                                 \
    FIELD(uint8_t, bRenderLensFlares)                                                              \
    FIELD(FColor, SunlightColor)                                                                   \
    FIELD(float, BlindingScale)                                                                    \
    FIELD(float, BlindingFOV)                                                                      \
    FIELD(float, MaxSkyDistance)                                                                   \
    FIELD(float, SunFadeTimeScale)                                                                 \
    FIELD(UTexture*, SunlightTexture)                                                              \
    ARRAY(uint8_t, LensFlares, 128)                                                                \
    FIELD(float, FlaresDisplayFov)                                                                 \
    FIELD(int32_t, bUScriptRenderHandler)

// A sibling of ADynamicCorona and not a subclass, although both are coronas. Fields such as
// MaxSize, FadeOutDistance and CoronaColor do not exist here, and code meant for both can only use
// a pointer to ALight or AActor.
class ASunlightCorona : public ALight
{
    DECLARE_NATIVE_CLASS(ASunlightCorona, ALight)
public:
    NATIVE_FIELD_MEMBERS(SUNLIGHTCORONA_FIELDS)
};

// HelpMessage and MenuList have 26 string pointers each, so the same index from 0 to 25 fits both.
// MenuLength and Selection are signed and are not limited by the type: a MenuLength of 30 would
// carry a loop past the end, and a Selection of -1 would read before the start. Each element is a
// pointer, so a slot within range can still be null.
#define MENU_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                                 \
    FIELD(AMenu*, ParentMenu)                                                                      \
    FIELD(int32_t, Selection)                                                                      \
    FIELD(int32_t, MenuLength)                                                                     \
    FIELD(uint8_t, bConfigChanged)                                                                 \
    FIELD(uint8_t, bExitAllMenus)                                                                  \
    FIELD(APlayerPawn*, PlayerOwner)                                                               \
    ARRAY(FString*, HelpMessage, 26)                                                               \
    ARRAY(FString*, MenuList, 26)                                                                  \
    FIELD(FString*, LeftString)                                                                    \
    FIELD(FString*, RightString)                                                                   \
    FIELD(FString*, CenterString)                                                                  \
    FIELD(FString*, EnabledString)                                                                 \
    FIELD(FString*, DisabledString)                                                                \
    FIELD(FString*, MenuTitle)                                                                     \
    FIELD(FString*, YesString)                                                                     \
    FIELD(FString*, NoString)

// ParentMenu links a menu to the one above it, and following it until it is null leads to the top.
// If a menu were made its own ancestor, that walk would not end, so check for this when assigning
// a parent. AHUD refers to this class through MainMenu by pointer only, which is why it can be
// defined after AHUD.
class AMenu : public AActor
{
    DECLARE_NATIVE_CLASS(AMenu, AActor)
public:
    NATIVE_FIELD_MEMBERS(MENU_FIELDS)
};

// There are four links to other mutators, one each for the general, damage, message and HUD
// chains. One object can be in several chains at once, and its place in each is separate.
// Unlinking it from NextMutator alone leaves it reachable through the other three, so an object
// about to go away has to be taken out of every chain it was put in.
#define MUTATOR_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                              \
    FIELD(AMutator*, NextMutator)                                                                  \
    FIELD(AMutator*, NextDamageMutator)                                                            \
    FIELD(AMutator*, NextMessageMutator)                                                           \
    FIELD(AMutator*, NextHUDMutator)                                                               \
    FIELD(uint32_t, bHUDMutator)                                                                   \
    FIELD(UClass*, DefaultWeapon)                                                                  \
    FIELD(UClass*, DefaultShield)

// The chains run one way, so removing a mutator needs a walk from the head to find the one before
// it. DefaultWeapon and DefaultShield are UClass pointers and name a kind of item; there is no
// weapon object behind them to read weapon fields from.
class AMutator : public AActor
{
    DECLARE_NATIVE_CLASS(AMutator, AActor)
public:
    // bHUDMutator is a uint32_t and is stored apart from NextHUDMutator. The last mutator in the
    // HUD chain has a null link just like one that was never added, so the pointer can't tell
    // those two apart and must not be used as a test for membership.
    NATIVE_FIELD_MEMBERS(MUTATOR_FIELDS)
};

// Speed is a single float and lies beside the Velocity vector from AActor; writing one does not
// change the other, so code that changes the speed of a projectile in flight has to deal with
// both. MomentumTransfer is an int32_t, so a fraction is dropped on assignment: 12.7 becomes 12
// and -12.7 becomes -12.
#define PROJECTILE_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                           \
    FIELD(float, Speed)                                                                            \
    FIELD(float, MaxSpeed)                                                                         \
    FIELD(float, Damage)                                                                           \
    FIELD(int32_t, MomentumTransfer)                                                               \
    FIELD(FName, MyDamageType)                                                                     \
    FIELD(USound*, SpawnSound)                                                                     \
    FIELD(USound*, ImpactSound)                                                                    \
    FIELD(USound*, MiscSound)                                                                      \
    FIELD(float, ExploWallOut)                                                                     \
    FIELD(UClass*, ExplosionDecal)                                                                 \
    FIELD(AActor*, LastHitActor)

// LastHitActor is a field of this class and separate from HitActor in AActor. Both are plain
// pointers that can be null, and nothing in the declaration clears them when the actor they point
// to is removed.
class AProjectile : public AActor
{
    DECLARE_NATIVE_CLASS(AProjectile, AActor)
public:
    // Damage is a float while CumulativeDamage in ACarcass is an int32_t. Adding fractional damage
    // to such a total one hit at a time can lose part of every hit: three hits of 1.5 added to an
    // integer starting at 0 give 1, then 2, then 3, and not 4.5.
    NATIVE_FIELD_MEMBERS(PROJECTILE_FIELDS)
};

// DecalActors and DecalNodes are arrays held as members, while the other arrays in this header are
// reached through pointers. They are used with a dot and need no null test, and code copied from
// the pointer fields will not compile here unchanged. Box is listed as 28 bytes, so its elements
// are bytes. FrustrumPlanes has 6 entries and VisBox 8, so a loop over one can't use the limit of
// the other.
#define PROJECTOR_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                            \
    ARRAY(FPlane, FrustrumPlanes, 6)                                                               \
    FIELD(basalt::Array<uint32_t>, DecalActors)                                                    \
    FIELD(basalt::Array<uint32_t>, DecalNodes)                                                     \
    ARRAY(uint8_t, Box, 28)                                                                        \
    ARRAY(FVector, VisBox, 8)                                                                      \
    FIELD(void*, TexData)                                                                          \
    FIELD(UTexture*, ProjectTexture)                                                               \
    FIELD(float, MaxDistance)                                                                      \
    FIELD(float, ProjectorScale)                                                                   \
    FIELD(int32_t, ProjectStyle)                                                                   \
    FIELD(uint8_t, FOV)                                                                            \
    FIELD(uint8_t, bProjectActors)                                                                 \
    FIELD(uint8_t, bProjectBSPBackfaces)                                                           \
    FIELD(uint8_t, bProjectMeshBackfaces)                                                          \
    FIELD(uint8_t, bProjectBSP)                                                                    \
    FIELD(uint8_t, bGradualFade)                                                                   \
    FIELD(uint8_t, bUseBetterActorAttach)                                                          \
    FIELD(uint8_t, bHasAttached)                                                                   \
    FIELD(int32_t, bProjecting)

// As the two decal arrays are members, they are constructed before the constructor body of this
// class runs and destroyed along with the object, with no step to make or release them by hand.
// SurfList in ADecal works differently, being a pointer, so the copy rule for decals is not a
// pattern this class needs for those two.
class AProjector : public AActor
{
    DECLARE_NATIVE_CLASS(AProjector, AActor)
public:
    // FOV is a uint8_t, so only whole values from 0 to 255 fit, and 90.5 is stored as 90. The
    // bProject flags are independent bytes that can be set in any combination, while bProjecting
    // is an int32_t; a pointer to one kind can't be used for the other.
    NATIVE_FIELD_MEMBERS(PROJECTOR_FIELDS)
};

// ActorClass is a class and not an actor, so testing an object against it means comparing classes
// and not pointers to objects. Next continues a one-way chain of objects of this type and is null
// at its end.
#define SPAWNNOTIFY_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                          \
    FIELD(UClass*, ActorClass)                                                                     \
    FIELD(ASpawnNotify*, Next)

// The head of the chain is not held in this class. Adding an entry at the front sets its Next to
// the old head before the head is moved; in the opposite order the old head is lost and the rest
// of the chain with it. With an empty chain the old head is null, so the same two steps work
// without a special case.
class ASpawnNotify : public AActor
{
    DECLARE_NATIVE_CLASS(ASpawnNotify, AActor)
public:
    NATIVE_FIELD_MEMBERS(SPAWNNOTIFY_FIELDS)
};

// StaticLightD is listed as 76 single bytes, so no type describes what lies inside it, and its
// length has to be kept in step with the code that reads it. Assigning through a wider pointer
// type has to stay within those 76 bytes: a four-byte value can start at offset 72 at the latest.
#define STATICMESHACTOR_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                      \
    ARRAY(uint8_t, StaticLightD, 76)                                                               \
    FIELD(uint8_t, bBuildStaticLights)                                                             \
    FIELD(uint8_t, bComputeUnlitColor)

// The mesh is not in the list above: the Mesh, Skin, MultiSkins and DrawScale3D fields come from
// AActor, and this class adds only lighting data and two flags. An actor of another class can have
// a mesh too, so a Mesh that is set does not show that an object has this type.
class AStaticMeshActor : public AActor
{
    DECLARE_NATIVE_CLASS(AStaticMeshActor, AActor)
public:
    NATIVE_FIELD_MEMBERS(STATICMESHACTOR_FIELDS)
};

// Empty, like KEYPOINT_FIELDS, and needed for the same reason. The name differs by one letter from
// TRIGGER_FIELDS further down. Mixing them up is easy to miss: passing this list in ATrigger would
// still be a valid expansion and would leave that class without any of its own fields.
#define TRIGGERS_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)

// The plural name is the base and the singular ATrigger a subclass of it. A pointer to this type
// can also refer to an ADispatcher, which has no TriggerType or Message, so a cast down to
// ATrigger needs a check of the type first.
class ATriggers : public AActor
{
    DECLARE_NATIVE_CLASS(ATriggers, AActor)
public:
    NATIVE_FIELD_MEMBERS(TRIGGERS_FIELDS)
};

// OutEvents and OutDelays have 8 elements each and are matched by index, so slot 3 of one goes
// with slot 3 of the other. Changing one length without the other would let an index that fits the
// first run past the end of the second. Moving or clearing a slot has to be done in both arrays.
#define DISPATCHER_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                           \
    ARRAY(FName, OutEvents, 8)                                                                     \
    ARRAY(float, OutDelays, 8)                                                                     \
    FIELD(int32_t, bIsLooping)                                                                     \
    FIELD(int32_t, i)

// The field list includes one called i. A loop variable of that name inside a method of this class
// hides the field, so a loop that declares its own i leaves the field untouched, while one that
// omits the type writes to the object. Use another name for local counters here.
class ADispatcher : public ATriggers
{
    DECLARE_NATIVE_CLASS(ADispatcher, ATriggers)
public:
    NATIVE_FIELD_MEMBERS(DISPATCHER_FIELDS)
};

// bInitiallyActive and BACKUP_InitActive are separate bytes, so a change to the first leaves the
// second at its old value until something copies it over. RepeatTriggerTime, ReTriggerDelay and
// TriggerTime are three different floats, and their names are close enough that a mistaken one
// compiles without any warning. TriggerActor and TriggerActor2 are also single fields and can't be
// reached by index.
#define TRIGGER_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                              \
    FIELD(uint32_t, TriggerType)                                                                   \
    FIELD(FString*, Message)                                                                       \
    FIELD(uint8_t, bTriggerOnceOnly)                                                               \
    FIELD(uint8_t, bInitiallyActive)                                                               \
    FIELD(uint8_t, BACKUP_InitActive)                                                              \
    FIELD(UClass*, ClassProximityType)                                                             \
    FIELD(float, RepeatTriggerTime)                                                                \
    FIELD(float, ReTriggerDelay)                                                                   \
    FIELD(float, TriggerTime)                                                                      \
    FIELD(float, DamageThreshold)                                                                  \
    FIELD(AActor*, TriggerActor)                                                                   \
    FIELD(AActor*, TriggerActor2)                                                                  \
    FIELD(float, SightDistance)                                                                    \
    FIELD(float, SightAngle)

// Message is a string pointer that can be null, so it needs a test before the text is read. The
// names in Tag and Event come from AActor and are FName values, not strings, so they are compared
// as names and need no such test.
class ATrigger : public ATriggers
{
    DECLARE_NATIVE_CLASS(ATrigger, ATriggers)
public:
    NATIVE_FIELD_MEMBERS(TRIGGER_FIELDS)
};

// ParticleCount is a uint8_t and stops at 255: storing 300 leaves 44. OldParticleCount is an
// int32_t, so if the full 300 is kept there the two never compare equal. NumConPts is signed and
// not limited by its type, while ConnectionPoint and ConnectionOffset have 32 elements each, so it
// has to be held to 0..32 before it bounds a loop. ParticleTexture has only 4 slots.
#define PARTICLESYSTEM_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                       \
    FIELD(uint8_t, IsLoaded)                                                                       \
    FIELD(uint8_t, bSpriteInEditor)                                                                \
    FIELD(uint8_t, bSystemOneShot)                                                                 \
    FIELD(uint8_t, bSystemTicks)                                                                   \
    FIELD(uint8_t, bRelativeToSystem)                                                              \
    FIELD(uint8_t, bEventDeath)                                                                    \
    FIELD(uint8_t, ParticleCount)                                                                  \
    ARRAY(UTexture*, ParticleTexture, 4)                                                           \
    FIELD(uint8_t, bRandomTexture)                                                                 \
    FIELD(uint8_t, ParticleType)                                                                   \
    FIELD(uint8_t, ParticleSpriteType)                                                             \
    FIELD(uint8_t, SpawnShape)                                                                     \
    FIELD(float, RandomDelay)                                                                      \
    FIELD(float, SystemLifeSpan)                                                                   \
    FIELD(float, CurrentDelay)                                                                     \
    FIELD(int32_t, OldParticleCount)                                                               \
    FIELD(FCoords, SystemCoords)                                                                   \
    FIELD(int32_t, HasValidCoords)                                                                 \
    FIELD(float, LastTime)                                                                         \
    FIELD(float, CurrentTime)                                                                      \
    ARRAY(uint8_t, ParticleArray, 7936)                                                            \
    FIELD(FVector, OriginOffset)                                                                   \
    FIELD(FVector, ShapeVector)                                                                    \
    FIELD(FVector, VelocityMin)                                                                    \
    FIELD(FVector, VelocityMax)                                                                    \
    FIELD(float, ScaleMin)                                                                         \
    FIELD(float, ScaleMax)                                                                         \
    FIELD(float, ScaleDeltaX)                                                                      \
    FIELD(float, ScaleDeltaY)                                                                      \
    FIELD(float, LifeSpanMin)                                                                      \
    FIELD(float, LifeSpanMax)                                                                      \
    FIELD(uint8_t, AlphaStart)                                                                     \
    FIELD(uint8_t, AlphaEnd)                                                                       \
    FIELD(uint8_t, PercentOffset)                                                                  \
    FIELD(uint8_t, bAlphaFade)                                                                     \
    FIELD(int32_t, bApplyGravity)                                                                  \
    FIELD(float, GravityScale)                                                                     \
    FIELD(int32_t, bApplyZoneVelocity)                                                             \
    FIELD(float, ZoneVelocityScale)                                                                \
    FIELD(uint8_t, bWaterOnly)                                                                     \
    FIELD(uint8_t, bOneShot)                                                                       \
    FIELD(uint8_t, bConvergeX)                                                                     \
    FIELD(uint8_t, bConvergeY)                                                                     \
    FIELD(uint8_t, bConvergeZ)                                                                     \
    FIELD(uint8_t, bConstrainToBounds)                                                             \
    FIELD(float, SpawnDelay)                                                                       \
    FIELD(float, SpawnOverTime)                                                                    \
    FIELD(float, TextureChangeTime)                                                                \
    FIELD(uint8_t, BaseJointIndex)                                                                 \
    FIELD(uint8_t, OffsetJointIndex)                                                               \
    FIELD(FVector, OldBaseLocation)                                                                \
    FIELD(FVector, OldOffsetLocation)                                                              \
    FIELD(float, SwipeSpeed)                                                                       \
    FIELD(int32_t, NumConPts)                                                                      \
    FIELD(float, BeamThickness)                                                                    \
    FIELD(float, BeamTextureScale)                                                                 \
    FIELD(int32_t, TargetJointIndex)                                                               \
    ARRAY(FVector, ConnectionPoint, 32)                                                            \
    ARRAY(FVector, ConnectionOffset, 32)                                                           \
    FIELD(int32_t, bUseTargetLocation)                                                             \
    FIELD(FVector, TargetLocation)                                                                 \
    FIELD(uint8_t, bEventSystemInit)                                                               \
    FIELD(uint8_t, bEventSystemTick)                                                               \
    FIELD(uint8_t, bEventParticleTick)                                                             \
    FIELD(uint8_t, bTaperStartPoint)                                                               \
    FIELD(int32_t, bTaperEndPoint)

// ParticleArray has a fixed length of 7936 bytes, so its size doesn't follow ParticleCount: a
// system with 1 particle has the same array as one with many. Its elements are bytes, and an index
// into it is a byte offset and not a particle number. If the particle record read from this block
// changes size, the length in the list has to be worked out again.
class AParticleSystem : public AActor
{
    DECLARE_NATIVE_CLASS(AParticleSystem, AActor)
public:
    // BaseJointIndex and OffsetJointIndex are uint8_t but TargetJointIndex is int32_t. Storing -1
    // gives 255 in the first two and stays -1 in the third, so one test for an unset joint can't
    // serve all of them. Ranges are stored as separate fields, such as LifeSpanMin and
    // LifeSpanMax, and the declaration does not force the minimum to be the smaller one.
    NATIVE_FIELD_MEMBERS(PARTICLESYSTEM_FIELDS)
};
