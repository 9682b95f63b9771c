// kestrix-device set --from FILE: many devices, each set as `set ADDRESS`
// sets one, several at once. The whole file is checked before anything
// runs, so that a mistake in it changes no device.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "common/device.h"
#include "common/utf.h"
#include "files/device_layout.h"
#include "set_device.h"

namespace kxtool {

namespace {

namespace fs = std::filesystem;

// A list of panels is a few lines each; a bigger file is not one.
constexpr off_t kMaxListBytes = 1024 * 1024;

struct Entry {
    // The 1-based line of the list that gave this entry.
    int line = 0;
    fs::path folder;
    MacAddress address{};
    std::string board;   // as detected, or as given for a new device
    bool layOut = false; // the folder holds no device yet
};

// Spaces, tabs and the CR of CRLF lines are stripped from both ends, e.g. "  a b \r" gives "a b".
// An all-blank string gives "".
std::string trimmed(const std::string& text) {
    size_t start = text.find_first_not_of(" \t\r");
    size_t end = text.find_last_not_of(" \t\r");
    return start == text.npos ? "" : text.substr(start, end - start + 1);
}

// Fields are split on commas and each one is trimmed. `getline` drops a trailing empty field, so
// it is added back: "a,b," gives three fields, "a", "b" and "", and "a,,b" also gives three.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string field;
    while (std::getline(in, field, ',')) {
        out.push_back(trimmed(field));
    }
    if (!line.empty() && line.back() == ',') {
        out.push_back("");
    }
    return out;
}

// The file's bytes: a regular file, read without blocking on a FIFO.
kx::Result<std::string> readList(const std::string& path) {
    // `O_NONBLOCK` keeps the open from hanging on a FIFO with no writer. The `fstat` check below
    // then refuses it.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return kx::Result<std::string>::failure("cannot read " + path);
    }
    struct stat info {};
    // Anything that is not a regular file, or is over 1 MiB, is refused before reading.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxListBytes) {
        ::close(fd);
        return kx::Result<std::string>::failure(
            path + " is not a list of devices (a file of at most 1 MiB)");
    }
    // One read of the size `fstat` reported. A short read is kept and the string is cut to it, and
    // bytes added after `fstat` are not read.
    std::string bytes(size_t(info.st_size), '\0');
    ssize_t got = ::read(fd, bytes.data(), bytes.size());
    ::close(fd);
    if (got < 0) {
        return kx::Result<std::string>::failure("cannot read " + path);
    }
    bytes.resize(size_t(got));
    return kx::Result<std::string>::success(bytes);
}

