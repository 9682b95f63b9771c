/*
 * Runs the kestrix-device tool's 'run' command on a device folder, handing the script to
 * runCommand, and parses each non-empty output line as a JSON event. ScriptRun keeps the exit
 * code, standard error and raw output beside the events, so eventsOf and lastDump can filter them
 * and show the raw text when a dump is missing. The other helpers build keypad script lines, count
 * registry saves from the device's 'reg saves' tool, and read controls, digit captions and font
 * sizes out of a dump.
 */
#include "scripted_run.h"

#include "wait_for.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>

namespace kxtest {

std::vector<nlohmann::json> ScriptRun::eventsOf(const std::string& kind) const {
    std::vector<nlohmann::json> out;
    for (const auto& e : events) {
        // An event without an 'event' field reads as "" and never matches a named kind.
        if (e.value("event", "") == kind) {
            out.push_back(e);
        }
    }
    return out;
}

nlohmann::json ScriptRun::lastDump() const {
    auto dumps = eventsOf("dump");
    if (dumps.empty()) {
        throw std::runtime_error("the run printed no dump; output was:\n" + rawOut + err);
    }
    return dumps.back();
}

ScriptRun runScript(const TempDevice& device, const std::string& script,
                    const std::string& environment) {
    return runScriptIn(device.folder(), script, environment);
}

ScriptRun runScriptIn(const std::filesystem::path& deviceFolder, const std::string& script,
                      const std::string& prefix) {
    // The prefix goes in front unquoted so it can hold NAME=value words or a wrapper program,
    // while the tool path and folder pass through shellQuote.
    CommandResult r = runCommand(prefix + " " + shellQuote((binDir() / "kestrix-device").string()) +
                                     " --device " + shellQuote(deviceFolder.string()) + " run",
                                 script);
    ScriptRun run;
    run.exitCode = r.exitCode;
    run.err = r.err;
    run.rawOut = r.out;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        // Blank lines are skipped; any other line that is not JSON makes parse throw.
        if (!line.empty()) {
            run.events.push_back(nlohmann::json::parse(line));
        }
    }
    return run;
}

std::string typing(const std::string& digits) {
    std::string script;
    for (char c : digits) {
        // For example, typing("12") gives "click IDC_KEY_1\nclick IDC_KEY_2\n".
        script += std::string("click IDC_KEY_") + c + "\n";
    }
    return script;
}

size_t registrySaves(const TempDevice& device) {
    std::string out = device.tool("reg saves").out;
    size_t n = 0;
    // Counts every occurrence of 'SaveRegs.exe' in the tool's output, so a line naming it twice
    // counts twice.
    for (size_t at = out.find("SaveRegs.exe"); at != std::string::npos;
         at = out.find("SaveRegs.exe", at + 1)) {
        ++n;
    }
    return n;
}

bool waitForRegistrySaves(const TempDevice& device, size_t count) {
    // The count is read only after the program has ended, so a save it was still making is
    // included.
    return waitForProgramToEnd(device.root() / "Windows" / "SaveRegs.exe") &&
           registrySaves(device) == count;
}

nlohmann::json control(const nlohmann::json& dump, const std::string& name) {
    for (const auto& c : dump.at("controls")) {
        // Controls whose name is missing or not a string are skipped, so the comparison never
        // meets a non-string value.
        if (c.value("name", nlohmann::json()).is_string() && c["name"] == name) {
            return c;
        }
    }
    throw std::runtime_error("no control " + name + " in the dump");
}

std::string digits(const nlohmann::json& dump) {
    std::string out;
    for (const char* name :
         {"IDC_DIGIT1", "IDC_DIGIT2", "IDC_DIGIT3", "IDC_DIGIT4", "IDC_DIGIT5", "IDC_DIGIT6"}) {
        out += control(dump, name).at("text").get<std::string>();
    }
    return out;
}

double points(const nlohmann::json& dump, const std::string& name) {
    nlohmann::json font = control(dump, name).at("font");
    // A control whose font is not an object, meaning it uses the dialog's own font, gives 0.
    return font.is_object() ? font.at("points").get<double>() : 0.0;
}

} // namespace kxtest
