// The commands and events of a run are listed in one place in the code;
// `run --help` prints that list and the README repeats it. These tests hold
// the three together, and check that every event is one the runs emit.
#include <gtest/gtest.h>

#include <set>

#include "scripted_run.h"

using kxtest::TempDevice;

namespace {

using Names = std::set<std::string>;

// The first word of each line that starts with `prefix`, between the line
// `from` and the next line that starts with `to`.
Names firstWords(const std::string& text, const std::string& from, const std::string& to,
                 const std::string& prefix) {
    Names names;
    std::istringstream lines(text);
    std::string line;
    bool inside = false;
    while (std::getline(lines, line)) {
        if (!inside) {
            inside = line.rfind(from, 0) == 0;
            continue;
        }
        if (line.rfind(to, 0) == 0) {
            break;
        }
        if (line.rfind(prefix, 0) == 0 && line.size() > prefix.size() &&
            line[prefix.size()] != ' ') {
            std::string rest = line.substr(prefix.size());
            names.insert(rest.substr(0, rest.find_first_of(" `{:")));
        }
    }
    return names;
}

std::string runHelp() {
    TempDevice device;
    kxtest::CommandResult r = device.tool("run --help");
    EXPECT_EQ(r.exitCode, 0);
    return r.out;
}

std::string readme() {
    return kxtest::readFile(std::filesystem::path(KX_SOURCE_DIR) / "README.md");
}

TEST(RunReference, HelpAndReadmeListTheSameCommandsAndEvents) {
    std::string help = runHelp();
    std::string text = readme();
    Names helpCommands = firstWords(help, "Commands:", "Events", "  ");
    Names helpEvents = firstWords(help, "Events:", "Exit status", "  ");
    Names readmeCommands = firstWords(text, "### Commands", "#", "* `");
    Names readmeEvents = firstWords(text, "### Events", "#", "* `");
    EXPECT_GE(helpCommands.size(), 8u);
    EXPECT_GE(helpEvents.size(), 12u);
    EXPECT_EQ(readmeCommands, helpCommands);
    EXPECT_EQ(readmeEvents, helpEvents);
}

// Events that these short runs do not give: only a window run gives a
// screenshot or a frame (the window tests see them), and a save that fails
// behind the dialog is seen only by a run that outlasts the registry-saving
// program (the run exit tests see it).
const Names kSeenElsewhere = {"screenshot", "frame", "save_failed"};

TEST(RunReference, EveryEventListedIsOneThatRunsEmit) {
    Names seen;
    auto collect = [&](const kxtest::ScriptRun& run) {
        for (const auto& e : run.events) {
            seen.insert(e.at("event").get<std::string>());
        }
    };
    {
        TempDevice device;
        collect(kxtest::runScript(device, "help\ncontrols\nclick IDC_KEY_1\nclick IDC_SAVE\n"
                                          "dump\nclick nothing\nclick IDC_CLOSE\n"));
    }
    {
        TempDevice device("--board RDX");
        kxtest::writeFile(device.lastEntryFile(), std::string("1\0002\0003\0004\0005\0006\0", 12));
        collect(kxtest::runScript(device, "click IDC_SAVE\n",
                                  "KESTRIX_FAULTS='read-error:Storage Card'"));
    }
    Names listed = firstWords(runHelp(), "Events:", "Exit status", "  ");
    Names missing;
    for (const std::string& name : listed) {
        if (!seen.count(name) && !kSeenElsewhere.count(name)) {
            missing.insert(name);
        }
    }
    EXPECT_TRUE(missing.empty()) << "listed but never emitted: " << *missing.begin();
    for (const std::string& name : seen) {
        EXPECT_TRUE(listed.count(name)) << "emitted but not listed: " << name;
    }
    for (const std::string& name : kSeenElsewhere) {
        EXPECT_TRUE(listed.count(name)) << name;
    }
}

} // namespace
