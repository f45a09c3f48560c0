// Zones: zone infos, dynamic zones, the level info and warp zones.
#pragma once

#include "kestrel/classes/AGameInfo.h"

// The four field lists in this header each feed two places, NATIVE_FIELD_MEMBERS inside the class
// and IMPLEMENT_NATIVE_CLASS_WITH_FIELDS in the source file, so members and registration stay in
// step from one edit. A list produces nothing by itself: the caller supplies macros for FIELD,
// ARRAY, ALIAS and INTERNAL, and the list applies them to its entries. AZoneInfo carries the
// common zone state, and the dynamic zone, level and warp zone classes derive from it and list
// their additions. Keep a backslash on each line but the last, and put no // comment inside, since
// it would swallow the entries after it.
#define ZONEINFO_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                             \
    FIELD(FName, ZoneTag)                                                                          \
    FIELD(FVector, ZoneGravity)                                                                    \
    FIELD(FVector, ZoneVelocity)                                                                   \
    FIELD(float, ZoneGroundFriction)                                                               \
    FIELD(float, ZoneFluidFriction)                                                                \
    FIELD(float, ZoneTerminalVelocity)                                                             \
    FIELD(FName, ZonePlayerEvent)                                                                  \
    FIELD(int32_t, ZonePlayerCount)                                                                \
    FIELD(float, ZoneTimeDilation)                                                                 \
    FIELD(int32_t, NumCarcasses)                                                                   \
    FIELD(int32_t, DamagePerSec)                                                                   \
    FIELD(FName, DamageType)                                                                       \
    FIELD(FString*, DamageString)                                                                  \
    FIELD(FString*, ZoneName)                                                                      \
    ARRAY(FString*, LocationStrings, 4)                                                            \
    FIELD(ALocationID*, LocationID)                                                                \
    FIELD(int32_t, MaxCarcasses)                                                                   \
    FIELD(USound*, EntrySound)                                                                     \
    FIELD(USound*, ExitSound)                                                                      \
    FIELD(UClass*, EntryActor)                                                                     \
    FIELD(UClass*, ExitActor)                                                                      \
    FIELD(AZoneInfo*, SkyZone)                                                                     \
    FIELD(uint8_t, bWaterZone)                                                                     \
    FIELD(uint8_t, bFogZone)                                                                       \
    FIELD(uint8_t, bKillZone)                                                                      \
    FIELD(uint8_t, bNeutralZone)                                                                   \
    FIELD(uint8_t, bGravityZone)                                                                   \
    FIELD(uint8_t, bPainZone)                                                                      \
    FIELD(uint8_t, bDestructive)                                                                   \
    FIELD(uint8_t, bNoInventory)                                                                   \
    FIELD(uint8_t, bMoveProjectiles)                                                               \
    FIELD(uint8_t, bBounceVelocity)                                                                \
    FIELD(uint8_t, bReverbZone)                                                                    \
    FIELD(uint8_t, bRaytraceReverb)                                                                \
    FIELD(uint8_t, bRepZoneProperties)                                                             \
    FIELD(uint8_t, bDistanceFogClips)                                                              \
    FIELD(uint8_t, bDistanceFog)                                                                   \
    FIELD(uint8_t, bZoneBasedFog)                                                                  \
    FIELD(float, FogDistanceStart)                                                                 \
    FIELD(FColor, FogColor)                                                                        \
    FIELD(float, FogDistance)                                                                      \
    FIELD(float, FadeTime)                                                                         \
    FIELD(float, FogDensity)                                                                       \
    FIELD(int32_t, FogMode)                                                                        \
    FIELD(uint8_t, AmbientBrightness)                                                              \
    FIELD(uint8_t, AmbientHue)                                                                     \
    FIELD(uint8_t, AmbientSaturation)                                                              \
    FIELD(UTexture*, EnvironmentMap)                                                               \
    FIELD(float, EnvironmentUScale)                                                                \
    FIELD(float, EnvironmentVScale)                                                                \
    FIELD(FVector, EnvironmentColor)                                                               \
    FIELD(float, TexUPanSpeed)                                                                     \
    FIELD(float, TexVPanSpeed)                                                                     \
    FIELD(FVector, ViewFlash)                                                                      \
    FIELD(FVector, ViewFog)                                                                        \
    FIELD(int32_t, DirtyShadowLevel)                                                               \
    FIELD(int32_t, LightMapDetailLevels)                                                           \
    FIELD(float, SpeedOfSound)                                                                     \
    FIELD(uint32_t, MasterGain)                                                                    \
    FIELD(int32_t, CutoffHz)                                                                       \
    ARRAY(uint8_t, Delay, 6)                                                                       \
    ARRAY(uint8_t, Gain, 6)                                                                        \
    FIELD(UObject*, EFXAmbients)                                                                   \
    ARRAY(UTexture*, LensFlare, 12)                                                                \
    ARRAY(float, LensFlareOffset, 12)                                                              \
    ARRAY(float, LensFlareScale, 12)                                                               \
    FIELD(uint8_t, MinLightCount)                                                                  \
    FIELD(uint8_t, MaxLightCount)                                                                  \
    FIELD(int32_t, MinLightingPolyCount)                                                           \
    FIELD(int32_t, MaxLightingPolyCount)                                                           \
    FIELD(AVisibilityNotify*, VisNotify)                                                           \
    FIELD(FName, ZonePlayerExitEvent)                                                              \
    FIELD(FName, ZonePlayerDiedEvent)                                                              \
    FIELD(USound*, EntrySoundBig)                                                                  \
    FIELD(int32_t, bTakeOverCamera)                                                                \
    FIELD(float, MaxCameraDist)                                                                    \
    FIELD(FName, SkyZoneName)                                                                      \
    FIELD(uint8_t, bFarClipZone)                                                                   \
    FIELD(uint8_t, bLokiBloodZone)                                                                 \
    FIELD(uint8_t, FogBrightness)                                                                  \
    FIELD(uint8_t, FogHue)                                                                         \
    FIELD(int32_t, FogSaturation)

