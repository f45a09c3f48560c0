// Player pawns and cameras.
#pragma once

#include "kestrel/classes/APawn.h"

// Describes the state of a player pawn, and of a camera derived from it, as macro field lists,
// then feeds each list to a class body. A list does nothing where it is defined: it calls
// whichever macros are passed in as FIELD, ARRAY, ALIAS and INTERNAL, so one set of entries can
// yield different code at each use. The class body uses the list here and the implementation macro
// takes the same list name in the source file, which keeps both uses on one set of names, types
// and order. ACamera adds no entries and gets its state through inheritance.
#define PLAYERPAWN_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                           \
    FIELD(UPlayer*, Player)                                                                        \
    FIELD(FString*, Password)                                                                      \
    FIELD(float, DodgeClickTimer)                                                                  \
    FIELD(float, DodgeClickTime)                                                                   \
    FIELD(float, Bob)                                                                              \
    FIELD(float, BobTime)                                                                          \
    FIELD(int32_t, ShowFlags)                                                                      \
    FIELD(int32_t, RendMap)                                                                        \
    FIELD(int32_t, Misc1)                                                                          \
    FIELD(int32_t, Misc2)                                                                          \
    FIELD(AActor*, ViewTarget)                                                                     \
    FIELD(FVector, FlashScale)                                                                     \
    FIELD(FVector, FlashFog)                                                                       \
    FIELD(FVector, CurrentFlashFog)                                                                \
    FIELD(AHUD*, myHUD)                                                                            \
    FIELD(AInfo*, Scoring)                                                                         \
    FIELD(UClass*, HUDType)                                                                        \
    FIELD(UClass*, ScoringType)                                                                    \
    FIELD(float, DesiredFlashScale)                                                                \
    FIELD(float, ConstantGlowScale)                                                                \
    FIELD(float, InstantFlash)                                                                     \
    FIELD(FVector, DesiredFlashFog)                                                                \
    FIELD(FVector, ConstantGlowFog)                                                                \
    FIELD(FVector, InstantFog)                                                                     \
    FIELD(float, DesiredFOV)                                                                       \
    FIELD(float, DefaultFOV)                                                                       \
    FIELD(UMusic*, Song)                                                                           \
    FIELD(uint8_t, SongSection)                                                                    \
    FIELD(uint8_t, CdTrack)                                                                        \
    FIELD(uint32_t, Transition)                                                                    \
    FIELD(float, ShakeTimer)                                                                       \
    FIELD(int32_t, ShakeMag)                                                                       \
    FIELD(float, ShakeVert)                                                                        \
    FIELD(float, MaxShake)                                                                         \
    FIELD(float, VertTimer)                                                                        \
    FIELD(UClass*, CarcassType)                                                                    \
    FIELD(float, MyAutoAim)                                                                        \
    FIELD(float, Handedness)                                                                       \
    FIELD(USound*, JumpSound)                                                                      \
    FIELD(float, LandBob)                                                                          \
    FIELD(float, AppliedBob)                                                                       \
    FIELD(uint8_t, bAdmin)                                                                         \
    FIELD(uint8_t, bLookUpStairs)                                                                  \
    FIELD(uint8_t, bSnapToLevel)                                                                   \
    FIELD(uint8_t, bAlwaysMouseLook)                                                               \
    FIELD(uint8_t, bKeyboardLook)                                                                  \
    FIELD(uint8_t, bWasForward)                                                                    \
    FIELD(uint8_t, bWasBack)                                                                       \
    FIELD(uint8_t, bWasLeft)                                                                       \
    FIELD(uint8_t, bWasRight)                                                                      \
    FIELD(uint8_t, bEdgeForward)                                                                   \
    FIELD(uint8_t, bEdgeBack)                                                                      \
    FIELD(uint8_t, bEdgeLeft)                                                                      \
    FIELD(uint8_t, bEdgeRight)                                                                     \
    FIELD(uint8_t, bIsCrouching)                                                                   \
    FIELD(uint8_t, bShakeDir)                                                                      \
    FIELD(uint8_t, bAnimTransition)                                                                \
    FIELD(uint8_t, bIsTurning)                                                                     \
    FIELD(uint8_t, bFrozen)                                                                        \
    FIELD(uint8_t, bInvertMouse)                                                                   \
    FIELD(uint8_t, bShowScores)                                                                    \
    FIELD(uint8_t, bShowMenu)                                                                      \
    FIELD(uint8_t, bSpecialMenu)                                                                   \
    FIELD(uint8_t, bWokeUp)                                                                        \
    FIELD(uint8_t, bPressedJump)                                                                   \
    FIELD(uint8_t, bUpdatePosition)                                                                \
    FIELD(uint8_t, bDelayedCommand)                                                                \
    FIELD(uint8_t, bRising)                                                                        \
    FIELD(uint8_t, bReducedVis)                                                                    \
    FIELD(uint8_t, bCenterView)                                                                    \
    FIELD(uint8_t, bMaxMouseSmoothing)                                                             \
    FIELD(uint8_t, bMouseZeroed)                                                                   \
    FIELD(uint8_t, bReadyToPlay)                                                                   \
    FIELD(uint8_t, bNoFlash)                                                                       \
    FIELD(uint8_t, bNoVoices)                                                                      \
    FIELD(uint8_t, bMessageBeep)                                                                   \
    FIELD(uint8_t, bZooming)                                                                       \
    FIELD(uint8_t, bSinglePlayer)                                                                  \
    FIELD(uint8_t, bJustFired)                                                                     \
    FIELD(uint8_t, bJustAltFired)                                                                  \
    FIELD(uint8_t, bIsTyping)                                                                      \
    FIELD(uint8_t, bFixedCamera)                                                                   \
    FIELD(uint8_t, bBadConnectionAlert)                                                            \
    FIELD(uint8_t, bJumpStatus)                                                                    \
    FIELD(uint8_t, bUpdating)                                                                      \
    FIELD(uint32_t, bCheatsEnabled)                                                                \
    FIELD(float, MainFOV)                                                                          \
    FIELD(int32_t, bConsoleCommandMessage)                                                         \
    FIELD(float, ZoomLevel)                                                                        \
    FIELD(UClass*, SpecialMenu)                                                                    \
    FIELD(FString*, DelayedCommand)                                                                \
    FIELD(float, MouseSensitivity)                                                                 \
    ARRAY(FName, WeaponPriority, 50)                                                               \
    FIELD(int32_t, NetSpeed)                                                                       \
    FIELD(int32_t, LanSpeed)                                                                       \
    FIELD(float, SmoothMouseX)                                                                     \
    FIELD(float, SmoothMouseY)                                                                     \
    FIELD(float, KbdAccel)                                                                         \
    FIELD(int32_t, bMouseSmoothing)                                                                \
    FIELD(float, MouseSmoothThreshold)                                                             \
    FIELD(float, BorrowedMouseX)                                                                   \
    FIELD(float, BorrowedMouseY)                                                                   \
    FIELD(float, MouseZeroTime)                                                                    \
    FIELD(uint8_t, bNeverAutoSwitch)                                                               \
    FIELD(uint8_t, bIgnoreMusicChange)                                                             \
    FIELD(FPointRegion, CameraRegion)                                                              \
    FIELD(float, CrouchHeightPct)                                                                  \
    FIELD(int32_t, bIsReducedCrouch)                                                               \
    FIELD(float, CrouchCheckTime)                                                                  \
    FIELD(uint8_t, bDistanceFogEnabled)                                                            \
    FIELD(uint8_t, bBlendingDistanceFog)                                                           \
    ARRAY(FColor, DistanceFogColor, 4)                                                             \
    ARRAY(float, DistanceFogBlend, 4)                                                              \
    ARRAY(float, DistanceFogDistance, 2)                                                           \
    ARRAY(float, DistanceFogStart, 2)                                                              \
    ARRAY(float, DistanceFogBlendTimer, 2)                                                         \
    FIELD(int32_t, DistanceFogOld)                                                                 \
    FIELD(float, FogDensity)                                                                       \
    FIELD(int32_t, FogMode)                                                                        \
    FIELD(int32_t, DemoViewPitch)                                                                  \
    FIELD(int32_t, DemoViewYaw)                                                                    \
    FIELD(float, aBaseX)                                                                           \
    FIELD(float, aBaseY)                                                                           \
    FIELD(float, aBaseZ)                                                                           \
    FIELD(float, aMouseX)                                                                          \
    FIELD(float, aMouseY)                                                                          \
    FIELD(float, aForward)                                                                         \
    FIELD(float, aTurn)                                                                            \
    FIELD(float, aStrafe)                                                                          \
    FIELD(float, aUp)                                                                              \
    FIELD(float, aLookUp)                                                                          \
    FIELD(float, aExtra4)                                                                          \
    FIELD(float, aExtra3)                                                                          \
    FIELD(float, aExtra2)                                                                          \
    FIELD(float, aExtra1)                                                                          \
    FIELD(float, aExtra0)                                                                          \
    FIELD(ASavedMove*, SavedMoves)                                                                 \
    FIELD(ASavedMove*, FreeMoves)                                                                  \
    FIELD(ASavedMove*, PendingMove)                                                                \
    FIELD(float, CurrentTimeStamp)                                                                 \
    FIELD(float, LastUpdateTime)                                                                   \
    FIELD(float, ServerTimeStamp)                                                                  \
    FIELD(float, TimeMargin)                                                                       \
    FIELD(float, MaxTimeMargin)                                                                    \
    FIELD(float, ClientUpdateTime)                                                                 \
    FIELD(float, LastPlaySound)                                                                    \
    FIELD(float, LastMessageWindow)                                                                \
    ARRAY(FString*, ProgressMessage, 8)                                                            \
    ARRAY(FColor, ProgressColor, 8)                                                                \
    FIELD(float, ProgressTimeOut)                                                                  \
    FIELD(FString*, QuickSaveString)                                                               \
    FIELD(FString*, NoPauseMessage)                                                                \
    FIELD(FString*, ViewingFrom)                                                                   \
    FIELD(FString*, OwnCamera)                                                                     \
    FIELD(FString*, FailedView)                                                                    \
    FIELD(FString*, CantChangeNameMsg)                                                             \
    FIELD(AGameReplicationInfo*, GameReplicationInfo)                                              \
    FIELD(FString*, ngWorldSecret)                                                                 \
    FIELD(uint8_t, ngSecretSet)                                                                    \
    FIELD(uint8_t, ReceivedSecretChecksum)                                                         \
    FIELD(uint8_t, bRepTargetViewRotation)                                                         \
    FIELD(FRotator, TargetViewRotation)                                                            \
    FIELD(float, TargetEyeHeight)                                                                  \
    FIELD(FVector, TargetWeaponViewOffset)                                                         \
    FIELD(FVector, CalcCameraLocation)                                                             \
    FIELD(FRotator, CalcCameraRotation)                                                            \
    FIELD(float, LastCameraUpdate)                                                                 \
    FIELD(UObject*, CustomPlayerStateInfo)                                                         \
    FIELD(AActor*, RealCrouchController)                                                           \
    FIELD(AActor*, ActiveLadder)                                                                   \
    ARRAY(AActor*, AdditionalViews, 3)                                                             \
    FIELD(float, TurnRateAdjuster)                                                                 \
    FIELD(ADebugHUD*, myDebugHUD)                                                                  \
    FIELD(float, HudTranslucency)                                                                  \
    FIELD(float, AtrophyTimer)                                                                     \
    FIELD(int32_t, bBloodLust)                                                                     \
    FIELD(FVector, PolyColorAdjust)                                                                \
    FIELD(FVector, DesiredPolyColorAdjust)                                                         \
    FIELD(int32_t, bClientSideAlpha)                                                               \
    FIELD(float, ClientSideAlphaScale)                                                             \
    FIELD(int32_t, OldStyle)                                                                       \
    FIELD(float, OldScale)                                                                         \
    FIELD(FVector, StowSpot)                                                                       \
    FIELD(int32_t, bJustSpawned)                                                                   \
    FIELD(float, LevelFadeAlpha)                                                                   \
    FIELD(int32_t, oldPhysics)

