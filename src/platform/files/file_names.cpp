// DeleteFileW and MoveFileW: removing and renaming entries of the device.
//
// A file that a handle reading or writing it has open, in this process or
// another, keeps its name: both fail with ERROR_SHARING_VIOLATION and change
// nothing. A handle opened without access does not hold the name.
//
// The target's storage commits a folder's entries with each completed call,
// so a rename that has returned survives a power cut. The host's file system
// only promises that once the folder itself is synced, so MoveFileW syncs
// the folder that holds the new name before it returns. The deletes that a
// careful replace makes before its rename are in the same folder and become
// durable with that sync; DeleteFileW alone does not sync.
#include <windows.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "common/utf.h"
#include "files/device_path.h"
#include "files/entry_lock.h"
#include "common/event_sink.h"
#include "common/fault_injection.h"
#include "files/host_error.h"
#include "files/share_registry.h"

namespace {

// The status of a resolved entry; a symbolic link's target's (the device
// sees a link as its target). False when it is gone.
bool statusOf(const kx::ResolvedPath& r, struct stat& st) {
    if (r.status && !r.isLink) {
        st = *r.status;
        return true;
    }
    return ::fstatat(r.folderFd(), r.hostName.c_str(), &st, 0) == 0;
}

// Whether a handle of this process reads or writes the entry (other
// processes' handles are seen through EntryLock).
bool isOpenHere(const kx::ResolvedPath& r) {
    struct stat st;
    return statusOf(r, st) &&
           kx::ShareRegistry::instance().isInUse(kx::FileId{st.st_dev, st.st_ino});
}

// Makes the entries of a held folder durable.
DWORD syncFolder(const kx::ResolvedPath& r) {
    if (::fsync(r.folderFd()) == 0) {
        return ERROR_SUCCESS;
    }
    if (errno != EBADF) {
        return kx::errorFromErrno(errno, ERROR_WRITE_FAULT);
    }
    // A folder held only for look-ups (it cannot be read on the host).
    int fd = ::openat(r.folderFd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return kx::errorFromErrno(errno, ERROR_WRITE_FAULT);
    }
    int rc = ::fsync(fd);
    int saved = errno;
    ::close(fd);
    return rc == 0 ? DWORD(ERROR_SUCCESS) : kx::errorFromErrno(saved, ERROR_WRITE_FAULT);
}

bool sameFolder(const kx::ResolvedPath& a, const kx::ResolvedPath& b) {
    return a.folderHandle->device() == b.folderHandle->device() &&
           a.folderHandle->inode() == b.folderHandle->inode();
}

// The last component of a path as it was written.
std::u16string_view givenLeaf(std::u16string_view path) {
    while (!path.empty() && (path.back() == u'\\' || path.back() == u'/')) {
        path.remove_suffix(1);
    }
    size_t cut = path.find_last_of(u"\\/");
    return cut == std::u16string_view::npos ? path : path.substr(cut + 1);
}

} // namespace

BOOL DeleteFileW(LPCWSTR lpFileName) {
    DWORD error = kx::runService([&]() -> DWORD {
        if (!lpFileName) {
            return ERROR_PATH_NOT_FOUND; // no name leads to no folder
        }
        kx::Result<kx::ResolvedPath> resolved = kx::resolveDevicePath(lpFileName);
        if (!resolved) {
            return resolved.code();
        }
        const kx::ResolvedPath& r = resolved.value();
        if (!r.exists) {
            return ERROR_FILE_NOT_FOUND;
        }
        // One status of the file answers both whether it is read-only and
        // whether a handle of this process has it open.
        struct stat st;
        const bool found = statusOf(r, st);
        const bool readOnly = found && !S_ISDIR(st.st_mode) && (st.st_mode & 0222) == 0;
        if (r.isDirectory || readOnly ||
            kx::faultApplies(kx::FaultKind::WriteProtect, r.devicePath, kx::canonicalDevicePath)) {
            return ERROR_ACCESS_DENIED;
        }
        if (found && kx::ShareRegistry::instance().isInUse(kx::FileId{st.st_dev, st.st_ino})) {
            return ERROR_SHARING_VIOLATION;
        }
        kx::EntryLock held(r.folderFd(), r.hostName, r.isLink, false);
        if (held.busy()) {
            return ERROR_SHARING_VIOLATION;
        }
        if (::unlinkat(r.folderFd(), r.hostName.c_str(), 0) != 0) {
            return kx::errorFromErrno(errno, ERROR_ACCESS_DENIED);
        }
        kx::reportEvent(kx::FileDeleted{kx::toUtf8(r.devicePath)});
        return ERROR_SUCCESS;
    });
    return error == ERROR_SUCCESS;
}

