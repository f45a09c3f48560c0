// Runs the benchmark program again as a worker (see Worker.h) and collects its result.
#pragma once

#include <string>
#include <vector>

#include "Worker.h"

namespace Process
{

// Runs "SELF --worker ARGS..." with its standard output and error sent to LogPath, and waits
// for it. True with Out filled when the worker reported a result and exited with status 0;
// otherwise false with Error saying why.
bool RunWorker(const std::vector<std::string>& Args, const std::string& LogPath, Worker::FResult& Out,
               std::string& Error);

} // namespace Process
