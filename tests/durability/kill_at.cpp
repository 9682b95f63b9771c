// kx-kill-at: runs a program, and every process it starts, under ptrace;
// counts the system calls that change files below a folder (writes, syncs,
// truncations, creations, renames, removals), across the whole process
// tree; and kills the whole tree just before the Nth such call runs.
//
//   kx-kill-at --watch DIR [--at N] [--order parent-first|children-first]
//              [--list FILE] -- PROGRAM [ARGUMENT...]
//
// --watch DIR   the folder whose files count (a device folder)
// --at N        kill every traced process just before the Nth call; without
//               it the program runs to its end and the calls are counted
// --order       parent-first: a process that the first one starts is held
//               right after it has loaded its program until the first one
//               has ended; children-first: while any other process lives,
//               the first one is held at its counted calls. Without it
//               nothing is held.
// --list FILE   writes each counted call as "N<TAB>pid<TAB>call<TAB>path"
// --record DIR  records what a power cut needs to know, for
//               tests/durability/power_cut.h: DIR/initial.txt lists every
//               entry below the folder at the start ("path<TAB>inode<TAB>
//               d|f"); DIR/trace.txt has a line for each counted call
//               ("call<TAB>N<TAB>pid<TAB>name<TAB>inode<TAB>path[<TAB>path]"),
//               each program a process loads ("exec<TAB>pid<TAB>program")
//               and each process's end ("exit<TAB>pid"); at each sync,
//               DIR/sync-N holds what the synced file held then, or
//               DIR/sync-N.dir the synced folder's entries as initial.txt
//               lists them.
//
// Only the calls that may change a file are stopped at (a seccomp filter
// sends them to the tracer), so the program runs at nearly its own speed.
// A process's calls are seen, and recorded, in the order it makes them.
// Exit status: 77 when the tree was killed as asked, 125 when tracing
// failed, else the first process's own status (128 + signal when a signal
// ended it).
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kKilledAsAsked = 77;
constexpr int kTraceFailed = 125;

#if defined(__x86_64__)
constexpr unsigned kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kAuditArch = AUDIT_ARCH_AARCH64;
#else
#error "kx-kill-at knows the system calls of x86-64 and AArch64 only"
#endif

// How a watched call names the file it changes.
enum class Target {
    Fd0,          // descriptor in argument 0
    Fd2,          // descriptor in argument 2 (copy_file_range's output)
    Path0,        // path in argument 0
    PathAt1,      // directory descriptor in argument 0, path in argument 1
    Rename,       // two paths: arguments 0 and 1
    RenameAt,     // two paths: (0, 1) and (2, 3)
    LinkAt,       // a new path at (2, 3)
    SymlinkAt,    // a new path at (1, 2)
    Symlink,      // a new path in argument 1
    OpenFlags1,   // path in argument 0, counted only with O_CREAT or O_TRUNC in argument 1
    OpenAtFlags2, // path at (0, 1), counted only with O_CREAT or O_TRUNC in argument 2
    OpenAt2,      // path at (0, 1), flags in the open_how record of argument 2
};

struct Watched {
    long nr;
    const char* name;
    Target target;
};

const Watched kWatched[] = {
    {SYS_write, "write", Target::Fd0},
    {SYS_pwrite64, "pwrite64", Target::Fd0},
    {SYS_writev, "writev", Target::Fd0},
    {SYS_pwritev, "pwritev", Target::Fd0},
    {SYS_pwritev2, "pwritev2", Target::Fd0},
    {SYS_fsync, "fsync", Target::Fd0},
    {SYS_fdatasync, "fdatasync", Target::Fd0},
    {SYS_sync_file_range, "sync_file_range", Target::Fd0},
    {SYS_ftruncate, "ftruncate", Target::Fd0},
    {SYS_fallocate, "fallocate", Target::Fd0},
    {SYS_fchmod, "fchmod", Target::Fd0},
    {SYS_sendfile, "sendfile", Target::Fd0},
    {SYS_copy_file_range, "copy_file_range", Target::Fd2},
    {SYS_truncate, "truncate", Target::Path0},
    {SYS_openat, "openat", Target::OpenAtFlags2},
#ifdef SYS_openat2
    {SYS_openat2, "openat2", Target::OpenAt2},
#endif
    {SYS_unlinkat, "unlinkat", Target::PathAt1},
    {SYS_mkdirat, "mkdirat", Target::PathAt1},
    {SYS_fchmodat, "fchmodat", Target::PathAt1},
    {SYS_renameat2, "renameat2", Target::RenameAt},
    {SYS_linkat, "linkat", Target::LinkAt},
    {SYS_symlinkat, "symlinkat", Target::SymlinkAt},
#ifdef SYS_renameat
    {SYS_renameat, "renameat", Target::RenameAt},
#endif
#ifdef SYS_open
    {SYS_open, "open", Target::OpenFlags1},
    {SYS_creat, "creat", Target::Path0},
    {SYS_unlink, "unlink", Target::Path0},
    {SYS_rmdir, "rmdir", Target::Path0},
    {SYS_mkdir, "mkdir", Target::Path0},
    {SYS_chmod, "chmod", Target::Path0},
    {SYS_rename, "rename", Target::Rename},
    {SYS_link, "link", Target::Symlink},
    {SYS_symlink, "symlink", Target::Symlink},
#endif
};

