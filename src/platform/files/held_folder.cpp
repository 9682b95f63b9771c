#include "files/held_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "common/utf.h"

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

struct FolderId {
    dev_t device;
    ino_t inode;
    bool operator==(const FolderId& o) const { return device == o.device && inode == o.inode; }
};

struct FolderIdHash {
    size_t operator()(const FolderId& id) const {
        return std::hash<uint64_t>()(uint64_t(id.inode) * 1000003u ^ uint64_t(id.device));
    }
};

struct ListedEntry {
    std::string hostName;
    bool isLink = false;
    bool isDirectory = false;
};

// One folder's entries, by their names folded to one case; the entries of
// one folded name in byte order of their host names.
struct Listing {
    FolderStamp stamp;
    std::unordered_map<std::u16string, std::vector<ListedEntry>> byFoldedName;
};

// The kind of an entry as a folder listing reports it, asked of the file
// system only when the listing cannot tell.
void readKind(int dirFd, unsigned char type, ListedEntry& e) {
    if (type != DT_UNKNOWN) {
        e.isLink = type == DT_LNK;
        e.isDirectory = type == DT_DIR;
        return;
    }
    struct stat st;
    if (::fstatat(dirFd, e.hostName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        e.isLink = S_ISLNK(st.st_mode);
        e.isDirectory = S_ISDIR(st.st_mode);
    }
}

// Listing a held folder moves its descriptor's position: one listing at a
// time.
std::mutex& listingGuard() {
    static std::mutex guard;
    return guard;
}

// Calls `visit(name, type)` for every entry of the folder but "." and "..",
// read with getdents64 straight from the held descriptor (opendir would
// open the folder again and ask for its status). False when the folder
// cannot be listed.
template <typename Visit> bool forEachEntry(int fd, Visit&& visit) {
    std::lock_guard<std::mutex> lock(listingGuard());
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        return false;
    }
    alignas(dirent64) char buffer[32768];
    for (;;) {
        ssize_t got = ::getdents64(fd, buffer, sizeof buffer);
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* d = reinterpret_cast<const dirent64*>(buffer + at);
            at += d->d_reclen;
            std::string_view host = d->d_name;
            if (host != "." && host != "..") {
                visit(host, d->d_type);
            }
        }
    }
}

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Whether a host name spells `folded` (a name folded to one case), case
// ignored. Names of ASCII alone keep their length when folded, which rules
// most entries out without converting them.
bool spells(std::string_view host, const std::u16string& folded, bool foldedIsAscii) {
    if (foldedIsAscii && isAscii(host)) {
        if (host.size() != folded.size()) {
            return false;
        }
        for (size_t i = 0; i < host.size(); ++i) {
            if (foldCase(char16_t(static_cast<unsigned char>(host[i]))) != folded[i]) {
                return false;
            }
        }
        return true;
    }
    return foldedCopy(fromUtf8(host)) == folded;
}

// Among the entries whose names match without regard to case, the one
// with exactly the given name, else the first in byte order.
std::optional<FoundEntry> choose(const std::vector<ListedEntry>& sameName,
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
    return FoundEntry{best->hostName, fromUtf8(best->hostName), best->isLink, best->isDirectory,
                      std::nullopt};
}

// Listings of folders looked in, kept for later look-ups in the same folder
// while its stamp shows no change: a case-insensitive look-up then costs
// one status request of the folder rather than a listing. Only listings
// that the stamp can vouch for are kept (see trustedFrom), few and bounded
// in size.
class ListingCache {
public:
    bool holds(const FolderId& id) {
        std::lock_guard<std::mutex> lock(m_guard);
        return m_listings.count(id) != 0;
    }

