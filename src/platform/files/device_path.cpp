#include "files/device_path.h"

#include <winerror.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <ctime>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "common/device.h"
#include "common/utf.h"

namespace kx {

namespace fs = std::filesystem;

namespace {

bool isSeparator(char16_t c) {
    return c == u'\\' || c == u'/';
}

std::vector<std::u16string_view> splitComponents(std::u16string_view path) {
    std::vector<std::u16string_view> parts;
    size_t start = 0;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || isSeparator(path[i])) {
            if (i > start) {
                parts.push_back(path.substr(start, i - start));
            }
            start = i + 1;
        }
    }
    return parts;
}

// Characters that the target's file system does not allow in a name.
bool isInvalidNameChar(char16_t c) {
    if (c < 0x20) {
        return true;
    }
    switch (c) {
    case u'<':
    case u'>':
    case u':':
    case u'"':
    case u'|':
    case u'*':
    case u'?':
        return true;
    default:
        return false;
    }
}

bool isInside(const fs::path& p, const fs::path& root) {
    auto mismatch = std::mismatch(root.begin(), root.end(), p.begin(), p.end());
    return mismatch.first == root.end();
}

struct Entry {
    std::string hostName;
    std::u16string name;
    bool isLink = false;
    bool isDirectory = false; // the entry itself, not where a link leads
};

// The kind of an entry as a folder listing reports it, asked of the file
// system only when the listing cannot tell.
void readKind(const fs::path& dir, unsigned char type, Entry& e) {
    if (type != DT_UNKNOWN) {
        e.isLink = type == DT_LNK;
        e.isDirectory = type == DT_DIR;
        return;
    }
    struct stat st;
    if (::lstat((dir / e.hostName).c_str(), &st) == 0) {
        e.isLink = S_ISLNK(st.st_mode);
        e.isDirectory = S_ISDIR(st.st_mode);
    }
}

// What tells whether a folder's entries may have changed: any change of its
// entries (made, removed, renamed, replaced) moves its modification and
// change times.
struct FolderStamp {
    dev_t device = 0;
    ino_t inode = 0;
    struct timespec modified {};
    struct timespec changed {};

    static FolderStamp of(const struct stat& st) {
        return FolderStamp{st.st_dev, st.st_ino, st.st_mtim, st.st_ctim};
    }
    bool operator==(const FolderStamp& o) const {
        return device == o.device && inode == o.inode && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
               changed.tv_nsec == o.changed.tv_nsec;
    }
};

// One folder's entries, by their names folded to one case; the entries of
// one folded name in byte order of their host names.
struct Listing {
    FolderStamp stamp;
    std::unordered_map<std::u16string, std::vector<Entry>> byFoldedName;
};