const Watched* watchedCall(long nr) {
    for (const Watched& w : kWatched) {
        if (w.nr == nr) {
            return &w;
        }
    }
    return nullptr;
}

// A filter that sends the watched calls to the tracer and lets all others
// through.
std::vector<sock_filter> watchFilter() {
    std::vector<sock_filter> f;
    f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)));
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0));
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)));
    for (const Watched& w : kWatched) {
        f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, unsigned(w.nr), 0, 1));
        f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE));
    }
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    return f;
}

enum class Order { None, ParentFirst, ChildrenFirst };

struct Options {
    fs::path watch;
    long at = 0;
    Order order = Order::None;
    std::string list;
    fs::path record;
    std::vector<char*> command;
};

[[noreturn]] void usage(const char* why) {
    std::fprintf(stderr,
                 "kx-kill-at: %s\nusage: kx-kill-at --watch DIR [--at N] "
                 "[--order parent-first|children-first] [--list FILE] [--record DIR] -- PROGRAM "
                 "[ARGUMENT...]\n",
                 why);
    std::exit(2);
}

Options parseOptions(int argc, char** argv) {
    Options o;
    int i = 1;
    for (; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage(("no value after " + arg).c_str());
            }
            return argv[++i];
        };
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg == "--watch") {
            std::error_code ec;
            o.watch = fs::canonical(value(), ec);
            if (ec) {
                usage("the folder to watch does not exist");
            }
        } else if (arg == "--at") {
            o.at = std::atol(value().c_str());
            if (o.at <= 0) {
                usage("--at needs a number from 1");
            }
        } else if (arg == "--order") {
            std::string order = value();
            if (order == "parent-first") {
                o.order = Order::ParentFirst;
            } else if (order == "children-first") {
                o.order = Order::ChildrenFirst;
            } else {
                usage("--order is parent-first or children-first");
            }
        } else if (arg == "--list") {
            o.list = value();
        } else if (arg == "--record") {
            o.record = value();
        } else {
            usage(("unknown argument " + arg).c_str());
        }
    }
    if (o.watch.empty() || i >= argc) {
        usage("--watch and a program are needed");
    }
    for (; i < argc; ++i) {
        o.command.push_back(argv[i]);
    }
    o.command.push_back(nullptr);
    return o;
}

