// Test support: scripted runs of the Kestrix executable on a temporary
// device, with the event stream parsed. Tests reach the program only this
// way, through its executables.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "command_run.h"
#include "temp_device.h"
#include "utf16.h"

namespace kxtest {

struct ScriptRun {
    int exitCode = -1;
    std::vector<nlohmann::json> events;
    std::string err;
    std::string rawOut;

    std::vector<nlohmann::json> eventsOf(const std::string& kind) const;
    // The last "dump" event.
    nlohmann::json lastDump() const;
};

// Runs Kestrix headless on the device with the script; `environment` is a
// prefix of NAME=value words for the command line.
ScriptRun runScript(const TempDevice& device, const std::string& script,
                    const std::string& environment = "");
// The same on any device folder; `prefix` goes in front of the tool on the
// command line (NAME=value words, or a program that runs the tool).
ScriptRun runScriptIn(const std::filesystem::path& deviceFolder, const std::string& script,
                      const std::string& prefix = "");

// Script lines that tap these digits on the keypad (IDC_KEY_...).
std::string typing(const std::string& digits);

// How many saves the device's registry-saving program has recorded.
size_t registrySaves(const TempDevice& device);
// Waits until every registry-saving program started on the device has
// ended (each is running once the run that started it has ended), then
// tells whether exactly `count` saves are recorded.
bool waitForRegistrySaves(const TempDevice& device, size_t count);

// The control with this name in a dump.
nlohmann::json control(const nlohmann::json& dump, const std::string& name);
// The six digit captions of a dump, joined.
std::string digits(const nlohmann::json& dump);
// Point size of a control's font in a dump; 0 for the dialog's own font.
double points(const nlohmann::json& dump, const std::string& name);

} // namespace kxtest
