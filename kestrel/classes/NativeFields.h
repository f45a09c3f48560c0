// What the declarations of the native engine and actor classes are made from: the field-list
// macros, the small script structs that native fields hold by value, and forward declarations
// of the classes that fields point to.
//
// Every class with a native property list keeps one X-macro list of its fields next to its
// declaration, in list order:
//
//     #define EXAMPLE_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)
//         FIELD(float, DrawScale)
//         ARRAY(AActor*, Touching, 4)
//         ALIAS(bTeamOnly, bTeamOnlyStart)
//         INTERNAL(ExecVtbl)
//
// (each row ending in a backslash).
//
//   FIELD(Type, Name)          a member `Type Name`, bound to the script property Name
//   ARRAY(Type, Name, Count)   a member `Type Name[Count]`, bound to the script property Name
//   ALIAS(Name, Member)        no member: the script property Name binds to Member
//   INTERNAL(Name)             no member: Name binds to UObject::ObjectInternal, so its value
//                              lands in no field of the class
//
// NATIVE_FIELD_MEMBERS(List) in the class body declares the members; in the family's source
// IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(Class, "Script", "Package", Flags, List) builds the rows
// of the class's native property list from the same list, in the same order, and defines the
// registration statics.
//
// Widths: a field is as wide as its member. Members that hold references (objects, classes,
// strings, dynamic arrays) are pointer-sized, and fixed arrays and structs are at least as
// large as their script values, which are packed without gaps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "basalt/Array.h"
#include "kestrel/core/FUtil.h"
#include "kestrel/object/UObject.h"
#include "kestrel/object/UStaticClassInit.h"

// ---------------------------------------------------------------------------------------------
// Field-list macros
// ---------------------------------------------------------------------------------------------

#define NATIVE_DECLARE_FIELD(Type, Name) Type Name{};
#define NATIVE_DECLARE_ARRAY(Type, Name, Count) Type Name[Count]{};
#define NATIVE_DECLARE_NOTHING(...)

#define NATIVE_FIELD_MEMBERS(List)                                                             \
    List(NATIVE_DECLARE_FIELD, NATIVE_DECLARE_ARRAY, NATIVE_DECLARE_NOTHING, NATIVE_DECLARE_NOTHING)

// Rows, expanded inside a scope where ThisClass names the class.
#define NATIVE_ROW_FIELD(Type, Name) NATIVE_PROP(ThisClass, #Name, Name),
#define NATIVE_ROW_ARRAY(Type, Name, Count) NATIVE_PROP(ThisClass, #Name, Name),
#define NATIVE_ROW_ALIAS(Name, Member) NATIVE_PROP(ThisClass, #Name, Member),
#define NATIVE_ROW_INTERNAL(Name) NATIVE_PROP(UObject, #Name, ObjectInternal),

// The rows end in an empty one, so that a class whose list is empty still has a list.
#define IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(ThisClassType, ScriptNameText, PackageNameText, Flags, List) \
    namespace                                                                                  \
    {                                                                                          \
    struct ThisClassType##NativeRows                                                           \
    {                                                                                          \
        typedef ThisClassType ThisClass;                                                       \
        static const FNativePropDesc Rows[];                                                   \
    };                                                                                         \
    const FNativePropDesc ThisClassType##NativeRows::Rows[] = {                                \
        List(NATIVE_ROW_FIELD, NATIVE_ROW_ARRAY, NATIVE_ROW_ALIAS, NATIVE_ROW_INTERNAL)        \
        FNativePropDesc{nullptr, FHash{}, 0, 0}};                                                       \
    }                                                                                          \
    IMPLEMENT_NATIVE_CLASS(ThisClassType, ScriptNameText, PackageNameText, Flags,              \
                           ThisClassType##NativeRows::Rows,                                    \
                           sizeof(ThisClassType##NativeRows::Rows) / sizeof(FNativePropDesc) - 1)

// ---------------------------------------------------------------------------------------------
// The classes that native fields point to.
// ---------------------------------------------------------------------------------------------

class AActor;
class AAmmo;
class ACameraPoint;
class ADebugHUD;
class ADecal;
class ADecoration;
class ADynamicZoneInfo;
class AGameInfo;
class AGameReplicationInfo;
class AHUD;
class AInfo;
class AInterpolationPoint;
class AInventory;
class AInventorySpot;
class ALevelInfo;
class ALocationID;
class AMenu;
class AMover;
class AMutator;
class ANavigationPoint;
class APawn;
class APlayerPawn;
class APlayerReplicationInfo;
class APolyObj;
class ASavedMove;
class ASpawnNotify;
class AStatLog;
class ATimeDemo;
class ATrigger;
class AVisibilityNotify;
class AWarpZoneInfo;
class AWeapon;
class AWeaponAttachment;
class AWeaponMuzzleFlash;
class AZoneInfo;
class UAnimation;
class UAnimationNotify;
class UAudioSubsystem;
class UClient;
class UConsole;
class UEventManager;
class UFont;
class ULevel;
class ULevelSummary;
class UMesh;
class UModel;
class UMusic;
class UPalette;
class UPlayer;
class UPrimitive;
class URenderBase;
class URenderIterator;
class USkeletalMeshInstance;
class USound;
class UTexture;
class UViewport;

// ---------------------------------------------------------------------------------------------
// Script structs held by value. Their natural layout is the packed script layout.
// ---------------------------------------------------------------------------------------------

struct FVector
{
    float X = 0.0f;
    float Y = 0.0f;
    float Z = 0.0f;
};

struct FRotator
{
    int32_t Pitch = 0;
    int32_t Yaw = 0;
    int32_t Roll = 0;
};

struct FPlane
{
    float X = 0.0f;
    float Y = 0.0f;
    float Z = 0.0f;
    float W = 0.0f;
};

struct FColor
{
    uint8_t R = 0;
    uint8_t G = 0;
    uint8_t B = 0;
    uint8_t A = 0;
};

struct FCoords
{
    FVector Origin;
    FVector XAxis;
    FVector YAxis;
    FVector ZAxis;
};

struct FScale
{
    FVector Scale;
    float SheerRate = 0.0f;
    uint8_t SheerAxis = 0;
};

struct FPointRegion
{
    AZoneInfo* Zone = nullptr;
    int32_t iLeaf = 0;
    uint8_t ZoneNumber = 0;
};

struct FIpAddr
{
    int32_t Addr = 0;
    int32_t Port = 0;
};

static_assert(sizeof(FVector) == 12 && sizeof(FRotator) == 12 && sizeof(FColor) == 4, "packed script structs");
static_assert(offsetof(FScale, SheerAxis) == 16, "FScale follows the script layout");
static_assert(offsetof(FPointRegion, iLeaf) == 8 && offsetof(FPointRegion, ZoneNumber) == 12,
              "FPointRegion follows the 64-bit script layout");
