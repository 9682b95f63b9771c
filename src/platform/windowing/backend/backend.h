// The boundary between the window system and what shows it. The window
// manager keeps all window state and runs the message loop; a backend shows
// that state (or not, when headless) and supplies only what differs between
// ways of running: how time passes, the display's size and fonts, window
// events that become a person's taps, screenshots and message boxes shown
// to a person. What feeds the modal loop is not the backend's: that is the
// run's input source (input_source.h).
//
// Implementations: HeadlessBackend (nothing visible, virtual clock) and,
// where built, a window backend on the host's display.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "common/result.h"

namespace kx {

class Clock;

class Backend {
public:
    Backend();
    virtual ~Backend();

    virtual Clock& clock() = 0;
    // Whether the clock follows the host's time, so that letting time pass
    // takes that long.
    virtual bool realTime() const { return false; }

    // Screen size in pixels and vertical dots per inch.
    virtual SIZE screenSize() const { return SIZE{800, 480}; }
    virtual int logPixelsY() const { return 96; }
    // The font file that text of a host family is drawn (or, headless,
    // measured) with; empty when there is none. Dialogs are laid out from
    // its metrics. Headless: the family's known file, found without
    // scanning the font configuration, else the configuration's match.
    virtual std::string fontFile(const std::string& family, bool bold);

    // Window life and changes, so that a visible backend can follow them.
    virtual void windowCreated(HWND) {}
    virtual void windowChanged(HWND) {}
    virtual void windowDestroyed(HWND) {}
    // A control is being tapped (by a person or a script line): a visible
    // backend shows it focused from now on, as a tapped button is.
    virtual void controlTapped(HWND) {}

    // Lets time pass until `until` on the clock (at once when it is not
    // later than now), keeping whatever is shown up to date and taking the
    // window events that come meanwhile.
    virtual void letTimePass(uint64_t until) = 0;
    // Waits for the person at the display, at most until `deadline` on the
    // clock (0: no timer pending). False when no input can ever come (there
    // is no display).
    virtual bool waitForUser(uint64_t deadline);
    // Saves what the window shows; a failure says why it cannot.
    virtual Result<> saveScreenshot(HWND dialog, const std::string& file);
    // Shows a message box to the person and returns the button pressed;
    // without a display, the answer no person gives. Timers of other windows
    // keep running while it is open.
    virtual int showMessageBox(HWND owner, const std::u16string& text,
                               const std::u16string& caption, UINT type);
};

// The backend of this process, made at start-up; a headless one when none
// was chosen.
Backend& backend();
void setBackend(std::unique_ptr<Backend> backend);

} // namespace kx
