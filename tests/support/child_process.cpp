/*
 * Starts a test program with fork and execve and works with it through file descriptors: standard
 * output is a pipe read into m_buffer, standard input is a pipe or /dev/null, and standard error
 * goes to a file. readLine cuts lines out of m_buffer and reads more until its deadline. waitExit
 * polls a pidfd and the output pipe together, so output keeps draining while the program ends,
 * then moves what is left into lines. stop signals the whole process group and reaps through
 * waitExit, and the destructor calls closeInput and stop before it closes the remaining
 * descriptors.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace kxtest {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 so a passed deadline makes poll return at once, because a negative poll timeout
// would mean waiting without limit.
int remainingMs(Clock::time_point end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& environment,
                           const std::filesystem::path& errorFile, Input input) {
    if (argv.empty()) {
        throw std::invalid_argument("no program to run");
    }
    // Everything the child needs is prepared before fork: after it, only
    // async-signal-safe calls.
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
        envStrings.emplace_back(*e);
    }
    // Added entries are appended after the inherited ones, not merged, so a name that is already
    // set appears twice.
    envStrings.insert(envStrings.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    for (std::string& e : envStrings) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    // Copies are made because execve takes non-const char*. argp[0] must be a path, since execve
    // does no PATH search.
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (std::string& a : args) {
        argp.push_back(a.data());
    }
    argp.push_back(nullptr);
    // Every descriptor here is O_CLOEXEC. The child's dup2 onto 0, 1 and 2 makes copies without
    // that flag, so only those three reach the program.
    int err = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (err < 0) {
        throw std::runtime_error("cannot write " + errorFile.string() + ": " +
                                 std::strerror(errno));
    }
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        ::close(err);
        throw std::runtime_error("cannot make a pipe");
    }
    int inFds[2] = {-1, -1};
    if (input == Input::Pipe) {
        if (::pipe2(inFds, O_CLOEXEC) != 0) {
            ::close(err);
            ::close(pipeFds[0]);
            ::close(pipeFds[1]);
            throw std::runtime_error("cannot make a pipe");
        }
    } else {
        // With Input::None, standard input is /dev/null, so a program that reads it sees end of
        // file at once; m_in stays -1, so writeInput returns false.
        inFds[0] = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
    m_pid = ::fork();
    if (m_pid == 0) {
        ::setpgid(0, 0);
        // Ends with the test even when the test itself dies.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::dup2(inFds[0], 0);
        ::dup2(pipeFds[1], 1);
        ::dup2(err, 2);
        ::execve(argp[0], argp.data(), envp.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    ::close(err);
    ::close(inFds[0]);
    if (m_pid < 0) {
        ::close(pipeFds[0]);
        if (inFds[1] >= 0) {
            ::close(inFds[1]);
        }
        throw std::runtime_error("cannot start " + argv[0]);
    }
    ::setpgid(m_pid, m_pid); // also from here, so the group exists before any kill
    m_out = pipeFds[0];
    m_in = inFds[1];
    // -1 where pidfd_open is unavailable; waitExit then checks again every 20 ms.
    m_exited = int(::syscall(SYS_pidfd_open, m_pid, 0));
}

ChildProcess::~ChildProcess() {
    // Closing input first gives the program end of input before stop sends TERM to its group.
    closeInput();
    stop();
    if (m_out >= 0) {
        ::close(m_out);
    }
    if (m_exited >= 0) {
        ::close(m_exited);
    }
}

// Loops over partial writes and retries on EINTR. Any other failure, or a zero-byte write, returns
// false but leaves m_in open.
bool ChildProcess::writeInput(const std::string& text) {
    size_t done = 0;
    while (m_in >= 0 && done < text.size()) {
        ssize_t n = ::write(m_in, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += size_t(n);
    }
    return m_in >= 0;
}

void ChildProcess::closeInput() {
    if (m_in >= 0) {
        ::close(m_in);
        m_in = -1;
    }
}

// A complete line already in m_buffer is returned without touching the pipe; otherwise it polls
// until the deadline and appends what it reads. At end of output the pipe is closed, and a last
// line without a newline is still returned once. For example, a buffer holding "a\nb" gives "a"
// now and "b" only after the output ends.
std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
    auto end = Clock::now() + timeout;
    while (true) {
        size_t newline = m_buffer.find('\n');
        if (newline != std::string::npos) {
            std::string line = m_buffer.substr(0, newline);
            m_buffer.erase(0, newline + 1);
            m_lines.push_back(line);
            return line;
        }
        if (m_out < 0) {
            return std::nullopt;
        }
        pollfd p{m_out, POLLIN, 0};
        int ready = ::poll(&p, 1, remainingMs(end));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return std::nullopt;
        }
        char chunk[4096];
        ssize_t n = ::read(m_out, chunk, sizeof chunk);
        if (n <= 0) {
            ::close(m_out);
            m_out = -1;
            if (!m_buffer.empty()) {
                std::string line = std::move(m_buffer);
                // Moving from m_buffer leaves it valid but unspecified, hence the explicit clear.
                m_buffer.clear();
                m_lines.push_back(line);
                return line;
            }
            return std::nullopt;
        }
        m_buffer.append(chunk, size_t(n));
    }
}

// m_status keeps the first result, so later calls return at once. A zero timeout still makes one
// waitpid check. A program killed by SIGKILL (9) gives 137.
std::optional<int> ChildProcess::waitExit(std::chrono::milliseconds timeout) {
    auto end = Clock::now() + timeout;
    while (!m_status && m_pid > 0) {
        int status = 0;
        pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (Clock::now() >= end) {
            return std::nullopt;
        }
        // Wakes for the program's end and for its output, which is read so
        // that the program never blocks on a full pipe.
        // Without a pidfd (kernels before 5.3) it looks again now and then.
        pollfd p[2] = {{m_exited, POLLIN, 0}, {m_out, POLLIN, 0}};
        int ready = ::poll(p, 2, m_exited >= 0 ? remainingMs(end) : std::min(remainingMs(end), 20));
        // Output is only buffered here; readLine splits it into lines afterwards. A read of 0
        // closes the pipe so it is no longer polled.
        if (ready > 0 && (p[1].revents & (POLLIN | POLLHUP))) {
            char chunk[4096];
            ssize_t n = ::read(m_out, chunk, sizeof chunk);
            if (n > 0) {
                m_buffer.append(chunk, size_t(n));
            } else if (n == 0) {
                ::close(m_out);
                m_out = -1;
            }
        }
    }
    // Whatever it printed last.
    while (readLine(std::chrono::milliseconds(0))) {
    }
    return m_status;
}

// Signals -m_pid, the whole group, so programs the child started end too. TERM gets 3 s, then KILL
// and another 3 s. It returns at once if the program never started or was already reaped.
void ChildProcess::stop() {
    if (m_pid <= 0 || m_status) {
        return;
    }
    ::kill(-m_pid, SIGTERM);
    if (!waitExit(std::chrono::seconds(3))) {
        ::kill(-m_pid, SIGKILL);
        waitExit(std::chrono::seconds(3));
    }
}

} // namespace kxtest
