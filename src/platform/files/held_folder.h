// Folders of the device held open, and names looked up in them.
//
// A held folder is an open descriptor of a host folder inside a device's
// root, reached from the root one component at a time without following a
// symbolic link out of it. Look-ups, opens, deletes and renames are made
// relative to it, so no folder on the way can be swapped for a link between
// a look-up and the call that acts on it, and no path is walked again by
// the kernel.
//
// Names are found without regard to case, from the folder's listing. Where
// the host tells of changes, a folder is listed at its first look-up and its
// listing kept current by the notices; a name found costs one status
// request, a missing one nothing. Elsewhere a name given exactly as stored
// costs one status request; any other spelling, and a name that is
// missing, needs the folder's listing, which is kept for later look-ups for
// as long as the folder's times show no change (see FolderStamp).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kx {

// What tells whether a folder's entries may have changed: any change of its
// entries (made, removed, renamed, replaced) moves its modification and
// change times, and a removed folder has no links left.
struct FolderStamp {
    dev_t device = 0;
    ino_t inode = 0;
    struct timespec modified {};
    struct timespec changed {};

    static FolderStamp of(const struct stat& st);
    bool operator==(const FolderStamp& o) const;
    // Whether a listing read now (`nowNs`, real time in nanoseconds) can be
    // told apart from any later change by this stamp alone: the folder's
    // last change is older than the file system's timestamp grain.
    bool settledAt(int64_t nowNs) const;
};

// An open host folder. The descriptor can be listed and synced; it is
// closed when the last holder lets go.
class HeldFolder {
public:
    HeldFolder(int fd, const struct stat& status);
    ~HeldFolder();
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;

    int fd() const { return m_fd; }
    dev_t device() const { return m_device; }
    ino_t inode() const { return m_inode; }
    // Set once the descriptor has been read to the end of the listing (it
    // must be wound back to list again).
    std::atomic<bool>& listed() const { return m_listed; }

private:
    int m_fd;
    dev_t m_device;
    ino_t m_inode;
    mutable std::atomic<bool> m_listed{false};
};

using HeldFolderPtr = std::shared_ptr<const HeldFolder>;

// Opens the folder `hostName` of `parent` without following a link; null
// when it is not a folder (or a link, or gone). `status` is the folder's
// status when the caller has just read it (the folder opened is then taken
// to be that one).
HeldFolderPtr openHeldFolder(int parentFd, const std::string& hostName,
                             const struct stat* status = nullptr);
// Opens a host folder by its path (a root, or where a link inside the root
// leads); null when it is not a folder. A link at the path itself is
// followed only with `followLink`.
HeldFolderPtr openHeldFolderAt(const std::string& hostPath, bool followLink,
                               const struct stat* status = nullptr);

// An entry found in a folder.
struct FoundEntry {
    std::string hostName;
    std::u16string name;
    bool isLink = false;
    bool isDirectory = false; // the entry itself, not where a link leads
    // The entry's own status (not following a link), when the look-up read it.
    std::optional<struct stat> status;
};

// Finds a name in a held folder without regard to case. An exact match
// wins; among several entries that differ only in case (possible on the
// host, not on the target) the first in byte order is taken, so look-ups
// are stable. `stamp` is the folder's stamp when the caller has just read
// it. A watched folder answers from its listing as of the look-up's
// catch-up with the change notices (watchedState). Nothing: no such entry.
std::optional<FoundEntry> findInFolder(const HeldFolder& folder, std::u16string_view name,
                                       const std::optional<FolderStamp>& stamp = std::nullopt);

// Applies the change notices so far; a look-up calls it once at its start.
void catchUpWithChanges();

// A number that changes whenever a name in the folder changes, when the
// folder is watched for changes (as of the last catch-up); nothing when it
// is not. With `watchNow`, a folder not yet watched is watched (and listed)
// first, where the host allows it.
std::optional<uint64_t> watchedState(const HeldFolder& folder, bool watchNow);

// Whether the names in a watched folder are as they were when its
// watchedState was `before`, but for the making of `made` when that is
// given: the change notices so far are applied first. False when the folder
// is no longer watched, or it cannot be told.
bool namesAsBefore(const HeldFolder& folder, uint64_t before, const std::string* made);

int64_t realTimeNs();

} // namespace kx
