// What feeds the modal loop: when no message is queued and no timer is due,
// the loop waits on the run's input source. Whoever starts the run chooses
// it, apart from the backend: a script (a file, piped lines, a person typing
// at a terminal) or a recorder of a person's taps. A run without one waits
// for the person at the display (Backend::waitForUser).
//
// A person's taps at the display come to the window manager
// (WindowManager::personTapped), which offers them to the source first, so
// that it can see them and choose when they reach the control.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>

namespace kx {

class InputSource {
public:
    virtual ~InputSource() = default;

    // Waits for input or lets time pass, at most until `deadline` on the
    // backend's clock (0: no timer pending). False when no more input can
    // ever come; the loop then cancels the dialog.
    virtual bool wait(uint64_t deadline) = 0;
    // Whether the source decides when time passes (a script's tick), so that
    // the clock stands still between its steps instead of following the
    // host's clock.
    virtual bool pacesTime() const { return false; }
    // The answer the source gives a message box itself; nothing when the
    // person at the display answers it.
    virtual std::optional<int> answerMessageBox(UINT) { return std::nullopt; }
    // A person tapped a control, or a button of the dialog's caption (the
    // command `id` to `dialog`). True when the source takes the tap and
    // delivers it itself; false: it reaches the control at once.
    virtual bool takeTap(HWND) { return false; }
    virtual bool takeCommand(HWND, int) { return false; }
    // The program is about to end: the source says what it never used.
    virtual void finish() {}
};

// The answer a message box gets when no person answers it: Yes for a
// question, otherwise OK.
inline int answerWithoutPerson(UINT type) {
    return (type & 0xF) == MB_YESNO ? IDYES : IDOK;
}

} // namespace kx
