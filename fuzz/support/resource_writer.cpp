/*
 * Writes parsed resources back into their binary layouts so a fuzz target can read them again, and
 * compares two read results field by field. Every writer builds its bytes through one Writer,
 * which appends low byte first, pads to four bytes measured from the buffer's start, and patches
 * length fields once the bytes after them are written. Version blocks nest through writeBlock,
 * whose child callbacks write further blocks into the same Writer. A block that is too long at any
 * depth makes the whole version write return nothing.
 */
#include "resource_writer.h"

#include <cstring>
#include <string>

namespace kxfuzz {

namespace {

// Appends to one byte vector, low byte first, so u32(0x11223344) appends 44 33 22 11.
class Writer {
public:
    Writer& u8(uint8_t v) {
        m_bytes.push_back(v);
        return *this;
    }
    Writer& u16(uint16_t v) { return u8(uint8_t(v)).u8(uint8_t(v >> 8)); }
    Writer& u32(uint32_t v) { return u16(uint16_t(v)).u16(uint16_t(v >> 16)); }
    // Writes each UTF-16 code unit and then a zero unit, so u"ab" takes six bytes. A NUL inside
    // the text is written as it stands.
    Writer& sz(std::u16string_view text) {
        for (char16_t c : text) {
            u16(c);
        }
        return u16(0);
    }
    // An ordinal is the unit 0xFFFF followed by the ordinal, four bytes in all. Otherwise the name
    // is written as terminated text.
    Writer& szOrOrdinal(const kx::SzOrOrdinal& name) {
        return name.ordinal ? u16(0xFFFF).u16(*name.ordinal) : sz(name.text);
    }
    Writer& bytes(std::span<const uint8_t> data) {
        m_bytes.insert(m_bytes.end(), data.begin(), data.end());
        return *this;
    }
    // Pads to a multiple of four of the whole buffer's size. This matches the format's alignment
    // only because each writer starts its own buffer at the resource's first byte.
    Writer& align4() {
        while (m_bytes.size() % 4 != 0) {
            u8(0);
        }
        return *this;
    }
    size_t size() const { return m_bytes.size(); }
    // Overwrites bytes that are already written, so at must leave room for two bytes (four for
    // patch32) inside the buffer.
    void patch16(size_t at, uint16_t v) {
        m_bytes[at] = uint8_t(v);
        m_bytes[at + 1] = uint8_t(v >> 8);
    }
    void patch32(size_t at, uint32_t v) {
        patch16(at, uint16_t(v));
        patch16(at + 2, uint16_t(v >> 16));
    }
    std::vector<uint8_t> take() { return std::move(m_bytes); }

private:
    std::vector<uint8_t> m_bytes;
};

// The header size is known only once both names are written, so a zero stands in its place and is
// patched afterwards. For the marker, whose type and name are ordinals, that is 8 size bytes, 4 +
// 4 name bytes and 16 bytes of fields, a header size of 32. The data follows the header and is
// padded so that the next entry starts on four bytes.
void writeResEntry(Writer& w, const kx::ResEntry& e) {
    const size_t start = w.size();
    w.u32(uint32_t(e.data.size())).u32(0);
    w.szOrOrdinal(e.type).szOrOrdinal(e.name).align4();
    w.u32(e.dataVersion).u16(e.memoryFlags).u16(e.language).u32(e.version).u32(e.characteristics);
    w.patch32(start + 4, uint32_t(w.size() - start));
    w.bytes(e.data).align4();
}

// A block of the version tree: length, value length, type, key, value,
// children; `children` writes them and returns false when one is too long.
template <typename Children>
bool writeBlock(Writer& w, std::u16string_view key, uint16_t type, uint16_t valueLength,
                std::span<const uint8_t> value, Children children) {
    // The block starts on four bytes. The zero written first is its length, which is patched once
    // the children are written and counts the key, the value and the children.
    w.align4();
    const size_t start = w.size();
    // valueLength is in whatever unit the caller passes: code units for text, bytes for binary
    // values. Translation with one pair: 6 header bytes and a 24-byte key make 30, padding makes
    // 32, and the 4-byte value gives a length of 36.
    w.u16(0).u16(valueLength).u16(type).sz(key);
    if (!value.empty()) {
        w.align4().bytes(value);
    }
    if (!children(w)) {
        return false;
    }
    const size_t length = w.size() - start;
    if (length > 0xFFFF) {
        return false;
    }
    w.patch16(start, uint16_t(length));
    return true;
}

bool noChildren(Writer&) {
    return true;
}

// The value of a text block is its code units and a terminator: u"1.0" gives 8 bytes and a value
// length of 4.
std::vector<uint8_t> textValue(std::u16string_view text) {
    Writer w;
    w.sz(text);
    return w.take();
}

} // namespace

// A .res file opens with an empty entry whose type and name are ordinal 0. Its other fields keep
// ResEntry's defaults.
std::vector<uint8_t> writeResFile(const std::vector<kx::ResEntry>& entries) {
    Writer w;
    kx::ResEntry marker;
    marker.type = kx::SzOrOrdinal::fromOrdinal(0);
    marker.name = kx::SzOrOrdinal::fromOrdinal(0);
    writeResEntry(w, marker);
    for (const kx::ResEntry& e : entries) {
        writeResEntry(w, e);
    }
    return w.take();
}

bool sameEntries(const std::vector<kx::ResEntry>& a, const std::vector<kx::ResEntry>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        const kx::ResEntry& x = a[i];
        const kx::ResEntry& y = b[i];
        // memcmp runs only on non-empty data, because an empty vector's data() may be null.
        if (x.type != y.type || x.name != y.name || x.dataVersion != y.dataVersion ||
            x.memoryFlags != y.memoryFlags || x.language != y.language || x.version != y.version ||
            x.characteristics != y.characteristics || x.data.size() != y.data.size() ||
            (!x.data.empty() && std::memcmp(x.data.data(), y.data.data(), x.data.size()) != 0)) {
            return false;
        }
    }
    return true;
}

