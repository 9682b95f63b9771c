// The checks a script file passes before a run starts, so that a run never
// starts on something that cannot be a script: it must exist, be readable,
// be a file (or a pipe, as `--script <(...)` gives), and not be UTF-16 text.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#include "common/result.h"

namespace kx {

// Succeeds when the file can be a run's script; otherwise says why not.
Result<> checkScriptFile(const std::filesystem::path& file);

// Opens a script file to be read: a regular file, or a pipe, which is
// waited on for at most `waitSeconds` (0: without limit) until its writer
// gives something or ends; never anything else, and never waiting longer.
Result<std::FILE*> openScriptFile(const std::filesystem::path& file, unsigned waitSeconds);

} // namespace kx
