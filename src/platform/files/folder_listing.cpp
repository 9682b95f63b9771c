#include "files/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "common/utf.h"

namespace kx {

namespace {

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
                if (!visit(host)) {
                    return false;
                }
            }
        }
    }
}

bool isAsciiName(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

void Listing::add(ListedEntry entry) {
    std::string key = foldedKey(entry.hostName);
    auto [first, last] = m_byKey.equal_range(key);
    for (auto it = first; it != last; ++it) {
        if (it->second.hostName == entry.hostName) {
            it->second = std::move(entry);
            return;
        }
    }
    m_byKey.emplace(std::move(key), std::move(entry));
}

void Listing::remove(std::string_view hostName) {
    auto [first, last] = m_byKey.equal_range(foldedKey(hostName));
    for (auto it = first; it != last; ++it) {
        if (it->second.hostName == hostName) {
            m_byKey.erase(it);
            return;
        }
    }
}

std::vector<ListedEntry> Listing::named(std::u16string_view name) const {
    std::vector<ListedEntry> sameName;
    auto [first, last] = m_byKey.equal_range(toUtf8(foldedCopy(name)));
    for (auto it = first; it != last; ++it) {
        sameName.push_back(it->second);
    }
    return sameName;
}

std::optional<Listing> readListing(int folderFd, std::atomic<bool>* listedBefore) {
    Listing listing;
    bool listed = forEachEntry(folderFd, listedBefore, [&](std::string_view host) {
        if (listing.size() >= kMaxKeptEntries) {
            return false;
        }
        listing.add(ListedEntry{std::string(host)});
        return true;
    });
    if (!listed) {
        return std::nullopt;
    }
    return listing;
}

std::vector<ListedEntry> scanFor(int folderFd, std::u16string_view name,
                                 std::atomic<bool>* listed) {
    const std::u16string folded = foldedCopy(name);
    const bool ascii =
        std::all_of(folded.begin(), folded.end(), [](char16_t c) { return c < 0x80; });
    // Names of ASCII alone keep their length when folded, which rules most
    // entries out without converting them.
    auto spells = [&](std::string_view host) {
        if (ascii && isAsciiName(host)) {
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
    };
    std::vector<ListedEntry> sameName;
    forEachEntry(folderFd, listed, [&](std::string_view host) {
        if (spells(host)) {
            sameName.push_back(ListedEntry{std::string(host)});
        }
        return true;
    });
    return sameName;
}

} // namespace kx
