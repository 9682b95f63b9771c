#include "files/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <new>
#include <mutex>

#include "common/utf.h"

namespace kx {

namespace {

bool isAsciiName(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A name folded to one case, as UTF-8: the key entries are found by. Names
// of ASCII alone (nearly all) are folded byte by byte.
std::string foldedKey(std::string_view host) {
    std::string key(host);
    for (char& c : key) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            return toUtf8(foldedCopy(fromUtf8(host)));
        }
        c = char(foldCase(char16_t(byte)));
    }
    return key;
}

// Listing a folder moves its descriptor's position: one listing at a time.
std::mutex& listingGuard() {
    static std::mutex& guard = *new std::mutex;
    return guard;
}

// Calls `visit(name)` for every entry of the folder but "." and "..",
// read with getdents64 straight from the open descriptor (opendir would
// open the folder again and ask for its status). False when the folder
// cannot be listed.
template <typename Visit> bool forEachEntry(int fd, std::atomic<bool>* listed, Visit&& visit) {
    std::lock_guard<std::mutex> lock(listingGuard());
    // A descriptor never listed is at its start.
    if ((!listed || listed->exchange(true)) && ::lseek(fd, 0, SEEK_SET) != 0) {
        return false;
    }
    // A small folder is read into a small buffer on the stack, which lies
    // where the stack has been already: a stack buffer of the large size
    // would have the kernel write at its far end, into pages never touched
    // before, each a page fault. A folder that fills it is read on in large
    // pieces, from a buffer on the heap that is touched only where written.
    alignas(dirent64) char small[4096];
    std::unique_ptr<char[]> large;
    constexpr size_t kLargeSize = 32768;
    char* buffer = small;
    size_t size = sizeof small;
    for (;;) {
        ssize_t got = ::getdents64(fd, buffer, size);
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
                if (!visit(host)) {
                    return false;
                }
            }
        }
        if (!large && size_t(got) + sizeof(dirent64) + NAME_MAX + 1 > size) {
            // Full, or nearly: more entries are likely to follow.
            large.reset(new (std::nothrow) char[kLargeSize]);
            if (large) {
                buffer = large.get();
                size = kLargeSize;
            }
        }
    }
}

constexpr uint64_t kHashStart = 1469598103934665603ull;
constexpr uint64_t kHashStep = 1099511628211ull;

// A hash of a name already folded to one case (UTF-8).
uint64_t foldedHash(std::string_view folded) {
    uint64_t h = kHashStart;
    for (char c : folded) {
        h = (h ^ static_cast<unsigned char>(c)) * kHashStep;
    }
    return h;
}

// The same hash of a host name, folded as it is read when it is ASCII (an
// ASCII letter folds to its small letter, as foldCase folds it).
uint64_t hostNameHash(std::string_view host) {
    uint64_t h = kHashStart;
    for (char c : host) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            return foldedHash(foldedKey(host));
        }
        const unsigned folded = byte >= 'A' && byte <= 'Z' ? byte + 32u : byte;
        h = (h ^ folded) * kHashStep;
    }
    return h;
}

// Whether a host name folds to `folded`. Names of ASCII alone keep their
// length when folded, which rules most entries out without converting them.
bool foldsTo(std::string_view host, std::string_view folded) {
    if (host.size() != folded.size() || !isAsciiName(host)) {
        return !isAsciiName(host) && foldedKey(host) == folded;
    }
    for (size_t i = 0; i < host.size(); ++i) {
        if (char(foldCase(char16_t(static_cast<unsigned char>(host[i])))) != folded[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string_view Listing::nameAt(uint32_t start) const {
    return std::string_view(m_names.data() + start);
}

size_t Listing::slotFor(std::string_view hostName, bool* found) const {
    *found = false;
    const size_t mask = m_slots.size() - 1;
    size_t firstFree = SIZE_MAX;
    for (size_t i = size_t(hostNameHash(hostName)) & mask;; i = (i + 1) & mask) {
        const uint32_t slot = m_slots[i];
        if (slot == kEmpty) {
            return firstFree != SIZE_MAX ? firstFree : i;
        }
        if (slot == kRemoved) {
            if (firstFree == SIZE_MAX) {
                firstFree = i;
            }
        } else if (nameAt(slot - 1) == hostName) {
            *found = true;
            return i;
        }
    }
}

void Listing::grow() {
    std::vector<uint32_t> old;
    old.swap(m_slots);
    m_slots.assign(std::max<size_t>(16, old.size() * 2), kEmpty);
    m_used = 0;
    const size_t mask = m_slots.size() - 1;
    for (uint32_t slot : old) {
        if (slot == kEmpty || slot == kRemoved) {
            continue;
        }
        size_t i = size_t(hostNameHash(nameAt(slot - 1))) & mask;
        while (m_slots[i] != kEmpty) {
            i = (i + 1) & mask;
        }
        m_slots[i] = slot;
        ++m_used;
    }
}

void Listing::add(std::string_view hostName) {
    // At most three slots in four in use, removed ones counted, so probes
    // stay short and always end.
    if ((m_used + 1) * 4 > m_slots.size() * 3) {
        grow();
    }
    bool found = false;
    const size_t slot = slotFor(hostName, &found);
    if (found) {
        return;
    }
    if (m_slots[slot] == kEmpty) {
        ++m_used;
    }
    m_slots[slot] = uint32_t(m_names.size()) + 1;
    m_names.append(hostName);
    m_names.push_back('\0');
    ++m_live;
}

void Listing::remove(std::string_view hostName) {
    if (m_slots.empty()) {
        return;
    }
    bool found = false;
    const size_t slot = slotFor(hostName, &found);
    if (found) {
        m_slots[slot] = kRemoved;
        --m_live;
    }
}

std::vector<ListedEntry> Listing::named(std::u16string_view name) const {
    std::vector<ListedEntry> sameName;
    if (m_slots.empty()) {
        return sameName;
    }
    const std::string key = toUtf8(foldedCopy(name));
    const size_t mask = m_slots.size() - 1;
    for (size_t i = size_t(foldedHash(key)) & mask; m_slots[i] != kEmpty; i = (i + 1) & mask) {
        const uint32_t slot = m_slots[i];
        if (slot != kRemoved) {
            std::string_view host = nameAt(slot - 1);
            if (foldsTo(host, key)) {
                sameName.push_back(ListedEntry{std::string(host)});
            }
        }
    }
    return sameName;
}

std::optional<Listing> readListing(int folderFd, std::atomic<bool>* listedBefore) {
    Listing listing;
    bool listed = forEachEntry(folderFd, listedBefore, [&](std::string_view host) {
        if (listing.size() >= kMaxKeptEntries) {
            return false;
        }
        listing.add(host);
        return true;
    });
    if (!listed) {
        return std::nullopt;
    }
    return listing;
}

std::vector<ListedEntry> scanFor(int folderFd, std::u16string_view name,
                                 std::atomic<bool>* listed) {
    const std::string key = toUtf8(foldedCopy(name));
    std::vector<ListedEntry> sameName;
    forEachEntry(folderFd, listed, [&](std::string_view host) {
        if (foldsTo(host, key)) {
            sameName.push_back(ListedEntry{std::string(host)});
        }
        return true;
    });
    return sameName;
}

} // namespace kx
