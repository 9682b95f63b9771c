#include "files/device_path.h"

#include <winerror.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <system_error>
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

// Finds a name in a host folder without regard to case. An exact match wins;
// among several entries that differ only in case (possible on the host, not
// on the target) the first in byte order is taken, so look-ups are stable.
std::optional<Entry> findEntry(const fs::path& dir, std::u16string_view name) {
    std::string exact = toUtf8(name);
    struct stat st;
    if (::lstat((dir / exact).c_str(), &st) == 0) {
        return Entry{exact, std::u16string(name), S_ISLNK(st.st_mode), S_ISDIR(st.st_mode)};
    }
    // Read with getdents64 straight from a descriptor: opendir would also
    // ask for the folder's status, which the listing does not need.
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::optional<Entry> best;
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
            if (host == "." || host == ".." || (best && host >= best->hostName)) {
                continue;
            }
            std::u16string wide = fromUtf8(host);
            if (equalsNoCase(wide, name)) {
                best = Entry{std::string(host), std::move(wide)};
                readKind(dir, d->d_type, *best);
            }
        }
    }
    ::close(fd);
    return best;
}

} // namespace

// Working the canonical path out reads every component of the path, and
// every look-up needs it, so it is kept for as long as the root's path still
// names the same folder.
std::optional<fs::path> canonicalRoot(const fs::path& root) {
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
    struct stat st;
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
                     std::u16string_view part) {
    const fs::path& current = stack.empty() ? canonRoot : stack.back().dir;
    auto notFound = [&] {
        return Failure("no folder \"" + toUtf8(part) + "\" in " + current.string(),
                       ERROR_PATH_NOT_FOUND);
    };
    std::optional<Entry> entry = findEntry(current, part);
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
                     std::u16string_view part, LeafRule leaf) {
    r.folder = stack.empty() ? canonRoot : stack.back().dir;
    r.devicePath = joinDevicePath(stack, part);
    std::optional<Entry> entry;
    if (leaf == LeafRule::Name) {
        entry = findEntry(r.folder, part);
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
    std::optional<fs::path> canonical = canonicalRoot(root);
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
            KX_TRY(resolveLeaf(r, stack, canonRoot, part, leaf));
            return Result<ResolvedPath>::success(std::move(r));
        }
        KX_TRY(enterFolder(stack, canonRoot, part));
    }
    resolveEndFolder(r, stack, canonRoot);
    return Result<ResolvedPath>::success(std::move(r));
}

} // namespace kx
