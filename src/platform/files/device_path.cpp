#include "files/device_path.h"

#include <winerror.h>

#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "common/device.h"
#include "common/utf.h"
#include "files/held_folder.h"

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

// The root of a device held open, with its host path, and its stamp when
// this look-up read it.
struct HeldRoot {
    HeldFolderPtr folder;
    std::shared_ptr<const RootHostPath> path;
    std::optional<FolderStamp> stamp;

    const fs::path& canonical() const { return path->get(); }
    // The host path of a folder counted from the root (or already whole).
    fs::path hostPathOf(const fs::path& inRoot) const {
        return inRoot.empty() ? canonical() : canonical() / inRoot;
    }
};

// The canonical host path of an open folder, as the kernel names it.
std::optional<fs::path> pathOfDescriptor(int fd) {
    char target[PATH_MAX];
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    ssize_t length = ::readlink(self.c_str(), target, sizeof target);
    if (length <= 0 || size_t(length) >= sizeof target || target[0] != '/') {
        return std::nullopt;
    }
    return fs::path(std::string(target, size_t(length)));
}

// The root is held open. The current device's root is held for as long as
// that device is current, like a process's own folder: it is looked for by
// its path once. A root given by its path is held for as long as the path
// still names the same folder: every look-up asks for the status of the
// path (which also gives the root's stamp), and opens it again only when it
// names another folder. `serial` is the current device's serial for its
// root, nothing for a root given by path.
std::optional<HeldRoot> holdRoot(const fs::path& root, std::optional<uint64_t> serial) {
    struct Known {
        fs::path given;
        std::shared_ptr<const RootHostPath> path;
        HeldFolderPtr folder;
        std::optional<uint64_t> serial;
    };
    static std::mutex& guard = *new std::mutex;
    static std::optional<Known>& known = *new std::optional<Known>;
    {
        std::lock_guard<std::mutex> lock(guard);
        if (serial && known && known->serial == serial && known->given == root) {
            return HeldRoot{known->folder, known->path, std::nullopt};
        }
    }
    // The current device's root as its start-up check opened it (without
    // following a link), when it is the root asked for.
    if (serial && root == currentDevice().rootDir()) {
        if (int checked = currentDevice().takeChecked(Device::Checked::Root); checked >= 0) {
            struct stat st;
            if (::fstat(checked, &st) != 0 || !S_ISDIR(st.st_mode)) {
                ::close(checked);
            } else {
                auto folder = std::make_shared<const HeldFolder>(checked, st);
                auto path = std::make_shared<const RootHostPath>(folder, root);
                std::lock_guard<std::mutex> lock(guard);
                known = Known{root, path, folder, serial};
                return HeldRoot{folder, path, FolderStamp::of(st)};
            }
        }
    }
    // A root that is itself a symbolic link leads out of the device folder:
    // there is no root then.
    struct stat st;
    if (::lstat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return std::nullopt;
    }
    std::lock_guard<std::mutex> lock(guard);
    if (known && known->given == root && known->folder->device() == st.st_dev &&
        known->folder->inode() == st.st_ino) {
        if (serial) {
            known->serial = serial;
        }
        return HeldRoot{known->folder, known->path, FolderStamp::of(st)};
    }
    HeldFolderPtr folder = openHeldFolderAt(root.string(), false, &st);
    if (!folder || folder->device() != st.st_dev || folder->inode() != st.st_ino) {
        return std::nullopt;
    }
    auto path = std::make_shared<const RootHostPath>(folder, root);
    known = Known{root, path, folder, serial};
    return HeldRoot{folder, path, FolderStamp::of(st)};
}

// Folders entered on the way down, kept open by their device path (case
// folded) for later look-ups in the same root. A kept folder stands for its
// name for as long as the folder that holds it shows no change since it was
// looked up: no change notice came for it (held_folder.h, watchedState),
// or, where notices cannot be had, its stamp is the same (and was settled
// then, so no change can hide behind it). Entering it then costs nothing.
class FolderCache {
public:
    struct Known {
        HeldFolderPtr folder;
        std::string hostName;
        std::u16string name;
        std::optional<uint64_t> parentState;
        std::optional<FolderStamp> parentStamp;
    };

    std::optional<Known> find(const HeldFolderPtr& root, const std::u16string& key,
                              const std::optional<uint64_t>& parentState,
                              const std::optional<FolderStamp>& parentStamp) {
        std::lock_guard<std::mutex> lock(m_guard);
        if (m_root != root) {
            return std::nullopt;
        }
        auto it = m_known.find(key);
        if (it == m_known.end()) {
            return std::nullopt;
        }
        const Known& k = it->second;
        const bool unchanged = (parentState && k.parentState == parentState) ||
                               (parentStamp && k.parentStamp == parentStamp);
        return unchanged ? std::optional<Known>(k) : std::nullopt;
    }

