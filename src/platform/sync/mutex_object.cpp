#include "sync/mutex_object.h"

#include <windows.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <map>
#include <thread>

#include "common/device.h"
#include "common/own_process.h"
#include "files/host_error.h"

namespace kx {

namespace {

using Clock = std::chrono::steady_clock;

// Byte ranges of the rendezvous file: the owner holds a write lock on the
// first byte; every process with a handle holds a read lock on the second,
// so the first to open the name can tell that it made the object.
constexpr off_t kOwnerByte = 0;
constexpr off_t kPresenceByte = 1;

// Open-file-description locks: per descriptor, not per process, released
// when the descriptor is closed or the process ends.
bool setLock(int fd, short type, off_t byte, bool wait) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    for (;;) {
        if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0) {
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

// "mutex-" and a 64-bit FNV-1a hash of the name's code units: any name gives
// a valid host file name, and names differing only in case stay apart.
std::string fileNameOf(const std::u16string& name) {
    uint64_t hash = 14695981039346656037ull;
    for (char16_t unit : name) {
        for (int shift : {0, 8}) {
            hash ^= uint8_t(unit >> shift);
            hash *= 1099511628211ull;
        }
    }
    char text[32];
    std::snprintf(text, sizeof text, "mutex-%016llx", static_cast<unsigned long long>(hash));
    return text;
}

Failure lockFileFailure(int err, const std::filesystem::path& what, const char* why) {
    return Failure("mutex " + what.string() + ": " + why + ": " + std::strerror(err),
                   errorFromErrno(err, ERROR_ACCESS_DENIED));
}

// The objects folder, opened once for the process and kept, so that each
// named mutex opened costs no lookup of the device folder: it must be a
// folder itself (O_NOFOLLOW on the last component; made when missing).
// Called with the named objects' lock held.
class ObjectsFolder {
public:
    ~ObjectsFolder() { forget(); }

    // The folder's descriptor for `folder`, opened unless it is the one held.
    Result<int> open(const std::filesystem::path& folder) {
        if (m_fd >= 0 && m_path == folder) {
            return Result<int>::success(m_fd);
        }
        forget();
        constexpr int kFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        // The current device's folder as its start-up check opened it, the
        // same way.
        int dir = folder == currentDevice().objectsDir()
                      ? currentDevice().takeChecked(Device::Checked::Objects)
                      : -1;
        if (dir < 0) {
            dir = ::open(folder.c_str(), kFolder);
        }
        if (dir < 0 && errno == ENOENT) {
            if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
                return lockFileFailure(errno, folder, "cannot make the folder");
            }
            dir = ::open(folder.c_str(), kFolder);
        }
        if (dir < 0) {
            // ELOOP or ENOTDIR: a symbolic link or a file stands there.
            return lockFileFailure(errno, folder, "is not a folder of the device");
        }
        m_fd = dir;
        m_path = folder;
        return Result<int>::success(m_fd);
    }
    // Whether the folder held is the one opened now (not one opened anew).
    bool held(const std::filesystem::path& folder) const { return m_fd >= 0 && m_path == folder; }
    void forget() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = -1;
        m_path.clear();
    }

private:
    int m_fd = -1;
    std::filesystem::path m_path;
};

// A lock file whose last handle in this process was closed, kept open with
// its locks dropped: a named mutex opened again by the same name takes it
// up when the name still leads to it, for a status request instead of an
// open and one.
struct IdleLockFile {
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
};
// Lock files kept idle at most; past it they are closed.
constexpr size_t kMostIdleLockFiles = 16;

// The lock file `name` in the objects folder `dir`, reached without
// following a link out of the device folder: a regular file with no other
// name, so that nothing outside the device is ever created or locked. One
// that is made here is such a file; one that was there is looked at. Fails
// with `folderGone` set when the folder itself has been removed.
Result<int> openLockFileIn(int dir, const std::filesystem::path& folder, const std::string& name,
                           bool& folderGone, IdleLockFile& identity) {
    folderGone = false;
    // O_NONBLOCK: a FIFO planted here is refused below, never waited on.
    constexpr int kLockFile = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    for (;;) {
        int fd = ::openat(dir, name.c_str(), kLockFile);
        if (fd >= 0) {
            struct stat st;
            if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
                ::close(fd);
                return lockFileFailure(EACCES, folder / name,
                                       "not a lock file (a link or a special file stands there)");
            }
            identity.device = st.st_dev;
            identity.inode = st.st_ino;
            return Result<int>::success(fd);
        }
        if (errno != ENOENT) {
            return lockFileFailure(errno, folder / name, "cannot open the lock file");
        }
        fd = ::openat(dir, name.c_str(), kLockFile | O_CREAT | O_EXCL, 0666);
        if (fd >= 0) {
            return Result<int>::success(fd);
        }
        // EEXIST: made by another process meanwhile; that one is opened.
        if (errno != EEXIST) {
            folderGone = errno == ENOENT;
            return lockFileFailure(errno, folder / name, "cannot open the lock file");
        }
    }
}

// The lock file `name` in the objects folder of the device, through the
// folder held for the process; when that folder has been removed since, the
// one now at its place is opened.
Result<int> openLockFile(ObjectsFolder& objects, const std::filesystem::path& folder,
                         const std::string& name, IdleLockFile& identity) {
    const bool wasHeld = objects.held(folder);
    int dir = KX_TRY(objects.open(folder));
    bool folderGone = false;
    Result<int> opened = openLockFileIn(dir, folder, name, folderGone, identity);
    if (!opened && wasHeld && folderGone) {
        objects.forget();
        dir = KX_TRY(objects.open(folder));
        opened = openLockFileIn(dir, folder, name, folderGone, identity);
    }
    return opened;
}

