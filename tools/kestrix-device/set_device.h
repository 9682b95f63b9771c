// Setting a device's address by running Kestrix on it: one device (`set
// ADDRESS`), or many from a file at once (`set --from FILE`).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "commands.h"
#include "device_address.h"

namespace kxtool {

struct SetOutcome {
    std::filesystem::path device;
    std::string board;
    MacAddress address{};
    std::optional<MacAddress> live;
    std::optional<MacAddress> saved;
    int exitCode = 0;   // 0 when the address is live and saved
    std::string reason; // why not, for a person
};

// Runs Kestrix on the laid-out device at `folder` with an operator's taps
// for the address (its events go to standard output in `format`), waits for
// the programs it started, and reads back what the device holds.
SetOutcome setDeviceAddress(const std::filesystem::path& folder, const MacAddress& address,
                            bool window, const std::string& format);

// The outcome as one line: a JSON object (format json) or a sentence.
void printOutcome(const SetOutcome& outcome, const std::string& format);

// The events' format when none is given: text on a terminal, else json.
std::string defaultFormat();

// set --from FILE.
void runSetFromFile(ToolContext& ctx, const SetOptions& options);

} // namespace kxtool
