#include "script/script_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kx {

Result<> checkScriptFile(const std::filesystem::path& file) {
    const std::string name = file.string();
    struct stat st;
    if (::stat(name.c_str(), &st) != 0) {
        return Result<>::failure("cannot read the script " + name + ": " + std::strerror(errno));
    }
    if (S_ISDIR(st.st_mode)) {
        return Result<>::failure("the script " + name + " is a folder, not a file");
    }
    if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode)) {
        return Result<>::failure("the script " + name + " is not a regular file");
    }
    if (::access(name.c_str(), R_OK) != 0) {
        return Result<>::failure("cannot read the script " + name + ": " + std::strerror(errno));
    }
    if (!S_ISREG(st.st_mode)) {
        return Result<>::success(); // a pipe is read as it comes; looking ahead would take its
                                    // bytes
    }
    // O_NONBLOCK: should a FIFO take the file's place meanwhile, the look
    // ahead finds nothing instead of waiting for a writer.
    int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return Result<>::failure("cannot read the script " + name + ": " + std::strerror(errno));
    }
    unsigned char head[64];
    ssize_t n = ::read(fd, head, sizeof head);
    ::close(fd);
    if (n < 0) {
        return Result<>::failure("cannot read the script " + name + ": " + std::strerror(errno));
    }
    bool utf16Mark =
        n >= 2 && ((head[0] == 0xFF && head[1] == 0xFE) || (head[0] == 0xFE && head[1] == 0xFF));
    if (utf16Mark) {
        return Result<>::failure(
            "the script " + name +
            " is UTF-16 text (it starts with a UTF-16 byte-order mark); save it as UTF-8");
    }
    // ASCII in UTF-16 without a byte-order mark: every other byte is zero.
    if (n >= 4 && std::memchr(head, 0, size_t(n)) != nullptr) {
        int zeros = 0;
        for (ssize_t i = 0; i < n; ++i) {
            zeros += head[i] == 0;
        }
        if (zeros * 3 >= n) {
            return Result<>::failure(
                "the script " + name +
                " looks like UTF-16 text without a byte-order mark (it is full of zero "
                "bytes); save it as UTF-8");
        }
    }
    return Result<>::success();
}

Result<std::FILE*> openScriptFile(const std::filesystem::path& file, unsigned waitSeconds) {
    const std::string name = file.string();
    auto failed = [&](const std::string& why) {
        return Result<std::FILE*>::failure("cannot read the script " + name + ": " + why);
    };
    // Opening a pipe for reading would wait for its writer: the wait is
    // made below, with a limit.
    int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return failed(std::strerror(errno));
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode))) {
        ::close(fd);
        return failed("it is not a regular file");
    }
    if (S_ISFIFO(st.st_mode)) {
        struct pollfd wait = {fd, POLLIN, 0};
        int rc;
        do {
            rc = ::poll(&wait, 1, waitSeconds == 0 ? -1 : int(waitSeconds) * 1000);
        } while (rc < 0 && errno == EINTR);
        if (rc == 0) {
            ::close(fd);
            return failed("the pipe gave nothing within " + std::to_string(waitSeconds) +
                          " s (nothing writes to it)");
        }
        // From here on the lines are read as they come, each under the
        // line time limit.
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    std::FILE* in = ::fdopen(fd, "rb");
    if (!in) {
        ::close(fd);
        return failed(std::strerror(errno));
    }
    return Result<std::FILE*>::success(in);
}

} // namespace kx