// Writes the plain template form: style before extended style, a 16-bit item count, and
// coordinates cast to 16 bits, so -1 is written as 0xFFFF. A font part follows the title only when
// hasFont is set.
std::vector<uint8_t> writeDialogTemplate(const kx::DialogTemplate& t) {
    Writer w;
    w.u32(t.style).u32(t.exStyle).u16(uint16_t(t.items.size()));
    w.u16(uint16_t(t.x)).u16(uint16_t(t.y)).u16(uint16_t(t.cx)).u16(uint16_t(t.cy));
    w.szOrOrdinal(t.menu).szOrOrdinal(t.windowClass).sz(t.title);
    if (t.hasFont) {
        w.u16(t.pointSize).sz(t.faceName);
    }
    for (const kx::DialogItem& item : t.items) {
        // Each item starts on four bytes of the buffer, which is also the template's start. Its
        // creation data is preceded by its 16-bit byte count.
        w.align4().u32(item.style).u32(item.exStyle);
        w.u16(uint16_t(item.x)).u16(uint16_t(item.y)).u16(uint16_t(item.cx)).u16(uint16_t(item.cy));
        w.u16(item.id).szOrOrdinal(item.windowClass).szOrOrdinal(item.text);
        w.u16(uint16_t(item.creationData.size())).bytes(item.creationData);
    }
    return w.take();
}

bool sameDialog(const kx::DialogTemplate& a, const kx::DialogTemplate& b) {
    if (a.style != b.style || a.exStyle != b.exStyle || a.x != b.x || a.y != b.y || a.cx != b.cx ||
        a.cy != b.cy || a.menu != b.menu || a.windowClass != b.windowClass || a.title != b.title ||
        a.hasFont != b.hasFont || a.pointSize != b.pointSize || a.faceName != b.faceName ||
        a.items.size() != b.items.size()) {
        return false;
    }
    for (size_t i = 0; i < a.items.size(); ++i) {
        const kx::DialogItem& x = a.items[i];
        const kx::DialogItem& y = b.items[i];
        if (x.style != y.style || x.exStyle != y.exStyle || x.x != y.x || x.y != y.y ||
            x.cx != y.cx || x.cy != y.cy || x.id != y.id || x.windowClass != y.windowClass ||
            x.text != y.text || x.creationData != y.creationData) {
            return false;
        }
    }
    return true;
}

