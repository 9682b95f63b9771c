#include "entry/started_saves.h"

#include <cstdio>
#include <exception>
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
    std::vector<SaveRun> runs;
    try {
        runs = saveRuns();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestrix: cannot read the list of saves: %s\n", e.what());
        return 0;
    }
    int failed = 0;
    for (const SaveRun& run : runs) {
        if (run.failure.empty()) {
            continue;
        }
        // Another run's attempt with a recycled pid is older than our start.
        for (const StartedProgram& program : started) {
            if (run.pid == program.pid && run.time >= program.startedAt) {
                reportEvent(SaveFailed{run.program, run.pid, run.time, run.failure});
                ++failed;
                break;
            }
        }
    }
    return failed;
}

} // namespace kx
