#include "windowing/font_metrics_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "windowing/font_files.h"

namespace kx {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHeader = "kestrix font metrics 1";
// Enough for every face and size a few dialogs use; the oldest lines go.
constexpr size_t kMostEntries = 64;
// No cache that this code writes comes near this (64 lines of at most a
// host path each); a larger file is not a cache and is not read.
constexpr off_t kMostBytes = 1 << 20;
// The start of every temporary name; what follows is random.
constexpr std::string_view kTemporaryMark = ".tmp";

struct Entry {
    int64_t size = 0;
    int64_t modified = 0; // nanoseconds since the epoch
    LONG height = 0;
    FontMetrics metrics;
    std::string path;

    bool sameKey(const Entry& other) const { return path == other.path && height == other.height; }
};

std::optional<Entry> identify(const std::string& fontFile, LONG lfHeight) {
    if (fontFile.find('\n') != std::string::npos) {
        return std::nullopt;
    }
    std::optional<FontFileStatus> status = fontFileStatus(fontFile);
    if (!status) {
        return std::nullopt;
    }
    Entry e;
    e.size = status->size;
    e.modified = status->modified;
    e.height = lfHeight;
    e.path = fontFile;
    return e;
}

// Reads one tab-separated number and the tab after it.
template <class T> bool readNumber(std::string_view& line, T& out) {
    size_t tab = line.find('\t');
    if (tab == std::string_view::npos || tab == 0) {
        return false;
    }
    auto [end, ec] = std::from_chars(line.data(), line.data() + tab, out);
    if (ec != std::errc() || end != line.data() + tab) {
        return false;
    }
    line.remove_prefix(tab + 1);
    return true;
}

// Whether metrics could have been measured for a font at `lfHeight`: no
// font's ascent or descent is more than a few times its em, nor a letter's
// advance more than a few ems. Anything else was not measured here.
bool plausible(const FontMetrics& m, LONG lfHeight) {
    const int64_t em = lfHeight == 0 ? 13 : std::llabs(int64_t(lfHeight));
    const int64_t most = 4 * em + 4;
    return m.ascent > 0 && m.descent >= 0 && m.alphabetWidth > 0 && m.ascent <= most &&
           m.descent <= most && m.alphabetWidth <= 52 * most;
}

std::optional<Entry> parseLine(std::string_view line) {
    Entry e;
    FontMetrics& m = e.metrics;
    if (!readNumber(line, e.size) || !readNumber(line, e.modified) || !readNumber(line, e.height) ||
        !readNumber(line, m.ascent) || !readNumber(line, m.descent) ||
        !readNumber(line, m.alphabetWidth) || line.empty()) {
        return std::nullopt;
    }
    // A height no dialog asks for, or numbers no font measures to, are not
    // metrics.
    if (e.height < -(1 << 16) || e.height > (1 << 16) || !plausible(m, e.height)) {
        return std::nullopt;
    }
    m.height = m.ascent + m.descent;
    e.path = std::string(line);
    return e;
}

std::string formatLine(const Entry& e) {
    const char tab = '\t';
    return std::to_string(e.size) + tab + std::to_string(e.modified) + tab +
           std::to_string(e.height) + tab + std::to_string(e.metrics.ascent) + tab +
           std::to_string(e.metrics.descent) + tab + std::to_string(e.metrics.alphabetWidth) + tab +
           e.path + '\n';
}

// The whole cache file; empty when there is none or what stands at its name
// is not a cache: a link (a symbolic one is never followed, a file with
// another name may be anyone's), a FIFO or device (never waited on), a
// folder, or a file larger than any cache. Read with plain system
// calls, as the rest of a headless run is: the first C++ stream of a
// process sets up its locale, which costs more than the whole read.
std::string readWholeFile(const fs::path& file) {
    std::string text;
    int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return text;
    }
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
        st.st_size <= kMostBytes) {
        // One byte more than the size: a file that grew meanwhile is cut
        // off at the bound all the same.
        // A regular file gives all that a read asks for, up to its end: a
        // read that comes back short has reached it.
        text.resize(size_t(st.st_size) + 1);
        size_t got = 0;
        while (got < text.size() && got <= size_t(kMostBytes)) {
            ssize_t n = ::read(fd, text.data() + got, text.size() - got);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            got += size_t(n);
            if (got < text.size()) {
                break;
            }
        }
        text.resize(got);
    }
    ::close(fd);
    return text;
}