// Base of the three other zone classes, so an AZoneInfo pointer such as SkyZone can also refer to
// a dynamic zone, the level info or a warp zone. A field added to its list is inherited by all
// three and shifts where their own members start, so code built against this header has to be
// rebuilt together. Flag widths differ: bWaterZone and its neighbours are uint8_t, while
// bTakeOverCamera is int32_t, so raw access must use the listed type and not assume one byte per
// flag.
class AZoneInfo : public AInfo
{
    // The second argument must name the direct base and agree with the inheritance clause above,
    // because the macro gets its parent from here and cannot read it from the class header. It has
    // a counterpart in the source file that passes the name "ZoneInfo", without the leading A, and
    // the group "Engine". Renaming the class means changing both places.
    DECLARE_NATIVE_CLASS(AZoneInfo, AInfo)
public:
    // ZONEINFO_FIELDS is handed over by name. A function-like macro that is not followed by a
    // parenthesis stays unexpanded, which lets NATIVE_FIELD_MEMBERS call it with its own FIELD and
    // ARRAY. The six ARRAY entries add up to 52 elements: 4 location strings, 6 delays, 6 gains
    // and three lens flare arrays of 12. Valid indexes for Delay are therefore 0 to 5, and for
    // LensFlare 0 to 11. The three flare arrays share their length, so resize them together.
    NATIVE_FIELD_MEMBERS(ZONEINFO_FIELDS)
};

// Additions for zones with their own shape. Box, cylinder and sphere sizes have separate storage
// and are not a union, so changing ZoneAreaType does not clear or convert the sizes of another
// shape. BoxMin and BoxMax are two corners held as vectors, and nothing in the list orders them: a
// minimum of 10 with a maximum of -10 can be stored as it is. NextDynamicZone points to the same
// class, which lets these zones form a singly linked chain. With no back link, taking a zone out
// of the middle means walking from the head to find its predecessor.
#define DYNAMICZONEINFO_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                      \
    FIELD(ADynamicZoneInfo*, NextDynamicZone)                                                      \
    FIELD(int32_t, ZoneAreaType)                                                                   \
    FIELD(FVector, BoxMin)                                                                         \
    FIELD(FVector, BoxMax)                                                                         \
    FIELD(float, CylinderSize)                                                                     \
    FIELD(float, SphereSize)                                                                       \
    FIELD(AZoneInfo*, MatchOnlyZone)                                                               \
    FIELD(uint8_t, bUseRelativeToRotation)                                                         \
    FIELD(uint8_t, bMovesForceTouchUpdate)                                                         \
    FIELD(uint8_t, bUpdateTouchers)                                                                \
    FIELD(FVector, OldPose)

// Defined after AZoneInfo because a base class must be complete at this point, and before
// ALevelInfo, whose DynamicZonesList is a pointer to this class. That pointer can serve as the
// head of the chain that NextDynamicZone continues, ending at null. When inserting at the front,
// set the new zone's link to the old head before overwriting the head, or the rest of the chain is
// lost.
class ADynamicZoneInfo : public AZoneInfo
{
    // The parent named here is AZoneInfo and not AInfo, so the declared chain runs
    // ADynamicZoneInfo, AZoneInfo, AInfo. Skipping the middle step would make the declaration
    // disagree with the C++ inheritance, and the inherited zone fields belong to that step.
    DECLARE_NATIVE_CLASS(ADynamicZoneInfo, AZoneInfo)
public:
    // The public label before this line matters because a class starts out private and the
    // declaration macro may leave another access level in force. The list holds just the
    // additions. Repeating an inherited name such as ZoneGravity would compile as a second member
    // that hides the first, so code using an AZoneInfo pointer and code using this class would
    // touch different storage.
    NATIVE_FIELD_MEMBERS(DYNAMICZONEINFO_FIELDS)
};

