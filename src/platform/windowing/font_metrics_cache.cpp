#include "windowing/font_metrics_cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace kx {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHeader = "kestrix font metrics 1";
// Enough for every face and size a few dialogs use; the oldest lines go.
constexpr size_t kMostEntries = 64;

struct Entry {
    int64_t size = 0;
    int64_t modified = 0; // nanoseconds since the epoch
    LONG height = 0;
    FontMetrics metrics;
    std::string path;

    bool sameKey(const Entry& other) const { return path == other.path && height == other.height; }
};

std::optional<Entry> identify(const std::string& fontFile, LONG lfHeight) {
    struct stat st;
    if (fontFile.find('\n') != std::string::npos || ::stat(fontFile.c_str(), &st) != 0) {
        return std::nullopt;
    }
    Entry e;
    e.size = int64_t(st.st_size);
    e.modified = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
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

std::optional<Entry> parseLine(std::string_view line) {
    Entry e;
    FontMetrics& m = e.metrics;
    if (!readNumber(line, e.size) || !readNumber(line, e.modified) || !readNumber(line, e.height) ||
        !readNumber(line, m.ascent) || !readNumber(line, m.descent) ||
        !readNumber(line, m.alphabetWidth) || line.empty()) {
        return std::nullopt;
    }
    // Numbers that no font measures to are not metrics.
    constexpr int kLargest = 1 << 20;
    if (m.ascent <= 0 || m.descent < 0 || m.alphabetWidth <= 0 || m.ascent > kLargest ||
        m.descent > kLargest || m.alphabetWidth > kLargest) {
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

// The whole cache file; empty when there is none. Read with the C library,
// as the rest of a headless run is: the first C++ stream of a process sets
// up its locale, which costs more than the whole read.
std::string readWholeFile(const fs::path& file) {
    std::string text;
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (!in) {
        return text;
    }
    char buffer[8192];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
        text.append(buffer, got);
    }
    std::fclose(in);
    return text;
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

void writeEntries(const fs::path& cacheFile, const std::vector<Entry>& entries) {
    fs::path temporary = cacheFile;
    temporary += ".tmp" + std::to_string(::getpid());
    std::string text = std::string(kHeader) + '\n';
    for (const Entry& e : entries) {
        text += formatLine(e);
    }
    std::error_code ec;
    std::FILE* out = std::fopen(temporary.c_str(), "wb");
    if (!out) {
        return;
    }
    bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    if (std::fclose(out) != 0 || !written) {
        fs::remove(temporary, ec);
        return;
    }
    fs::rename(temporary, cacheFile, ec);
    if (ec) {
        fs::remove(temporary, ec);
    }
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
    writeEntries(cacheFile, entries);
    return measured;
}

} // namespace kx