// Every line checked; the entries, or every problem with its line.
std::vector<Entry> checkList(const std::string& path, const std::string& bytes,
                             std::vector<std::string>& problems) {
    // The two maps remember the first line of each device and each address, so that repeats can be
    // reported. A bad line adds a problem and is skipped, so every problem in the file is reported
    // at once.
    std::vector<Entry> entries;
    std::map<fs::path, int> devices;
    std::map<MacAddress, int> addresses;
    std::istringstream lines(bytes);
    std::string text;
    // The count includes blank and `#` lines, so the line numbers in messages match the file.
    for (int number = 1; std::getline(lines, text); ++number) {
        std::string where = path + ":" + std::to_string(number) + ": ";
        std::string line = trimmed(text);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::vector<std::string> parts = fields(line);
        // A line needs two or three fields and a non-empty folder. "dev,1A2B3C" passes; "dev" and
        // "dev,a,b,c" do not.
        if (parts.size() < 2 || parts.size() > 3 || parts[0].empty()) {
            problems.push_back(where + "expected DEVICE_FOLDER,ADDRESS[,BOARD], not '" + line +
                               "'");
            continue;
        }
        Entry entry;
        entry.line = number;
        std::error_code ec;
        // `weakly_canonical` resolves links in the part of the path that exists, so two spellings
        // of one folder are caught as a repeat. If it fails, lexical normalisation is used.
        entry.folder = fs::weakly_canonical(fs::absolute(parts[0]), ec);
        if (ec) {
            entry.folder = fs::absolute(parts[0]).lexically_normal();
        }
        kx::Result<MacAddress> address = parseGivenAddress(parts[1]);
        if (!address) {
            problems.push_back(where + address.error());
            continue;
        }
        entry.address = address.value();
        std::string givenBoard = parts.size() == 3 ? parts[2] : "";
        if (!givenBoard.empty() && !kx::findBoardFamily(givenBoard)) {
            problems.push_back(where + "unknown board '" + givenBoard + "'; use one of " +
                               boardList(", "));
            continue;
        }
        // `emplace` keeps the first line number for a repeated folder; the same happens for
        // addresses below.
        if (auto [at, added] = devices.emplace(entry.folder, number); !added) {
            problems.push_back(where + "the device " + entry.folder.string() +
                               " is given again (first on line " + std::to_string(at->second) +
                               ")");
            continue;
        }
        if (auto [at, added] = addresses.emplace(entry.address, number); !added) {
            problems.push_back(where + "the address " + formatAddress(entry.address) +
                               " is given again (first on line " + std::to_string(at->second) +
                               ")");
            continue;
        }
        // Detecting the board uses the global current device, so the current device is switched to
        // this folder first. A given board must match the board detected.
        if (kx::Device(entry.folder).exists()) {
            kx::setCurrentDevice(entry.folder);
            entry.board = std::string(kx::detectBoardFamily().name);
            if (!givenBoard.empty() && givenBoard != entry.board) {
                problems.push_back(where + "the device " + entry.folder.string() + " is a board " +
                                   entry.board + ", not " + givenBoard);
                continue;
            }
        } else if (givenBoard.empty()) {
            // A missing device without a board cannot be laid out, and the message suggests the
            // line with a board added.
            problems.push_back(where + "no emulated device at " + entry.folder.string() +
                               "; add its board (" + parts[0] + "," + parts[1] +
                               ",2450) to lay one out");
            continue;
        } else {
            // A board was given, so the child lays the device out before setting it.
            entry.board = givenBoard;
            entry.layOut = true;
        }
        entries.push_back(entry);
    }
    // An empty list counts as a problem only when there are no others.
    if (problems.empty() && entries.empty()) {
        problems.push_back(path + ": no devices listed");
    }
    return entries;
}

// In a child process: lays the device out when it is new, sets it, writes
// the outcome as the last line of its output, and ends with its status.
[[noreturn]] void setInChild(const Entry& entry, const fs::path& output) {
    // Both stdout and stderr go into the entry's output file, so the JSON outcome printed last
    // ends up as its last line. If the open fails, output goes to the inherited streams and
    // `outcomeOf` finds no result.
    int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::dup2(fd, STDOUT_FILENO);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    SetOutcome outcome;
    outcome.device = entry.folder;
    outcome.address = entry.address;
    outcome.board = entry.board;
    ToolContext ctx;
    ctx.deviceOption = entry.folder.string();
    ctx.deviceGiven = true;
    InitOptions init;
    init.board = entry.board;
    // A new device is laid out with the board from the list. If that fails, the set is not tried
    // and the child exits 1.
    if (entry.layOut && !initDevice(ctx, init, std::cerr)) {
        outcome.exitCode = 1;
        outcome.reason = "the device could not be laid out";
    } else {
        outcome = setDeviceAddress(entry.folder, entry.address, false, "json");
    }
    // Standard error is flushed before the outcome is printed, so the outcome stays the last line
    // in the shared file.
    std::cerr.flush();
    printOutcome(outcome, "json");
    std::cout.flush();
    std::fflush(nullptr);
    std::exit(outcome.exitCode);
}

// The outcome that the child wrote last; from its status when there is none.
SetOutcome outcomeOf(const Entry& entry, const fs::path& output, int status) {
    // The exit code always comes from the wait status, and a signal counts as 1. The file supplies
    // only the board and the reason.
    SetOutcome outcome;
    outcome.device = entry.folder;
    outcome.address = entry.address;
    outcome.board = entry.board;
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    std::ifstream in(output);
    std::string line;
    std::string last;
    while (std::getline(in, line)) {
        if (!line.empty()) {
            last = line;
        }
    }
    // Parsing does not throw: bad text gives a value that is not an object.
    nlohmann::json result = nlohmann::json::parse(last, nullptr, false);
    // The line is accepted as a result only if it has both keys that `printOutcome` writes. A null
    // reason becomes "".
    if (result.is_object() && result.contains("reason") && result.contains("board")) {
        outcome.board = result["board"].get<std::string>();
        outcome.reason = result["reason"].is_string() ? result["reason"].get<std::string>() : "";
    } else if (outcome.exitCode == 0) {
        outcome.exitCode = 1;
        outcome.reason = "the setting process ended without a result";
    } else {
        // Otherwise the last line of output, such as an error message, becomes the reason.
        outcome.reason = last.empty() ? "the setting process ended without a result" : last;
    }
    return outcome;
}

