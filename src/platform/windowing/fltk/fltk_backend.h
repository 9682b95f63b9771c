// The window backend: shows the window system's top-level windows as real
// windows on the host's display with FLTK, keeps time on the host's clock,
// and turns mouse clicks into a person's taps. Message boxes are real modal
// windows.
//
// When the run's input source paces time (a script), the dialog's clock
// moves only while the source lets time pass (`tick`), at the pace of the
// real clock, so a script brings the same timer messages as in a headless
// run however long the host takes over the other lines. Otherwise the
// window keeps the host's time and runs until it is closed.
//
// It does not keep window state of its own beyond the FLTK windows that show
// the window manager's records.
#pragma once

#include <map>
#include <memory>

#include "common/result.h"
#include "windowing/backend/backend.h"
#include "windowing/clock.h"
#include "windowing/fltk/dialog_view.h"
#include "windowing/fltk/font_resolver.h"

namespace kx {

class FltkBackend : public Backend {
public:
    // Opens the display; on failure nothing is made and the failure says why.
    static Result<std::unique_ptr<FltkBackend>> create();
    ~FltkBackend() override;

    Clock& clock() override;
    bool realTime() const override { return true; }
    SIZE screenSize() const override;
    // The file fontconfig picks for the family: the one FLTK draws it with.
    std::string fontFile(const std::string& family, bool bold) override;

    void windowCreated(HWND hwnd) override;
    void windowChanged(HWND hwnd) override;
    void windowDestroyed(HWND hwnd) override;

    void letTimePass(uint64_t until) override;
    bool waitForUser(uint64_t deadline) override;
    // The control shows the focus from now on, as a tapped button does.
    void controlTapped(HWND control) override;
    Result<> saveScreenshot(HWND dialog, const std::string& file) override;
    int showMessageBox(HWND owner, const std::u16string& text, const std::u16string& caption,
                       UINT type) override;

private:
    FltkBackend() = default;
    DialogView* viewFor(HWND hwnd);
    void waitSeconds(double seconds);

    RealClock m_clock;
    // A scripted run's time: still between ticks, real-paced during them.
    VirtualClock m_scriptClock;
    FontResolver m_fonts;
    std::map<HWND, std::unique_ptr<DialogView>> m_views;
};

} // namespace kx
