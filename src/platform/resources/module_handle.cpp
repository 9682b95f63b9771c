// The program's module: the one module of a process here. Its handle stands
// for the program's own resources wherever a service takes an instance
// handle (LoadIcon, the application object's m_hInstance).
#include <windows.h>

#include "resources/resource_module.h"

namespace kx {

HINSTANCE programModule() {
    return reinterpret_cast<HINSTANCE>(uintptr_t(0x00010000));
}

} // namespace kx

HMODULE GetModuleHandleW(LPCWSTR lpModuleName) {
    return lpModuleName ? NULL : kx::programModule();
}
