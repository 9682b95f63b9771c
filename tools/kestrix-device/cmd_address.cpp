// kestrix-device address: which Ethernet address the device has, live and
// after a restart, and whether anything stored is wrong.
#include <iostream>
#include <nlohmann/json.hpp>

#include "commands.h"
#include "common/device.h"
#include "common/utf.h"
#include "device_address.h"

namespace kxtool {

namespace {

// Pads the label to twelve columns so values line up: "board" (5 characters) gets 7 spaces and
// "last entry" (10) gets 2, while a label of 12 or more characters gets a single space. An empty
// label gets 12 spaces, so its text sits under the value above it.
void line(const std::string& label, const std::string& value) {
    std::cout << label << std::string(label.size() < 12 ? 12 - label.size() : 1, ' ') << value
              << "\n";
}

// A missing address becomes JSON null rather than an absent key, so "live" and "saved" always
// appear in the output.
nlohmann::json addressOrNull(const std::optional<MacAddress>& address) {
    return address ? nlohmann::json(formatAddress(*address)) : nlohmann::json(nullptr);
}

std::string boardText(const DeviceAddress& found) {
    return std::string(found.board->name) +
           (found.markerFile.empty() ? " (no marker file found)"
                                     : " (marker file " + kx::toUtf8(found.markerFile) + ")");
}

// Writes one JSON object on a single line. Every key is present. "key" and "value" are null when
// the board is not settable, and "marker" and "last_entry" are null when there is none.
void printJson(const std::filesystem::path& folder, const DeviceAddress& found) {
    nlohmann::json out;
    out["device"] = folder.string();
    out["board"] = std::string(found.board->name);
    out["marker"] = found.markerFile.empty() ? nlohmann::json(nullptr)
                                             : nlohmann::json(kx::toUtf8(found.markerFile));
    out["settable"] = found.settable;
    out["key"] = found.settable ? nlohmann::json(kx::toUtf8(found.board->driverKey))
                                : nlohmann::json(nullptr);
    out["value"] = found.settable ? nlohmann::json(kx::toUtf8(found.board->addressValue))
                                  : nlohmann::json(nullptr);
    out["live"] = addressOrNull(found.live);
    out["saved"] = addressOrNull(found.saved);
    out["agree"] = found.agree;
    out["last_entry"] =
        found.lastEntry ? nlohmann::json(*found.lastEntry) : nlohmann::json(nullptr);
    out["problems"] = found.problems;
    std::cout << out.dump() << "\n";
}

// For a board that is not settable, the driver, live, saved and agree lines are skipped. The last
// entry and every problem are still printed.
void printText(const std::filesystem::path& folder, const DeviceAddress& found) {
    line("device", folder.string());
    line("board", boardText(found));
    if (!found.settable) {
        line("", "Kestrix cannot set this board: it refuses every Save on an " +
                     std::string(found.board->name) + " with a message box");
    } else {
        line("driver", kx::toUtf8(found.board->driverKey) + ", value " +
                           kx::toUtf8(found.board->addressValue));
        line("live", found.live ? formatAddress(*found.live) : "none");
        line("saved",
             (found.saved ? formatAddress(*found.saved) : "none") + " (what a restart keeps)");
        line("agree", found.agree ? "yes" : "no: a restart would undo the live value");
    }
    // With no recorded entry, the text says the next run starts with 000000.
    line("last entry", found.lastEntry ? *found.lastEntry + " (the digits the next run starts with)"
                                       : "none (the next run starts with 000000)");
    for (const std::string& problem : found.problems) {
        line("problem", problem);
    }
}

} // namespace

// The device's existence is checked first, so a missing folder is a usage error whose message
// shows the init command to run. Only a device that exists but cannot be read goes through fail().
void runAddress(ToolContext& ctx, const AddressOptions& options) {
    std::filesystem::path folder = ctx.deviceFolder();
    if (!kx::Device(folder).exists()) {
        usageError(ctx, "no emulated device at " + folder.string() +
                            " (create one with: kestrix-device --device " + folder.string() +
                            " init)");
        return;
    }
    kx::Result<DeviceAddress> found = readDeviceAddress(folder);
    if (!found) {
        fail(ctx, found.error());
        return;
    }
    if (options.json) {
        printJson(folder, found.value());
    } else {
        printText(folder, found.value());
    }
}

} // namespace kxtool
