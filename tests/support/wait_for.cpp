/*
 * Provides bounded waits for things other processes do, built on poll over kernel descriptors:
 * inotify for changes in a folder, and a pidfd for the end of a process. Each public function
 * turns its timeout into one deadline on the steady clock. readable() recomputes the milliseconds
 * left before every poll, so retries after signals never stretch the total. waitForFile builds on
 * waitForChange, and waitForProgramToEnd builds on waitForProcessEnd.
 */
#include "wait_for.h"

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

namespace kxtest {

namespace {

using Clock = std::chrono::steady_clock;

int millisecondsLeft(Clock::time_point end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    // Clamped at zero so that a passed deadline gives poll a timeout of 0, which checks once
    // without blocking; a negative value would make poll wait without limit.
    return left > 0 ? int(left) : 0;
}

// Waits until `fd` is readable or the time is up; false when the time is up.
bool readable(int fd, Clock::time_point end) {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        int ready = ::poll(&p, 1, millisecondsLeft(end));
        // A signal interrupting poll is retried with the recomputed time left rather than being
        // treated as the deadline.
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        return ready > 0;
    }
}

} // namespace

bool waitForChange(const std::filesystem::path& folder, const std::function<bool()>& done,
                   std::chrono::milliseconds timeout) {
    auto end = Clock::now() + timeout;
    int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0) {
        throw std::runtime_error("inotify is not available");
    }
    // Watched before the first check, so that no change falls between them.
    ::inotify_add_watch(watch, folder.c_str(),
                        IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM |
                            IN_DELETE | IN_ATTRIB);
    bool held = done();
    while (!held && readable(watch, end)) {
        char events[4096];
        // The descriptor is nonblocking, so this drains every queued event and stops when read
        // fails; the events are not inspected, only done() decides.
        while (::read(watch, events, sizeof events) > 0) {
        }
        held = done();
    }
    ::close(watch);
    return held;
}

bool waitForFile(const std::filesystem::path& file, std::chrono::milliseconds timeout) {
    return waitForChange(
        file.parent_path(), [&] { return std::filesystem::exists(file); }, timeout);
}

bool waitForProcessEnd(pid_t pid, std::chrono::milliseconds timeout) {
    int fd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) {
        // ESRCH means no such process, so it already ended or never existed, and that counts as
        // ended.
        return errno == ESRCH;
    }
    // A pidfd becomes readable once its process has exited.
    bool ended = readable(fd, Clock::now() + timeout);
    ::close(fd);
    return ended;
}

bool waitForProgramToEnd(const std::filesystem::path& program, std::chrono::milliseconds timeout) {
    auto end = Clock::now() + timeout;
    std::error_code ec;
    std::filesystem::path wanted = std::filesystem::canonical(program, ec);
    if (ec) {
        // A program path that cannot be resolved counts as nothing left running.
        return true;
    }
    std::vector<pid_t> running;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        std::string name = entry.path().filename().string();
        // Only entries of /proc whose names are all digits are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::error_code gone;
        // On error (the process is gone, or its link cannot be read) read_symlink returns an empty
        // path, which never equals the canonical path.
        if (std::filesystem::read_symlink(entry.path() / "exe", gone) == wanted) {
            running.push_back(pid_t(std::stol(name)));
        }
    }
    for (pid_t pid : running) {
        // All processes share one deadline: each wait gets only what is left of it, and the first
        // one that times out ends the whole wait with false.
        if (!waitForProcessEnd(
                pid, std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()))) {
            return false;
        }
    }
    return true;
}

} // namespace kxtest
