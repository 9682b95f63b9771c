/*
 * Chooses and builds a run's backend: headless is always built in, while a window run needs the
 * weakly declared makeWindowBackend to be linked, or a separate window build beside this program.
 */
#include "windowing/backend/backend_factory.h"

#include <cstdlib>

#include "common/program_file.h"
#include "windowing/backend/headless_backend.h"

namespace kx {

// Provided by the window backend's library where it is built.
Result<std::unique_ptr<Backend>> makeWindowBackend() __attribute__((weak));

bool windowBackendAvailable() {
    // A weak declaration left undefined resolves to null, so its address tells whether the window
    // backend's library was linked in.
    return makeWindowBackend != nullptr;
}

std::filesystem::path windowProgramPath() {
    std::filesystem::path self = runningProgramFile();
    if (self.empty()) {
        return {};
    }
    std::error_code ec;
    std::filesystem::path program = self.parent_path() / "window" / self.filename();
    return std::filesystem::is_regular_file(program, ec) ? program : std::filesystem::path();
}

std::string defaultBackendName() {
    const char* display = std::getenv("DISPLAY");
    bool window = windowBackendAvailable() || !windowProgramPath().empty();
    // An unset or empty DISPLAY means there is no host display, so headless is chosen even where a
    // window build exists.
    return window && display && *display ? "window" : "headless";
}

Result<std::unique_ptr<Backend>> makeBackend(const std::string& name) {
    if (name == "headless") {
        return Result<std::unique_ptr<Backend>>::success(std::make_unique<HeadlessBackend>());
    }
    if (name != "window") {
        return Failure("unknown backend '" + name + "' (expected headless or window)");
    }
    if (!windowBackendAvailable()) {
        return Failure("the window backend is not built into this program");
    }
    return makeWindowBackend();
}

} // namespace kx
