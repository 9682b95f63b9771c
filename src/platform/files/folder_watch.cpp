#include "files/folder_watch.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "common/own_process.h"

namespace kx {

namespace {

// Whether a notice may have been queued since the watching thread last
// read them: set by the signal that the kernel sends the watching thread
// whenever it queues a notice, cleared right before the notices are read.
//
// Why no notice can be missed: the kernel queues a notice, and makes the
// signal pending on the watching thread, within the system call that makes
// the change, before that call returns, whichever process makes it. A
// pending signal's handler runs before the thread it is pending on goes
// back from any system call to its own code. So a change that another
// process made before it told this thread of it, through whatever system
// call (a pipe, a lock, a child's end, a folder read), has set the flag by
// the time this thread can act on what it was told; and a change made by
// this thread itself has set it when its call returned. The flag is cleared
// before the read, so a notice queued during the read sets it again and
// is read next time. The signal is not queued per notice (SIGIO is a
// standard signal, pending once however many notices come), so a burst of
// changes costs one handler run and never runs into the limit of queued
// signals (which, for a real-time signal, would make the kernel fall back
// to a plain SIGIO anyway).
//
// Only the watching thread is signalled and only it trusts the flag:
// another thread is not interrupted, and could act on news before the
// watching thread ran the handler, so it reads the notices every time. The
// stand-in never holds SIGIO back on a thread, nor takes it over once
// watching has begun.
std::atomic<bool> s_noticeQueued{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// This thread is the one the notices signal.
thread_local bool tl_toldOfNotices = false;

// A child made by fork shares the parent's notice descriptor, whose signal
// still goes to the parent's thread: the child gives its copy up before its
// next look-up and starts its own (the descriptor is closed on exec anyway).
std::atomic<bool> s_forkedSinceWatching{false};

void noteForkInChild() {
    tl_toldOfNotices = false;
    s_forkedSinceWatching.store(true);
}

void noticeQueued(int) {
    s_noticeQueued.store(true);
}

// The thread that ran the process's static initialisers: the main thread,
// whose thread id is the process's id.
const pthread_t s_watchMainThread = pthread_self();

// Asks the kernel to signal the calling thread whenever a notice is queued
// on `fd`. False (and notices are then read at every look-up) when SIGIO is
// already handled by someone else, or the kernel refuses.
bool signalThisThreadOnNotices(int fd) {
    static const bool watchingForks = pthread_atfork(nullptr, nullptr, &noteForkInChild) == 0;
    if (!watchingForks) {
        return false;
    }
    struct sigaction action = {};
    action.sa_handler = &noticeQueued;
    // Restarting: a call that the signal interrupts goes on as if it had
    // not come. Those that return early all the same are waited in again
    // by their callers: the script's poll and every read and lock loop on
    // EINTR, the sleeps between lock attempts sleep on, and the window's
    // event wait is called again for the time left.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    struct sigaction previous = {};
    if (::sigaction(SIGIO, &action, &previous) != 0) {
        return false;
    }
    // Its own handler, in a child made by fork, is no other user's.
    const bool othersUseIt = (previous.sa_flags & SA_SIGINFO) != 0 ||
                             (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN &&
                              previous.sa_handler != &noticeQueued);
    if (othersUseIt) {
        ::sigaction(SIGIO, &previous, nullptr);
        return false;
    }
    // The signal goes to this thread alone. The owner is held by the
    // descriptor as a reference to the thread, not as a number, so it never
    // reaches a later thread or process that is given the same id.
    struct f_owner_ex owner = {};
    owner.type = F_OWNER_TID;
    owner.pid = pthread_equal(pthread_self(), s_watchMainThread) ? ownProcessId() : ::gettid();
    if (::fcntl(fd, F_SETOWN_EX, &owner) != 0 || ::fcntl(fd, F_SETFL, O_NONBLOCK | O_ASYNC) != 0) {
        return false;
    }
    tl_toldOfNotices = true;
    return true;
}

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
        // The generation before the last notice applied (0: none since the
        // listing was read), and what that notice told.
        uint64_t previousGeneration = 0;
        uint32_t lastMask = 0;
        std::string lastName;
    };

