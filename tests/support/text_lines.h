// The lines of a script held in memory, read through the same reader of
// files that a run reads its script file with, from a file in memory.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>

#include "script/script_lines.h"

namespace kxtest {

class TextLines : public kx::LineSource {
public:
    explicit TextLines(const std::string& text) : m_fd(memoryFileOf(text)), m_lines(m_fd) {}
    ~TextLines() override { ::close(m_fd); }
    TextLines(const TextLines&) = delete;
    TextLines& operator=(const TextLines&) = delete;

    std::optional<std::string> next() override { return m_lines.next(); }
    std::optional<Cut> takeCut() override { return m_lines.takeCut(); }
    bool mayWait() const override { return m_lines.mayWait(); }

private:
    // A file in memory that holds `text`, read from its start.
    static int memoryFileOf(const std::string& text) {
        int fd = ::memfd_create("script", MFD_CLOEXEC);
        size_t done = 0;
        while (fd >= 0 && done < text.size()) {
            ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n <= 0) {
                break;
            }
            done += size_t(n);
        }
        if (fd >= 0) {
            ::lseek(fd, 0, SEEK_SET);
        }
        return fd;
    }

    int m_fd;
    kx::FileLines m_lines;
};

inline std::unique_ptr<kx::LineSource> textLines(std::string text) {
    return std::make_unique<TextLines>(std::move(text));
}

} // namespace kxtest
