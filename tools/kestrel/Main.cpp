// The kestrel command: inspect and export the content packages of a game.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Commands.h"

namespace
{

void PrintUsage(FILE* Out)
{
    std::fprintf(Out,
        "Usage: kestrel COMMAND [OPTIONS] ARGS...\n"
        "\n"
        "Commands:\n"
        "  info PACKAGE             print the package header as 'Key: value' lines\n"
        "  list PACKAGE [--imports] list the export rows (or the import rows)\n"
        "\n"
        "Options:\n"
        "  -h, --help               show this help, or the help of a command\n"
        "\n"
        "PACKAGE is the path of a package file (.u, .unr, .utx, .uax, .umx).\n"
        "Exit status: 0 success, 1 failure, 2 usage error.\n");
}

} // namespace

int main(int Argc, char** Argv)
{
    std::vector<std::string> Args(Argv + 1, Argv + Argc);
    if (Args.empty())
    {
        PrintUsage(stderr);
        return kestrel_cli::ExitUsage;
    }
    const std::string Command = Args[0];
    Args.erase(Args.begin());
    if (Command == "-h" || Command == "--help" || Command == "help")
    {
        PrintUsage(stdout);
        return kestrel_cli::ExitOk;
    }
    for (const kestrel_cli::FCommand& Entry : kestrel_cli::Commands())
    {
        if (Command == Entry.Name)
        {
            return Entry.Run(Args);
        }
    }
    std::fprintf(stderr, "kestrel: unknown command '%s' (see 'kestrel --help')\n", Command.c_str());
    return kestrel_cli::ExitUsage;
}