// State for a whole level. TimeSeconds is a float, so its resolution drops as it grows: from
// 131072 seconds, about 36 hours, neighbouring values are 1/64 second apart, and small differences
// get coarse. The calendar fields are eight separate integers, so a reader can see a mixed time if
// they are updated one by one around a rollover. SongSection is uint8_t but backup_SongSection is
// int32_t: copying 300 back from the backup would leave 44. The common size fields run max radius,
// max height, min height, min radius, all floats, so swapping two by position compiles unnoticed.
#define LEVELINFO_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                            \
    FIELD(float, TimeDilation)                                                                     \
    FIELD(float, TimeSeconds)                                                                      \
    FIELD(int32_t, Year)                                                                           \
    FIELD(int32_t, Month)                                                                          \
    FIELD(int32_t, Day)                                                                            \
    FIELD(int32_t, DayOfWeek)                                                                      \
    FIELD(int32_t, Hour)                                                                           \
    FIELD(int32_t, Minute)                                                                         \
    FIELD(int32_t, Second)                                                                         \
    FIELD(int32_t, Millisecond)                                                                    \
    FIELD(FString*, Title)                                                                         \
    FIELD(FString*, Author)                                                                        \
    FIELD(FString*, IdealPlayerCount)                                                              \
    FIELD(int32_t, RecommendedEnemies)                                                             \
    FIELD(int32_t, RecommendedTeammates)                                                           \
    FIELD(FString*, LevelEnterText)                                                                \
    FIELD(FString*, LocalizedPkg)                                                                  \
    FIELD(FString*, Pauser)                                                                        \
    FIELD(ULevelSummary*, Summary)                                                                 \
    FIELD(FString*, VisibleGroups)                                                                 \
    FIELD(uint8_t, bLowRes)                                                                        \
    FIELD(uint8_t, bNeverPrecache)                                                                 \
    FIELD(uint8_t, bLonePlayer)                                                                    \
    FIELD(uint8_t, bBegunPlay)                                                                     \
    FIELD(uint8_t, bPlayersOnly)                                                                   \
    FIELD(uint8_t, bHighDetailMode)                                                                \
    FIELD(uint8_t, bDropDetail)                                                                    \
    FIELD(uint8_t, bAggressiveLOD)                                                                 \
    FIELD(uint8_t, bStartup)                                                                       \
    FIELD(uint8_t, bHumansOnly)                                                                    \
    FIELD(uint8_t, bNoCheating)                                                                    \
    FIELD(uint8_t, bAllowFOV)                                                                      \
    FIELD(int32_t, bSupportsRealCrouching)                                                         \
    FIELD(int32_t, EdBuildOpt)                                                                     \
    FIELD(int32_t, bSpecularLight)                                                                 \
    FIELD(UMusic*, Song)                                                                           \
    FIELD(uint8_t, SongSection)                                                                    \
    FIELD(uint8_t, CdTrack)                                                                        \
    FIELD(float, PlayerDoppler)                                                                    \
    FIELD(UMusic*, backup_Song)                                                                    \
    FIELD(int32_t, backup_SongSection)                                                             \
    FIELD(APlayerPawn*, LocalPlayer)                                                               \
    FIELD(float, Brightness)                                                                       \
    FIELD(UTexture*, Screenshot)                                                                   \
    FIELD(UTexture*, DefaultTexture)                                                               \
    FIELD(UTexture*, WhiteTexture)                                                                 \
    FIELD(UTexture*, TemplateLightTex)                                                             \
    FIELD(int32_t, HubStackLevel)                                                                  \
    FIELD(uint32_t, LevelAction)                                                                   \
    FIELD(uint32_t, NetMode)                                                                       \
    FIELD(FString*, ComputerName)                                                                  \
    FIELD(FString*, EngineVersion)                                                                 \
    FIELD(int32_t, EngineSubVersion)                                                               \
    FIELD(FString*, MinNetVersion)                                                                 \
    FIELD(UClass*, DefaultGameType)                                                                \
    FIELD(AGameInfo*, Game)                                                                        \
    FIELD(ANavigationPoint*, NavigationPointList)                                                  \
    FIELD(APawn*, PawnList)                                                                        \
    FIELD(FString*, NextURL)                                                                       \
    FIELD(uint32_t, bNextItems)                                                                    \
    FIELD(float, NextSwitchCountdown)                                                              \
    ARRAY(int32_t, AIProfile, 8)                                                                   \
    FIELD(float, AvgAITime)                                                                        \
    FIELD(uint32_t, bCheckWalkSurfaces)                                                            \
    FIELD(ASpawnNotify*, SpawnNotify)                                                              \
    FIELD(AActor*, FootprintManager)                                                               \
    FIELD(UObject*, ObjList)                                                                       \
    FIELD(ADynamicZoneInfo*, DynamicZonesList)                                                     \
    FIELD(AActor*, ReplicationTarget)                                                              \
    FIELD(float, MaxCommonRadius)                                                                  \
    FIELD(float, MaxCommonHeight)                                                                  \
    FIELD(float, MinCommonHeight)                                                                  \
    FIELD(float, MinCommonRadius)                                                                  \
    FIELD(float, CommonRadius)                                                                     \
    FIELD(float, HumanRadius)                                                                      \
    FIELD(float, HumanHeight)                                                                      \
    FIELD(UEventManager*, EventManager)                                                            \
    FIELD(uint8_t, bIntro)                                                                         \
    FIELD(uint8_t, bFadeIn)                                                                        \
    FIELD(float, FadeRate)                                                                         \
    FIELD(float, CdTrackLength)                                                                    \
    FIELD(int32_t, GameVersion)                                                                    \
    FIELD(int32_t, BuildNumber)

