// The measured side of the benchmarks: one operation in a fresh process.
//
// The benchmark program runs itself as "kestrel_bench --worker CASE ARGS..." for every
// measurement, because start-up runs once per process and every object is loaded once. The
// worker does its untimed preparation, times the operation and writes one result line to file
// descriptor 3:
//
//     ok CPU_SECONDS WALL_SECONDS BASE_KB PEAK_KB BYTES FILES
//
// CPU_SECONDS is the process's CPU time (user and system) that the operation took, WALL_SECONDS
// its wall time.
// BASE_KB is the resident size when the worker began, PEAK_KB the peak resident size at the
// end (VmRSS and VmHWM of /proc/self/status); BYTES and FILES count what the operation read
// or wrote. A worker that fails writes "error TEXT" instead, or nothing, and exits non-zero.
#pragma once

#include <cstdint>
#include <string>

namespace Worker
{

// The descriptor the result line goes to.
constexpr int ResultFd = 3;

struct FResult
{
    double Seconds = 0;         // CPU time
    double WallSeconds = 0;
    long BaseKb = 0;
    long PeakKb = 0;
    uint64_t Bytes = 0;
    uint64_t Files = 0;
    long Faults = 0;            // minor page faults of the timed operation
};

// Runs the case that Args names (Args[0]) and returns the process's exit status.
int Run(int Argc, char** Argv);

// Parses a result line; false for an error line or a malformed one (Error tells which).
bool ParseResult(const std::string& Line, FResult& Out, std::string& Error);

} // namespace Worker
