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

// Takes shared locks on the marker bytes [first, first + count).
bool holdMarkers(int fd, off_t first, off_t count) {
    struct flock lock = {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = first;
    lock.l_len = count;
    while (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

// Whether a descriptor other than `fd` holds any of the markers
// [first, first + count).
bool heldElsewhere(int fd, off_t first, off_t count = 1) {
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = first;
    lock.l_len = count;
    while (::fcntl(fd, F_OFD_GETLK, &lock) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return lock.l_type != F_UNLCK;
}

// A descriptor that can hold shared locks on the file: `fd` itself when it
// reads, otherwise a new read-only one of the same file.
int readableDescriptor(int fd, bool fdReads, bool* isNew) {
    *isNew = false;
    if (fdReads) {
        return fd;
    }
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    int reader = ::open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    *isNew = reader >= 0;
    return reader;
}

} // namespace

DWORD takeShareMarkers(int fd, bool fdReads, DWORD access, DWORD share, int* lockFd) {
    *lockFd = -1;
    if (access == 0) {
        return ERROR_SUCCESS; // a handle without access takes no part in sharing
    }
    bool isNew = false;
    int holder = readableDescriptor(fd, fdReads, &isNew);
    if (holder < 0) {
        // A file this process may write but not read: only the coarser
        // whole-file lock of the handle guards it.
        return ERROR_SUCCESS;
    }
    bool reads = access & GENERIC_READ;
    bool writes = access & GENERIC_WRITE;
    bool deniesRead = !(share & FILE_SHARE_READ);
    bool deniesWrite = !(share & FILE_SHARE_WRITE);
    // The markers in order, each run of neighbours taken in one request.
    const bool wanted[4] = {reads, writes, deniesRead, deniesWrite};
    bool held = true;
    for (off_t at = 0; at < 4 && held;) {
        if (!wanted[at]) {
            ++at;
            continue;
        }
        off_t end = at;
        while (end < 4 && wanted[end]) {
            ++end;
        }
        held = holdMarkers(holder, kMarkers + at, end - at);
        at = end;
    }
    // A handle that shares nothing conflicts with every other handle that
    // has access, each of which holds its reading or writing marker: one
    // look at both answers for it.
    bool conflict;
    if (deniesRead && deniesWrite) {
        conflict = !held || heldElsewhere(holder, kReading, 2);
    } else {
        conflict = !held || (reads && heldElsewhere(holder, kDenyRead)) ||
                   (writes && heldElsewhere(holder, kDenyWrite)) ||
                   (deniesRead && heldElsewhere(holder, kReading)) ||
                   (deniesWrite && heldElsewhere(holder, kWriting));
    }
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