std::vector<uint8_t> writeIconImage(const kx::IconImage& image) {
    // Mask rows hold one bit per pixel and are padded to four bytes: width 16 gives 4 bytes, width
    // 33 gives 8.
    const size_t maskStride = ((size_t(image.width) + 31) / 32) * 4;
    Writer w;
    // A 40-byte bitmap header whose height is doubled because the image and its mask are stacked.
    // It has one plane, 32 bits, no compression, and zero in the five remaining fields.
    w.u32(40).u32(uint32_t(image.width)).u32(uint32_t(image.height * 2));
    w.u16(1).u16(32).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0);
    // Rows go bottom-up, and each RGBA pixel is written as B, G, R, A. rgba must hold width *
    // height * 4 bytes.
    for (int row = image.height - 1; row >= 0; --row) { // bottom-up
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* p = &image.rgba[(size_t(row) * image.width + x) * 4];
            w.u8(p[2]).u8(p[1]).u8(p[0]).u8(p[3]);
        }
    }
    for (int row = image.height - 1; row >= 0; --row) {
        std::vector<uint8_t> mask(maskStride, 0);
        for (int x = 0; x < image.width; ++x) {
            // Bits run from the high bit of each byte: pixel 0 is 0x80 in the first byte, and
            // pixel 9 is 0x40 in the second.
            if (image.rgba[(size_t(row) * image.width + x) * 4 + 3] == 0) {
                mask[x / 8] |= uint8_t(0x80 >> (x % 8));
            }
        }
        w.bytes(mask);
    }
    return w.take();
}

std::optional<std::vector<uint8_t>> writeVersionInfo(const kx::VersionInfo& info) {
    std::vector<uint8_t> fixed;
    if (info.fixed) {
        const kx::FixedFileInfo& f = *info.fixed;
        Writer v;
        // These 13 fields, in this order, make the 52-byte binary value of the root block. With no
        // fixed part the value is empty and its length is 0.
        for (uint32_t field :
             {f.dwSignature, f.dwStrucVersion, f.dwFileVersionMS, f.dwFileVersionLS,
              f.dwProductVersionMS, f.dwProductVersionLS, f.dwFileFlagsMask, f.dwFileFlags,
              f.dwFileOS, f.dwFileType, f.dwFileSubtype, f.dwFileDateMS, f.dwFileDateLS}) {
            v.u32(field);
        }
        fixed = v.take();
    }
    auto strings = [&](Writer& w, const kx::VersionStringTable& table) {
        for (const auto& [key, value] : table.strings) {
            const std::vector<uint8_t> text = textValue(value);
            // The length is checked before the cast to 16 bits, so a long value refuses the write
            // instead of wrapping.
            if (text.size() / 2 > 0xFFFF ||
                !writeBlock(w, key, 1, uint16_t(text.size() / 2), text, noChildren)) {
                return false;
            }
        }
        return true;
    };
    auto tables = [&](Writer& w) {
        for (const kx::VersionStringTable& table : info.stringTables) {
            if (!writeBlock(w, table.key, 1, 0, {}, [&](Writer& t) { return strings(t, table); })) {
                return false;
            }
        }
        return true;
    };
    auto translation = [&](Writer& w) {
        Writer pairs;
        for (const kx::VersionTranslation& t : info.translations) {
            pairs.u16(t.language).u16(t.codePage);
        }
        const std::vector<uint8_t> value = pairs.take();
        // Translation is a binary value, so its length is in bytes, four per language and code
        // page pair.
        return value.size() <= 0xFFFF &&
               writeBlock(w, u"Translation", 0, uint16_t(value.size()), value, noChildren);
    };
    auto blocks = [&](Writer& w) {
        return writeBlock(w, u"StringFileInfo", 1, 0, {}, tables) &&
               writeBlock(w, u"VarFileInfo", 1, 0, {}, translation);
    };
    Writer w;
    // A false from any nested callback leaves w half written. That buffer is dropped and nothing
    // is returned.
    if (!writeBlock(w, u"VS_VERSION_INFO", 0, uint16_t(fixed.size()), fixed, blocks)) {
        return std::nullopt;
    }
    return w.take();
}

bool sameVersion(const kx::VersionInfo& a, const kx::VersionInfo& b) {
    if (a.fixed.has_value() != b.fixed.has_value() ||
        a.stringTables.size() != b.stringTables.size() ||
        a.translations.size() != b.translations.size()) {
        return false;
    }
    // The fixed parts are compared as the raw bytes of FixedFileInfo.
    if (a.fixed && std::memcmp(&*a.fixed, &*b.fixed, sizeof(kx::FixedFileInfo)) != 0) {
        return false;
    }
    for (size_t i = 0; i < a.stringTables.size(); ++i) {
        if (a.stringTables[i].key != b.stringTables[i].key ||
            a.stringTables[i].strings != b.stringTables[i].strings) {
            return false;
        }
    }
    for (size_t i = 0; i < a.translations.size(); ++i) {
        if (a.translations[i].language != b.translations[i].language ||
            a.translations[i].codePage != b.translations[i].codePage) {
            return false;
        }
    }
    return true;
}

} // namespace kxfuzz
