// Settings files: categories of variables, each variable a list of text values.
#pragma once

#include <cstdint>

#include "basalt/Array.h"
#include "kestrel/core/FUtil.h"

class UObject;
class UStruct;

// One settings file in memory. Category and variable names match without regard to case
// (through their FHash); values keep the exact text of the file.
class FConfig
{
public:
    struct FConfigEntry
    {
        char* Name = nullptr;
        FHash Hash;
        basalt::Array<char*>* Values = nullptr;
        // Save writes each value with its position ("Name[i]=value").
        bool bArray = false;

        explicit FConfigEntry(const char* InName);
        ~FConfigEntry();
        FConfigEntry(const FConfigEntry&) = delete;
        FConfigEntry& operator=(const FConfigEntry&) = delete;
    };

    struct FConfigCategory
    {
        char* Name = nullptr;
        FHash Hash;
        basalt::Array<FConfigEntry*>* Entries = nullptr;

        explicit FConfigCategory(const char* InName);
        ~FConfigCategory();
        FConfigCategory(const FConfigCategory&) = delete;
        FConfigCategory& operator=(const FConfigCategory&) = delete;
    };

    // Reader limits, in characters.
    static constexpr uint32_t MaxNameLength = 127;
    static constexpr uint32_t MaxValueLength = 511;
    static constexpr uint32_t MaxIndexLength = 7;
    // Highest position an indexed line or WriteString may set; keeps a bad index from
    // allocating millions of empty values.
    static constexpr uint32_t MaxValueIndex = 65535;

    basalt::Array<FConfigCategory*> Categories;
    // The loaded file's name without its extension; null until a load succeeds.
    char* Name = nullptr;

    FConfig() = default;
    explicit FConfig(const char* Path);
    ~FConfig();
    FConfig(const FConfig&) = delete;
    FConfig& operator=(const FConfig&) = delete;

    // Reads Path after what this object already holds: 0 success, 1 cannot open,
    // 2 malformed (what was read before the fault stays; the name is not set).
    int Load(const char* Path);
    // Writes everything to Name + ".ini": 0 success, 3 cannot open (or never loaded).
    int Save();

    // Copy of value Index (release with basalt::Free), or null.
    char* ReadString(const char* Category, const char* Variable, unsigned Index = 0);
    // True when the value starts with exactly "true".
    bool ReadBool(const char* Category, const char* Variable, unsigned Index = 0);
    // Base-10 conversions; 0 when missing or out of range of 64 bits, otherwise the low bits.
    uint64_t ReadUInt64(const char* Category, const char* Variable, unsigned Index = 0);
    uint32_t ReadUInt32(const char* Category, const char* Variable, unsigned Index = 0);
    uint16_t ReadUInt16(const char* Category, const char* Variable, unsigned Index = 0);
    uint8_t ReadUInt8(const char* Category, const char* Variable, unsigned Index = 0);
    int64_t ReadInt64(const char* Category, const char* Variable, unsigned Index = 0);
    int32_t ReadInt32(const char* Category, const char* Variable, unsigned Index = 0);
    int16_t ReadInt16(const char* Category, const char* Variable, unsigned Index = 0);
    int8_t ReadInt8(const char* Category, const char* Variable, unsigned Index = 0);
    float ReadFloat(const char* Category, const char* Variable, unsigned Index = 0);
    double ReadDouble(const char* Category, const char* Variable, unsigned Index = 0);
    // Accepted and ignored.
    void ReadStruct(const char* Category, const char* Variable, UStruct* Type, void* Destination,
                    unsigned Index = 0);
    void ReadObject(const char* Category, const char* Variable, UObject* Object, unsigned Index = 0);

    const char* GetName();

    // The value list of the variable, creating the category and the variable when missing.
    basalt::Array<char*>* CreateEntry(const char* Category, const char* Variable);
    // Stores a copy of Value at Index, growing the list with empty values as needed.
    void WriteString(const char* Category, const char* Variable, const char* Value, unsigned Index = 0);

private:
    // The value at Index of the first matching variable, or null; not a copy.
    const char* FindValue(const char* Category, const char* Variable, unsigned Index);
};

// A set of open settings files, found by name. Owns every file added to it.
class FConfigManager
{
public:
    basalt::Array<FConfig*> Configs;

    FConfigManager() = default;
    ~FConfigManager();
    FConfigManager(const FConfigManager&) = delete;
    FConfigManager& operator=(const FConfigManager&) = delete;

    void AddConfig(FConfig* Config);
    // First file whose Name equals Name ignoring case; null if none.
    FConfig* GetConfig(const char* Name);
    // Destroys Config once and empties every slot that held it.
    void DelConfig(FConfig* Config);
    // Writes every managed settings file back, then closes them; the library never saves
    // settings of its own accord.
    void SaveAndCloseConfigs();
    // Closes every managed settings file without saving it.
    void CloseConfigs();

private:
    // Empties every slot holding Config and destroys it.
    void Destroy(FConfig* Config);
};

extern FConfig* GKestrelConfig;
extern FConfig* GGameConfig;
extern FConfig* GUserConfig;
extern FConfigManager* GConfigManager;
