// Music.
#include "kestrel/engine/UMusic.h"

#include "kestrel/engine/USound.h"
#include "kestrel/package/UPackage.h"

IMPLEMENT_NATIVE_CLASS(UMusic, "Music", "Core", 0x140, nullptr, 0)

UMusic::~UMusic()
{
    if (bOwnsFileData)
        delete[] FileData;
}

// The data begins, as a sound's does, with a property list (normally just None) and the name
// index of the file type; LeadWord keeps the first two of those bytes as stored.
void UMusic::Load()
{
    if (!PkgFile)
        return;
    FPackageFileIn& In = *PkgFile;

    const uint32_t Start = In.Tell();
    In >> LeadWord;
    In.Seek(static_cast<int>(Start), basalt::SeekBegin);

    ReadDefaultProperties();
    FCompactIndex Type;
    In >> Type;
    FileType = Type.Value;
    if (In.Ver > 61)
        In >> DataHeader;
    ReadStoredFile(this, "Music", DataSize, FileData, bOwnsFileData);
}

bool UMusic::ExportToFile(const char* Dir, const char* Type)
{
    (void)Type;
    return ExportStoredFile(this, "Music", FileType, FileData, DataSize, Dir, "music to file");
}
