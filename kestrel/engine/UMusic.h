// Music.
#pragma once

#include "kestrel/classes/NativeFields.h"

class UMusic : public UObject
{
    DECLARE_NATIVE_CLASS(UMusic, UObject)
public:
    uint16_t LeadWord = 0;          // the first two bytes of the data, as stored
    bool bOwnsFileData = false;     // FileData came from new[]; else it lies in the package read whole
    uint32_t DataHeader = 0;        // stored ahead of the data from version 62 on; kept as read
    int32_t DataSize = 0;
    uint8_t* FileData = nullptr;    // DataSize bytes of the stored file; null until read
    int32_t FileType = 0;           // name index of the own package: the stored file's type

    ~UMusic() override;
    void Load() override;
    // Writes the stored file as it is, named after the music with its file type as extension;
    // Type is not used.
    bool ExportToFile(const char* Dir, const char* Type) override;
};
