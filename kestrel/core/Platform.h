// The directory functions of the Windows runtime (_chdir, _getcwd, _mkdir, _stat) on a POSIX
// system, with their return codes and errno, and the path lookup that the file helpers share.
//
// Path mapping. Callers pass paths in the Windows form that RealPath and MakeDir produce
// ("\games\UT\System", "C:\games\UT") or as POSIX paths ("/games/UT", "../Maps/X.unr"):
//  - every backslash becomes "/";
//  - a drive letter and its colon are dropped: there is one file system, rooted at "/", so
//    "C:\games\UT" is "/games/UT"; a bare "C:" is the current directory;
//  - _getcwd answers in the Windows form without a drive letter: "/work/x" comes back as
//    "\work\x", so RealPath can work on it component by component.
// What reaches the operating system is always the POSIX form.
//
// Letter case. Game folders copied from Windows differ in letter case from the names that
// packages and settings ask for. FindPath tries the exact path first; when that does not exist
// it walks the path component by component and takes, in each folder, an entry that differs
// only in letter case, as the Windows runtime would. Every function here looks paths up that
// way, and so do the openers of settings files, templates and packages.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace Platform
{

// File type bits of _stat::st_mode, with the Windows runtime's values.
constexpr uint16_t ModeTypeMask = 0xF000;
constexpr uint16_t ModeDirectory = 0x4000;
constexpr uint16_t ModeRegular = 0x8000;
constexpr uint16_t ModeCharDevice = 0x2000;
constexpr uint16_t ModePipe = 0x1000;

// The fields of the Windows runtime's struct _stat that this library reads.
struct _stat
{
    uint16_t st_mode = 0;   // type bits above and the POSIX permission bits (0777)
    int64_t st_size = 0;
};

// 0, or -1 with errno set (ENOENT when the folder does not exist).
int _chdir(const char* Path);

// The current directory in Windows form. With a Buffer of MaxLen bytes: Buffer, or null with
// errno = ERANGE when it does not fit. With a null Buffer: a new block of at least MaxLen
// bytes from malloc, which the caller releases with free (basalt::Free).
char* _getcwd(char* Buffer, int MaxLen);

// Creates one folder: 0, or -1 with errno set (EEXIST when something exists there, ENOENT
// when the parent does not exist).
int _mkdir(const char* Path);

// 0 and Info filled, or -1 with errno set (ENOENT when nothing exists there).
int _stat(const char* Path, struct _stat* Info);

// The POSIX form of Path: separators and drive letter mapped, letter case untouched.
std::string ToPosixPath(const char* Path);

// Sets Found to the POSIX form of Path as it exists on disk, with each component's letter
// case taken from the directory entry that matches it. Components past the first one that
// does not exist are kept as given, so Found also serves for creating a new file. Returns
// true when the whole path exists.
bool FindPath(const char* Path, std::string& Found);

// True when the folder at Folder (POSIX or Windows form, in its letter case on disk) can be
// listed and holds no entry equal to Name without regard to case: a look-up of Folder/Name
// would find nothing. False when it holds one or cannot be listed. The listing is the one
// FindPath keeps, so a name asked for again costs one look at the folder. A caller that takes
// the folders to stay as they are for a while (one load) passes a Span other than 0 for that
// while: a listing already checked against its folder in the same Span is used without a look.
bool FolderLacksEntry(const char* Folder, const char* Name, uint64_t Span = 0);

// FindPath's result, for handing a path to the operating system.
std::string OsPath(const char* Path);

// A text that changes whenever the folder at Path (found as FindPath finds it) gains or loses
// an entry, is replaced, appears or disappears: its device, inode and modification time, or
// "-" when there is no folder there.
std::string FolderState(const char* Path);

// Has the system give the pages of a block that is about to be written whole in one go,
// instead of one fault at a time as each page is first touched: a large block of decoded
// records, a file read into memory. Only whole pages inside the block are asked for; a system
// that cannot do it leaves them to be faulted in as before.
void PrepareToWrite(void* Block, size_t Size);

// The id of the running process.
long ProcessId();

// The size of the open file, or -1 when it is not a regular file (a folder, a pipe, a device).
int64_t RegularFileSize(std::FILE* File);

// Reads Size bytes from the start of the open file into Buffer with the system's own reads,
// bypassing the stream's buffer and leaving its position alone; false when fewer could be read.
bool ReadWholeFile(std::FILE* File, void* Buffer, uint64_t Size);

} // namespace Platform