// Extends APawn with state only; no member or method is written out by hand. A new field belongs
// in PLAYERPAWN_FIELDS, because one declared directly in the class would be absent from the list
// the implementation macro receives. Entry types are looked up where the list expands, so types
// held by value, such as FVector and FPointRegion, must be fully defined before this point, while
// pointer targets such as AHUD need only a declaration. Adding, removing or resizing an entry can
// also move data in ACamera, so every source file that includes this header has to be rebuilt
// together.
class APlayerPawn : public APawn
{
    // The second argument repeats the base from the class head, so moving the class under another
    // parent means changing both places. The line also stands before the first access label.
    // Members of a type declared with the class keyword start out private, so what this macro
    // declares is private unless the macro sets its own access. The public label below then fixes
    // the access for the field list, whatever access the macro leaves in force; moving the fields
    // above that label could shut outside code out of them.
    DECLARE_NATIVE_CLASS(APlayerPawn, APawn)
public:
    // The prefix b does not tell the width of a flag. Most such entries are uint8_t, but
    // bCheatsEnabled is uint32_t and bMouseSmoothing and bJustSpawned are int32_t. Go by the
    // listed type when writing through a raw address: a four-byte write at bFrozen would also
    // overwrite the three bytes after it. Array lengths are set entry by entry, so parallel arrays
    // must be kept in step by hand. ProgressMessage and ProgressColor both have 8 slots, indices 0
    // to 7, but DistanceFogColor has 4 and DistanceFogStart has 2, so index 3 fits the first and
    // overruns the second.
    NATIVE_FIELD_MEMBERS(PLAYERPAWN_FIELDS)
};

