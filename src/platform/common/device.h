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
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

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
    // Each of the two that is a folder is opened to tell (without following
    // a link) and held for the service that opens it next (takeChecked).
    std::string linkedFolderProblem() const;
    // The root or the objects folder as linkedFolderProblem opened it, for
    // the caller to keep and close: a descriptor of that folder, opened
    // read-only, close-on-exec, without following a link; -1 when none is
    // held (not checked, not a readable folder, or already taken).
    enum class Checked { Root, Objects };
    int takeChecked(Checked which) const;
    // Whether the folder is a device: it holds a device's registry. Nothing
    // but laying out a device creates anything in a folder that is not one.
    bool isDevice() const;

private:
    std::filesystem::path m_folder;
    mutable std::atomic<bool> m_rootSeen{false};
    mutable std::atomic<int> m_checked[2] = {-1, -1};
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
