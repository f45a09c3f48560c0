// Fuzz target: a settings file from bytes, read, queried, saved and read again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "basalt/Memory.h"
#include "kestrel/core/FConfig.h"
#include "kestrel/core/USystem.h"

namespace
{

// Empty until the temporary folder exists and is the current one; the clean-up at exit builds its
// paths from it.
std::string GDir;

// rmdir takes only an empty folder, so the files go first. A missing file just makes remove fail,
// which is ignored.
void RemoveDir()
{
    std::remove((GDir + "/Fuzz.ini").c_str());
    std::remove((GDir + "/Saved.ini").c_str());
    rmdir(GDir.c_str());
}

bool WriteInput(const char* Path, const uint8_t* Data, size_t Size)
{
    FILE* File = std::fopen(Path, "wb");
    if (!File)
        return false;
    // An empty input skips the write, but opening with "wb" has already cut the file to zero
    // bytes, so nothing of the previous input remains.
    if (Size > 0)
        std::fwrite(Data, 1, Size, File);
    return std::fclose(File) == 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* Argc, char*** Argv)
{
    (void)Argc;
    (void)Argv;
    const char* Temp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the six X characters in place, hence the
    // writable string.
    std::string Template = std::string(Temp && *Temp ? Temp : "/tmp") + "/kestrel-fuzz-ini-XXXXXX";
    if (!mkdtemp(Template.data()) || chdir(Template.c_str()) != 0)
        std::abort();
    GDir = Template;
    std::atexit(RemoveDir);
    if (!std::getenv("KESTREL_FUZZ_LOG"))
        USystem::LogLevel = LOG_CRIT + 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (!WriteInput("Fuzz.ini", Data, Size))
        std::abort();

    FConfig Config;
    const int Result = Config.Load("Fuzz.ini");
    // Load may answer 0, 1 or 2 for arbitrary bytes; any other value aborts, which the fuzzer
    // records as a crash.
    if (Result != 0 && Result != 1 && Result != 2)
        std::abort();

    // Every value of every variable, as text and as numbers.
    for (const FConfig::FConfigCategory* Category : Config.Categories)
    {
        for (const FConfig::FConfigEntry* Entry : *Category->Entries)
        {
            for (uint32_t i = 0; i < Entry->Values->Size(); ++i)
            {
                // The caller owns the returned text and releases it at once.
                basalt::Free(Config.ReadString(Category->Name, Entry->Name, i));
                (void)Config.ReadBool(Category->Name, Entry->Name, i);
                (void)Config.ReadInt64(Category->Name, Entry->Name, i);
                (void)Config.ReadUInt8(Category->Name, Entry->Name, i);
                (void)Config.ReadDouble(Category->Name, Entry->Name, i);
            }
        }
    }
    Config.WriteString("Fuzz.Category", "Added", "value", 3);

    // What was read is written back and read again.
    if (Result == 0)
    {
        if (Config.Save() != 0)
            std::abort();
        FConfig Again;
        const int AgainResult = Again.Load("Fuzz.ini");
        // Stricter than the first load: 1 is accepted for raw input, but not for a file that Save
        // has just written.
        if (AgainResult != 0 && AgainResult != 2)
            std::abort();
    }
    return 0;
}
