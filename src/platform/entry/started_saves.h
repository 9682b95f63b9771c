// What became of the registry saves that a run started: the registry-saving
// program is started and not awaited, so its failure would otherwise reach
// no one but `reg saves`.
#pragma once

namespace kx {

// Reports a save_failed event for each attempt that a program started by
// this process recorded as failed, as far as it has ended by now. Returns
// how many it reported. Reads the registry only when a program was started.
int reportFailedSaves();

} // namespace kx
