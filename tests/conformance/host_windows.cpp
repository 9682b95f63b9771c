// The suite on desktop Windows (under Wine): a scratch folder in the temporary
// folder, named by full paths.
#include <cstdio>

#include "conformance.h"

namespace kxc {

const TCHAR* const kRegistryBase = _T("Software\\KestrixConformance");

std::filesystem::path scratchFolder() {
    return std::filesystem::temp_directory_path() / "kx-conformance";
}

Text path(const Text& relative) {
    return scratchFolder().wstring() + L"\\" + relative;
}

void resetRegistry() {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kRegistryBase);
}

} // namespace kxc

int main(int argc, char** argv) {
    kxc::resetScratch();
    kxc::resetRegistry();
    return kxc::runAll(argc > 1 ? argv[1] : nullptr);
}
