// Pawns: the actors that players and creatures move.
#pragma once

#include "kestrel/classes/AActor.h"

// Defines the pawn's data once, as a list that takes macros as arguments, and declares the class
// built from it. The class body passes the list to NATIVE_FIELD_MEMBERS, and the class
// registration passes the same list again, so one entry serves both places and they cannot drift
// apart. An entry gives a type and a name, and ARRAY adds a length, as in RouteCache with 16.
// ALIAS and INTERNAL are accepted but no entry here uses them. Each line except the last must end
// in a backslash, and a // comment inside would swallow the entries after it.
#define PAWN_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                                 \
    FIELD(uint8_t, bBehindView)                                                                    \
    FIELD(uint8_t, bIsPlayer)                                                                      \
    FIELD(uint8_t, bJustLanded)                                                                    \
    FIELD(uint8_t, bUpAndOut)                                                                      \
    FIELD(uint8_t, bIsWalking)                                                                     \
    FIELD(uint8_t, bHitSlopedWall)                                                                 \
    FIELD(uint8_t, bNeverSwitchOnPickup)                                                           \
    FIELD(uint8_t, bWarping)                                                                       \
    FIELD(uint8_t, bUpdatingDisplay)                                                               \
    FIELD(uint8_t, bClientSimFall)                                                                 \
    FIELD(uint8_t, bClientTick)                                                                    \
    FIELD(uint8_t, bUseNoWalkInAir)                                                                \
    FIELD(uint8_t, bNoStopAtLedge)                                                                 \
    FIELD(uint8_t, bPostRender2D)                                                                  \
    FIELD(uint8_t, bCanStrafe)                                                                     \
    FIELD(uint8_t, bFixedStart)                                                                    \
    FIELD(uint8_t, bReducedSpeed)                                                                  \
    FIELD(uint8_t, bCanJump)                                                                       \
    FIELD(uint8_t, bCanWalk)                                                                       \
    FIELD(uint8_t, bCanSwim)                                                                       \
    FIELD(uint8_t, bCanFly)                                                                        \
    FIELD(uint8_t, bCanOpenDoors)                                                                  \
    FIELD(uint8_t, bCanDoSpecial)                                                                  \
    FIELD(uint8_t, bDrowning)                                                                      \
    FIELD(uint8_t, bLOSFlag)                                                                       \
    FIELD(uint8_t, bFromWall)                                                                      \
    FIELD(uint8_t, bHunting)                                                                       \
    FIELD(uint8_t, bAvoidLedges)                                                                   \
    FIELD(uint8_t, bStopAtLedges)                                                                  \
    FIELD(uint8_t, bJumpOffPawn)                                                                   \
    FIELD(uint8_t, bShootSpecial)                                                                  \
    FIELD(uint8_t, bAutoActivate)                                                                  \
    FIELD(uint8_t, bIsHuman)                                                                       \
    FIELD(uint8_t, bIsFemale)                                                                      \
    FIELD(uint8_t, bIsMultiSkinned)                                                                \
    FIELD(uint8_t, bCountJumps)                                                                    \
    FIELD(uint8_t, bAdvancedTactics)                                                               \
    FIELD(uint8_t, bViewTarget)                                                                    \
    FIELD(FString*, SelectionMesh)                                                                 \
    FIELD(FString*, SpecialMesh)                                                                   \
    FIELD(uint8_t, bEnhancedSightCheck)                                                            \
    FIELD(uint8_t, bRepHealth)                                                                     \
    FIELD(uint8_t, bDoAutoSerpentine)                                                              \
    FIELD(uint8_t, bIsCrawler)                                                                     \
    FIELD(uint8_t, bIsBleeding)                                                                    \
    FIELD(uint8_t, bIsAmbientCreature)                                                             \
    FIELD(ANavigationPoint*, LastAnchor)                                                           \
    FIELD(float, SightCounter)                                                                     \
    FIELD(float, PainTime)                                                                         \
    FIELD(float, SpeechTime)                                                                       \
    FIELD(float, AvgPhysicsTime)                                                                   \
    FIELD(FPointRegion, FootRegion)                                                                \
    FIELD(FPointRegion, HeadRegion)                                                                \
    FIELD(float, MoveTimer)                                                                        \
    FIELD(AActor*, MoveTarget)                                                                     \
    FIELD(AActor*, FaceTarget)                                                                     \
    FIELD(FVector, Destination)                                                                    \
    FIELD(FVector, Focus)                                                                          \
    FIELD(float, DesiredSpeed)                                                                     \
    FIELD(float, MaxDesiredSpeed)                                                                  \
    FIELD(float, MeleeRange)                                                                       \
    FIELD(float, SerpentineDist)                                                                   \
    FIELD(float, SerpentineTime)                                                                   \
    FIELD(FVector, MovementStart)                                                                  \
    FIELD(float, GroundSpeed)                                                                      \
    FIELD(float, WaterSpeed)                                                                       \
    FIELD(float, AirSpeed)                                                                         \
    FIELD(float, AccelRate)                                                                        \
    FIELD(float, JumpZ)                                                                            \
    FIELD(float, MaxStepHeight)                                                                    \
    FIELD(float, AirControl)                                                                       \
    FIELD(float, MinHitWall)                                                                       \
    FIELD(uint32_t, Visibility)                                                                    \
    FIELD(float, Alertness)                                                                        \
    FIELD(float, Stimulus)                                                                         \
    FIELD(float, SightRadius)                                                                      \
    FIELD(float, PeripheralVision)                                                                 \
    FIELD(float, HearingThreshold)                                                                 \
    FIELD(float, HuntOffDistance)                                                                  \
    FIELD(FVector, LastSeenPos)                                                                    \
    FIELD(FVector, LastSeeingPos)                                                                  \
    FIELD(float, LastSeenTime)                                                                     \
    FIELD(APawn*, Enemy)                                                                           \
    FIELD(AWeapon*, Weapon)                                                                        \
    FIELD(AWeapon*, PendingWeapon)                                                                 \
    FIELD(AInventory*, SelectedItem)                                                               \
    FIELD(APawn*, LastDamageInstigator)                                                            \
    FIELD(FVector, LastDamageHitLocation)                                                          \
    FIELD(FVector, LastDamageMomentum)                                                             \
    FIELD(FName, LastDamageType)                                                                   \
    FIELD(float, LastDamageTime)                                                                   \
    FIELD(int32_t, bLastDamageSpawnedBlood)                                                        \
    FIELD(FRotator, ViewRotation)                                                                  \
    FIELD(FVector, WalkBob)                                                                        \
    FIELD(float, BaseEyeHeight)                                                                    \
    FIELD(float, EyeHeight)                                                                        \
    FIELD(FVector, Floor)                                                                          \
    FIELD(float, SplashTime)                                                                       \
    FIELD(float, OrthoZoom)                                                                        \
    FIELD(float, FovAngle)                                                                         \
    FIELD(int32_t, DieCount)                                                                       \
    FIELD(int32_t, ItemCount)                                                                      \
    FIELD(int32_t, KillCount)                                                                      \
    FIELD(int32_t, SecretCount)                                                                    \
    FIELD(int32_t, Spree)                                                                          \
    FIELD(int32_t, Health)                                                                         \
    FIELD(FName, ReducedDamageType)                                                                \
    FIELD(float, ReducedDamagePct)                                                                 \
    FIELD(UClass*, DropWhenKilled)                                                                 \
    FIELD(float, UnderWaterTime)                                                                   \
    FIELD(uint32_t, AttitudeToPlayer)                                                              \
    FIELD(uint32_t, Intelligence)                                                                  \
    FIELD(float, Skill)                                                                            \
    FIELD(AActor*, SpecialGoal)                                                                    \
    FIELD(float, SpecialPause)                                                                     \
    FIELD(FVector, Noise1Spot)                                                                     \
    FIELD(float, Noise1Time)                                                                       \
    FIELD(APawn*, Noise1Other)                                                                     \
    FIELD(float, Noise1Loudness)                                                                   \
    FIELD(FVector, Noise2Spot)                                                                     \
    FIELD(float, Noise2Time)                                                                       \
    FIELD(APawn*, Noise2Other)                                                                     \
    FIELD(float, Noise2Loudness)                                                                   \
    FIELD(float, LastPainSound)                                                                    \
    FIELD(APawn*, NextPawn)                                                                        \
    FIELD(USound*, HitSound1)                                                                      \
    FIELD(USound*, HitSound2)                                                                      \
    FIELD(USound*, Land)                                                                           \
    FIELD(USound*, Die)                                                                            \
    FIELD(USound*, WaterStep)                                                                      \
    FIELD(uint8_t, bZoom)                                                                          \
    FIELD(uint8_t, bRun)                                                                           \
    FIELD(uint8_t, bLook)                                                                          \
    FIELD(uint8_t, bDuck)                                                                          \
    FIELD(uint8_t, bSnapLevel)                                                                     \
    FIELD(uint8_t, bStrafe)                                                                        \
    FIELD(uint8_t, bFire)                                                                          \
    FIELD(uint8_t, bAltFire)                                                                       \
    FIELD(uint8_t, bFreeLook)                                                                      \
    FIELD(uint8_t, bExtra0)                                                                        \
    FIELD(uint8_t, bExtra1)                                                                        \
    FIELD(uint8_t, bExtra2)                                                                        \
    FIELD(uint32_t, bExtra3)                                                                       \
    FIELD(float, CombatStyle)                                                                      \
    FIELD(ANavigationPoint*, Home)                                                                 \
    FIELD(FName, NextState)                                                                        \
    FIELD(FName, NextLabel)                                                                        \
    FIELD(float, SoundDampening)                                                                   \
    FIELD(float, DamageScaling)                                                                    \
    FIELD(FName, AlarmTag)                                                                         \
    FIELD(FName, SharedAlarmTag)                                                                   \
    FIELD(ADecoration*, CarriedDecoration)                                                         \
    FIELD(FName, PlayerRestartState)                                                               \
    FIELD(FString*, MenuName)                                                                      \
    FIELD(FString*, MenuNameDative)                                                                \
    FIELD(FString*, NameArticle)                                                                   \
    FIELD(uint32_t, VoicePitch)                                                                    \
    FIELD(FString*, VoiceType)                                                                     \
    FIELD(float, OldMessageTime)                                                                   \
    ARRAY(ANavigationPoint*, RouteCache, 16)                                                       \
    FIELD(UClass*, PlayerReplicationInfoClass)                                                     \
    FIELD(APlayerReplicationInfo*, PlayerReplicationInfo)                                          \
    FIELD(AActor*, BleedingActor)                                                                  \
    FIELD(float, SightDistanceMulti)                                                               \
    FIELD(ADecal*, Shadow)                                                                         \
    FIELD(UClass*, Pawn_BloodsprayClass)                                                           \
    FIELD(UClass*, Pawn_BleedingClass)                                                             \
    FIELD(uint8_t, bIsSpeaking)                                                                    \
    FIELD(uint8_t, bWasSpeaking)                                                                   \
    FIELD(int32_t, LastPhoneme)                                                                    \
    FIELD(int32_t, NextPhoneme)                                                                    \
    FIELD(int32_t, SightCheckType)                                                                 \
    FIELD(float, BeaconOffset)                                                                     \
    FIELD(float, MaxFrobDistance)                                                                  \
    FIELD(AActor*, FrobTarget)                                                                     \
    FIELD(int32_t, bCanGlide)                                                                      \
    FIELD(int32_t, HealthHead)                                                                     \
    FIELD(int32_t, HealthTorso)                                                                    \
    FIELD(int32_t, HealthLegLeft)                                                                  \
    FIELD(int32_t, HealthLegRight)                                                                 \
    FIELD(int32_t, HealthArmLeft)                                                                  \
    FIELD(int32_t, HealthArmRight)                                                                 \
    ARRAY(float, AnimTimer, 4)                                                                     \
    FIELD(int32_t, bOnFire)                                                                        \
    FIELD(float, BurnTimer)                                                                        \
    FIELD(float, AIHorizontalFov)                                                                  \
    FIELD(float, AspectRatio)                                                                      \
    FIELD(float, AngularResolution)                                                                \
    FIELD(float, MinAngularSize)                                                                   \
    FIELD(float, VisibilityThreshold)                                                              \
    FIELD(float, SmellThreshold)                                                                   \
    FIELD(FName, Alliance)                                                                         \
    FIELD(FRotator, AIAddViewRotation)                                                             \
    FIELD(UClass*, CarcassType)                                                                    \
    FIELD(uint8_t, bCanGrabEdges)                                                                  \
    FIELD(uint8_t, bAlignToFloor)                                                                  \
    FIELD(float, AmbientSoundTime)                                                                 \
    FIELD(float, CombatRange)                                                                      \
    FIELD(int32_t, bStopMoveIfCombatRange)                                                         \
    FIELD(float, WalkingSpeed)                                                                     \
    FIELD(float, MovementSpeed)                                                                    \
    FIELD(uint8_t, bHurrying)                                                                      \
    FIELD(uint8_t, SpeedScale)                                                                     \
    FIELD(int32_t, ClassID)                                                                        \
    FIELD(AInventory*, Shield)                                                                     \
    FIELD(FName, StartEvent)                                                                       \
    FIELD(int32_t, CurrentSkin)                                                                    \
    FIELD(FVector, ViewLocation)                                                                   \
    FIELD(FVector, GrabLocationUp)                                                                 \
    FIELD(FVector, GrabLocationIn)                                                                 \
    FIELD(int32_t, Strength)                                                                       \
    FIELD(int32_t, RunePower)                                                                      \
    FIELD(int32_t, MaxHealth)                                                                      \
    FIELD(int32_t, MaxStrength)                                                                    \
    FIELD(int32_t, MaxPower)                                                                       \
    ARRAY(int32_t, BodyPartHealth, 15)                                                             \
    FIELD(int32_t, GibCount)                                                                       \
    FIELD(UClass*, GibClass)                                                                       \
    FIELD(float, PainDelay)                                                                        \
    FIELD(uint8_t, bGibbable)                                                                      \
    FIELD(uint8_t, bInvisible)                                                                     \
    FIELD(USound*, HitSound3)                                                                      \
    FIELD(USound*, Die2)                                                                           \
    FIELD(USound*, Die3)                                                                           \
    FIELD(USound*, GibSound)                                                                       \
    FIELD(float, FootstepVolume)                                                                   \
    FIELD(USound*, LandGrunt)                                                                      \
    ARRAY(USound*, FootStepWood, 3)                                                                \
    ARRAY(USound*, FootStepMetal, 3)                                                               \
    ARRAY(USound*, FootStepStone, 3)                                                               \
    ARRAY(USound*, FootStepFlesh, 3)                                                               \
    ARRAY(USound*, FootStepIce, 3)                                                                 \
    ARRAY(USound*, FootStepEarth, 3)                                                               \
    ARRAY(USound*, FootStepSnow, 3)                                                                \
    ARRAY(USound*, FootStepBreakableWood, 3)                                                       \
    ARRAY(USound*, FootStepBreakableStone, 3)                                                      \
    ARRAY(USound*, FootStepWater, 3)                                                               \
    ARRAY(USound*, FootStepMud, 3)                                                                 \
    ARRAY(USound*, FootStepLava, 3)                                                                \
    FIELD(USound*, LandSoundWood)                                                                  \
    FIELD(USound*, LandSoundMetal)                                                                 \
    FIELD(USound*, LandSoundStone)                                                                 \
    FIELD(USound*, LandSoundFlesh)                                                                 \
    FIELD(USound*, LandSoundIce)                                                                   \
    FIELD(USound*, LandSoundSnow)                                                                  \
    FIELD(USound*, LandSoundEarth)                                                                 \
    FIELD(USound*, LandSoundBreakableWood)                                                         \
    FIELD(USound*, LandSoundBreakableStone)                                                        \
    FIELD(USound*, LandSoundWater)                                                                 \
    FIELD(USound*, LandSoundMud)                                                                   \
    FIELD(USound*, LandSoundLava)                                                                  \
    FIELD(FName, NextStateAfterPain)                                                               \
    FIELD(FName, WeaponJoint)                                                                      \
    FIELD(FName, ShieldJoint)                                                                      \
    FIELD(FName, StabJoint)                                                                        \
    FIELD(int32_t, bCanLook)                                                                       \
    FIELD(FRotator, MaxBodyAngle)                                                                  \
    FIELD(FRotator, MaxHeadAngle)                                                                  \
    FIELD(uint8_t, bRotateHead)                                                                    \
    FIELD(uint8_t, bRotateTorso)                                                                   \
    FIELD(uint8_t, bHeadLookUpDouble)                                                              \
    FIELD(float, LookDegPerSec)                                                                    \
    FIELD(AActor*, LookTarget)                                                                     \
    FIELD(FVector, LookSpot)                                                                       \
    FIELD(FRotator, LookAngle)                                                                     \
    FIELD(FRotator, targetangle)                                                                   \
    FIELD(int32_t, bOverrideLookTarget)                                                            \
    FIELD(int32_t, MouthRot)                                                                       \
    FIELD(int32_t, DesiredMouthRot)                                                                \
    FIELD(int32_t, MouthRotRate)                                                                   \
    FIELD(int32_t, MaxMouthRot)                                                                    \
    FIELD(int32_t, MaxMouthRotRate)                                                                \
    FIELD(UClass*, FootprintClass)                                                                 \
    FIELD(UClass*, WetFootprintClass)                                                              \
    FIELD(UClass*, BloodyFootprintClass)                                                           \
    FIELD(FName, LFootJoint)                                                                       \
    FIELD(FName, RFootJoint)                                                                       \
    FIELD(int32_t, bFootsteps)                                                                     \
    FIELD(int32_t, WaterSteps)                                                                     \
    FIELD(int32_t, BloodSteps)                                                                     \
    FIELD(uint8_t, bSwingingHigh)                                                                  \
    FIELD(uint8_t, bSwingingLow)                                                                   \
    FIELD(float, DeathRadius)                                                                      \
    FIELD(float, DeathHeight)                                                                      \
    FIELD(uint8_t, bAllowStandOn)                                                                  \
    FIELD(uint8_t, bLeadEnemy)                                                                     \
    FIELD(FName, UninterruptedAnim)                                                                \
    FIELD(AActor*, UseActor)                                                                       \
    FIELD(UTexture*, SkinDefaultText)

// Builds on AActor and adds the listed state plus one load hook. Code that reaches a property by
// text, as PostDefaultLoad does with "FootRegion" and "HeadRegion", depends on the spelling in the
// list, so renaming such an entry means changing the string too; the compiler will not catch a
// mismatch. The b prefix does not fix a field's width: bIsPlayer is uint8_t, bOnFire is int32_t
// and bExtra3 is uint32_t, so take the type from the list before copying or reinterpreting a
// value.
class APawn : public AActor
{
    // The class and base given here have to agree with the inheritance above and with the class
    // named in the registration macro, since the preprocessor takes them as plain tokens and does
    // not compare them with the class header.
    DECLARE_NATIVE_CLASS(APawn, AActor)
public:
    // The list is passed by name, without arguments, so that the helper can supply its own four
    // macros. Because entries are split at commas, a type containing a bare comma, such as a
    // template with two parameters, would be read as extra arguments and needs a type alias first.
    // A new field belongs in the list, not beside this line, because a member declared directly
    // here would be absent from the list that the registration receives.
    NATIVE_FIELD_MEMBERS(PAWN_FIELDS)

    // After the actor step, FootRegion and HeadRegion are kept out of level text (except in
    // Tessera).
    void PostDefaultLoad() override;
};
