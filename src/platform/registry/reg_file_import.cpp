/*
 * Opens a registry file, refuses anything but a regular file within kMaxRegFileBytes, and feeds
 * its changes to importRegistryFrom through a RegFileReader that pulls the file in pieces with
 * pread. RegFileInput owns the descriptor and hands out readers that start again at byte 0. Each
 * reader's source calls back into the input, so the input must outlive every reader it gives. When
 * the import fails, the file is read once more to its end, so that a fault in it is reported ahead
 * of the registry's refusal.
 */
#include "registry/reg_file_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace kx {

namespace {

// An open registry file, read from its start again for each attempt.
class RegFileInput {
public:
    explicit RegFileInput(std::filesystem::path file) : m_file(std::move(file)) {}
    ~RegFileInput() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    RegFileInput(const RegFileInput&) = delete;
    RegFileInput& operator=(const RegFileInput&) = delete;

    // Call before startReading. On a failure after ::open succeeded, m_fd stays set and the
    // destructor closes it.
    Result<> open() {
        // Not waiting for a FIFO's writer: it is refused below.
        m_fd = ::open(m_file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0) {
            return cannotRead(std::strerror(errno));
        }
        struct stat st {};
        if (::fstat(m_fd, &st) != 0) {
            return cannotRead(std::strerror(errno));
        }
        if (S_ISDIR(st.st_mode)) {
            return cannotRead("it is a folder, not a registry file");
        }
        if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
            return cannotRead("it is a FIFO or socket, not a regular file");
        }
        if (!S_ISREG(st.st_mode)) {
            return cannotRead("it is a device node, not a regular file");
        }
        // kMaxRegFileBytes >> 20 turns the byte bound into whole MiB for the message.
        if (uintmax_t(st.st_size) > kMaxRegFileBytes) {
            return cannotRead("it is larger than " + std::to_string(kMaxRegFileBytes >> 20) +
                              " MiB, more than any registry file");
        }
        return Result<>::success();
    }

    // A reader from the file's first byte.
    std::unique_ptr<RegFileReader> startReading() {
        m_readFailed = false;
        m_offset = 0;
        return std::make_unique<RegFileReader>(
            [this](char* buffer, size_t size) { return read(buffer, size); });
    }

    // Whether the last reader's failure is the file's, not a fault in it.
    bool readFailed() const { return m_readFailed; }

private:
    // Every failure of the input, at open or during a read, carries the path in its text and
    // ERROR_FILE_NOT_FOUND as its code.
    Result<> cannotRead(const std::string& why) {
        return Result<>::failure("cannot read " + m_file.string() + ": " + why,
                                 ERROR_FILE_NOT_FOUND);
    }

    // What the file holds now, up to the bound, even if it grew since it
    // was opened.
    Result<size_t> read(char* buffer, size_t size) {
        for (;;) {
            // pread reads at this input's own offset rather than the descriptor's position, so a
            // new reader starting at 0 needs no seek.
            ssize_t n = ::pread(m_fd, buffer, size, off_t(m_offset));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                m_readFailed = true;
                return Result<size_t>::failure(cannotRead(std::strerror(errno)));
            }
            m_offset += size_t(n);
            // The bound is checked on the bytes actually read, so a file that grew after the size
            // check at open still fails once past it.
            if (m_offset > kMaxRegFileBytes) {
                m_readFailed = true;
                return Result<size_t>::failure(
                    cannotRead("it grew past " + std::to_string(kMaxRegFileBytes >> 20) + " MiB"));
            }
            return Result<size_t>::success(size_t(n));
        }
    }

    std::filesystem::path m_file;
    int m_fd = -1;
    size_t m_offset = 0;
    bool m_readFailed = false;
};

} // namespace

Result<RegFileImport> importRegFile(const std::filesystem::path& file, ImportMode mode,
                                    const std::string& saveAs,
                                    std::optional<RegFileFormat>* readWhole) {
    RegFileInput input(file);
    if (Result<> opened = input.open(); !opened) {
        return Result<RegFileImport>::failure(opened);
    }
    std::unique_ptr<RegFileReader> reader;
    RegFileImport outcome;
    // Used only after a reader has been started, since it reads the format from the current
    // reader.
    auto formatOf = [&] {
        return RegFileFormat{reader->version(), reader->charset(), reader->byteOrderMark()};
    };
    // A failure from cannotRead already names the file, so only a fault in the text gets the path
    // in front, giving "FILE: line L, column C: why".
    auto fileFailure = [&](const Result<bool>& failed) {
        return Result<RegFileImport>::failure(failed, input.readFailed() ? std::string()
                                                                         : file.string() + ": ");
    };

    Result<std::optional<SaveRun>> imported = importRegistryFrom(
        [&]() -> RegistryChangeSource {
            // Each call of the factory starts a new reader at the first byte and zeroes the count,
            // so an attempt that runs again neither resumes a half-read file nor counts entries
            // twice.
            reader = input.startReading();
            outcome.entries = 0;
            return [&](RegistryChange& change) {
                Result<bool> more = reader->next(change);
                // Only a delivered change (success holding true) adds to entries; the clean end
                // and faults add nothing.
                outcome.entries += more && more.value() ? 1 : 0;
                return more;
            };
        },
        mode, saveAs);
    if (!imported) {
        // The reader stopped on a fault in the file or a failed read, so the failure is reported
        // as the file's.
        if (reader && reader->failed()) {
            return fileFailure(Result<bool>::failure(imported));
        }
        // The registry refused a change or could not be written: a fault
        // later in the file comes first.
        reader = input.startReading();
        RegistryChange change;
        // A fresh pass to the end: next gives false at a clean end, or the fault a whole-file
        // reading would report, which then replaces the registry's failure.
        for (;;) {
            Result<bool> more = reader->next(change);
            if (!more) {
                return fileFailure(more);
            }
            if (!more.value()) {
                break;
            }
        }
        if (readWhole) {
            *readWhole = formatOf();
        }
        return Result<RegFileImport>::failure(imported, file.string() + ": ");
    }
    // The format is taken from the reader that the last attempt used.
    outcome.format = formatOf();
    outcome.saved = std::move(imported.value());
    if (readWhole) {
        *readWhole = outcome.format;
    }
    return Result<RegFileImport>::success(std::move(outcome));
}

} // namespace kx
