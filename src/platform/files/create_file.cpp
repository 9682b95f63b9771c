// CreateFileW: opening and creating files of the device.
//
// Sharing follows the platform's rules exactly, between the handles of this
// process (share_registry.h) and between processes (share_locks.h). Each
// handle that reads or writes also holds a whole-file advisory lock on its
// descriptor (exclusive when it shares nothing, shared otherwise), so that
// no process deletes or renames a file that is open (entry_lock.h).
//
// Nothing outside the device is ever opened: a symbolic link that leads out
// of the root is not found, the file actually opened is checked to lie in
// the root, and a file with more than one hard link (which the target's file
// system cannot have; the other name may be anywhere on the host) is never
// opened for writing. Only regular files are opened: a FIFO, a device node
// or a socket (none of which the target's file system has) is refused, and
// opening never waits for the other end of a FIFO.
#include <windows.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "files/device_path.h"
#include "common/fault_injection.h"
#include "files/handle_table.h"
#include "files/host_error.h"
#include "files/open_file.h"
#include "files/share_locks.h"

namespace {

using kx::ResolvedPath;

bool isTruncating(DWORD disposition) {
    return disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
}

// Whether the file or folder behind a descriptor lies inside the root, as
// resolution found it.
bool openedInsideRoot(int fd, const std::filesystem::path& root) {
    // Read straight into a buffer of the longest path: asking the link's
    // size first would cost a request more.
    char target[PATH_MAX];
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    ssize_t length = ::readlink(self.c_str(), target, sizeof target);
    if (length <= 0 || size_t(length) >= sizeof target || root.empty()) {
        return false;
    }
    const std::filesystem::path opened(std::string(target, size_t(length)));
    auto [rootEnd, openedAt] =
        std::mismatch(root.begin(), root.end(), opened.begin(), opened.end());
    return rootEnd == root.end();
}

// Whether the name in the folder still leads to the file that was opened.
bool stillNamed(int folder, const char* name, const struct stat& opened) {
    struct stat now;
    return ::fstatat(folder, name, &now, 0) == 0 && now.st_dev == opened.st_dev &&
           now.st_ino == opened.st_ino;
}

int hostOpenMode(bool read, bool write) {
    if (read && write) {
        return O_RDWR;
    }
    return write ? O_WRONLY : O_RDONLY;
}

// One attempt; *raced set means that the name changed under it (the file
// appeared between the look-up and the creation, or was deleted or replaced
// before it was locked), so the caller tries again.
DWORD openOnce(LPCWSTR lpFileName, DWORD access, DWORD share, DWORD disposition, DWORD attributes,
               HANDLE* out, bool* raced) {
    kx::Result<ResolvedPath> resolved = kx::resolveDevicePath(lpFileName);
    if (!resolved) {
        return resolved.code();
    }
    const ResolvedPath& r = resolved.value();
    if (r.isDirectory) {
        return ERROR_ACCESS_DENIED;
    }
    bool creates = !r.exists && disposition != OPEN_EXISTING && disposition != TRUNCATE_EXISTING;
    bool truncates = r.exists && isTruncating(disposition);
    if (r.exists && disposition == CREATE_NEW) {
        return ERROR_FILE_EXISTS;
    }
    if (!r.exists && !creates) {
        return ERROR_FILE_NOT_FOUND;
    }
    bool writes = (access & GENERIC_WRITE) || creates || truncates;
    if (writes &&
        kx::faultApplies(kx::FaultKind::WriteProtect, r.devicePath, kx::canonicalDevicePath)) {
        return ERROR_ACCESS_DENIED;
    }
    // The file is opened in the held handle of its folder, which the
    // look-up reached from the root without following a link out of it, so
    // that no folder on the way can be swapped for a link between the
    // look-up and the open. The name itself is followed only when the
    // look-up found a link (leading inside the root; checked again after the
    // open).
    const int folder = r.folderFd();
    const char* name = r.hostName.c_str();
    // The names of a watched folder as the look-up saw them: when no notice
    // but that of this open's own making comes for the folder before the
    // file is locked, the name still stands for the file opened. A name
    // that is a link depends on other folders as well.
    const std::optional<uint64_t> namesBefore =
        r.isLink ? std::nullopt : kx::watchedState(*r.folderHandle, false);

    // O_NONBLOCK only keeps the open of a FIFO from waiting for its other
    // end; it changes nothing for the regular files that are kept open.
    // A handle that only writes is opened for reading as well when the host
    // allows it, so that its own descriptor can hold its share markers (the
    // handle's access is checked by the file services, not by the host).
    const bool hostWrites = (access & GENERIC_WRITE) || truncates;
    bool fdReads = true;
    auto openWith = [&](bool reads) {
        int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY | hostOpenMode(reads, hostWrites);
        if (creates) {
            // O_EXCL never follows a symbolic link, so a new file is made
            // right here and nowhere else.
            return ::openat(folder, name, flags | O_CREAT | O_EXCL, 0666);
        }
        return ::openat(folder, name, flags | (r.isLink ? 0 : O_NOFOLLOW));
    };
    int fd = openWith(fdReads);
    if (fd < 0 && errno == EACCES && fdReads && !(access & GENERIC_READ)) {
        fdReads = false;
        fd = openWith(false);
    }
    if (creates && fd < 0 && errno == EEXIST) {
        *raced = true;
        return ERROR_FILE_EXISTS;
    }
    if (fd < 0) {
        // ENXIO: a FIFO opened for writing that nobody reads. ELOOP: a link
        // put where the look-up found a file.
        if (errno == ELOOP) {
            *raced = true;
            return ERROR_FILE_NOT_FOUND;
        }
        return errno == ENXIO ? DWORD(ERROR_ACCESS_DENIED)
                              : kx::errorFromErrno(errno, ERROR_ACCESS_DENIED);
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return ERROR_ACCESS_DENIED;
    }
    if (r.isLink && !openedInsideRoot(fd, r.rootFolder())) {
        // A link changed to lead out of the root after it was looked up.
        ::close(fd);
        return ERROR_FILE_NOT_FOUND;
    }
    // A file without any write permission bit is the platform's read-only
    // file; checked here so that it holds for root as well. A file with a
    // second name (which the target's file system cannot have; the other
    // name may be anywhere on the host) is never written either.
    if (writes && !creates && ((st.st_mode & 0222) == 0 || st.st_nlink > 1)) {
        ::close(fd);
        return ERROR_ACCESS_DENIED;
    }
    auto file = std::make_shared<kx::OpenFile>(fd, access, share, kx::FileId{st.st_dev, st.st_ino},
                                               r.devicePath);
    auto undoCreate = [&] {
        if (creates) {
            ::unlinkat(folder, name, 0);
        }
    };
    if (!file->registerShare()) {
        undoCreate();
        return ERROR_SHARING_VIOLATION;
    }
    if (access != 0 && ::flock(fd, (share == 0 ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        int err = errno;
        undoCreate();
        return err == EWOULDBLOCK ? DWORD(ERROR_SHARING_VIOLATION)
                                  : kx::errorFromErrno(err, ERROR_ACCESS_DENIED);
    }
    int lockFd = -1;
    if (DWORD refused = kx::takeShareMarkers(fd, fdReads, access, share, &lockFd);
        refused != ERROR_SUCCESS) {
        undoCreate();
        return refused;
    }
    file->keepLockDescriptor(lockFd);
    const bool unchangedSince = namesBefore && kx::namesAsBefore(*r.folderHandle, *namesBefore,
                                                                 creates ? &r.hostName : nullptr);
    if (!unchangedSince && !stillNamed(folder, name, st)) {
        // Deleted or replaced between the open and the lock: the name now
        // stands for another file, or for none.
        *raced = true;
        return ERROR_FILE_NOT_FOUND;
    }
    if (truncates && ::ftruncate(fd, 0) != 0) {
        return kx::errorFromErrno(errno, ERROR_WRITE_FAULT);
    }
    if (creates && (attributes & FILE_ATTRIBUTE_READONLY)) {
        ::fchmod(fd, 0444);
    }
    *out = kx::HandleTable::instance().insert(file);
    bool existed = r.exists && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS);
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return ERROR_SUCCESS;
}

} // namespace

HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
    // Security attributes and template files mean nothing on the target.
    UNREFERENCED_PARAMETER(lpSecurityAttributes);
    UNREFERENCED_PARAMETER(hTemplateFile);
    HANDLE result = INVALID_HANDLE_VALUE;
    kx::runService([&]() -> DWORD {
        if (!lpFileName) {
            return ERROR_INVALID_PARAMETER;
        }
        if ((dwDesiredAccess & ~(GENERIC_READ | GENERIC_WRITE)) != 0 ||
            (dwShareMode & ~DWORD(FILE_SHARE_READ | FILE_SHARE_WRITE)) != 0) {
            return ERROR_INVALID_PARAMETER;
        }
        if (dwCreationDisposition < CREATE_NEW || dwCreationDisposition > TRUNCATE_EXISTING) {
            return ERROR_INVALID_PARAMETER;
        }
        if (dwCreationDisposition == TRUNCATE_EXISTING && !(dwDesiredAccess & GENERIC_WRITE)) {
            return ERROR_INVALID_PARAMETER;
        }
        DWORD error = ERROR_SUCCESS;
        for (int attempt = 0; attempt < 2; ++attempt) {
            bool raced = false;
            error = openOnce(lpFileName, dwDesiredAccess, dwShareMode, dwCreationDisposition,
                             dwFlagsAndAttributes, &result, &raced);
            if (!raced) {
                break;
            }
        }
        return error;
    });
    return result;
}
