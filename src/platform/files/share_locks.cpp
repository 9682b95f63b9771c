#include "files/share_locks.h"

#include <windows.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace kx {

namespace {

// Marker bytes, at the very end of the offsets a file can have.
constexpr off_t kMarkers = INT64_MAX - 8;
constexpr off_t kReading = kMarkers + 0;
constexpr off_t kWriting = kMarkers + 1;
constexpr off_t kDenyRead = kMarkers + 2;
constexpr off_t kDenyWrite = kMarkers + 3;

bool holdMarker(int fd, off_t byte) {
    struct flock lock = {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    while (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

// Whether a descriptor other than `fd` holds the marker.
bool heldElsewhere(int fd, off_t byte) {
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    while (::fcntl(fd, F_OFD_GETLK, &lock) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return lock.l_type != F_UNLCK;
}

// A descriptor that can hold shared locks on the file: `fd` itself when it
// reads, otherwise a new read-only one of the same file.
int readableDescriptor(int fd, bool* isNew) {
    int mode = ::fcntl(fd, F_GETFL);
    *isNew = false;
    if (mode >= 0 && (mode & O_ACCMODE) != O_WRONLY) {
        return fd;
    }
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    int reader = ::open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    *isNew = reader >= 0;
    return reader;
}

} // namespace

DWORD takeShareMarkers(int fd, DWORD access, DWORD share, int* lockFd) {
    *lockFd = -1;
    if (access == 0) {
        return ERROR_SUCCESS; // a handle without access takes no part in sharing
    }
    bool isNew = false;
    int holder = readableDescriptor(fd, &isNew);
    if (holder < 0) {
        // A file this process may write but not read: only the coarser
        // whole-file lock of the handle guards it.
        return ERROR_SUCCESS;
    }
    bool reads = access & GENERIC_READ;
    bool writes = access & GENERIC_WRITE;
    bool deniesRead = !(share & FILE_SHARE_READ);
    bool deniesWrite = !(share & FILE_SHARE_WRITE);
    bool held = (!reads || holdMarker(holder, kReading)) &&
                (!writes || holdMarker(holder, kWriting)) &&
                (!deniesRead || holdMarker(holder, kDenyRead)) &&
                (!deniesWrite || holdMarker(holder, kDenyWrite));
    bool conflict = !held || (reads && heldElsewhere(holder, kDenyRead)) ||
                    (writes && heldElsewhere(holder, kDenyWrite)) ||
                    (deniesRead && heldElsewhere(holder, kReading)) ||
                    (deniesWrite && heldElsewhere(holder, kWriting));
    if (conflict) {
        struct flock unlock = {};
        unlock.l_type = F_UNLCK;
        unlock.l_whence = SEEK_SET;
        unlock.l_start = kMarkers;
        unlock.l_len = 4;
        ::fcntl(holder, F_OFD_SETLK, &unlock);
        if (isNew) {
            ::close(holder);
        }
        return ERROR_SHARING_VIOLATION;
    }
    *lockFd = isNew ? holder : -1;
    return ERROR_SUCCESS;
}

} // namespace kx
