// A mutex kernel object: owned by one thread at a time, taken again freely by
// its owner (each take needs its release), and given up when released as
// often as it was taken.
//
// A named mutex is shared by every process of the device that opens the same
// name: besides the in-process state it holds a lock on a small file in the
// device folder (<device>/objects), so ownership passes between processes,
// and a process that dies while it owns the mutex gives it up with its
// descriptors, as the target does for a thread that ends. The file is only a
// rendezvous: its contents are never read or written.
#pragma once

#include <windef.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <sys/types.h>

#include "common/result.h"
#include "files/handle_table.h"

namespace kx {

class MutexObject;

// A named mutex as opened: the object, and whether it existed before, here
// or in another process.
struct NamedMutex {
    std::shared_ptr<MutexObject> object;
    bool existed = false;
};

class MutexObject : public KernelObject {
public:
    // An unnamed mutex, known to this process only.
    MutexObject() = default;
    ~MutexObject() override;
    MutexObject(const MutexObject&) = delete;
    MutexObject& operator=(const MutexObject&) = delete;

    // The named mutex of the current device, shared with the other handles
    // of this process that opened the same name. Fails, with the platform's
    // code for the host's reason, when the device's objects folder or the
    // lock file cannot be used.
    static Result<NamedMutex> openNamed(const std::u16string& name);

    // Takes ownership for the calling thread, waiting at most `milliseconds`
    // (INFINITE: without limit); false when the time ran out.
    bool acquire(DWORD milliseconds);
    // Gives up one take; false when the calling thread does not own it.
    bool release();

private:
    // Takes or drops the cross-process lock of a named mutex.
    bool lockFile(DWORD milliseconds);
    void unlockFile();

    std::mutex m_mutex;
    std::condition_variable m_released;
    std::thread::id m_owner;
    unsigned m_count = 0;
    int m_fd = -1;       // the rendezvous file of a named mutex
    std::string m_file;  // its host path
    pid_t m_process = 0; // the process that opened it
    dev_t m_device = 0;  // its identity; 0 when not known
    ino_t m_inode = 0;
};

} // namespace kx
