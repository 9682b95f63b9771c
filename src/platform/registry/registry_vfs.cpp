#include "registry/registry_vfs.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <mutex>
#include <string>

namespace kx {

namespace {

constexpr const char* kName = "kestrix-registry";

sqlite3_vfs* host = nullptr;
sqlite3_vfs layer;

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
        if ((rc & 0xff) != SQLITE_CANTOPEN) {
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
        host = sqlite3_vfs_find(nullptr);
        layer = *host;
        layer.zName = kName;
        layer.pNext = nullptr;
        layer.xOpen = openFile;
        sqlite3_vfs_register(&layer, 0);
    });
    return kName;
}

} // namespace kx
