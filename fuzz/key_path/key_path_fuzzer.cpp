// Registry key paths and value names: the splitting and checking that every
// registry service and the device tool's key arguments go through, then the
// services themselves, creating and opening the key in a scratch registry.
//
// Promises checked:
//  * an accepted path splits into names that are not empty, not too long,
//    hold no backslash and come back from storage unchanged, and joining them
//    again gives the same names; a full path keeps its root the same way;
//  * RegCreateKeyExW accepts exactly the relative paths that split, and the
//    key it made opens again by the same path and by the path in other case;
//  * a registry holding the key can be exported, unless a name holds a line
//    break, which a registry file cannot carry: then the export says so.
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/utf.h"
#include "fuzz_check.h"
#include "input_text.h"
#include "registry/key_path.h"
#include "registry/reg_file_writer.h"
#include "registry/registry_admin.h"
#include "scratch_device.h"

namespace {

using Names = std::vector<std::u16string>;

std::u16string join(const Names& names) {
    std::u16string joined;
    for (const auto& name : names) {
        joined += (joined.empty() ? u"" : u"\\") + name;
    }
    return joined;
}

std::optional<Names> split(std::u16string_view path) {
    kx::Result<Names> names = kx::splitKeyPath(path);
    if (!names) {
        FUZZ_CHECK(names.code() == ERROR_INVALID_PARAMETER, names.error());
        return std::nullopt;
    }
    return names.value();
}

bool storable(std::u16string_view name) {
    return kx::fromUtf8(kx::toUtf8(name)) == name;
}

void checkSplitting(std::u16string_view path) {
    if (const std::optional<Names> names = split(path)) {
        for (const auto& name : *names) {
            FUZZ_CHECK(!name.empty() && name.size() <= kx::kMaxKeyNameLength);
            FUZZ_CHECK(name.find(u'\\') == name.npos && storable(name));
        }
        const std::optional<Names> again = split(join(*names));
        FUZZ_CHECK(again && *again == *names, "the joined names split differently");
    }
    for (bool allowShort : {false, true}) {
        kx::Result<kx::FullKeyPath> split = kx::splitFullKeyPath(path, allowShort);
        if (!split) {
            FUZZ_CHECK(split.code() == ERROR_INVALID_PARAMETER, split.error());
            continue;
        }
        const auto& [root, names] = split.value();
        FUZZ_CHECK(root >= kx::kRootClassesRoot && root <= kx::kLastRootId);
        std::u16string full(kx::rootName(root));
        if (!names.empty()) {
            full += u"\\" + join(names);
        }
        kx::Result<kx::FullKeyPath> again = kx::splitFullKeyPath(full);
        FUZZ_CHECK(again && again->root == root && again->names == names,
                   "the full path written again splits differently");
    }
    if (kx::Result<> checked = kx::checkValueName(path); checked) {
        FUZZ_CHECK(path.size() <= kx::kMaxValueNameLength && storable(path));
    } else {
        FUZZ_CHECK(checked.code() == ERROR_INVALID_PARAMETER, checked.error());
    }
}

void checkServices(const std::u16string& path) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    const LONG created = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, 0,
                                         nullptr, &key, &disposition);
    // A subkey path that starts with a backslash is refused, as on the target.
    const bool relative = path.empty() || path.front() != u'\\';
    FUZZ_CHECK((created == ERROR_SUCCESS) == (relative && split(path).has_value()),
               "RegCreateKeyExW returned " + std::to_string(created));
    if (created != ERROR_SUCCESS) {
        return;
    }
    FUZZ_CHECK(disposition == REG_CREATED_NEW_KEY || disposition == REG_OPENED_EXISTING_KEY);
    RegCloseKey(key);
    for (const std::u16string& spelling : {path, kx::foldedCopy(path)}) {
        HKEY opened = nullptr;
        const LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, spelling.c_str(), 0, 0, &opened);
        FUZZ_CHECK(rc == ERROR_SUCCESS, "the key made does not open: " + std::to_string(rc));
        RegCloseKey(opened);
    }
    // A registry file cannot carry a name with a line break: the export
    // refuses exactly those, with an error that says so.
    const bool lineBreak = path.find_first_of(u"\r\n") != path.npos;
    kx::Result<std::vector<kx::RegistryKey>> keys = kx::listRegistry();
    FUZZ_CHECK(keys, "the registry cannot be listed: " + keys.error());
    kx::Result<std::string> exported = kx::formatRegFile(keys.value());
    if (exported) {
        FUZZ_CHECK(!lineBreak, "a key name with a line break was exported");
    } else {
        FUZZ_CHECK(lineBreak && exported.error().find("line break") != std::string::npos,
                   "the key made cannot be exported: " + exported.error());
    }
    kx::Result<std::optional<kx::SaveRun>> emptied =
        kx::importRegistry({}, kx::ImportMode::Replace);
    FUZZ_CHECK(emptied, "the registry cannot be emptied: " + emptied.error());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static kxfuzz::ScratchDevice device;
    static bool withRegistry = kx::createRegistry(device.folder()).ok();
    (void)withRegistry;
    for (const std::u16string& text : kxfuzz::textViews(data, size)) {
        checkSplitting(text);
        checkServices(kxfuzz::untilNul(text));
    }
    return 0;
}
