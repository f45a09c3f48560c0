// File streams over the C runtime's stdio files.
#include "basalt/FileStream.h"

#include <cerrno>
#include <cstdarg>
#include <sys/types.h>

namespace basalt
{

// Seek casts its base straight to int for fseeko, so a mismatch stops the build here instead of
// moving files from the wrong origin.
static_assert(SeekBegin == SEEK_SET && SeekCurrent == SEEK_CUR && SeekEnd == SEEK_END,
              "seek origins must match the C runtime's");

uint32_t Stream::Seek(uint32_t, ESeekBase)
{
    return 0;
}

FileStream::~FileStream()
{
    FileStream::Close();
}

int FileStream::Open(const char*)
{
    return -1;
}

int FileStream::Open(const String&)
{
    return -1;
}

int FileStream::OpenMode(const char* Path, const char* Mode)
{
    // A second Open replaces the file; close the first one rather than leak it.
    Close();
    if (!Path)
        return EINVAL;
    // Cleared so that a stale code is not reported; a failure that sets no errno still returns
    // EINVAL, never the 0 of success.
    errno = 0;
    File = std::fopen(Path, Mode);
    if (!File)
        return errno != 0 ? errno : EINVAL;
    return 0;
}

void FileStream::Close()
{
    if (!File)
        return;
    std::fclose(File);
    // Makes a repeated Close, such as the destructor's after an explicit one, do nothing.
    File = nullptr;
}

bool FileStream::Flush()
{
    if (!File)
        return false;
    // fflush reports only this flush; the stream's sticky error flag also tells of earlier failed
    // writes.
    return std::fflush(File) == 0 && std::ferror(File) == 0;
}

void FileStream::SetUnbuffered()
{
    if (File)
        std::setvbuf(File, nullptr, _IONBF, 0);
}

uint32_t FileStream::Read(void* Buffer, uint32_t Size)
{
    if (!File || !Buffer || Size == 0)
        return 0;
    // With elements of one byte the result counts bytes, so a short read returns what was
    // transferred.
    return static_cast<uint32_t>(std::fread(Buffer, 1, Size, File));
}

uint32_t FileStream::Write(const void* Buffer, uint32_t Size)
{
    if (!File || !Buffer || Size == 0)
        return 0;
    return static_cast<uint32_t>(std::fwrite(Buffer, 1, Size, File));
}

uint32_t FileStream::Tell()
{
    if (!File)
        return 0xFFFFFFFF;
    return static_cast<uint32_t>(ftello(File));
}

uint32_t FileStream::Seek(int Offset, ESeekBase Base)
{
    if (!File)
        return 0xFFFFFFFF;
    fseeko(File, static_cast<off_t>(Offset), static_cast<int>(Base));
    // Returns the resulting position from the start: Seek(-4, SeekEnd) in a 100-byte file gives
    // 96.
    return static_cast<uint32_t>(ftello(File));
}

int FileStream::Peek()
{
    if (!File)
        return -1;
    const int Value = std::fgetc(File);
    // Pushing the byte back restores the position; at the end there is none, and the end-of-file
    // flag stays set.
    if (Value != EOF)
        std::ungetc(Value, File);
    return Value;
}

bool FileStream::Eof()
{
    if (!File)
        return true;
    // Reading exactly 10 bytes of a 10-byte file leaves this false until another Read or Peek hits
    // the end.
    return std::feof(File) != 0;
}

int FileStream::Printf(const char* Format, ...)
{
    if (!File || !Format)
        return -1;
    va_list Args;
    va_start(Args, Format);
    const int Result = std::vfprintf(File, Format, Args);
    va_end(Args);
    return Result;
}

FileStreamIn::~FileStreamIn() = default;

int FileStreamIn::Open(const char* Path)
{
    return OpenMode(Path, "rb");
}

int FileStreamIn::Open(const String& Path)
{
    return Open(Path.Data());
}

FileStreamOut::~FileStreamOut() = default;

int FileStreamOut::Open(const char* Path)
{
    return OpenMode(Path, "wb");
}

int FileStreamOut::Open(const String& Path)
{
    // Forwards to the overload above, so both forms share one mode.
    return Open(Path.Data());
}

} // namespace basalt
