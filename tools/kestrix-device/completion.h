// The bash completion of kestrix-device, written from the tool's own
// command tree, so that it always offers the commands and options that the
// tool takes.
#pragma once

#include <string>
#include <vector>

namespace kxtool {

// One level of commands: its name path ("" for the tool, "reg export"), its
// options and its subcommands.
struct CommandLevel {
    std::string path;
    std::vector<std::string> options;
    std::vector<std::string> subcommands;
    bool takesFile = false; // a file as its positional argument
};

// The script for bash: commands and options at each level, board names
// after --board, folders after --device, files after --script and
// --output, the choices of --format and --encoding, and the dialog's
// control names after click.
std::string bashCompletion(const std::vector<CommandLevel>& levels);

} // namespace kxtool
