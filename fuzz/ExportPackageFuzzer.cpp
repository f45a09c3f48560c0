// Fuzz target: a package file from bytes, every export loaded and then exported into an empty
// folder (as bitmaps where the type matters), and every class written as script from its
// bytecode; the write guard aborts on any file written anywhere else.
#include <cstddef>
#include <cstdint>

#include "FuzzGame.h"
#include "WriteGuard.h"
#include <string>

#include "kestrel/object/UClass.h"
#include "kestrel/package/UPackage.h"
#include "kestrel/script/UScriptDecompiler.h"

extern "C" int LLVMFuzzerInitialize(int* Argc, char*** Argv)
{
    KestrelFuzz::Initialize(*Argc, *Argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    KestrelFuzz::RunPackageInput(Data, Size, [](UPackage* Package) {
        KestrelFuzz::LoadInput(Package);
        const std::string& Out = KestrelFuzz::CleanOutputDir();
        KestrelFuzz::ArmWriteGuard(Out);
        for (uint32_t i = 0; i < Package->Exports.Size(); ++i)
        {
            UObject* Object = Package->Exports[i].Obj;
            if (Object && Object->ExportToFile(Out.c_str(), "bmp"))
                ++KestrelFuzz::Counts().Exported;
            // Classes with source text export it as stored; their bytecode is read here.
            if (Object && Object->IsA(UClass::ObjectClass))
            {
                std::string Script;
                DecompileClass(static_cast<UClass*>(Object), Script);
            }
        }
        KestrelFuzz::ArmWriteGuard(std::string());
    });
    return 0;
}
