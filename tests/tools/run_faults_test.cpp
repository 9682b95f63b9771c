// KESTRIX_FAULTS as the run sees it: a value it cannot use stops the run
// before anything happens, and every fault that takes effect is an event.
#include <gtest/gtest.h>

#include "scripted_run.h"

using kxtest::ScriptRun;
using kxtest::TempDevice;

namespace {

TEST(RunFaults, AValueThatCannotBeUsedIsAUsageErrorAndChangesNothing) {
    struct Case {
        const char* value;
        const char* named; // the message names this
    } cases[] = {
        {"write-fool:Storage Card", "did you mean write-full?"},
        {"write-full:C:\\Storage Card", "holds ':'"},
        {"read-error:", "no path after ':'"},
        {"write-short;write-protect:..\\Windows", "holds \"..\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        TempDevice device;
        kxtest::writeFile(device.lastEntryFile(), kxtest::utf16("ABCDEF"));
        ScriptRun run = kxtest::runScript(device, "click IDC_KEY_1\ncommand IDOK\n",
                                          "KESTRIX_FAULTS=" + kxtest::shellQuote(c.value));
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.events.empty()) << run.rawOut;
        EXPECT_NE(run.err.find("KESTRIX_FAULTS"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
        EXPECT_EQ(kxtest::readFile(device.lastEntryFile()), kxtest::utf16("ABCDEF"));
    }
}

// Each kind is reported where it strikes: the file and the kind, once for
// each operation it makes fail.
TEST(RunFaults, EveryInjectedFaultIsAnEvent) {
    for (const char* kind : {"write-protect", "write-full", "write-short", "read-error"}) {
        SCOPED_TRACE(kind);
        TempDevice device;
        kxtest::writeFile(device.lastEntryFile(), kxtest::utf16("ABCDEF"));
        ScriptRun run = kxtest::runScript(
            device, "command IDOK\n", std::string("KESTRIX_FAULTS='") + kind + ":storage card'");
        // A failure the program reports in a message box ends the run with 3.
        ASSERT_EQ(run.exitCode, run.eventsOf("messagebox").empty() ? 0 : 3) << run.err;
        auto faults = run.eventsOf("fault");
        ASSERT_EQ(faults.size(), 1u) << run.rawOut;
        EXPECT_EQ(faults[0]["kind"], kind);
        // The entry, or the file it is written through.
        EXPECT_EQ(faults[0]["file"].get<std::string>().rfind("Storage Card\\LastMacSetEx.txt", 0),
                  0u)
            << faults[0];
    }
    // A fault for another folder strikes nothing and shows nothing.
    TempDevice device;
    ScriptRun run =
        kxtest::runScript(device, "command IDOK\n", "KESTRIX_FAULTS='write-full:Windows'");
    EXPECT_TRUE(run.eventsOf("fault").empty()) << run.rawOut;
}

} // namespace