// A name for a new temporary file beside the cache that no other process
// can foresee, so that nothing can be planted there in advance.
std::string temporaryName(const fs::path& cacheFile) {
    uint64_t random[2] = {};
    if (::getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) {
        random[0] = uint64_t(::getpid()) ^ uint64_t(std::rand());
    }
    char suffix[40];
    std::snprintf(suffix, sizeof suffix, "-%016llx%016llx",
                  static_cast<unsigned long long>(random[0]),
                  static_cast<unsigned long long>(random[1]));
    return cacheFile.filename().string() + std::string(kTemporaryMark) + suffix;
}

// Removes the temporaries that runs left beside the cache when they were
// killed while writing it. A writer holds a lock on its temporary until it
// is renamed, so one that can be locked is nobody's any more. Done once a
// process for each cache.
void removeStrayTemporaries(const fs::path& cacheFile) {
    static std::mutex guard;
    static std::vector<fs::path> done;
    {
        std::lock_guard<std::mutex> lock(guard);
        if (std::find(done.begin(), done.end(), cacheFile) != done.end()) {
            return;
        }
        done.push_back(cacheFile);
    }
    const fs::path folder = cacheFile.parent_path().empty() ? "." : cacheFile.parent_path();
    const std::string prefix = cacheFile.filename().string() + std::string(kTemporaryMark);
    DIR* listing = ::opendir(folder.c_str());
    if (!listing) {
        return;
    }
    const int dir = ::dirfd(listing);
    while (const dirent* d = ::readdir(listing)) {
        std::string_view name = d->d_name;
        if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) {
            continue;
        }
        int fd =
            ::openat(dir, d->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            // A link planted under a temporary's name: removing the name
            // touches nothing it leads to.
            if (errno == ELOOP) {
                ::unlinkat(dir, d->d_name, 0);
            }
            continue;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            ::unlinkat(dir, d->d_name, 0);
        }
        ::close(fd);
    }
    ::closedir(listing);
}

std::vector<Entry> readEntries(const fs::path& cacheFile) {
    std::vector<Entry> entries;
    const std::string text = readWholeFile(cacheFile);
    std::string_view rest = text;
    auto nextLine = [&rest] {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        return line;
    };
    if (nextLine() != kHeader) {
        return entries;
    }
    while (!rest.empty()) {
        if (std::optional<Entry> e = parseLine(nextLine())) {
            entries.push_back(std::move(*e));
        }
    }
    return entries;
}

bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// Replaces the cache whole: the lines go into a new temporary file, created
// exclusively under an unpredictable name (so never through a link or into
// a file planted in advance), locked while it is written, then renamed over
// the cache. Whatever stood at the cache's name is replaced, never written
// into.
void writeEntries(const fs::path& cacheFile, const std::vector<Entry>& entries) {
    std::string text = std::string(kHeader) + '\n';
    for (const Entry& e : entries) {
        text += formatLine(e);
    }
    const fs::path temporary = cacheFile.parent_path() / temporaryName(cacheFile);
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        return;
    }
    bool written = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && writeAll(fd, text);
    if (!written || ::rename(temporary.c_str(), cacheFile.c_str()) != 0) {
        ::unlink(temporary.c_str());
    }
    ::close(fd);
}

} // namespace

std::optional<FontMetrics> cachedFontMetrics(const fs::path& cacheFile, const std::string& fontFile,
                                             LONG lfHeight) {
    std::optional<Entry> wanted = identify(fontFile, lfHeight);
    if (!wanted) {
        return measureFontFile(fontFile, lfHeight);
    }
    std::vector<Entry> entries = readEntries(cacheFile);
    for (const Entry& e : entries) {
        if (e.sameKey(*wanted) && e.size == wanted->size && e.modified == wanted->modified) {
            return e.metrics;
        }
    }
    std::optional<FontMetrics> measured = measureFontFile(fontFile, lfHeight);
    if (!measured) {
        return measured;
    }
    std::erase_if(entries, [&](const Entry& e) { return e.sameKey(*wanted); });
    if (entries.size() >= kMostEntries) {
        entries.erase(entries.begin(), entries.begin() + (entries.size() - kMostEntries + 1));
    }
    wanted->metrics = *measured;
    entries.push_back(*wanted);
    // A run killed while it wrote the cache left it without this line, so
    // the next run that needs the font comes here and clears what was left.
    removeStrayTemporaries(cacheFile);
    writeEntries(cacheFile, entries);
    return measured;
}

} // namespace kx