int64_t nanosecondsOf(const struct timespec& t) {
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// A listing may stand for its folder for as long as the folder's stamp is
// unchanged. A change made after the listing was read gets a time no
// earlier than the clock then, less the file system's timestamp grain, so a
// stamp older than that margin cannot be hiding one. The grain is the
// kernel's clock tick (at most 10 ms), twice of which is the margin; folders
// whose times carry no fraction of a second may be on a file system that
// keeps whole (or even two) seconds, and get a wider margin.
// This is the time (in nanoseconds) from which a listing of a folder with
// this stamp may be kept.
int64_t trustedFrom(const FolderStamp& stamp) {
    const bool wholeSeconds = stamp.modified.tv_nsec == 0 || stamp.changed.tv_nsec == 0;
    const int64_t margin = wholeSeconds ? int64_t(3'000'000'000) : int64_t(20'000'000);
    return std::max(nanosecondsOf(stamp.modified), nanosecondsOf(stamp.changed)) + margin;
}

// Listings of folders looked in, kept for later look-ups in the same folder
// while its stamp shows no change: a case-insensitive look-up then costs
// one status request of the folder rather than a listing. Only listings
// that the stamp can vouch for are kept (see trustedFrom), few and
// bounded in size.
class ListingCache {
public:
    // The entry for `name` in `dir` when a kept listing answers for the
    // stamp `now`: the entry, or an empty optional for none.
    std::optional<std::optional<Entry>> find(const std::string& dir, const FolderStamp& now,
                                             std::u16string_view name) {
        std::lock_guard<std::mutex> lock(m_guard);
        auto it = m_listings.find(dir);
        if (it == m_listings.end()) {
            return std::nullopt;
        }
        if (!(it->second.stamp == now)) {
            m_listings.erase(it);
            return std::nullopt;
        }
        return choose(it->second, name);
    }

    bool holds(const std::string& dir) {
        std::lock_guard<std::mutex> lock(m_guard);
        return m_listings.count(dir) != 0;
    }

    // A folder changed so lately that no listing of it may be kept before
    // `from`: until then its status is not asked for a listing's sake.
    void changedLately(const std::string& dir, int64_t from) {
        std::lock_guard<std::mutex> lock(m_guard);
        if (m_changedLately.size() >= kMaxFolders) {
            m_changedLately.clear();
        }
        m_changedLately[dir] = from;
    }
    bool tooLateToKeep(const std::string& dir, int64_t now) {
        std::lock_guard<std::mutex> lock(m_guard);
        auto it = m_changedLately.find(dir);
        return it != m_changedLately.end() && now < it->second;
    }

    void keep(const std::string& dir, Listing listing, size_t entries) {
        if (entries > kMaxEntries) {
            return;
        }
        std::lock_guard<std::mutex> lock(m_guard);
        if (m_listings.size() >= kMaxFolders) {
            m_listings.clear();
        }
        m_listings.insert_or_assign(dir, std::move(listing));
    }

    // Among the entries whose names match without regard to case, the one
    // with exactly the given name, else the first in byte order.
    static std::optional<Entry> choose(const Listing& listing, std::u16string_view name) {
        auto it = listing.byFoldedName.find(foldedCopy(name));
        if (it == listing.byFoldedName.end() || it->second.empty()) {
            return std::nullopt;
        }
        const std::string exact = toUtf8(name);
        for (const Entry& e : it->second) {
            if (e.hostName == exact) {
                return e;
            }
        }
        return it->second.front();
    }

private:
    static constexpr size_t kMaxFolders = 64;
    static constexpr size_t kMaxEntries = 100'000;
    std::mutex m_guard;
    std::unordered_map<std::string, Listing> m_listings;
    std::unordered_map<std::string, int64_t> m_changedLately;
};

ListingCache& listingCache() {
    static ListingCache cache;
    return cache;
}

// Lists a host folder: every entry but "." and "..", by folded name.
// Read with getdents64 straight from a descriptor: opendir would also ask
// for the folder's status, which the listing does not need.
std::optional<Listing> listFolder(const fs::path& dir, size_t& entries) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    Listing listing;
    entries = 0;
    alignas(dirent64) char buffer[32768];
    for (;;) {
        ssize_t got = ::getdents64(fd, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* d = reinterpret_cast<const dirent64*>(buffer + at);
            at += d->d_reclen;
            std::string_view host = d->d_name;
            if (host == "." || host == "..") {
                continue;
            }
            Entry e{std::string(host), fromUtf8(host)};
            readKind(dir, d->d_type, e);
            listing.byFoldedName[foldedCopy(e.name)].push_back(std::move(e));
            ++entries;
        }
    }
    ::close(fd);
    for (auto& [folded, sameName] : listing.byFoldedName) {
        std::sort(sameName.begin(), sameName.end(),
                  [](const Entry& a, const Entry& b) { return a.hostName < b.hostName; });
    }
    return listing;
}

// Finds a name in a host folder without regard to case. An exact match wins;
// among several entries that differ only in case (possible on the host, not
// on the target) the first in byte order is taken, so look-ups are stable.
// `folder` is the folder's status when the caller has it.
std::optional<Entry> findEntry(const fs::path& dir, std::u16string_view name,
                               const struct stat* folder = nullptr) {
    ListingCache& cache = listingCache();
    struct stat dirStatus;
    auto status = [&]() -> std::optional<FolderStamp> {
        if (!folder && ::stat(dir.c_str(), &dirStatus) == 0) {
            folder = &dirStatus;
        }
        return folder ? std::optional<FolderStamp>(FolderStamp::of(*folder)) : std::nullopt;
    };
    if (cache.holds(dir.native())) {
        if (std::optional<FolderStamp> now = status()) {
            if (auto known = cache.find(dir.native(), *now, name)) {
                return *known;
            }
        }
    }
    std::string exact = toUtf8(name);
    struct stat st;
    if (::lstat((dir / exact).c_str(), &st) == 0) {
        return Entry{exact, std::u16string(name), S_ISLNK(st.st_mode), S_ISDIR(st.st_mode)};
    }
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const int64_t listed = nanosecondsOf(now);
    std::optional<FolderStamp> stamp;
    if (folder || !cache.tooLateToKeep(dir.native(), listed)) {
        stamp = status();
    }
    size_t entries = 0;
    std::optional<Listing> listing = listFolder(dir, entries);
    if (!listing) {
        return std::nullopt;
    }
    std::optional<Entry> found = ListingCache::choose(*listing, name);
    // The status was read before the listing: a change in between leaves
    // the kept stamp behind the folder's, and the next look-up lists again.
    if (stamp && trustedFrom(*stamp) <= listed) {
        listing->stamp = *stamp;
        cache.keep(dir.native(), std::move(*listing), entries);
    } else if (stamp) {
        cache.changedLately(dir.native(), trustedFrom(*stamp));
    }
    return found;
}

} // namespace

