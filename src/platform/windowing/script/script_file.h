// The checks a script file passes before a run starts, so that a run never
// starts on something that cannot be a script: it must exist, be readable,
// be a file (or a pipe, as `--script <(...)` gives), and not be UTF-16 text.
#pragma once

#include <filesystem>
#include <string>

#include "common/result.h"

namespace kx {

// Succeeds when the file can be a run's script; otherwise says why not.
Result<> checkScriptFile(const std::filesystem::path& file);

} // namespace kx
