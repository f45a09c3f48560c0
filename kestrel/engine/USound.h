// Sounds.
#pragma once

#include "kestrel/classes/NativeFields.h"

class USound : public UObject
{
    DECLARE_NATIVE_CLASS(USound, UObject)
public:
    int32_t FileType = 0;           // name index of the own package: the stored file's type
    uint32_t DataHeader = 0;        // stored ahead of the data from version 63 on; kept as read
    int32_t DataSize = 0;
    bool bOwnsFileData = false;     // FileData came from new[]; else it lies in the package read whole
    uint8_t* FileData = nullptr;    // DataSize bytes of the stored file; null until read

    ~USound() override;
    void Load() override;
    // Writes the stored file as it is, named after the sound with its file type as extension;
    // Type is not used.
    bool ExportToFile(const char* Dir, const char* Type) override;
};

// Shared by sounds and music.
// Reads a compact byte count and that many bytes into FileData. A count that is negative or
// larger than the rest of Owner's export is logged and nothing is read (false). When the package
// is held in memory the bytes are not copied: FileData points at them there, which stays valid
// as long as the package is open, and so as long as Owner lives (bOwnsData false); otherwise
// FileData is a new block (bOwnsData true). A FileData that Owner owned is freed first.
bool ReadStoredFile(UObject* Owner, const char* What, int32_t& DataSize, uint8_t*& FileData, bool& bOwnsData);
// Writes DataSize bytes of FileData to Dir/<name>.<file type>, the file type being the name at
// FileType in Owner's package. Target completes the open-failure message ("sound to wav file").
// bLowerCaseType writes the file type in lower case: packages spell one type either way ("WAV",
// "wav"), and a tool that wants one spelling then needs no rename afterwards.
bool ExportStoredFile(UObject* Owner, const char* What, int32_t FileType, const uint8_t* FileData, int32_t DataSize,
                      const char* Dir, const char* Target, bool bLowerCaseType = false);
