// The write guard: the C runtime's file-creating calls are interposed in the fuzz programs and
// checked while the guard is armed.
#include "WriteGuard.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KestrelFuzz
{

namespace
{

// Interposes file-changing C runtime calls: each extern "C" function tests its path with Check,
// then calls the real function found through dlsym. Check turns the path into an absolute one and
// lets it through when it lies in GAllowed or is a libFuzzer artifact; otherwise it reports and
// aborts. ArmWriteGuard and SetArtifactFolder store folders already normalized, so both sides of
// the comparison have the same form. Reads pass unchecked, and while GArmed is false the calls
// simply pass through.
bool GArmed = false;
// Empty means that no folder is allowed, since Inside refuses an empty folder.
std::string GAllowed;
std::string GArtifacts;

// Absolute form of Path, with "." and ".." taken out as the kernel would (no links in the
// folders checked here).
std::string Normalize(const std::string& Path, const std::string& Base)
{
    // A relative path is taken from Base: "../b" from "/w/a" becomes "/w/a/../b" and ends up as
    // "/w/b".
    std::string Full = !Path.empty() && Path[0] == '/' ? Path : Base + "/" + Path;
    std::string Result;
    size_t Pos = 0;
    while (Pos <= Full.size())
    {
        size_t End = Full.find('/', Pos);
        if (End == std::string::npos)
            End = Full.size();
        const std::string Part = Full.substr(Pos, End - Pos);
        if (Part == "..")
        {
            // Going up from the root stays at the root: with no slash left in Result the erase
            // starts at 0, so "/.." gives "/".
            const size_t Slash = Result.rfind('/');
            Result.erase(Slash == std::string::npos ? 0 : Slash);
        }
        else if (!Part.empty() && Part != ".")
        {
            Result += "/" + Part;
        }
        Pos = End + 1;
    }
    return Result.empty() ? "/" : Result;
}

std::string CurrentDir()
{
    char Buffer[4096];
    return getcwd(Buffer, sizeof(Buffer)) ? std::string(Buffer) : std::string("/");
}

std::string DirOfFd(int Dir)
{
    if (Dir == AT_FDCWD)
        return CurrentDir();
    char Link[64];
    std::snprintf(Link, sizeof(Link), "/proc/self/fd/%d", Dir);
    char Target[4096];
    // readlink writes no terminating zero, so the string is built from the returned length. A
    // descriptor that cannot be resolved counts as "/".
    const ssize_t Length = readlink(Link, Target, sizeof(Target) - 1);
    return Length > 0 ? std::string(Target, static_cast<size_t>(Length)) : std::string("/");
}

bool Inside(const std::string& Path, const std::string& Folder)
{
    // The slash after Folder keeps siblings out: "/out/a" is inside "/out", but "/out2/a" is not.
    return !Folder.empty() && (Path == Folder || Path.compare(0, Folder.size() + 1, Folder + "/") == 0);
}

bool IsArtifact(const std::string& Path)
{
    if (Inside(Path, GArtifacts))
        return true;
    // Without an artifact folder libFuzzer writes into the current folder, so its files are known
    // by name: "/w/crash-12ab" passes.
    const std::string Name = Path.substr(Path.rfind('/') + 1);
    for (const char* Prefix : {"crash-", "leak-", "timeout-", "oom-", "slow-unit-"})
        if (Name.compare(0, std::strlen(Prefix), Prefix) == 0)
            return true;
    return false;
}

void Check(const char* What, const char* Path, int Dir = AT_FDCWD)
{
    // A null path goes on to the real call, as a std::string cannot be built from it.
    if (!GArmed || !Path)
        return;
    const std::string Full = Normalize(Path, DirOfFd(Dir));
    if (Inside(Full, GAllowed) || IsArtifact(Full))
        return;
    // Disarmed first, because the abort makes libFuzzer write its crash file through these same
    // calls, and a check still armed could fail again in the middle of the report.
    GArmed = false;
    std::fprintf(stderr, "kestrel-fuzz: the library %s '%s' (%s), outside the folder it was given ('%s')\n", What,
                 Path, Full.c_str(), GAllowed.empty() ? "none" : GAllowed.c_str());
    std::abort();
}

bool WritesMode(const char* Mode)
{
    // "r+" writes too, hence the test for the plus sign; "rb" matches none of the three.
    return Mode && (std::strchr(Mode, 'w') || std::strchr(Mode, 'a') || std::strchr(Mode, '+'));
}

bool WritesFlags(int Flags)
{
    // O_RDONLY has no bit of its own to test. O_CREAT counts even with a read-only open, since it
    // can make a file.
    return (Flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND)) != 0;
}

template <typename T>
T Real(const char* Name)
{
    // RTLD_NEXT skips the definitions here; a plain call by name would come back to the wrapper
    // and recurse without end.
    return reinterpret_cast<T>(dlsym(RTLD_NEXT, Name));
}

// The mode that open and its kin are passed only when they may create the file.
mode_t ModeArgument(int Flags, va_list Args)
{
    return (Flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(Args, int)) : 0;
}

// Named arrays, because a string literal cannot be a template argument. Each name gives
// CheckedOpen its own instance and so its own cached Next.
constexpr char OpenName[] = "open";
constexpr char Open64Name[] = "open64";

// Checks an open of Path, then passes it on to the C runtime's call of that Name.
template <const char* Name>
int CheckedOpen(const char* Path, int Flags, mode_t Mode)
{
    if (WritesFlags(Flags))
        Check("opened for writing", Path);
    static auto Next = Real<int (*)(const char*, int, ...)>(Name);
    return Next(Path, Flags, Mode);
}

} // namespace

