#include "files/folder_watch.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

namespace kx {

namespace {

// The changes that add or remove names; a removed or unmounted folder's
// watch ends with IN_IGNORED, which is always sent.
constexpr uint32_t kNameChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;

// Folders watched at once; past it every watch is given up and folders are
// watched again as they are looked in.
constexpr size_t kMaxWatchedFolders = 64;

} // namespace

struct FolderWatch::State {
    struct Kept {
        int watch;
        Listing listing;
        uint64_t generation;
    };

    std::mutex guard;
    int fd = -2; // -2: not asked for yet; -1: none to be had
    std::unordered_map<int, FolderId> folderOfWatch;
    std::unordered_map<FolderId, Kept, FolderIdHash> kept;
    uint64_t lastGeneration = 0;

    void forgetAll() {
        for (const auto& [watch, folder] : folderOfWatch) {
            ::inotify_rm_watch(fd, watch);
        }
        folderOfWatch.clear();
        kept.clear();
    }

    void forgetWatch(int watch) {
        auto it = folderOfWatch.find(watch);
        if (it != folderOfWatch.end()) {
            kept.erase(it->second);
            folderOfWatch.erase(it);
        }
    }

    void apply(const struct inotify_event& notice) {
        if (notice.mask & IN_Q_OVERFLOW) {
            // Some changes went untold: no kept listing can be trusted.
            forgetAll();
            return;
        }
        if (notice.mask & IN_IGNORED) {
            forgetWatch(notice.wd);
            return;
        }
        auto folder = folderOfWatch.find(notice.wd);
        if (folder == folderOfWatch.end() || notice.len == 0) {
            return;
        }
        auto it = kept.find(folder->second);
        if (it == kept.end()) {
            return;
        }
        it->second.generation = ++lastGeneration;
        std::string name(notice.name, ::strnlen(notice.name, notice.len));
        if (notice.mask & (IN_CREATE | IN_MOVED_TO)) {
            it->second.listing.add(name);
        } else if (notice.mask & (IN_DELETE | IN_MOVED_FROM)) {
            it->second.listing.remove(name);
        }
    }

    // Applies every notice queued so far. A notice queued after the read
    // is of a change made after this look-up began.
    void catchUp() {
        alignas(struct inotify_event) char buffer[16384];
        for (;;) {
            ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got <= 0) {
                return; // nothing queued (EAGAIN), or nothing readable
            }
            for (ssize_t at = 0; at < got;) {
                const auto* notice = reinterpret_cast<const struct inotify_event*>(buffer + at);
                apply(*notice);
                at += ssize_t(sizeof(struct inotify_event) + notice->len);
            }
            if (size_t(got) + sizeof(struct inotify_event) + NAME_MAX + 1 <= sizeof buffer) {
                return; // the queue fitted: it is empty now
            }
        }
    }
};

FolderWatch& FolderWatch::instance() {
    // Never destroyed: a process's end need not give the watches up.
    static FolderWatch& watch = *new FolderWatch;
    return watch;
}

FolderWatch::State& FolderWatch::state() {
    static State& state = *new State;
    return state;
}

bool FolderWatch::available() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.guard);
    if (s.fd == -2) {
        s.fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (s.fd < 0) {
            s.fd = -1;
        }
    }
    return s.fd >= 0;
}

void FolderWatch::catchUp() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.guard);
    if (s.fd >= 0 && !s.kept.empty()) {
        s.catchUp();
    }
}

std::optional<std::vector<ListedEntry>> FolderWatch::find(const FolderId& id,
                                                          std::u16string_view name) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.guard);
    auto it = s.kept.find(id);
    if (it == s.kept.end()) {
        return std::nullopt;
    }
    return it->second.listing.named(name);
}

std::optional<uint64_t> FolderWatch::generation(const FolderId& id) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.guard);
    auto it = s.kept.find(id);
    if (it == s.kept.end()) {
        return std::nullopt;
    }
    return it->second.generation;
}

std::optional<std::vector<ListedEntry>> FolderWatch::watchAndList(const FolderId& id, int folderFd,
                                                                  std::u16string_view name,
                                                                  std::atomic<bool>* listed) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.guard);
    if (s.fd < 0) {
        return std::nullopt;
    }
    if (s.kept.size() >= kMaxWatchedFolders) {
        s.forgetAll();
    }
    // The folder is named by its descriptor, so the watch is on the folder
    // held, whatever its path has become.
    const std::string self = "/proc/self/fd/" + std::to_string(folderFd);
    const int watch = ::inotify_add_watch(s.fd, self.c_str(), kNameChanges);
    if (watch < 0) {
        return std::nullopt;
    }
    // Read after the watch began: notices of changes made while it is read
    // are applied to it later, which leaves each name as its last change
    // made it.
    std::optional<Listing> listing = readListing(folderFd, listed);
    if (!listing) {
        ::inotify_rm_watch(s.fd, watch);
        return std::nullopt;
    }
    std::vector<ListedEntry> named = listing->named(name);
    s.folderOfWatch[watch] = id;
    s.kept.insert_or_assign(id, State::Kept{watch, std::move(*listing), ++s.lastGeneration});
    return named;
}

} // namespace kx
