#include "windowing/fltk/fltk_backend.h"

#include <FL/Fl.H>
#include <FL/x.H>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "windowing/font_files.h"
#include "windowing/fltk/message_box_view.h"
#include "windowing/fltk/screenshot.h"
#include "windowing/window_manager.h"

namespace kx {

namespace {

// Without a timer or a script, the loop still looks around this often.
constexpr double kIdleWaitSeconds = 1.0;

double secondsUntil(uint64_t deadline, uint64_t now) {
    return deadline > now ? double(deadline - now) / 1000.0 : 0.0;
}

} // namespace

Result<std::unique_ptr<FltkBackend>> FltkBackend::create() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        return Failure("no display: DISPLAY is not set");
    }
    // FLTK ends the process when it cannot open the display, so the display
    // is opened here and handed to it.
    Display* opened = XOpenDisplay(nullptr);
    if (!opened) {
        return Failure(std::string("cannot open the display ") + display);
    }
    fl_open_display(opened);
    std::string missing = FontResolver::registerBundledFonts();
    if (!missing.empty()) {
        std::fprintf(stderr, "kestrix: cannot use the font files %s; drawing with others\n",
                     missing.c_str());
    }
    return Result<std::unique_ptr<FltkBackend>>::success(
        std::unique_ptr<FltkBackend>(new FltkBackend()));
}

FltkBackend::~FltkBackend() {
    for (auto& [hwnd, view] : m_views) {
        view->hide();
    }
    m_views.clear();
    Fl::flush();
}

SIZE FltkBackend::screenSize() const {
    int x = 0, y = 0, w = 0, h = 0;
    Fl::screen_xywh(x, y, w, h, 0);
    if (w <= 0 || h <= 0) {
        return Backend::screenSize();
    }
    return SIZE{w, h};
}

std::string FltkBackend::fontFile(const std::string& family, bool bold) {
    return matchedFontFile(family, bold);
}

DialogView* FltkBackend::viewFor(HWND hwnd) {
    WindowManager& wm = WindowManager::instance();
    // Controls are shown by the view of their top-level window.
    for (int depth = 0; hwnd && depth < 64; ++depth) {
        auto it = m_views.find(hwnd);
        if (it != m_views.end()) {
            return it->second.get();
        }
        Window* w = wm.find(hwnd);
        hwnd = w ? w->parent : nullptr;
    }
    return nullptr;
}

void FltkBackend::windowCreated(HWND hwnd) {
    Window* w = WindowManager::instance().find(hwnd);
    if (!w) {
        return;
    }
    if (w->parent) {
        windowChanged(hwnd);
        return;
    }
    m_views.emplace(hwnd, std::make_unique<DialogView>(hwnd, m_fonts));
}

void FltkBackend::windowChanged(HWND hwnd) {
    if (DialogView* view = viewFor(hwnd)) {
        view->sync();
    }
}

void FltkBackend::windowDestroyed(HWND hwnd) {
    auto it = m_views.find(hwnd);
    if (it == m_views.end()) {
        windowChanged(hwnd);
        return;
    }
    it->second->hide();
    m_views.erase(it);
}

void FltkBackend::waitSeconds(double seconds) {
    for (auto& [hwnd, view] : m_views) {
        view->queueDrained();
    }
    Fl::wait(seconds);
}

namespace {
bool inputPacesTime() {
    InputSource* input = WindowManager::instance().inputSource();
    return input && input->pacesTime();
}
} // namespace

Clock& FltkBackend::clock() {
    if (inputPacesTime()) {
        return m_scriptClock;
    }
    return m_clock;
}

void FltkBackend::letTimePass(uint64_t until) {
    if (!inputPacesTime()) {
        // Draws and takes window events at least once, even when no time is
        // to pass.
        waitSeconds(secondsUntil(until, m_clock.now()));
        return;
    }
    // The paced clock moves on by the real time that passed, but never
    // past `until`: the window may take events (and return early) on the
    // way, and the loop then comes back for the rest.
    uint64_t from = m_scriptClock.now();
    uint64_t started = m_clock.now();
    waitSeconds(secondsUntil(until, from));
    uint64_t passed = m_clock.now() - started;
    m_scriptClock.advanceTo(from + passed < until ? from + passed : until);
}

bool FltkBackend::waitForUser(uint64_t deadline) {
    waitSeconds(deadline ? secondsUntil(deadline, m_clock.now()) : kIdleWaitSeconds);
    // Input can only come through a window on the display.
    return !m_views.empty();
}

void FltkBackend::controlTapped(HWND control) {
    if (DialogView* view = viewFor(control)) {
        view->takeFocus(control);
    }
}

Result<> FltkBackend::saveScreenshot(HWND dialog, const std::string& file) {
    DialogView* view = dialog ? viewFor(dialog) : nullptr;
    if (!view) {
        return Failure("no dialog is open");
    }
    return kx::saveScreenshot(*view, file);
}

int FltkBackend::showMessageBox(HWND owner, const std::u16string& text,
                                const std::u16string& caption, UINT type) {
    RECT ownerRect{};
    bool hasOwner = owner && GetWindowRect(owner, &ownerRect);
    MessageBoxView box(hasOwner ? &ownerRect : nullptr, text, caption, type, m_fonts);
    // On the dialog's clock: one that the input paces stands still while
    // the box is open, as no time passes for a box that a script answers.
    return box.run(clock());
}

} // namespace kx