namespace {

// Working the canonical path out reads every component of the path, and
// every look-up needs it, so it is kept for as long as the root's path still
// names the same folder. `status` receives the root folder's own status.
std::optional<fs::path> canonicalRootWithStatus(const fs::path& root, struct stat& st) {
    struct Known {
        fs::path given;
        fs::path canonical;
        dev_t device = 0;
        ino_t inode = 0;
    };
    static std::mutex guard;
    static std::optional<Known> known;
    // A root that is itself a symbolic link leads out of the device folder:
    // there is no root then.
    if (::lstat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return std::nullopt;
    }
    std::lock_guard<std::mutex> lock(guard);
    if (known && known->given == root && known->device == st.st_dev && known->inode == st.st_ino) {
        return known->canonical;
    }
    std::error_code ec;
    fs::path canonical = fs::canonical(root, ec);
    if (ec) {
        return std::nullopt;
    }
    known = Known{root, canonical, st.st_dev, st.st_ino};
    return canonical;
}

} // namespace

std::optional<fs::path> canonicalRoot(const fs::path& root) {
    struct stat st;
    return canonicalRootWithStatus(root, st);
}

namespace {

// Where a symbolic link leads, when that is an existing place inside the
// root; nothing otherwise (outside, dangling or looping).
std::optional<fs::path> linkTargetInside(const fs::path& link, const fs::path& root) {
    std::error_code ec;
    fs::path target = fs::canonical(link, ec);
    if (ec || !isInside(target, root)) {
        return std::nullopt;
    }
    return target;
}

bool isSymlink(const fs::path& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A folder entered on the way down: where its entry lives and where its
// contents are (the link's target for a symbolic link).
struct Step {
    fs::path parent;
    std::string hostName;
    std::u16string name;
    fs::path dir;
};

std::u16string joinDevicePath(const std::vector<Step>& stack, std::u16string_view leaf) {
    std::u16string joined;
    for (const Step& step : stack) {
        joined += step.name;
        joined += u'\\';
    }
    joined += leaf;
    if (leaf.empty() && !joined.empty()) {
        joined.pop_back();
    }
    return joined;
}

} // namespace

std::optional<fs::path> followInsideRoot(const fs::path& entry, const fs::path& root) {
    if (!isSymlink(entry)) {
        return entry;
    }
    std::optional<fs::path> canonRoot = canonicalRoot(root);
    if (!canonRoot) {
        return std::nullopt;
    }
    return linkTargetInside(entry, *canonRoot);
}

Result<std::u16string> canonicalDevicePath(std::u16string_view path) {
    for (char16_t c : path) {
        if (c < 0x20) {
            return Result<std::u16string>::failure("the path holds a control character");
        }
        if (isInvalidNameChar(c)) {
            return Result<std::u16string>::failure(
                "the path holds '" + toUtf8(std::u16string(1, c)) +
                "', which no device path has (a device path starts at the device's root, with "
                "no drive letter, e.g. \"Storage Card\")");
        }
    }
    std::u16string joined;
    for (std::u16string_view part : splitComponents(path)) {
        if (part == u"." || part == u"..") {
            return Result<std::u16string>::failure(
                "the path holds \"" + toUtf8(part) +
                "\"; name the folder or file itself, from the device's root");
        }
        joined += (joined.empty() ? u"" : u"\\") + std::u16string(part);
    }
    if (joined.size() > kMaxDevicePath) {
        return Result<std::u16string>::failure("the path is longer than " +
                                               std::to_string(kMaxDevicePath) + " characters");
    }
    return Result<std::u16string>::success(std::move(joined));
}

bool hasWildcardLeaf(std::u16string_view path) {
    size_t cut = path.find_last_of(u"\\/");
    std::u16string_view leaf = cut == std::u16string_view::npos ? path : path.substr(cut + 1);
    return leaf.find_first_of(u"*?") != std::u16string_view::npos;
}

bool matchesPattern(std::u16string_view name, std::u16string_view pattern) {
    size_t n = 0, p = 0;
    size_t starAt = std::u16string_view::npos, resumeAt = 0;
    while (n < name.size()) {
        if (p < pattern.size() &&
            (pattern[p] == u'?' || foldCase(pattern[p]) == foldCase(name[n]))) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            starAt = p++;
            resumeAt = n;
        } else if (starAt != std::u16string_view::npos) {
            p = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') {
        ++p;
    }
    return p == pattern.size();
}

Result<ResolvedPath> resolveDevicePath(std::u16string_view path, LeafRule leaf) {
    return resolveDevicePath(path, currentDevice().rootDir(), leaf);
}

namespace {

// Whether the path may be resolved at all: not too long, not empty, and no
// character that no name may hold in a component that is looked up (a
// pattern's last component may hold wildcards).
Result<> checkComponents(std::u16string_view path, const std::vector<std::u16string_view>& parts,
                         LeafRule leaf) {
    if (path.size() > kMaxDevicePath) {
        return Failure("the path is longer than " + std::to_string(kMaxDevicePath) + " characters",
                       ERROR_FILENAME_EXCED_RANGE);
    }
    if (path.empty()) {
        return Failure("the path is empty", ERROR_PATH_NOT_FOUND);
    }
    size_t checked = leaf == LeafRule::Pattern && !parts.empty() ? parts.size() - 1 : parts.size();
    for (size_t i = 0; i < checked; ++i) {
        if (std::any_of(parts[i].begin(), parts[i].end(), isInvalidNameChar)) {
            return Failure("\"" + toUtf8(parts[i]) + "\" holds a character that no name may hold",
                           ERROR_INVALID_NAME);
        }
    }
    return Result<>::success();
}

// One folder on the way down, entered from where the stack ends; a
// symbolic link is followed when it stays inside the root.
Result<> enterFolder(std::vector<Step>& stack, const fs::path& canonRoot,
                     const struct stat& rootStatus, std::u16string_view part) {
    const fs::path& current = stack.empty() ? canonRoot : stack.back().dir;
    auto notFound = [&] {
        return Failure("no folder \"" + toUtf8(part) + "\" in " + current.string(),
                       ERROR_PATH_NOT_FOUND);
    };
    std::optional<Entry> entry = findEntry(current, part, stack.empty() ? &rootStatus : nullptr);
    if (!entry) {
        return notFound();
    }
    Step step{current, entry->hostName, entry->name, current / entry->hostName};
    if (entry->isLink) {
        std::optional<fs::path> inside = linkTargetInside(step.dir, canonRoot);
        std::error_code ec;
        if (!inside || !fs::is_directory(*inside, ec)) {
            return notFound();
        }
        step.dir = *inside;
    } else if (!entry->isDirectory) {
        return notFound();
    }
    stack.push_back(std::move(step));
    return Result<>::success();
}

// The last component, in the folder where the stack ends: looked up unless
// it is a pattern, and a missing entry is not an error.
Result<> resolveLeaf(ResolvedPath& r, const std::vector<Step>& stack, const fs::path& canonRoot,
                     const struct stat& rootStatus, std::u16string_view part, LeafRule leaf) {
    r.folder = stack.empty() ? canonRoot : stack.back().dir;
    r.devicePath = joinDevicePath(stack, part);
    std::optional<Entry> entry;
    if (leaf == LeafRule::Name) {
        entry = findEntry(r.folder, part, stack.empty() ? &rootStatus : nullptr);
    }
    if (!entry) {
        r.name = std::u16string(part);
        r.hostName = toUtf8(part);
        return Result<>::success();
    }
    r.name = entry->name;
    r.hostName = entry->hostName;
    r.devicePath = joinDevicePath(stack, r.name);
    r.isDirectory = entry->isDirectory;
    r.isLink = entry->isLink;
    if (entry->isLink) {
        std::optional<fs::path> inside = linkTargetInside(r.folder / r.hostName, canonRoot);
        if (!inside) {
            return Failure("the link " + (r.folder / r.hostName).string() +
                               " leads outside the device's root",
                           ERROR_FILE_NOT_FOUND);
        }
        std::error_code ec;
        r.isDirectory = fs::is_directory(*inside, ec);
    }
    r.exists = true;
    return Result<>::success();
}

// A path that ends in a folder reached through "." or "..", or names the
// root: the entry is the folder where the stack ends.
void resolveEndFolder(ResolvedPath& r, std::vector<Step>& stack, const fs::path& canonRoot) {
    if (stack.empty()) {
        r.folder = canonRoot;
        r.isRoot = true;
    } else {
        r.folder = stack.back().parent;
        r.name = stack.back().name;
        r.hostName = stack.back().hostName;
        stack.pop_back();
        r.devicePath = joinDevicePath(stack, r.name);
    }
    r.exists = true;
    r.isDirectory = true;
}

} // namespace

Result<ResolvedPath> resolveDevicePath(std::u16string_view path, const fs::path& root,
                                       LeafRule leaf) {
    ResolvedPath r;
    std::vector<std::u16string_view> parts = splitComponents(path);
    KX_TRY(checkComponents(path, parts, leaf));
    struct stat rootStatus;
    std::optional<fs::path> canonical = canonicalRootWithStatus(root, rootStatus);
    if (!canonical) {
        return Failure("the device's root " + root.string() + " is not a folder of its own",
                       ERROR_PATH_NOT_FOUND);
    }
    const fs::path& canonRoot = *canonical;
    r.rootFolder = canonRoot;
    std::vector<Step> stack;
    for (size_t i = 0; i < parts.size(); ++i) {
        std::u16string_view part = parts[i];
        if (part == u".") {
            continue;
        }
        if (part == u"..") {
            if (stack.empty()) {
                return Failure("the path leads above the device's root", ERROR_PATH_NOT_FOUND);
            }
            stack.pop_back();
            continue;
        }
        if (i + 1 == parts.size()) {
            KX_TRY(resolveLeaf(r, stack, canonRoot, rootStatus, part, leaf));
            return Result<ResolvedPath>::success(std::move(r));
        }
        KX_TRY(enterFolder(stack, canonRoot, rootStatus, part));
    }
    resolveEndFolder(r, stack, canonRoot);
    return Result<ResolvedPath>::success(std::move(r));
}

} // namespace kx
