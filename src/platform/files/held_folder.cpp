#include "files/held_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "common/utf.h"
#include "files/folder_listing.h"
#include "files/folder_watch.h"

namespace kx {

namespace {

int64_t nanosecondsOf(const struct timespec& t) {
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The time (in nanoseconds) from which a listing of a folder with this
// stamp may be kept. A change made after the listing was read gets a time
// no earlier than the clock then, less the file system's timestamp grain,
// so a stamp older than that margin cannot be hiding one. The grain is the
// kernel's clock tick (at most 10 ms), twice of which is the margin;
// folders whose times carry no fraction of a second may be on a file system
// that keeps whole (or even two) seconds, and get a wider margin.
int64_t trustedFrom(const FolderStamp& stamp) {
    const bool wholeSeconds = stamp.modified.tv_nsec == 0 || stamp.changed.tv_nsec == 0;
    const int64_t margin = wholeSeconds ? int64_t(3'000'000'000) : int64_t(20'000'000);
    return std::max(nanosecondsOf(stamp.modified), nanosecondsOf(stamp.changed)) + margin;
}

// Among the entries whose names match without regard to case, the one
// with exactly the given name, else the first in byte order; with its
// status, read now (nothing when it is gone).
std::optional<FoundEntry> chooseAmong(int folderFd, const std::vector<ListedEntry>& sameName,
                                      std::u16string_view name) {
    if (sameName.empty()) {
        return std::nullopt;
    }
    const std::string exact = toUtf8(name);
    const ListedEntry* best = nullptr;
    for (const ListedEntry& e : sameName) {
        if (e.hostName == exact) {
            best = &e;
            break;
        }
        if (!best || e.hostName < best->hostName) {
            best = &e;
        }
    }
    struct stat st;
    if (::fstatat(folderFd, best->hostName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::nullopt;
    }
    return FoundEntry{best->hostName, fromUtf8(best->hostName), S_ISLNK(st.st_mode),
                      S_ISDIR(st.st_mode), st};
}

// Where the host cannot tell of changes: listings of folders looked in,
// kept for later look-ups in the same folder while its stamp shows no
// change, so that a case-insensitive look-up costs one status request of
// the folder rather than a listing. Only listings that the stamp can vouch
// for are kept (see trustedFrom), few and bounded in size.
class StampedListings {
public:
    bool holds(const FolderId& id) {
        std::lock_guard<std::mutex> lock(m_guard);
        return m_listings.count(id) != 0;
    }

    // The entries named `name` when a kept listing answers for the stamp
    // `now`.
    std::optional<std::vector<ListedEntry>> find(const FolderId& id, const FolderStamp& now,
                                                 std::u16string_view name) {
        std::lock_guard<std::mutex> lock(m_guard);
        auto it = m_listings.find(id);
        if (it == m_listings.end()) {
            return std::nullopt;
        }
        if (!(it->second.stamp == now)) {
            m_listings.erase(it);
            return std::nullopt;
        }
        return it->second.listing.named(name);
    }

    // A folder changed so lately that no listing of it may be kept before
    // `from`: until then its status is not asked for a listing's sake.
    void changedLately(const FolderId& id, int64_t from) {
        std::lock_guard<std::mutex> lock(m_guard);
        if (m_changedLately.size() >= kMaxFolders) {
            m_changedLately.clear();
        }
        m_changedLately[id] = from;
    }
    bool tooLateToKeep(const FolderId& id, int64_t now) {
        std::lock_guard<std::mutex> lock(m_guard);
        auto it = m_changedLately.find(id);
        return it != m_changedLately.end() && now < it->second;
    }

    void keep(const FolderId& id, const FolderStamp& stamp, Listing listing) {
        std::lock_guard<std::mutex> lock(m_guard);
        if (m_listings.size() >= kMaxFolders) {
            m_listings.clear();
        }
        m_listings.insert_or_assign(id, Stamped{stamp, std::move(listing)});
    }

private:
    struct Stamped {
        FolderStamp stamp;
        Listing listing;
    };
    static constexpr size_t kMaxFolders = 64;
    std::mutex m_guard;
    std::unordered_map<FolderId, Stamped, FolderIdHash> m_listings;
    std::unordered_map<FolderId, int64_t, FolderIdHash> m_changedLately;
};

// Never destroyed: a process's end need not take the listings apart.
StampedListings& stampedListings() {
    static StampedListings& cache = *new StampedListings;
    return cache;
}

} // namespace

FolderStamp FolderStamp::of(const struct stat& st) {
    return FolderStamp{st.st_dev, st.st_ino, st.st_mtim, st.st_ctim};
}

bool FolderStamp::operator==(const FolderStamp& o) const {
    return device == o.device && inode == o.inode && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
           changed.tv_nsec == o.changed.tv_nsec;
}

bool FolderStamp::settledAt(int64_t nowNs) const {
    return trustedFrom(*this) <= nowNs;
}

int64_t realTimeNs() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return nanosecondsOf(now);
}

HeldFolder::HeldFolder(int fd, const struct stat& status)
    : m_fd(fd), m_device(status.st_dev), m_inode(status.st_ino) {}

HeldFolder::~HeldFolder() {
    ::close(m_fd);
}

namespace {

HeldFolderPtr holdOpened(int fd, const struct stat* status) {
    if (fd < 0) {
        return nullptr;
    }
    // Opened with O_DIRECTORY: a folder, the one just looked at.
    if (status && S_ISDIR(status->st_mode)) {
        return std::make_shared<const HeldFolder>(fd, *status);
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    return std::make_shared<const HeldFolder>(fd, st);
}

// A folder without read permission can still be passed through: it is
// held for look-ups by name, and cannot be listed.
int openFolder(int parentFd, const char* name, int follow) {
    int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | follow);
    if (fd < 0 && errno == EACCES) {
        fd = ::openat(parentFd, name, O_PATH | O_DIRECTORY | O_CLOEXEC | follow);
    }
    return fd;
}

} // namespace

HeldFolderPtr openHeldFolder(int parentFd, const std::string& hostName, const struct stat* status) {
    return holdOpened(openFolder(parentFd, hostName.c_str(), O_NOFOLLOW), status);
}

HeldFolderPtr openHeldFolderAt(const std::string& hostPath, bool followLink,
                               const struct stat* status) {
    return holdOpened(openFolder(AT_FDCWD, hostPath.c_str(), followLink ? 0 : O_NOFOLLOW), status);
}

void catchUpWithChanges() {
    FolderWatch::instance().catchUp();
}

std::optional<uint64_t> watchedState(const HeldFolder& folder, bool watchNow) {
    FolderWatch& watch = FolderWatch::instance();
    const FolderId id{folder.device(), folder.inode()};
    std::optional<uint64_t> state = watch.generation(id);
    if (!state && watchNow && watch.available() &&
        watch.watchAndList(id, folder.fd(), u"", &folder.listed())) {
        state = watch.generation(id);
    }
    return state;
}

bool namesAsBefore(const HeldFolder& folder, uint64_t before, const std::string* made) {
    FolderWatch& watch = FolderWatch::instance();
    watch.catchUp();
    const FolderId id{folder.device(), folder.inode()};
    if (made) {
        return watch.onlyMadeSince(id, before, *made);
    }
    return watch.generation(id) == before;
}

std::optional<FoundEntry> findInFolder(const HeldFolder& folder, std::u16string_view name,
                                       const std::optional<FolderStamp>& stamp) {
    const FolderId id{folder.device(), folder.inode()};
    const int fd = folder.fd();
    FolderWatch& watch = FolderWatch::instance();
    if (auto named = watch.find(id, name)) {
        return chooseAmong(fd, *named, name);
    }
    StampedListings& cache = stampedListings();
    std::optional<FolderStamp> now = stamp;
    auto readStamp = [&] {
        struct stat st;
        if (!now && ::fstat(fd, &st) == 0) {
            now = FolderStamp::of(st);
        }
    };
    if (cache.holds(id)) {
        readStamp();
        if (now) {
            if (auto named = cache.find(id, *now, name)) {
                return chooseAmong(fd, *named, name);
            }
        }
    }
    // Where the host tells of changes, the folder is watched and listed at
    // its first look-up: its listing then answers every later one (a
    // missing name at no cost, an entry with one status request), and an
    // open in it needs no second look at its name (namesAsBefore).
    if (watch.available()) {
        if (auto named = watch.watchAndList(id, fd, name, &folder.listed())) {
            return chooseAmong(fd, *named, name);
        }
    }
    const std::string exact = toUtf8(name);
    struct stat st;
    if (::fstatat(fd, exact.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        return FoundEntry{exact, std::u16string(name), S_ISLNK(st.st_mode), S_ISDIR(st.st_mode),
                          st};
    }
    // Another spelling of the name, or none: the folder's entries tell.
    const int64_t listed = realTimeNs();
    if (!cache.tooLateToKeep(id, listed)) {
        readStamp();
    }
    // The stamp was read before the listing: a change in between leaves
    // the kept stamp behind the folder's, and the next look-up lists again.
    if (now && now->settledAt(listed)) {
        if (std::optional<Listing> listing = readListing(fd, &folder.listed())) {
            std::vector<ListedEntry> named = listing->named(name);
            cache.keep(id, *now, std::move(*listing));
            return chooseAmong(fd, named, name);
        }
    } else if (now) {
        cache.changedLately(id, trustedFrom(*now));
    }
    return chooseAmong(fd, scanFor(fd, name, &folder.listed()), name);
}

} // namespace kx
