// Picks the backend of a run by name: "headless", or "window" where the
// window backend is built. An unknown name is an error that says which
// names there are.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "windowing/backend/backend.h"

namespace kx {

struct BackendChoice {
    std::unique_ptr<Backend> backend;
    std::string error; // set when no backend could be made
};

BackendChoice makeBackend(const std::string& name);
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
