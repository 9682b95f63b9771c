// A host folder's entries, found by their names without regard to case.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

// A folder by its identity on the host.
struct FolderId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FolderId& o) const { return device == o.device && inode == o.inode; }
};

struct FolderIdHash {
    size_t operator()(const FolderId& id) const {
        return std::hash<unsigned long long>()((unsigned long long)id.inode * 1000003u ^
                                               (unsigned long long)id.device);
    }
};

// An entry by its name on the host (which need not be valid UTF-8). What
// kind of entry it is, is asked of the file system when it is chosen.
struct ListedEntry {
    std::string hostName;
};

// One folder's entries, found by their names folded to one case. Kept
// compact, as folders may hold thousands of entries: the names one after
// another in one block, found through an open-addressed table of their
// folded names' hashes.
class Listing {
public:
    // Adds an entry, unless one of the same host name is there.
    void add(std::string_view hostName);
    void remove(std::string_view hostName);
    // The entries whose names are `name` with case ignored.
    std::vector<ListedEntry> named(std::u16string_view name) const;
    size_t size() const { return m_live; }

private:
    static constexpr uint32_t kEmpty = 0;
    static constexpr uint32_t kRemoved = UINT32_MAX;

    // The name that starts at `start` in m_names.
    std::string_view nameAt(uint32_t start) const;
    // The slot of the entry with exactly this host name, or of the first
    // free slot on its probe (for an insert) when there is none.
    size_t slotFor(std::string_view hostName, bool* found) const;
    void grow();

    std::string m_names;           // each name followed by a '\0'
    std::vector<uint32_t> m_slots; // where a name starts + 1, kEmpty or kRemoved
    size_t m_live = 0;
    size_t m_used = 0; // slots not empty (live or removed)
};

// The largest listing kept between look-ups.
constexpr size_t kMaxKeptEntries = 100'000;

// Reads the whole listing of an open folder; nothing when it cannot be
// listed or holds more than kMaxKeptEntries entries. `listed` marks a
// descriptor that has been listed before and must be wound back first
// (null: always wound back).
std::optional<Listing> readListing(int folderFd, std::atomic<bool>* listed = nullptr);

// The entries of an open folder whose names are `name` with case ignored,
// read without keeping the rest.
std::vector<ListedEntry> scanFor(int folderFd, std::u16string_view name,
                                 std::atomic<bool>* listed = nullptr);

} // namespace kx
