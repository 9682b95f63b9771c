// A person's session in the window, kept as the script that replays it: the
// input source of `run --window --record FILE`. Each tap is written as the
// line that makes it (`click IDC_...`; `command IDOK` or `command IDCANCEL`
// for the caption's buttons and the window's close), and the timer periods
// that passed before it as `tick N`.
//
// So that the script, run headless, gives the same timer messages at the
// same clock times, the recorder paces the clock itself, as a script's
// ticks do: it lets time pass one period at a time, at the real clock's
// pace, and hands a tap to its control only when a period has ended, as
// the line after a `tick` would. A tap therefore takes effect up to one
// period (0.3 s) after the finger.
#pragma once

#include <windows.h>

#include <cstdio>
#include <deque>
#include <string>

#include "windowing/input_source.h"

namespace kx {

class TapRecorder : public InputSource {
public:
    // Writes the script to `out`, which the recorder closes; `name` is the
    // file's name for messages.
    TapRecorder(std::FILE* out, std::string name);
    ~TapRecorder() override;
    TapRecorder(const TapRecorder&) = delete;
    TapRecorder& operator=(const TapRecorder&) = delete;

    bool wait(uint64_t deadline) override;
    bool pacesTime() const override { return true; }
    bool takeTap(HWND control) override;
    bool takeCommand(HWND dialog, int id) override;
    void finish() override;
    // Whether a line could not be written.
    bool failed() const { return m_failed; }

    // The line that a tap on this control, or the command `id`, is
    // written as.
    static std::string clickLine(HWND control);
    static std::string commandLine(int id);

private:
    struct Tap {
        HWND target;
        int command; // 0: a tap on the control `target`
    };
    void deliver(const Tap& tap);
    void write(const std::string& line);

    std::FILE* m_out;
    std::string m_name;
    std::deque<Tap> m_taps;   // taps not yet handed on, in order
    uint64_t m_periodEnd = 0; // the clock time the running period ends at
    uint64_t m_periods = 0;   // periods passed since the last line written
    bool m_failed = false;
};

} // namespace kx
