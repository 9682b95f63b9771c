/*
 * Drives a scripted run one line at a time. Each step call reads a command, arms the watchdog for
 * it, and carries it out against the active modal dialog through the backend and the window
 * manager. Any line that cannot be done is reported as an error event. A tick does no work at
 * once: it sets an end time, and later step calls let the backend clock advance toward it without
 * passing the caller's deadline. HangGuard watches from its own thread and ends the process when a
 * line outlasts its limit. finish drains the remaining input, reporting each unread line before a
 * quit as not carried out.
 */
#include "windowing/script/script_driver.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "common/event_sink.h"
#include "windowing/backend/backend.h"
#include "windowing/clock.h"
#include "windowing/script/script_actions.h"
#include "windowing/window_manager.h"

namespace kx {

// Watches that each line is carried out within its time: armed when a line
// is read, disarmed when the next one is asked for. When time runs out, the
// line is reported and the process ends with exit status 1, whatever the
// program is doing.
class HangGuard {
public:
    // The watcher thread captures this, so the object must stay where it is; copying is deleted
    // for that reason.
    explicit HangGuard(unsigned limitSeconds) : m_limit(limitSeconds) {
        m_thread = std::thread([this] { watch(); });
    }
    ~HangGuard() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // m_stop is set under the lock and the condition is then notified, so the watcher
            // wakes whether or not it is armed, and join returns.
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;

    // `extra`: time the line is meant to take (a tick in real time).
    void arm(int line, std::chrono::milliseconds extra) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_line = line;
        // For example, with a 10 s limit and 500 ms of extra time, the line must finish within
        // 10.5 s of being read.
        m_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(m_limit) + extra;
        m_armed = true;
        // The notify wakes an unarmed watcher. It also wakes one that is waiting on an older
        // deadline, which then sees that m_deadline has changed.
        m_changed.notify_all();
    }
    void disarm() {
        std::lock_guard<std::mutex> lock(m_mutex);
        // There is no notify here: the watcher wakes at the old deadline, finds it disarmed, and
        // goes back to waiting.
        m_armed = false;
    }

private:
    void watch() {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stop) {
            if (!m_armed) {
                m_changed.wait(lock);
                continue;
            }
            // The deadline is copied so a re-arm that happens during the wait can be told apart
            // from the line that was timed.
            auto deadline = m_deadline;
            // A timeout alone is not a hang. The guard must still be armed, with the same
            // deadline, and not stopping; otherwise the line ended, or a newer line started, while
            // the wait was expiring.
            if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout && m_armed &&
                m_deadline == deadline && !m_stop) {
                std::string message =
                    "did not finish within " + std::to_string(m_limit) + " s; the run was stopped";
                std::fprintf(stderr, "kestrix: line %d %s\n", m_line, message.c_str());
                reportEvent(ScriptError{m_line, 0, message});
                // _exit skips destructors and stdio's flushing at exit, so events already written
                // to stdout are flushed by hand first.
                std::fflush(stdout);
                _exit(1);
            }
        }
    }

    unsigned m_limit;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::chrono::steady_clock::time_point m_deadline;
    int m_line = 0;
    bool m_armed = false;
    bool m_stop = false;
    std::thread m_thread;
};

ScriptDriver::ScriptDriver(std::unique_ptr<LineSource> lines, unsigned lineLimitSeconds)
    : m_reader(std::move(lines)) {
    // A limit of 0 means no guard at all, and every m_guard use is skipped.
    if (lineLimitSeconds > 0) {
        m_guard = std::make_unique<HangGuard>(lineLimitSeconds);
    }
}

ScriptDriver::~ScriptDriver() = default;

int ScriptDriver::answerFor(UINT type) {
    // The low four bits of the type choose the button set. Only MB_YESNO is answered IDYES; every
    // other set gets IDOK.
    switch (type & 0xF) {
    case MB_YESNO:
        return IDYES;
    default:
        return IDOK;
    }
}

void ScriptDriver::fail(int line, const std::string& message, int column) {
    // The run is marked failed, but later lines are still read and carried out.
    m_failed = true;
    reportEvent(ScriptError{line, column, message});
}