BOOL MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName) {
    DWORD error = kx::runService([&]() -> DWORD {
        if (!lpExistingFileName || !lpNewFileName) {
            return ERROR_INVALID_PARAMETER;
        }
        kx::Result<kx::ResolvedPath> resolvedFrom = kx::resolveDevicePath(lpExistingFileName);
        if (!resolvedFrom) {
            return resolvedFrom.code();
        }
        const kx::ResolvedPath& from = resolvedFrom.value();
        if (!from.exists) {
            return ERROR_FILE_NOT_FOUND;
        }
        kx::Result<kx::ResolvedPath> resolvedTo = kx::resolveDevicePath(lpNewFileName);
        if (!resolvedTo) {
            return resolvedTo.code();
        }
        const kx::ResolvedPath& to = resolvedTo.value();
        if (from.isRoot || to.isRoot) {
            return ERROR_ACCESS_DENIED;
        }
        if (kx::faultApplies(kx::FaultKind::WriteProtect, from.devicePath,
                             kx::canonicalDevicePath) ||
            kx::faultApplies(kx::FaultKind::WriteProtect, to.devicePath, kx::canonicalDevicePath)) {
            return ERROR_ACCESS_DENIED;
        }
        bool sameEntry = to.exists && from.folderHandle->device() == to.folderHandle->device() &&
                         from.folderHandle->inode() == to.folderHandle->inode() &&
                         from.hostName == to.hostName;
        if (to.exists && !sameEntry) {
            return ERROR_ALREADY_EXISTS;
        }
        if (isOpenHere(from)) {
            return ERROR_SHARING_VIOLATION;
        }
        kx::EntryLock held(from.folderFd(), from.hostName, from.isLink, from.isDirectory);
        if (held.busy()) {
            return ERROR_SHARING_VIOLATION;
        }
        if (sameEntry) {
            // A change of case only: the entry takes the name as written.
            std::u16string_view leaf = givenLeaf(lpNewFileName);
            if (leaf == u"." || leaf == u"..") {
                return ERROR_ACCESS_DENIED;
            }
            if (::renameat(from.folderFd(), from.hostName.c_str(), to.folderFd(),
                           kx::toUtf8(leaf).c_str()) != 0) {
                return kx::errorFromErrno(errno, ERROR_ACCESS_DENIED);
            }
            std::u16string renamed = to.devicePath.substr(0, to.devicePath.size() - to.name.size());
            kx::reportEvent(kx::FileRenamed{kx::toUtf8(from.devicePath),
                                            kx::toUtf8(renamed + std::u16string(leaf))});
            return syncFolder(to);
        }
        // Never replaces an entry that appeared since the look-up.
        if (::renameat2(from.folderFd(), from.hostName.c_str(), to.folderFd(), to.hostName.c_str(),
                        RENAME_NOREPLACE) != 0) {
            return errno == EEXIST ? DWORD(ERROR_ALREADY_EXISTS)
                                   : kx::errorFromErrno(errno, ERROR_ACCESS_DENIED);
        }
        kx::reportEvent(kx::FileRenamed{kx::toUtf8(from.devicePath), kx::toUtf8(to.devicePath)});
        // A move between folders changes both.
        DWORD synced = syncFolder(to);
        if (synced == ERROR_SUCCESS && !sameFolder(from, to)) {
            synced = syncFolder(from);
        }
        return synced;
    });
    return error == ERROR_SUCCESS;
}
