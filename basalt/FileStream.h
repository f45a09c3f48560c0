// Streams: the abstract Stream and the file streams around a C runtime file opened in
// binary mode. Positions and sizes are 32-bit at this interface; the file underneath is
// positioned with 64-bit calls.
#pragma once

#include <cstdint>
#include <cstdio>

#include "basalt/String.h"

#if defined(__GNUC__)
#define BASALT_PRINTF_METHOD __attribute__((format(printf, 2, 3)))
#else
#define BASALT_PRINTF_METHOD
#endif

namespace basalt
{

// Origin of a seek, with the values of the C runtime's seek origins.
enum ESeekBase
{
    SeekBegin = 0,
    SeekCurrent = 1,
    SeekEnd = 2,
};

class Stream
{
public:
    virtual ~Stream() = default;
    virtual int Open(const char* Path) = 0;
    virtual int Open(const String& Path) = 0;
    virtual void Close() = 0;
    virtual uint32_t Read(void* Buffer, uint32_t Size) = 0;
    virtual uint32_t Write(const void* Buffer, uint32_t Size) = 0;
    // The unsigned form does nothing and returns 0; callers that move the file use the
    // signed form.
    virtual uint32_t Seek(uint32_t Offset, ESeekBase Base);
    virtual uint32_t Tell() = 0;
    virtual uint32_t Seek(int Offset, ESeekBase Base) = 0;
    virtual int Peek() = 0;
    virtual bool Eof() = 0;
    BASALT_PRINTF_METHOD virtual int Printf(const char* Format, ...) = 0;
};

// A stream over a C runtime file. Without an open file every operation fails harmlessly:
// Read and Write transfer 0 bytes, Seek and Tell give 0xFFFFFFFF, Peek and Printf give -1
// and Eof is true.
class FileStream : public Stream
{
public:
    FileStream() = default;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;
    ~FileStream() override;

    // A plain FileStream opens nothing: both forms return -1.
    int Open(const char* Path) override;
    int Open(const String& Path) override;
    void Close() override;
    uint32_t Read(void* Buffer, uint32_t Size) override;
    uint32_t Write(const void* Buffer, uint32_t Size) override;
    using Stream::Seek;
    uint32_t Tell() override;
    uint32_t Seek(int Offset, ESeekBase Base) override;
    int Peek() override;
    bool Eof() override;
    BASALT_PRINTF_METHOD int Printf(const char* Format, ...) override;

    bool IsOpen() const { return File != nullptr; }
    // Hands what the runtime still buffers to the system; false when that or any write
    // before it failed (a full disk shows only here for the last bytes of a file), or when no
    // file is open.
    bool Flush();
    // Writes go to the system as they come, past the runtime's buffer: for a file written
    // whole in one call, which then costs one system call. Only before the first transfer.
    void SetUnbuffered();

protected:
    // Opens Path with the given fopen mode: 0 on success, otherwise errno.
    int OpenMode(const char* Path, const char* Mode);

    FILE* File = nullptr;
};

// Opens files for binary reading.
class FileStreamIn : public FileStream
{
public:
    ~FileStreamIn() override;
    int Open(const char* Path) override;
    int Open(const String& Path) override;
};

// Opens files for binary writing, creating the file or cutting it to length 0.
class FileStreamOut : public FileStream
{
public:
    ~FileStreamOut() override;
    int Open(const char* Path) override;
    int Open(const String& Path) override;
};

class FileStreamMemRead : public FileStream
{
};

class FileStreamMemWrite : public FileStream
{
};

} // namespace basalt
