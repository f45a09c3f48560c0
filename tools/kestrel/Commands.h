// Commands of the kestrel tool.
#pragma once

#include <string>
#include <vector>

namespace kestrel_cli
{

enum EExitStatus
{
    ExitOk = 0,
    ExitFailure = 1,
    ExitUsage = 2,
};

struct FCommand
{
    const char* Name;
    int (*Run)(const std::vector<std::string>& Args);
};

const std::vector<FCommand>& Commands();

int RunInfo(const std::vector<std::string>& Args);
int RunList(const std::vector<std::string>& Args);

} // namespace kestrel_cli
