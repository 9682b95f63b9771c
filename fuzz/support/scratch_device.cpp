/*
 * Makes a fresh folder under the temporary folder with an empty root inside it, makes the folder
 * the current device, and removes the whole tree when destroyed.
 */
#include "scratch_device.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/device.h"

namespace kxfuzz {

namespace fs = std::filesystem;

ScratchDevice::ScratchDevice() {
    std::error_code ec;
    std::string pattern = (fs::temp_directory_path(ec) / "kx-fuzz-XXXXXX").string();
    // mkdtemp fills in the XXXXXX of pattern in place, so pattern then names the folder it made.
    if (ec || !::mkdtemp(pattern.data())) {
        std::fprintf(stderr, "cannot make a scratch device folder (%s)\n", pattern.c_str());
        std::abort();
    }
    m_folder = pattern;
    fs::create_directories(root(), ec);
    if (ec) {
        std::fprintf(stderr, "cannot make %s: %s\n", root().c_str(), ec.message().c_str());
        std::abort();
    }
    kx::setCurrentDevice(m_folder);
}

ScratchDevice::~ScratchDevice() {
    std::error_code ec;
    // Errors go into ec, so this destructor never throws.
    fs::remove_all(m_folder, ec);
}

} // namespace kxfuzz
