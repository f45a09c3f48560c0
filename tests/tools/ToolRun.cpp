/*
 * Runs shell commands through a pipe and collects output and exit status; a tool run builds on
 * that and reads standard error back from a file, since the pipe carries only standard output.
 */
#include "ToolRun.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace fs = std::filesystem;

FToolRun RunShell(const std::string& Command)
{
    FToolRun Result;
    FILE* Pipe = popen(Command.c_str(), "r");
    if (Pipe == nullptr)
        return Result;
    char Buffer[4096];
    size_t Got;
    // Reads to the end before pclose waits, so a command with much output cannot block on a full
    // pipe.
    while ((Got = fread(Buffer, 1, sizeof(Buffer), Pipe)) > 0)
        Result.Out.append(Buffer, Got);
    const int Raw = pclose(Pipe);
    // An exit with 3 gives 3; a shell ended by a signal gives -1, as does a failed popen.
    Result.Status = WIFEXITED(Raw) ? WEXITSTATUS(Raw) : -1;
    return Result;
}

FToolRun RunTool(const std::string& Home, const std::string& Args, const std::string& Env)
{
    const std::string ErrFile = Home + "/.stderr";
    // Env follows HOME, so an assignment in it wins over the defaults set here.
    const std::string Command = "cd '" + Home + "' && env -u XDG_CONFIG_HOME HOME='" + Home + "' " + Env + " " +
                                KESTREL_CLI_PATH + " " + Args + " </dev/null 2>'" + ErrFile + "'";
    FToolRun Result = RunShell(Command);
    Result.Err = ReadText(ErrFile);
    return Result;
}

std::string ReadText(const std::string& Path)
{
    std::ifstream In(Path, std::ios::binary);
    std::ostringstream Text;
    Text << In.rdbuf();
    return Text.str();
}

std::string CopyCorpusGame(const std::string& CorpusDir, const std::string& Target)
{
    for (const fs::directory_entry& Folder : fs::directory_iterator(CorpusDir))
    {
        if (!Folder.is_directory())
            continue;
        const fs::path Copy = fs::path(Target) / Folder.path().filename();
        fs::create_directories(Copy);
        for (const fs::directory_entry& Entry : fs::directory_iterator(Folder.path()))
        {
            // Links keep the path as given, so a relative CorpusDir would leave them dangling.
            if (Entry.path().extension() == ".ini")
                fs::copy_file(Entry.path(), Copy / Entry.path().filename());
            else
                fs::create_symlink(Entry.path(), Copy / Entry.path().filename());
        }
    }
    return Target;
}
