// Fuzz target: a package file from bytes, every export loaded.
#include <cstddef>
#include <cstdint>

#include "FuzzGame.h"

extern "C" int LLVMFuzzerInitialize(int* Argc, char*** Argv)
{
    KestrelFuzz::Initialize(*Argc, *Argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    KestrelFuzz::RunPackageInput(Data, Size, KestrelFuzz::LoadInput);
    return 0;
}
