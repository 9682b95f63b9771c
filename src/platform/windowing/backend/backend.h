// The boundary between the window system and what shows it. The window
// manager keeps all window state and runs the message loop; a backend shows
// that state (or not, when headless) and supplies what differs between ways
// of running: how time passes, how a tap reaches a control, screenshots and
// message boxes shown to a person.
//
// What is the same for every backend lives here too: the modal loop's wait
// goes to the run's script driver when there is one (script_driver.h), else
// to the person at the display; every message box is reported with its
// answer.
//
// Implementations: HeadlessBackend (nothing visible, virtual clock) and,
// where built, a window backend on the host's display.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

namespace kx {

class Clock;
class ScriptDriver;

class Backend {
public:
    Backend();
    virtual ~Backend();

    virtual const char* name() const = 0;
    virtual Clock& clock() = 0;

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

    // Lets time pass until `until` on the clock (at once when it is not
    // later than now), keeping whatever is shown up to date.
    virtual void letTimePass(uint64_t until) = 0;
    // Without a script: waits for the person's own input, at most until
    // `deadline` (0: no timer pending). False when no input can ever come.
    virtual bool waitForUser(uint64_t deadline);
    // A tap on a control, as a finger on the panel gives it.
    virtual void tap(HWND control);
    // Saves what the window shows; the reason when it cannot.
    virtual std::string saveScreenshot(HWND dialog, const std::string& file);
    // Without a script: shows a message box and returns the button pressed.
    // Timers of other windows keep running while it is open.
    virtual int showMessageBox(HWND owner, const std::u16string& text,
                               const std::u16string& caption, UINT type);

    // The run's script; the backend then takes its input from it.
    void setScript(std::unique_ptr<ScriptDriver> script);
    ScriptDriver* script() { return m_script.get(); }

    // Called by the modal loop when no message is queued and no timer is
    // due: waits for input or time to pass, at most until `deadline` (0: no
    // timer pending). Returns false when no more input can ever come; the
    // loop then cancels the dialog.
    bool waitForInput(uint64_t deadline);
    // Shows (or, in a scripted run, answers) a message box owned by `owner`,
    // reports it and returns the button that answered it.
    int messageBox(HWND owner, const std::u16string& text, const std::u16string& caption,
                   UINT type);
    // The program is about to end: the script reports what it never used.
    void finish();

private:
    std::unique_ptr<ScriptDriver> m_script;
};

// The backend of this process, made at start-up.
Backend& backend();
void setBackend(std::unique_ptr<Backend> backend);

} // namespace kx
