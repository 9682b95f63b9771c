// The subcommands of kestrix-device: what each one does, given its options.
// main.cpp, the only file that sees the command-line parser, reads the
// options and calls these.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>

namespace kxtool {

// Options shared by every subcommand.
struct ToolContext {
    std::string deviceOption; // --device, empty when not given
    int exitCode = 0;
    // The device folder: --device, else KESTRIX_DEVICE, else the default.
    std::filesystem::path deviceFolder() const;
};

// Writes "kestrix-device: " and the message to standard error and sets the
// exit code to 1.
void fail(ToolContext& ctx, const std::string& message);
// The same for a command that was given wrongly (a bad option or value, a
// missing device or file): exit code 2.
void usageError(ToolContext& ctx, const std::string& message);

struct InitOptions {
    std::string board = "2450";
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

struct RunOptions {
    std::string script;
    bool window = false;
    std::string format; // empty: text on a terminal, else json
    bool frames = false;
    unsigned lineTimeout = 120; // seconds; 0: no limit
};

// run: starts Kestrix on the device in place of this process.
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

// reboot.
void runReboot(ToolContext& ctx);

} // namespace kxtool
