// Fuzz target: a package file from bytes, every export loaded.
#include <cstddef>
#include <cstdint>

#include "FuzzGame.h"

extern "C" int LLVMFuzzerInitialize(int* Argc, char*** Argv)
{
    KestrelFuzz::TakeArtifactFolder(*Argc, *Argv);
    KestrelFuzz::StartOnce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    KestrelFuzz::RunPackageInput(Data, Size, [](UPackage* Package) {
        KestrelFuzz::Counts().Loaded += KestrelFuzz::LoadEveryExport(Package);
    });
    return 0;
}
