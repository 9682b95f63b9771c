// Picks the backend of a run by name: "headless", or "window" where the
// window backend is built. An unknown name is a failure that says which
// names there are.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "common/result.h"
#include "windowing/backend/backend.h"

namespace kx {

Result<std::unique_ptr<Backend>> makeBackend(const std::string& name);
// The backend used when none is named: the window where there is a display
// and the window backend is built (here or in the window build), headless
// otherwise.
std::string defaultBackendName();
bool windowBackendAvailable();
// A program built without the window backend hands a window run over to
// its window build: the program of the same name in the folder "window"
// beside it. Its path, or empty when there is none.
std::filesystem::path windowProgramPath();

} // namespace kx
