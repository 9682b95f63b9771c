// The programs this process has started through the shell, so that what
// they did before the process ends can be looked up afterwards (a started
// program is not awaited; see host_process.h).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kx {

struct StartedProgram {
    pid_t pid = -1;
    std::string file;      // the device path asked for
    std::string startedAt; // UTC with milliseconds, "2024-05-01T12:00:00.123Z"
};

// Remembers a program started now.
void noteStartedProgram(pid_t pid, const std::string& file);
// Every program started so far, oldest first.
std::vector<StartedProgram> startedPrograms();

} // namespace kx
