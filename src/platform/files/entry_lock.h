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
    // Locks the entry `name` of the open folder `folderFd`. A symbolic link
    // (which the device sees as its target) is followed only with
    // `followLink`: the look-up found one there. A folder has no handles and
    // is not locked; `isFolder` says what the look-up found.
    EntryLock(int folderFd, const std::string& name, bool followLink, bool isFolder);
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
