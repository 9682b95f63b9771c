// kestrix-device info: what the tool runs and on what. The program's version
// comes from its version resource, which this tool carries as the program
// does: both are built from the same resource script.
#include <cstdio>
#include <iostream>

#include "commands.h"
#include "common/device.h"
#include "common/utf.h"
#include "files/device_layout.h"
#include "files/device_path.h"
#include "registry/registry_admin.h"
#include "resources/resource_module.h"

namespace kxtool {

namespace {

namespace fs = std::filesystem;

void line(const std::string& label, const std::string& value) {
    std::cout << label << std::string(label.size() < 20 ? 20 - label.size() : 1, ' ') << value
              << "\n";
}

std::string dotted(uint32_t high, uint32_t low) {
    return std::to_string(high >> 16) + "." + std::to_string(high & 0xFFFF) + "." +
           std::to_string(low >> 16) + "." + std::to_string(low & 0xFFFF);
}

std::string hex4(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

// The version resource: the numbers of the fixed part, then every string
// table and the translations, as stored.
void showVersion(ToolContext& ctx) {
    auto version = kx::ResourceModule::current().findVersion();
    if (!version) {
        fail(ctx, "the program's version resource cannot be read: " + version.error());
        return;
    }
    if (version->fixed) {
        line("Kestrix",
             dotted(version->fixed->dwFileVersionMS, version->fixed->dwFileVersionLS) +
                 " (product " +
                 dotted(version->fixed->dwProductVersionMS, version->fixed->dwProductVersionLS) +
                 ")");
    }
    for (const kx::VersionStringTable& table : version->stringTables) {
        for (const auto& [name, value] : table.strings) {
            line("  " + kx::toUtf8(name), kx::toUtf8(value));
        }
    }
    for (const kx::VersionTranslation& translation : version->translations) {
        line("  Translation", "language 0x" + hex4(translation.language) + ", code page " +
                                  std::to_string(translation.codePage));
    }
}

// The path, and what it means that it is not there.
std::string present(const fs::path& path, const char* whenMissing = "missing") {
    std::error_code ec;
    return fs::exists(path, ec) ? path.string() : path.string() + " (" + whenMissing + ")";
}

// The device: its folder, the board family the program would detect, and
// the files it keeps. A folder that is no device is a usage error, a device
// whose registry cannot be read a failure.
void showDevice(ToolContext& ctx, const fs::path& folder) {
    kx::Device device(folder);
    if (!device.isDevice()) {
        line("device", folder.string() + " (no emulated device here)");
        requireDevice(ctx);
        return;
    }
    line("device", folder.string());
    kx::setCurrentDevice(folder);
    const kx::BoardFamily& family = kx::detectBoardFamily();
    line("  board",
         std::string(family.name) + (family.markerFile.empty()
                                         ? " (no marker file found)"
                                         : " (marker file " + kx::toUtf8(family.markerFile) + ")"));
    line("  root", device.rootDir().string());
    kx::Result<kx::ResolvedPath> card =
        kx::resolveDevicePath(kx::kStorageCardFolder, device.rootDir());
    line("  storage card", card && card->exists ? card->hostPath().string()
                                                : kx::toUtf8(kx::kStorageCardFolder) + " (none)");
    kx::Result<kx::ResolvedPath> saver =
        kx::resolveDevicePath(kx::kRegistrySaverPath, device.rootDir());
    line("  saving program", saver && saver->exists
                                 ? saver->hostPath().string()
                                 : kx::toUtf8(kx::kRegistrySaverPath) +
                                       " (missing: a Save's changes are lost at the next reboot)");
    kx::Result<> selected = kx::selectDevice(folder);
    kx::Result<std::vector<kx::SaveRun>> saves =
        selected ? kx::saveRuns() : kx::Result<std::vector<kx::SaveRun>>(kx::Failure(selected));
    if (saves) {
        size_t count = saves->size();
        line("  registry", device.registryFile().string() + " (saved " + std::to_string(count) +
                               (count == 1 ? " time)" : " times)"));
    } else {
        line("  registry", device.registryFile().string() + " (cannot be read)");
        fail(ctx, saves.error());
    }
    line("  font cache", present(device.fontMetricsFile(), "made by the first run"));
    line("  named mutexes", present(device.objectsDir(), "made by the first run"));
}

} // namespace

std::string versionText() {
    auto version = kx::ResourceModule::current().findVersion();
    std::string number = version && version->fixed ? dotted(version->fixed->dwFileVersionMS,
                                                            version->fixed->dwFileVersionLS)
                                                   : "unknown";
    return "kestrix-device " + number;
}

void runInfo(ToolContext& ctx) {
    showVersion(ctx);
    line("program", present(programPath()));
    std::error_code ec;
    line("window program", fs::exists(windowProgramPath(), ec)
                               ? windowProgramPath().string()
                               : "none (this installation runs no window)");
    line("registry saver", present(ownFolder() / "saveregs"));
    showDevice(ctx, ctx.deviceFolder());
}

} // namespace kxtool
