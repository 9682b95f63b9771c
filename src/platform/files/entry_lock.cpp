#include "files/entry_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kx {

EntryLock::EntryLock(int folderFd, const std::string& name, bool followLink, bool isFolder) {
    if (isFolder) {
        return; // its files are checked one by one
    }
    // Opened only to hold the lock; O_NONBLOCK keeps a FIFO from blocking.
    m_fd = ::openat(folderFd, name.c_str(),
                    O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (followLink ? 0 : O_NOFOLLOW));
    if (m_fd < 0) {
        // Nothing to lock (gone, not readable on the host, or a link put
        // where the look-up found a file): no handle of the platform can
        // have it open either.
        return;
    }
    struct stat st;
    if (followLink && (::fstat(m_fd, &st) != 0 || S_ISDIR(st.st_mode))) {
        // A folder has no handles; its files are checked one by one.
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    int rc;
    do {
        rc = ::flock(m_fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    m_busy = rc != 0 && errno == EWOULDBLOCK;
}

EntryLock::~EntryLock() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

} // namespace kx
