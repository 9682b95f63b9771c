/*
 * Counts and reports failed save attempts by programs this process started, matching each attempt
 * to a started program by pid and start time.
 */
#include "entry/started_saves.h"

#include <cstdio>
#include <vector>

#include "common/event_sink.h"
#include "registry/registry_admin.h"
#include "shell/started_programs.h"

namespace kx {

int reportFailedSaves() {
    std::vector<StartedProgram> started = startedPrograms();
    if (started.empty()) {
        return 0;
    }
    // An unreadable list is only reported on standard error, and counts as no failures.
    Result<std::vector<SaveRun>> runs = saveRuns();
    if (!runs) {
        std::fprintf(stderr, "kestrix: cannot read the list of saves: %s\n", runs.error().c_str());
        return 0;
    }
    int failed = 0;
    for (const SaveRun& run : runs.value()) {
        if (run.failure.empty()) {
            continue;
        }
        // Another run's attempt with a recycled pid is older than our start.
        for (const StartedProgram& program : started) {
            if (run.pid == program.pid && run.time >= program.startedAt) {
                reportEvent(SaveFailed{run.program, run.pid, run.time, run.failure});
                ++failed;
                // Stops at the first match, so each failed attempt is counted once.
                break;
            }
        }
    }
    return failed;
}

} // namespace kx
