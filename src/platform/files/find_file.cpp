// FindFirstFileW, FindNextFileW and FindClose: searching the device's
// folders. A path without wildcards finds the entry itself, a folder
// included; wildcards in the last component list the matching entries of
// its folder, in name order ignoring case, matched by the platform's
// long-standing rules (see dosPattern and matchesDosPattern). A folder's listing holds no "."
// or ".." entries: the device has no current or parent folder to name. The
// last component is a pattern to match, so a path that ends in a separator
// finds nothing, and a character that no name may hold matches nothing
// rather than being refused. The search takes its listing at the start;
// entries added or removed later are not seen.
#include <windows.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "common/device.h"
#include "common/utf.h"
#include "files/device_path.h"
#include "files/handle_table.h"
#include "files/host_error.h"

namespace {

namespace fs = std::filesystem;

class FindSearch : public kx::KernelObject {
public:
    bool closableByCloseHandle() const override { return false; }

    std::mutex mutex;
    std::vector<WIN32_FIND_DATAW> entries;
    size_t next = 0;
};

FILETIME toFileTime(const struct timespec& t) {
    // 100-nanosecond intervals since 1601-01-01.
    constexpr int64_t kSecondsFrom1601To1970 = 11644473600LL;
    int64_t ticks = (int64_t(t.tv_sec) + kSecondsFrom1601To1970) * 10000000LL + t.tv_nsec / 100;
    if (ticks < 0) {
        ticks = 0;
    }
    return FILETIME{DWORD(uint64_t(ticks) & 0xFFFFFFFFu), DWORD(uint64_t(ticks) >> 32)};
}

// Fills a find record for an entry of status `st`; false when it cannot be
// described (a name too long for the record).
bool describe(const struct stat& st, std::u16string_view name, WIN32_FIND_DATAW& data) {
    if (name.size() >= MAX_PATH) {
        return false;
    }
    std::memset(&data, 0, sizeof data);
    if (S_ISDIR(st.st_mode)) {
        data.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
    } else {
        // The file system marks every file it writes for backup; nothing
        // here clears that mark.
        data.dwFileAttributes = FILE_ATTRIBUTE_ARCHIVE;
        if ((st.st_mode & 0222) == 0) {
            data.dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
        }
        uint64_t size = uint64_t(st.st_size);
        data.nFileSizeHigh = DWORD(size >> 32);
        data.nFileSizeLow = DWORD(size & 0xFFFFFFFFu);
    }
    data.ftCreationTime = toFileTime(st.st_mtim);
    data.ftLastAccessTime = toFileTime(st.st_atim);
    data.ftLastWriteTime = toFileTime(st.st_mtim);
    std::copy(name.begin(), name.end(), data.cFileName);
    return true;
}

// The wildcards of a pattern, as the platform's name matching knows them:
// '*' and '?', and the three that keep the old rules for dots ('<' for a
// star before a dot, '>' for a question mark, '"' for a dot before a
// wildcard).
bool isWildcard(char16_t c) {
    return c == u'*' || c == u'?' || c == u'<' || c == u'>' || c == u'"';
}

std::u16string_view leafOf(std::u16string_view path) {
    size_t cut = path.find_last_of(u"\\/");
    return cut == std::u16string_view::npos ? path : path.substr(cut + 1);
}

bool hasPatternLeaf(std::u16string_view path) {
    std::u16string_view leaf = leafOf(path);
    return std::any_of(leaf.begin(), leaf.end(), isWildcard);
}

// A pattern as a search takes it: trailing dots and blanks dropped, as from
// any name, then each '?' made '>', each '.' before a '?' or '*' made '"',
// and each '*' before a '.' made '<', so that "*.*" matches names without a
// dot and "?.txt" names with a shorter stem.
std::u16string dosPattern(std::u16string_view pattern) {
    while (!pattern.empty() && (pattern.back() == u'.' || pattern.back() == u' ')) {
        pattern.remove_suffix(1);
    }
    std::u16string out(pattern);
    for (size_t i = 0; i < out.size(); ++i) {
        char16_t next = i + 1 < pattern.size() ? pattern[i + 1] : u'\0';
        if (pattern[i] == u'?') {
            out[i] = u'>';
        } else if (pattern[i] == u'.' && (next == u'?' || next == u'*')) {
            out[i] = u'"';
        } else if (pattern[i] == u'*' && next == u'.') {
            out[i] = u'<';
        }
    }
    return out;
}

// Whether a name matches a pattern of dosPattern's form, case ignored:
//   '*' any characters; '?' one character;
//   '<' any characters short of the name's last dot;
//   '>' one character other than a dot, or none at a dot or the end;
//   '"' a dot, or none at the end.
bool matchesDosPattern(std::u16string_view name, std::u16string_view pattern) {
    const size_t n = name.size();
    const size_t lastDot = name.find_last_of(u'.');
    // reach[j]: the pattern so far can match the first j characters.
    std::vector<char> reach(n + 1, 0), next(n + 1, 0);
    reach[0] = 1;
    for (char16_t c : pattern) {
        std::fill(next.begin(), next.end(), 0);
        for (size_t j = 0; j <= n; ++j) {
            if (!reach[j]) {
                continue;
            }
            switch (c) {
            case u'*':
                for (size_t k = j; k <= n; ++k) {
                    next[k] = 1;
                }
                break;
            case u'<':
                for (size_t k = j; k <= n; ++k) {
                    next[k] = 1;
                    if (k == lastDot) {
                        break;
                    }
                }
                break;
            case u'?':
                if (j < n) {
                    next[j + 1] = 1;
                }
                break;
            case u'>':
                if (j < n && name[j] != u'.') {
                    next[j + 1] = 1;
                } else {
                    next[j] = 1;
                }
                break;
            case u'"':
                if (j < n && name[j] == u'.') {
                    next[j + 1] = 1;
                } else if (j == n) {
                    next[j] = 1;
                }
                break;
            default:
                if (j < n && kx::foldCase(name[j]) == kx::foldCase(c)) {
                    next[j + 1] = 1;
                }
                break;
            }
        }
        reach.swap(next);
    }
    return reach[n] != 0;
}

void listMatches(const kx::ResolvedPath& where, FindSearch& search) {
    std::u16string pattern = dosPattern(where.name);
    std::error_code ec;
    for (fs::directory_iterator it(where.folder(), ec), end; !ec && it != end; it.increment(ec)) {
        std::u16string name = kx::fromUtf8(it->path().filename().string());
        if (!matchesDosPattern(name, pattern)) {
            continue;
        }
        std::optional<fs::path> host =
            kx::followInsideRoot(it->path(), kx::currentDevice().rootDir());
        WIN32_FIND_DATAW data;
        struct stat st;
        if (host && ::stat(host->c_str(), &st) == 0 && describe(st, name, data)) {
            search.entries.push_back(data);
        }
    }
    std::sort(search.entries.begin(), search.entries.end(),
              [](const WIN32_FIND_DATAW& a, const WIN32_FIND_DATAW& b) {
                  return kx::foldedCopy(a.cFileName) < kx::foldedCopy(b.cFileName);
              });
}

} // namespace

