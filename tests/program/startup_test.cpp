// Start-up and the ways the dialog ends, through scripted runs.
#include <gtest/gtest.h>

#include <cstdio>

#include "scripted_run.h"

using kxtest::ScriptRun;
using kxtest::TempDevice;
using nlohmann::json;

namespace {

// Reads a checked-in expected file from the folder named by KX_EXPECTED_DIR and parses it. A file
// that is not valid JSON makes json::parse throw, which fails the test.
json expectedFile(const std::string& name) {
    return json::parse(kxtest::readFile(std::string(KX_EXPECTED_DIR) + "/" + name));
}

// The dump with its window styles as people read them, "0x50010000", as the
// expected file writes them (scripts/update-expected-dump.sh); the run's own
// JSON carries them as numbers.
json withHexStyles(json dump) {
    // Changes only fields that are present and hold unsigned numbers. A field that is absent or
    // already text passes through unchanged.
    auto toHex = [](json& object) {
        for (const char* field : {"style", "exstyle"}) {
            if (object.contains(field) && object[field].is_number_unsigned()) {
                char text[16];
                // "%08X" pads to eight upper-case hex digits, so 65536 becomes "0x00010000". The
                // ten characters and the terminator fit in the 16-byte buffer.
                std::snprintf(text, sizeof text, "0x%08X", object[field].get<unsigned>());
                object[field] = text;
            }
        }
    };
    // The dialog object itself carries style fields as well as its controls, so it is converted
    // before them.
    toHex(dump);
    for (json& control : dump["controls"]) {
        toHex(control);
    }
    return dump;
}

} // namespace

// The whole dialog as a fresh 2450 device without a last entry shows it,
// compared with the checked-in description of the screen.
TEST(Startup, FirstStartShowsTheTemplateWithTheProgramsFonts) {
    // A new TempDevice is a fresh device, so no last entry exists and the dialog shows its
    // first-start state.
    TempDevice device;
    ScriptRun run = kxtest::runScript(device, "dump\n");
    // The assertion stops the test before the comparison when the run failed, and it prints the
    // run's error output.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    json dump = withHexStyles(run.lastDump());
    json expected = expectedFile("first_start_2450.json");
    // The whole dump must equal the expected file. The actual dump is printed with an indent of 2,
    // in the same layout as the expected file.
    EXPECT_EQ(dump, expected) << "actual:\n" << dump.dump(2);
}

TEST(Startup, EveryControlIsInTemplateOrderWithTheFirstTabStopOnDigit1) {
    TempDevice device;
    json dump = kxtest::runScript(device, "dump\n").lastDump();
    // The template holds 28 controls, and the dump lists them in template order.
    ASSERT_EQ(dump["controls"].size(), 28u);
    // This is the tab-stop style bit. The first control in template order with this bit set is the
    // first stop of the tab order.
    const unsigned kTabStop = 0x00010000;
    std::string firstTabStop;
    for (const auto& c : dump["controls"]) {
        // This test reads the numeric styles straight from the run, without withHexStyles, so
        // get<unsigned> applies.
        if (c["style"].get<unsigned>() & kTabStop) {
            firstTabStop = c["name"];
            break;
        }
    }
    EXPECT_EQ(firstTabStop, "IDC_DIGIT1");
}

