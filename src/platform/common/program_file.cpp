#include "common/program_file.h"

#include <unistd.h>

#include <string>

namespace kx {

std::filesystem::path runningProgramFile() {
    // Read straight into a buffer that grows until the name fits: one
    // system call for any usual path.
    std::string name(256, '\0');
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", name.data(), name.size());
        if (n < 0) {
            return {};
        }
        if (size_t(n) < name.size()) {
            name.resize(size_t(n));
            return name;
        }
        name.resize(name.size() * 2);
    }
}

} // namespace kx
