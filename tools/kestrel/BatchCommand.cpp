// batch: every package of the game's search paths, exported by a pool of worker processes.
//
// The batch starts the game once and forks its workers from there, so that each starts with
// the game as a fresh "kestrel export" would find it. A worker exports one package after
// another, the largest first, and after each one releases what that package loaded, so that
// its memory stays bounded. A package that brings its worker down (a crash, or the library's fatal stop) takes
// nothing else with it: it is reported as failed and a new worker takes the worker's place.
// Workers send their messages to the batch as they come, and the batch prints them under the
// package's name when the package is done, so that the lines of different packages do not mix.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fnmatch.h>
#include <malloc.h>
#include <map>
#include <poll.h>
#include <set>
#include <signal.h>
#include <string>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "Commands.h"
#include "kestrel/Kestrel.h"
#include "kestrel/core/ExportPath.h"

namespace kestrel_cli
{

namespace
{

struct FPackageFile
{
    std::string Name;
    std::string Path;       // absolute
    std::string Folder;     // sub-folder of the output folder
    uintmax_t Size = 0;     // bytes of the file
};

std::string UpperCase(std::string Text)
{
    for (char& C : Text)
        C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
    return Text;
}

// Every package file that the search patterns find, in pattern order and then by name. Each
// gets a sub-folder named after the package; a package whose name another one has taken
// already (a texture package and a music package can share a name) gets its file name.
std::vector<FPackageFile> FindPackages()
{
    std::vector<FPackageFile> Packages;
    std::map<std::string, std::string> Folders;    // upper-cased folder name -> path
    for (const FString* Pattern : GSystem->Paths)
    {
        const std::string Text = Pattern->Data();
        const size_t Slash = Text.find_last_of("/\\");
        const std::string Dir = Slash == std::string::npos ? "." : Text.substr(0, Slash);
        const std::string Glob = Slash == std::string::npos ? Text : Text.substr(Slash + 1);
        std::vector<std::string> Files;
        if (DIR* Handle = opendir(Dir.c_str()))
        {
            while (const struct dirent* Entry = readdir(Handle))
            {
                if (Entry->d_name[0] != '.' && fnmatch(Glob.c_str(), Entry->d_name, FNM_CASEFOLD) == 0)
                    Files.push_back(Entry->d_name);
            }
            closedir(Handle);
        }
        std::sort(Files.begin(), Files.end());
        // One look at each file: its type and its size.
        const std::filesystem::path Folder = std::filesystem::absolute(Dir);
        for (const std::string& File : Files)
        {
            const std::string Path = (Folder / File).lexically_normal().string();
            struct stat Info;
            if (stat(Path.c_str(), &Info) != 0 || !S_ISREG(Info.st_mode))
                continue;
            bool bSeen = false;
            for (const FPackageFile& Known : Packages)
                bSeen = bSeen || Known.Path == Path;
            if (bSeen)
                continue;   // two patterns that find the same file
            const size_t Dot = File.find_last_of('.');
            FPackageFile Package;
            Package.Name = Dot == std::string::npos ? File : File.substr(0, Dot);
            Package.Path = Path;
            Package.Folder = SafeFileNamePart(Package.Name.c_str()).Data();
            Package.Size = static_cast<uintmax_t>(Info.st_size);
            if (Folders.count(UpperCase(Package.Folder)) != 0)
                Package.Folder = SafeFileNamePart(File.c_str()).Data();
            if (Folders.count(UpperCase(Package.Folder)) != 0)
            {
                Note("skipping '%s': its folder name '%s' is taken by '%s'", Path.c_str(), Package.Folder.c_str(),
                     Folders[UpperCase(Package.Folder)].c_str());
                continue;
            }
            Folders[UpperCase(Package.Folder)] = Path;
            Packages.push_back(Package);
        }
    }
    return Packages;
}

// The progress bar on stderr: packages done of all, and the package started last.
class FProgress
{
public:
    FProgress(bool bInShown, size_t InTotal) : bShown(bInShown), Total(InTotal) {}

    void Update(size_t Done, const std::string& Current)
    {
        LastDone = Done;
        LastCurrent = Current;
        Draw();
    }

