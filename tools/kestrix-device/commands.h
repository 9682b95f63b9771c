// The subcommands of kestrix-device: what each one does, given its options.
// main.cpp, the only file that sees the command-line parser, reads the
// options and calls these.
#pragma once

#include <exception>
#include <filesystem>
#include <ostream>
#include <string>

#include "common/device_facts.h"
#include "common/timing.h"

namespace kxtool {

// The folder of this tool's own file. The programs it runs and installs
// (Kestrix, window/Kestrix, saveregs) are installed beside it.
std::filesystem::path ownFolder();
// The program that `run` runs (in this process when headless), and its
// window build, which `run --window` starts.
std::filesystem::path programPath();
std::filesystem::path windowProgramPath();

// Options shared by every subcommand.
struct ToolContext {
    std::string deviceOption; // --device, empty when not given
    bool deviceGiven = false; // --device was given, even as ""
    int exitCode = 0;
    // The device folder: --device, else KESTRIX_DEVICE, else the default.
    std::filesystem::path deviceFolder() const;
    // Whether the folder comes from the default rather than from --device
    // or KESTRIX_DEVICE.
    bool defaultFolder() const;
};

// Writes "kestrix-device: " and the message to standard error and sets the
// exit code to kExitFailed (common/exit_status.h).
void fail(ToolContext& ctx, const std::string& message);
// The same for a command that was given wrongly (a bad option or value, a
// missing device or file): kExitUsage.
void usageError(ToolContext& ctx, const std::string& message);

// Whether the device folder is a device (it holds a registry); if not, says
// so with the command that lays one out there, as a usage error.
bool requireDevice(ToolContext& ctx);
// "kestrix-device --device 'FOLDER' init": lays out the device that was named.
std::string initCommandFor(const std::filesystem::path& folder);
// What went wrong, in words of this tool rather than of the C++ library
// that threw it (a file system or stream error, memory running out).
std::string describeError(const std::exception& error);

// "kestrix-device VERSION": the version of Kestrix (its version resource),
// which the tool carries and which names the package.
std::string versionText();

struct InitOptions {
    std::string board = std::string(kx::kDefaultBoard);
    bool noCard = false;
    bool force = false;
    bool bare = false; // without the Ethernet driver's key
};

// Lays out a device in the context's device folder and writes one line on
// what it made to `report`; false, with the reason given through fail(),
// when it could not.
bool initDevice(ToolContext& ctx, const InitOptions& options, std::ostream& report);

// init: lays the device out and reports it on standard output.
void runInit(ToolContext& ctx, const InitOptions& options);
// What `init --help` says: the board families, their marker files and
// driver keys, and what else a new device holds.
std::string initHelp();
// The board families by name, "2410, RDX, RDM" and the last one joined with
// lastSeparator.
std::string boardList(const char* lastSeparator);

struct RunOptions {
    std::string script;
    bool check = false;     // check the script, run nothing
    bool keepGoing = false; // carry on after a failed line, unchecked
    bool window = false;
    std::string format; // empty: text on a terminal, else json
    bool frames = false;
    std::string record; // with --window: the file the taps are recorded in
    unsigned lineTimeout = kx::kDefaultLineTimeoutSeconds; // 0: no limit
};

// run: runs Kestrix on the device: headless in this process, in a window by
// starting the window build in place of this process.
void runProgram(ToolContext& ctx, const RunOptions& options);
// What `run --help` adds below the options: commands, events, exit status.
std::string runHelp();

struct ExportOptions {
    std::string key;
    std::string output;
    std::string encoding; // "utf-16", "utf-8" or empty for the default
};

struct ImportOptions {
    std::string file;
    bool save = false;
    bool replace = false;
};

// reg export, reg import, reg saves.
void runExport(ToolContext& ctx, const ExportOptions& options);
void runImport(ToolContext& ctx, const ImportOptions& options);
void runSaves(ToolContext& ctx);
// reg diff: what a restart would undo, as a registry file.
void runDiff(ToolContext& ctx);

// reboot.
void runReboot(ToolContext& ctx);

// info: the program's version resource, the programs this tool starts, and
// the device with the board family detected on it and the files it keeps.
void runInfo(ToolContext& ctx);

struct AddressOptions {
    bool json = false;
};

// address: the board family, the driver value and the address it holds in
// the live and the saved registry, the last entry, and what is wrong.
void runAddress(ToolContext& ctx, const AddressOptions& options);

struct SetOptions {
    std::string address; // as given
    std::string from;    // a file of devices and addresses
    bool window = false;
    std::string format; // empty: text on a terminal, else json
};

// set: sets the address of the device (or of each device in a file) by
// running Kestrix on it, then reads it back.
void runSet(ToolContext& ctx, const SetOptions& options);

} // namespace kxtool
