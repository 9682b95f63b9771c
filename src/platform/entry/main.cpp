// The process entry point of a program built on the class library: its
// settings from the environment, then the run.
#include <cstdio>

#include "common/exit_status.h"
#include "entry/program_main.h"

int main(int, char** argv) {
    kx::Result<kx::ProgramSettings> settings = kx::settingsFromEnvironment();
    if (!settings) {
        std::fprintf(stderr, "kestrix: %s\n", settings.error().c_str());
        return kx::kExitUsage;
    }
    return kx::programMain(argv, settings.value());
}
