// Levels and level summaries.
#pragma once

#include "kestrel/classes/NativeFields.h"

class ULevelBase : public UObject
{
    DECLARE_NATIVE_CLASS(ULevelBase, UObject)
public:
    // Content members, Load and ExportToFile belong here.
};

class ULevel : public ULevelBase
{
    DECLARE_NATIVE_CLASS(ULevel, ULevelBase)
public:
    // Content members, Load and ExportToFile belong here.
};

#define LEVELSUMMARY_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                         \
    FIELD(FString*, Title)                                                                         \
    FIELD(FString*, Author)                                                                        \
    FIELD(FString*, IdealPlayerCount)                                                              \
    FIELD(int32_t, RecommendedEnemies)                                                             \
    FIELD(int32_t, RecommendedTeammates)                                                           \
    FIELD(FString*, LevelEnterText)

class ULevelSummary : public UObject
{
    DECLARE_NATIVE_CLASS(ULevelSummary, UObject)
public:
    NATIVE_FIELD_MEMBERS(LEVELSUMMARY_FIELDS)
};
