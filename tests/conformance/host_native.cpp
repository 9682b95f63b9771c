// The suite against the stand-in: a temporary device whose root holds the
// scratch folder; files are named by their device paths.
#include <cstdio>

#include "conformance.h"
#include "temp_device.h"

namespace kxc {

namespace {
kxtest::TempDevice* g_device = nullptr;
}

const TCHAR* const kRegistryBase = _T("Software\\KestrixConformance");

std::filesystem::path scratchFolder() {
    return g_device->root() / "conformance";
}

Text path(const Text& relative) {
    return Text(_T("\\conformance\\")) + relative;
}

// A new device starts with an empty registry.
void resetRegistry() {}

} // namespace kxc

int main(int argc, char** argv) {
    kxtest::TempDevice device;
    kxc::g_device = &device;
    kxc::resetScratch();
    return kxc::runAll(argc > 1 ? argv[1] : nullptr);
}
