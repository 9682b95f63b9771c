#include "windowing/backend/headless_backend.h"

namespace kx {

namespace {
std::unique_ptr<Backend>& backendSlot() {
    static std::unique_ptr<Backend> current;
    return current;
}
} // namespace

Backend& backend() {
    if (!backendSlot()) {
        // Nothing chose a backend: a headless one, with no person to give
        // input.
        backendSlot() = std::make_unique<HeadlessBackend>();
    }
    return *backendSlot();
}

void setBackend(std::unique_ptr<Backend> backend) {
    backendSlot() = std::move(backend);
}

} // namespace kx
