// A person's taps recorded as a script: each reaches its control when the
// timer period it falls in ends, so that the script, replayed, brings every
// timer message and tap at the same clock time and in the same order.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "script/tap_recorder.h"
#include "test_dialog.h"
#include "windowing/backend/headless_backend.h"
#include "windowing/dialog_builder.h"
#include "windowing/window_manager.h"

namespace kxtest {
namespace {

// A headless backend with a finger: while time passes, a tap lands at its
// clock time and the wait ends there, as a window event ends the window
// backend's wait.
class FingerBackend : public kx::HeadlessBackend {
public:
    HWND dialog = nullptr;
    std::vector<std::pair<uint64_t, int>> taps; // clock time, control id

    void letTimePass(uint64_t until) override {
        if (!taps.empty() && taps.front().first <= until) {
            auto [at, id] = taps.front();
            taps.erase(taps.begin());
            kx::HeadlessBackend::letTimePass(at);
            kx::WindowManager::instance().personTapped(GetDlgItem(dialog, id));
            return;
        }
        kx::HeadlessBackend::letTimePass(until);
    }
};

// Runs the test dialog with two timers (300 and 700 ms) until it ends.
void runWithTimers(RecordingDialog& dialog, FingerBackend* finger) {
    HWND hwnd = kx::createDialogFromTemplate(smallTemplate(), nullptr);
    ASSERT_TRUE(dialog.SubclassWindow(hwnd));
    if (finger) {
        finger->dialog = hwnd;
    }
    dialog.SetTimer(1, 300, nullptr);
    dialog.SetTimer(2, 700, nullptr);
    kx::WindowManager::instance().runModal(hwnd);
    kx::WindowManager::instance().inputSource()->finish();
    dialog.DestroyWindow();
}

TEST(TapRecorder, TapsLandAtPeriodEndsAndTheScriptReplaysTheSameMessages) {
    std::filesystem::path file = std::filesystem::path(::testing::TempDir()) / "taps.txt";
    RecordingDialog live;
    kx::WindowManager::instance().reset();
    auto finger = std::make_unique<FingerBackend>();
    // Two taps in the second period, one in the fourth (which ends the
    // dialog).
    finger->taps = {{450, kButtonA}, {460, kButtonA}, {1000, kButtonB}};
    FingerBackend* fingerOf = finger.get();
    kx::setBackend(std::move(finger));
    kx::WindowManager::instance().setInputSource(
        std::make_unique<kx::TapRecorder>(std::fopen(file.c_str(), "w"), file.string()));
    runWithTimers(live, fingerOf);
    endScriptedHeadless();

    std::ifstream in(file);
    std::stringstream script;
    script << in.rdbuf();
    std::string lines = script.str();
    ASSERT_EQ(lines.rfind("# ", 0), 0u) << lines;
    EXPECT_EQ(lines.substr(lines.find('\n') + 1),
              "tick 2\nclick 100\nclick 100\ntick 2\nclick 101\n");
    EXPECT_EQ(live.calls, (std::vector<std::string>{"timer 1 at 300", "timer 1 at 600", "A", "A",
                                                    "timer 2 at 700", "timer 1 at 900",
                                                    "timer 1 at 1200", "B", "destroy"}));

    RecordingDialog replayed;
    kx::WindowManager::instance().reset();
    useScriptedHeadless(lines);
    runWithTimers(replayed, nullptr);
    endScriptedHeadless();
    EXPECT_EQ(replayed.calls, live.calls);
}

} // namespace
} // namespace kxtest
