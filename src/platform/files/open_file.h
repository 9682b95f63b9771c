// An open file handle's object: one host descriptor, the access and sharing
// it was opened with, the device path it was opened by (for storage
// faults), and the handle's file pointer. The pointer is kept here rather
// than in the descriptor, so that a transfer at it is one positioned call
// with no call to ask for or move the descriptor's own position (which
// stays at the start of the file and means nothing).
//
// It neither checks arguments nor reports errors; the file services do.
#pragma once

#include <windef.h>

#include <cstdint>
#include <mutex>
#include <string>

#include "files/handle_table.h"
#include "files/share_registry.h"

namespace kx {

class OpenFile : public KernelObject {
public:
    // Takes ownership of the descriptor.
    OpenFile(int fd, DWORD access, DWORD share, FileId id, std::u16string devicePath);
    ~OpenFile() override;
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    // Records the open in the share registry; false when sharing forbids it.
    bool registerShare();
    // Takes ownership of a second descriptor of the file that holds the
    // handle's share markers (share_locks.h); -1 for none.
    void keepLockDescriptor(int fd) { m_lockFd = fd; }

    int fd() const { return m_fd; }
    DWORD access() const { return m_access; }
    DWORD share() const { return m_share; }
    const FileId& id() const { return m_id; }
    const std::u16string& devicePath() const { return m_devicePath; }
    bool canRead() const;
    bool canWrite() const;

    // The file pointer, for the handle's transfers and moves: taken for
    // one whole transfer or move, so that transfers through the same handle
    // from several threads each get their own stretch of the file.
    std::mutex& pointerGuard() { return m_pointerGuard; }
    int64_t& pointer() { return m_pointer; }

private:
    int m_fd;
    DWORD m_access;
    DWORD m_share;
    FileId m_id;
    std::u16string m_devicePath;
    bool m_registered = false;
    int m_lockFd = -1;
    std::mutex m_pointerGuard;
    int64_t m_pointer = 0;
};

} // namespace kx
