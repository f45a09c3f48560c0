#include "kestrel/core/Platform.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <vector>

namespace Platform
{

namespace
{

bool SameIgnoringCase(const char* A, const char* B)
{
    for (; *A != 0 && *B != 0; ++A, ++B)
    {
        // tolower is defined only for unsigned char values and EOF, so a name byte above 127 is
        // cast before the call.
        if (std::tolower(static_cast<unsigned char>(*A)) != std::tolower(static_cast<unsigned char>(*B)))
        {
            return false;
        }
    }
    // Both names must end together: "Maps" against "Maps2" leaves the loop with '2' left over and
    // does not match.
    return *A == 0 && *B == 0;
}

// lstat does not follow links, so a symbolic link counts as an entry even when its target is gone.
bool EntryExists(const std::string& Path)
{
    struct stat Info;
    return ::lstat(Path.c_str(), &Info) == 0;
}

// The names in a folder, as last read. Looking a name up without regard to case reads the
// whole folder; a package that imports from packages the game lacks asks for the same names
// again and again, so each listing is kept and read again only when the folder has changed
// (another folder at that path, or a new modification time). A folder changed in the last
// seconds can change again within the same tick of the file system's clock, which its time
// would not show: its listing is kept only once it has settled.
struct FFolderListing
{
    dev_t Device = 0;
    ino_t Inode = 0;
    struct timespec Modified = {};
    bool bSettled = false;
    uint64_t CheckedInSpan = 0;     // the caller's span of the last look, see FolderLacksEntry
    std::vector<std::string> Names;
};

constexpr time_t SettledSeconds = 2;

const std::vector<std::string>* FolderNames(const std::string& Folder, uint64_t Span = 0)
{
    static std::map<std::string, FFolderListing>* Listings = new std::map<std::string, FFolderListing>;
    const std::string Path = Folder.empty() ? "." : Folder;
    if (Span != 0)
    {
        const auto Known = Listings->find(Path);
        if (Known != Listings->end() && Known->second.CheckedInSpan == Span)
            return &Known->second.Names;
    }
    struct stat Info;
    if (::stat(Path.c_str(), &Info) != 0 || !S_ISDIR(Info.st_mode))
    {
        Listings->erase(Path);
        return nullptr;
    }
    FFolderListing& Listing = (*Listings)[Path];
    Listing.CheckedInSpan = Span;
    if (Listing.bSettled && Listing.Device == Info.st_dev && Listing.Inode == Info.st_ino &&
        Listing.Modified.tv_sec == Info.st_mtim.tv_sec && Listing.Modified.tv_nsec == Info.st_mtim.tv_nsec)
    {
        return &Listing.Names;
    }
    DIR* Dir = ::opendir(Path.c_str());
    if (Dir == nullptr)
    {
        Listings->erase(Path);
        return nullptr;
    }
    Listing.Names.clear();
    while (const dirent* Item = ::readdir(Dir))
    {
        Listing.Names.push_back(Item->d_name);
    }
    ::closedir(Dir);
    Listing.Device = Info.st_dev;
    Listing.Inode = Info.st_ino;
    Listing.Modified = Info.st_mtim;
    struct timespec Now = {};
    Listing.bSettled = ::clock_gettime(CLOCK_REALTIME, &Now) == 0 && Info.st_mtim.tv_sec + SettledSeconds < Now.tv_sec;
    return &Listing.Names;
}

// The entry of Folder whose name equals Name ignoring case. Several such entries can only
// exist on a case-sensitive file system; the smallest name wins so the choice is stable.
bool FindEntryIgnoringCase(const std::string& Folder, const std::string& Name, std::string& Entry)
{
    const std::vector<std::string>* Names = FolderNames(Folder);
    if (Names == nullptr)
    {
        return false;
    }
    bool bFound = false;
    for (const std::string& Item : *Names)
    {
        // The comparison is by bytes: of "Maps" and "MAPS", "MAPS" wins because 'A' sorts before
        // 'a'.
        if (SameIgnoringCase(Item.c_str(), Name.c_str()) && (!bFound || Entry.compare(Item) > 0))
        {
            Entry = Item;
            bFound = true;
        }
    }
    return bFound;
}

} // namespace

std::string ToPosixPath(const char* Path)
{
    if (Path == nullptr)
    {
        return std::string();
    }
    if (std::isalpha(static_cast<unsigned char>(Path[0])) && Path[1] == ':')
    {
        Path += 2;
        if (Path[0] == 0)
        {
            return ".";
        }
    }
    std::string Result(Path);
    for (char& C : Result)
    {
        if (C == '\\')
        {
            C = '/';
        }
    }
    return Result;
}

bool FindPath(const char* Path, std::string& Found)
{
    const std::string Posix = ToPosixPath(Path);
    if (Posix.empty() || EntryExists(Posix))
    {
        Found = Posix;
        return !Posix.empty();
    }

    // Walk the components; Found grows by each one as it really exists.
    Found.clear();
    size_t Pos = 0;
    if (Posix[0] == '/')
    {
        Found = "/";
        Pos = 1;
    }
    bool bMissing = false;
    while (Pos < Posix.size())
    {
        size_t End = Posix.find('/', Pos);
        if (End == std::string::npos)
        {
            End = Posix.size();
        }
        const std::string Component = Posix.substr(Pos, End - Pos);
        Pos = End + 1;
        if (Component.empty())
        {
            continue;
        }

        std::string Name = Component;
        if (!bMissing && Component != "." && Component != "..")
        {
            // The whole path was looked at above: it is not looked at again.
            const std::string Candidate = Found + Component;
            if ((Candidate == Posix || !EntryExists(Candidate)) && !FindEntryIgnoringCase(Found, Component, Name))
            {
                bMissing = true;
            }
        }
        Found += Name;
        if (End < Posix.size())
        {
            Found += '/';
        }
    }
    return !bMissing && EntryExists(Found);
}

bool FolderLacksEntry(const char* Folder, const char* Name, uint64_t Span)
{
    if (Folder == nullptr || Name == nullptr)
    {
        return false;
    }
    // Keyed as FindPath's walk keys it: the folder with its separator.
    std::string Path = ToPosixPath(Folder);
    if (!Path.empty() && Path.back() != '/')
    {
        Path += '/';
    }
    const std::vector<std::string>* Names = FolderNames(Path, Span);
    return Names != nullptr && std::none_of(Names->begin(), Names->end(), [Name](const std::string& Item) {
               return SameIgnoringCase(Item.c_str(), Name);
           });
}

std::string OsPath(const char* Path)
{
    std::string Found;
    FindPath(Path, Found);
    return Found;
}

void PrepareToWrite(void* Block, size_t Size)
{
#ifdef MADV_POPULATE_WRITE
    // Below a few pages the faults cost less than the call.
    constexpr uintptr_t Page = 4096;
    constexpr size_t Least = 4 * Page;
    if (Block == nullptr || Size < Least)
    {
        return;
    }
    const uintptr_t Start = (reinterpret_cast<uintptr_t>(Block) + Page - 1) & ~(Page - 1);
    const uintptr_t End = (reinterpret_cast<uintptr_t>(Block) + Size) & ~(Page - 1);
    if (End > Start)
    {
        ::madvise(reinterpret_cast<void*>(Start), End - Start, MADV_POPULATE_WRITE);
    }
#else
    (void)Block;
    (void)Size;
#endif
}

std::string FolderState(const char* Path)
{
    // The path as given is tried first: a folder that exists in that letter case needs no
    // walk (FindPath would look at it once more before it is looked at here).
    struct stat Info;
    if (Path == nullptr ||
        (::stat(ToPosixPath(Path).c_str(), &Info) != 0 && ::stat(OsPath(Path).c_str(), &Info) != 0) ||
        !S_ISDIR(Info.st_mode))
    {
        return "-";
    }
    return std::to_string(Info.st_dev) + ":" + std::to_string(Info.st_ino) + ":" +
           std::to_string(Info.st_mtim.tv_sec) + "." + std::to_string(Info.st_mtim.tv_nsec);
}

int _chdir(const char* Path)
{
    if (Path == nullptr)
    {
        errno = EINVAL;
        return -1;
    }
    return ::chdir(OsPath(Path).c_str()) == 0 ? 0 : -1;
}

char* _getcwd(char* Buffer, int MaxLen)
{
    std::string Cwd(256, '\0');
    // The buffer doubles from 256 bytes while getcwd reports ERANGE; the last attempt is made with
    // 1 MiB.
    while (::getcwd(&Cwd[0], Cwd.size()) == nullptr)
    {
        if (errno != ERANGE || Cwd.size() >= (1u << 20))
        {
            return nullptr;
        }
        Cwd.resize(Cwd.size() * 2);
    }
    Cwd.resize(std::strlen(Cwd.c_str()));
    for (char& C : Cwd)
    {
        if (C == '/')
        {
            C = '\\';
        }
    }

    const size_t Needed = Cwd.size() + 1;
    if (Buffer == nullptr)
    {
        const size_t Size = MaxLen > 0 && static_cast<size_t>(MaxLen) > Needed ? static_cast<size_t>(MaxLen) : Needed;
        Buffer = static_cast<char*>(std::malloc(Size));
        if (Buffer == nullptr)
        {
            errno = ENOMEM;
            return nullptr;
        }
    }
    else if (MaxLen <= 0 || static_cast<size_t>(MaxLen) < Needed)
    {
        errno = ERANGE;
        return nullptr;
    }
    std::memcpy(Buffer, Cwd.c_str(), Needed);
    return Buffer;
}

int _mkdir(const char* Path)
{
    if (Path == nullptr)
    {
        errno = EINVAL;
        return -1;
    }
    // A folder that exists in another letter case resolves to its own name, so mkdir fails with
    // EEXIST instead of making a second one beside it.
    return ::mkdir(OsPath(Path).c_str(), 0777) == 0 ? 0 : -1;
}

int _stat(const char* Path, struct _stat* Info)
{
    if (Path == nullptr || Info == nullptr)
    {
        errno = EINVAL;
        return -1;
    }
    struct stat Posix;
    if (::stat(OsPath(Path).c_str(), &Posix) != 0)
    {
        return -1;
    }
    uint16_t Type = 0;
    if (S_ISDIR(Posix.st_mode))
    {
        Type = ModeDirectory;
    }
    else if (S_ISREG(Posix.st_mode))
    {
        Type = ModeRegular;
    }
    else if (S_ISCHR(Posix.st_mode))
    {
        Type = ModeCharDevice;
    }
    else if (S_ISFIFO(Posix.st_mode))
    {
        Type = ModePipe;
    }
    // A directory with permissions 0755 gives 0x4000 | 0x1ED = 0x41ED. A type without a constant,
    // such as a socket, leaves the type bits zero.
    Info->st_mode = static_cast<uint16_t>(Type | (Posix.st_mode & 0777));
    Info->st_size = static_cast<int64_t>(Posix.st_size);
    return 0;
}

long ProcessId()
{
    return static_cast<long>(getpid());
}

int64_t RegularFileSize(std::FILE* File)
{
    struct stat Posix;
    if (!File || fstat(fileno(File), &Posix) != 0 || !S_ISREG(Posix.st_mode))
        return -1;
    return static_cast<int64_t>(Posix.st_size);
}

bool ReadWholeFile(std::FILE* File, void* Buffer, uint64_t Size)
{
    if (!File)
        return false;
    const int Descriptor = fileno(File);
    uint8_t* Out = static_cast<uint8_t*>(Buffer);
    uint64_t Done = 0;
    while (Done < Size)
    {
        const ssize_t Got = pread(Descriptor, Out + Done, static_cast<size_t>(Size - Done), static_cast<off_t>(Done));
        if (Got < 0 && errno == EINTR)
            continue;
        if (Got <= 0)
            return false;
        Done += static_cast<uint64_t>(Got);
    }
    return true;
}

} // namespace Platform
