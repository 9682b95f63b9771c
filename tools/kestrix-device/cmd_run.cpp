// kestrix-device run: runs Kestrix on the device, headless from a script
// (or standard input), or in a window.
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
#include "files/fault_injection.h"
#include "windowing/script/script_file.h"

namespace kxtool {

namespace {

struct RunOptions {
    std::string script;
    bool window = false;
    std::string format; // empty: text on a terminal, else json
    bool frames = false;
    unsigned lineTimeout = 120; // seconds; 0: no limit
};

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

Environment: KESTRIX_PROGRAM names the Kestrix executable to run (default:
the one beside this tool). KESTRIX_FAULTS makes the device's storage fail:
faults separated by ';', each KIND (every file) or KIND:DEVICE PATH (that
file or folder and all below it), e.g. 'write-full:Storage Card'. The kinds:
)";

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
    if (const char* named = std::getenv("KESTRIX_PROGRAM"); named && *named) {
        return named;
    }
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return self.parent_path() / "Kestrix";
}

void run(ToolContext& ctx, const RunOptions& options) {
    if (std::string problem = kx::checkFaultsVariable(); !problem.empty()) {
        usageError(ctx, problem);
        return;
    }
    std::string script;
    if (!options.script.empty()) {
        script = std::filesystem::absolute(options.script).string();
        if (std::string problem = kx::checkScriptFile(script); !problem.empty()) {
            usageError(ctx, problem);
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
    std::filesystem::path program = programPath();
    if (access(program.c_str(), X_OK) != 0) {
        fail(ctx, "cannot run " + program.string() + ": " + std::strerror(errno));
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
    std::string argv0 = program.string();
    char* args[] = {argv0.data(), nullptr};
    execv(program.c_str(), args);
    fail(ctx, "cannot run " + program.string() + ": " + std::strerror(errno));
}

} // namespace

void addRunCommand(CLI::App& app, ToolContext& ctx) {
    auto options = std::make_shared<RunOptions>();
    CLI::App* cmd = app.add_subcommand("run", "Run Kestrix on the device (headless or --window)");
    cmd->footer(runHelp());
    cmd->add_option("--script", options->script, "Read commands from FILE instead of stdin")
        ->type_name("FILE");
    cmd->add_flag("--window", options->window, "Open a real window on the display");
    cmd->add_option("--format", options->format,
                    "How events are printed: json (one object a line) or text (for a "
                    "person); default text on a terminal, else json")
        ->check(CLI::IsMember({"json", "text"}))
        ->type_name("json|text");
    cmd->add_option("--line-timeout", options->lineTimeout,
                    "Seconds one script line may take before the run is stopped with exit "
                    "status 1 (0: no limit)")
        ->type_name("SECONDS");
    cmd->add_flag("--frames", options->frames,
                  "Also report each frame the window draws (with --window)");
    cmd->callback([&ctx, options] { run(ctx, *options); });
}

} // namespace kxtool
