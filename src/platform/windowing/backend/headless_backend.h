// The headless backend: shows nothing and keeps time on a virtual clock that
// moves only when the run's input lets time pass, so runs are deterministic.
// Message boxes are answered at once. No person can give input: without a
// script a dialog is cancelled at once.
#pragma once

#include "windowing/backend/backend.h"
#include "windowing/clock.h"

namespace kx {

class HeadlessBackend : public Backend {
public:
    Clock& clock() override { return m_clock; }
    void letTimePass(uint64_t until) override { m_clock.advanceTo(until); }

private:
    VirtualClock m_clock;
};

} // namespace kx