    // The folder kept for `key`, whatever its parent's stamp: reused when
    // a look-up finds the same folder there again.
    HeldFolderPtr held(const HeldFolderPtr& root, const std::u16string& key) {
        std::lock_guard<std::mutex> lock(m_guard);
        if (m_root != root) {
            return nullptr;
        }
        auto it = m_known.find(key);
        return it == m_known.end() ? nullptr : it->second.folder;
    }

    void keep(const HeldFolderPtr& root, const std::u16string& key, Known known) {
        std::lock_guard<std::mutex> lock(m_guard);
        if (m_root != root || m_known.size() >= kMaxFolders) {
            m_known.clear();
            m_root = root;
        }
        m_known.insert_or_assign(key, std::move(known));
    }

private:
    static constexpr size_t kMaxFolders = 64;
    std::mutex m_guard;
    HeldFolderPtr m_root;
    std::unordered_map<std::u16string, Known> m_known;
};

// Never destroyed: a process's end need not close the folders one by one.
FolderCache& folderCache() {
    static FolderCache& cache = *new FolderCache;
    return cache;
}

} // namespace

RootHostPath::RootHostPath(HeldFolderPtr folder, fs::path given)
    : m_folder(std::move(folder)), m_given(std::move(given)) {}

const fs::path& RootHostPath::get() const {
    std::call_once(m_asked, [this] {
        if (std::optional<fs::path> named = pathOfDescriptor(m_folder->fd())) {
            m_path = std::move(*named);
        } else {
            std::error_code ec;
            m_path = fs::absolute(m_given, ec).lexically_normal();
        }
    });
    return m_path;
}

