#include "script/script_driver.h"

#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>

#include "common/event_sink.h"
#include "common/invariant.h"
#include "script/script_actions.h"
#include "windowing/backend/backend.h"
#include "windowing/clock.h"
#include "windowing/window_manager.h"

namespace kx {

// Watches that each line is carried out within its time: armed when a line
// is read (or, from a source that may wait, when it is asked for), until the
// next one is armed or the input ends. When time runs out, the line is
// reported and the process ends with exit status 1, whatever the program is
// doing. A real-time interval timer watches, so a run needs no thread of its
// own; the report is prepared before a line is armed, and the timer's signal
// handler only writes it out, as a handler may. Arming sets the timer anew,
// over the one running, so each line costs one system call.
class HangGuard {
public:
    explicit HangGuard(unsigned limitSeconds) : m_limit(limitSeconds) {
        struct sigaction action = {};
        action.sa_handler = &HangGuard::timeUp;
        sigemptyset(&action.sa_mask);
        struct sigaction previous = {};
        sigaction(SIGALRM, &action, &previous);
        // The handler that an earlier guard left stands for the one it
        // replaced, which is kept.
        if ((previous.sa_flags & SA_SIGINFO) != 0 || previous.sa_handler != &HangGuard::timeUp) {
            s_previous = previous;
        }
        s_guarding.store(true);
    }
    // The handler is left in place, so that the end of a run costs no call
    // to put the previous one back: a signal that comes when no guard
    // watches is handled as the previous handler would.
    ~HangGuard() {
        disarm();
        s_guarding.store(false);
        delete s_words.exchange(nullptr);
    }
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;

    // `extra`: time the line is meant to take (a tick in real time).
    void arm(int line, std::chrono::milliseconds extra) {
        arm(line, "did not finish within " + std::to_string(m_limit) + " s; the run was stopped",
            extra);
    }
    // While the next line is read from a file or pipe that may never give
    // it (a FIFO whose writer stalls).
    void armRead(int line) {
        arm(line,
            "was not read within " + std::to_string(m_limit) +
                " s (the input gave nothing more and did not end); the run was stopped",
            std::chrono::milliseconds(0));
    }
    void disarm() {
        if (!m_armed) {
            return;
        }
        itimerval off = {};
        setitimer(ITIMER_REAL, &off, nullptr);
        m_armed = false;
    }

private:
    // The timer of the line before runs on until it is set again: should it
    // strike in between, that line has taken its whole time all the same.
    void arm(int line, const std::string& message, std::chrono::milliseconds extra) {
        auto* words = new LastWords{"kestrix: line " + std::to_string(line) + " " + message + "\n",
                                    prepareReport(ScriptError{line, 0, message})};
        delete s_words.exchange(words);
        auto total = std::chrono::seconds(m_limit) + extra;
        auto seconds = std::chrono::duration_cast<std::chrono::seconds>(total);
        itimerval timer = {};
        timer.it_value.tv_sec = time_t(seconds.count());
        timer.it_value.tv_usec = suseconds_t(
            std::chrono::duration_cast<std::chrono::microseconds>(total - seconds).count());
        setitimer(ITIMER_REAL, &timer, nullptr);
        m_armed = true;
    }

    struct LastWords {
        std::string message;  // for standard error
        PreparedReport event; // the error event, as the run's sink writes it
    };

    static void writeAll(int fd, const std::string& text) {
        size_t done = 0;
        while (fd >= 0 && done < text.size()) {
            ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n <= 0) {
                return;
            }
            done += size_t(n);
        }
    }

    // Runs on the program's thread, wherever it is stuck; the words were
    // prepared before the timer was armed and are not changed while it runs.
    static void timeUp(int) {
        if (!s_guarding.load()) {
            // No guard watches, so no line's time ran out: the signal is
            // handed to the handling it had before the first guard, where
            // it comes again once this handler has returned.
            sigaction(SIGALRM, &s_previous, nullptr);
            raise(SIGALRM);
            return;
        }
        if (const LastWords* words = s_words.load()) {
            writeAll(STDERR_FILENO, words->message);
            writeAll(words->event.fd, words->event.text);
        }
        // The run's summary, with the status the run ends with.
        writeLastWords();
        _exit(1);
    }

    static inline std::atomic<LastWords*> s_words{nullptr};
    static inline std::atomic<bool> s_guarding{false};
    // SIGALRM's handling before the first guard.
    static inline struct sigaction s_previous = {};
    unsigned m_limit;
    bool m_armed = false;
};

