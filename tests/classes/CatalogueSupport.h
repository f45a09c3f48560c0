// Helpers for the catalogue tests: native property look-ups by text and the script names of
// the native classes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class UClass;
class FNativePropertyList;

namespace Catalogue
{

// A row of the registration tables: script name, package, super class's script name (empty
// for none), class flags and the game flags that add the class (0: every game).
struct FClassRow
{
    const char* ScriptName;
    const char* Package;
    const char* SuperName;
    uint32_t ClassFlags;
    uint32_t Games;
};

// The native classes that registration creates after the core bootstrap.
const std::vector<FClassRow>& RegisteredClasses();

// The native class of that script name, or null; compared without regard to case.
UClass* FindClass(const char* ScriptName);

// Whether the row belongs to a game-specific set; then it checks that Class, the row's class
// as found, does not exist: these tests start UnrealTournament, which registers none of them.
bool IsGameSpecific(const FClassRow& Row, UClass* Class);

// The native property list of a class, by script name; null when it has none.
FNativePropertyList* FindList(const char* ScriptName);

// The native position bound to (class, property), or -1; Width receives the field's width.
int NativePosition(const char* ScriptName, const char* PropertyName, unsigned* Width = nullptr);

// The text of a class's package name, or "" when it has none.
std::string PackageOf(UClass* Class);

} // namespace Catalogue
