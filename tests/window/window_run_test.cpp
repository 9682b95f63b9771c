// Kestrix in a real window on a virtual display, tapped with the mouse at
// the places where it draws its buttons, and what it leaves on the device
// afterwards.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <sstream>

#include "child_process.h"
#include "window_run.h"
#include "scripted_run.h"
#include "virtual_display.h"

namespace kxtest {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class WindowRunTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_scratch = std::make_unique<TempDevice>();
        s_display = std::make_unique<VirtualDisplay>(s_scratch->folder().parent_path());
    }
    static void TearDownTestSuite() {
        s_display.reset();
        s_scratch.reset();
    }

    // Starts `kestrix-device run --window` on the device with this script.
    std::unique_ptr<ChildProcess> start(const TempDevice& device, const std::string& script) {
        return startWindowRun(device, s_display->name(), script);
    }

    // The next event of this kind, skipping others; fails the test when it
    // does not come within the time.
    static json waitForEvent(ChildProcess& run, const std::string& kind,
                             std::chrono::milliseconds timeout = 20s) {
        if (std::optional<json> event = nextEvent(run, kind, nullptr, timeout)) {
            return *event;
        }
        ADD_FAILURE() << "no \"" << kind << "\" event came; output so far:\n"
                      << ::testing::PrintToString(run.lines());
        return json();
    }

    // Taps the middle of a control as the dump places it on the screen.
    void tap(const json& dump, const std::string& name) {
        json pixels = control(dump, name).at("pixels");
        int x = pixels[0].get<int>() + pixels[2].get<int>() / 2;
        int y = pixels[1].get<int>() + pixels[3].get<int>() / 2;
        ASSERT_TRUE(s_display->click(x, y)) << "xdotool could not click " << name;
    }

    static std::string lastEntry(const TempDevice& device) {
        return readFile(device.lastEntryFile());
    }

    static std::unique_ptr<TempDevice> s_scratch;
    static std::unique_ptr<VirtualDisplay> s_display;
};

std::unique_ptr<TempDevice> WindowRunTest::s_scratch;
std::unique_ptr<VirtualDisplay> WindowRunTest::s_display;

// The script only asks for the layout and then keeps the window open long
// enough for the clicks; the window must be closed by them.
constexpr const char* kHoldOpen = "dump\ntick 200\n";

TEST_F(WindowRunTest, TapsOnTheDrawnButtonsEditSaveAndStoreTheAddress) {
    TempDevice device; // a 2450 board
    writeFile(device.folder().parent_path() / "key.reg",
              "Windows Registry Editor Version 5.00\r\n\r\n"
              "[HKEY_LOCAL_MACHINE\\Comm\\SMSC91181]\r\n");
    ASSERT_EQ(
        device
            .tool("reg import " + shellQuote((device.folder().parent_path() / "key.reg").string()))
            .exitCode,
        0);
    auto run = start(device, kHoldOpen);
    json dump = waitForEvent(*run, "dump");
    ASSERT_TRUE(dump.is_object());

    // Centred on the virtual screen, as the dialog centres itself.
    const json& window = dump.at("pixels");
    EXPECT_EQ(window[0].get<int>(), (1024 - window[2].get<int>()) / 2);
    EXPECT_EQ(window[1].get<int>(), (768 - window[3].get<int>()) / 2);

    // 1, 2, A into the first three digits; then digit 5 gets F.
    for (const char* name : {"IDC_KEY_1", "IDC_KEY_2", "IDC_KEY_A", "IDC_DIGIT5", "IDC_KEY_F"}) {
        tap(dump, name);
    }
    tap(dump, "IDC_SAVE");
    json launch = waitForEvent(*run, "launch");
    EXPECT_EQ(launch.value("file", ""), "Windows\\SaveRegs.exe");
    tap(dump, "IDC_CLOSE");

    json exit = waitForEvent(*run, "exit");
    EXPECT_EQ(exit.value("result", 0), 1) << "Close ends the dialog with IDOK";
    EXPECT_EQ(run->waitExit(20s), std::optional<int>(0));

    CommandResult reg = device.tool("reg export");
    EXPECT_NE(reg.out.find("\"MACADD\"=hex:02,7d,e3,12,a0,f0"), std::string::npos) << reg.out;
    EXPECT_EQ(lastEntry(device), kxtest::utf16("12A0F0"));
}

