// The Ethernet address of a device as Kestrix leaves it: the board family
// the program detects, the driver value it writes, that value in the live
// registry and in the saved one (what a restart keeps), and the digits of
// the last closed dialog. Also the addresses a person gives on the command
// line. `address`, `set` and `reg saves` share these.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/device_facts.h"
#include "common/result.h"
#include "registry/registry_tree.h"

namespace kxtool {

using MacAddress = std::array<uint8_t, 6>;

// "02-7D-E3-1A-2B-3C".
std::string formatAddress(const MacAddress& address);

// An address as a person gives it: 02-7D-E3-1A-2B-3C, 02:7d:e3:1a:2b:3c or
// the last three bytes alone (1A2B3C). Any other prefix than the one
// Kestrix writes, or any other form, is refused with a message that names
// the text.
kx::Result<MacAddress> parseGivenAddress(const std::string& text);

// What one stored driver value holds: the address, or what is wrong with it
// (the key or value missing, a wrong type or size, text that is not an
// address). `key` is null when the key is missing, `value` when the value is.
struct StoredAddress {
    std::optional<MacAddress> address;
    std::vector<std::string> problems;
};
StoredAddress decodeStoredAddress(const kx::BoardFamily& family, const kx::RegistryKey* key,
                                  const kx::RegistryValue* value);

struct DeviceAddress {
    const kx::BoardFamily* board = nullptr;
    std::u16string markerFile; // as the program finds it; empty for none
    bool settable = false;     // false for the family the program refuses
    std::optional<MacAddress> live;
    std::optional<MacAddress> saved;
    // Whether a restart would leave the driver value as it is.
    bool agree = true;
    // The six characters the next run starts with; none when the file is
    // missing or not an entry.
    std::optional<std::string> lastEntry;
    std::vector<std::string> problems; // each says which copy or file
};

// Reads it all from the device folder (which must be a laid-out device; the
// caller checks). Registry failures are returned as failures.
kx::Result<DeviceAddress> readDeviceAddress(const std::filesystem::path& folder);

// What each save of the current device's registry stored of the driver's
// address, by save id: the address, or the value and what is wrong with it
// ("MACADD holds 5 bytes, not 6"); several families' values are joined by
// "; ". A save that stored none has no entry.
kx::Result<std::map<int64_t, std::string>> recordedAddresses();

} // namespace kxtool
