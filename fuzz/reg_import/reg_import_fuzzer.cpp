// Registry files as `kestrix-device reg import` reads and applies them: the
// bytes of a file (UTF-16LE with byte-order mark, or UTF-8) through the
// reader, then into the live registry of a scratch device.
//
// Promises checked:
//  * the same text reads the same in both encodings;
//  * a refused file (by the reader or by the import) leaves the registry
//    exactly as it was;
//  * whatever an import accepted can be exported, and importing that export
//    in place of the registry gives the same registry and the same export.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/utf.h"
#include "fuzz_check.h"
#include "registry/reg_file.h"
#include "registry/registry_admin.h"
#include "registry/registry_error.h"
#include "scratch_device.h"

namespace {

using kx::RegistryChange;
using kx::RegistryKey;

// What every input is imported into: a device's driver keys and a value of
// each common kind.
constexpr std::string_view kBaseline = "Windows Registry Editor Version 5.00\n"
                                       "\n"
                                       "[HKEY_LOCAL_MACHINE\\Comm\\EMACB1\\Parms]\n"
                                       "\"NetworkAddress\"=\"02-7D-E3-00-00-00\"\n"
                                       "[HKEY_LOCAL_MACHINE\\Comm\\SMSC91181]\n"
                                       "\"MACADD\"=hex:02,7d,e3,00,00,00\n"
                                       "@=\"default\"\n"
                                       "[HKEY_LOCAL_MACHINE\\Drivers\\CS8900]\n"
                                       "\"Count\"=dword:00000001\n"
                                       "\"Multi\"=hex(7):61,00,00,00,00,00\n"
                                       "[HKEY_CURRENT_USER\\Software\\Empty]\n";

struct Parsed {
    std::optional<std::vector<RegistryChange>> changes;
    std::string error;
};

Parsed parse(std::string_view bytes) {
    Parsed p;
    try {
        p.changes = kx::parseRegFile(bytes);
    } catch (const kx::RegFileError& e) {
        p.error = e.what();
    }
    return p;
}

bool sameChanges(const std::vector<RegistryChange>& a, const std::vector<RegistryChange>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].kind != b[i].kind || a[i].keyPath != b[i].keyPath || a[i].line != b[i].line ||
            a[i].value.name != b[i].value.name || a[i].value.type != b[i].value.type ||
            a[i].value.data != b[i].value.data) {
            return false;
        }
    }
    return true;
}

// The first difference between two listings, or "" when they are the same.
std::string difference(const std::vector<RegistryKey>& a, const std::vector<RegistryKey>& b) {
    if (a.size() != b.size()) {
        return std::to_string(a.size()) + " keys against " + std::to_string(b.size());
    }
    for (size_t k = 0; k < a.size(); ++k) {
        const std::string key = kx::toUtf8(a[k].path);
        if (a[k].path != b[k].path) {
            return "key " + key + " against " + kx::toUtf8(b[k].path);
        }
        if (a[k].values.size() != b[k].values.size()) {
            return "key " + key + " has a different number of values";
        }
        for (size_t v = 0; v < a[k].values.size(); ++v) {
            const auto& x = a[k].values[v];
            const auto& y = b[k].values[v];
            if (x.name != y.name || x.type != y.type || x.data != y.data) {
                return "key " + key + " value \"" + kx::toUtf8(x.name) + "\" differs";
            }
        }
    }
    return "";
}

std::string utf16File(std::u16string_view text) {
    std::string out = "\xFF\xFE";
    for (char16_t c : text) {
        out += char(c & 0xFF);
        out += char(c >> 8);
    }
    return out;
}

// The same text in the other encoding, when the input is readable text that
// both encodings carry unchanged.
std::optional<std::string> otherEncoding(std::string_view bytes) {
    const bool utf16 = bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE;
    const bool bigEndian =
        bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFE && uint8_t(bytes[1]) == 0xFF;
    if (bigEndian) {
        return std::nullopt;
    }
    if (utf16) {
        if (bytes.size() % 2 != 0) {
            return std::nullopt;
        }
        std::u16string text;
        for (size_t i = 2; i < bytes.size(); i += 2) {
            text += char16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8));
        }
        // A second byte-order mark would become the UTF-8 one and be skipped.
        if ((!text.empty() && text.front() == u'\xFEFF') ||
            kx::fromUtf8(kx::toUtf8(text)) != text) {
            return std::nullopt;
        }
        return kx::toUtf8(text);
    }
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        bytes.remove_prefix(3);
    }
    std::u16string text = kx::fromUtf8(bytes);
    if (kx::toUtf8(text) != bytes) {
        return std::nullopt;
    }
    return utf16File(text);
}

struct Fixture {
    kxfuzz::ScratchDevice device;
    std::vector<RegistryChange> baseline;
    std::vector<RegistryKey> baselineKeys;

    Fixture() {
        kx::selectDevice(device.folder());
        baseline = kx::parseRegFile(kBaseline);
        kx::importRegistry(baseline, kx::ImportMode::Replace);
        baselineKeys = kx::listRegistry();
    }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

void checkUnchanged(const Fixture& f, const std::string& why) {
    const std::string diff = difference(kx::listRegistry(), f.baselineKeys);
    FUZZ_CHECK(diff.empty(), "a refused file changed the registry (" + why + "): " + diff);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fixture& f = fixture();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const Parsed parsed = parse(bytes);
    if (std::optional<std::string> other = otherEncoding(bytes)) {
        const Parsed again = parse(*other);
        FUZZ_CHECK(parsed.changes.has_value() == again.changes.has_value(),
                   "one encoding is read, the other refused: " + parsed.error + again.error);
        if (parsed.changes) {
            FUZZ_CHECK(sameChanges(*parsed.changes, *again.changes),
                       "the two encodings read differently");
        } else {
            FUZZ_CHECK(parsed.error == again.error, parsed.error + " | " + again.error);
        }
    }
    if (!parsed.changes) {
        checkUnchanged(f, parsed.error);
        return 0;
    }

    try {
        kx::importRegistry(*parsed.changes, kx::ImportMode::Merge);
    } catch (const kx::RegistryError& e) {
        checkUnchanged(f, e.what());
        return 0;
    }

    const std::vector<RegistryKey> imported = kx::listRegistry();
    std::string exported;
    try {
        exported = kx::formatRegFile(imported);
    } catch (const kx::RegistryError& e) {
        FUZZ_FAIL(std::string("the import accepted what export refuses: ") + e.what());
    }
    const Parsed reread = parse(exported);
    FUZZ_CHECK(reread.changes.has_value(), "the export cannot be read back: " + reread.error);
    kx::importRegistry(*reread.changes, kx::ImportMode::Replace);
    const std::vector<RegistryKey> copy = kx::listRegistry();
    const std::string diff = difference(copy, imported);
    FUZZ_CHECK(diff.empty(), "import of the export gives another registry: " + diff);
    FUZZ_CHECK(kx::formatRegFile(copy) == exported, "the second export differs from the first");

    kx::importRegistry(f.baseline, kx::ImportMode::Replace);
    return 0;
}
