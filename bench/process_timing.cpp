/*
 * Runs a command as a child process and measures its wall time, processor time and largest
 * resident size, either until it exits or until it prints a marker line. `prepare` builds every
 * argument and environment string before the fork. With `ownPeak`, it also puts the launcher and
 * the write end of a report pipe in front of the command. `start` forks the child into its own
 * process group, `wait4` collects its resource use, and `account` turns that use into a `Sample`,
 * preferring the launcher's report when one was asked for. `account` must come after `wait4`,
 * because it closes the pipe ends that `prepare` opened.
 */
#include "process_timing.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace kxbench {

namespace {

using Clock = std::chrono::steady_clock;

// Elapsed steady-clock time as fractional milliseconds; 1.5 s gives 1500.0.
double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// What the child needs, prepared before the fork.
struct Prepared {
    // Owns all the text; `argv` and `envp` point into these strings and are filled only once the
    // vector is complete, since growing it afterwards would move its elements.
    std::vector<std::string> strings;
    std::vector<char*> argv;
    std::vector<char*> envp;
};

// The launcher beside this program (see Command::ownPeak).
std::string launcherPath() {
    std::error_code ec;
    // With the error code, a failed read leaves `self` empty, and the result is then the bare
    // launcher name.
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (self.parent_path() / "kestrix-bench-launch").string();
}

// Where the launcher reports the program's own resource use; -1: none.
struct Report {
    int read = -1;
    int write = -1;
};

Prepared prepare(const Command& command, Report& report) {
    if (command.argv.empty()) {
        throw std::invalid_argument("no program to run");
    }
    Prepared p;
    p.strings = command.argv;
    if (command.ownPeak) {
        int fds[2];
        // Both ends start close-on-exec, so the reading end never reaches the child.
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            throw std::runtime_error("cannot make a pipe");
        }
        // The launcher keeps the writing end across its start.
        ::fcntl(fds[1], F_SETFD, 0);
        report = Report{fds[0], fds[1]};
        // The command becomes launcher, descriptor number, original argv; with descriptor 7,
        // {"/bin/prog","-x"} becomes {launcherPath(),"7","/bin/prog","-x"}.
        p.strings.insert(p.strings.begin(), {launcherPath(), std::to_string(fds[1])});
    }
    // Entries before `argc` are arguments and the rest are environment, with `command.environment`
    // after the inherited variables, so an overridden NAME appears twice with the added one last.
    size_t argc = p.strings.size();
    for (char** e = environ; *e; ++e) {
        p.strings.emplace_back(*e);
    }
    p.strings.insert(p.strings.end(), command.environment.begin(), command.environment.end());
    for (size_t i = 0; i < p.strings.size(); ++i) {
        (i < argc ? p.argv : p.envp).push_back(p.strings[i].data());
    }
    // `execve` expects both arrays to end in a null pointer.
    p.argv.push_back(nullptr);
    p.envp.push_back(nullptr);
    return p;
}

// Starts the prepared command in a process group of its own; standard
// output goes to `out` (or /dev/null when it is -1).
pid_t start(Prepared& p, int out) {
    // Opened close-on-exec so this descriptor itself disappears at exec, while the `dup2` copies
    // (which never carry that flag) stay as fds 0–2.
    int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    pid_t pid = ::fork();
    // In the child, `setpgid(0, 0)` makes the pid the group id, which lets `runToLine` kill the
    // launcher and its program together; exit 127 when `execve` fails makes the sample not ok.
    if (pid == 0) {
        ::setpgid(0, 0);
        ::dup2(devNull, 0);
        ::dup2(out >= 0 ? out : devNull, 1);
        ::dup2(devNull, 2);
        ::execve(p.argv[0], p.argv.data(), p.envp.data());
        ::_exit(127);
    }
    ::close(devNull);
    if (pid < 0) {
        throw std::runtime_error(std::string("cannot start ") + p.argv[0]);
    }
    return pid;
}

