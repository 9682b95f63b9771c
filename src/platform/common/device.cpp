/*
 * Implements the device folder. A Device builds its paths from the folder and remembers once a
 * root has been seen. It holds up to two folder descriptors that linkedFolderProblem opens and
 * takeChecked hands over, and closes any left when it is destroyed. A process-wide slot holds the
 * current device: it is made from the default folder on first use, or replaced by
 * setCurrentDevice, which bumps a serial so that keepers of the old device's state can tell.
 */
#include "common/device.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <cstdlib>
#include <memory>

namespace kx {

Device::Device(std::filesystem::path folder) : m_folder(std::move(folder)) {}

Device::~Device() {
    for (std::atomic<int>& held : m_checked) {
        // Each slot is swapped to -1 before closing, so a descriptor already handed out by
        // takeChecked is left to its taker.
        if (int fd = held.exchange(-1); fd >= 0) {
            ::close(fd);
        }
    }
}

int Device::takeChecked(Checked which) const {
    // Index 0 is the root and 1 the objects folder, matching linkedFolderProblem's array; emptying
    // the slot hands each descriptor out once.
    return m_checked[which == Checked::Root ? 0 : 1].exchange(-1);
}

bool Device::exists() const {
    // Only a true result is cached, so a root laid out later is still found by a later call.
    if (m_rootSeen.load(std::memory_order_relaxed)) {
        return true;
    }
    std::error_code ec;
    bool laidOut = std::filesystem::is_directory(rootDir(), ec);
    m_rootSeen.store(laidOut, std::memory_order_relaxed);
    return laidOut;
}

std::string Device::linkedFolderProblem() const {
    const std::filesystem::path folders[2] = {rootDir(), objectsDir()};
    for (int i = 0; i < 2; ++i) {
        const std::filesystem::path& folder = folders[i];
        // A folder opens; a link does not (O_NOFOLLOW), and neither does
        // anything else, which its own status then tells apart.
        int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            if (i == 0) {
                m_rootSeen.store(true, std::memory_order_relaxed);
            }
            // A descriptor from an earlier check that was never taken is closed and replaced.
            if (int before = m_checked[i].exchange(fd); before >= 0) {
                ::close(before);
            }
            continue;
        }
        struct stat st;
        // A missing folder, or one whose status cannot be read, is no problem; lstat tells any
        // other failure (a link, a file, no permission) apart.
        if (errno == ENOENT || ::lstat(folder.c_str(), &st) != 0) {
            continue;
        }
        // A root folder that could not be opened still counts as laid out.
        if (i == 0 && S_ISDIR(st.st_mode)) {
            m_rootSeen.store(true, std::memory_order_relaxed);
        }
        if (S_ISLNK(st.st_mode)) {
            return "the device folder's " + folder.filename().string() + " (" + folder.string() +
                   ") is a symbolic link, so the device's files would lie outside it; replace "
                   "the link with a copy of the folder it leads to";
        }
    }
    return {};
}

bool Device::isDevice() const {
    std::error_code ec;
    // The entry itself: a link there is a device that the registry refuses.
    return std::filesystem::exists(std::filesystem::symlink_status(registryFile(), ec));
}

std::filesystem::path defaultDeviceFolder() {
    if (const char* named = std::getenv("KESTRIX_DEVICE"); named && *named) {
        return std::filesystem::path(named);
    }
    const char* home = std::getenv("HOME");
    // With HOME unset or empty, the result is /tmp/.local/share/kestrix/device.
    std::filesystem::path base = home && *home ? std::filesystem::path(home) : "/tmp";
    return base / ".local" / "share" / "kestrix" / "device";
}

namespace {
std::unique_ptr<Device>& slot() {
    static std::unique_ptr<Device> device;
    return device;
}
} // namespace

const Device& currentDevice() {
    if (!slot()) {
        slot() = std::make_unique<Device>(defaultDeviceFolder());
    }
    return *slot();
}

namespace {
std::atomic<uint64_t>& serial() {
    static std::atomic<uint64_t> count{0};
    return count;
}
} // namespace

void setCurrentDevice(const std::filesystem::path& folder) {
    slot() = std::make_unique<Device>(folder);
    // The serial rises on every call, even for the same folder, after the slot holds the new
    // device.
    ++serial();
}

uint64_t currentDeviceSerial() {
    return serial().load();
}

} // namespace kx
