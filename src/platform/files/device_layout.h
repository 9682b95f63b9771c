// Laying out a new emulated device: the device folder, the root of its file
// system with the Windows folder and the board family's marker file, and the
// storage card folder (common/device_facts.h).
//
// It does not touch the registry beyond removing an old one when a device is
// replaced: the registry's part of a new device is laid out by the registry's
// own code.
#pragma once

#include <filesystem>
#include <string>

#include "common/device_facts.h"
#include "common/result.h"

namespace kx {

struct DeviceLayout {
    std::string board = std::string(kDefaultBoard);
    bool storageCard = true;
};

// Lays out the folder as a new device. When it already holds a device (a
// root or a registry), replace says whether the old root and registry are
// removed first; otherwise it fails with ERROR_ALREADY_EXISTS and nothing
// changes. The new root is built beside the old one and swapped in at the
// end, so a failure leaves the old device as it was. An unknown board fails
// with ERROR_INVALID_PARAMETER; a host that refuses, with a message naming
// the path.
Result<> layOutDevice(const std::filesystem::path& folder, const DeviceLayout& layout,
                      bool replace);

// The family whose marker file the current device holds, looked for as the
// program looks for them (common/device_facts.h); the default family when
// none is there.
const BoardFamily& detectBoardFamily();

} // namespace kx