// Expands to nothing whatever is passed for the four parameters. The name still has to exist,
// since the class body below and the implementation macro in the source file both take a list as
// an argument. When entries are added, each line except the last must end in a backslash, because
// the definition stops at the first line break that is not escaped. Notes between entries need the
// block comment form: lines are joined before comments are removed, so a double-slash note would
// swallow the rest of the list.
#define CAMERA_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)

// A camera is a kind of APlayerPawn, so it carries all the entries of that list, from Player to
// oldPhysics, and a pointer to it converts implicitly to APlayerPawn*. Code that accepts a player
// pawn by that type can therefore be handed a camera, and must check the class if the difference
// matters. The definition has to stay below APlayerPawn, as a base must be complete before it can
// be derived from. The implementation line in the source file passes 0x8 where the parent passes
// 0, so the two lines are not interchangeable.
class ACamera : public APlayerPawn
{
    // Each class names just the step directly above it, so the chain from ACamera through
    // APlayerPawn to APawn is put together from two separate declarations. Naming APawn here would
    // skip a step and make the parent given to the macro disagree with the C++ base, even though
    // APawn is also an ancestor. If a class is ever inserted between the two, this argument and
    // the class head must both move to the new one.
    DECLARE_NATIVE_CLASS(ACamera, APlayerPawn)
public:
    // With an empty list no entry arrives here, yet an entry later added to CAMERA_FIELDS reaches
    // both the class and the implementation macro without touching this line. A new entry must not
    // reuse a name from PLAYERPAWN_FIELDS. With a second ViewTarget, for example, C++ would accept
    // the duplicate and hide the inherited one: code holding an ACamera* would read the new field,
    // while code holding an APlayerPawn* to the same object would still read the old one, and the
    // two could differ.
    NATIVE_FIELD_MEMBERS(CAMERA_FIELDS)
};
