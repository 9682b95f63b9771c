#include "registry/registry_vfs.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>
#include <string>
#include <string_view>

namespace kx {

namespace {

constexpr const char* kName = "kestrix-registry";

sqlite3_vfs* host = nullptr;
sqlite3_vfs layer;

thread_local std::string refusedFile;

// What a file that is not a regular one is, in a few words.
const char* kindOf(mode_t mode) {
    if (S_ISLNK(mode)) {
        return "a symbolic link";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device node";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "not a regular file";
}

int refuse(const char* path, const std::string& what) {
    refusedFile = std::string(path) + " is " + what +
                  ", not a file of the registry's own: it was neither read nor written. "
                  "Remove it or put a regular file of its own in its place";
    errno = EACCES;
    return -1;
}

bool readOnlyWithoutCreating(int flags) {
    return (flags & O_ACCMODE) == O_RDONLY && !(flags & O_CREAT);
}

// Whether SQLite may be opening a folder to sync it: read-only, and not by
// the name of a file it keeps beside a database.
bool mayBeFolder(const char* path, int flags) {
    std::string_view name = path;
    for (std::string_view suffix : {"-journal", "-wal", "-shm"}) {
        if (name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix) {
            return false;
        }
    }
    return readOnlyWithoutCreating(flags);
}

// SQLite's only way into the host's open(2) for the registry's files. A
// folder is opened read-only to sync it; that one may be named through a
// link, since nothing is written through it.
int guardedOpen(const char* path, int flags, int mode) {
    if (std::strcmp(path, "/dev/urandom") == 0) {
        return ::open(path, flags, mode);
    }
    struct stat named {};
    if (::lstat(path, &named) == 0 && !S_ISREG(named.st_mode) &&
        !((S_ISDIR(named.st_mode) || S_ISLNK(named.st_mode)) && mayBeFolder(path, flags))) {
        return refuse(path, kindOf(named.st_mode));
    }
    // Not following a link, and not waiting for a FIFO's other end, also
    // when something took the name since it was looked at.
    int fd = ::open(path, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0 && errno == ELOOP && mayBeFolder(path, flags)) {
        fd = ::open(path, flags | O_DIRECTORY | O_CLOEXEC, mode);
        if (fd < 0) {
            return refuse(path, "a symbolic link");
        }
        return fd;
    }
    if (fd < 0) {
        return errno == ELOOP ? refuse(path, "a symbolic link") : -1;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    std::string problem;
    if (S_ISDIR(opened.st_mode)) {
        if (!mayBeFolder(path, flags)) {
            problem = kindOf(opened.st_mode);
        }
    } else if (!S_ISREG(opened.st_mode)) {
        problem = kindOf(opened.st_mode);
    } else if (opened.st_nlink > 1) {
        problem = "a hard link (one of " + std::to_string(opened.st_nlink) +
                  " names of the same file, the others possibly outside the device)";
    }
    if (!problem.empty()) {
        ::close(fd);
        return refuse(path, problem);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Makes the name of a file just made in `file`'s folder durable.
void syncFolderOf(const char* file) {
    std::string folder = file;
    size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

int openFile(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    bool log = (flags & SQLITE_OPEN_WAL) && (flags & SQLITE_OPEN_CREATE) && name;
    if (log && ::access(name, F_OK) == 0) {
        int rc = host->xOpen(host, name, file, flags & ~SQLITE_OPEN_CREATE, outFlags);
        // Gone since it was looked at: made anew below.
        if ((rc & 0xff) != SQLITE_CANTOPEN || !refusedFile.empty()) {
            return rc;
        }
    }
    int rc = host->xOpen(host, name, file, flags, outFlags);
    // A log made now, by whichever process, has its name made durable at
    // once: a later process opens it as one that exists and syncs only the
    // log itself.
    if (log && rc == SQLITE_OK) {
        syncFolderOf(name);
    }
    return rc;
}

} // namespace

const char* registryVfs() {
    static std::once_flag registered;
    std::call_once(registered, [] {
        host = sqlite3_vfs_find("unix");
        // Every file the host layer opens goes through the guard, the ones it
        // names itself (log, index, journal) included.
        host->xSetSystemCall(host, "open", reinterpret_cast<sqlite3_syscall_ptr>(guardedOpen));
        layer = *host;
        layer.zName = kName;
        layer.pNext = nullptr;
        layer.xOpen = openFile;
        sqlite3_vfs_register(&layer, 0);
    });
    return kName;
}

std::string takeRefusedFile() {
    return std::exchange(refusedFile, std::string());
}

} // namespace kx
