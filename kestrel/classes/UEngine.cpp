// The engine, its audio subsystem and client, players, commandlets, animation objects, security
// data and the event manager.
#include "kestrel/classes/UEngine.h"

// Defines registration data for the ten classes of UEngine.h and the default commandlet entry
// point. Classes with a field list get property rows built from it; the four without one pass a
// null list with count 0, and those same four carry flag 0x100 and are registered as create-only.
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(UEngine, "Engine", "Engine", 0x8, ENGINE_FIELDS)
IMPLEMENT_NATIVE_CLASS(UAudioSubsystem, "AudioSubsystem", "Engine", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(UClient, "Client", "Engine", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(UPlayer, "Player", "Engine", 0xC, PLAYER_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(UCommandlet, "Commandlet", "Core", 0, COMMANDLET_FIELDS)
IMPLEMENT_NATIVE_CLASS(UAnimation, "Animation", "Engine", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(UAnimationNotify, "AnimationNotify", "Engine", 0, ANIMATIONNOTIFY_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(USkeletalMeshInstance, "SkeletalMeshInstance", "Engine", 0, SKELETALMESHINSTANCE_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(USecurityData, "SecurityData", "Engine", 0x4, SECURITYDATA_FIELDS)
IMPLEMENT_NATIVE_CLASS(UEventManager, "EventManager", "Engine", 0x100, nullptr, 0)

int UCommandlet::Main(FString* Parms)
{
    (void)Parms;
    // A commandlet that does not override Main reports exit code 0.
    return 0;
}