    std::mutex guard;
    int fd = -2; // -2: not asked for yet; -1: none to be had
    std::unordered_map<int, FolderId> folderOfWatch;
    std::unordered_map<FolderId, Kept, FolderIdHash> kept;
    uint64_t lastGeneration = 0;

    // In a child made by fork: the notices and their descriptor are the
    // parent's; the child's copy is closed and every watch forgotten without
    // being given up (which would end the parent's).
    void leaveParentsNotices() {
        if (!s_forkedSinceWatching.exchange(false)) {
            return;
        }
        if (fd >= 0) {
            ::close(fd);
        }
        fd = -2;
        folderOfWatch.clear();
        kept.clear();
    }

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
        std::string name(notice.name, ::strnlen(notice.name, notice.len));
        it->second.previousGeneration = it->second.generation;
        it->second.generation = ++lastGeneration;
        it->second.lastMask = notice.mask;
        it->second.lastName = name;
        if (notice.mask & (IN_CREATE | IN_MOVED_TO)) {
            it->second.listing.add(name);
        } else if (notice.mask & (IN_DELETE | IN_MOVED_FROM)) {
            it->second.listing.remove(name);
        }
    }

    // Applies every notice queued so far. A notice queued after the read
    // is of a change made after this look-up began.
    void catchUp() {
        // Small, so that it lies where the stack has been already: a larger
        // one would have the kernel write at its far end, into pages never
        // touched before. More notices than fit are read by going round.
        alignas(struct inotify_event) char buffer[4096];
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
    s.leaveParentsNotices();
    if (s.fd == -2) {
        s.fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (s.fd < 0) {
            s.fd = -1;
        } else {
            // Before the first watch, so that every notice signals.
            signalThisThreadOnNotices(s.fd);
        }
    }
    return s.fd >= 0;
}

void FolderWatch::catchUp() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.guard);
    s.leaveParentsNotices();
    if (s.fd < 0 || s.kept.empty()) {
        return;
    }
    // Cleared before the read: a notice queued from here on sets it again.
    if (tl_toldOfNotices && !s_noticeQueued.exchange(false)) {
        return; // no notice queued since the last read
    }
    s.catchUp();
}

std::optional<std::vector<ListedEntry>> FolderWatch::find(const FolderId& id,
                                                          std::u16string_view name) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.guard);
    s.leaveParentsNotices();
    auto it = s.kept.find(id);
    if (it == s.kept.end()) {
        return std::nullopt;
    }
    return it->second.listing.named(name);
}

std::optional<uint64_t> FolderWatch::generation(const FolderId& id) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.guard);
    s.leaveParentsNotices();
    auto it = s.kept.find(id);
    if (it == s.kept.end()) {
        return std::nullopt;
    }
    return it->second.generation;
}

bool FolderWatch::onlyMadeSince(const FolderId& id, uint64_t before, std::string_view name) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.guard);
    s.leaveParentsNotices();
    auto it = s.kept.find(id);
    if (it == s.kept.end()) {
        return false;
    }
    const State::Kept& k = it->second;
    return k.previousGeneration == before && (k.lastMask & IN_CREATE) != 0 && k.lastName == name;
}

std::optional<std::vector<ListedEntry>> FolderWatch::watchAndList(const FolderId& id, int folderFd,
                                                                  std::u16string_view name,
                                                                  std::atomic<bool>* listed) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.guard);
    s.leaveParentsNotices();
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
    s.kept.insert_or_assign(id,
                            State::Kept{watch, std::move(*listing), ++s.lastGeneration, 0, 0, {}});
    return named;
}

} // namespace kx
