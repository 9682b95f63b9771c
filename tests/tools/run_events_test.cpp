// The event stream of a run: what each event carries, and the two
// renderings of it.
#include <gtest/gtest.h>

#include "scripted_run.h"

using kxtest::ScriptRun;
using kxtest::TempDevice;

namespace {

const char* const kEnter1A2B3C = "click IDC_KEY_1\nclick IDC_KEY_A\nclick IDC_KEY_2\n"
                                 "click IDC_KEY_B\nclick IDC_KEY_3\nclick IDC_KEY_C\n";

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// "What did Kestrix write?" answered by the stream alone.
TEST(RunEvents, RegistrySetCarriesTheKeyTheTypeAndTheData) {
    struct Case {
        const char* board;
        const char* key;
        const char* value;
        int type;
        const char* data;
        const char* text; // for a text value
    } cases[] = {
        {"2410", "HKEY_LOCAL_MACHINE\\Drivers\\CS8900", "MACADD", 3, "027de31a2b3c", nullptr},
        {"2450", "HKEY_LOCAL_MACHINE\\Comm\\SMSC91181", "MACADD", 3, "027de31a2b3c", nullptr},
        {"RDM", "HKEY_LOCAL_MACHINE\\Comm\\EMACB1\\Parms", "NetworkAddress", 1,
         "300032002d00370044002d00450033002d00310041002d00320042002d0033004300",
         "02-7D-E3-1A-2B-3C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.board);
        TempDevice device(std::string("--board ") + c.board);
        ScriptRun run = kxtest::runScript(device, std::string(kEnter1A2B3C) + "click IDC_SAVE\n");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        auto sets = run.eventsOf("registry_set");
        ASSERT_EQ(sets.size(), 1u) << run.rawOut;
        EXPECT_EQ(sets[0]["key"], c.key);
        EXPECT_EQ(sets[0]["value"], c.value);
        EXPECT_EQ(sets[0]["type"], c.type);
        EXPECT_EQ(sets[0]["size"], std::string(c.data).size() / 2);
        EXPECT_EQ(sets[0]["data"], c.data);
        if (c.text) {
            EXPECT_EQ(sets[0]["text"], c.text);
        } else {
            EXPECT_FALSE(sets[0].contains("text"));
        }
    }
}

TEST(RunEvents, TheLastEntryIsReportedAsTheBytesWrittenOnTheCard) {
    TempDevice device;
    ScriptRun run = kxtest::runScript(device, std::string(kEnter1A2B3C) + "command IDOK\n");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto writes = run.eventsOf("file_write");
    ASSERT_EQ(writes.size(), 1u) << run.rawOut;
    EXPECT_EQ(writes[0]["file"].get<std::string>().rfind("Storage Card\\LastMacSetEx.txt", 0), 0u);
    EXPECT_EQ(writes[0]["offset"], 0);
    EXPECT_EQ(writes[0]["size"], 12);
    EXPECT_EQ(writes[0]["data"], "310041003200420033004300");
    ASSERT_GE(run.events.size(), 2u);
    EXPECT_EQ(run.events[run.events.size() - 2]["event"], "exit");
    EXPECT_EQ(run.events.back()["event"], "summary");
}

// The same run written for a person: one short line an event.
TEST(RunEvents, TextFormatGivesOneReadableLineAnEvent) {
    TempDevice device("--board 2450");
    kxtest::CommandResult r =
        device.tool("run --format text", std::string(kEnter1A2B3C) + "click IDC_SAVE\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> lines = linesOf(r.out);
    ASSERT_EQ(lines.size(), 6u) << r.out;
    EXPECT_EQ(lines[0], "registry  HKLM\\Comm\\SMSC91181  MACADD = 02 7D E3 1A 2B 3C (binary)");
    EXPECT_EQ(lines[1], "launch    \\Windows\\SaveRegs.exe");
    EXPECT_EQ(lines[2].rfind("file      \\Storage Card\\LastMacSetEx.txt", 0), 0u) << lines[2];
    EXPECT_NE(lines[2].find("12 bytes at 0: \"1A2B3C\" (UTF-16LE)"), std::string::npos);
    EXPECT_EQ(lines[3], "file      \\Storage Card\\LastMacSetEx.txt.new  renamed to "
                        "\\Storage Card\\LastMacSetEx.txt");
    EXPECT_EQ(lines[4], "exit      the dialog ended: cancel (2)");
    EXPECT_EQ(lines[5], "summary   1 value written, 1 program started, 0 message boxes; dialog "
                        "cancel; exit status 0");

    TempDevice rdx("--board RDX");
    r = rdx.tool("run --format text", "click IDC_SAVE\n");
    EXPECT_EQ(linesOf(r.out).at(0),
              "message   \"You cannot use this utility for RDX series\"  [Kestrix: OK; "
              "exclamation icon] answered OK");
}

TEST(RunEvents, AnUnknownFormatIsAUsageError) {
    TempDevice device;
    kxtest::CommandResult r = device.tool("run --format yaml", "quit\n");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("yaml"), std::string::npos) << r.err;
}

} // namespace
