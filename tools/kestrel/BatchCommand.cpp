// batch: every package of the game's search paths, exported by worker processes.
//
// Each package is exported by a worker: a fresh "kestrel export PACKAGE" process. Packages are
// independent, and a package that brings its worker down (a crash, or the library's fatal
// stop) takes nothing else with it. Workers write their output to files that the batch prints
// when the worker is done, so that the lines of different packages do not mix.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fnmatch.h>
#include <fstream>
#include <map>
#include <signal.h>
#include <sstream>
#include <string>
#include <strings.h>
#include <sys/ioctl.h>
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
};

struct FWorker
{
    size_t Package = 0;
    std::string OutFile;
    std::string ErrFile;
    std::string ResultFile;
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
        for (const std::string& File : Files)
        {
            const std::string Path = std::filesystem::absolute(Dir + "/" + File).lexically_normal().string();
            if (!std::filesystem::is_regular_file(Path))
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

std::string SelfPath()
{
    char Buffer[PATH_MAX];
    const ssize_t Length = readlink("/proc/self/exe", Buffer, sizeof(Buffer) - 1);
    if (Length <= 0)
        return std::string();
    Buffer[Length] = 0;
    return Buffer;
}

std::string ReadWholeFile(const std::string& Path)
{
    std::ifstream In(Path, std::ios::binary);
    std::ostringstream Text;
    Text << In.rdbuf();
    return Text.str();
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

// Starts a worker with its output sent to its files; the child's pid, or -1.
pid_t StartWorker(const std::vector<std::string>& Args, const FWorker& Worker)
{
    std::vector<char*> Argv;
    for (const std::string& Arg : Args)
        Argv.push_back(const_cast<char*>(Arg.c_str()));
    Argv.push_back(nullptr);
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t Child = fork();
    if (Child != 0)
        return Child;
    const int In = open("/dev/null", O_RDONLY);
    const int Out = open(Worker.OutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int Err = open(Worker.ErrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (In < 0 || Out < 0 || Err < 0 || dup2(In, STDIN_FILENO) < 0 || dup2(Out, STDOUT_FILENO) < 0 ||
        dup2(Err, STDERR_FILENO) < 0)
        _exit(127);
    execv(Argv[0], Argv.data());
    _exit(127);
}

// What a worker's wait status says, or empty for a worker that ran to its end.
std::string WorkerTrouble(int Status)
{
    if (WIFSIGNALED(Status))
        return "its worker was killed by signal " + std::to_string(WTERMSIG(Status)) + " (" +
               strsignal(WTERMSIG(Status)) + ")";
    if (!WIFEXITED(Status))
        return "its worker stopped";
    const int Code = WEXITSTATUS(Status);
    if (Code == ExitOk || Code == ExitFailure)
        return std::string();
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
    const std::vector<FPackageFile> Packages = FindPackages();
    if (Packages.empty())
    {
        Error("no packages along the search paths of the game '%s'", StartedGameName().c_str());
        return ExitFailure;
    }
    const std::string Self = SelfPath();
    char TempTemplate[] = "/tmp/kestrel-batch-XXXXXX";
    if (Self.empty() || mkdtemp(TempTemplate) == nullptr)
    {
        Error("cannot prepare the worker processes: %s", std::strerror(errno));
        return ExitFailure;
    }
    const std::string TempDir = TempTemplate;

    // Workers start the same game without asking and export one package each.
    std::vector<std::string> BaseArgs = {Self, "export"};
    for (const std::string& Arg : StartedGameArguments())
        BaseArgs.push_back(Arg);
    if (Invocation.Has("--quiet"))
        BaseArgs.push_back("--quiet");
    if (Invocation.Has("--verbose"))
        BaseArgs.push_back("--verbose");
    for (const char* Option : {"--type", "--class"})
    {
        if (Invocation.Has(Option))
        {
            BaseArgs.push_back(Option);
            BaseArgs.push_back(Invocation.Value(Option));
        }
    }
    for (const char* Flag : {"--mips", "--flat"})
    {
        if (Invocation.Has(Flag))
            BaseArgs.push_back(Flag);
    }

    const bool bQuiet = Invocation.Has("--quiet");
    FProgress Progress(isatty(STDERR_FILENO) && !bQuiet, Packages.size());
    FExportCounts Total;
    std::vector<std::string> FailedPackages;
    std::map<pid_t, FWorker> Running;
    size_t Next = 0;
    size_t Done = 0;
    while (Next < Packages.size() || !Running.empty())
    {
        while (Next < Packages.size() && Running.size() < static_cast<size_t>(Jobs))
        {
            const FPackageFile& Package = Packages[Next];
            FWorker Worker;
            Worker.Package = Next;
            const std::string Stem = TempDir + "/" + std::to_string(Next);
            Worker.OutFile = Stem + ".out";
            Worker.ErrFile = Stem + ".err";
            Worker.ResultFile = Stem + ".result";
            std::vector<std::string> Args = BaseArgs;
            // The worker writes into the package's folder, the one named here.
            const std::vector<std::string> Out =
                Invocation.Has("--flat")
                    ? std::vector<std::string>{"--out", OutDir + "/" + Package.Folder}
                    : std::vector<std::string>{"--out", OutDir, "--package-folder", Package.Folder};
            Args.insert(Args.end(), Out.begin(), Out.end());
            for (const std::string& Arg : {std::string("--result-file"), Worker.ResultFile, std::string("--"),
                                           Package.Path})
                Args.push_back(Arg);
            const pid_t Child = StartWorker(Args, Worker);
            ++Next;
            if (Child < 0)
            {
                Progress.Clear();
                Error("package '%s' failed: cannot start a worker: %s", Package.Name.c_str(), std::strerror(errno));
                FailedPackages.push_back(Package.Name);
                ++Done;
                continue;
            }
            Running[Child] = Worker;
            Progress.Update(Done, Package.Name);
        }
        if (Running.empty())
            continue;

        int Status = 0;
        const pid_t Child = waitpid(-1, &Status, 0);
        if (Child < 0)
        {
            if (errno == EINTR)
                continue;
            break;
        }
        auto Found = Running.find(Child);
        if (Found == Running.end())
            continue;
        const FWorker Worker = Found->second;
        Running.erase(Found);
        ++Done;
        const FPackageFile& Package = Packages[Worker.Package];

        Progress.Clear();
        const std::string Out = ReadWholeFile(Worker.OutFile);
        const std::string Err = ReadWholeFile(Worker.ErrFile);
        std::fwrite(Out.data(), 1, Out.size(), stdout);
        std::fflush(stdout);
        std::fwrite(Err.data(), 1, Err.size(), stderr);

        FExportCounts Counts;
        int Opened = 0;
        std::ifstream Result(Worker.ResultFile);
        const bool bHasResult =
            static_cast<bool>(Result >> Counts.Exported >> Counts.Refused >> Counts.Failed >> Opened);
        std::string Trouble = WorkerTrouble(Status);
        if (Trouble.empty() && !bHasResult)
            Trouble = "its worker gave no result";
        else if (Trouble.empty() && Opened == 0)
            Trouble = "it could not be opened";
        if (!Trouble.empty())
        {
            Error("package '%s' failed: %s", Package.Name.c_str(), Trouble.c_str());
            FailedPackages.push_back(Package.Name);
            if (!bHasResult)
                Counts.Failed = 1;
        }
        Total.Exported += Counts.Exported;
        Total.Refused += Counts.Refused;
        Total.Failed += Counts.Failed;
        for (const std::string& File : {Worker.OutFile, Worker.ErrFile, Worker.ResultFile})
            std::remove(File.c_str());
        Progress.Update(Done, Packages[Next - 1].Name);
    }
    Progress.Clear();
    std::error_code Code;
    std::filesystem::remove_all(TempDir, Code);

    const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Started).count();
    std::sort(FailedPackages.begin(), FailedPackages.end());
    std::string FailedList;
    for (const std::string& Name : FailedPackages)
        FailedList += (FailedList.empty() ? "" : ", ") + Name;
    std::fprintf(DataOut(), "Summary: %zu packages, %d exported, %d refused, %d failed, %.1f seconds\n",
                 Packages.size(), Total.Exported, Total.Refused, Total.Failed, Seconds);
    if (!FailedPackages.empty())
    {
        std::fprintf(DataOut(), "Failed packages (%zu): %s\n", FailedPackages.size(), FailedList.c_str());
    }
    return Total.Failed > 0 || !FailedPackages.empty() ? ExitFailure : ExitOk;
}

} // namespace kestrel_cli
