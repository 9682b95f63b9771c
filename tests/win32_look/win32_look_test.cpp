// The window beside the real window system: the same dialog, in the same
// state, drawn by the window backend and by a Windows program of the tests
// under Wine (the program's own resources, the same fonts and texts, the same
// taps). Their client areas must agree: at most 1 % of the pixels may differ
// by more than 32 levels in a channel, outside the regions listed below as
// intended differences. A failing comparison leaves both pictures side by
// side and the differing pixels marked, in the test's output folder.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "command_run.h"
#include "look_images.h"
#include "scripted_run.h"
#include "virtual_display.h"
#include "window_run.h"

namespace kxtest {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr int kLookTolerance = 32;
constexpr double kLookMaxPercent = 1.0;

// Where the window differs on purpose, in client coordinates, with the
// reason. None today: where the panel differs on purpose (the caption's OK
// button, the caption's height for touch), it differs outside the client
// area, which is all that is compared.
struct IntendedDifference {
    ImageRegion region;
    const char* reason;
};
const std::vector<IntendedDifference> kIntendedDifferences = {};

struct LookCase {
    const char* name;
    std::vector<const char*> taps; // control names, tapped in order
};

void PrintTo(const LookCase& c, std::ostream* out) {
    *out << c.name;
}

bool lookRunsInCi() {
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

class Win32LookTest : public ::testing::TestWithParam<LookCase> {
protected:
    static void SetUpTestSuite() {
        s_scratch = std::make_unique<TempDevice>();
        s_display = std::make_unique<VirtualDisplay>(s_scratch->folder().parent_path());
    }
    static void TearDownTestSuite() {
        s_display.reset();
        s_scratch.reset();
    }

    static std::unique_ptr<TempDevice> s_scratch;
    static std::unique_ptr<VirtualDisplay> s_display;
};

std::unique_ptr<TempDevice> Win32LookTest::s_scratch;
std::unique_ptr<VirtualDisplay> Win32LookTest::s_display;

// The state file of the Windows program: the dialog's title, each control's
// text and font as the window backend's run left them, and the taps.
std::string lookStateFile(const json& dump, const std::vector<int>& taps) {
    std::string out = "title\t" + dump.value("title", "") + "\n";
    for (const json& c : dump.at("controls")) {
        const json& font = c.at("font");
        int height = font.is_object() ? font.value("height", 0) : 0;
        std::string face = font.is_object() ? font.value("face", "") : "";
        out += "control\t" + std::to_string(c.value("id", 0)) + "\t" + std::to_string(height) +
               "\t" + face + "\t" + c.value("text", "") + "\n";
    }
    for (int id : taps) {
        out += "tap\t" + std::to_string(id) + "\n";
    }
    return out;
}

// A path as the Windows program under Wine names it.
std::string wineLookPath(const std::filesystem::path& path) {
    return "Z:" + path.string();
}

TEST_P(Win32LookTest, ClientAreaMatchesTheRealWindowSystem) {
    const LookCase& look = GetParam();
    std::filesystem::path program = KX_LOOK_WINDOWS_EXE;
    if (!std::filesystem::exists(program)) {
        if (lookRunsInCi()) {
            FAIL() << program
                   << " was not built: CI must compare with the real window system "
                      "(mingw-w64 and Wine, scripts/install-deps.sh)";
        }
        GTEST_SKIP() << program << " was not built (mingw-w64 missing)";
    }

    TempDevice device;
    std::filesystem::path scratch = device.folder().parent_path();
    std::filesystem::path screenshot = scratch / "window.png";
    std::string script;
    for (const char* name : look.taps) {
        script += std::string("click ") + name + "\n";
    }
    // One timer period: the selected digit shows its small blink phase.
    script += "tick 1\ndump\nscreenshot " + screenshot.string() + "\n";
    auto run = startWindowRun(device, s_display->name(), script);
    std::optional<json> dump = nextEvent(*run, "dump");
    ASSERT_TRUE(dump) << ::testing::PrintToString(run->lines());
    ASSERT_TRUE(nextEvent(*run, "screenshot")) << ::testing::PrintToString(run->lines());
    EXPECT_EQ(run->waitExit(20s), std::optional<int>(0));

    std::map<std::string, int> ids;
    for (const json& c : dump->at("controls")) {
        ids[c.value("name", "")] = c.value("id", 0);
    }
    std::vector<int> taps;
    for (const char* name : look.taps) {
        taps.push_back(ids.at(name));
    }
    std::filesystem::path state = scratch / "look-state.txt";
    std::filesystem::path drawn = scratch / "win32.ppm";
    writeFile(state, lookStateFile(*dump, taps));
    CommandResult wine =
        runCommand(shellQuote(KX_LOOK_WINE_SCRIPT) + " run " + shellQuote(KX_LOOK_WINE_PREFIX) +
                   " " + shellQuote(program.string()) + " " + shellQuote(wineLookPath(state)) +
                   " " + shellQuote(wineLookPath(drawn)));
    if (wine.exitCode == 77) {
        GTEST_SKIP() << wine.err;
    }
    ASSERT_EQ(wine.exitCode, 0) << wine.err;

    std::string error;
    RgbImage win32 = readPpm(drawn, error);
    ASSERT_TRUE(error.empty()) << error;
    RgbImage window = readPng(screenshot, error);
    ASSERT_TRUE(error.empty()) << error;
    // The client area lies inside the frame (as wide on every side) and
    // below the caption.
    int frame = (window.width - win32.width) / 2;
    int top = window.height - win32.height - frame;
    RgbImage client = cropImage(window, frame, top, win32.width, win32.height);
    ASSERT_GT(frame, 0) << "the window is " << window.width << "x" << window.height
                        << ", the real dialog's client area " << win32.width << "x" << win32.height;
    ASSERT_FALSE(client.rgb.empty());

    std::vector<ImageRegion> excluded;
    for (const IntendedDifference& d : kIntendedDifferences) {
        excluded.push_back(d.region);
    }
    ImageDifference difference = compareImages(win32, client, kLookTolerance, excluded);
    std::filesystem::path output = std::filesystem::path(KX_LOOK_OUTPUT_DIR) / look.name;
    std::filesystem::remove_all(output);
    RecordProperty("differing_percent", std::to_string(difference.percent()));
    std::cout << look.name << ": " << difference.differing << " of " << difference.compared
              << " client pixels differ (" << difference.percent() << " %)\n";
    if (difference.percent() > kLookMaxPercent) {
        std::filesystem::create_directories(output);
        EXPECT_EQ(savePng(sideBySide(win32, client), output / "side-by-side.png"), "");
        EXPECT_EQ(savePng(difference.marked, output / "difference.png"), "");
        ADD_FAILURE() << difference.percent() << " % of the client area differs from the real "
                      << "window system's drawing (at most " << kLookMaxPercent
                      << " %); the real one on the left, the window on the right: "
                      << (output / "side-by-side.png")
                      << ", differing pixels in red: " << (output / "difference.png");
    }
}

INSTANTIATE_TEST_SUITE_P(Look, Win32LookTest,
                         ::testing::Values(LookCase{"AtStart", {}},
                                           LookCase{"AfterTaps",
                                                    {"IDC_KEY_1", "IDC_KEY_2", "IDC_KEY_A"}}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kxtest