// Reads a NUL-terminated string from a traced process.
std::optional<std::string> readString(pid_t tid, uint64_t address) {
    if (address == 0) {
        return std::nullopt;
    }
    int mem = ::open(("/proc/" + std::to_string(tid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (mem < 0) {
        return std::nullopt;
    }
    std::string text;
    char chunk[256];
    while (text.size() < PATH_MAX) {
        // Never across a page end, which may be the end of the mapping.
        size_t toPageEnd = 4096 - (address % 4096);
        size_t want = toPageEnd < sizeof chunk ? toPageEnd : sizeof chunk;
        ssize_t got = ::pread(mem, chunk, want, off_t(address));
        if (got <= 0) {
            break;
        }
        const char* end = static_cast<const char*>(std::memchr(chunk, 0, size_t(got)));
        if (end) {
            text.append(chunk, size_t(end - chunk));
            ::close(mem);
            return text;
        }
        text.append(chunk, size_t(got));
        address += uint64_t(got);
    }
    ::close(mem);
    return std::nullopt;
}

std::string readLink(const std::string& path) {
    std::error_code ec;
    fs::path target = fs::read_symlink(path, ec);
    return ec ? std::string() : target.string();
}

// The host path a call names, from a directory descriptor and a path.
std::string resolveAt(pid_t tid, long dirfd, const std::string& path) {
    if (!path.empty() && path[0] == '/') {
        return path;
    }
    std::string base =
        int(dirfd) == AT_FDCWD
            ? readLink("/proc/" + std::to_string(tid) + "/cwd")
            : readLink("/proc/" + std::to_string(tid) + "/fd/" + std::to_string(int(dirfd)));
    return base + "/" + path;
}

class Tracer {
public:
    explicit Tracer(Options options) : m_o(std::move(options)) {
        if (!m_o.list.empty()) {
            m_list.open(m_o.list, std::ios::trunc);
        }
    }

    int run();

private:
    struct Tracee {
        pid_t tgid = 0;
        bool fresh = true; // its first stop is still to come
    };

    // A call that changes a file below the folder.
    struct Change {
        std::string name;   // the call
        std::string listed; // its watched path
        std::string paths;  // every path it names, tab-separated
        std::string fdLink; // /proc/PID/fd/N for a call on a descriptor
    };

    bool underWatch(const std::string& path) const;
    // The watched file a call changes, if any.
    std::optional<Change> changedFile(pid_t tid, const __ptrace_syscall_info& info) const;
    void onWatchedCall(pid_t tid);
    // Counts a change that is about to run, and lets it run, or kills the
    // tree when it is the one asked for.
    void count(pid_t tid, const Change& change);
    // With --record: the folder's entries at the start, a counted call and
    // at a sync what it makes durable.
    void recordStart();
    void record(pid_t tid, const Change& change);
    // Resumes the tracee unless the order holds it.
    void resume(pid_t tid);
    bool held(pid_t tid) const;
    void releaseHeld();
    bool processAlive(pid_t tgid) const;
    bool othersAlive() const;
    void killAll();
    pid_t tgidOf(pid_t tid) const;
    // Starts the command as the first tracee, stopped, under the seccomp
    // filter; false (with a message) when it cannot be traced.
    bool startRoot();
    // A tracee that ended, or one that stopped (for a watched call, a new
    // process or thread, an exec or a signal).
    void onEnded(pid_t tid, int status);
    void onStopped(pid_t tid, int status);

    Options m_o;
    std::ofstream m_list;
    std::ofstream m_trace;
    std::map<pid_t, Tracee> m_tracees;
    std::set<pid_t> m_held;
    std::map<pid_t, Change> m_pending; // held at a change, to count when let go
    std::set<pid_t> m_loaded;          // processes besides the first that loaded a program
    pid_t m_root = 0;
    long m_count = 0;
    bool m_killed = false;
    int m_rootStatus = 0;
};

bool Tracer::underWatch(const std::string& path) const {
    // The folder of the file made canonical, so that links and ".." on the
    // way are seen through; the file itself may not exist yet.
    fs::path p(path);
    std::error_code ec;
    fs::path parent = fs::weakly_canonical(p.parent_path(), ec);
    if (ec) {
        return false;
    }
    std::string full = (parent / p.filename()).string();
    std::string root = m_o.watch.string() + "/";
    return full.compare(0, root.size(), root) == 0;
}

std::optional<Tracer::Change> Tracer::changedFile(pid_t tid,
                                                  const __ptrace_syscall_info& info) const {
    const Watched* w = watchedCall(long(info.seccomp.nr));
    if (!w) {
        return std::nullopt;
    }
    const auto* a = info.seccomp.args;
    auto fdPath = [&](uint64_t fd) {
        return readLink("/proc/" + std::to_string(tid) + "/fd/" + std::to_string(int(fd)));
    };
    auto pathAt = [&](uint64_t dirfd, uint64_t address) -> std::optional<std::string> {
        std::optional<std::string> text = readString(tid, address);
        if (!text) {
            return std::nullopt;
        }
        return resolveAt(tid, long(int(dirfd)), *text);
    };
    auto creates = [](uint64_t flags) { return (flags & (O_CREAT | O_TRUNC)) != 0; };
    std::vector<std::optional<std::string>> paths;
    std::string fdLink;
    auto onFd = [&](uint64_t fd) {
        fdLink = "/proc/" + std::to_string(tid) + "/fd/" + std::to_string(int(fd));
        paths.push_back(fdPath(fd));
    };
    switch (w->target) {
    case Target::Fd0:
        onFd(a[0]);
        break;
    case Target::Fd2:
        onFd(a[2]);
        break;
    case Target::Path0:
        paths.push_back(pathAt(uint64_t(AT_FDCWD), a[0]));
        break;
    case Target::PathAt1:
        paths.push_back(pathAt(a[0], a[1]));
        break;
    case Target::Rename:
        paths.push_back(pathAt(uint64_t(AT_FDCWD), a[0]));
        paths.push_back(pathAt(uint64_t(AT_FDCWD), a[1]));
        break;
    case Target::RenameAt:
        paths.push_back(pathAt(a[0], a[1]));
        paths.push_back(pathAt(a[2], a[3]));
        break;
    case Target::LinkAt:
        paths.push_back(pathAt(a[2], a[3]));
        break;
    case Target::SymlinkAt:
        paths.push_back(pathAt(a[1], a[2]));
        break;
    case Target::Symlink:
        paths.push_back(pathAt(uint64_t(AT_FDCWD), a[1]));
        break;
    case Target::OpenFlags1:
        if (creates(a[1])) {
            paths.push_back(pathAt(uint64_t(AT_FDCWD), a[0]));
        }
        break;
    case Target::OpenAtFlags2:
        if (creates(a[2])) {
            paths.push_back(pathAt(a[0], a[1]));
        }
        break;
    case Target::OpenAt2: {
        uint64_t flags = 0;
        int mem = ::open(("/proc/" + std::to_string(tid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
        if (mem >= 0 && ::pread(mem, &flags, sizeof flags, off_t(a[2])) == sizeof flags &&
            creates(flags)) {
            paths.push_back(pathAt(a[0], a[1]));
        }
        if (mem >= 0) {
            ::close(mem);
        }
        break;
    }
    }
    std::optional<Change> change;
    for (const auto& path : paths) {
        if (path && underWatch(*path) && !change) {
            change = Change{w->name, *path, "", fdLink};
        }
    }
    if (change) {
        for (const auto& path : paths) {
            change->paths += (change->paths.empty() ? "" : "\t") + path.value_or("?");
        }
    }
    return change;
}

pid_t Tracer::tgidOf(pid_t tid) const {
    std::ifstream status("/proc/" + std::to_string(tid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Tgid:", 0) == 0) {
            return pid_t(std::atol(line.c_str() + 5));
        }
    }
    return tid;
}

bool Tracer::processAlive(pid_t tgid) const {
    for (const auto& [tid, tracee] : m_tracees) {
        if (tracee.tgid == tgid) {
            return true;
        }
    }
    return false;
}

bool Tracer::othersAlive() const {
    for (const auto& [tid, tracee] : m_tracees) {
        if (tracee.tgid != m_root) {
            return true;
        }
    }
    return false;
}

bool Tracer::held(pid_t tid) const {
    pid_t tgid = m_tracees.at(tid).tgid;
    switch (m_o.order) {
    case Order::ParentFirst:
        return tgid != m_root && m_loaded.count(tgid) && processAlive(m_root);
    case Order::ChildrenFirst:
        // Not tied to the others' loading their program: the first process
        // may learn of that (its status pipe closes) before the tracer does.
        return tgid == m_root && othersAlive();
    case Order::None:
        break;
    }
    return false;
}

void Tracer::resume(pid_t tid) {
    if (!m_killed && held(tid)) {
        m_held.insert(tid);
        return;
    }
    ::ptrace(PTRACE_CONT, tid, nullptr, nullptr);
}

void Tracer::releaseHeld() {
    std::set<pid_t> waiting;
    waiting.swap(m_held);
    for (pid_t tid : waiting) {
        if (!m_tracees.count(tid)) {
            continue;
        }
        if (!m_killed && held(tid)) {
            m_held.insert(tid);
            continue;
        }
        auto pending = m_pending.find(tid);
        if (pending == m_pending.end()) {
            ::ptrace(PTRACE_CONT, tid, nullptr, nullptr);
            continue;
        }
        Change change = pending->second;
        m_pending.erase(pending);
        count(tid, change);
    }
}

void Tracer::killAll() {
    m_killed = true;
    std::set<pid_t> processes;
    for (const auto& [tid, tracee] : m_tracees) {
        processes.insert(tracee.tgid);
    }
    for (pid_t tgid : processes) {
        ::kill(tgid, SIGKILL);
    }
}

void Tracer::onWatchedCall(pid_t tid) {
    __ptrace_syscall_info info = {};
    if (::ptrace(PTRACE_GET_SYSCALL_INFO, tid, reinterpret_cast<void*>(sizeof info), &info) <= 0 ||
        info.op != PTRACE_SYSCALL_INFO_SECCOMP) {
        resume(tid);
        return;
    }
    std::optional<Change> file = changedFile(tid, info);
    if (!file) {
        // Not a change below the folder: runs at once, never held.
        ::ptrace(PTRACE_CONT, tid, nullptr, nullptr);
        return;
    }
    // A held process stops here before its change, so the order holds for
    // every change.
    if (!m_killed && held(tid)) {
        m_held.insert(tid);
        m_pending[tid] = *file;
        return;
    }
    count(tid, *file);
}

void Tracer::count(pid_t tid, const Change& change) {
    if (m_killed) {
        return; // the tree is going; this call never runs
    }
    ++m_count;
    if (m_list.is_open()) {
        m_list << m_count << "\t" << m_tracees.at(tid).tgid << "\t" << change.name << "\t"
               << change.listed << "\n";
        m_list.flush();
    }
    if (m_trace.is_open()) {
        record(tid, change);
    }
    if (m_count == m_o.at) {
        killAll();
        return;
    }
    ::ptrace(PTRACE_CONT, tid, nullptr, nullptr);
}

// The entries of a folder, one a line: "name<TAB>inode<TAB>d|f", under
// `prefix`; with `deep`, the entries of its folders too.
void listFolder(const fs::path& folder, const std::string& prefix, bool deep, std::ostream& out) {
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        struct stat st;
        if (::lstat(entry.path().c_str(), &st) != 0) {
            continue;
        }
        std::string name = prefix + entry.path().filename().string();
        bool isFolder = S_ISDIR(st.st_mode);
        out << name << "\t" << st.st_ino << "\t" << (isFolder ? "d" : "f") << "\n";
        if (deep && isFolder) {
            listFolder(entry.path(), name + "/", true, out);
        }
    }
}

void Tracer::recordStart() {
    std::error_code ec;
    fs::create_directories(m_o.record, ec);
    std::ofstream initial(m_o.record / "initial.txt", std::ios::trunc);
    listFolder(m_o.watch, "", true, initial);
    m_trace.open(m_o.record / "trace.txt", std::ios::trunc);
}

void Tracer::record(pid_t tid, const Change& change) {
    struct stat st = {};
    bool onFile = !change.fdLink.empty() && ::stat(change.fdLink.c_str(), &st) == 0;
    m_trace << "call\t" << m_count << "\t" << m_tracees.at(tid).tgid << "\t" << change.name << "\t"
            << (onFile ? st.st_ino : 0) << "\t" << change.paths << "\n";
    m_trace.flush();
    if (!onFile || (change.name != "fsync" && change.name != "fdatasync")) {
        return;
    }
    // The sync has not run yet: what it makes durable is at least what the
    // file or folder holds now.
    fs::path out = m_o.record / ("sync-" + std::to_string(m_count));
    if (S_ISDIR(st.st_mode)) {
        std::ofstream listing(out.string() + ".dir", std::ios::trunc);
        listFolder(change.fdLink, "", false, listing);
    } else {
        std::ifstream in(change.fdLink, std::ios::binary);
        std::ofstream copy(out, std::ios::binary | std::ios::trunc);
        copy << in.rdbuf();
    }
}

bool Tracer::startRoot() {
    std::vector<sock_filter> filter = watchFilter();
    m_root = ::fork();
    if (m_root < 0) {
        std::perror("kx-kill-at: fork");
        return false;
    }
    if (m_root == 0) {
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::raise(SIGSTOP);
        sock_fprog program = {static_cast<unsigned short>(filter.size()), filter.data()};
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
            std::perror("kx-kill-at: seccomp");
            ::_exit(kTraceFailed);
        }
        ::execvp(m_o.command[0], m_o.command.data());
        std::fprintf(stderr, "kx-kill-at: cannot run %s: %s\n", m_o.command[0],
                     std::strerror(errno));
        ::_exit(kTraceFailed);
    }
    int status = 0;
    if (::waitpid(m_root, &status, 0) != m_root || !WIFSTOPPED(status)) {
        std::fprintf(stderr, "kx-kill-at: the program did not stop for tracing\n");
        return false;
    }
    long options = PTRACE_O_TRACESECCOMP | PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK |
                   PTRACE_O_TRACECLONE | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL;
    if (::ptrace(PTRACE_SETOPTIONS, m_root, nullptr, reinterpret_cast<void*>(options)) != 0) {
        std::perror("kx-kill-at: ptrace");
        ::kill(m_root, SIGKILL);
        return false;
    }
    m_tracees[m_root] = Tracee{m_root, false};
    ::ptrace(PTRACE_CONT, m_root, nullptr, nullptr);
    return true;
}

void Tracer::onEnded(pid_t tid, int status) {
    auto ended = m_tracees.find(tid);
    if (m_trace.is_open() && ended != m_tracees.end() && ended->second.tgid == tid) {
        m_trace << "exit\t" << tid << "\n";
        m_trace.flush();
    }
    if (tid == m_root) {
        m_rootStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    m_tracees.erase(tid);
    m_held.erase(tid);
    m_pending.erase(tid);
    releaseHeld();
}

void Tracer::onStopped(pid_t tid, int status) {
    auto known = m_tracees.find(tid);
    if (known == m_tracees.end()) {
        // A new process or thread, seen before its parent's event.
        known = m_tracees.emplace(tid, Tracee{tgidOf(tid), true}).first;
    }
    int signal = WSTOPSIG(status);
    int event = status >> 16;
    switch (event) {
    case PTRACE_EVENT_SECCOMP:
        onWatchedCall(tid);
        break;
    case PTRACE_EVENT_FORK:
    case PTRACE_EVENT_VFORK:
    case PTRACE_EVENT_CLONE: {
        unsigned long child = 0;
        ::ptrace(PTRACE_GETEVENTMSG, tid, nullptr, &child);
        if (!m_tracees.count(pid_t(child))) {
            m_tracees.emplace(pid_t(child), Tracee{tgidOf(pid_t(child)), true});
        }
        ::ptrace(PTRACE_CONT, tid, nullptr, nullptr);
        break;
    }
    case PTRACE_EVENT_EXEC:
        // After an exec by a thread the process's leader reports it.
        known->second.tgid = tid;
        if (tid != m_root) {
            m_loaded.insert(tid);
        }
        if (m_trace.is_open()) {
            m_trace << "exec\t" << tid << "\t" << readLink("/proc/" + std::to_string(tid) + "/exe")
                    << "\n";
            m_trace.flush();
        }
        resume(tid);
        break;
    case 0:
        if (known->second.fresh && signal == SIGSTOP) {
            known->second.fresh = false;
            ::ptrace(PTRACE_CONT, tid, nullptr, nullptr);
        } else {
            ::ptrace(PTRACE_CONT, tid, nullptr, reinterpret_cast<void*>(intptr_t(signal)));
        }
        break;
    default:
        ::ptrace(PTRACE_CONT, tid, nullptr, nullptr);
        break;
    }
}

int Tracer::run() {
    if (!m_o.record.empty()) {
        recordStart();
    }
    if (!startRoot()) {
        return kTraceFailed;
    }
    while (!m_tracees.empty()) {
        int status = 0;
        pid_t tid = ::waitpid(-1, &status, __WALL);
        if (tid < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            onEnded(tid, status);
        } else if (WIFSTOPPED(status)) {
            onStopped(tid, status);
        }
    }
    if (m_killed) {
        return kKilledAsAsked;
    }
    std::fprintf(stderr, "kx-kill-at: %ld changes below %s\n", m_count, m_o.watch.c_str());
    return m_rootStatus;
}

} // namespace

int main(int argc, char** argv) {
    Tracer tracer(parseOptions(argc, argv));
    return tracer.run();
}
