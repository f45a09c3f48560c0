// The engine, its audio subsystem and client, players, commandlets, animation objects, security
// data and the event manager.
#pragma once

#include "kestrel/classes/NativeFields.h"
#include "kestrel/core/USystem.h"

// Declares the engine object together with the client, audio, player, commandlet, animation,
// security and event classes around it. The engine points to its client, renderer and audio
// subsystem, while a player points to its pawn and console, all as raw pointers that start null.
// Classes with script-visible state take their members from a field list that UEngine.cpp reuses
// for the property rows. The others are bare types that exist so they can be created, registered
// and pointed to. Behaviour is limited to the virtual Main of the commandlet.
#define ENGINE_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                               \
    FIELD(UClass*, GameRenderDevice)                                                               \
    FIELD(UClass*, AudioDevice)                                                                    \
    FIELD(UClass*, Console)                                                                        \
    FIELD(UClass*, NetworkDevice)                                                                  \
    FIELD(UClass*, Language)                                                                       \
    FIELD(UPrimitive*, Cylinder)                                                                   \
    FIELD(UClient*, Client)                                                                        \
    FIELD(URenderBase*, Render)                                                                    \
    FIELD(UAudioSubsystem*, Audio)                                                                 \
    FIELD(int32_t, TickCycles)                                                                     \
    FIELD(int32_t, GameCycles)                                                                     \
    FIELD(int32_t, ClientCycles)                                                                   \
    FIELD(int32_t, CacheSizeMegs)                                                                  \
    FIELD(uint32_t, UseSound)                                                                      \
    FIELD(float, CurrentTickRate)

// The first five pointers name classes, whereas Cylinder, Client, Render and Audio point to
// objects. Console here is therefore a UClass, unlike the Console member of UPlayer, which is a
// UConsole instance.
class UEngine : public USubsystem
{
    DECLARE_NATIVE_CLASS(UEngine, USubsystem)
public:
    // With 64-bit pointers the nine references take 72 bytes and the six 4-byte values after them
    // 24, so these members span 96 bytes without padding.
    NATIVE_FIELD_MEMBERS(ENGINE_FIELDS)
};

// Has no field list and is registered as create-only. Giving it a script-bound field takes three
// changes: a list here, the WITH_FIELDS macro in UEngine.cpp, and NATIVE_FULL in the registration
// order, without which the property list is not linked.
class UAudioSubsystem : public USubsystem
{
    DECLARE_NATIVE_CLASS(UAudioSubsystem, USubsystem)
};

// Derives straight from UObject, unlike the engine and the audio subsystem, so it cannot be passed
// where a USubsystem is expected.
class UClient : public UObject
{
    DECLARE_NATIVE_CLASS(UClient, UObject)
};

// The list makes 15 property rows but only 13 members. vfOut and vfExec both bind to
// UObject::ObjectInternal, so their script values share that one place and are not readable as
// fields of UPlayer. Their entries stay in the list because the rows are built in list order.
#define PLAYER_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                               \
    FIELD(APlayerPawn*, Actor)                                                                     \
    FIELD(UConsole*, Console)                                                                      \
    FIELD(uint8_t, bWindowsMouseAvailable)                                                         \
    FIELD(uint8_t, bShowWindowsMouse)                                                              \
    FIELD(float, WindowsMouseX)                                                                    \
    FIELD(float, WindowsMouseY)                                                                    \
    FIELD(uint8_t, SelectedCursor)                                                                 \
    FIELD(uint8_t, bSuspendPrecaching)                                                             \
    FIELD(int32_t, CurrentNetSpeed)                                                                \
    FIELD(int32_t, ConfiguredInternetSpeed)                                                        \
    FIELD(int32_t, ConfiguredLanSpeed)                                                             \
    FIELD(float, StaticUpdateInterval)                                                             \
    FIELD(float, DynamicUpdateInterval)                                                            \
    INTERNAL(vfOut)                                                                                \
    INTERNAL(vfExec)

class UPlayer : public UObject
{
    DECLARE_NATIVE_CLASS(UPlayer, UObject)
public:
    // Both pointers start null, so a player has neither a pawn nor a console until they are
    // assigned. The three speeds and two update intervals start at 0, which matters to code that
    // divides by them.
    NATIVE_FIELD_MEMBERS(PLAYER_FIELDS)
};

// HelpParm and HelpDesc have the same count, so an index from 0 to 15 is valid in both. Each of
// the eight switches at the end takes a whole byte.
#define COMMANDLET_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                           \
    FIELD(FString*, HelpCmd)                                                                       \
    FIELD(FString*, HelpOneLiner)                                                                  \
    FIELD(FString*, HelpUsage)                                                                     \
    FIELD(FString*, HelpWebLink)                                                                   \
    ARRAY(FString*, HelpParm, 16)                                                                  \
    ARRAY(FString*, HelpDesc, 16)                                                                  \
    FIELD(uint8_t, LogToStdout)                                                                    \
    FIELD(uint8_t, IsServer)                                                                       \
    FIELD(uint8_t, IsClient)                                                                       \
    FIELD(uint8_t, IsEditor)                                                                       \
    FIELD(uint8_t, LazyLoad)                                                                       \
    FIELD(uint8_t, ShowErrorCount)                                                                 \
    FIELD(uint8_t, ShowBanner)                                                                     \
    FIELD(uint8_t, ForceInt)

