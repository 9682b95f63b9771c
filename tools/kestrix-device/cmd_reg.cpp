// kestrix-device reg export|import|saves: the device's live registry as a
// registry file, and back.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <streambuf>
#include <utility>
#include <vector>

#include "commands.h"
#include "common/device.h"
#include "common/registry_roots.h"
#include "device_address.h"
#include "common/utf.h"
#include "registry/key_path.h"
#include "registry/reg_file_import.h"
#include "registry/reg_file_writer.h"
#include "registry/registry_admin.h"

namespace kxtool {

namespace {

namespace fs = std::filesystem;

// A hint for a key path that the shell has changed before we saw it: an
// unquoted backslash is an escape character there, so HKLM\Comm\EMACB1
// arrives as HKLMCommEMACB1.
std::string keyPathHint(const std::string& key) {
    if (key.empty() || key.find('\\') != key.npos) {
        return "";
    }
    std::u16string path = kx::fromUtf8(key);
    if (key.find('/') != key.npos) {
        std::string fixed = key;
        std::replace(fixed.begin(), fixed.end(), '/', '\\');
        return "; registry paths use backslashes: '" + fixed + "'";
    }
    if (kx::rootByName(path, true)) {
        return "";
    }
    for (const kx::RegistryRoot& root : kx::kRegistryRoots) {
        for (std::u16string_view name : {root.name, root.shortName}) {
            if (path.size() > name.size() && kx::equalsNoCase(path.substr(0, name.size()), name)) {
                return "; the shell seems to have removed its backslashes: put the path in "
                       "single quotes, e.g. 'HKLM\\Comm\\EMACB1'";
            }
        }
    }
    return "";
}

// Standard output: no --output, or "-".
bool toStandardOutput(const ExportOptions& options) {
    return options.output.empty() || options.output == "-";
}

kx::RegFileEncoding exportEncoding(const ExportOptions& options) {
    if (options.encoding.empty()) {
        return toStandardOutput(options) ? kx::RegFileEncoding::Utf8 : kx::RegFileEncoding::Utf16;
    }
    return options.encoding == "utf-16" ? kx::RegFileEncoding::Utf16 : kx::RegFileEncoding::Utf8;
}

// Writes the keys to `out`; gives how many.
kx::Result<size_t> writeRegistry(std::ostream& out, const std::u16string& key,
                                 kx::RegFileEncoding encoding) {
    kx::RegFileWriter writer(out, encoding);
    size_t count = 0;
    KX_TRY(kx::visitRegistry(key, [&](const kx::RegistryKey& entry) -> kx::Result<> {
        KX_TRY(writer.writeKey(entry));
        ++count;
        return kx::Result<>::success();
    }));
    writer.finish();
    return kx::Result<size_t>::success(count);
}

// A stream buffer over a file descriptor that keeps the first write error.
// It writes in blocks of a megabyte: an export of a large branch is tens of
// megabytes.
class DescriptorBuffer : public std::streambuf {
public:
    explicit DescriptorBuffer(int fd) : m_fd(fd), m_buffer(1024 * 1024) { reset(); }
    // errno of the first failed write, 0 when none failed.
    int error() const { return m_error; }

protected:
    int overflow(int c) override {
        if (sync() != 0) {
            return traits_type::eof();
        }
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override {
        const char* next = pbase();
        while (next < pptr()) {
            ssize_t written = ::write(m_fd, next, size_t(pptr() - next));
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                m_error = written < 0 ? errno : EIO;
                return -1;
            }
            next += written;
        }
        reset();
        return 0;
    }

private:
    void reset() { setp(m_buffer.data(), m_buffer.data() + m_buffer.size()); }