struct NamedObjects {
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<MutexObject>> byFile;
    std::map<std::string, IdleLockFile> idle;
    pid_t owner = 0; // the process the maps belong to
    ObjectsFolder folder;

    // In a child made by fork, the parent's objects and its lock files'
    // descriptors (which share the parent's locks) are the parent's: the
    // child lets go of its copies and opens its own.
    void takeOverAfterFork() {
        if (owner == ownProcessId()) {
            return;
        }
        byFile.clear();
        for (const auto& [file, kept] : idle) {
            ::close(kept.fd);
        }
        idle.clear();
        owner = ownProcessId();
    }

    // The idle lock file `name` in the folder `dir` when the name still
    // leads to it, a regular file with no other name; -1 otherwise.
    int takeIdle(const std::string& file, int dir, const std::string& name,
                 IdleLockFile& identity) {
        auto it = idle.find(file);
        if (it == idle.end()) {
            return -1;
        }
        const IdleLockFile kept = it->second;
        idle.erase(it);
        struct stat st;
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_nlink == 1 && st.st_dev == kept.device && st.st_ino == kept.inode) {
            identity = kept;
            return kept.fd;
        }
        ::close(kept.fd);
        return -1;
    }
};

// Kept to the process's end, when its descriptors close with it.
NamedObjects& namedObjects() {
    static NamedObjects* objects = new NamedObjects;
    return *objects;
}

} // namespace

MutexObject::~MutexObject() {
    if (m_fd < 0) {
        return;
    }
    NamedObjects& objects = namedObjects();
    std::lock_guard<std::mutex> guard(objects.mutex);
    // A copy inherited through fork shares its locks with the parent: only
    // the process that opened it drops them. A lock file made here, whose
    // identity was not asked for, is closed.
    if (m_process == ownProcessId() && objects.owner == m_process && m_inode != 0 &&
        objects.idle.size() < kMostIdleLockFiles && objects.idle.count(m_file) == 0) {
        struct flock unlock = {};
        unlock.l_type = F_UNLCK;
        unlock.l_whence = SEEK_SET;
        unlock.l_start = kOwnerByte;
        unlock.l_len = 2;
        if (::fcntl(m_fd, F_OFD_SETLK, &unlock) == 0) {
            objects.idle[m_file] = IdleLockFile{m_fd, m_device, m_inode};
            return;
        }
    }
    ::close(m_fd); // drops both locks
}

Result<NamedMutex> MutexObject::openNamed(const std::u16string& name) {
    std::filesystem::path folder = currentDevice().objectsDir();
    std::filesystem::path file = folder / fileNameOf(name);
    NamedObjects& objects = namedObjects();
    std::lock_guard<std::mutex> guard(objects.mutex);
    // A forked child opens its own objects, never its parent's.
    objects.takeOverAfterFork();
    const std::string key = file.string();
    if (auto known = objects.byFile[key].lock()) {
        return Result<NamedMutex>::success(NamedMutex{known, true});
    }
    const std::string fileName = file.filename().string();
    IdleLockFile identity;
    int fd = -1;
    if (Result<int> dir = objects.folder.open(folder)) {
        fd = objects.takeIdle(key, dir.value(), fileName, identity);
    }
    if (fd < 0) {
        fd = KX_TRY(openLockFile(objects.folder, folder, fileName, identity));
    }
    // The first holder makes the object; it then shares presence like the rest.
    bool existed = !setLock(fd, F_WRLCK, kPresenceByte, false);
    if (!setLock(fd, F_RDLCK, kPresenceByte, true)) {
        int err = errno;
        ::close(fd);
        return lockFileFailure(err, file, "cannot lock the lock file");
    }
    auto object = std::make_shared<MutexObject>();
    object->m_fd = fd;
    object->m_file = key;
    object->m_process = ownProcessId();
    object->m_device = identity.device;
    object->m_inode = identity.inode;
    objects.byFile[key] = object;
    return Result<NamedMutex>::success(NamedMutex{object, existed});
}

bool MutexObject::acquire(DWORD milliseconds) {
    auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    std::unique_lock<std::mutex> lock(m_mutex);
    std::thread::id self = std::this_thread::get_id();
    if (m_owner == self) {
        ++m_count;
        return true;
    }
    auto free = [&] { return m_owner == std::thread::id(); };
    if (milliseconds == INFINITE) {
        m_released.wait(lock, free);
    } else if (!m_released.wait_until(lock, deadline, free)) {
        return false;
    }
    // Claimed within the process; now across processes, outside the lock so
    // that other threads are not held up by the wait.
    m_owner = self;
    lock.unlock();
    DWORD left = milliseconds;
    if (milliseconds != INFINITE) {
        auto remaining =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        left = remaining.count() > 0 ? DWORD(remaining.count()) : 0;
    }
    bool locked = lockFile(left);
    lock.lock();
    if (!locked) {
        m_owner = std::thread::id();
        m_released.notify_one();
        return false;
    }
    m_count = 1;
    return true;
}

bool MutexObject::release() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_owner != std::this_thread::get_id() || m_count == 0) {
        return false;
    }
    if (--m_count == 0) {
        unlockFile();
        m_owner = std::thread::id();
        m_released.notify_one();
    }
    return true;
}

bool MutexObject::lockFile(DWORD milliseconds) {
    if (m_fd < 0) {
        return true;
    }
    if (milliseconds == INFINITE) {
        return setLock(m_fd, F_WRLCK, kOwnerByte, true);
    }
    // No timed wait for a file lock: try, and sleep a little between tries.
    auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (setLock(m_fd, F_WRLCK, kOwnerByte, false)) {
            return true;
        }
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

void MutexObject::unlockFile() {
    if (m_fd >= 0) {
        setLock(m_fd, F_UNLCK, kOwnerByte, false);
    }
}

} // namespace kx
