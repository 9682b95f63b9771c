// An emulated device for the whole run of a fuzz target: a fresh folder with
// an empty root under the temporary folder, made the current device, and
// removed again when the process exits normally.
#pragma once

#include <filesystem>

namespace kxfuzz {

class ScratchDevice {
public:
    // Makes the folder and the device current; aborts when the host refuses.
    ScratchDevice();
    ~ScratchDevice();
    ScratchDevice(const ScratchDevice&) = delete;
    ScratchDevice& operator=(const ScratchDevice&) = delete;

    const std::filesystem::path& folder() const { return m_folder; }
    std::filesystem::path root() const { return m_folder / "root"; }

private:
    std::filesystem::path m_folder;
};

} // namespace kxfuzz
