// saveregs: the emulated device's registry-saving program. Installed as
// <device>/root/Windows/SaveRegs.exe, it saves the device's live registry as
// the one a restart goes back to, records the run, and exits 0. On failure it
// says why on standard error, records the failed attempt with its cause
// when the registry still takes it, and exits 1. KESTRIX_DEVICE names the device
// folder instead of the program's location.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <iostream>

#include "common/device.h"
#include "common/program_file.h"
#include "registry/registry_admin.h"
#include "registry/registry_saver.h"

int main(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::cout << "SaveRegs.exe: saves the emulated device's live registry as the one a "
                     "restart goes back to.\nIts device is the folder two levels above the "
                     "program's folder (<device>/root/Windows/SaveRegs.exe),\nor KESTRIX_DEVICE "
                     "when set. Other arguments are ignored.\n";
        return 0;
    }
    try {
        std::filesystem::path self = kx::runningProgramFile();
        if (self.empty()) {
            self = std::filesystem::absolute(argc > 0 ? argv[0] : "");
        }
        std::filesystem::path folder = kx::saverDeviceFolder(self);
        kx::Device device(folder);
        if (!device.exists()) {
            std::cerr << "SaveRegs: " << folder.string()
                      << " is not an emulated device (it has no root folder)\n";
            return 1;
        }
        kx::setCurrentDevice(folder);
    } catch (const std::exception& e) {
        std::cerr << "SaveRegs: " << e.what() << "\n";
        return 1;
    }
    kx::Result<kx::SaveRun> saved = kx::saveRegistry("SaveRegs.exe");
    if (saved) {
        return 0;
    }
    std::cerr << "SaveRegs: cannot save the registry: " << saved.error() << "\n";
    // Listed among the saves as a failed attempt, when the registry still
    // takes that much.
    if (kx::Result<> recorded = kx::recordFailedSave("SaveRegs.exe", saved.error()); !recorded) {
        std::cerr << "SaveRegs: the failed attempt could not be recorded either: "
                  << recorded.error() << "\n";
    }
    return 1;
}
