// How long things take in a run on the emulated device.
#pragma once

#include <cstdint>

namespace kx {

// One `tick` of a scripted run: the period of the program's blink timer.
inline constexpr uint32_t kTickPeriodMs = 300;
// The most periods one `tick` line may ask for.
inline constexpr uint32_t kMaxTicks = 1000000;
// How long one script line may take before the run is stopped, unless the
// run says otherwise (seconds; 0 is no limit).
inline constexpr unsigned kDefaultLineTimeoutSeconds = 120;

} // namespace kx