    // Takes the bar off the line so that other output can be written.
    void Clear()
    {
        if (bShown && bDrawn)
        {
            std::fprintf(stderr, "\r\033[K");
            std::fflush(stderr);
            bDrawn = false;
        }
    }

    void Draw()
    {
        if (!bShown)
            return;
        int Columns = 80;
        struct winsize Size;
        if (ioctl(STDERR_FILENO, TIOCGWINSZ, &Size) == 0 && Size.ws_col > 20)
            Columns = Size.ws_col;
        const int BarWidth = std::min(40, Columns / 3);
        const int Filled = Total == 0 ? BarWidth : static_cast<int>(LastDone * BarWidth / Total);
        std::string Line = "[" + std::string(static_cast<size_t>(Filled), '#') +
                           std::string(static_cast<size_t>(BarWidth - Filled), '.') + "] " + std::to_string(LastDone) +
                           "/" + std::to_string(Total) + " " + LastCurrent;
        if (Line.size() > static_cast<size_t>(Columns - 1))
            Line.resize(static_cast<size_t>(Columns - 1));
        std::fprintf(stderr, "\r\033[K%s", Line.c_str());
        std::fflush(stderr);
        bDrawn = true;
    }

private:
    bool bShown;
    bool bDrawn = false;
    size_t Total;
    size_t LastDone = 0;
    std::string LastCurrent;
};

// A package that is absent, and the packages that needed it.
struct FMissing
{
    std::string Name;
    uint64_t KeptByName = 0;
    std::set<std::string> NeededBy;
};

// What a worker reports of one package.
struct FPackageResult
{
    FExportCounts Counts;
    bool bOpened = false;
    std::map<std::string, FMissing> Missing;
};

// One place of the pool. Pid is 0 while no worker holds it.
struct FWorker
{
    pid_t Pid = 0;
    int ToWorker = -1;          // package numbers, one per line
    int FromWorker = -1;        // records (see SendWorkerRecord)
    std::string Pending;        // a record not read to its end yet
    long Package = -1;          // the package it works on, or -1
    bool bRetiring = false;     // it ends after its package: it gets no other
    bool bResult = false;       // its result came
    FPackageResult Result;
    FMessageLog Messages;
};

// A worker: reads package numbers until the batch closes its end, exports each package as
// "kestrel export" would, releases what it loaded, and reports. The release takes back what
// the package did to the packages of start-up as well: the objects it loaded from them are
// freed (a later package loads them again), the native classes that start-up made without
// reading them are put back unread (Light, Camera, the fire textures, ...), and the marks it
// left on theirs are cleared (a property that some default-property list set is written in
// every class from then on).
// Where a package changed them beyond that, the worker ends after it, and the batch starts a
// fresh one from the game as start-up left it, so that every package is exported from the
// state a fresh "kestrel export" starts in. Never returns.
[[noreturn]] void RunWorker(const FInvocation& Batch, const std::vector<FPackageFile>& Packages,
                            const std::string& OutDir, const UObject::FMark& Mark, int Jobs, int Results)
{
    SetWorkerChannel(Results);
    // Memory a package freed is kept for the next one instead of being given back to the
    // system and faulted in again, page by page.
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
    std::string Buffer;
    char Chunk[256];
    for (;;)
    {
        size_t End = Buffer.find('\n');
        if (End == std::string::npos)
        {
            const ssize_t Got = read(Jobs, Chunk, sizeof(Chunk));
            if (Got < 0 && errno == EINTR)
                continue;
            if (Got <= 0)
                break;
            Buffer.append(Chunk, static_cast<size_t>(Got));
            continue;
        }
        const size_t Index = std::strtoul(Buffer.substr(0, End).c_str(), nullptr, 10);
        Buffer.erase(0, End + 1);
        if (Index >= Packages.size())
            break;
        const FPackageFile& Package = Packages[Index];

        FInvocation Export = Batch;
        Export.Command = "export";
        Export.Args = {Package.Path};
        // The package's files go into its folder, the one named here.
        if (Batch.Has("--flat"))
        {
            Export.Options["--out"] = {OutDir + "/" + Package.Folder};
        }
        else
        {
            Export.Options["--out"] = {OutDir};
            Export.Options["--package-folder"] = {Package.Folder};
        }
        FExportCounts Counts;
        bool bOpened = false;
        ExportPackage(Export, Export.Value("--out"), Counts, bOpened);
        std::fflush(stdout);
        // Missing packages: the count of references kept by name, the name, then who needed it.
        for (const UPackage::FMissingPackage& Missing : UPackage::MissingPackages())
        {
            std::string Record = std::to_string(Missing.KeptByName) + " " + Missing.Name;
            for (const std::string& Needer : Missing.NeededBy)
                Record += "\t" + Needer;
            SendWorkerRecord('M', Record, false);
        }
        const bool bAsStarted = UObject::StaticReleaseSince(Mark);

        char Line[200];
        std::snprintf(Line, sizeof(Line), "%d %d %d %d %" PRIu64 " %d %d", Counts.Exported, Counts.Refused,
                      Counts.Failed, Counts.WithPlaceholders, Counts.Unwritten, bOpened ? 1 : 0, bAsStarted ? 0 : 1);
        if (!SendWorkerRecord('R', Line, true) || !bAsStarted)
            break;
    }
    std::fflush(stdout);
    _exit(0);
}

// Forks a worker into Slot; false when that fails (errno tells why).
bool StartWorker(std::vector<FWorker>& Pool, size_t Slot, const FInvocation& Batch,
                 const std::vector<FPackageFile>& Packages, const std::string& OutDir, const UObject::FMark& Mark)
{
    int Jobs[2];
    int Results[2];
    if (pipe(Jobs) != 0)
        return false;
    if (pipe(Results) != 0)
    {
        close(Jobs[0]);
        close(Jobs[1]);
        return false;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t Child = fork();
    if (Child < 0)
    {
        for (int Fd : {Jobs[0], Jobs[1], Results[0], Results[1]})
            close(Fd);
        return false;
    }
    if (Child == 0)
    {
        // The other workers' ends stay with the batch: a worker that held them would keep
        // the others from seeing the batch close their lists.
        for (const FWorker& Other : Pool)
            for (int Fd : {Other.ToWorker, Other.FromWorker})
                if (Fd >= 0)
                    close(Fd);
        close(Jobs[1]);
        close(Results[0]);
        // Standard output is the batch's data: nothing a worker writes may land there.
        const int NoInput = open("/dev/null", O_RDONLY);
        if (NoInput < 0 || dup2(NoInput, STDIN_FILENO) < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
            _exit(127);
        close(NoInput);
        RunWorker(Batch, Packages, OutDir, Mark, Jobs[0], Results[1]);
    }
    close(Jobs[0]);
    close(Results[1]);
    FWorker& Worker = Pool[Slot];
    Worker = FWorker();
    Worker.Pid = Child;
    Worker.ToWorker = Jobs[1];
    Worker.FromWorker = Results[0];
    return true;
}

// Takes one record of a worker: a message, a missing package or the package's result.
void TakeRecord(FWorker& Worker, const std::string& Record)
{
    if (Record.size() < 2)
        return;
    const char Kind = Record[0];
    const std::string Text = UnescapeRecord(Record.substr(2));
    if (Kind == 'L' || Kind == 'E' || Kind == 'N')
    {
        const size_t Space = Text.find(' ');
        const int Level = std::atoi(Text.substr(0, Space).c_str());
        const std::string Message = Space == std::string::npos ? std::string() : Text.substr(Space + 1);
        Worker.Messages.Add(Level, Message,
                            Kind == 'L' ? EMessageSource::Library
                                        : (Kind == 'E' ? EMessageSource::Error : EMessageSource::Note));
    }
    else if (Kind == 'M')
    {
        char* End = nullptr;
        const uint64_t KeptByName = std::strtoull(Text.c_str(), &End, 10);
        std::vector<std::string> Fields;
        for (size_t Start = End != nullptr && *End == ' ' ? static_cast<size_t>(End - Text.c_str()) + 1 : Text.size();
             Start <= Text.size();)
        {
            const size_t Tab = std::min(Text.find('\t', Start), Text.size());
            Fields.push_back(Text.substr(Start, Tab - Start));
            Start = Tab + 1;
        }
        if (Fields.empty() || Fields[0].empty())
            return;
        FMissing& Missing = Worker.Result.Missing[UpperCase(Fields[0])];
        Missing.Name = Fields[0];
        Missing.KeptByName += KeptByName;
        Missing.NeededBy.insert(Fields.begin() + 1, Fields.end());
    }
    else if (Kind == 'R')
    {
        int Opened = 0;
        int Retiring = 0;
        FPackageResult& Result = Worker.Result;
        Worker.bResult = std::sscanf(Text.c_str(), "%d %d %d %d %" SCNu64 " %d %d", &Result.Counts.Exported,
                                     &Result.Counts.Refused, &Result.Counts.Failed, &Result.Counts.WithPlaceholders,
                                     &Result.Counts.Unwritten, &Opened, &Retiring) == 7;
        Result.bOpened = Opened != 0;
        Worker.bRetiring = Retiring != 0;
    }
}

// What a worker's wait status says of a worker that ended before its package was done.
std::string WorkerTrouble(int Status)
{
    if (WIFSIGNALED(Status))
        return "its worker was killed by signal " + std::to_string(WTERMSIG(Status)) + " (" +
               strsignal(WTERMSIG(Status)) + ")";
    if (!WIFEXITED(Status))
        return "its worker stopped";
    const int Code = WEXITSTATUS(Status);
    if (Code == ExitOk || Code == ExitFailure)
        return "its worker gave no result";
    return "its worker exited with status " + std::to_string(Code);
}

bool ParseJobs(const std::string& Text, int& Jobs)
{
    char* End = nullptr;
    const long Value = std::strtol(Text.c_str(), &End, 10);
    if (Text.empty() || End == nullptr || *End != 0 || Value < 1 || Value > 1024)
        return false;
    Jobs = static_cast<int>(Value);
    return true;
}

} // namespace

int RunBatch(const FInvocation& Invocation)
{
    if (!CheckArgCount(Invocation, 0, 0, "") || !CheckExportOptions(Invocation))
        return ExitUsage;
    long Cores = sysconf(_SC_NPROCESSORS_ONLN);
    int Jobs = Cores > 0 ? static_cast<int>(std::min(Cores, 1024L)) : 1;
    if (Invocation.Has("--jobs") && !ParseJobs(Invocation.Value("--jobs"), Jobs))
        return UsageError(Invocation, "--jobs needs a number from 1 to 1024, not '%s'", Invocation.Value("--jobs").c_str());

    const auto Started = std::chrono::steady_clock::now();
    const std::string OutDir = AbsolutePath(Invocation.Value("--out"));
    if (!MakeFolders(OutDir))
    {
        Error("cannot create the output folder '%s': %s", OutDir.c_str(), std::strerror(errno));
        return ExitFailure;
    }
    if (!StartGame(Invocation))
        return ExitFailure;
    std::vector<FPackageFile> Packages = FindPackages();
    // The largest first, so that the workers do not wait at the end for one long package.
    std::stable_sort(Packages.begin(), Packages.end(),
                     [](const FPackageFile& A, const FPackageFile& B) { return A.Size > B.Size; });
    if (Packages.empty())
    {
        Error("no packages along the search paths of the game '%s'", StartedGameName().c_str());
        return ExitFailure;
    }
    // The state every worker starts in and returns to after each package, taken once for all.
    const UObject::FMark Mark = UObject::StaticMark(true);
    // A worker that dies while the batch writes to it must not take the batch along.
    signal(SIGPIPE, SIG_IGN);

    FProgress Progress(isatty(STDERR_FILENO), Packages.size());
    FExportCounts Total;
    std::vector<std::string> FailedPackages;
    std::map<std::string, FMissing> Missing;    // by name in upper case
    std::vector<FWorker> Pool(static_cast<size_t>(std::min<size_t>(static_cast<size_t>(Jobs), Packages.size())));
    size_t Next = 0;
    size_t Done = 0;

    // Prints the messages held so far, with the bar taken off and drawn again below them.
    const auto PrintBlock = [&](const std::string& Header, const FMessageLog& Messages, bool bFailed) {
        const std::vector<std::string> Lines = ShownLines(Messages, bFailed);
        if (Lines.empty())
            return;
        Progress.Clear();
        if (!Header.empty())
            std::fprintf(stderr, "%s:\n", Header.c_str());
        for (const std::string& Line : Lines)
            std::fprintf(stderr, "%s%s\n", Header.empty() ? "" : "  ", Line.c_str());
        std::fflush(stderr);
        Progress.Draw();
    };
    const auto FinishPackage = [&](FWorker& Worker, const std::string& Trouble) {
        const FPackageFile& Package = Packages[static_cast<size_t>(Worker.Package)];
        FPackageResult& Result = Worker.Result;
        std::string Failure = Trouble;
        if (Failure.empty() && !Result.bOpened)
            Failure = "it could not be opened";
        if (!Failure.empty())
        {
            Worker.Messages.Add(LOG_CRIT, "package '" + Package.Name + "' failed: " + Failure, EMessageSource::Error);
            FailedPackages.push_back(Package.Name);
            if (!Worker.bResult)
                Result.Counts.Failed = 1;
        }
        Total.Exported += Result.Counts.Exported;
        Total.WithPlaceholders += Result.Counts.WithPlaceholders;
        Total.Refused += Result.Counts.Refused;
        Total.Failed += Result.Counts.Failed;
        Total.Unwritten += Result.Counts.Unwritten;
        for (const auto& [Name, Entry] : Result.Missing)
        {
            FMissing& Sum = Missing[Name];
            if (Sum.Name.empty())
                Sum.Name = Entry.Name;
            Sum.KeptByName += Entry.KeptByName;
            Sum.NeededBy.insert(Entry.NeededBy.begin(), Entry.NeededBy.end());
        }
        PrintBlock(Package.Folder, Worker.Messages, !Failure.empty() || Result.Counts.Failed > 0);
        Worker.Package = -1;
        Worker.bResult = false;
        Worker.Result = FPackageResult();
        Worker.Messages.Clear();
        ++Done;
        Progress.Update(Done, Packages[std::min(Next, Packages.size()) - 1].Name);
    };

    while (Done < Packages.size())
    {
        // Every place that has no worker gets one while packages are left; every idle worker
        // gets the next package.
        for (size_t Slot = 0; Slot < Pool.size() && Next < Packages.size(); ++Slot)
        {
            FWorker& Worker = Pool[Slot];
            if (Worker.Pid == 0 && !StartWorker(Pool, Slot, Invocation, Packages, OutDir, Mark))
            {
                if (std::any_of(Pool.begin(), Pool.end(), [](const FWorker& W) { return W.Pid != 0; }))
                    continue;   // the others go on
                // No worker at all: the packages left cannot be exported.
                const std::string Reason = std::string("cannot start a worker: ") + std::strerror(errno);
                for (; Next < Packages.size(); ++Next, ++Done)
                {
                    FMessageLog Messages;
                    Messages.Add(LOG_CRIT, "package '" + Packages[Next].Name + "' failed: " + Reason,
                                 EMessageSource::Error);
                    PrintBlock(Packages[Next].Folder, Messages, true);
                    FailedPackages.push_back(Packages[Next].Name);
                    ++Total.Failed;
                }
                break;
            }
            if (Worker.Package < 0 && !Worker.bRetiring)
            {
                Worker.Package = static_cast<long>(Next);
                if (!WriteAll(Worker.ToWorker, std::to_string(Next) + "\n"))
                {
                    Worker.Package = -1;
                    continue;   // it died; its end of file comes next
                }
                Progress.Update(Done, Packages[Next].Name);
                ++Next;
            }
        }
        if (Next >= Packages.size())
        {
            // No more packages: idle workers are let go.
            for (FWorker& Worker : Pool)
            {
                if (Worker.Pid != 0 && Worker.Package < 0 && Worker.ToWorker >= 0)
                {
                    close(Worker.ToWorker);
                    Worker.ToWorker = -1;
                }
            }
        }

        std::vector<pollfd> Watched;
        std::vector<size_t> Slots;
        for (size_t Slot = 0; Slot < Pool.size(); ++Slot)
        {
            if (Pool[Slot].Pid != 0)
            {
                Watched.push_back({Pool[Slot].FromWorker, POLLIN, 0});
                Slots.push_back(Slot);
            }
        }
        if (Watched.empty())
            break;
        if (poll(Watched.data(), Watched.size(), -1) < 0)
        {
            if (errno == EINTR)
                continue;
            Error("cannot watch the workers: %s", std::strerror(errno));
            break;
        }
        for (size_t i = 0; i < Watched.size(); ++i)
        {
            if (Watched[i].revents == 0)
                continue;
            FWorker& Worker = Pool[Slots[i]];
            char Chunk[65536];
            const ssize_t Got = read(Worker.FromWorker, Chunk, sizeof(Chunk));
            if (Got < 0 && errno == EINTR)
                continue;
            if (Got > 0)
            {
                Worker.Pending.append(Chunk, static_cast<size_t>(Got));
                size_t Start = 0;
                for (size_t End; (End = Worker.Pending.find('\n', Start)) != std::string::npos; Start = End + 1)
                {
                    TakeRecord(Worker, Worker.Pending.substr(Start, End - Start));
                    if (Worker.bResult && Worker.Package >= 0)
                        FinishPackage(Worker, std::string());
                }
                Worker.Pending.erase(0, Start);
                continue;
            }
            // The worker is gone: it ended after its list, or it died.
            int Status = 0;
            while (waitpid(Worker.Pid, &Status, 0) < 0 && errno == EINTR)
            {
            }
            close(Worker.FromWorker);
            if (Worker.ToWorker >= 0)
                close(Worker.ToWorker);
            if (Worker.Package >= 0)
                FinishPackage(Worker, WorkerTrouble(Status));
            Worker = FWorker();
        }
    }
    // The workers left are idle: they end when their lists close, all of them together.
    for (FWorker& Worker : Pool)
    {
        if (Worker.Pid != 0 && Worker.ToWorker >= 0)
        {
            close(Worker.ToWorker);
            Worker.ToWorker = -1;
        }
    }
    for (FWorker& Worker : Pool)
    {
        if (Worker.Pid == 0)
            continue;
        close(Worker.FromWorker);
        while (waitpid(Worker.Pid, nullptr, 0) < 0 && errno == EINTR)
        {
        }
        Worker = FWorker();
    }
    Progress.Clear();
    PrintBlock("", TakeMessages(), false);

    const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Started).count();
    std::sort(FailedPackages.begin(), FailedPackages.end());
    std::string FailedList;
    for (const std::string& Name : FailedPackages)
        FailedList += (FailedList.empty() ? "" : ", ") + Name;
    FILE* Out = DataOut();
    const std::string Unwritten =
        Total.Unwritten > 0 ? std::to_string(Total.Unwritten) + " stored values not written, " : std::string();
    std::fprintf(Out, "Summary: %zu packages, %d exported (%d with missing references), %d refused, %d failed, %s%.1f seconds\n",
                 Packages.size(), Total.Exported, Total.WithPlaceholders, Total.Refused, Total.Failed,
                 Unwritten.c_str(), Seconds);
    if (!FailedPackages.empty())
        std::fprintf(Out, "Failed packages (%zu): %s\n", FailedPackages.size(), FailedList.c_str());
    if (!Missing.empty())
    {
        std::fprintf(Out, "Missing packages (%zu):\n", Missing.size());
        for (const auto& Found : Missing)
        {
            const FMissing& Entry = Found.second;
            std::string Needers;
            for (const std::string& Needer : Entry.NeededBy)
                Needers += (Needers.empty() ? "" : ", ") + Needer;
            std::fprintf(Out, "  %s: %" PRIu64 " reference%s kept by name, needed by %s\n", Entry.Name.c_str(),
                         Entry.KeptByName, Entry.KeptByName == 1 ? "" : "s", Needers.empty() ? "the batch" : Needers.c_str());
        }
    }
    return Total.Failed > 0 || Total.Unwritten > 0 || !FailedPackages.empty() ? ExitFailure : ExitOk;
}

} // namespace kestrel_cli