struct CaptionCase {
    const char* button;
    int result;
};

void PrintTo(const CaptionCase& c, std::ostream* out) {
    *out << c.button;
}

class CaptionButtonTest : public WindowRunTest,
                          public ::testing::WithParamInterface<CaptionCase> {};

// The caption's OK and close buttons end the dialog with IDOK and IDCANCEL;
// the digits shown are stored either way.
TEST_P(CaptionButtonTest, EndsTheDialogAndStoresTheDigits) {
    TempDevice device;
    auto run = start(device, kHoldOpen);
    json dump = waitForEvent(*run, "dump");
    ASSERT_TRUE(dump.is_object());
    tap(dump, "IDC_KEY_7");

    // The caption is 26 pixels high inside a 3-pixel frame; at its right
    // end sit the close box (22 wide) and, left of it, the OK box (30 wide),
    // 2 pixels apart.
    const json& window = dump.at("pixels");
    int right = window[0].get<int>() + window[2].get<int>() - 3 - 2;
    int y = window[1].get<int>() + 3 + 13;
    int x = std::string(GetParam().button) == "close" ? right - 11 : right - 22 - 2 - 15;
    ASSERT_TRUE(s_display->click(x, y));

    json exit = waitForEvent(*run, "exit");
    EXPECT_EQ(exit.value("result", 0), GetParam().result);
    EXPECT_EQ(run->waitExit(20s), std::optional<int>(0));
    EXPECT_EQ(lastEntry(device), kxtest::utf16("700000"));
}

INSTANTIATE_TEST_SUITE_P(Caption, CaptionButtonTest,
                         ::testing::Values(CaptionCase{"OK", 1}, CaptionCase{"close", 2}),
                         [](const auto& info) { return std::string(info.param.button); });

// A screenshot holds the whole window; one that cannot be written is an
// error event and the run goes on.
TEST_F(WindowRunTest, ScreenshotSavesTheWindowAndReportsBadFiles) {
    TempDevice device;
    std::filesystem::path good = device.folder().parent_path() / "shot.png";
    auto run =
        startWindowRun(device, s_display->name(),
                       "screenshot " + good.string() +
                           "\nscreenshot /nonexistent-folder/shot.png\n"
                           "screenshot " +
                           (device.folder().parent_path() / "shot.bmp").string() + "\ndump\n",
                       {"--keep-going"});
    json saved = waitForEvent(*run, "screenshot");
    json missingFolder = waitForEvent(*run, "error");
    json wrongType = waitForEvent(*run, "error");
    json dump = waitForEvent(*run, "dump");
    EXPECT_EQ(run->waitExit(20s), std::optional<int>(1)) << "two lines failed";

    EXPECT_EQ(saved.value("file", ""), good.string());
    EXPECT_EQ(missingFolder.value("line", 0), 2);
    EXPECT_NE(missingFolder.value("message", "").find("/nonexistent-folder/shot.png"),
              std::string::npos);
    EXPECT_EQ(wrongType.value("line", 0), 3);
    EXPECT_FALSE(std::filesystem::exists(device.folder().parent_path() / "shot.bmp"));

    // A PNG whose header gives the window's size.
    std::string png = readFile(good);
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    auto be32 = [&](size_t at) {
        return (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16) |
               (uint32_t(uint8_t(png[at + 2])) << 8) | uint32_t(uint8_t(png[at + 3]));
    };
    ASSERT_TRUE(dump.is_object());
    EXPECT_EQ(be32(16), dump.at("pixels")[2].get<uint32_t>());
    EXPECT_EQ(be32(20), dump.at("pixels")[3].get<uint32_t>());
}

} // namespace
} // namespace kxtest

