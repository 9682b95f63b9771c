// Registry files as `kestrix-device reg import` reads and applies them: the
// bytes of a file (UTF-16LE, UTF-8 or the 8-bit text of REGEDIT4) through the
// reader, then into the live registry of a scratch device.
//
// Promises checked:
//  * the same text reads the same in UTF-16LE and in UTF-8;
//  * a refused file (by the reader or by the import) leaves the registry
//    exactly as it was;
//  * whatever an import accepted can be exported in both encodings, and
//    importing either export in place of the registry gives the same
//    registry and the same export again.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/utf.h"
#include "fuzz_check.h"
#include "registry/reg_file_encoding.h"
#include "registry/reg_file_reader.h"
#include "registry/reg_file_writer.h"
#include "registry/registry_admin.h"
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
    std::optional<kx::RegFileContents> contents;
    std::string error;
};

Parsed parse(std::string_view bytes) {
    Parsed p;
    kx::Result<kx::RegFileContents> read = kx::parseRegFile(bytes);
    if (read) {
        p.contents = std::move(read.value());
    } else {
        p.error = read.error();
    }
    return p;
}

// Imports `bytes` into the live registry as the device tool does, read
// while applied, `piece` bytes at a time.
kx::Result<std::optional<kx::SaveRun>> importInPieces(std::string_view bytes, size_t piece) {
    size_t offset = 0;
    std::unique_ptr<kx::RegFileReader> reader;
    return kx::importRegistryFrom(
        [&]() -> kx::RegistryChangeSource {
            offset = 0;
            reader = std::make_unique<kx::RegFileReader>([&](char* buffer, size_t size) {
                size_t n = std::min({size, piece, bytes.size() - offset});
                std::copy_n(bytes.data() + offset, n, buffer);
                offset += n;
                return kx::Result<size_t>::success(n);
            });
            return [&](RegistryChange& change) { return reader->next(change); };
        },
        kx::ImportMode::Merge);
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

// The same text in the other encoding, each with its byte-order mark (so
// that 8-bit REGEDIT4 text is not guessed): UTF-8 for a UTF-16 file whose text
// UTF-8 carries, UTF-16LE for any other file that decodes.
std::optional<std::string> otherEncoding(std::string_view bytes) {
    kx::Result<kx::RegFileText> read = kx::decodeRegFile(bytes);
    if (!read) {
        return std::nullopt;
    }
    const kx::RegFileText& decoded = read.value();
    if (decoded.charset == kx::RegFileCharset::Utf16Le) {
        if (kx::fromUtf8(kx::toUtf8(decoded.text)) != decoded.text) {
            return std::nullopt;
        }
        return "\xEF\xBB\xBF" + kx::toUtf8(decoded.text);
    }
    if (!decoded.text.empty() && decoded.text.front() == u'\0') {
        return std::nullopt; // FF FE 00 00 is the byte-order mark of UTF-32
    }
    std::string out(kx::byteOrderMark(kx::RegFileEncoding::Utf16));
    for (char16_t c : decoded.text) {
        out += char(c & 0xFF);
        out += char(c >> 8);
    }
    return out;
}

struct Fixture {
    kxfuzz::ScratchDevice device;
    std::vector<RegistryChange> baseline;
    std::vector<RegistryKey> baselineKeys;

    Fixture() {
        kxfuzz::mustSucceed(kx::createRegistry(device.folder()), "the registry is made");
        kxfuzz::mustSucceed(kx::selectDevice(device.folder()), "the device is selected");
        baseline = kx::parseRegFile(kBaseline).value().changes;
        kxfuzz::mustSucceed(kx::importRegistry(baseline, kx::ImportMode::Replace),
                            "the baseline is imported");
        baselineKeys = kxfuzz::mustSucceed(kx::listRegistry(), "the registry is listed");
    }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

void checkUnchanged(const Fixture& f, const std::string& why) {
    const std::string diff = difference(
        kxfuzz::mustSucceed(kx::listRegistry(), "the registry is listed"), f.baselineKeys);
    FUZZ_CHECK(diff.empty(), "a refused file changed the registry (" + why + "): " + diff);
}

void checkEncodingsAgree(std::string_view bytes, const Parsed& parsed) {
    const std::optional<std::string> other = otherEncoding(bytes);
    if (!other) {
        return;
    }
    const Parsed again = parse(*other);
    FUZZ_CHECK(parsed.contents.has_value() == again.contents.has_value(),
               "one encoding is read, the other refused: " + parsed.error + again.error);
    if (parsed.contents) {
        FUZZ_CHECK(parsed.contents->version == again.contents->version &&
                       sameChanges(parsed.contents->changes, again.contents->changes),
                   "the two encodings read differently");
    } else {
        FUZZ_CHECK(parsed.error == again.error, parsed.error + " | " + again.error);
    }
}

// Exports the registry in one encoding, imports that in its place, and
// checks that nothing changed.
void checkRoundTrip(const std::vector<RegistryKey>& imported, kx::RegFileEncoding encoding) {
    const std::string exported = kxfuzz::mustSucceed(kx::formatRegFile(imported, encoding),
                                                     "the export takes what the import accepted");
    const Parsed reread = parse(exported);
    FUZZ_CHECK(reread.contents.has_value(), "the export cannot be read back: " + reread.error);
    kxfuzz::mustSucceed(kx::importRegistry(reread.contents->changes, kx::ImportMode::Replace),
                        "the export is imported");
    const std::vector<RegistryKey> copy =
        kxfuzz::mustSucceed(kx::listRegistry(), "the registry is listed");
    const std::string diff = difference(copy, imported);
    FUZZ_CHECK(diff.empty(), "import of the export gives another registry: " + diff);
    FUZZ_CHECK(kxfuzz::mustSucceed(kx::formatRegFile(copy, encoding), "the copy is exported") ==
                   exported,
               "the second export differs from the first");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fixture& f = fixture();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const Parsed parsed = parse(bytes);
    checkEncodingsAgree(bytes, parsed);
    // Read while applied, in pieces of 1 to 7 bytes: the same verdict, and
    // a refused file changes nothing.
    const size_t piece = size == 0 ? 1 : data[size - 1] % 7 + 1;
    const kx::Result<std::optional<kx::SaveRun>> streamed = importInPieces(bytes, piece);
    if (!parsed.contents) {
        FUZZ_CHECK(!streamed.ok() && streamed.error() == parsed.error,
                   "read in pieces of " + std::to_string(piece) + ": " +
                       (streamed.ok() ? std::string("accepted") : streamed.error()) + " | " +
                       parsed.error);
        checkUnchanged(f, parsed.error);
        return 0;
    }
    if (!streamed) {
        checkUnchanged(f, streamed.error());
        return 0;
    }
    const std::vector<RegistryKey> imported =
        kxfuzz::mustSucceed(kx::listRegistry(), "the registry is listed");
    checkRoundTrip(imported, kx::RegFileEncoding::Utf8);
    checkRoundTrip(imported, kx::RegFileEncoding::Utf16);

    kxfuzz::mustSucceed(kx::importRegistry(f.baseline, kx::ImportMode::Replace),
                        "the baseline is imported again");
    return 0;
}
