// kestrix-device init: lays out a new emulated device.
#include <iostream>

#include "commands.h"
#include "common/utf.h"
#include "files/device_layout.h"
#include "registry/registry_admin.h"
#include "registry/registry_saver.h"

namespace kxtool {

namespace {

// The key in which the family's Ethernet driver keeps its settings, as the
// family's system image holds it; empty for RDX, whose image has none.
std::u16string driverKeyOf(const std::string& board) {
    if (board == "2410") {
        return u"HKEY_LOCAL_MACHINE\\Drivers\\CS8900";
    }
    if (board == "2450") {
        return u"HKEY_LOCAL_MACHINE\\Comm\\SMSC91181";
    }
    if (board == "RDM") {
        return u"HKEY_LOCAL_MACHINE\\Comm\\EMACB1\\Parms";
    }
    return u"";
}

std::filesystem::path saverBinary() {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "saveregs";
}

std::string joinedBoardNames() {
    std::string joined;
    for (const std::string& name : kx::boardNames()) {
        joined += (joined.empty() ? "" : ", ") + name;
    }
    return joined;
}

} // namespace

bool initDevice(ToolContext& ctx, const InitOptions& options, std::ostream& report) {
    if (!kx::isBoardName(options.board)) {
        fail(ctx, "unknown board \"" + options.board + "\"; use one of " + joinedBoardNames());
        return false;
    }
    std::filesystem::path folder = ctx.deviceFolder();
    kx::DeviceLayout layout{options.board, !options.noCard};
    try {
        kx::layOutDevice(folder, layout, options.force);
    } catch (const kx::DeviceExistsError&) {
        fail(ctx, "the folder " + folder.string() +
                      " already holds a device; nothing was changed. Use --force to lay it "
                      "out anew (its files and registry are removed)");
        return false;
    } catch (const std::exception& e) {
        fail(ctx, e.what());
        return false;
    }

    // The registry of the system image: the driver's key (unless --bare),
    // saved once so that a restart keeps it, and the registry-saving program.
    std::u16string driverKey = driverKeyOf(options.board);
    try {
        kx::selectDevice(folder);
        std::vector<std::u16string> keys;
        if (!options.bare && !driverKey.empty()) {
            keys.push_back(driverKey);
        }
        kx::initRegistry(keys, "kestrix-device init");
        kx::installRegistrySaver(folder, saverBinary());
    } catch (const std::exception& e) {
        fail(ctx, std::string("the device's registry could not be laid out: ") + e.what());
        return false;
    }

    std::u16string marker = kx::boardMarkerPath(options.board);
    report << "Created device " << folder.string() << ": board " << options.board << ", "
           << (marker.empty() ? std::string("no marker file") : "marker " + kx::toUtf8(marker))
           << ", " << (options.noCard ? "no storage card" : "storage card") << ", "
           << (options.bare || driverKey.empty() ? std::string("no driver key")
                                                 : "driver key " + kx::toUtf8(driverKey))
           << ", Windows\\SaveRegs.exe\n";
    return true;
}

void runInit(ToolContext& ctx, const InitOptions& options) {
    initDevice(ctx, options, std::cout);
}

} // namespace kxtool
