// kestrix-device run: runs Kestrix on the device, headless from a script
// (or standard input), or in a window.
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "commands.h"
#include "common/device.h"
#include "common/run_catalogue.h"
#include "common/fault_injection.h"
#include "entry/program_main.h"
#include "windowing/script/script_file.h"

namespace kxtool {

namespace {

const char* const kRunIntro = R"(Runs Kestrix on the emulated device.

Headless (the default), Kestrix reads commands from --script FILE or from
standard input, one a line (UTF-8; blank lines and lines starting with # are
skipped). On a terminal it shows a prompt and lets you edit lines. At the
end of the input, or at quit, a dialog that is still open is cancelled.
With --window it opens a real window; a script, if given, drives it (ticks
then take real time), and without one it runs until the window is closed.

Commands:
)";

const char* const kRunEvents = R"(
Events: each is one line, a JSON object whose "event" member is its name
(with --format json, or when the output is not a terminal), or a short line
for a person (--format text, or on a terminal). The events and their members:
)";

const char* const kRunStatus = R"(
Exit status:
  0  every line ran
  1  a line failed (each an "error" event with its line; the run still goes on
     to the end) or took longer than --line-timeout
  2  the run could not start: no such device, a script that is missing, not a
     file or not UTF-8 text, a bad option or a bad KESTRIX_FAULTS
A crash or a hang is never 0: a run that crashes ends with its signal (or 1
from the sanitizers), and a line that hangs is stopped by --line-timeout.

Environment: KESTRIX_FAULTS makes the device's storage or
registry fail: faults separated by ';', each KIND (every file or key) or
KIND:PATH (that file, folder or key and all below it): a device path for the
file kinds, e.g. 'write-full:Storage Card', a key path from its root for the
reg- kinds, e.g. 'reg-set:HKLM\Comm\EMACB1'. The kinds:
)";

} // namespace

std::string runHelp() {
    std::string help =
        kRunIntro + kx::commandHelpText() + kRunEvents + kx::eventHelpText() + kRunStatus;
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
    if (kx::Result<> faults = kx::checkFaultsVariable(); !faults) {
        usageError(ctx, faults.error());
        return;
    }
    std::string script;
    if (!options.script.empty()) {
        script = std::filesystem::absolute(options.script).string();
        if (kx::Result<> usable = kx::checkScriptFile(script); !usable) {
            usageError(ctx, usable.error());
            return;
        }
    }
    std::filesystem::path device = ctx.deviceFolder();
    std::error_code ec;
    // The default device is laid out on first use; a device named on the
    // command line or in KESTRIX_DEVICE must exist, so a typing error does
    // not quietly make a new one.
    const char* named = std::getenv("KESTRIX_DEVICE");
    bool isDefault = ctx.deviceOption.empty() && !(named && *named);
    if (isDefault && !std::filesystem::exists(device, ec)) {
        if (!initDevice(ctx, InitOptions{}, std::cerr)) {
            return;
        }
    }
    if (!std::filesystem::is_directory(device / "root", ec)) {
        usageError(ctx, "no emulated device at " + device.string() +
                            " (create one with: kestrix-device init)");
        return;
    }
    setenv("KESTRIX_DEVICE", device.c_str(), 1);
    setenv("KESTRIX_BACKEND", options.window ? "window" : "headless", 1);
    if (script.empty()) {
        unsetenv("KESTRIX_SCRIPT");
    } else {
        setenv("KESTRIX_SCRIPT", script.c_str(), 1);
    }
    if (options.format.empty()) {
        unsetenv("KESTRIX_FORMAT");
    } else {
        setenv("KESTRIX_FORMAT", options.format.c_str(), 1);
    }
    setenv("KESTRIX_LINE_TIMEOUT", std::to_string(options.lineTimeout).c_str(), 1);
    if (options.frames) {
        setenv("KESTRIX_FRAMES", "1", 1);
    } else {
        unsetenv("KESTRIX_FRAMES");
    }
    // A window run continues in the window build, so that only it loads the
    // display libraries. A headless run runs the program here, in this
    // process, as its own entry point would: it is the same code, and a
    // second process start would cost as much as the rest of a short run.
    // (Without a window build, the program itself says that it has no window.)
    bool windowBuild = options.window && std::filesystem::is_regular_file(windowProgramPath(), ec);
    std::filesystem::path program = windowBuild ? windowProgramPath() : programPath();
    std::string argv0 = program.string();
    char* args[] = {argv0.data(), nullptr};
    if (windowBuild) {
        execv(program.c_str(), args);
        fail(ctx, "cannot run " + program.string() + ": " + std::strerror(errno));
        return;
    }
    // The run shows in the process list under the program's name, as it did
    // when the tool started the program in its place, so that `pgrep
    // Kestrix` and the like still find it.
    prctl(PR_SET_NAME, program.filename().c_str());
    ctx.exitCode = kx::programMain(args);
}

} // namespace kxtool
