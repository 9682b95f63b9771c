// kestrix-device init: lays out a new emulated device.
#include <winerror.h>

#include <iostream>
#include <optional>

#include "commands.h"
#include "common/device.h"
#include "common/device_facts.h"
#include "common/utf.h"
#include "files/device_layout.h"
#include "registry/registry_admin.h"
#include "registry/registry_saver.h"

namespace kxtool {

// Builds the help from kBoardFamilies, so each family's marker file and driver key appear in table
// order. Names are padded to six columns: a four-letter name gets two spaces. A family with no
// driver key is listed as "none".
std::string initHelp() {
    std::string markers;
    std::string keys;
    std::string names;
    for (const kx::BoardFamily& family : kx::kBoardFamilies) {
        std::string name(family.name);
        std::string pad(6 - name.size(), ' ');
        markers +=
            "  " + name + pad +
            (family.markerFile.empty() ? "none (what Kestrix assumes when it finds no marker)"
                                       : kx::toUtf8(family.markerFile)) +
            "\n";
        keys += "  " + name + pad +
                (family.driverKey.empty() ? "none" : kx::toUtf8(family.driverKey)) + "\n";
    }
    return "Lays out a new emulated device in the device folder: the root of its file system "
           "with a " +
           kx::toUtf8(kx::kWindowsFolder) +
           " folder, the marker file by which Kestrix recognises the board family, and a \"" +
           kx::toUtf8(kx::kStorageCardFolder) +
           "\" folder for the card.\n\nBoard families and their marker files, in the order in "
           "which Kestrix looks for them:\n" +
           markers +
           "\nThe registry holds the key of the family's Ethernet driver (unless --bare), saved "
           "once so that a restart keeps it:\n" +
           keys + "and the registry-saving program is installed as " +
           kx::toUtf8(kx::kRegistrySaverPath) +
           ".\n\nAn existing device is left alone unless --force is given; with --force its "
           "root and registry are removed and the device is laid out anew.";
}

// Joins the family names with ", ", using lastSeparator before the last one. For example, families
// A, B and C with " or " give "A, B or C". A single family gives just its name, and an empty table
// gives "".
std::string boardList(const char* lastSeparator) {
    std::string joined;
    for (size_t i = 0; i < kx::kBoardFamilies.size(); ++i) {
        joined += (i == 0                               ? ""
                   : i + 1 == kx::kBoardFamilies.size() ? lastSeparator
                                                        : ", ") +
                  std::string(kx::kBoardFamilies[i].name);
    }
    return joined;
}

namespace {

// Whether `name` is one of the files a device consists of, or one that its
// programs leave beside them.
bool isDeviceEntry(const std::string& name) {
    // The exact names a device folder holds, compared case-sensitively.
    for (const char* own : {"root", "objects", "registry.db", ".root.new"}) {
        if (name == own) {
            return true;
        }
    }
    // rfind(prefix, 0) == 0 is a starts-with test, so "registry.db-wal", "registry.db.bak" and
    // names beginning "font-metrics.cache" all count as device files.
    for (const char* prefix : {"registry.db-", "registry.db.", "font-metrics.cache"}) {
        if (name.rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

// The first entry of the folder that no device has, if any: --force then
// refuses, since it would lay a device out among someone's files.
std::optional<std::string> foreignEntry(const std::filesystem::path& folder) {
    // The error_code form yields no entries when the folder is missing or cannot be listed.
    // Nothing then counts as foreign, and layOutDevice decides what happens.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        std::string name = entry.path().filename().string();
        if (!isDeviceEntry(name)) {
            return name;
        }
    }
    return std::nullopt;
}

} // namespace

bool initDevice(ToolContext& ctx, const InitOptions& options, std::ostream& report) {
    // An unknown board is rejected before anything on disk is touched.
    const kx::BoardFamily* family = kx::findBoardFamily(options.board);
    if (!family) {
        usageError(ctx, "unknown board \"" + options.board + "\"; use one of " + boardList(", "));
        return false;
    }
    std::filesystem::path folder = ctx.deviceFolder();
    // The foreign-file check runs only for --force on a folder that is not already a device. A
    // real device is replaced by --force without it. Without --force, an existing device is caught
    // by the ERROR_ALREADY_EXISTS code below.
    if (options.force && !kx::Device(folder).isDevice()) {
        if (std::optional<std::string> foreign = foreignEntry(folder)) {
            usageError(ctx, "the folder " + folder.string() +
                                " is not an emulated device (it holds no registry.db) and holds "
                                "other files (" +
                                *foreign +
                                "); init --force replaces only a device, so nothing was "
                                "changed. Choose an empty folder or a device");
            return false;
        }
    }
    kx::Result<> laidOut =
        kx::layOutDevice(folder, {options.board, !options.noCard}, options.force);
    // Tested before the general failure so that an existing device gets a message pointing to
    // --force instead of the raw error.
    if (laidOut.code() == ERROR_ALREADY_EXISTS) {
        fail(ctx, "the folder " + folder.string() +
                      " already holds a device; nothing was changed. Use --force to lay it "
                      "out anew (its files and registry are removed)");
        return false;
    }
    if (!laidOut) {
        fail(ctx, laidOut.error());
        return false;
    }

    // The registry of the system image: the driver's key (unless --bare),
    // saved once so that a restart keeps it, and the registry-saving program.
    std::u16string driverKey(options.bare ? std::u16string_view() : family->driverKey);
    // KX_TRY returns the first failure, so a failed selectDevice stops initRegistry and the saver
    // install, and the failure is reported once below. initRegistry takes no folder, which is why
    // the device is selected first. With --bare the key list is empty.
    auto layOutRegistry = [&]() -> kx::Result<> {
        KX_TRY(kx::selectDevice(folder));
        std::vector<std::u16string> keys;
        if (!driverKey.empty()) {
            keys.push_back(driverKey);
        }
        KX_TRY(kx::initRegistry(keys, "kestrix-device init"));
        return kx::installRegistrySaver(folder, ownFolder() / "saveregs");
    };
    if (kx::Result<> laidOutRegistry = layOutRegistry(); !laidOutRegistry) {
        fail(ctx, "the device's registry could not be laid out: " + laidOutRegistry.error());
        return false;
    }

    // The report goes to the caller's stream, and runInit passes std::cout.
    report << "Created device " << folder.string() << ": board " << options.board << ", "
           << (family->markerFile.empty() ? std::string("no marker file")
                                          : "marker " + kx::toUtf8(family->markerFile))
           << ", " << (options.noCard ? "no storage card" : "storage card") << ", "
           << (driverKey.empty() ? std::string("no driver key")
                                 : "driver key " + kx::toUtf8(driverKey))
           << ", " << kx::toUtf8(kx::kRegistrySaverPath) << "\n";
    // True only once both the layout and the registry have succeeded. Every earlier return has
    // already reported its error through ctx.
    return true;
}

// The result is dropped because initDevice has already reported any failure through ctx.
void runInit(ToolContext& ctx, const InitOptions& options) {
    initDevice(ctx, options, std::cout);
}

} // namespace kxtool