void account(Sample& s, const rusage& usage, Report& report) {
    auto ms = [](const timeval& t) {
        return double(t.tv_sec) * 1000.0 + double(t.tv_usec) / 1000.0;
    };
    s.cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
    // `ru_maxrss` is in KiB on Linux; 204800 gives 200.0.
    s.peakMb = double(usage.ru_maxrss) / 1024.0;
    if (report.read < 0) {
        return;
    }
    // The launcher's line: the program's largest resident size in KiB and
    // its processor time in microseconds.
    ::close(report.write);
    char line[64] = {};
    // The parent's write end was closed just above, so once the launcher has exited this read ends
    // instead of waiting for a writer; at most 63 bytes keep the zeroed buffer terminated for
    // `sscanf`.
    ssize_t n = ::read(report.read, line, sizeof line - 1);
    ::close(report.read);
    long long maxKb = 0;
    long long cpuUs = 0;
    // "51200 250000" gives 50.0 MB and 250.0 ms; a missing or malformed line marks the sample not
    // ok even after a clean exit.
    if (n > 0 && std::sscanf(line, "%lld %lld", &maxKb, &cpuUs) == 2) {
        s.peakMb = double(maxKb) / 1024.0;
        s.cpuMs = double(cpuUs) / 1000.0;
    } else {
        s.ok = false;
    }
}

} // namespace

Sample runToEnd(const Command& command) {
    Report report;
    Prepared p = prepare(command, report);
    Sample s;
    // The clock starts after `prepare`, so only fork, exec and the run are timed.
    auto begin = Clock::now();
    pid_t pid = start(p, -1);
    int status = 0;
    rusage usage{};
    // Retries only on `EINTR`; the same call also fills the resource use.
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    s.wallMs = msSince(begin);
    // A run ended by a signal fails `WIFEXITED`, so it is not ok.
    s.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    account(s, usage, report);
    return s;
}

Sample runToLine(const Command& command, const std::string& marker, std::chrono::seconds limit) {
    Report report;
    Prepared p = prepare(command, report);
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot make a pipe");
    }
    Sample s;
    auto begin = Clock::now();
    pid_t pid = start(p, pipeFds[1]);
    ::close(pipeFds[1]);
    // One deadline covers both loops, so `limit` bounds the whole run, not each phase.
    auto end = begin + limit;
    std::string buffer;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        pollfd fd{pipeFds[0], POLLIN, 0};
        // A timeout, a poll error or a passed deadline leaves `ok` false and `wallMs` 0.
        if (left.count() <= 0 || ::poll(&fd, 1, int(left.count())) <= 0) {
            break;
        }
        char chunk[4096];
        ssize_t n = ::read(pipeFds[0], chunk, sizeof chunk);
        // End of file means the child closed its output before the marker appeared.
        if (n <= 0) {
            break;
        }
        buffer.append(chunk, size_t(n));
        // The whole buffer is searched each time, so a marker split across chunks is still found,
        // and the line counts only once its newline arrives: "ready" then "\n" stops the clock at
        // the second chunk.
        size_t at = buffer.find(marker);
        if (at != std::string::npos && buffer.find('\n', at) != std::string::npos) {
            s.wallMs = msSince(begin);
            s.ok = true;
            break;
        }
    }
    // The rest of its output is read and dropped while it ends by itself.
    for (;;) {
        // Draining keeps the child from blocking on a full pipe; when the first loop ran out of
        // time, `left` is already non-positive and the group is killed at once.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        pollfd fd{pipeFds[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&fd, 1, int(left.count())) <= 0) {
            ::kill(-pid, SIGKILL);
            break;
        }
        char chunk[4096];
        if (::read(pipeFds[0], chunk, sizeof chunk) <= 0) {
            break;
        }
    }
    ::close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    // Reaps the child; `ok` keeps the marker result, not the exit status.
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    account(s, usage, report);
    return s;
}

std::string onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    // Falls back to "/usr/bin:/bin" when PATH is unset; empty entries are skipped and the first
    // executable match wins.
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::string candidate = dir + "/" + name;
        if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return "";
}

} // namespace kxbench
