// Sounds.
#include "kestrel/engine/USound.h"

#include <cctype>
#include <string>

#include "basalt/FileStream.h"
#include "kestrel/core/ExportPath.h"
#include "kestrel/object/UClass.h"
#include "kestrel/package/UPackage.h"

// Loads a stored sound file from a package object and writes it out again unchanged, through two
// helpers that work on any owning object. ReadStoredFile fills a size, a pointer and an ownership
// flag that belong together: the pointer lies in the package's memory or is a new block, and the
// flag decides whether it is deleted. ExportStoredFile depends on that state, and takes a negative
// size as the mark of data refused on load.
IMPLEMENT_NATIVE_CLASS(USound, "Sound", "Engine", 0x140, nullptr, 0)

bool ReadStoredFile(UObject* Owner, const char* What, int32_t& DataSize, uint8_t*& FileData, bool& bOwnsData)
{
    FPackageFileIn& In = *Owner->PkgFile;
    FCompactIndex Size;
    In >> Size;

    // All three values go back to empty before the checks, so an early return leaves no freed
    // pointer for the destructor to delete again.
    if (bOwnsData)
        delete[] FileData;
    FileData = nullptr;
    bOwnsData = false;
    DataSize = 0;

    const uint32_t Left = UStruct::BytesLeftInData(Owner);
    // With 100 bytes left a count of 100 passes and 101 is refused; the sign is tested before the
    // cast.
    if (Size.Value < 0 || static_cast<uint32_t>(Size.Value) > Left)
    {
        Logf(LOG_WARN, "%s '%s' declares %d bytes of data, more than its export holds (%u bytes left)", What,
             Owner->Name.Data(), Size.Value, Left);
        // Marks the data as unreadable, so that it is refused rather than written empty.
        DataSize = -1;
        return false;
    }
    if (Size.Value == 0)
        return true;

    // Stored files are the bulk of sound and music packages: a package read whole is not
    // copied again.
    if (const uint8_t* InPlace = In.PeekBytesInMemory(static_cast<uint32_t>(Size.Value)))
    {
        FileData = const_cast<uint8_t*>(InPlace);
        DataSize = Size.Value;
        // Peeking does not move the stream; the skip leaves it behind the data, where the copying
        // path ends too.
        In.SkipBytesInMemory(static_cast<uint32_t>(Size.Value));
        return true;
    }
    FileData = new uint8_t[static_cast<uint32_t>(Size.Value)];
    bOwnsData = true;
    DataSize = Size.Value;
    const uint32_t Read = In.Read(FileData, static_cast<uint32_t>(DataSize));
    if (Read != static_cast<uint32_t>(DataSize))
    {
        Logf(LOG_WARN, "%s '%s' holds %u of its %d bytes of data", What, Owner->Name.Data(), Read, DataSize);
        // A short read still succeeds with what came: 600 of 1000 bytes leaves DataSize at 600,
        // and the export writes those 600.
        DataSize = static_cast<int32_t>(Read);
    }
    return true;
}

bool ExportStoredFile(UObject* Owner, const char* What, int32_t FileType, const uint8_t* FileData, int32_t DataSize,
                      const char* Dir, const char* Target, bool bLowerCaseType)
{
    if (DataSize < 0)
    {
        Logf(LOG_WARN, "%s '%s' has no data that could be read; not exported", What, Owner->Name.Data());
        return false;
    }
    UPackage* Pkg = Owner->Pkg;
    if (!Pkg || FileType < 0 || static_cast<uint32_t>(FileType) >= Pkg->Names.Size())
    {
        Logf(LOG_WARN, "%s '%s' names file type %d, which its package's name table does not hold", What,
             Owner->Name.Data(), FileType);
        return false;
    }

    std::string Type = Pkg->ResolveNameFromIdx(FileType);
    if (bLowerCaseType)
        for (char& C : Type)
            C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    const FString Path = MakeExportPath(Dir, Owner->Name.Data(), Type.c_str());
    basalt::FileStreamOut Out;
    if (Out.Open(Path) != 0)
    {
        Logf(LOG_WARN, "Failed to export %s '%s'", Target, Path.Data());
        return false;
    }
    bool bWritten = true;
    if (FileData && DataSize > 0)
        bWritten = Out.Write(FileData, static_cast<uint32_t>(DataSize)) == static_cast<uint32_t>(DataSize);
    // Flush stands left of && so that it runs even after a short write; either failure makes the
    // result false.
    bWritten = Out.Flush() && bWritten;
    Out.Close();
    if (!bWritten)
    {
            Logf(LOG_WARN, "Writing %s '%s' failed", Target, Path.Data());
        UObject::NoteFailedWrite();
    }
    return bWritten;
}

USound::~USound()
{
    if (bOwnsFileData)
        delete[] FileData;
}

void USound::Load()
{
    ReadDefaultProperties();
    if (!PkgFile)
        return;
    FPackageFileIn& In = *PkgFile;

    FCompactIndex Type;
    In >> Type;
    FileType = Type.Value;
    if (In.Ver > 62)
        In >> DataHeader;
    // The result can be dropped: a refused count leaves DataSize at -1, which the export tests.
    ReadStoredFile(this, "Sound", DataSize, FileData, bOwnsFileData);
}

bool USound::ExportToFile(const char* Dir, const char* Type)
{
    (void)Type;
    return ExportStoredFile(this, "Sound", FileType, FileData, DataSize, Dir, "sound to wav file");
}