    int m_fd;
    int m_error = 0;
    std::vector<char> m_buffer;
};

// Writes the export into the descriptor, in large blocks, and syncs it when
// `sync` (the export's own file); gives how many keys. `name` says what the
// descriptor is in a failure.
kx::Result<size_t> writeRegistryTo(int fd, const std::string& name, const ExportOptions& options,
                                   kx::RegFileEncoding encoding, bool sync) {
    DescriptorBuffer buffer(fd);
    std::ostream out(&buffer);
    size_t count = KX_TRY(writeRegistry(out, kx::fromUtf8(options.key), encoding));
    out.flush();
    if (!out || buffer.error() != 0 || (sync && ::fsync(fd) != 0)) {
        int err = buffer.error() != 0 ? buffer.error() : errno;
        return kx::Failure("cannot write " + name + ": " + std::strerror(err), ERROR_CANTWRITE);
    }
    return kx::Result<size_t>::success(count);
}

// What a file that is not a regular one is.
std::string kindOfFile(mode_t mode) {
    if (S_ISLNK(mode)) {
        return "a symbolic link";
    }
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device node";
    }
    return "not a regular file";
}

// Whether two paths name the same file.
bool sameFile(const struct stat& a, const fs::path& b) {
    struct stat other {};
    return ::stat(b.c_str(), &other) == 0 && a.st_dev == other.st_dev && a.st_ino == other.st_ino;
}

// Why an export may not write `target`, or nothing when it may: only a new
// file or a regular file is replaced, and never a file of a device.
std::optional<std::string> refusedOutput(const fs::path& target, const fs::path& device) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        return std::string(std::strerror(errno));
    }
    if (!S_ISREG(st.st_mode)) {
        return "it is " + kindOfFile(st.st_mode) +
               "; an export makes a new file or replaces a "
               "regular file";
    }
    // The registry and its companions, and any other file at the top of a
    // device folder, of this device or another.
    fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    std::string name = target.filename().string();
    kx::Device owner(folder);
    std::error_code ec;
    bool deviceFolder = owner.exists() || fs::exists(owner.registryFile(), ec);
    if (deviceFolder && (name.rfind("registry.db", 0) == 0 || name == "font-metrics.cache")) {
        return "it is a file of the device " + folder.string();
    }
    kx::Device current(device);
    for (const char* part : {"", "-wal", "-shm", "-journal"}) {
        if (sameFile(st, current.registryFile().string() + part)) {
            return "it is a file of the device " + device.string();
        }
    }
    if (sameFile(st, current.fontMetricsFile())) {
        return "it is a file of the device " + device.string();
    }
    return std::nullopt;
}

// Writes the file under an unpredictable name made beside its destination,
// syncs it and renames it into place, so that a failed export leaves no
// file, or the previous one, behind.
void exportToFile(ToolContext& ctx, const ExportOptions& options, kx::RegFileEncoding encoding) {
    fs::path target = options.output;
    if (auto refused = refusedOutput(target, ctx.deviceFolder())) {
        fail(ctx,
             "cannot export to " + options.output + ": " + *refused + "; it was left as it was");
        return;
    }
    std::string temporary = target.string() + ".tmp-XXXXXX";
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        fail(ctx, "cannot write " + options.output + ": " + std::strerror(errno));
        return;
    }
    // As a file the export made itself would be: readable by others as the
    // umask allows, not only by its owner as a temporary file is.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    kx::Result<size_t> count = kx::Failure("the export was not made");
    try {
        count = writeRegistryTo(fd, options.output, options, encoding, true);
    } catch (const std::exception& e) {
        count = kx::Failure(describeError(e));
    }
    if (count && ::close(std::exchange(fd, -1)) != 0) {
        count = kx::Failure("cannot write " + options.output + ": " + std::strerror(errno));
    }
    if (count && ::rename(temporary.c_str(), target.c_str()) != 0) {
        count = kx::Failure("cannot put the export in place as " + options.output + ": " +
                            std::strerror(errno));
    }
    if (!count) {
        if (fd >= 0) {
            ::close(fd);
        }
        ::unlink(temporary.c_str());
        fail(ctx, count.error() + keyPathHint(options.key) + " (" + options.output +
                      " was not written)");
        return;
    }
    std::cout << "exported " << count.value() << (count.value() == 1 ? " key" : " keys") << " to "
              << options.output
              << (encoding == kx::RegFileEncoding::Utf16 ? " (UTF-16LE)\n" : " (UTF-8)\n");
}

} // namespace

