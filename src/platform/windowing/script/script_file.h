// The checks a script file passes before a run starts, so that a run never
// starts on something that cannot be a script: it must exist, be readable,
// be a file (or a pipe, as `--script <(...)` gives), and not be UTF-16 text.
#pragma once

#include <filesystem>
#include <string>

namespace kx {

// Why the file cannot be a run's script; empty when it can.
std::string checkScriptFile(const std::filesystem::path& file);

} // namespace kx