    // The entry for `name` when a kept listing answers for the stamp `now`:
    // the entry, or an empty optional for none.
    std::optional<std::optional<FoundEntry>> find(const FolderId& id, const FolderStamp& now,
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
        auto named = it->second.byFoldedName.find(foldedCopy(name));
        if (named == it->second.byFoldedName.end()) {
            return std::optional<FoundEntry>();
        }
        return choose(named->second, name);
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

    void keep(const FolderId& id, Listing listing) {
        std::lock_guard<std::mutex> lock(m_guard);
        if (m_listings.size() >= kMaxFolders) {
            m_listings.clear();
        }
        m_listings.insert_or_assign(id, std::move(listing));
    }

    static constexpr size_t kMaxEntries = 100'000;

private:
    static constexpr size_t kMaxFolders = 64;
    std::mutex m_guard;
    std::unordered_map<FolderId, Listing, FolderIdHash> m_listings;
    std::unordered_map<FolderId, int64_t, FolderIdHash> m_changedLately;
};

ListingCache& listingCache() {
    static ListingCache cache;
    return cache;
}

// The whole listing of a folder, to be kept; nothing when it cannot be
// listed or is too large to keep.
std::optional<Listing> readListing(int fd, const FolderStamp& stamp) {
    Listing listing;
    listing.stamp = stamp;
    size_t entries = 0;
    bool listed = forEachEntry(fd, [&](std::string_view host, unsigned char type) {
        ListedEntry e{std::string(host)};
        readKind(fd, type, e);
        listing.byFoldedName[foldedCopy(fromUtf8(host))].push_back(std::move(e));
        ++entries;
    });
    if (!listed || entries > ListingCache::kMaxEntries) {
        return std::nullopt;
    }
    return listing;
}

// The entries of a folder that spell `name`, read without keeping the rest.
std::optional<FoundEntry> scanFor(int fd, std::u16string_view name) {
    const std::u16string folded = foldedCopy(name);
    const bool ascii =
        std::all_of(folded.begin(), folded.end(), [](char16_t c) { return c < 0x80; });
    std::vector<ListedEntry> sameName;
    forEachEntry(fd, [&](std::string_view host, unsigned char type) {
        if (spells(host, folded, ascii)) {
            ListedEntry e{std::string(host)};
            readKind(fd, type, e);
            sameName.push_back(std::move(e));
        }
    });
    return choose(sameName, name);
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

HeldFolderPtr holdOpened(int fd) {
    if (fd < 0) {
        return nullptr;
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

HeldFolderPtr openHeldFolder(int parentFd, const std::string& hostName) {
    return holdOpened(openFolder(parentFd, hostName.c_str(), O_NOFOLLOW));
}

HeldFolderPtr openHeldFolderAt(const std::string& hostPath, bool followLink) {
    return holdOpened(openFolder(AT_FDCWD, hostPath.c_str(), followLink ? 0 : O_NOFOLLOW));
}

std::optional<FoundEntry> findInFolder(const HeldFolder& folder, std::u16string_view name,
                                       const std::optional<FolderStamp>& stamp) {
    ListingCache& cache = listingCache();
    const FolderId id{folder.device(), folder.inode()};
    std::optional<FolderStamp> now = stamp;
    auto readStamp = [&] {
        struct stat st;
        if (!now && ::fstat(folder.fd(), &st) == 0) {
            now = FolderStamp::of(st);
        }
    };
    if (cache.holds(id)) {
        readStamp();
        if (now) {
            if (auto known = cache.find(id, *now, name)) {
                return *known;
            }
        }
    }
    const std::string exact = toUtf8(name);
    struct stat st;
    if (::fstatat(folder.fd(), exact.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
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
        if (std::optional<Listing> listing = readListing(folder.fd(), *now)) {
            auto named = listing->byFoldedName.find(foldedCopy(name));
            std::optional<FoundEntry> found;
            if (named != listing->byFoldedName.end()) {
                found = choose(named->second, name);
            }
            cache.keep(id, std::move(*listing));
            return found;
        }
    } else if (now) {
        cache.changedLately(id, trustedFrom(*now));
    }
    return scanFor(folder.fd(), name);
}

} // namespace kx
