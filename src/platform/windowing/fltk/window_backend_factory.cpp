// The window backend's entry point for the backend factory, which finds it
// through a weak reference when this library is linked in.
#include "windowing/fltk/fltk_backend.h"

namespace kx {

Result<std::unique_ptr<Backend>> makeWindowBackend() {
    std::unique_ptr<FltkBackend> backend = KX_TRY(FltkBackend::create());
    return Result<std::unique_ptr<Backend>>::success(std::move(backend));
}

} // namespace kx
