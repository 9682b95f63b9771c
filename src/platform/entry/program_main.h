// Running a program built on the class library. The process entry point
// (main.cpp) does only this; kestrix-device does it in its own process for a
// run, which spares the run a second process start.
#pragma once

namespace kx {

// Runs the program's application object on the emulated device in the
// calling process. argv[0] is the program's file: its name is the
// application's name, and a window run in a build without the window
// backend continues in the window build beside it, window/<program>, with
// the same argv.
//
// Environment (read here only; the program itself sees none of it):
//   KESTRIX_DEVICE   the device folder (default ~/.local/share/kestrix/device)
//   KESTRIX_BACKEND  "headless" or "window" (default: window when there is a
//                    display, else headless)
//   KESTRIX_SCRIPT   a file of scripted-run commands (default: standard input
//                    for the headless backend, read with a prompt and line
//                    editing when it is a terminal; none for the window)
//   KESTRIX_FORMAT   how the event stream is written: "json" (one object a
//                    line) or "text" (short lines for a person); default
//                    text on a terminal, else json
//   KESTRIX_FRAMES   "1" to report each frame the window draws
//   KESTRIX_LINE_TIMEOUT  seconds one script line may take (default
//                    kDefaultLineTimeoutSeconds in common/timing.h; 0: no limit)
//   KESTRIX_FAULTS   storage faults (common/fault_injection.h)
//   KESTRIX_KEEP_GOING  "1": a script file is not checked before the run,
//                    and the run goes on after a line that failed
//   KESTRIX_CHECK_ONLY  "1": check the script file and run nothing
//
// Returns the exit status (common/exit_status.h): 0 when every script line
// ran, 1 when one failed (or took too long), 2 when the run could not start
// (no device, a bad script file, a script with a bad line, a bad setting),
// 3 when the program showed a message box. A run that started ends with a
// summary event.
int programMain(char** argv);

} // namespace kx