ScriptDriver::ScriptDriver(std::unique_ptr<LineSource> lines, unsigned lineLimitSeconds,
                           bool keepGoing)
    : m_reader(std::move(lines)), m_keepGoing(keepGoing || m_reader.interactive()) {
    if (lineLimitSeconds > 0) {
        m_guard = std::make_unique<HangGuard>(lineLimitSeconds);
    }
}

ScriptDriver::~ScriptDriver() = default;

void ScriptDriver::fail(int line, const std::string& message, int column) {
    m_failed = true;
    reportEvent(ScriptError{line, column, message});
    if (!m_keepGoing) {
        m_ended = true; // no later line is read; the dialog is cancelled
    }
}

bool ScriptDriver::wait(uint64_t deadline) {
    Backend& shown = backend();
    uint64_t now = shown.clock().now();
    // A tick in progress: let time pass to the next timer or to the tick's
    // end, whichever comes first, so every timer message of the period is
    // delivered in order.
    if (m_tickEnd > now) {
        shown.letTimePass(deadline != 0 && deadline < m_tickEnd ? deadline : m_tickEnd);
        return true;
    }
    // Let what is shown catch up before the next line.
    shown.letTimePass(now);
    if (m_ended) {
        if (m_guard) {
            m_guard->disarm();
        }
        return false;
    }
    KX_ASSERT(!m_ended, "no line is read once the input has ended");
    if (m_reader.interactive()) {
        if (std::optional<std::string> status =
                m_panel.line(WindowManager::instance().activeModal())) {
            m_reader.show(*status);
        }
    }
    armRead();
    std::optional<ScriptCommand> command = m_reader.next();
    if (!command || command->kind == ScriptCommand::Kind::Quit) {
        m_ended = true;
        if (m_guard) {
            m_guard->disarm(); // what follows the input is not a line's
        }
        return false;
    }
    if (m_guard) {
        uint64_t tickMs = command->kind == ScriptCommand::Kind::Tick && shown.realTime()
                              ? uint64_t(command->count) * kTickPeriodMs
                              : 0;
        m_guard->arm(command->line, std::chrono::milliseconds(tickMs));
    }
    carryOut(*command);
    return true;
}

void ScriptDriver::carryOut(const ScriptCommand& command) {
    using Kind = ScriptCommand::Kind;
    if (command.kind == Kind::Invalid) {
        fail(command.line, command.error, command.column);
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
        KX_ASSERT(m_tickEnd <= backend().clock().now(), "a tick starts after the one before ended");
        m_tickEnd = backend().clock().now() + uint64_t(command.count) * kTickPeriodMs;
        return;
    }
    WindowManager& wm = WindowManager::instance();
    HWND dialog = wm.activeModal();
    if (!dialog) {
        fail(command.line, "no dialog is open");
        return;
    }
    std::string error;
    switch (command.kind) {
    case Kind::Click: {
        Result<HWND> control = findControl(dialog, command.argument);
        if (!control) {
            error = control.error();
            break;
        }
        wm.tap(control.value());
        m_panel.tapped(control.value());
        return;
    }
    case Kind::Command: {
        Result<int> id = commandId(command.argument);
        if (!id) {
            error = id.error();
            break;
        }
        wm.command(dialog, id.value());
        return;
    }
    case Kind::Dump:
        if (std::optional<DialogDumped> dump = dumpDialog(dialog)) {
            reportEvent(*dump);
        }
        return;
    case Kind::Controls:
        reportEvent(listControls(dialog));
        return;
    case Kind::Screenshot:
        if (Result<> saved = backend().saveScreenshot(dialog, command.argument); !saved) {
            error = saved.error();
            break;
        }
        reportEvent(ScreenshotSaved{command.argument});
        return;
    default:
        error = "this line cannot be carried out here";
        break;
    }
    fail(command.line, error);
}

void ScriptDriver::finish() {
    if (m_guard) {
        m_guard->disarm();
    }
    if (m_ended || m_reader.interactive()) {
        return;
    }
    m_ended = true;
    for (;;) {
        armRead();
        std::optional<ScriptCommand> command = m_reader.next();
        if (!command) {
            break;
        }
        if (command->kind == ScriptCommand::Kind::Quit) {
            break;
        }
        fail(command->line, "not carried out: the dialog had already ended");
        if (!m_keepGoing) {
            break; // the first such line says it; the run stops there
        }
    }
    if (m_guard) {
        m_guard->disarm();
    }
}

void ScriptDriver::armRead() {
    if (!m_guard) {
        return;
    }
    // A person at a terminal takes the time they need. A regular file, or
    // lines read ahead, are never waited on: they are read under the time of
    // the line before.
    if (m_reader.interactive()) {
        m_guard->disarm();
    } else if (m_reader.mayWait()) {
        m_guard->armRead(m_reader.nextLine());
    }
}

} // namespace kx