void ArmWriteGuard(const std::string& AllowedDir)
{
    // Made absolute now, so that a later change of the current folder does not move the allowed
    // one.
    GAllowed = AllowedDir.empty() ? std::string() : Normalize(AllowedDir, CurrentDir());
    GArmed = true;
}

void DisarmWriteGuard()
{
    GArmed = false;
}

void SetArtifactFolder(const std::string& Folder)
{
    GArtifacts = Folder.empty() ? std::string() : Normalize(Folder, CurrentDir());
}

} // namespace KestrelFuzz

using KestrelFuzz::Check;
using KestrelFuzz::CheckedOpen;
using KestrelFuzz::ModeArgument;
using KestrelFuzz::Open64Name;
using KestrelFuzz::OpenName;
using KestrelFuzz::Real;
using KestrelFuzz::WritesFlags;
using KestrelFuzz::WritesMode;

// C linkage keeps the names unmangled, so that calls to the C runtime's functions bind to these.
extern "C"
{

FILE* fopen(const char* Path, const char* Mode)
{
    if (WritesMode(Mode))
        Check("opened for writing", Path);
    static auto Next = Real<FILE* (*)(const char*, const char*)>("fopen");
    return Next(Path, Mode);
}

FILE* fopen64(const char* Path, const char* Mode)
{
    if (WritesMode(Mode))
        Check("opened for writing", Path);
    static auto Next = Real<FILE* (*)(const char*, const char*)>("fopen64");
    return Next(Path, Mode);
}

int open(const char* Path, int Flags, ...)
{
    va_list Args;
    va_start(Args, Flags);
    const mode_t Mode = ModeArgument(Flags, Args);
    va_end(Args);
    return CheckedOpen<OpenName>(Path, Flags, Mode);
}

int open64(const char* Path, int Flags, ...)
{
    va_list Args;
    va_start(Args, Flags);
    const mode_t Mode = ModeArgument(Flags, Args);
    va_end(Args);
    return CheckedOpen<Open64Name>(Path, Flags, Mode);
}

int openat(int Dir, const char* Path, int Flags, ...)
{
    va_list Args;
    va_start(Args, Flags);
    const mode_t Mode = ModeArgument(Flags, Args);
    va_end(Args);
    // Dir is passed along because a relative path is taken from that folder and not from the
    // current one.
    if (WritesFlags(Flags))
        Check("opened for writing", Path, Dir);
    static auto Next = Real<int (*)(int, const char*, int, ...)>("openat");
    return Next(Dir, Path, Flags, Mode);
}

int creat(const char* Path, mode_t Mode)
{
    // No flags to test: creat always opens for writing.
    Check("created", Path);
    static auto Next = Real<int (*)(const char*, mode_t)>("creat");
    return Next(Path, Mode);
}

int mkdir(const char* Path, mode_t Mode)
{
    Check("made the folder", Path);
    static auto Next = Real<int (*)(const char*, mode_t)>("mkdir");
    return Next(Path, Mode);
}

int rename(const char* From, const char* To)
{
    // Both ends count: a rename removes the file at From and may replace the one at To.
    Check("renamed", From);
    Check("renamed a file to", To);
    static auto Next = Real<int (*)(const char*, const char*)>("rename");
    return Next(From, To);
}

int unlink(const char* Path)
{
    Check("removed", Path);
    static auto Next = Real<int (*)(const char*)>("unlink");
    return Next(Path);
}

int remove(const char* Path)
{
    Check("removed", Path);
    static auto Next = Real<int (*)(const char*)>("remove");
    return Next(Path);
}

} // extern "C"
