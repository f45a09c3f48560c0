// Shared by the fuzz targets: start-up once per process, one input opened as a package, and
// everything that input made released again before the next one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class UPackage;

namespace KestrelFuzz
{

// Starts the game once per process. With KESTREL_FUZZ_GAME naming a game folder (fuzz/run
// gives the corpus game), its System packages are linked into a temporary folder; unset or
// "fixture", a fixture game (Core, Engine, Fire and IpDrv written with the package builder) is
// written there. Then
// KestrelInit runs and every export of the packages start-up opened is loaded, so that an
// input never finds one of them half read. Logging stays off unless KESTREL_FUZZ_LOG is set.
// Ends the process when start-up fails.
void StartOnce();

// The game's System folder (writable, temporary).
const std::string& SystemDir();

// Writes the input as the package "FuzzInput" into the System folder, opens it through the
// registry, runs Body on it, and releases every package and object made meanwhile. An input
// whose objects failed on a broken invariant (UObject::DataFaults) is counted. Returns false
// when the input did not open as a package.
bool RunPackageInput(const uint8_t* Data, size_t Size, const std::function<void(UPackage*)>& Body);

// Loads every export row of the package; returns how many gave an object.
uint32_t LoadEveryExport(UPackage* Package);
// The same for an input's package, adding what gave an object to the counts.
void LoadInput(UPackage* Package);

// Lets the write guard pass libFuzzer's artifacts (-artifact_prefix on the command line).
// Call before StartOnce, which changes the current folder.
void TakeArtifactFolder(int Argc, char** Argv);
// The start of a package fuzz target: the artifact folder, then StartOnce.
void Initialize(int Argc, char** Argv);

// A fresh empty folder, made once per process and emptied on every call.
const std::string& CleanOutputDir();

// Counts of what the inputs did; printed when the process ends.
struct FCounts
{
    uint64_t Inputs = 0;
    uint64_t Opened = 0;
    uint64_t FaultyInputs = 0;
    uint64_t Loaded = 0;
    uint64_t Exported = 0;
};
FCounts& Counts();

} // namespace KestrelFuzz
