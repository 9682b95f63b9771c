// kestrix-device reboot: what a restart does to the emulated device.
#include <iostream>

#include "commands.h"
#include "registry/registry_admin.h"

namespace kxtool {

void runReboot(ToolContext& ctx) {
    if (!requireDevice(ctx)) {
        return;
    }
    try {
        kx::selectDevice(ctx.deviceFolder());
        std::filesystem::path damaged;
        auto last = kx::restartRegistry(&damaged);
        if (!damaged.empty()) {
            std::cout << "the registry database was damaged: it was rebuilt from the last "
                         "saved registry, and the damaged file was kept as "
                      << damaged.string() << "\n";
        }
        std::cout << "rebooted " << ctx.deviceFolder().string() << ": ";
        if (!last) {
            std::cout << "the registry was never saved, so the live registry is now empty\n";
        } else {
            std::cout << "the live registry is the one saved at " << last->time << " by "
                      << last->program << "\n";
        }
    } catch (const std::exception& e) {
        fail(ctx, describeError(e));
    }
}

} // namespace kxtool
