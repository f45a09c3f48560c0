// Helpers for the catalogue tests.
#include "CatalogueSupport.h"

#include <cctype>

#include <gtest/gtest.h>

#include "kestrel/core/FUtil.h"
#include "kestrel/object/UClass.h"
#include "kestrel/object/UProperty.h"
#include "kestrel/package/UPackage.h"

namespace Catalogue
{

namespace
{

// Gives the catalogue tests an expected table of native classes and look-ups into the engine's own
// pools. A look-up by name upper-cases the text, hashes it and scans a pool from front to back for
// an equal hash, so matching goes by hash and never by text. FindClass scans the class pool and
// FindList the native property lists; NativePosition goes through FindList and then scans that
// list's rows the same way. The pointers returned are the engine's own objects, not copies. A
// missing pool or an unmatched name gives null or -1 rather than a test failure, which leaves the
// caller to assert.
FHash UpperHash(const char* Text)
{
    // Text must not be null, since std::string cannot be built from a null pointer.
    std::string Upper(Text);
    // The cast to unsigned char is needed because std::toupper is undefined for negative values,
    // which a plain char can hold.
    for (char& C : Upper)
        C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
    // A match therefore needs the stored hash to come from upper-case text too.
    return FHash::Compute(Upper.c_str());
}

} // namespace

// A row's super class is Object, Subsystem or an earlier row, so a new row belongs after its super
// class. The last eleven rows are the game-specific ones: two carry 0x4 and nine carry 0x8 in
// Games, and CheckGameSets tests these values as bits against a game's flags.
const std::vector<FClassRow>& RegisteredClasses()
{
    // Built on the first call and kept for the whole process, so the returned reference stays
    // valid and callers can iterate over it directly.
    static const std::vector<FClassRow> Rows = {
    {"Commandlet", "Core", "Object", 0, 0},
    {"Animation", "Engine", "Object", 0x100, 0},
    {"AnimationNotify", "Engine", "Object", 0, 0},
    {"AudioSubsystem", "Engine", "Subsystem", 0x100, 0},
    {"Bitmap", "Engine", "Object", 0x40, 0},
    {"Texture", "Engine", "Bitmap", 0x40, 0},
    {"FractalTexture", "Fire", "Texture", 0x1, 0},
    {"FireTexture", "Fire", "FractalTexture", 0, 0},
    {"WaterTexture", "Fire", "FractalTexture", 0x1, 0},
    {"WaveTexture", "Fire", "WaterTexture", 0, 0},
    {"WetTexture", "Fire", "WaterTexture", 0, 0},
    {"IceTexture", "Fire", "FractalTexture", 0, 0},
    {"ScriptedTexture", "Engine", "Texture", 0x40, 0},
    {"ShadowBitMap", "Engine", "Texture", 0, 0},
    {"BspNodes", "Engine", "Object", 0x100, 0},
    {"BspSurfs", "Engine", "Object", 0x100, 0},
    {"Canvas", "Engine", "Object", 0, 0},
    {"Client", "Engine", "Object", 0x100, 0},
    {"Console", "Engine", "Object", 0, 0},
    {"Engine", "Engine", "Subsystem", 0x8, 0},
    {"Font", "Engine", "Object", 0x100, 0},
    {"LevelBase", "Engine", "Object", 0x101, 0},
    {"Level", "Engine", "LevelBase", 0x100, 0},
    {"LevelSummary", "Engine", "Object", 0, 0},
    {"NetDriver", "Engine", "Subsystem", 0x108, 0},
    {"Sound", "Engine", "Object", 0x140, 0},
    {"StaticLightData", "Engine", "Object", 0x100, 0},
    {"Music", "Core", "Object", 0x140, 0},
    {"Palette", "Engine", "Object", 0x40, 0},
    {"Polys", "Engine", "Object", 0x180, 0},
    {"Primitive", "Engine", "Object", 0x100, 0},
    {"Mesh", "Engine", "Primitive", 0x100, 0},
    {"LodMesh", "Engine", "Mesh", 0x100, 0},
    {"SkeletalMesh", "Engine", "LodMesh", 0x100, 0},
    {"StaticMesh", "Engine", "Mesh", 0x100, 0},
    {"Model", "Engine", "Primitive", 0x100, 0},
    {"SkelModel", "Engine", "Primitive", 0x100, 0},
    {"Player", "Engine", "Object", 0xC, 0},
    {"NetConnection", "Engine", "Player", 0x10C, 0},
    {"Viewport", "Engine", "Player", 0x100, 0},
    {"RenderBase", "Engine", "Subsystem", 0x100, 0},
    {"RenderDevice", "Engine", "Subsystem", 0x100, 0},
    {"RenderIterator", "Engine", "Object", 0, 0},
    {"SecurityData", "Engine", "Object", 0x4, 0},
    {"SkeletalMeshInstance", "Engine", "Object", 0, 0},
    {"Vectors", "Engine", "Object", 0x100, 0},
    {"Verts", "Engine", "Object", 0x100, 0},
    {"Actor", "Engine", "Object", 0x800, 0},
    {"BlockingActor", "Engine", "Actor", 0, 0},
    {"Brush", "Engine", "Actor", 0, 0},
    {"Mover", "Engine", "Brush", 0, 0},
    {"Decal", "Engine", "Actor", 0, 0},
    {"Decoration", "Engine", "Actor", 0, 0},
    {"Carcass", "Engine", "Decoration", 0, 0},
    {"HUD", "Engine", "Actor", 0x1, 0},
    {"HUDOverlay", "Engine", "Actor", 0x1, 0},
    {"Info", "Engine", "Actor", 0, 0},
    {"GameInfo", "Engine", "Info", 0, 0},
    {"InternetInfo", "Engine", "Info", 0x8, 0},
    {"InternetLink", "IpDrv", "InternetInfo", 0x8, 0},
    {"TcpLink", "IpDrv", "InternetLink", 0x8, 0},
    {"UdpLink", "IpDrv", "InternetLink", 0x8, 0},
    {"ReplicationInfo", "Engine", "Info", 0, 0},
    {"GameReplicationInfo", "Engine", "ReplicationInfo", 0, 0},
    {"PlayerReplicationInfo", "Engine", "ReplicationInfo", 0, 0},
    {"SavedMove", "Engine", "Info", 0, 0},
    {"StatLog", "Engine", "Info", 0, 0},
    {"StatLogFile", "Engine", "StatLog", 0, 0},
    {"TimeDemo", "Engine", "Info", 0, 0},
    {"VisibilityNotify", "Engine", "Info", 0, 0},
    {"ZoneInfo", "Engine", "Info", 0, 0},
    {"DynamicZoneInfo", "Engine", "ZoneInfo", 0, 0},
    {"LevelInfo", "Engine", "ZoneInfo", 0, 0},
    {"WarpZoneInfo", "Engine", "ZoneInfo", 0, 0},
    {"Inventory", "Engine", "Actor", 0, 0},
    {"Pickup", "Engine", "Inventory", 0, 0},
    {"Ammo", "Engine", "Pickup", 0, 0},
    {"Weapon", "Engine", "Inventory", 0, 0},
    {"InventoryAttachment", "Engine", "Actor", 0, 0},
    {"WeaponAttachment", "Engine", "InventoryAttachment", 0, 0},
    {"WeaponMuzzleFlash", "Engine", "InventoryAttachment", 0, 0},
    {"Keypoint", "Engine", "Actor", 0x1, 0},
    {"CollisionPlane", "Engine", "Keypoint", 0, 0},
    {"LocationID", "Engine", "Keypoint", 0, 0},
    {"InterpolationPoint", "Engine", "Keypoint", 0, 0},
    {"Light", "Engine", "Actor", 0, 0},
    {"DynamicCorona", "Engine", "Light", 0, 0},
    {"SunlightCorona", "Engine", "Light", 0, 0},
    {"Menu", "Engine", "Actor", 0, 0},
    {"Mutator", "Engine", "Actor", 0, 0},
    {"NavigationPoint", "Engine", "Actor", 0, 0},
    {"InventorySpot", "Engine", "NavigationPoint", 0, 0},
    {"LiftCenter", "Engine", "NavigationPoint", 0, 0},
    {"LiftExit", "Engine", "NavigationPoint", 0, 0},
    {"PlayerStart", "Engine", "NavigationPoint", 0, 0},
    {"Teleporter", "Engine", "NavigationPoint", 0, 0},
    {"WarpZoneMarker", "Engine", "NavigationPoint", 0x200, 0},
    {"Pawn", "Engine", "Actor", 0, 0},
    {"PlayerPawn", "Engine", "Pawn", 0, 0},
    {"Camera", "Engine", "PlayerPawn", 0x8, 0},
    {"Projectile", "Engine", "Actor", 0, 0},
    {"Projector", "Engine", "Actor", 0, 0},
    {"StaticMeshActor", "Engine", "Actor", 0x200, 0},
    {"SpawnNotify", "Engine", "Actor", 0, 0},
    {"Triggers", "Engine", "Actor", 0, 0},
    {"Trigger", "Engine", "Triggers", 0, 0},
    {"EventManager", "Engine", "Object", 0x100, 0x4},
    {"CameraPoint", "Engine", "Keypoint", 0, 0x4},
    {"AnimationProxy", "Engine", "Keypoint", 0, 0x8},
    {"AutoLink", "Engine", "NavigationPoint", 0, 0x8},
    {"DebugHUD", "Engine", "HUD", 0, 0x8},
    {"Dispatcher", "Engine", "Triggers", 0, 0x8},
    {"ParticleSystem", "Engine", "Actor", 0, 0x8},
    {"PolyObj", "Engine", "Brush", 0, 0x8},
    {"ScriptDispatcher", "Engine", "Keypoint", 0, 0x8},
    {"ScriptAction", "Engine", "Keypoint", 0, 0x8},
    {"SoundPlayer", "Engine", "Keypoint", 0, 0x8},
    };
    return Rows;
}

// Returns the first match in pool order. "wettexture" and "WetTexture" find the same class,
// because both are hashed as "WETTEXTURE".
UClass* FindClass(const char* ScriptName)
{
    // The pool is reached through a pointer that may still be null, which counts as not found.
    if (!UObject::ClassPool)
        return nullptr;
    const FHash Hash = UpperHash(ScriptName);
    for (UClass* Class : *UObject::ClassPool)
        if (Class && Class->Name.Hash() == Hash)
            return Class;
    return nullptr;
}

// The result depends only on Row.Games; Class is looked at just for game-specific rows. EXPECT_EQ
// does not end the test, so the function still returns true when the class exists: the failure is
// recorded and the caller goes on to its next row.
bool IsGameSpecific(const FClassRow& Row, UClass* Class)
{
    if (Row.Games == 0)
        return false;
    EXPECT_EQ(Class, nullptr);
    return true;
}

// Matches on the class hash stored in the list, so it needs no UClass and also works for a name
// that has no registered class.
FNativePropertyList* FindList(const char* ScriptName)
{
    if (!UObject::NativePropertyLists)
        return nullptr;
    const FHash Hash = UpperHash(ScriptName);
    for (FNativePropertyList* List : *UObject::NativePropertyLists)
        if (List && List->ClassHash == Hash)
            return List;
    return nullptr;
}

// A caller that needs to tell a bound property from an unbound one must test for a negative
// result, as -1 stands both for a class without a list and for a list without the property.
int NativePosition(const char* ScriptName, const char* PropertyName, unsigned* Width)
{
    // Cleared before any look-up, so a failed call leaves 0 instead of the caller's earlier value.
    if (Width)
        *Width = 0;
    FNativePropertyList* List = FindList(ScriptName);
    if (!List)
        return -1;
    const FHash Hash = UpperHash(PropertyName);
    for (uint32_t i = 0; i < List->Num; ++i)
    {
        // The first row with the hash wins. Two different names may carry the same position, which
        // is how aliases show up.
        if (List->Rows[i].Hash == Hash)
        {
            if (Width)
                *Width = List->Rows[i].Width;
            return static_cast<int>(List->Rows[i].Position);
        }
    }
    return -1;
}

// A null class is accepted and gives the same empty text as a class without a package, so an
// expected package name fails to match in both cases. The text is copied into the returned string.
std::string PackageOf(UClass* Class)
{
    return Class && Class->Pkg ? Class->Pkg->Name.Data() : "";
}

} // namespace Catalogue