namespace kxtest {
namespace {

// The window backend lays the dialog out from the font file it draws with,
// the headless backend from the file it knows for the same family: on a
// screen of the same size both put every control on the same pixels.
TEST(WindowLayout, WindowAndHeadlessDumpsGiveTheSamePixels) {
    TempDevice device;
    VirtualDisplay display(device.folder().parent_path(), 800, 480);
    auto run = startWindowRun(device, display.name(), "dump\n");
    std::optional<json> window = nextEvent(*run, "dump");
    ASSERT_TRUE(window.has_value()) << ::testing::PrintToString(run->lines());
    EXPECT_EQ(run->waitExit(std::chrono::seconds(20)), std::optional<int>(0));

    ScriptRun headless = runScript(device, "dump\n");
    json dump = headless.lastDump();
    ASSERT_TRUE(dump.is_object());
    EXPECT_EQ(window->at("pixels"), dump.at("pixels"));
    ASSERT_EQ(window->at("controls").size(), dump.at("controls").size());
    for (size_t i = 0; i < dump.at("controls").size(); ++i) {
        const json& w = window->at("controls")[i];
        const json& h = dump.at("controls")[i];
        EXPECT_EQ(w.at("pixels"), h.at("pixels")) << h.value("name", "");
    }
    // A key of the keypad, 22 by 22 dialog units, as Win32 lays it out with
    // the dialog's font (7 by 13 base units).
    EXPECT_EQ(control(dump, "IDC_KEY_1").at("pixels")[2], 39);
    EXPECT_EQ(control(dump, "IDC_KEY_1").at("pixels")[3], 36);
}

} // namespace
} // namespace kxtest

namespace kxtest {
namespace {

// Every event but where things are on the screen, which the window and the
// headless screen place differently.
json withoutPixels(json event) {
    event.erase("pixels");
    if (event.contains("controls")) {
        for (json& control : event["controls"]) {
            control.erase("pixels");
        }
    }
    return event;
}

// One script, run headless and in the window: the same events in the same
// order, and the same exit status (going on after the lines that fail).
TEST_F(WindowRunTest, AScriptGivesTheSameEventsHeadlessAndInTheWindow) {
    const std::string script = "controls\nclick IDC_KEY_1\nclick IDC_KEY_A\nclick IDC_KEY_G\n"
                               "tick 2\nclick IDC_SAVE\ndump\nhelp\nclick IDC_CLOSE\n"
                               "click IDC_KEY_2\n";
    for (const char* board : {"2450", "RDX"}) {
        SCOPED_TRACE(board);
        TempDevice headlessDevice(std::string("--board ") + board);
        TempDevice windowDevice(std::string("--board ") + board);
        ScriptRun headless = runScript(headlessDevice, script, "KESTRIX_KEEP_GOING=1");

        auto run = startWindowRun(windowDevice, s_display->name(), script, {"--keep-going"});
        std::vector<json> windowed;
        while (std::optional<std::string> line = run->readLine(20s)) {
            windowed.push_back(withoutPixels(json::parse(*line)));
        }
        std::optional<int> status = run->waitExit(20s);

        std::vector<json> expected;
        for (const json& e : headless.events) {
            expected.push_back(withoutPixels(e));
        }
        ASSERT_GE(expected.size(), 6u) << headless.rawOut;
        EXPECT_EQ(windowed, expected);
        EXPECT_EQ(status, std::optional<int>(headless.exitCode));
        // Two lines failed; on RDX Save also showed its refusal.
        EXPECT_EQ(headless.exitCode, std::string(board) == "RDX" ? 3 : 1);
    }
}

// With --frames the window reports each frame it draws.
TEST_F(WindowRunTest, FramesAreReportedWhenAskedFor) {
    TempDevice device;
    auto run = startWindowRun(device, s_display->name(), "tick 2\n", {"--frames"});
    json frame = waitForEvent(*run, "frame");
    EXPECT_GE(frame.value("drawMs", -1.0), 0.0) << frame;
    EXPECT_EQ(run->waitExit(20s), std::optional<int>(0));
}

} // namespace
} // namespace kxtest