// Registered under the "Core" package, while the other classes declared here use "Engine", so a
// lookup by package has to tell them apart.
class UCommandlet : public UObject
{
    DECLARE_NATIVE_CLASS(UCommandlet, UObject)
public:
    // The help strings start as null pointers, so code that prints them must handle unset entries.
    NATIVE_FIELD_MEMBERS(COMMANDLET_FIELDS)

    // Runs the commandlet with its command line; the result is its exit code.
    virtual int Main(FString* Parms);
};

// Adds no members to UObject, so code that holds a UAnimation pointer finds no animation data in
// fields declared here.
class UAnimation : public UObject
{
    DECLARE_NATIVE_CLASS(UAnimation, UObject)
};

// AnimationNotify is a block of raw bytes held inline, which makes each instance more than 7 KB.
// The size also keeps the later members aligned: if the block starts on a multiple of 8,
// NumNotifies lies 7140 bytes in, a multiple of 4, and Owner at 7144, a multiple of 8. The
// spelling of bErrorOccured is part of the bound property name, so it must stay as it is.
#define ANIMATIONNOTIFY_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                      \
    ARRAY(uint8_t, AnimationNotify, 7140)                                                          \
    FIELD(int32_t, NumNotifies)                                                                    \
    FIELD(AActor*, Owner)                                                                          \
    FIELD(uint8_t, bInitialized)                                                                   \
    FIELD(uint8_t, bErrorOccured)

class UAnimationNotify : public UObject
{
    DECLARE_NATIVE_CLASS(UAnimationNotify, UObject)
public:
    NATIVE_FIELD_MEMBERS(ANIMATIONNOTIFY_FIELDS)
};

// The basalt arrays are held by pointer, so each takes one pointer's width and is null until
// assigned. Their element type is declared as a byte, which says nothing about the layout of the
// stored data. Base, by contrast, is 64 bytes inside the object.
#define SKELETALMESHINSTANCE_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                 \
    FIELD(basalt::Array<uint8_t>*, SpaceBases)                                                     \
    FIELD(basalt::Array<uint8_t>*, CachedLinks)                                                    \
    FIELD(int32_t, bHasUpdated)                                                                    \
    FIELD(UMesh*, LastDrawnMesh)                                                                   \
    FIELD(UObject*, CachedAnim)                                                                    \
    FIELD(basalt::Array<uint8_t>*, CachedOrientations)                                             \
    FIELD(basalt::Array<uint8_t>*, CachedPositions)                                                \
    FIELD(float, TweenStartFrame)                                                                  \
    ARRAY(uint8_t, Base, 64)                                                                       \
    FIELD(uint8_t, bHasCachedFrame)                                                                \
    FIELD(uint8_t, bWasTweening)                                                                   \
    FIELD(FName, CachedTweenSeq)                                                                   \
    FIELD(basalt::Array<uint8_t>*, Modifiers)                                                      \
    FIELD(basalt::Array<uint8_t>*, Channels)                                                       \
    FIELD(void*, TChannelPtr)                                                                      \
    FIELD(basalt::Array<uint8_t>*, AttachedActors)                                                 \
    FIELD(basalt::Array<uint8_t>*, AttachedBoneIndex)                                              \
    FIELD(basalt::Array<uint8_t>*, AttachedBoneName)                                               \
    FIELD(AActor*, MyAttachment)                                                                   \
    FIELD(int32_t, HardAttachFlags)

// CachedAnim is typed as a plain UObject, so using it as a more specific class needs a cast.
// Destroying the raw pointer members frees nothing they point to.
class USkeletalMeshInstance : public UObject
{
    DECLARE_NATIVE_CLASS(USkeletalMeshInstance, UObject)
public:
    NATIVE_FIELD_MEMBERS(SKELETALMESHINSTANCE_FIELDS)
};

// Any of the three lists may be null, which is a different state from an array with no elements;
// test the pointer before counting or searching. MaxIPLogLen starts at 0.
#define SECURITYDATA_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                         \
    FIELD(basalt::Array<uint8_t>*, BanList)                                                        \
    FIELD(basalt::Array<uint8_t>*, TempBanList)                                                    \
    FIELD(basalt::Array<uint8_t>*, LogList)                                                        \
    FIELD(int32_t, MaxIPLogLen)

class USecurityData : public UObject
{
    DECLARE_NATIVE_CLASS(USecurityData, UObject)
public:
    NATIVE_FIELD_MEMBERS(SECURITYDATA_FIELDS)
};

// The one class declared here that is not registered for every game: its row needs bit 0x4 in the
// game flags. Code that looks the class up must cope with its absence when that bit is clear.
class UEventManager : public UObject
{
    DECLARE_NATIVE_CLASS(UEventManager, UObject)
};
