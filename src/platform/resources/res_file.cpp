/*
 * Parses a compiled resource file into a list of entries and finds entries among them by numeric
 * type, name and language. parseResFile walks the file one entry at a time with one reader over
 * the whole file, and reads each header through a second reader bounded to that header's stated
 * size. Parsing stops at the first fault and returns that fault as the error. Entries hold spans
 * into the input bytes, so the input must outlive them.
 */
#include "resources/res_file.h"

#include <string>

#include "resources/byte_reader.h"

namespace kx {

namespace {

// Data size, header size, and the smallest type and name (two ordinals).
constexpr size_t kMinHeaderSize = 4 + 4 + 4 + 4;
// Data version, memory flags, language, version, characteristics.
constexpr size_t kHeaderTailSize = 4 + 2 + 2 + 4 + 4;

std::string entryLabel(size_t index) {
    return "entry " + std::to_string(index);
}

} // namespace

Result<std::vector<ResEntry>> parseResFile(std::span<const uint8_t> bytes) {
    ByteReader r(bytes, "resource file");
    std::vector<ResEntry> entries;
    size_t index = 0;
    while (!r.atEnd()) {
        const std::string label = entryLabel(index);
        const size_t start = r.offset();
        uint32_t dataSize = 0;
        uint32_t headerSize = 0;
        r.u32(dataSize, label + " data size");
        r.u32(headerSize, label + " header size");
        if (r.failed()) {
            break;
        }
        // Two 32-bit sizes, two ordinal names and the 16-byte tail give a 32-byte minimum; a
        // smaller or unaligned size cannot hold the fields read below.
        if (headerSize < kMinHeaderSize + kHeaderTailSize || headerSize % 4 != 0) {
            r.failAt(start + 4, label + " has a bad header size " + std::to_string(headerSize));
            break;
        }
        if (headerSize > r.size() - start) {
            r.failAt(start + 4, label + " header runs past the end of the file");
            break;
        }
        // The header is read within its own stated size.
        ByteReader h(bytes.subspan(start, headerSize), "resource file", start);
        h.seek(8, label);
        ResEntry e;
        e.offset = start;
        h.szOrOrdinal(e.type, label + " type");
        h.szOrOrdinal(e.name, label + " name");
        // Type and name have variable length, so the fixed fields start at the next four-byte
        // boundary.
        h.align4("padding before " + label + " data version");
        h.u32(e.dataVersion, label + " data version");
        h.u16(e.memoryFlags, label + " memory flags");
        h.u16(e.language, label + " language");
        h.u32(e.version, label + " version");
        h.u32(e.characteristics, label + " characteristics");
        if (h.failed()) {
            return Result<std::vector<ResEntry>>::failure(h.error());
        }
        // Header bytes left after the last field are rejected rather than skipped.
        if (!h.atEnd()) {
            h.fail(label + " header is " + std::to_string(headerSize) +
                   " bytes but its fields end here");
            return Result<std::vector<ResEntry>>::failure(h.error());
        }
        r.seek(start + headerSize, label);
        if (!r.bytes(dataSize, e.data, label + " data")) {
            break;
        }
        if (!r.align4("padding after " + label + " data")) {
            break;
        }

        // Only the first entry is checked for the marker, and it is never returned; a file holding
        // just the marker succeeds with no entries.
        if (index == 0) {
            // The empty entry that opens a 32-bit resource file.
            const bool marker = dataSize == 0 && e.type == SzOrOrdinal::fromOrdinal(0) &&
                                e.name == SzOrOrdinal::fromOrdinal(0);
            if (!marker) {
                r.failAt(start, "the file does not start with the empty entry of a 32-bit "
                                "resource file");
                break;
            }
        } else {
            entries.push_back(e);
        }
        ++index;
    }
    if (r.failed()) {
        return Result<std::vector<ResEntry>>::failure(r.error());
    }
    // Every break above sets an error, so index is 0 here only when the input has no bytes at all.
    if (index == 0) {
        return Result<std::vector<ResEntry>>::failure("resource file: the file is empty");
    }
    return Result<std::vector<ResEntry>>::success(std::move(entries));
}

const ResEntry* findResEntry(const std::vector<ResEntry>& entries, uint16_t type, uint16_t id,
                             uint16_t language) {
    // Holds the first entry of the right type and name in file order as the fallback, while an
    // exact language match returns at once. Example: with languages 7 then 9 stored, asking for 9
    // gives the second entry and asking for 0 gives the first.
    const ResEntry* any = nullptr;
    const SzOrOrdinal wantType = SzOrOrdinal::fromOrdinal(type);
    const SzOrOrdinal wantName = SzOrOrdinal::fromOrdinal(id);
    for (const ResEntry& e : entries) {
        if (e.type != wantType || e.name != wantName) {
            continue;
        }
        if (e.language == language) {
            return &e;
        }
        if (!any) {
            any = &e;
        }
    }
    return any;
}

} // namespace kx
