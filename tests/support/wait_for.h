// Test support: waiting for what a test expects from another process, as
// soon as it happens and never longer than a bound.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>

namespace kxtest {

// Waits until `done()` holds: checked at once, then again each time an
// entry of `folder` is created, written, moved or removed. True when it held
// within the time.
bool waitForChange(const std::filesystem::path& folder, const std::function<bool()>& done,
                   std::chrono::milliseconds timeout = std::chrono::seconds(30));
// Waits until a file exists.
bool waitForFile(const std::filesystem::path& file,
                 std::chrono::milliseconds timeout = std::chrono::seconds(30));
// Waits until a process ends; any process, not only a child of this one.
// True when it has ended (or never was) within the time.
bool waitForProcessEnd(pid_t pid, std::chrono::milliseconds timeout = std::chrono::seconds(30));
// Waits until every process running the program file `program` has ended.
bool waitForProgramToEnd(const std::filesystem::path& program,
                         std::chrono::milliseconds timeout = std::chrono::seconds(30));

} // namespace kxtest
