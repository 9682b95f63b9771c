// kestrix-device reboot: what a restart does to the emulated device.
#include <iostream>

#include "commands.h"
#include "registry/registry_admin.h"

namespace kxtool {

// A failed selectDevice is wrapped as a failed RestartedRegistry, so a single check reports either
// error. restartRegistry runs only on a selected device.
void runReboot(ToolContext& ctx) {
    if (!requireDevice(ctx)) {
        return;
    }
    kx::Result<> selected = kx::selectDevice(ctx.deviceFolder());
    kx::Result<kx::RestartedRegistry> restarted =
        selected ? kx::restartRegistry() : kx::Result<kx::RestartedRegistry>(kx::Failure(selected));
    if (!restarted) {
        fail(ctx, restarted.error());
        return;
    }
    // A non-empty path means the database was damaged and then rebuilt from the last save.
    if (!restarted->damagedKeptAs.empty()) {
        std::cout << "the registry database was damaged: it was rebuilt from the last "
                     "saved registry, and the damaged file was kept as "
                  << restarted->damagedKeptAs.string() << "\n";
    }
    std::cout << "rebooted " << ctx.deviceFolder().string() << ": ";
    const std::optional<kx::SaveRun>& last = restarted->lastSave;
    // With no save on record, the restart leaves the live registry empty.
    if (!last) {
        std::cout << "the registry was never saved, so the live registry is now empty\n";
    } else {
        std::cout << "the live registry is the one saved at " << last->time << " by "
                  << last->program << "\n";
    }
}

} // namespace kxtool