namespace kxtest {
namespace {

// A session by hand, recorded: taps on the keypad with time passing between
// them, Save, and the caption's OK, made with the pointer in a real window.
// The recording, replayed headless on a device like the first, gives the
// same events in the same order (frames aside) and leaves the same registry
// and last entry.
TEST(WindowRecording, ASessionByHandReplaysHeadlessWithTheSameEventsAndState) {
    TempDevice windowDevice;
    TempDevice replayDevice;
    TempDevice layoutDevice;
    // On a screen of the headless screen's size the window is where a
    // headless dump places it.
    VirtualDisplay display(windowDevice.folder().parent_path(), 800, 480);
    json dump = runScript(layoutDevice, "dump\n").lastDump();
    ASSERT_TRUE(dump.is_object());
    auto tapOn = [&](const std::string& name) {
        json pixels = control(dump, name).at("pixels");
        ASSERT_TRUE(display.click(pixels[0].get<int>() + pixels[2].get<int>() / 2,
                                  pixels[1].get<int>() + pixels[3].get<int>() / 2))
            << name;
    };

    std::filesystem::path recording = windowDevice.folder().parent_path() / "session.txt";
    auto run = startWindowSession(windowDevice, display.name(),
                                  {"--frames", "--record", recording.string()});
    std::vector<json> windowed;
    // Reads the run's events up to the next of this kind, keeping all but
    // frames; false when none comes.
    auto readUpTo = [&](const std::string& kind) {
        while (std::optional<std::string> line = run->readLine(20s)) {
            json event = json::parse(*line);
            std::string name = event.value("event", "");
            if (name != "frame") {
                windowed.push_back(withoutPixels(event));
            }
            if (name == kind) {
                return true;
            }
        }
        ADD_FAILURE() << "no \"" << kind << "\" event came";
        return false;
    };
    // The blinking digit redraws the window every timer period.
    auto letPeriodsPass = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
            ASSERT_TRUE(readUpTo("frame"));
        }
    };
    letPeriodsPass(1);
    tapOn("IDC_KEY_1");
    tapOn("IDC_KEY_A");
    letPeriodsPass(3);
    tapOn("IDC_DIGIT5");
    letPeriodsPass(2);
    tapOn("IDC_KEY_F");
    tapOn("IDC_SAVE");
    ASSERT_TRUE(readUpTo("launch"));
    letPeriodsPass(2);
    // The caption's OK box: left of the close box, at the caption's right end.
    const json& window = dump.at("pixels");
    int right = window[0].get<int>() + window[2].get<int>() - 3 - 2;
    ASSERT_TRUE(display.click(right - 22 - 2 - 15, window[1].get<int>() + 3 + 13));
    while (std::optional<std::string> line = run->readLine(20s)) {
        json event = json::parse(*line);
        if (event.value("event", "") != "frame") {
            windowed.push_back(withoutPixels(event));
        }
    }
    ASSERT_EQ(run->waitExit(20s), std::optional<int>(0));

    std::string script = readFile(recording);
    EXPECT_NE(script.find("\nclick IDC_KEY_1\n"), std::string::npos) << script;
    EXPECT_NE(script.find("\nclick IDC_SAVE\n"), std::string::npos) << script;
    EXPECT_NE(script.find("\ntick "), std::string::npos) << script;
    EXPECT_EQ(script.substr(script.size() - 13), "command IDOK\n") << script;

    CommandResult replay =
        replayDevice.tool("run --format json --script " + shellQuote(recording.string()));
    EXPECT_EQ(replay.exitCode, 0) << replay.err;
    std::vector<json> replayed;
    std::istringstream lines(replay.out);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) {
            replayed.push_back(withoutPixels(json::parse(line)));
        }
    }
    EXPECT_EQ(windowed, replayed) << script;
    EXPECT_EQ(replayDevice.tool("reg export").out, windowDevice.tool("reg export").out);
    EXPECT_EQ(readFile(replayDevice.lastEntryFile()), readFile(windowDevice.lastEntryFile()));
    EXPECT_EQ(readFile(windowDevice.lastEntryFile()), kxtest::utf16("1A00F0"));
}

} // namespace
} // namespace kxtest
