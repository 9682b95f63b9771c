#include "script/tap_recorder.h"

#include <cerrno>
#include <cstring>

#include "common/timing.h"
#include "script/control_names.h"
#include "windowing/backend/backend.h"
#include "windowing/clock.h"
#include "windowing/window_manager.h"

namespace kx {

TapRecorder::TapRecorder(std::FILE* out, std::string name) : m_out(out), m_name(std::move(name)) {
    write("# Taps in the Kestrix window, recorded; replay with: kestrix-device run --script FILE");
}

TapRecorder::~TapRecorder() {
    if (m_out) {
        std::fclose(m_out);
    }
}

std::string TapRecorder::clickLine(HWND control) {
    Window* w = WindowManager::instance().find(control);
    int id = w ? w->id : 0;
    std::string name = controlNameForId(id);
    return "click " + (name.empty() ? std::to_string(id) : name);
}

std::string TapRecorder::commandLine(int id) {
    switch (id) {
    case IDOK:
        return "command IDOK";
    case IDCANCEL:
        return "command IDCANCEL";
    default:
        return "command " + std::to_string(id);
    }
}

bool TapRecorder::wait(uint64_t deadline) {
    Backend& shown = backend();
    uint64_t now = shown.clock().now();
    if (m_periodEnd > now) {
        // Within a period: every timer of it falls due in order.
        shown.letTimePass(deadline != 0 && deadline < m_periodEnd ? deadline : m_periodEnd);
        return true;
    }
    // A period has ended (or none began): the taps that came meanwhile
    // reach their controls now, one a turn of the loop, as a script's lines
    // do; then the next period begins.
    shown.letTimePass(now);
    if (!m_taps.empty()) {
        Tap tap = m_taps.front();
        m_taps.pop_front();
        deliver(tap);
        return true;
    }
    m_periodEnd = now + kTickPeriodMs;
    ++m_periods;
    return true;
}

bool TapRecorder::takeTap(HWND control) {
    m_taps.push_back(Tap{control, 0});
    return true;
}

bool TapRecorder::takeCommand(HWND dialog, int id) {
    m_taps.push_back(Tap{dialog, id});
    return true;
}

void TapRecorder::deliver(const Tap& tap) {
    WindowManager& wm = WindowManager::instance();
    if (!wm.find(tap.target)) {
        return; // its window went away meanwhile
    }
    while (m_periods > 0) {
        uint64_t step = m_periods < kMaxTicks ? m_periods : kMaxTicks;
        write("tick " + std::to_string(step));
        m_periods -= step;
    }
    if (tap.command) {
        write(commandLine(tap.command));
        wm.command(tap.target, tap.command);
    } else {
        write(clickLine(tap.target));
        wm.tap(tap.target);
    }
}

void TapRecorder::write(const std::string& line) {
    if (!m_out || m_failed) {
        return;
    }
    // Each line is on the disk as soon as it is made, so a run that is
    // killed still leaves the taps before it.
    if (std::fputs((line + "\n").c_str(), m_out) < 0 || std::fflush(m_out) != 0) {
        m_failed = true;
        std::fprintf(stderr, "kestrix: cannot write the recording %s: %s\n", m_name.c_str(),
                     std::strerror(errno));
    }
}

void TapRecorder::finish() {
    if (m_out && std::fclose(m_out) != 0 && !m_failed) {
        m_failed = true;
        std::fprintf(stderr, "kestrix: cannot write the recording %s: %s\n", m_name.c_str(),
                     std::strerror(errno));
    }
    m_out = nullptr;
}

} // namespace kx
