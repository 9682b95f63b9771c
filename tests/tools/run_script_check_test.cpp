// Scripts that stop before they do harm: a script file is checked whole
// before its first line runs, piped lines stop at the first line that
// fails, --keep-going goes on as lines typed at a terminal do, and --check
// only checks.
#include <gtest/gtest.h>

#include "scripted_run.h"

using kxtest::CommandResult;
using kxtest::TempDevice;

namespace {

namespace fs = std::filesystem;

// A script that would save a wrong address if its typo were skipped.
const char* const kTypoScript = "click IDC_KEY_1\n"
                                "click IDC_KEY_O\n" // a letter O for a zero
                                "click IDC_SAVE\n"
                                "click IDC_CLOSE\n";

// Outcome keeps a run's exit status, its standard error, and its standard output parsed as one
// JSON event per line. of(kind) returns the events whose "event" field equals kind, in the order
// they were emitted.
struct Outcome {
    int status = -1;
    std::vector<nlohmann::json> events;
    std::string err;
    std::vector<nlohmann::json> of(const std::string& kind) const {
        std::vector<nlohmann::json> out;
        for (const auto& e : events) {
            if (e["event"] == kind) {
                out.push_back(e);
            }
        }
        return out;
    }
};

// Every run gets "--format json", so each output line must parse. A line that is not JSON makes
// parse throw and fails the test. With the default empty input, nothing is piped to the run.
Outcome run(const TempDevice& device, const std::string& arguments, const std::string& input = "") {
    CommandResult r = device.tool("run --format json " + arguments, input);
    Outcome out{r.exitCode, {}, r.err};
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        out.events.push_back(nlohmann::json::parse(line));
    }
    return out;
}

// What a run could change on the device: the live and saved registry, the
// saves and the card.
std::string deviceState(const TempDevice& device) {
    // Joins the live registry, the saved registry, the saves list and the last-entry file ("-"
    // when that file is absent), plus "0" or "1" for whether LastMacSetEx.txt.new exists. Any
    // change to one of these changes the string compared before and after.
    return device.tool("reg export").out + device.tool("reg saves").out +
           (fs::exists(device.lastEntryFile()) ? kxtest::readFile(device.lastEntryFile()) : "-") +
           std::to_string(fs::exists(device.root() / "Storage Card" / "LastMacSetEx.txt.new"));
}

// The script is written beside the device folder, in its parent, not inside it.
fs::path writeScript(const TempDevice& device, const std::string& name, const std::string& text) {
    fs::path file = device.folder().parent_path() / name;
    kxtest::writeFile(file, text);
    return file;
}