// Returns true while there is more to do, and false once the input has ended or a quit was read.
bool ScriptDriver::step(Backend& backend, uint64_t deadline) {
    uint64_t now = backend.clock().now();
    // A tick in progress: let time pass to the next timer or to the tick's
    // end, whichever comes first, so every timer message of the period is
    // delivered in order.
    if (m_tickEnd > now) {
        // A deadline of 0 means no timer is due. For example, with the tick ending at 1000 and a
        // timer due at 950, time goes to 950 only; the next call finds 1000 > 950 and carries on.
        backend.letTimePass(deadline != 0 && deadline < m_tickEnd ? deadline : m_tickEnd);
        return true;
    }
    // Let what is shown catch up before the next line.
    backend.letTimePass(now);
    if (m_guard) {
        // The guard is disarmed before reading, because a read may wait on a person for any length
        // of time, and that wait must not count as a hang.
        m_guard->disarm();
    }
    if (m_ended) {
        return false;
    }
    std::optional<ScriptCommand> command = m_reader.next();
    if (!command || command->kind == ScriptCommand::Kind::Quit) {
        m_ended = true;
        return false;
    }
    if (m_guard) {
        // The headless backend's ticks take no real time, so only other backends get the tick's
        // length added to the limit.
        bool realTicks = std::string(backend.name()) != "headless";
        uint64_t tickMs = command->kind == ScriptCommand::Kind::Tick && realTicks
                              ? uint64_t(command->count) * kTickPeriodMs
                              : 0;
        m_guard->arm(command->line, std::chrono::milliseconds(tickMs));
    }
    carryOut(backend, *command);
    return true;
}

void ScriptDriver::carryOut(Backend& backend, const ScriptCommand& command) {
    using Kind = ScriptCommand::Kind;
    if (command.kind == Kind::Invalid) {
        fail(command.line, command.error, command.column);
        // A line whose error leaves the reader unable to go on stops the run after it is reported.
        if (command.endsInput) {
            m_ended = true;
        }
        return;
    }
    if (command.kind == Kind::Help) {
        reportEvent(HelpShown{});
        return;
    }
    if (command.kind == Kind::Tick) {
        // The tick's end is measured from the clock now; later step calls advance the clock to it.
        m_tickEnd = backend.clock().now() + uint64_t(command.count) * kTickPeriodMs;
        return;
    }
    WindowManager& wm = WindowManager::instance();
    HWND dialog = wm.activeModal();
    // Every command below this point needs an open modal dialog.
    if (!dialog) {
        fail(command.line, "no dialog is open");
        return;
    }
    std::string error;
    switch (command.kind) {
    case Kind::Click:
        if (HWND control = findControl(dialog, command.argument, error)) {
            backend.tap(control);
            return;
        }
        break;
    case Kind::Command:
        if (std::optional<int> id = commandId(command.argument, error)) {
            // The id is posted as a button click, so it is handled only when the modal loop next
            // pumps the queue.
            wm.post(dialog, WM_COMMAND, MAKEWPARAM(*id, BN_CLICKED), 0);
            return;
        }
        break;
    case Kind::Dump:
        if (std::optional<DialogDumped> dump = dumpDialog(dialog)) {
            reportEvent(*dump);
        }
        return;
    case Kind::Controls:
        reportEvent(listControls(dialog));
        return;
    case Kind::Screenshot:
        error = backend.saveScreenshot(dialog, command.argument);
        // An empty error string from the backend means the screenshot was saved.
        if (error.empty()) {
            reportEvent(ScreenshotSaved{command.argument});
            return;
        }
        break;
    default:
        error = "this line cannot be carried out here";
        break;
    }
    // Reached only with error set by the helper or default case that failed.
    fail(command.line, error);
}

void ScriptDriver::finish() {
    if (m_guard) {
        m_guard->disarm();
    }
    // With interactive input, reading the rest would block on the person typing.
    if (m_ended || m_reader.interactive()) {
        return;
    }
    m_ended = true;
    // Reads until the end of the input or a quit. Each line in between is reported as a failure.
    while (std::optional<ScriptCommand> command = m_reader.next()) {
        if (command->kind == ScriptCommand::Kind::Quit) {
            break;
        }
        fail(command->line, "not carried out: the dialog had already ended");
    }
}

} // namespace kx
