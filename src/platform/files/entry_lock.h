// A hold on a file while its name is removed or changed.
//
// Every handle that reads or writes a file holds an advisory lock on its
// descriptor (create_file.cpp), in whatever process it lives. An EntryLock
// asks for the file exclusively and without waiting: it is refused while any
// such handle exists, here or in another process, and while it is held no
// new handle can be opened. That is the target's rule that a file open
// anywhere (the target has no delete sharing) can be neither deleted nor
// renamed.
#pragma once

#include <string>

namespace kx {

class EntryLock {
public:
    // Locks the file or folder at the host path (a symbolic link is followed:
    // the device sees a link as its target).
    explicit EntryLock(const std::string& hostPath);
    ~EntryLock();
    EntryLock(const EntryLock&) = delete;
    EntryLock& operator=(const EntryLock&) = delete;

    // Whether a handle has the file open, so the name must stay.
    bool busy() const { return m_busy; }

private:
    int m_fd = -1;
    bool m_busy = false;
};

} // namespace kx