// Every way of ending the dialog ends the program with the dialog's result
// and passes through the teardown, which stores the digits shown.
TEST(Startup, EveryRouteOutEndsTheRunAndStoresTheDigits) {
    // Each case gives a script and the dialog result the run must report. Results 1 and 2 are the
    // IDOK and IDCANCEL values.
    struct Case {
        const char* name;
        const char* script;
        int result;
    } cases[] = {
        {"Close button", "click IDC_KEY_1\nclick IDC_CLOSE\n", 1},
        {"caption OK", "click IDC_KEY_1\ncommand IDOK\n", 1},
        {"caption close", "click IDC_KEY_1\ncommand IDCANCEL\n", 2},
        {"end of input", "click IDC_KEY_1\n", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh device, so one case's last-entry file cannot satisfy the check of
        // another case.
        TempDevice device;
        ScriptRun run = kxtest::runScript(device, c.script);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        auto exits = run.eventsOf("exit");
        ASSERT_EQ(exits.size(), 1u) << run.rawOut;
        EXPECT_EQ(exits[0]["result"], c.result);
        EXPECT_TRUE(run.eventsOf("error").empty()) << run.rawOut;
        // The stored entry is six NUL-terminated digits, 12 bytes in all. One press of key 1 gives
        // "1" followed by five "0". The explicit length of 12 keeps the embedded NULs, which a
        // plain C-string constructor would stop at.
        EXPECT_EQ(kxtest::readFile(device.lastEntryFile()), std::string("1\0"
                                                                        "0\0"
                                                                        "0\0"
                                                                        "0\0"
                                                                        "0\0"
                                                                        "0\0",
                                                                        12));
    }
}

TEST(Startup, LinesAfterTheEndAreReportedNotCarriedOut) {
    TempDevice device;
    ScriptRun stopped = kxtest::runScript(device, "command IDOK\n# done\nclick IDC_KEY_1\ndump\n");
    // Without keep-going, only the line-3 error is reported.
    ASSERT_EQ(stopped.eventsOf("error").size(), 1u) << "the first one stops the run";
    EXPECT_EQ(stopped.eventsOf("error")[0]["line"], 3);

    ScriptRun run = kxtest::runScript(device, "command IDOK\n# done\nclick IDC_KEY_1\ndump\n",
                                      "KESTRIX_KEEP_GOING=1");
    auto errors = run.eventsOf("error");
    ASSERT_EQ(errors.size(), 2u) << run.rawOut;
    EXPECT_EQ(errors[0]["line"], 3);
    EXPECT_EQ(errors[1]["line"], 4);
    EXPECT_EQ(errors[0]["message"], "not carried out: the dialog had already ended");
    EXPECT_TRUE(run.eventsOf("dump").empty());
}

TEST(Startup, BadScriptLinesAreReportedAndTheRunGoesOn) {
    TempDevice device;
    ScriptRun run = kxtest::runScript(device,
                                      "jump\nclick\nclick IDC_NOPE\nclick 99999999\n"
                                      "tick -3\ntick 1 2\ndump extra\n\x01\xff\nclick "
                                      "IDC_KEY_F\ndump\n",
                                      "KESTRIX_KEEP_GOING=1");
    // The run went on past the bad lines but still exits with 1, because at least one line failed.
    EXPECT_EQ(run.exitCode, 1) << "a line failed";
    std::vector<int> lines;
    for (const auto& e : run.eventsOf("error")) {
        lines.push_back(e["line"]);
        EXPECT_FALSE(e["message"].get<std::string>().empty());
    }
    EXPECT_EQ(lines, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    // The valid click after the errors was still applied, so the first digit shows F.
    EXPECT_EQ(kxtest::digits(run.lastDump()), "F00000");
}

TEST(Startup, TheDefaultDeviceIsLaidOutOnFirstUse) {
    TempDevice scratch;
    // HOME points at a new folder beside the scratch device. "env -u" removes KESTRIX_DEVICE, so
    // the program falls back to the default device under that HOME.
    std::filesystem::path home = scratch.folder().parent_path() / "home";
    std::filesystem::create_directories(home);
    auto r = kxtest::runCommand(
        "env -u KESTRIX_DEVICE HOME=" + kxtest::shellQuote(home.string()) + " " +
            kxtest::shellQuote((kxtest::binDir() / "kestrix-device").string()) + " run",
        "dump\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The notice that the device was created goes to standard error.
    EXPECT_NE(r.err.find("Created device"), std::string::npos) << r.err;
    std::filesystem::path device = home / ".local/share/kestrix/device";
    EXPECT_TRUE(std::filesystem::exists(device / "root/Windows/SaveRegs.exe"));
    // Standard output is the event stream alone.
    EXPECT_EQ(r.out.rfind("{\"event\":\"dump\"", 0), 0u) << r.out;
}

TEST(Startup, RunWithoutADeviceSaysSoAndStartsNothing) {
    TempDevice device;
    // --device points at a path inside the temp folder that does not exist.
    auto r = kxtest::runCommand(kxtest::shellQuote((kxtest::binDir() / "kestrix-device").string()) +
                                " --device " +
                                kxtest::shellQuote((device.folder() / "none").string()) + " run");
    // Exit code 2 marks a usage error, which is distinct from the 1 given when a script line
    // fails.
    EXPECT_EQ(r.exitCode, 2) << "a usage error";
    EXPECT_NE(r.err.find("no emulated device"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
}