std::optional<fs::path> canonicalRoot(const fs::path& root) {
    std::optional<HeldRoot> held = holdRoot(root, std::nullopt);
    return held ? std::optional<fs::path>(held->canonical()) : std::nullopt;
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
// Host folders of the walk are counted from the root's host folder, or
// whole where a link inside the root led (see ResolvedPath::folderInRoot).
struct Step {
    fs::path parent;
    HeldFolderPtr parentFolder;
    std::string hostName;
    std::u16string name;
    fs::path dir;
    HeldFolderPtr folder;
};

// Where the walk down stands: a folder, held open, with its stamp when the
// walk has read it and its device path folded to one case (the key of the
// folder cache; "" for the root).
struct Position {
    fs::path dir;
    HeldFolderPtr folder;
    std::optional<FolderStamp> stamp;
    std::u16string key;
    bool viaLink = false;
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

namespace {
Result<ResolvedPath> resolveIn(std::u16string_view path, const fs::path& root,
                               std::optional<uint64_t> serial, LeafRule leaf);
} // namespace

Result<ResolvedPath> resolveDevicePath(std::u16string_view path, LeafRule leaf) {
    return resolveIn(path, currentDevice().rootDir(), currentDeviceSerial(), leaf);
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

// One folder on the way down, entered from `at`; a symbolic link is
// followed when it stays inside the root.
Result<> enterFolder(std::vector<Step>& stack, Position& at, const HeldRoot& root,
                     std::u16string_view part) {
    auto notFound = [&] {
        return Failure("no folder \"" + toUtf8(part) + "\" in " + root.hostPathOf(at.dir).string(),
                       ERROR_PATH_NOT_FOUND);
    };
    FolderCache& cache = folderCache();
    std::u16string key = at.key + u'\\' + foldedCopy(part);
    // Kept folders are only known by their path from the root, not through
    // a link, whose target may change without its folder's stamp moving.
    if (!at.viaLink) {
        if (std::optional<FolderCache::Known> known =
                cache.find(root.folder, key, watchedState(*at.folder, false), at.stamp)) {
            fs::path dir = at.dir / known->hostName;
            stack.push_back(
                Step{at.dir, at.folder, known->hostName, known->name, dir, known->folder});
            at = Position{dir, known->folder, std::nullopt, std::move(key)};
            return Result<>::success();
        }
    }
    std::optional<FoundEntry> entry = findInFolder(*at.folder, part, at.stamp);
    if (!entry) {
        return notFound();
    }
    fs::path dir = at.dir / entry->hostName;
    if (entry->isLink) {
        std::optional<fs::path> inside = linkTargetInside(root.hostPathOf(dir), root.canonical());
        HeldFolderPtr target = inside ? openHeldFolderAt(inside->string(), false) : nullptr;
        if (!target) {
            return notFound();
        }
        stack.push_back(Step{at.dir, at.folder, entry->hostName, entry->name, *inside, target});
        at = Position{*inside, target, std::nullopt, std::move(key), true};
        return Result<>::success();
    }
    if (!entry->isDirectory) {
        return notFound();
    }
    // The folder kept for this path is reused when the name still leads to it.
    HeldFolderPtr folder = cache.held(root.folder, key);
    std::optional<FolderStamp> stamp;
    if (entry->status) {
        stamp = FolderStamp::of(*entry->status);
    }
    if (!folder || !stamp || folder->device() != stamp->device || folder->inode() != stamp->inode) {
        folder = openHeldFolder(at.folder->fd(), entry->hostName,
                                entry->status ? &*entry->status : nullptr);
        if (!folder) {
            return notFound();
        }
        if (stamp && (folder->device() != stamp->device || folder->inode() != stamp->inode)) {
            stamp.reset(); // replaced between the look-up and the open
        }
    }
    if (!at.viaLink) {
        // The folder that holds it is watched from now on, so that the
        // next look-up knows without asking whether the name still leads here.
        std::optional<uint64_t> parentState = watchedState(*at.folder, true);
        std::optional<FolderStamp> parentStamp;
        if (at.stamp && at.stamp->settledAt(realTimeNs())) {
            parentStamp = at.stamp;
        }
        if (parentState || parentStamp) {
            cache.keep(
                root.folder, key,
                FolderCache::Known{folder, entry->hostName, entry->name, parentState, parentStamp});
        }
    }
    stack.push_back(Step{at.dir, at.folder, entry->hostName, entry->name, dir, folder});
    at = Position{dir, folder, stamp, std::move(key), at.viaLink};
    return Result<>::success();
}

// The last component, in the folder where the walk stands: looked up unless
// it is a pattern, and a missing entry is not an error.
Result<> resolveLeaf(ResolvedPath& r, const std::vector<Step>& stack, const Position& at,
                     const HeldRoot& root, std::u16string_view part, LeafRule leaf) {
    r.folderInRoot = at.dir;
    r.folderHandle = at.folder;
    r.devicePath = joinDevicePath(stack, part);
    std::optional<FoundEntry> entry;
    if (leaf == LeafRule::Name) {
        entry = findInFolder(*at.folder, part, at.stamp);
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
    r.status = entry->status;
    if (entry->isLink) {
        std::optional<fs::path> inside = linkTargetInside(r.hostPath(), root.canonical());
        if (!inside) {
            return Failure("the link " + r.hostPath().string() + " leads outside the device's root",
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
void resolveEndFolder(ResolvedPath& r, std::vector<Step>& stack, const HeldRoot& root) {
    if (stack.empty()) {
        r.folderInRoot.clear();
        r.folderHandle = root.folder;
        r.isRoot = true;
    } else {
        r.folderInRoot = stack.back().parent;
        r.folderHandle = stack.back().parentFolder;
        r.name = stack.back().name;
        r.hostName = stack.back().hostName;
        stack.pop_back();
        r.devicePath = joinDevicePath(stack, r.name);
    }
    r.exists = true;
    r.isDirectory = true;
}

// Where the walk stands after the steps on the stack (after a "..").
Position positionAfter(const std::vector<Step>& stack, const HeldRoot& root) {
    if (stack.empty()) {
        return Position{fs::path(), root.folder, root.stamp, u""};
    }
    std::u16string key;
    for (const Step& step : stack) {
        key += u'\\' + foldedCopy(step.name);
    }
    return Position{stack.back().dir, stack.back().folder, std::nullopt, key, true};
}

} // namespace

Result<ResolvedPath> resolveDevicePath(std::u16string_view path, const fs::path& root,
                                       LeafRule leaf) {
    return resolveIn(path, root, std::nullopt, leaf);
}

namespace {

Result<ResolvedPath> resolveIn(std::u16string_view path, const fs::path& root,
                               std::optional<uint64_t> serial, LeafRule leaf) {
    ResolvedPath r;
    std::vector<std::u16string_view> parts = splitComponents(path);
    KX_TRY(checkComponents(path, parts, leaf));
    std::optional<HeldRoot> held = holdRoot(root, serial);
    if (!held) {
        return Failure("the device's root " + root.string() + " is not a folder of its own",
                       ERROR_PATH_NOT_FOUND);
    }
    r.root = held->path;
    // Every kept listing and kept folder answers as of this moment.
    catchUpWithChanges();
    std::vector<Step> stack;
    Position at{fs::path(), held->folder, held->stamp, u""};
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
            at = positionAfter(stack, *held);
            continue;
        }
        if (i + 1 == parts.size()) {
            KX_TRY(resolveLeaf(r, stack, at, *held, part, leaf));
            return Result<ResolvedPath>::success(std::move(r));
        }
        KX_TRY(enterFolder(stack, at, *held, part));
    }
    resolveEndFolder(r, stack, *held);
    return Result<ResolvedPath>::success(std::move(r));
}

} // namespace

} // namespace kx
