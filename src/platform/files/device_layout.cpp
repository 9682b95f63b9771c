/*
 * Lays out an emulated device on the host and detects the current board family. layOutDevice
 * checks the board name and refuses a folder that already holds a device unless replacing. It then
 * builds a complete root under ".root.new" inside the device folder, removes the old registry
 * files and root only after that succeeds, and finally renames the new root into place. Small
 * helpers turn std::error_code failures into Result failures that name the host path.
 * detectBoardFamily returns the first family whose marker file a Win32 file search finds, or the
 * default family.
 */
#include "files/device_layout.h"

#include <windows.h>

#include <fstream>
#include <system_error>

#include "common/device.h"
#include "common/utf.h"

namespace kx {

namespace fs = std::filesystem;

namespace {

Result<> hostFailure(const std::string& what, const fs::path& where, const std::error_code& ec) {
    return Result<>::failure("cannot " + what + " " + where.string() + ": " + ec.message());
}

Result<> makeFolder(const fs::path& p) {
    std::error_code ec;
    fs::create_directories(p, ec);
    return ec ? hostFailure("create the folder", p, ec) : Result<>::success();
}

Result<> removeAll(const fs::path& p) {
    std::error_code ec;
    fs::remove_all(p, ec);
    return ec ? hostFailure("remove", p, ec) : Result<>::success();
}

// A device path taken as written, below a host folder standing for the root.
fs::path hostPathOf(const fs::path& root, std::u16string_view devicePath) {
    fs::path p = root;
    size_t start = 0;
    // Splits on backslashes and skips empty parts, so "Windows\\\\x" and "\\Windows\\x" both give
    // root/Windows/x. A trailing backslash leaves start equal to size, which yields an empty part
    // and then npos, ending the loop.
    while (start <= devicePath.size()) {
        size_t cut = devicePath.find(u'\\', start);
        std::u16string_view part = devicePath.substr(start, cut - start);
        if (!part.empty()) {
            p /= toUtf8(part);
        }
        if (cut == std::u16string_view::npos) {
            break;
        }
        start = cut + 1;
    }
    return p;
}

Result<> writeMarker(const fs::path& file, std::string_view board) {
    // The marker may sit in a nested folder, so its parent is created first.
    if (Result<> made = makeFolder(file.parent_path()); !made) {
        return made;
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "Kestrix emulated device: marker file of the " << board << " board family.\n";
    out.close();
    // The stream state is tested after close, so a failed open, write or flush all report here.
    // io_error is supplied because ofstream gives no error code of its own.
    return out ? Result<>::success()
               : hostFailure("write the marker file", file,
                             std::make_error_code(std::errc::io_error));
}

// The new root, beside the old one: Windows folder, marker, storage card.
Result<> buildRoot(const fs::path& fresh, const BoardFamily& family, bool storageCard) {
    // Clears any ".root.new" left by an earlier run that failed partway.
    Result<> step = removeAll(fresh);
    if (step) {
        step = makeFolder(hostPathOf(fresh, kWindowsFolder));
    }
    if (step && !family.markerFile.empty()) {
        step = writeMarker(hostPathOf(fresh, family.markerFile), family.name);
    }
    if (step && storageCard) {
        step = makeFolder(hostPathOf(fresh, kStorageCardFolder));
    }
    return step;
}

// The old registry database with the side files its engine may leave, and
// the old root.
Result<> removeOldDevice(const Device& device) {
    // The empty suffix removes the database itself. fs::remove reports no error for a file that is
    // absent, so missing side files do not fail the step.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        fs::path file = device.registryFile();
        file += suffix;
        std::error_code ec;
        fs::remove(file, ec);
        if (ec) {
            return hostFailure("remove", file, ec);
        }
    }
    return removeAll(device.rootDir());
}

} // namespace

Result<> layOutDevice(const fs::path& folder, const DeviceLayout& layout, bool replace) {
    const BoardFamily* family = findBoardFamily(layout.board);
    if (!family) {
        std::string known;
        for (const BoardFamily& f : kBoardFamilies) {
            known += (known.empty() ? "" : ", ") + std::string(f.name);
        }
        return Result<>::failure("unknown board \"" + layout.board + "\" (known: " + known + ")",
                                 ERROR_INVALID_PARAMETER);
    }
    Device device(folder);
    std::error_code ec;
    // A registry file without a root still counts as an existing device.
    bool hasRegistry = fs::exists(device.registryFile(), ec);
    if ((device.exists() || hasRegistry) && !replace) {
        return Result<>::failure("the folder " + folder.string() + " already holds a device",
                                 ERROR_ALREADY_EXISTS);
    }
    // Checked before makeFolder so that a plain file at that path gets a clear message.
    if (fs::exists(folder, ec) && !fs::is_directory(folder, ec)) {
        return Result<>::failure("cannot use " + folder.string() +
                                 " as a device folder: it is not a folder");
    }
    fs::path fresh = folder / ".root.new";
    Result<> step = makeFolder(folder);
    if (step) {
        step = buildRoot(fresh, *family, layout.storageCard);
    }
    // The old device is removed only once the new root is fully built.
    if (step && replace) {
        step = removeOldDevice(device);
    }
    if (!step) {
        return step;
    }
    fs::rename(fresh, device.rootDir(), ec);
    return ec ? hostFailure("move the new root into place at", device.rootDir(), ec)
              : Result<>::success();
}

const BoardFamily& detectBoardFamily() {
    for (const BoardFamily& family : kBoardFamilies) {
        if (family.markerFile.empty()) {
            continue;
        }
        // Found as the program finds it: by a file search for the path.
        WIN32_FIND_DATAW data;
        // Families are tried in kBoardFamilies order, so the first match wins when several markers
        // are present.
        HANDLE search = FindFirstFileW(std::u16string(family.markerFile).c_str(), &data);
        if (search != INVALID_HANDLE_VALUE) {
            FindClose(search);
            return family;
        }
    }
    return *findBoardFamily(kDefaultBoard);
}

} // namespace kx
