// kestrix-device set ADDRESS: sets the device's address as an operator
// would, by running Kestrix and tapping the digits, Save and Close through
// the same script driver as `run`, then reads back what the device holds.
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>

#include "commands.h"
#include "common/device.h"
#include "common/exit_status.h"
#include "common/utf.h"
#include "device_address.h"
#include "files/device_path.h"
#include "registry/registry_admin.h"
#include "registry/registry_session.h"
#include "set_device.h"

namespace kxtool {

namespace {

namespace fs = std::filesystem;

// `set` ends with kx::kExitMessageBox when the program refused the address
// or it did not take.
constexpr int kExitNotTaken = kx::kExitMessageBox;

// The keypad's control for a hexadecimal digit.
std::string keyControl(char digit) {
    // The digit is appended unchanged, so the control's name keeps whatever case the digit has in
    // the text `formatAddress` produces.
    return std::string("IDC_KEY_") + digit;
}

// What an operator does: select the first digit, tap the six digits on the
// keypad (each moves the selection on), Save, Close. In a window a tick
// after each tap lets the person watching see it.
std::string operatorScript(const MacAddress& address, bool window) {
    // Offset 9 leaves the last three bytes. For the dashed form 02-7D-E3-1A-2B-3C it leaves
    // 1A-2B-3C, and the loop below skips the dashes, so six taps follow: 1, A, 2, B, 3, C.
    std::string digits = formatAddress(address).substr(9);
    // The pause is added only for a window, where a tick takes real time. A headless script gets
    // no tick lines.
    std::string pause = window ? "tick\n" : "";
    std::string script = "click IDC_DIGIT1\n" + pause;
    for (char c : digits) {
        if (c != '-') {
            script += "click " + keyControl(c) + "\n" + pause;
        }
    }
    // Save comes before Close, so the address is saved while the dialog is still open. A dialog
    // still open at the end of the input is cancelled, so the explicit Close ends the run without
    // a cancel.
    return script + "click IDC_SAVE\n" + pause + "click IDC_CLOSE\n";
}

// A script file of our own in the temporary folder, removed at the end.
class TemporaryScript {
public:
    // `mkstemp` replaces the XXXXXX with a unique name and creates the file. If creation fails,
    // `path()` stays empty, and `setDeviceAddress` treats that as failure.
    explicit TemporaryScript(const std::string& text) {
        std::string pattern = (fs::temp_directory_path() / "kestrix-set-XXXXXX").string();
        int fd = ::mkstemp(pattern.data());
        if (fd < 0) {
            return;
        }
        m_path = pattern;
        // The text goes out in a single write. A short write counts as a failure and is not
        // retried.
        bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
        // If the close fails or the write was short, the file is removed, so `path()` is empty
        // again.
        if (::close(fd) != 0 || !written) {
            remove();
        }
    }
    // The destructor removes the file on every return path of `setDeviceAddress`, including early
    // failures after the run.
    ~TemporaryScript() { remove(); }
    // Copying is deleted, so only one object owns the file and removes it.
    TemporaryScript(const TemporaryScript&) = delete;
    TemporaryScript& operator=(const TemporaryScript&) = delete;
    const fs::path& path() const { return m_path; }

private:
    // Clearing the path makes a second call do nothing and makes `path()` report the failure.
    void remove() {
        if (!m_path.empty()) {
            std::error_code ignored;
            fs::remove(m_path, ignored);
            m_path.clear();
        }
    }
    fs::path m_path;
};

// The child's decoded exit code, plus the raw wait statuses of every other process the loop in
// `runScript` collected.
struct RunStatuses {
    int program = -1;             // exit status of the run, -1 when it did not end normally
    // These are raw statuses: `whyNotTaken` decodes them with `WIFEXITED` and `WEXITSTATUS`, and
    // counts each one as a run of the registry-saving program.
    std::vector<int> otherStatus; // the programs it started, as wait() gave them
};

// Runs the script on the device in a child process, as `run --script`
// does, and waits for it and for every program it started: this process
// adopts them (a subreaper), since the shell starts them detached.
RunStatuses runScript(const fs::path& folder, const fs::path& script, bool window,
                      const std::string& format) {
    // `program` stays -1 when the fork fails or the child is killed by a signal.
    RunStatuses statuses;
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    // The registry is closed before the fork, so the child does not inherit this process's
    // registry session. The device is read again after the run.
    kx::closeRegistry();
    // Both buffers are flushed before the fork. Otherwise output buffered here would be written
    // twice, once by each process.
    std::fflush(stdout);
    std::cout.flush();
    pid_t child = ::fork();
    // The child builds a fresh context that names the device explicitly, so `runProgram` requires
    // it to exist and never lays out a default one. The child ends with the run's exit code.
    if (child == 0) {
        ToolContext runCtx;
        runCtx.deviceOption = folder.string();
        runCtx.deviceGiven = true;
        RunOptions options;
        options.script = script.string();
        options.window = window;
        options.format = format;
        runProgram(runCtx, options);
        // The child's streams are flushed before `exit`, so none of its events are lost.
        std::fflush(nullptr);
        std::cout.flush();
        std::exit(runCtx.exitCode);
    }
    // If the fork failed, the subreaper flag is turned off and `program` stays -1, which
    // `setDeviceAddress` reports as an abnormal end.
    if (child < 0) {
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
        return statuses;
    }
    // `waitpid(-1)` collects the child and every detached program it started, which are reparented
    // here because this process is a subreaper. The loop ends when a failure other than EINTR
    // means no children are left.
    for (;;) {
        int status = 0;
        pid_t ended = ::waitpid(-1, &status, 0);
        if (ended < 0) {
            if (errno == EINTR) {
                continue;
            }
            break; // no children left
        }
        if (ended == child) {
            // A child killed by a signal is recorded as -1, not as a status.
            statuses.program = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        } else {
            statuses.otherStatus.push_back(status);
        }
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    return statuses;
}

// This turns a raw status into words, e.g. "exit status 2" or "killed by signal 9".
std::string statusText(int status) {
    if (WIFEXITED(status)) {
        return "exit status " + std::to_string(WEXITSTATUS(status));
    }
    return WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                               : "ended abnormally";
}

// Why the address did not take, from what the device holds after the run;
// empty when it took.
std::string whyNotTaken(const SetOutcome& outcome, const DeviceAddress& after,
                        const RunStatuses& statuses, bool saverPresent,
                        const std::optional<std::string>& savedByRun) {
    // The checks run in order and the first one that fails names the cause. For example, a board
    // that cannot be set is reported even if the run also showed a message box.
    if (!after.settable) {
        return "Kestrix refused the board: it cannot set an " + outcome.board +
               " board (it showed its message box, and nothing was written)";
    }
    // An empty optional compares unequal to the address, so a device that holds no live address
    // fails here too.
    if (after.live != outcome.address) {
        std::string holds = after.live ? "holds " + formatAddress(*after.live) : "holds no address";
        std::string detail = after.problems.empty() ? "" : " (" + after.problems.front() + ")";
        return "the registry did not take the address: the live registry " + holds + detail;
    }
    if (!saverPresent) {
        return "the registry-saving program " + kx::toUtf8(kx::kRegistrySaverPath) +
               " is missing: the address is live, but a restart would undo it";
    }
    // Every adopted program is treated as the registry saver. A single non-zero exit or a signal
    // fails the check.
    for (int status : statuses.otherStatus) {
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            return "the registry-saving program failed (" + statusText(status) +
                   "): the address is live, but a restart would undo it";
        }
    }
    // The saved address is compared as formatted text, so the save must record exactly the address
    // `formatAddress` gives.
    if (!savedByRun || *savedByRun != formatAddress(outcome.address)) {
        return "the registry-saving program recorded no save of the address: it is live, but a "
               "restart would undo it";
    }
    // This check is reached only if the address is live and saved. The run's message-box status
    // still counts as not taken.
    if (statuses.program == kExitNotTaken) {
        return "Kestrix showed a message box (see its messagebox event)";
    }
    return "";
}

} // namespace

// JSON output is one object on one line. `live`, `saved` and `reason` become null when absent or
// empty, and `result` is "ok" only for exit 0. `outcomeOf` relies on this line being last.
void printOutcome(const SetOutcome& outcome, const std::string& format) {
    if (format == "json") {
        auto orNull = [](const std::optional<MacAddress>& a) {
            return a ? nlohmann::json(formatAddress(*a)) : nlohmann::json(nullptr);
        };
        nlohmann::json out;
        out["device"] = outcome.device.string();
        out["board"] = outcome.board;
        out["address"] = formatAddress(outcome.address);
        out["live"] = orNull(outcome.live);
        out["saved"] = orNull(outcome.saved);
        out["result"] = outcome.exitCode == 0 ? "ok" : "failed";
        out["reason"] =
            outcome.reason.empty() ? nlohmann::json(nullptr) : nlohmann::json(outcome.reason);
        out["exit"] = outcome.exitCode;
        std::cout << out.dump() << "\n";
        return;
    }
    std::cout << "set " << formatAddress(outcome.address) << " on " << outcome.device.string()
              << " (board " << outcome.board << "): "
              << (outcome.exitCode == 0 ? "live and saved, as a restart keeps it"
                                        : "not set: " + outcome.reason)
              << "\n";
}

// Text goes to a terminal; JSON goes to pipes and files.
std::string defaultFormat() {
    return isatty(STDOUT_FILENO) ? "text" : "json";
}

// The steps run in order. It reads the board before the run and notes the newest save run. It runs
// the operator's script, reads the device again, and finds the address saved by save runs newer
// than that note. Any failure returns early with `kExitFailed`, except a run that could not start.
SetOutcome setDeviceAddress(const fs::path& folder, const MacAddress& address, bool window,
                            const std::string& format) {
    SetOutcome outcome;
    outcome.device = folder;
    outcome.address = address;
    kx::Result<DeviceAddress> before = readDeviceAddress(folder);
    if (!before) {
        outcome.exitCode = kx::kExitFailed;
        outcome.reason = before.error();
        return outcome;
    }
    outcome.board = std::string(before->board->name);
    kx::Result<kx::ResolvedPath> saver =
        kx::resolveDevicePath(kx::kRegistrySaverPath, kx::Device(folder).rootDir());
    // `saverPresent` is false when the path cannot be resolved or the file does not exist.
    bool saverPresent = saver && saver->exists;
    kx::Result<std::vector<kx::SaveRun>> savesBefore = kx::saveRuns();
    if (!savesBefore) {
        outcome.exitCode = kx::kExitFailed;
        outcome.reason = savesBefore.error();
        return outcome;
    }
    // The id of the last save run listed before this run, or 0 when there is none. Only runs with
    // a greater id count as made by this run.
    int64_t lastSave = savesBefore->empty() ? 0 : savesBefore->back().id;

    TemporaryScript script(operatorScript(address, window));
    if (script.path().empty()) {
        outcome.exitCode = kx::kExitFailed;
        outcome.reason = "cannot write the run's script in " + fs::temp_directory_path().string();
        return outcome;
    }
    RunStatuses statuses = runScript(folder, script.path(), window, format);
    // A child ending with the usage status means `runProgram` refused to start, e.g. a missing
    // device or a script it would not open.
    if (statuses.program == kx::kExitUsage) {
        outcome.exitCode = kx::kExitUsage;
        outcome.reason = "the run could not start";
        return outcome;
    }

    kx::Result<DeviceAddress> after = readDeviceAddress(folder);
    if (!after) {
        outcome.exitCode = kx::kExitFailed;
        outcome.reason = after.error();
        return outcome;
    }
    outcome.live = after->live;
    outcome.saved = after->saved;
    // Among save runs newer than `lastSave` that have a recorded address, the last one in listing
    // order wins. For example, with `lastSave` 4, runs 3, 5 and 6, and addresses recorded for 5
    // and 6, the result is the address for 6. `KX_TRY` passes on any failure.
    auto addressSavedByRun = [&]() -> kx::Result<std::optional<std::string>> {
        std::map<int64_t, std::string> recorded = KX_TRY(recordedAddresses());
        std::optional<std::string> saved;
        for (const kx::SaveRun& run : KX_TRY(kx::saveRuns())) {
            if (run.id > lastSave && recorded.contains(run.id)) {
                // `contains` was checked just above, so `operator[]` inserts nothing.
                saved = recorded[run.id];
            }
        }
        return kx::Result<std::optional<std::string>>::success(saved);
    };
    kx::Result<std::optional<std::string>> savedByRunResult = addressSavedByRun();
    if (!savedByRunResult) {
        outcome.exitCode = kx::kExitFailed;
        outcome.reason = savedByRunResult.error();
        return outcome;
    }
    std::optional<std::string> savedByRun = savedByRunResult.value();
    // Any other status, including -1 for an abnormal end, is a plain failure. The message-box
    // status goes on to `whyNotTaken`, which may name an earlier cause first.
    if (statuses.program != 0 && statuses.program != kExitNotTaken) {
        outcome.exitCode = kx::kExitFailed;
        outcome.reason = statuses.program < 0 ? "the run of Kestrix ended abnormally"
                                              : "the run of Kestrix failed (exit status " +
                                                    std::to_string(statuses.program) + ")";
        return outcome;
    }
    outcome.reason = whyNotTaken(outcome, after.value(), statuses, saverPresent, savedByRun);
    // An empty reason means the address was taken; any reason gives the not-taken status.
    outcome.exitCode = outcome.reason.empty() ? kx::kExitDone : kExitNotTaken;
    return outcome;
}

void runSet(ToolContext& ctx, const SetOptions& options) {
    // `--from` is handled by `runSetFromFile` and cannot be combined with an ADDRESS.
    if (!options.from.empty()) {
        if (!options.address.empty()) {
            usageError(ctx, "give either an ADDRESS or --from FILE, not both");
            return;
        }
        runSetFromFile(ctx, options);
        return;
    }
    if (options.address.empty()) {
        usageError(ctx, "set needs an ADDRESS (02-7D-E3-1A-2B-3C, 02:7d:e3:1a:2b:3c or 1A2B3C) "
                        "or --from FILE");
        return;
    }
    // The address is parsed before any device is touched, so a bad address changes nothing.
    kx::Result<MacAddress> address = parseGivenAddress(options.address);
    if (!address) {
        usageError(ctx, "ADDRESS: " + address.error() + "; nothing was run");
        return;
    }
    fs::path folder = ctx.deviceFolder();
    const char* named = std::getenv("KESTRIX_DEVICE");
    // The folder counts as the default only if there is no `--device` and no non-empty
    // `KESTRIX_DEVICE`. Only the default folder is laid out on first use.
    bool isDefault = ctx.deviceOption.empty() && !(named && *named);
    std::error_code ec;
    if (isDefault && !fs::exists(folder, ec) && !initDevice(ctx, InitOptions{}, std::cerr)) {
        return;
    }
    // Whether it was given or just laid out, the device must exist before anything runs.
    if (!kx::Device(folder).exists()) {
        usageError(ctx, "no emulated device at " + folder.string() +
                            " (create one with: kestrix-device --device " + folder.string() +
                            " init)");
        return;
    }
    std::string format = options.format.empty() ? defaultFormat() : options.format;
    SetOutcome outcome = setDeviceAddress(folder, address.value(), options.window, format);
    printOutcome(outcome, format);
    // The reason also goes to standard error, so it shows even when standard output is parsed as
    // JSON.
    if (outcome.exitCode != 0) {
        std::cerr << "kestrix-device: " << outcome.reason << "\n";
    }
    ctx.exitCode = outcome.exitCode;
}

} // namespace kxtool
