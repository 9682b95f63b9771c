/*
 * Gives the path of the registry-saving program on a device, and installs a copy there by writing
 * a uniquely named temporary file beside the target, setting its permissions and renaming it over
 * the target. It also finds the device folder of a running copy, from an environment variable or
 * from the program's own location. A failing install step skips the later ones and removes the
 * temporary file.
 */
#include "registry/registry_saver.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "common/device.h"
#include <windows.h>

namespace kx {

namespace fs = std::filesystem;

fs::path registrySaverPath(const fs::path& deviceFolder) {
    return Device(deviceFolder).rootDir() / "Windows" / "SaveRegs.exe";
}

Result<> installRegistrySaver(const fs::path& deviceFolder, const fs::path& saverBinary) {
    Device device(deviceFolder);
    if (!device.exists()) {
        return Failure(deviceFolder.string() + " is not a device folder (no root folder)",
                       ERROR_PATH_NOT_FOUND);
    }
    std::error_code ec;
    if (!fs::is_regular_file(saverBinary, ec)) {
        return Failure("the registry-saving program " + saverBinary.string() + " is missing",
                       ERROR_FILE_NOT_FOUND);
    }
    fs::path target = registrySaverPath(deviceFolder);
    fs::create_directories(target.parent_path(), ec);
    // Copied under an unpredictable name made exclusively, never through
    // something planted at a name known in advance.
    fs::path temporary;
    if (!ec) {
        // mkostemp replaces the six X's with random characters and creates the file exclusively;
        // the descriptor is closed because copy_file opens the file again by name.
        std::string name = target.string() + ".tmp-XXXXXX";
        int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) {
            ec = std::error_code(errno, std::generic_category());
        } else {
            ::close(fd);
            temporary = name;
            fs::copy_file(saverBinary, temporary, fs::copy_options::overwrite_existing, ec);
        }
    }
    if (!ec) {
        // Mode 0755: the owner may read, write and run it, and everyone else may read and run it.
        fs::permissions(temporary,
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec,
                        ec);
    }
    if (!ec) {
        // A rename within one folder replaces an older copy in a single step, so the target is
        // never seen half copied.
        fs::rename(temporary, target, ec);
    }
    if (ec) {
        // The cause is taken before the clean-up, which has its own result.
        std::string cause = ec.message();
        if (!temporary.empty()) {
            fs::remove(temporary, ec);
        }
        return Failure("cannot install the registry-saving program as " + target.string() + ": " +
                           cause,
                       ERROR_CANTWRITE);
    }
    return Result<>::success();
}

fs::path saverDeviceFolder(const fs::path& programFile) {
    if (const char* named = std::getenv("KESTRIX_DEVICE"); named && *named) {
        return fs::absolute(named);
    }
    // For /dev1/root/Windows/SaveRegs.exe this gives /dev1: the first parent_path drops the file
    // name, and the next two drop Windows and root.
    return fs::absolute(programFile).parent_path().parent_path().parent_path();
}

} // namespace kx
