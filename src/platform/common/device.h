// The emulated device: a host folder that holds the device's file-system root
// and its registry database. Every service that touches the device's storage
// goes through the device that start-up made current.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

namespace kx {

class Device {
public:
    explicit Device(std::filesystem::path folder);

    // The device folder itself.
    const std::filesystem::path& folder() const { return m_folder; }
    // The host folder that stands for the root of the device's file system.
    std::filesystem::path rootDir() const { return m_folder / "root"; }
    // The registry database (live and saved registry).
    std::filesystem::path registryFile() const { return m_folder / "registry.db"; }
    // Metrics of the host fonts that dialogs were laid out with, kept so
    // that the next run need not measure them again.
    std::filesystem::path fontMetricsFile() const { return m_folder / "font-metrics.cache"; }
    // The lock files of the named mutexes that the device's programs share.
    std::filesystem::path objectsDir() const { return m_folder / "objects"; }
    // Whether the folder has been laid out as a device (it has a root). Once
    // seen, by this or by linkedFolderProblem, a root is taken to stay.
    bool exists() const;
    // What keeps a laid-out device from being used safely, with what to do
    // about it: its root or objects folder is a symbolic link, so its files
    // would be reached outside the device folder. Empty when nothing does.
    std::string linkedFolderProblem() const;
    // Whether the folder is a device: it holds a device's registry. Nothing
    // but laying out a device creates anything in a folder that is not one.
    bool isDevice() const;

private:
    std::filesystem::path m_folder;
    mutable std::atomic<bool> m_rootSeen{false};
};

// The device folder named by KESTRIX_DEVICE, or the default
// ~/.local/share/kestrix/device.
std::filesystem::path defaultDeviceFolder();

// The device that the running program's services use. Until one is set, the
// default device folder is used.
const Device& currentDevice();
void setCurrentDevice(const std::filesystem::path& folder);
// Counts the devices made current: a service that keeps something of the
// current device (an open root folder) keeps it while this is unchanged.
uint64_t currentDeviceSerial();

} // namespace kx
