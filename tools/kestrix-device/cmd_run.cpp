// kestrix-device run: runs Kestrix on the device, headless from a script
// (or standard input), or in a window.
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "common/device.h"
#include "common/exit_status.h"
#include "common/run_catalogue.h"
#include "common/fault_injection.h"
#include "entry/program_main.h"
#include "files/device_path.h"
#include "registry/key_path.h"
#include "script/script_file.h"

namespace kxtool {

namespace {

const char* const kRunIntro = R"(Runs Kestrix on the emulated device.

Headless (the default), Kestrix reads commands from --script FILE or from
standard input, one a line (UTF-8; blank lines and lines starting with # are
skipped). On a terminal it shows a prompt and lets you edit lines. At the
end of the input, or at quit, a dialog that is still open is cancelled.
With --window it opens a real window; a script, if given, drives it (ticks
then take real time), and without one it runs until the window is closed.
--record FILE (with --window, without a script) writes the taps made in the
window as a script: each tap as the line that makes it (click IDC_..., or
command IDOK or IDCANCEL for the caption's buttons), and the timer periods
between taps as tick N. A tap then takes effect at the end of the timer
period it falls in (at most 0.3 s later), so that the recording, run with
--script FILE, gives the same events in the same order and leaves the device
in the same state.

Commands:
)";

const char* const kRunEvents = R"(
Events: each is one line, a JSON object whose "event" member is its name
(with --format json, or when the output is not a terminal), or a short line
for a person (--format text, or on a terminal). The events and their members:
)";

const char* const kRunChecks = R"(
A script file is checked whole before its first line runs: every line must
parse, every control it clicks must be one of the dialog's, every command id
must be known (and a screenshot needs --window). A script with a bad line is
refused: an "error" event for each bad line, with its line and column, exit
status 2, and nothing runs. While the run goes on, the first line that fails
stops it (the dialog is then cancelled, as at the end of the input; exit
status 1): so do lines read from a pipe, which cannot be checked ahead.
Lines typed at a terminal go on after a failed line. --keep-going neither
checks nor stops. --check checks the script and runs nothing.
)";

const char* const kRunStatus = R"(
Exit status:
)";

const char* const kRunStatusNotes =
    R"(A run ends with a "summary" event (values written, programs started, message
boxes, the dialog's result, the exit status); when a message box was shown
the status is 3, even if a line also failed. A crash or a hang is never 0: a
run that crashes ends with its signal (or 1 from the sanitizers), and a line
that hangs is stopped by --line-timeout (status 1).

Environment: KESTRIX_FAULTS makes the device's storage or
registry fail: faults separated by ';', each KIND (every file or key) or
KIND:PATH (that file, folder or key and all below it): a device path for the
file kinds, e.g. 'write-full:Storage Card', a key path from its root for the
reg- kinds, e.g. 'reg-set:HKLM\Comm\EMACB1'. The kinds:
)";

} // namespace

std::string runHelp() {
    std::string help = kRunIntro + kx::commandHelpText() + kRunChecks + kRunEvents +
                       kx::eventHelpText() + kRunStatus + kx::exitStatusHelp() + kRunStatusNotes;
    for (const kx::FaultKindInfo& kind : kx::faultKinds()) {
        std::string name = kind.name;
        help += "  " + name + std::string(name.size() < 15 ? 15 - name.size() : 1, ' ') +
                kind.meaning + "\n";
    }
    return help;
}

std::filesystem::path programPath() {
    return ownFolder() / "Kestrix";
}

std::filesystem::path windowProgramPath() {
    return ownFolder() / "window" / "Kestrix";
}

void runProgram(ToolContext& ctx, const RunOptions& options) {
    if (kx::Result<> faults =
            kx::checkFaultsVariable({kx::canonicalDevicePath, kx::canonicalKeyPath});
        !faults) {
        usageError(ctx, faults.error());
        return;
    }
    if (options.check && options.script.empty()) {
        usageError(ctx, "--check checks a script: give it with --script FILE");
        return;
    }
    if (options.check && options.keepGoing) {
        usageError(ctx, "--check and --keep-going cannot be given together");
        return;
    }
    if (!options.record.empty() && (!options.window || !options.script.empty())) {
        usageError(ctx, "--record records taps in the window: give it with --window and "
                        "without --script");
        return;
    }
    std::string script;
    std::shared_ptr<kx::ScriptFile> scriptFile;
    if (!options.script.empty()) {
        script = std::filesystem::absolute(options.script).string();
        kx::Result<std::shared_ptr<kx::ScriptFile>> opened = kx::openScriptFile(script);
        if (!opened) {
            usageError(ctx, opened.error());
            return;
        }
        scriptFile = std::move(opened.value());
    }
    std::filesystem::path device = ctx.deviceFolder();
    std::error_code ec;
    // The default device is laid out on first use; a device named on the
    // command line or in KESTRIX_DEVICE must exist, so a typing error does
    // not quietly make a new one. Checking a script needs no device.
    if (!options.check && ctx.defaultFolder() && !std::filesystem::exists(device, ec)) {
        if (!initDevice(ctx, InitOptions{}, std::cerr)) {
            return;
        }
    }
    if (!options.check && !requireDevice(ctx)) {
        return;
    }
    kx::ProgramSettings settings;
    settings.device = device;
    settings.backend = options.window ? "window" : "headless";
    settings.script = script;
    settings.scriptFile = std::move(scriptFile);
    if (!options.record.empty()) {
        settings.record = std::filesystem::absolute(options.record).string();
    }
    settings.format = options.format;
    settings.frames = options.frames;
    settings.lineTimeout = options.lineTimeout;
    // KESTRIX_KEEP_GOING=1 in the environment keeps going as the option does.
    const char* keepGoing = std::getenv("KESTRIX_KEEP_GOING");
    settings.keepGoing = options.keepGoing || (keepGoing && std::string(keepGoing) == "1");
    settings.checkOnly = options.check;
    settings.deviceKnown = !options.check;
    // A window run continues in the window build, so that only it loads the
    // display libraries. A headless run runs the program here, in this
    // process, as its own entry point would: it is the same code, and a
    // second process start would cost as much as the rest of a short run.
    // (Without a window build, the program itself says that it has no window.)
    // A headless run needs only the program's name, not where its file lies.
    bool windowBuild = !options.check && options.window &&
                       std::filesystem::is_regular_file(windowProgramPath(), ec);
    std::filesystem::path program = windowBuild      ? windowProgramPath()
                                    : options.window ? programPath()
                                                     : std::filesystem::path("Kestrix");
    std::string argv0 = program.string();
    char* args[] = {argv0.data(), nullptr};
    if (windowBuild) {
        kx::exportSettings(settings);
        execv(program.c_str(), args);
        fail(ctx, "cannot run " + program.string() + ": " + std::strerror(errno));
        return;
    }
    // The run shows in the process list under the program's name, as it did
    // when the tool started the program in its place, so that `pgrep
    // Kestrix` and the like still find it.
    prctl(PR_SET_NAME, program.filename().c_str());
    ctx.exitCode = kx::programMain(args, settings);
    // The process ends with the run: the script's descriptor is left for
    // that to close.
    static auto* closedWithTheProcess = new std::shared_ptr<kx::ScriptFile>;
    *closedWithTheProcess = std::move(settings.scriptFile);
}

} // namespace kxtool
