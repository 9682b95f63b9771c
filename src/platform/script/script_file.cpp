#include "script/script_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kx {

namespace {

// How much of a regular file the opening reads: the whole of a script of
// any usual size, in one read.
constexpr size_t kFirstRead = 64 * 1024;
// How much of it is looked at for UTF-16 text.
constexpr size_t kLookedAt = 64;

std::string cannotRead(const std::string& name, int err) {
    return "cannot read the script " + name + ": " + std::strerror(err);
}

// Why text that starts with `head` is no script for this reader: UTF-16
// text, which it would take for a line of NUL bytes; empty when it can be.
std::string utf16Problem(const std::string& name, const std::string& head) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(head[i]); };
    const size_t n = head.size();
    if (n >= 2 && ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF))) {
        return "the script " + name +
               " is UTF-16 text (it starts with a UTF-16 byte-order mark); save it as UTF-8";
    }
    // ASCII in UTF-16 without a byte-order mark: every other byte is zero.
    if (n >= 4) {
        size_t zeros = 0;
        for (size_t i = 0; i < n; ++i) {
            zeros += byte(i) == 0;
        }
        if (zeros > 0 && zeros * 3 >= n) {
            return "the script " + name +
                   " looks like UTF-16 text without a byte-order mark (it is full of zero "
                   "bytes); save it as UTF-8";
        }
    }
    return {};
}

} // namespace

ScriptFile::~ScriptFile() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

Result<> ScriptFile::waitForWriter(unsigned waitSeconds) {
    if (m_regular) {
        return Result<>::success();
    }
    struct pollfd wait = {m_fd, POLLIN, 0};
    int rc;
    do {
        rc = ::poll(&wait, 1, waitSeconds == 0 ? -1 : int(waitSeconds) * 1000);
    } while (rc < 0 && errno == EINTR);
    if (rc == 0) {
        return Result<>::failure("cannot read the script " + m_name +
                                 ": the pipe gave nothing within " + std::to_string(waitSeconds) +
                                 " s (nothing writes to it)");
    }
    // From here on the lines are read as they come, each under the line time
    // limit.
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
    return Result<>::success();
}

Result<std::shared_ptr<ScriptFile>> openScriptFile(const std::filesystem::path& file) {
    using Opened = Result<std::shared_ptr<ScriptFile>>;
    const std::string name = file.string();
    // What the name is decides whether it is opened at all: a folder or a
    // device is refused unopened.
    struct stat st;
    if (::stat(name.c_str(), &st) != 0) {
        return Opened::failure(cannotRead(name, errno));
    }
    if (S_ISDIR(st.st_mode)) {
        return Opened::failure("the script " + name + " is a folder, not a file");
    }
    if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode)) {
        return Opened::failure("the script " + name + " is not a regular file");
    }
    // O_NONBLOCK: opening a pipe does not wait for its writer (the wait is
    // made later, with a limit), and should a FIFO take the file's place
    // meanwhile, reading it finds nothing instead of waiting.
    int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return Opened::failure(cannotRead(name, errno));
    }
    const bool regular = S_ISREG(st.st_mode);
    if (!regular) {
        // A pipe is read as it comes; looking ahead would take its bytes.
        return Opened::success(std::make_shared<ScriptFile>(name, fd, false, std::string(), false));
    }
    // The start of the file, or all of it: one byte more than it holds, so
    // that a short read shows its end.
    std::string head(std::min(size_t(st.st_size) + 1, kFirstRead), '\0');
    ssize_t n;
    do {
        n = ::read(fd, head.data(), head.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        int err = errno;
        ::close(fd);
        return Opened::failure(cannotRead(name, err));
    }
    const bool readAll = size_t(n) < head.size();
    head.resize(size_t(n));
    if (std::string problem = utf16Problem(name, head.substr(0, kLookedAt)); !problem.empty()) {
        ::close(fd);
        return Opened::failure(problem);
    }
    return Opened::success(std::make_shared<ScriptFile>(name, fd, true, std::move(head), readAll));
}

} // namespace kx
