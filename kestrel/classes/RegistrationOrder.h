// The native classes registered after the core classes, in registration order. Every class
// follows its super class. Columns:
//   NativeClass  the C++ class
//   Kind         NATIVE_FULL: created, its native property list linked and bound to its class
//                export; NATIVE_CREATE_ONLY: created only
//   Games        0 for every game, else the USystem::GameFlags bits that add the class
//   AfterCreate  a function run right after the class is created, or nullptr
#pragma once

// The headers that declare the listed classes.
#include "kestrel/classes/Classes.h"
#include "kestrel/core/USystem.h"
#include "kestrel/engine/Engine.h"

// The rows with a Games value are registered after all the others, in this order.
#define KESTREL_REGISTRATION_ORDER(X)                                                          \
    X(USubsystem, NATIVE_FULL, 0, nullptr)                                                     \
    X(UCommandlet, NATIVE_FULL, 0, nullptr)                                                    \
    X(USystem, NATIVE_CREATE_ONLY, 0, nullptr)                                                 \
    X(UAnimation, NATIVE_CREATE_ONLY, 0, nullptr)                                              \
    X(UAnimationNotify, NATIVE_FULL, 0, nullptr)                                               \
    X(UAudioSubsystem, NATIVE_CREATE_ONLY, 0, nullptr)                                         \
    X(UBitmap, NATIVE_FULL, 0, nullptr)                                                        \
    X(UTexture, NATIVE_FULL, 0, nullptr)                                                       \
    X(UFractalTexture, NATIVE_FULL, 0, nullptr)                                                \
    X(UFireTexture, NATIVE_FULL, 0, nullptr)                                                   \
    X(UWaterTexture, NATIVE_FULL, 0, nullptr)                                                  \
    X(UWaveTexture, NATIVE_FULL, 0, nullptr)                                                   \
    X(UWetTexture, NATIVE_FULL, 0, nullptr)                                                    \
    X(UIceTexture, NATIVE_FULL, 0, nullptr)                                                    \
    X(UScriptedTexture, NATIVE_FULL, 0, nullptr)                                               \
    X(UShadowBitMap, NATIVE_FULL, 0, nullptr)                                                  \
    X(UBspNodes, NATIVE_CREATE_ONLY, 0, nullptr)                                               \
    X(UBspSurfs, NATIVE_CREATE_ONLY, 0, nullptr)                                               \
    X(UCanvas, NATIVE_FULL, 0, nullptr)                                                        \
    X(UClient, NATIVE_CREATE_ONLY, 0, nullptr)                                                 \
    X(UConsole, NATIVE_FULL, 0, nullptr)                                                       \
    X(UEngine, NATIVE_FULL, 0, nullptr)                                                        \
    X(UFont, NATIVE_CREATE_ONLY, 0, nullptr)                                                   \
    X(ULevelBase, NATIVE_CREATE_ONLY, 0, nullptr)                                              \
    X(ULevel, NATIVE_CREATE_ONLY, 0, nullptr)                                                  \
    X(ULevelSummary, NATIVE_FULL, 0, nullptr)                                                  \
    X(UNetDriver, NATIVE_CREATE_ONLY, 0, nullptr)                                              \
    X(USound, NATIVE_CREATE_ONLY, 0, nullptr)                                                  \
    X(UStaticLightData, NATIVE_CREATE_ONLY, 0, nullptr)                                        \
    X(UMusic, NATIVE_CREATE_ONLY, 0, nullptr)                                                  \
    X(UPalette, NATIVE_FULL, 0, nullptr)                                                       \
    X(UPolys, NATIVE_CREATE_ONLY, 0, nullptr)                                                  \
    X(UPrimitive, NATIVE_CREATE_ONLY, 0, nullptr)                                              \
    X(UMesh, NATIVE_CREATE_ONLY, 0, &UMesh::MakeCurvyMeshProperty)                             \
    X(ULodMesh, NATIVE_CREATE_ONLY, 0, nullptr)                                                \
    X(USkeletalMesh, NATIVE_CREATE_ONLY, 0, nullptr)                                           \
    X(UStaticMesh, NATIVE_CREATE_ONLY, 0, nullptr)                                             \
    X(UModel, NATIVE_CREATE_ONLY, 0, nullptr)                                                  \
    X(USkelModel, NATIVE_CREATE_ONLY, 0, nullptr)                                              \
    X(UPlayer, NATIVE_FULL, 0, nullptr)                                                        \
    X(UNetConnection, NATIVE_CREATE_ONLY, 0, nullptr)                                          \
    X(UViewport, NATIVE_CREATE_ONLY, 0, nullptr)                                               \
    X(URenderBase, NATIVE_CREATE_ONLY, 0, nullptr)                                             \
    X(URenderDevice, NATIVE_CREATE_ONLY, 0, nullptr)                                           \
    X(URenderIterator, NATIVE_FULL, 0, nullptr)                                                \
    X(USecurityData, NATIVE_FULL, 0, nullptr)                                                  \
    X(USkeletalMeshInstance, NATIVE_FULL, 0, nullptr)                                          \
    X(UVectors, NATIVE_CREATE_ONLY, 0, nullptr)                                                \
    X(UVerts, NATIVE_CREATE_ONLY, 0, nullptr)                                                  \
    X(AActor, NATIVE_FULL, 0, nullptr)                                                         \
    X(ABlockingActor, NATIVE_FULL, 0, nullptr)                                                 \
    X(ABrush, NATIVE_FULL, 0, nullptr)                                                         \
    X(AMover, NATIVE_FULL, 0, nullptr)                                                         \
    X(ADecal, NATIVE_FULL, 0, nullptr)                                                         \
    X(ADecoration, NATIVE_FULL, 0, nullptr)                                                    \
    X(ACarcass, NATIVE_FULL, 0, nullptr)                                                       \
    X(AHUD, NATIVE_FULL, 0, nullptr)                                                           \
    X(AHUDOverlay, NATIVE_FULL, 0, nullptr)                                                    \
    X(AInfo, NATIVE_FULL, 0, nullptr)                                                          \
    X(AGameInfo, NATIVE_FULL, 0, nullptr)                                                      \
    X(AInternetInfo, NATIVE_FULL, 0, nullptr)                                                  \
    X(AInternetLink, NATIVE_FULL, 0, nullptr)                                                  \
    X(ATcpLink, NATIVE_FULL, 0, nullptr)                                                       \
    X(AUdpLink, NATIVE_FULL, 0, nullptr)                                                       \
    X(AReplicationInfo, NATIVE_FULL, 0, nullptr)                                               \
    X(AGameReplicationInfo, NATIVE_FULL, 0, nullptr)                                           \
    X(APlayerReplicationInfo, NATIVE_FULL, 0, nullptr)                                         \
    X(ASavedMove, NATIVE_FULL, 0, nullptr)                                                     \
    X(AStatLog, NATIVE_FULL, 0, nullptr)                                                       \
    X(AStatLogFile, NATIVE_FULL, 0, nullptr)                                                   \
    X(ATimeDemo, NATIVE_FULL, 0, nullptr)                                                      \
    X(AVisibilityNotify, NATIVE_FULL, 0, nullptr)                                              \
    X(AZoneInfo, NATIVE_FULL, 0, nullptr)                                                      \
    X(ADynamicZoneInfo, NATIVE_FULL, 0, nullptr)                                               \
    X(ALevelInfo, NATIVE_FULL, 0, nullptr)                                                     \
    X(AWarpZoneInfo, NATIVE_FULL, 0, nullptr)                                                  \
    X(AInventory, NATIVE_FULL, 0, nullptr)                                                     \
    X(APickup, NATIVE_FULL, 0, nullptr)                                                        \
    X(AAmmo, NATIVE_FULL, 0, nullptr)                                                          \
    X(AWeapon, NATIVE_FULL, 0, nullptr)                                                        \
    X(AInventoryAttachment, NATIVE_FULL, 0, nullptr)                                           \
    X(AWeaponAttachment, NATIVE_FULL, 0, nullptr)                                              \
    X(AWeaponMuzzleFlash, NATIVE_FULL, 0, nullptr)                                             \
    X(AKeypoint, NATIVE_FULL, 0, nullptr)                                                      \
    X(ACollisionPlane, NATIVE_FULL, 0, nullptr)                                                \
    X(ALocationID, NATIVE_FULL, 0, nullptr)                                                    \
    X(AInterpolationPoint, NATIVE_FULL, 0, nullptr)                                            \
    X(ALight, NATIVE_FULL, 0, nullptr)                                                         \
    X(ADynamicCorona, NATIVE_FULL, 0, nullptr)                                                 \
    X(ASunlightCorona, NATIVE_FULL, 0, nullptr)                                                \
    X(AMenu, NATIVE_FULL, 0, nullptr)                                                          \
    X(AMutator, NATIVE_FULL, 0, nullptr)                                                       \
    X(ANavigationPoint, NATIVE_FULL, 0, nullptr)                                               \
    X(AInventorySpot, NATIVE_FULL, 0, nullptr)                                                 \
    X(ALiftCenter, NATIVE_FULL, 0, nullptr)                                                    \
    X(ALiftExit, NATIVE_FULL, 0, nullptr)                                                      \
    X(APlayerStart, NATIVE_FULL, 0, nullptr)                                                   \
    X(ATeleporter, NATIVE_FULL, 0, nullptr)                                                    \
    X(AWarpZoneMarker, NATIVE_FULL, 0, nullptr)                                                \
    X(APawn, NATIVE_FULL, 0, nullptr)                                                          \
    X(APlayerPawn, NATIVE_FULL, 0, nullptr)                                                    \
    X(ACamera, NATIVE_FULL, 0, nullptr)                                                        \
    X(AProjectile, NATIVE_FULL, 0, nullptr)                                                    \
    X(AProjector, NATIVE_FULL, 0, nullptr)                                                     \
    X(AStaticMeshActor, NATIVE_FULL, 0, nullptr)                                               \
    X(ASpawnNotify, NATIVE_FULL, 0, nullptr)                                                   \
    X(ATriggers, NATIVE_FULL, 0, nullptr)                                                      \
    X(ATrigger, NATIVE_FULL, 0, nullptr)                                                       \
    X(UEventManager, NATIVE_CREATE_ONLY, 0x4, nullptr)                                         \
    X(ACameraPoint, NATIVE_FULL, 0x4, nullptr)                                                 \
    X(AAnimationProxy, NATIVE_FULL, 0x8, nullptr)                                              \
    X(AAutoLink, NATIVE_FULL, 0x8, nullptr)                                                    \
    X(ADebugHUD, NATIVE_FULL, 0x8, nullptr)                                                    \
    X(ADispatcher, NATIVE_FULL, 0x8, nullptr)                                                  \
    X(AParticleSystem, NATIVE_FULL, 0x8, nullptr)                                              \
    X(APolyObj, NATIVE_FULL, 0x8, nullptr)                                                     \
    X(AScriptDispatcher, NATIVE_FULL, 0x8, nullptr)                                            \
    X(AScriptAction, NATIVE_FULL, 0x8, nullptr)                                                \
    X(ASoundPlayer, NATIVE_FULL, 0x8, nullptr)