// The level info is itself a zone, so it inherits gravity, fog, ambient light and the rest, and
// can stand wherever an AZoneInfo pointer is expected. Code that must tell it from an ordinary
// zone has to check the class and not just for null. The inherited ZoneTimeDilation and this
// class's TimeDilation are two distinct floats, so writing one leaves the other as it was.
class ALevelInfo : public AZoneInfo
{
    // This pairs with the "LevelInfo" line in the source file. Both must exist for the class, and
    // both must use the same C++ name, since the declaration made here is what the implementation
    // macro fills in.
    DECLARE_NATIVE_CLASS(ALevelInfo, AZoneInfo)
public:
    // Pointer entries such as Game, PawnList and Summary take up just a pointer, so those types
    // need no full definition for the layout. Entries held by value, such as the inherited FVector
    // fields, do need one. Copying a FString* entry such as Title copies the address and not the
    // text, so an edit through one copy shows through the other. AIProfile has 8 slots, indexes 0
    // to 7.
    NATIVE_FIELD_MEMBERS(LEVELINFO_FIELDS)
};

// Additions for a zone that leads to another one. The far side appears as text in OtherSideURL and
// as pointers in OtherSideActor and OtherSideLevel. These are independent fields, so changing the
// text does not move the pointers, and they must be brought up to date separately. OtherSideLevel
// is a plain UObject pointer, so reaching level members through it takes a cast. Destinations has
// a fixed 8 slots and NumDestinations is a separate integer that the array does not enforce. Used
// as a count, 3 covers slots 0 to 2, and a value above 8 would run past the end.
#define WARPZONEINFO_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                         \
    FIELD(FString*, OtherSideURL)                                                                  \
    FIELD(FName, ThisTag)                                                                          \
    FIELD(uint32_t, bNoTeleFrag)                                                                   \
    FIELD(int32_t, iWarpZone)                                                                      \
    FIELD(FCoords, WarpCoords)                                                                     \
    FIELD(AWarpZoneInfo*, OtherSideActor)                                                          \
    FIELD(UObject*, OtherSideLevel)                                                                \
    ARRAY(FString*, Destinations, 8)                                                               \
    FIELD(int32_t, NumDestinations)

// OtherSideActor points to this same class, which is allowed inside its own definition because a
// pointer needs just the declared name. Two warp zones can therefore refer to each other, but
// nothing in the layout makes the link mutual: setting it on one side leaves the other side's
// pointer unchanged, so a two-way pair takes two assignments.
class AWarpZoneInfo : public AZoneInfo
{
    // Like the dynamic zone and the level info, this class names AZoneInfo as its parent. The
    // three are siblings, so a cast from one to another is wrong even though they share their zone
    // fields.
    DECLARE_NATIVE_CLASS(AWarpZoneInfo, AZoneInfo)
public:
    // WarpCoords is held by value, so FCoords must be complete here and each warp zone has its own
    // copy. Changing one zone's coordinates does not affect the zone it points to. ThisTag is
    // separate from the inherited ZoneTag, and setting either leaves the other untouched.
    NATIVE_FIELD_MEMBERS(WARPZONEINFO_FIELDS)
};
