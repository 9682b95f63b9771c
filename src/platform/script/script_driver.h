// The script driver: the input source of a scripted run. It reads the run's
// lines and carries them out, the same way for every backend; the backend
// supplies only what differs: how time passes and screenshots.
//
// One behaviour for every run:
// - each line that cannot be carried out is an "error" event with its line
//   number; failed() then tells the run to exit 1. Lines typed at a
//   terminal, and every run that keeps going, go on after it; any other
//   run stops there, as at the end of the input, before a later line can
//   build on the failure;
// - at the end of the input, or at `quit`, no more input comes and the
//   modal loop cancels the dialog;
// - lines still unread when the dialog has ended are reported as not
//   carried out (unless a person types them at a terminal);
// - message boxes are answered at once (OK, or Yes);
// - a person typing at a terminal sees, before each prompt, the panel's
//   address with the selected digit and the board (panel_status.h);
// - a line that takes longer than the time limit to carry out, or to be read
//   from a file or pipe, is reported and ends the process with exit status
//   1, so a hang never passes.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "script/panel_status.h"
#include "script/script_reader.h"
#include "windowing/input_source.h"

namespace kx {

class HangGuard;

class ScriptDriver : public InputSource {
public:
    // `lineLimitSeconds`: the time one line may take (0: no limit).
    // `keepGoing`: carry on after a line that failed, even when no person
    // types the lines.
    ScriptDriver(std::unique_ptr<LineSource> lines, unsigned lineLimitSeconds,
                 bool keepGoing = false);
    ~ScriptDriver() override;

    // One step of the modal loop's wait: lets a running tick go on, or reads
    // and carries out the next line. False when no more input will come.
    bool wait(uint64_t deadline) override;
    bool pacesTime() const override { return true; }
    std::optional<int> answerMessageBox(UINT type) override { return answerWithoutPerson(type); }
    // The program is ending: reports the lines that were never read.
    void finish() override;
    // Whether any line failed.
    bool failed() const { return m_failed; }

private:
    void carryOut(const ScriptCommand& command);
    void fail(int line, const std::string& message, int column = 0);
    // Watches the reading of the next line (unless a person types it).
    void armRead();

    ScriptReader m_reader;
    PanelStatus m_panel;
    std::unique_ptr<HangGuard> m_guard;
    uint64_t m_tickEnd = 0; // while a tick runs: the clock time it ends at
    bool m_ended = false;
    bool m_failed = false;
    bool m_keepGoing = false;
};

} // namespace kx
