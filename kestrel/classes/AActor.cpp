// The actor root and the small actor families: blocking actors, decals, decorations, HUDs,
// keypoints, lights, menus, mutators, projectiles, projectors, triggers and particle systems.
#include "kestrel/classes/AActor.h"

#include "kestrel/object/UProperty.h"
#include "kestrel/package/UPackage.h"

// Supplies the out-of-line part of the actor classes. Each entry pairs a C++ class with its script
// name, which is the C++ name without the leading A, the package "Engine", a number and the field
// list that the header also expands into members, so both sides work from one list. Beyond that,
// the code gives an actor its starting Tag, lets derived classes add property flags, and manages
// the array that a decal owns.
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(AActor, "Actor", "Engine", 0x800, ACTOR_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(ABlockingActor, "BlockingActor", "Engine", 0, BLOCKINGACTOR_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(ADecal, "Decal", "Engine", 0, DECAL_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(ADecoration, "Decoration", "Engine", 0, DECORATION_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(ACarcass, "Carcass", "Engine", 0, CARCASS_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(AHUD, "HUD", "Engine", 0x1, HUD_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(ADebugHUD, "DebugHUD", "Engine", 0, DEBUGHUD_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(AHUDOverlay, "HUDOverlay", "Engine", 0x1, HUDOVERLAY_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(AKeypoint, "Keypoint", "Engine", 0x1, KEYPOINT_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(AAnimationProxy, "AnimationProxy", "Engine", 0, ANIMATIONPROXY_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(ACameraPoint, "CameraPoint", "Engine", 0, CAMERAPOINT_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(ACollisionPlane, "CollisionPlane", "Engine", 0, COLLISIONPLANE_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(AInterpolationPoint, "InterpolationPoint", "Engine", 0, INTERPOLATIONPOINT_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(ALocationID, "LocationID", "Engine", 0, LOCATIONID_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(AScriptAction, "ScriptAction", "Engine", 0, SCRIPTACTION_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(AScriptDispatcher, "ScriptDispatcher", "Engine", 0, SCRIPTDISPATCHER_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(ASoundPlayer, "SoundPlayer", "Engine", 0, SOUNDPLAYER_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(ALight, "Light", "Engine", 0, LIGHT_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(ADynamicCorona, "DynamicCorona", "Engine", 0, DYNAMICCORONA_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(ASunlightCorona, "SunlightCorona", "Engine", 0, SUNLIGHTCORONA_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(AMenu, "Menu", "Engine", 0, MENU_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(AMutator, "Mutator", "Engine", 0, MUTATOR_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(AProjectile, "Projectile", "Engine", 0, PROJECTILE_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(AProjector, "Projector", "Engine", 0, PROJECTOR_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(ASpawnNotify, "SpawnNotify", "Engine", 0, SPAWNNOTIFY_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(AStaticMeshActor, "StaticMeshActor", "Engine", 0x200, STATICMESHACTOR_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(ATriggers, "Triggers", "Engine", 0, TRIGGERS_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(ADispatcher, "Dispatcher", "Engine", 0, DISPATCHER_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(ATrigger, "Trigger", "Engine", 0, TRIGGER_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(AParticleSystem, "ParticleSystem", "Engine", 0, PARTICLESYSTEM_FIELDS)

void AActor::PostDefaultLoad()
{
    // Runs first, so the Tag set below replaces whatever the base loading left there.
    Super::PostDefaultLoad();
    // ObjectName is an index into the name table of the package that holds the class, so it is
    // looked up in Class->Pkg. The object's own package may be another one, where the same index
    // stands for a different name. If any of the three pointers is null, Tag keeps its value.
    if (Class && Class->Export && Class->Pkg)
        Tag = Class->Pkg->GetGlobalName(static_cast<unsigned>(Class->Export->ObjectName));
}

// Adds bits and clears none: 0x1 with 0x20 added becomes 0x21, and adding 0x20 again changes
// nothing. An unknown name is passed over without a report, so a misspelt one has no visible
// effect.
void AActor::AddPropertyFlags(const char* PropertyName, uint32_t Flags)
{
    if (UProperty* Property = FindProperty(PropertyName))
        Property->PropertyFlags |= Flags;
}

ADecal::ADecal()
{
    // The base constructors have finished by now, so this assignment is the last word on the
    // pointer during construction.
    SurfList = new basalt::Array<uint32_t>;
}

ADecal::~ADecal()
{
    // Runs before the AActor and UObject destructors, which must therefore not use SurfList.
    // Deleting a null pointer is allowed.
    delete SurfList;
}
