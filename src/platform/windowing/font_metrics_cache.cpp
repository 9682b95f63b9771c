#include "windowing/font_metrics_cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <fstream>
#include <sstream>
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
    std::ostringstream out;
    out << e.size << '\t' << e.modified << '\t' << e.height << '\t' << e.metrics.ascent << '\t'
        << e.metrics.descent << '\t' << e.metrics.alphabetWidth << '\t' << e.path << '\n';
    return out.str();
}

std::vector<Entry> readEntries(const fs::path& cacheFile) {
    std::vector<Entry> entries;
    std::ifstream in(cacheFile, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line) || line != kHeader) {
        return entries;
    }
    while (std::getline(in, line)) {
        if (std::optional<Entry> e = parseLine(line)) {
            entries.push_back(std::move(*e));
        }
    }
    return entries;
}

void writeEntries(const fs::path& cacheFile, const std::vector<Entry>& entries) {
    fs::path temporary = cacheFile;
    temporary += ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << kHeader << '\n';
        for (const Entry& e : entries) {
            out << formatLine(e);
        }
        if (!out.flush()) {
            out.close();
            std::error_code ec;
            fs::remove(temporary, ec);
            return;
        }
    }
    std::error_code ec;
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
