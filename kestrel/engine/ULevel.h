// Levels and level summaries.
#pragma once

#include <map>

#include "basalt/KeyCompareLess.h"
#include "basalt/String.h"
#include "kestrel/classes/NativeFields.h"

struct FURL
{
    FString Text0;
    FString Text1;
    FString Text2;
    FString Text3;
    basalt::Array<basalt::String> TextList;     // never filled by loading
    int32_t Number = 0;
    bool bFlag = false;
};

struct FReachSpec
{
    int32_t Distance = 0;
    AActor* StartActor = nullptr;
    AActor* EndActor = nullptr;
    int32_t Radius = 0;
    int32_t Height = 0;
    int32_t ReachFlags = 0;
    uint8_t bPruned = 0;
};

FPackageFileIn& operator>>(FPackageFileIn& In, FURL& URL);
// Loads the two actors from the stream's package.
FPackageFileIn& operator>>(FPackageFileIn& In, FReachSpec& Spec);

class ULevelBase : public UObject
{
    DECLARE_NATIVE_CLASS(ULevelBase, UObject)
public:
    basalt::Array<UObject*> Actors;     // in file order; null where an actor could not be loaded
    FURL URL;

    // Set when a count in the data could not be right; nothing after it was read.
    bool bLoadFailed = false;

    void Load() override;
};

class ULevel : public ULevelBase
{
    DECLARE_NATIVE_CLASS(ULevel, ULevelBase)
public:
    basalt::Array<FReachSpec> ReachSpecs;
    UModel* Model = nullptr;
    uint8_t LevelStamp[8] = {};
    std::map<FString, FString, basalt::KeyCompareLess<FString>> TextMap;    // never filled by loading

    void Load() override;
    // Writes the level as level text into Dir, in "<package name>.t3d". Type is not used.
    bool ExportToFile(const char* Dir, const char* Type) override;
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
