// Whole-process timings for the benchmarks: a program run from its start to
// its end, or to a line it prints, as the operating system accounts for it.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace kxbench {

struct Command {
    std::vector<std::string> argv;        // argv[0] is a full path
    std::vector<std::string> environment; // NAME=value, added to this process's
    // Started from the small launcher beside the bench (kestrix-bench-launch),
    // so that its peak memory is its own: a process forked from the bench
    // starts with the bench's resident size as its largest. Costs one more
    // process start, so only for rows that judge memory.
    bool ownPeak = false;
};

struct Sample {
    double wallMs = 0;
    double cpuMs = 0;  // user and system time of the process (and of the children it waited for)
    double peakMb = 0; // its largest resident size
    bool ok = false;   // it ran and ended with status 0 (or printed the line)
};

// Runs the command to its end with no input, its output thrown away.
Sample runToEnd(const Command& command);
// Runs the command until it prints a line holding `marker`; the time stops
// there. The program is then left to end by itself (ended after `limit`).
Sample runToLine(const Command& command, const std::string& marker,
                 std::chrono::seconds limit = std::chrono::seconds(30));

// The full path of a program found on PATH; empty when there is none.
std::string onPath(const std::string& name);

} // namespace kxbench
