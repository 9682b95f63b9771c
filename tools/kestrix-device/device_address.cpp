/*
 * Converts Ethernet addresses between the forms a person types, the form the driver value stores
 * and the dashed display form, and reads a device's whole address state. hexValue and hexBytes
 * parse digits both for typed text and for stored text. decodeStoredAddress checks one stored
 * value against its board family's type and size, and reports each fault as a line of text rather
 * than as a failure. readDeviceAddress selects the device, decodes the live and saved copies and
 * adds the last entry file. recordedAddresses decodes the same value out of every registry save.
 */
#include "device_address.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>

#include "common/device.h"
#include "common/utf.h"
#include "files/device_layout.h"
#include "files/device_path.h"
#include "registry/registry_admin.h"
#include "registry/registry_copies.h"

namespace kxtool {

namespace {

// Gives 0 to 15 for a hex digit in either case and -1 otherwise; the cast through unsigned char
// keeps toupper defined for bytes above 0x7F.
int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = char(std::toupper(static_cast<unsigned char>(c)));
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// The bytes of "1A2B3C" or of pairs joined by `separator`; nothing when
// the text is not that.
std::optional<std::vector<uint8_t>> hexBytes(const std::string& text, size_t count,
                                             char separator) {
    // The length is fixed first: six bytes with a separator need 17 characters (6*3-1) and without
    // one need 12, so text of any other length fails before a digit is read.
    size_t expected = separator ? count * 3 - 1 : count * 2;
    if (text.size() != expected) {
        return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    size_t step = separator ? 3 : 2;
    for (size_t i = 0; i < count; ++i) {
        size_t at = i * step;
        // Byte i starts at i*step; with a separator, the character just before it must be that
        // separator. For "1A-2B", byte 1 starts at 3, so text[2] must be '-'.
        if (separator && i > 0 && text[at - 1] != separator) {
            return std::nullopt;
        }
        int high = hexValue(text[at]);
        int low = hexValue(text[at + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes.push_back(uint8_t(high << 4 | low));
    }
    return bytes;
}

// Formats the prefix bytes into an otherwise zero address and keeps the first 8 characters: the
// three prefix pairs with their two dashes.
std::string prefixText() {
    MacAddress prefix{};
    std::copy(kx::kAddressPrefix.begin(), kx::kAddressPrefix.end(), prefix.begin());
    return formatAddress(prefix).substr(0, 8);
}

// Text shown back to a person: control characters as '?'.
std::string printable(std::u16string_view text) {
    // Works per UTF-16 unit before converting, so C0 controls and DEL become '?' while every other
    // character, non-ASCII included, passes through.
    std::u16string shown(text);
    for (char16_t& c : shown) {
        if (c < 0x20 || c == 0x7F) {
            c = u'?';
        }
    }
    return kx::toUtf8(shown);
}

// Names the common registry types for messages; any other type is shown by its number.
std::string typeName(DWORD type) {
    switch (type) {
    case REG_SZ:
        return "REG_SZ";
    case REG_BINARY:
        return "REG_BINARY";
    case REG_DWORD:
        return "REG_DWORD";
    case REG_EXPAND_SZ:
        return "REG_EXPAND_SZ";
    case REG_MULTI_SZ:
        return "REG_MULTI_SZ";
    default:
        return "type " + std::to_string(type);
    }
}

// Linear search, compared without case as registry names are; if two keys differ only in case, the
// first one wins.
const kx::RegistryKey* findKey(const std::vector<kx::RegistryKey>& keys, std::u16string_view path) {
    for (const kx::RegistryKey& key : keys) {
        if (kx::equalsNoCase(key.path, path)) {
            return &key;
        }
    }
    return nullptr;
}

const kx::RegistryValue* findValue(const kx::RegistryKey* key, std::u16string_view name) {
    if (!key) {
        return nullptr;
    }
    for (const kx::RegistryValue& value : key->values) {
        if (kx::equalsNoCase(value.name, name)) {
            return &value;
        }
    }
    return nullptr;
}

// Two missing values agree and one missing value does not; present values must match in type and
// in every data byte.
bool sameValue(const kx::RegistryValue* a, const kx::RegistryValue* b) {
    if (!a || !b) {
        return a == b;
    }
    return a->type == b->type && a->data == b->data;
}

// The entry as the program reads it: UTF-16LE code units up to the first
// zero one; an entry when that is six characters. Only the first 14 bytes
// can decide that. Read through the device's own paths, so that a link
// never leads out of the device, and without blocking on a FIFO.
std::optional<std::string> readLastEntry(const std::filesystem::path& root,
                                         std::vector<std::string>& problems) {
    // A path that cannot be resolved inside the device counts as no entry, and no problem is added
    // for it.
    kx::Result<kx::ResolvedPath> file = kx::resolveDevicePath(kx::kLastEntryPath, root);
    std::string where = kx::toUtf8(kx::kLastEntryPath);
    if (!file) {
        return std::nullopt;
    }
    kx::ResolvedPath found = file.value();
    if (!found.exists) {
        // A store cut short after its delete: the entry waits under a
        // temporary name, which the program reads in its place.
        std::u16string entryPath(kx::kLastEntryPath);
        // Suffixes are tried in their listed order, and the first one naming an existing
        // non-directory is used.
        for (std::u16string_view suffix : kx::kLastEntryTempSuffixes) {
            std::u16string tempPath = entryPath + std::u16string(suffix);
            kx::Result<kx::ResolvedPath> temp = kx::resolveDevicePath(tempPath, root);
            if (temp && temp->exists && !temp->isDirectory) {
                found = temp.value();
                where = kx::toUtf8(tempPath);
                break;
            }
        }
        if (!found.exists) {
            return std::nullopt;
        }
        problems.push_back("last entry: a store was cut short; the entry is held in " + where +
                           " until the next store puts it in place");
    }
    // O_NOFOLLOW makes the open fail on a symlink as the last component, and O_NONBLOCK keeps it
    // from waiting on a FIFO; fstat then admits only a regular file.
    int fd = ::open(found.hostPath().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (fd >= 0) {
            ::close(fd);
        }
        problems.push_back("last entry: " + where + " is not a file that can be read");
        return std::nullopt;
    }
    // Fourteen bytes hold six UTF-16 units plus one more; a seventh nonzero unit makes the text
    // seven long, so a longer entry is still caught.
    unsigned char bytes[14];
    ssize_t size = ::read(fd, bytes, sizeof bytes);
    ::close(fd);
    std::u16string text;
    // Units are little-endian, and a trailing odd byte forms a unit with a zero high byte. Bytes
    // 31 00 41 00 00 00 give "1A" and stop at the zero unit.
    for (ssize_t i = 0; i < size; i += 2) {
        char16_t unit = char16_t(bytes[i] | (i + 1 < size ? bytes[i + 1] << 8 : 0));
        if (unit == 0) {
            break;
        }
        text += unit;
    }
    if (text.size() != 6) {
        problems.push_back("last entry: " + where +
                           " does not hold six characters; Kestrix ignores it and starts "
                           "with 000000");
        return std::nullopt;
    }
    // Six characters that are not all hex digits still count as an entry: a problem is noted, but
    // the text is returned, as the program shows it as it is.
    for (char16_t c : text) {
        if (c > 0x7F || hexValue(char(c)) < 0) {
            problems.push_back("last entry: \"" + printable(text) +
                               "\" is not six hexadecimal digits; Kestrix shows it as it is");
            break;
        }
    }
    return printable(text);
}

} // namespace

// The buffer of 18 holds six pairs and five dashes (17 characters) plus the terminator.
std::string formatAddress(const MacAddress& address) {
    char text[18];
    std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", address[0], address[1],
                  address[2], address[3], address[4], address[5]);
    return text;
}

// '-' is tried first and ':' only when '-' did not parse; hexValue accepts either case, so
// "02:7d:e3:1a:2b:3c" parses on the second pass.
kx::Result<MacAddress> parseGivenAddress(const std::string& text) {
    std::optional<std::vector<uint8_t>> bytes;
    for (char separator : {'-', ':'}) {
        if (!bytes) {
            bytes = hexBytes(text, 6, separator);
        }
    }
    // The result starts as the prefix, so the three-byte form only has to fill bytes 3 to 5.
    MacAddress address{};
    std::copy(kx::kAddressPrefix.begin(), kx::kAddressPrefix.end(), address.begin());
    if (bytes) {
        // A full address must carry the prefix as its first three bytes; only its bytes 3 to 5 are
        // then taken.
        if (!std::equal(kx::kAddressPrefix.begin(), kx::kAddressPrefix.end(), bytes->begin())) {
            return kx::Result<MacAddress>::failure(
                "the address '" + text + "' does not begin with " + prefixText() +
                ": Kestrix sets only the last three bytes of an address that begins so");
        }
        std::copy(bytes->begin() + 3, bytes->end(), address.begin() + 3);
        return kx::Result<MacAddress>::success(address);
    }
    // With no separator, six digits such as "1A2B3C" become bytes 3 to 5 after the prefix.
    if (std::optional<std::vector<uint8_t>> last = hexBytes(text, 3, 0)) {
        std::copy(last->begin(), last->end(), address.begin() + 3);
        return kx::Result<MacAddress>::success(address);
    }
    return kx::Result<MacAddress>::failure(
        "'" + text + "' is not an address; give " + prefixText() +
        "-1A-2B-3C, the same with colons, or the last three bytes alone (1A2B3C)");
}

StoredAddress decodeStoredAddress(const kx::BoardFamily& family, const kx::RegistryKey* key,
                                  const kx::RegistryValue* value) {
    StoredAddress result;
    std::string name = kx::toUtf8(family.addressValue);
    if (!key) {
        result.problems.push_back("the key " + kx::toUtf8(family.driverKey) + " is missing");
        return result;
    }
    if (!value) {
        result.problems.push_back("the key holds no " + name + " value");
        return result;
    }
    std::vector<uint8_t> data = value->data;
    // The family decides the storage: text families hold REG_SZ and the others REG_BINARY. A type
    // mismatch stops decoding before any size check.
    DWORD expectedType = family.addressAsText ? REG_SZ : REG_BINARY;
    if (value->type != expectedType) {
        result.problems.push_back(name + " is " + typeName(value->type) + ", not " +
                                  typeName(expectedType));
        return result;
    }
    MacAddress address{};
    if (!family.addressAsText) {
        if (data.size() != 6) {
            result.problems.push_back(name + " holds " + std::to_string(data.size()) +
                                      " bytes, not 6");
            return result;
        }
        std::copy(data.begin(), data.end(), address.begin());
    } else {
        // 17 characters as the program writes them (34 bytes); a terminator
        // after them, as a registry file's text has, changes nothing.
        if (data.size() == 36 && data[34] == 0 && data[35] == 0) {
            data.resize(34);
        }
        if (data.size() != 34) {
            result.problems.push_back(name + " holds " + std::to_string(data.size()) +
                                      " bytes, not 34 (17 characters of UTF-16)");
            return result;
        }
        std::u16string text;
        std::string narrow;
        // Each UTF-16LE unit is narrowed for hexBytes, with non-ASCII units turned to '?' so that
        // they fail as digits; the wide text is kept for the message.
        for (size_t i = 0; i < data.size(); i += 2) {
            char16_t unit = char16_t(data[i] | data[i + 1] << 8);
            text += unit;
            narrow += unit < 0x80 ? char(unit) : '?';
        }
        std::optional<std::vector<uint8_t>> bytes = hexBytes(narrow, 6, '-');
        if (!bytes) {
            result.problems.push_back(name + " holds \"" + printable(text) +
                                      "\", which is not six hexadecimal pairs joined by '-'");
            return result;
        }
        std::copy(bytes->begin(), bytes->end(), address.begin());
    }
    // A wrong prefix is only a problem: the address is still returned, so a caller can show it
    // beside the complaint.
    if (!std::equal(kx::kAddressPrefix.begin(), kx::kAddressPrefix.end(), address.begin())) {
        result.problems.push_back("the address " + formatAddress(address) +
                                  " does not begin with " + prefixText() +
                                  ", the prefix Kestrix writes");
    }
    result.address = address;
    return result;
}

kx::Result<DeviceAddress> readDeviceAddress(const std::filesystem::path& folder) {
    DeviceAddress out;
    // selectDevice must come first, because the registry read and the board detection after it
    // take no folder of their own.
    KX_TRY(kx::selectDevice(folder));
    kx::RegistryCopies copies = KX_TRY(kx::readRegistryCopies());
    out.board = &kx::detectBoardFamily();
    out.markerFile = std::u16string(out.board->markerFile);
    // A family with no address value name is one the program will not set; its registry is not
    // searched, and live, saved and agree keep their defaults.
    out.settable = !out.board->addressValue.empty();
    if (out.settable) {
        const kx::RegistryKey* liveKey = findKey(copies.live, out.board->driverKey);
        const kx::RegistryKey* savedKey = findKey(copies.saved, out.board->driverKey);
        const kx::RegistryValue* liveValue = findValue(liveKey, out.board->addressValue);
        const kx::RegistryValue* savedValue = findValue(savedKey, out.board->addressValue);
        StoredAddress live = decodeStoredAddress(*out.board, liveKey, liveValue);
        StoredAddress saved = decodeStoredAddress(*out.board, savedKey, savedValue);
        out.live = live.address;
        out.saved = saved.address;
        // Agreement is judged on the raw values, not the decoded addresses, and a key present in
        // only one copy counts as a difference even when neither copy holds the value.
        out.agree =
            sameValue(liveValue, savedValue) && (liveKey != nullptr) == (savedKey != nullptr);
        for (const std::string& problem : live.problems) {
            out.problems.push_back("live: " + problem);
        }
        for (const std::string& problem : saved.problems) {
            out.problems.push_back("saved: " + problem);
        }
    }
    // The last entry is read for every family, settable or not, and its problems join the same
    // list.
    out.lastEntry = readLastEntry(kx::Device(folder).rootDir(), out.problems);
    return kx::Result<DeviceAddress>::success(std::move(out));
}

kx::Result<std::map<int64_t, std::string>> recordedAddresses() {
    std::map<int64_t, std::string> texts;
    // Every saved value is matched against every settable family by driver key; a save with values
    // for two families gets both texts, joined by "; ".
    for (const kx::SavedDriverValue& saved : KX_TRY(kx::savedDriverValues()).values) {
        for (const kx::BoardFamily& family : kx::kBoardFamilies) {
            if (family.addressValue.empty() || !kx::equalsNoCase(family.driverKey, saved.keyPath)) {
                continue;
            }
            // decodeStoredAddress needs a key pointer, so an empty key with the saved path is
            // passed and only the value is judged.
            kx::RegistryKey key{saved.keyPath, {}};
            StoredAddress stored = decodeStoredAddress(family, &key, &saved.value);
            // problems.front() exists here, because decodeStoredAddress leaves address empty only
            // after adding a problem.
            std::string text = stored.address ? formatAddress(*stored.address)
                                              : kx::toUtf8(saved.value.name) + " unusable (" +
                                                    stored.problems.front() + ")";
            std::string& entry = texts[saved.saveId];
            entry += (entry.empty() ? "" : "; ") + text;
        }
    }
    return kx::Result<std::map<int64_t, std::string>>::success(std::move(texts));
}

} // namespace kxtool
