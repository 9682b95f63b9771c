// Running a program built on the class library. The process entry point
// (main.cpp) does only this; kestrix-device does it in its own process for a
// run, which spares the run a second process start.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "common/result.h"
#include "common/timing.h"
#include "script/script_file.h"

namespace kx {

// How a run goes. The program's entry point reads these from the
// environment (settingsFromEnvironment); kestrix-device's run fills them in
// from its command line.
struct ProgramSettings {
    // The device folder (a folder is a device when it holds registry.db).
    std::filesystem::path device;
    // "headless" or "window"; empty: window when there is a display, else
    // headless.
    std::string backend;
    // A file of scripted-run commands; empty: standard input for the
    // headless backend, read with a prompt and line editing when it is a
    // terminal; none for the window.
    std::string script;
    // The script file, opened and checked when the settings were read (so
    // that a run reads it once); empty: the run opens `script` itself.
    std::shared_ptr<ScriptFile> scriptFile;
    // A file that the taps made in the window are written to as a script
    // (window backend, no script); empty: none.
    std::string record;
    // How the event stream is written: "json" (one object a line) or "text"
    // (short lines for a person); empty: text on a terminal, else json.
    std::string format;
    bool frames = false; // report each frame the window draws
    // Seconds one script line may take; 0: no limit.
    unsigned lineTimeout = kDefaultLineTimeoutSeconds;
    // A script file is not checked before the run, and the run goes on
    // after a line that failed.
    bool keepGoing = false;
    bool checkOnly = false; // check the script file and run nothing
    // The device folder was found to hold a device just before the run
    // (kestrix-device looks, to say in its own words what is wrong), so the
    // run does not look again.
    bool deviceKnown = false;
};

// The settings from the environment, each checked (what is wrong, when one
// cannot be used):
//   KESTRIX_DEVICE   the device folder (default ~/.local/share/kestrix/device)
//   KESTRIX_BACKEND, KESTRIX_SCRIPT, KESTRIX_RECORD, KESTRIX_FORMAT as above
//   KESTRIX_FRAMES   "1" to report each frame the window draws
//   KESTRIX_LINE_TIMEOUT  seconds one script line may take (default
//                    kDefaultLineTimeoutSeconds in common/timing.h; 0: no limit)
//   KESTRIX_KEEP_GOING, KESTRIX_CHECK_ONLY  "1" to set them
// and KESTRIX_FAULTS (common/fault_injection.h), which the storage and the
// registry read themselves at every operation.
Result<ProgramSettings> settingsFromEnvironment();

// Puts the settings into this process's environment, as
// settingsFromEnvironment reads them, for a program started in its place.
void exportSettings(const ProgramSettings& settings);

// Runs the program's application object on the emulated device in the
// calling process, with settings already checked. argv[0] is the program's
// file: its name is the application's name, and a window run in a build
// without the window backend continues in the window build beside it,
// window/<program>, with the same argv and the settings in its environment.
//
// Returns the exit status (common/exit_status.h): 0 when every script line
// ran, 1 when one failed (or took too long), 2 when the run could not start
// (no device, a script with a bad line), 3 when the program showed a message
// box. A run that started ends with a summary event.
int programMain(char** argv, const ProgramSettings& settings);

} // namespace kx
