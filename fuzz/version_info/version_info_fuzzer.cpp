// Version resources: the bytes of an RT_VERSION resource through the
// version reader.
//
// Promises checked: an accepted resource written out again reads the same;
// every string it lists is found by name in its table.
#include <cstdint>
#include <span>

#include "common/utf.h"
#include "fuzz_check.h"
#include "resource_writer.h"
#include "resources/version_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto parsed = kx::parseVersionInfo(std::span<const uint8_t>(data, size));
    if (!parsed) {
        return 0;
    }
    const kx::VersionInfo& info = parsed.value();
    for (const kx::VersionStringTable& table : info.stringTables) {
        for (const auto& [name, value] : table.strings) {
            FUZZ_CHECK(info.findString(name, table.key).has_value(),
                       "\"" + kx::toUtf8(name) + "\" is not found in its table");
        }
    }
    const auto copy = kxfuzz::writeVersionInfo(info);
    if (!copy) {
        return 0; // longer than a block can be; the input held it in fewer bytes
    }
    const auto reread = kx::parseVersionInfo(*copy);
    FUZZ_CHECK(reread.ok(), "the resource written again is refused: " + reread.error());
    FUZZ_CHECK(kxfuzz::sameVersion(info, reread.value()));
    return 0;
}
