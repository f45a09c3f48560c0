// Levels and level summaries.
#include "kestrel/engine/ULevel.h"

IMPLEMENT_NATIVE_CLASS(ULevelBase, "LevelBase", "Engine", 0x101, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(ULevel, "Level", "Engine", 0x100, nullptr, 0)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(ULevelSummary, "LevelSummary", "Engine", 0, LEVELSUMMARY_FIELDS)
