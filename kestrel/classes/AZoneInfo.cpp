// Zones: zone infos, dynamic zones, the level info and warp zones.
#include "kestrel/classes/AZoneInfo.h"

IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(AZoneInfo, "ZoneInfo", "Engine", 0, ZONEINFO_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(ADynamicZoneInfo, "DynamicZoneInfo", "Engine", 0, DYNAMICZONEINFO_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(ALevelInfo, "LevelInfo", "Engine", 0, LEVELINFO_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(AWarpZoneInfo, "WarpZoneInfo", "Engine", 0, WARPZONEINFO_FIELDS)