HANDLE FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData) {
    HANDLE result = INVALID_HANDLE_VALUE;
    kx::runService([&]() -> DWORD {
        if (!lpFileName || !lpFindFileData) {
            return ERROR_INVALID_PARAMETER;
        }
        std::u16string_view path(lpFileName);
        if (!path.empty() && (path.back() == u'\\' || path.back() == u'/')) {
            return ERROR_FILE_NOT_FOUND; // an empty pattern
        }
        bool wildcard = hasPatternLeaf(path);
        kx::Result<kx::ResolvedPath> resolved =
            kx::resolveDevicePath(path, wildcard ? kx::LeafRule::Pattern : kx::LeafRule::Name);
        if (resolved.code() == ERROR_INVALID_NAME && !wildcard) {
            // A name that no entry can have, in folders that may exist.
            resolved = kx::resolveDevicePath(path, kx::LeafRule::Pattern);
            return resolved ? DWORD(ERROR_FILE_NOT_FOUND) : resolved.code();
        }
        if (!resolved) {
            return resolved.code();
        }
        const kx::ResolvedPath& where = resolved.value();
        auto search = std::make_shared<FindSearch>();
        if (wildcard) {
            listMatches(where, *search);
        } else if (where.exists && !where.isRoot) {
            // The look-up's own status of the entry, or where a link leads.
            WIN32_FIND_DATAW data;
            struct stat st;
            bool found = where.status && !where.isLink;
            if (found) {
                st = *where.status;
            } else {
                found = ::fstatat(where.folderFd(), where.hostName.c_str(), &st, 0) == 0;
            }
            if (found && describe(st, where.name, data)) {
                search->entries.push_back(data);
            }
        }
        if (search->entries.empty()) {
            return ERROR_FILE_NOT_FOUND;
        }
        *lpFindFileData = search->entries[0];
        search->next = 1;
        result = kx::HandleTable::instance().insert(search);
        return ERROR_SUCCESS;
    });
    return result;
}

BOOL FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData) {
    DWORD error = kx::runService([&]() -> DWORD {
        auto search = kx::HandleTable::instance().findAs<FindSearch>(hFindFile);
        if (!search) {
            return ERROR_INVALID_HANDLE;
        }
        if (!lpFindFileData) {
            return ERROR_INVALID_PARAMETER;
        }
        std::lock_guard<std::mutex> lock(search->mutex);
        if (search->next >= search->entries.size()) {
            return ERROR_NO_MORE_FILES;
        }
        *lpFindFileData = search->entries[search->next++];
        return ERROR_SUCCESS;
    });
    return error == ERROR_SUCCESS;
}

BOOL FindClose(HANDLE hFindFile) {
    DWORD error = kx::runService([&]() -> DWORD {
        auto object = kx::HandleTable::instance().remove(hFindFile, [](const kx::KernelObject& o) {
            return dynamic_cast<const FindSearch*>(&o) != nullptr;
        });
        return object ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
    });
    return error == ERROR_SUCCESS;
}