void printSummary(const std::vector<SetOutcome>& outcomes) {
    // The device column is at least as wide as "device" and as wide as the longest path, plus two
    // spaces. Board and address pad to 7 and 19 with at least one space, so the subtraction never
    // wraps.
    size_t width = 6;
    for (const SetOutcome& outcome : outcomes) {
        width = std::max(width, outcome.device.string().size());
    }
    auto row = [&](const std::string& device, const std::string& board, const std::string& address,
                   const std::string& result) {
        std::cout << device << std::string(width + 2 - device.size(), ' ') << board
                  << std::string(board.size() < 7 ? 7 - board.size() : 1, ' ') << address
                  << std::string(address.size() < 19 ? 19 - address.size() : 1, ' ') << result
                  << "\n";
    };
    row("device", "board", "address", "result");
    for (const SetOutcome& outcome : outcomes) {
        row(outcome.device.string(), outcome.board, formatAddress(outcome.address),
            outcome.exitCode == 0 ? "ok" : outcome.reason);
    }
}

} // namespace

void runSetFromFile(ToolContext& ctx, const SetOptions& options) {
    if (options.window) {
        usageError(ctx, "--window shows one device; it cannot be used with --from");
        return;
    }
    kx::Result<std::string> bytes = readList(options.from);
    if (!bytes) {
        usageError(ctx, bytes.error() + "; nothing was run");
        return;
    }
    std::vector<std::string> problems;
    std::vector<Entry> entries = checkList(options.from, bytes.value(), problems);
    // A single problem anywhere in the list means no device is touched.
    if (!problems.empty()) {
        for (const std::string& problem : problems) {
            std::cerr << "kestrix-device: " << problem << "\n";
        }
        usageError(ctx, "nothing was run on any device");
        return;
    }

    // The private folder holds one output file per entry, named by its index in the list.
    std::string pattern = (fs::temp_directory_path() / "kestrix-set-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        fail(ctx, "cannot make a folder in " + fs::temp_directory_path().string());
        return;
    }
    fs::path outputs = pattern;
    // `hardware_concurrency` may return 0, so at least one job runs at a time.
    size_t jobs = std::max(1u, std::thread::hardware_concurrency());
    std::vector<SetOutcome> outcomes(entries.size());
    std::map<pid_t, size_t> running;
    size_t next = 0;
    std::cout.flush();
    std::fflush(nullptr);
    // Children start while slots are free and entries remain; otherwise the loop waits. With 4
    // jobs and 10 entries, 4 start at once, and each one that ends lets the next start.
    while (next < entries.size() || !running.empty()) {
        if (next < entries.size() && running.size() < jobs) {
            fs::path output = outputs / std::to_string(next);
            pid_t child = ::fork();
            if (child == 0) {
                // `setInChild` never returns, so only the parent reaches the lines below.
                setInChild(entries[next], output);
            }
            if (child > 0) {
                running[child] = next++;
                continue;
            }
            // A failed fork marks only this entry as failed, and the list goes on.
            outcomes[next].device = entries[next].folder;
            outcomes[next].address = entries[next].address;
            outcomes[next].board = entries[next].board;
            outcomes[next].exitCode = 1;
            outcomes[next].reason = "cannot start a process";
            ++next;
            continue;
        }
        int status = 0;
        pid_t ended = ::waitpid(-1, &status, 0);
        if (ended < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        auto at = running.find(ended);
        // Ended processes that are not among this loop's children are skipped.
        if (at == running.end()) {
            continue;
        }
        size_t index = at->second;
        running.erase(at);
        outcomes[index] = outcomeOf(entries[index], outputs / std::to_string(index), status);
    }
    std::error_code ignored;
    // The outputs are removed only after every outcome has been read.
    fs::remove_all(outputs, ignored);

    printSummary(outcomes);
    // Once any failure sets `worst` to 1, it stays 1. The result is 3 only when every failure has
    // status 3, e.g. statuses 3, 1, 3 give 1, while 0, 3 give 3.
    int worst = 0;
    for (const SetOutcome& outcome : outcomes) {
        if (outcome.exitCode != 0 && worst != 1) {
            worst = outcome.exitCode == 3 ? 3 : 1;
        }
    }
    ctx.exitCode = worst;
}

} // namespace kxtool