void runExport(ToolContext& ctx, const ExportOptions& options) {
    if (!requireDevice(ctx)) {
        return;
    }
    if (kx::Result<> selected = kx::selectDevice(ctx.deviceFolder()); !selected) {
        fail(ctx, selected.error());
        return;
    }
    kx::RegFileEncoding encoding = exportEncoding(options);
    if (!toStandardOutput(options)) {
        exportToFile(ctx, options, encoding);
        return;
    }
    std::cout.flush();
    kx::Result<size_t> written =
        writeRegistryTo(STDOUT_FILENO, "the standard output", options, encoding, false);
    if (!written) {
        fail(ctx, written.error() + keyPathHint(options.key));
    }
}

void runImport(ToolContext& ctx, const ImportOptions& options) {
    if (!requireDevice(ctx)) {
        return;
    }
    // A folder, FIFO or device given as the file is an argument given
    // wrongly; the reader itself refuses them too, but never waits on one.
    struct stat st;
    if (::stat(options.file.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        const char* kind = S_ISDIR(st.st_mode)    ? "folder"
                           : S_ISFIFO(st.st_mode) ? "FIFO"
                           : S_ISSOCK(st.st_mode) ? "socket"
                                                  : "device node";
        usageError(ctx, "cannot read " + options.file + ": it is a " + kind +
                            ", not a registry file (nothing was imported)");
        return;
    }
    try {
        if (kx::Result<> selected = kx::selectDevice(ctx.deviceFolder()); !selected) {
            fail(ctx, selected.error());
            return;
        }
        // With --save, the import and its save are one transaction.
        std::optional<kx::RegFileFormat> readWhole;
        kx::Result<kx::RegFileImport> imported = kx::importRegFile(
            options.file, options.replace ? kx::ImportMode::Replace : kx::ImportMode::Merge,
            options.save ? "kestrix-device" : "", &readWhole);
        if (readWhole && readWhole->charset == kx::RegFileCharset::Utf16Le &&
            !readWhole->byteOrderMark) {
            std::cerr << "kestrix-device: note: " << options.file
                      << " is UTF-16LE without a byte-order mark; it was read as UTF-16LE, but "
                         "the desktop registry editor needs the mark (reg export --output "
                         "writes it)\n";
        }
        if (!imported) {
            fail(ctx, imported.error() + " (nothing was imported)");
            return;
        }
        std::cout << "imported " << imported->entries << " entries from " << options.file
                  << (options.replace ? " in place of the live registry"
                                      : " into the live registry");
        if (options.save) {
            std::cout << " and saved it\n";
        } else {
            std::cout << " (not saved: a reboot undoes it; use --save to keep it)\n";
        }
    } catch (const std::exception& e) {
        fail(ctx, describeError(e));
    }
}

void runSaves(ToolContext& ctx) {
    if (!requireDevice(ctx)) {
        return;
    }
    auto listSaves = [&]() -> kx::Result<> {
        KX_TRY(kx::selectDevice(ctx.deviceFolder()));
        std::map<int64_t, std::string> addresses = KX_TRY(recordedAddresses());
        for (const kx::SaveRun& run : KX_TRY(kx::saveRuns())) {
            auto address = addresses.find(run.id);
            std::cout << run.time << "  " << run.program << " (process " << run.pid << ")  "
                      << (address == addresses.end() ? "no driver address" : address->second);
            if (!run.failure.empty()) {
                std::cout << "  FAILED: " << run.failure;
            }
            std::cout << "\n";
        }
        return kx::Result<>::success();
    };
    if (kx::Result<> listed = listSaves(); !listed) {
        fail(ctx, listed.error());
    }
}

} // namespace kxtool
