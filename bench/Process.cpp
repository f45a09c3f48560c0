// Runs the benchmark program again as a worker and collects its result.
#include "Process.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Process
{

bool RunWorker(const std::vector<std::string>& Args, const std::string& LogPath, Worker::FResult& Out,
               std::string& Error)
{
    std::vector<std::string> Command = {"/proc/self/exe", "--worker"};
    Command.insert(Command.end(), Args.begin(), Args.end());
    // These pointers borrow the strings in Command, so Command must not change or go away before
    // execv.
    std::vector<char*> Argv;
    for (std::string& Arg : Command)
        Argv.push_back(Arg.data());
    Argv.push_back(nullptr);

    int Pipe[2];
    if (pipe(Pipe) != 0)
    {
        Error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }

    const pid_t Child = fork();
    if (Child < 0)
    {
        Error = std::string("fork: ") + std::strerror(errno);
        close(Pipe[0]);
        close(Pipe[1]);
        return false;
    }
    if (Child == 0)
    {
        // The result pipe becomes descriptor 3; the log takes standard output and error.
        const int Log = open(LogPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (Log < 0)
            _exit(126);
        // With a pipe of {3, 4}, the read end already sits on 3 and the dup2 below replaces it, so
        // it needs no close here.
        if (Pipe[0] != Worker::ResultFd)
            close(Pipe[0]);
        if (dup2(Pipe[1], Worker::ResultFd) < 0 || dup2(Log, 1) < 0 || dup2(Log, 2) < 0)
            _exit(126);
        // A descriptor that already had its target number must stay open, since dup2 onto itself
        // made no copy.
        for (int Fd : {Pipe[1], Log})
            if (Fd > 2 && Fd != Worker::ResultFd)
                close(Fd);
        execv(Argv[0], Argv.data());
        // Reached only when execv fails; the pipe then closes empty and the parent reports that
        // the worker gave no result.
        _exit(127);
    }

    // While the parent holds a write end, the read loop below would never see end of file.
    close(Pipe[1]);
    std::string Line;
    char Buffer[512];
    for (;;)
    {
        const ssize_t Got = read(Pipe[0], Buffer, sizeof(Buffer));
        if (Got < 0 && errno == EINTR)
            continue;
        if (Got <= 0)
            break;
        Line.append(Buffer, static_cast<size_t>(Got));
    }
    close(Pipe[0]);

    int Status = 0;
    while (waitpid(Child, &Status, 0) < 0 && errno == EINTR)
    {
    }

    while (!Line.empty() && (Line.back() == '\n' || Line.back() == '\r'))
        Line.pop_back();
    // Parsed before the exit status is checked, so a failing worker's own "error ..." reason wins
    // over a bare number.
    if (!Worker::ParseResult(Line, Out, Error))
    {
        Error += " (log: " + LogPath + ")";
        return false;
    }
    if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0)
    {
        // Status is the raw wait status: exit code 1 shows as 256.
        Error = "the worker ended with status " + std::to_string(Status) + " (log: " + LogPath + ")";
        return false;
    }
    return true;
}

} // namespace Process