// Each case lists every error expected, in order, so a file check must report all its bad lines,
// not only the first. For example, "  clik IDC_SAVE" starts with two spaces, so its error is at
// column 3. In "command IDYES" the id begins at column 9, and in "click 99999" the id begins at
// column 7.
TEST(ScriptCheck, AScriptFileWithABadLineIsRefusedBeforeAnythingRuns) {
    struct Case {
        const char* name;
        std::string script;
        std::vector<std::pair<int, int>> errors; // line, column
    } cases[] = {
        {"a misspelt control", kTypoScript, {{2, 7}}},
        {"an unknown command and a bad id",
         "click IDC_KEY_1\n  clik IDC_SAVE\ncommand IDYES\nclick 99999\n",
         {{2, 3}, {3, 9}, {4, 7}}},
        {"an id of no control", "click 4242\nclick IDC_SAVE\n", {{1, 7}}},
        {"a screenshot without a window", "click IDC_KEY_1\nscreenshot a.png\n", {{2, 1}}},
        {"a bad byte", "click IDC_KEY_1\nclick IDC_KEY_\xE9\n", {{2, 15}}},
        {"a bad line after a comment and a blank", "# start\n\ntick 0\n", {{3, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDevice device;
        std::string before = deviceState(device);
        fs::path script = writeScript(device, "script.txt", c.script);
        Outcome out = run(device, "--script " + kxtest::shellQuote(script));
        EXPECT_EQ(out.status, 2) << out.err;
        auto errors = out.of("error");
        // Asserted rather than expected, because the loop below indexes both vectors by the same
        // i.
        ASSERT_EQ(errors.size(), c.errors.size()) << out.err;
        for (size_t i = 0; i < errors.size(); ++i) {
            EXPECT_EQ(errors[i]["line"], c.errors[i].first) << errors[i];
            EXPECT_EQ(errors[i]["column"], c.errors[i].second) << errors[i];
        }
        EXPECT_TRUE(out.of("exit").empty()) << "no dialog was shown";
        // Even a refused script ends its stream with a summary event that carries status 2.
        EXPECT_EQ(out.events.back()["event"], "summary");
        EXPECT_EQ(out.events.back()["status"], 2);
        EXPECT_EQ(deviceState(device), before) << "nothing on the device changed";
        // The absence of this cache file is taken as the sign that no step of the run began.
        EXPECT_FALSE(fs::exists(device.folder() / "font-metrics.cache")) << "nothing ran";
    }
}

TEST(ScriptCheck, PipedLinesStopAtTheFirstLineThatFails) {
    TempDevice device;
    std::string registryBefore = device.tool("reg export").out;
    Outcome out = run(device, "", kTypoScript);
    EXPECT_EQ(out.status, 1);
    auto errors = out.of("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]["line"], 2);
    EXPECT_EQ(errors[0]["message"], "IDC_KEY_O: no such control; did you mean IDC_KEY_0?");
    // No registry_set or launch event appears, because the Save line never ran.
    EXPECT_TRUE(out.of("registry_set").empty()) << "Save never ran";
    EXPECT_TRUE(out.of("launch").empty());
    ASSERT_EQ(out.of("exit").size(), 1u);
    // The dialog still ends, with result 2, as it does when the input runs out.
    EXPECT_EQ(out.of("exit")[0]["result"], 2) << "cancelled, as at the end of the input";
    EXPECT_EQ(device.tool("reg export").out, registryBefore) << "the registry is as it was";
}

// A file checked good stops at a line that fails only when it runs.
TEST(ScriptCheck, ACheckedScriptStillStopsAtALineThatFailsWhenItRuns) {
    TempDevice device;
    fs::path script =
        writeScript(device, "late.txt", "click IDC_CLOSE\nclick IDC_KEY_1\nclick IDC_SAVE\n");
    Outcome out = run(device, "--script " + kxtest::shellQuote(script));
    EXPECT_EQ(out.status, 1);
    ASSERT_EQ(out.of("error").size(), 1u);
    EXPECT_EQ(out.of("error")[0]["line"], 2);
}

TEST(ScriptCheck, KeepGoingRunsEveryLineAsBefore) {
    for (bool fromFile : {true, false}) {
        SCOPED_TRACE(fromFile ? "file" : "pipe");
        TempDevice device;
        fs::path script = writeScript(device, "typo.txt", kTypoScript);
        Outcome out = fromFile ? run(device, "--keep-going --script " + kxtest::shellQuote(script))
                               : run(device, "--keep-going", kTypoScript);
        EXPECT_EQ(out.status, 1);
        ASSERT_EQ(out.of("error").size(), 1u);
        EXPECT_EQ(out.of("error")[0]["line"], 2);
        EXPECT_EQ(out.of("registry_set").size(), 1u) << "the lines after it ran, Save too";
        EXPECT_EQ(out.of("exit").at(0)["result"], 1);
    }
}

TEST(ScriptCheck, CheckOnlyChecksAndRunsNothing) {
    TempDevice device;
    std::string before = deviceState(device);
    fs::path good = writeScript(device, "good.txt", "click IDC_KEY_1\nclick IDC_SAVE\n");
    fs::path bad = writeScript(device, "bad.txt", kTypoScript);

    Outcome passed = run(device, "--check --script " + kxtest::shellQuote(good));
    EXPECT_EQ(passed.status, 0) << passed.err;
    EXPECT_TRUE(passed.events.empty());

    Outcome refused = run(device, "--check --script " + kxtest::shellQuote(bad));
    EXPECT_EQ(refused.status, 2);
    ASSERT_EQ(refused.of("error").size(), 1u);
    EXPECT_EQ(refused.of("error")[0]["line"], 2);
    EXPECT_EQ(deviceState(device), before);

    // Checking needs no device, and a script.
    CommandResult noDevice = kxtest::runCommand(
        kxtest::shellQuote((kxtest::binDir() / "kestrix-device").string()) + " --device " +
        kxtest::shellQuote(device.folder().parent_path() / "none") + " run --check --script " +
        kxtest::shellQuote(good));
    // --device names a folder that does not exist, yet the check succeeds. Without --script,
    // --check is a usage error, status 2.
    EXPECT_EQ(noDevice.exitCode, 0) << noDevice.err;
    EXPECT_EQ(device.tool("run --check").exitCode, 2);
}

} // namespace
