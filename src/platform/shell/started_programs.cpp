#include "shell/started_programs.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace kx {

namespace {

std::mutex g_lock;
std::vector<StartedProgram> g_started;

// Now, written as the registry writes the time of a save, so that the two
// compare as text. Rounded down, so a save made after the start never reads
// as earlier.
std::string utcNow() {
    using namespace std::chrono;
    auto now = time_point_cast<milliseconds>(system_clock::now());
    std::time_t seconds = system_clock::to_time_t(now);
    std::tm parts = {};
    gmtime_r(&seconds, &parts);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  int(now.time_since_epoch().count() % 1000));
    return text;
}

} // namespace

void noteStartedProgram(pid_t pid, const std::string& file) {
    std::string at = utcNow();
    std::lock_guard<std::mutex> hold(g_lock);
    g_started.push_back({pid, file, at});
}

std::vector<StartedProgram> startedPrograms() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_started;
}

} // namespace kx
