// The program's resource section as the platform reads it: the whole
// compiled resource file, then every resource of the kinds the program loads
// (dialog templates, icons with all their images, the version resource)
// through the same lookups the window system uses.
//
// Promises checked: the module refuses exactly the files the file reader
// refuses, and holds nothing then; every entry lies inside the file, in
// order, on a four-byte boundary; the entries written out again read the same.
#include <cstdint>
#include <span>

#include "fuzz_check.h"
#include "resource_writer.h"
#include "resources/res_file.h"
#include "resources/resource_module.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    const auto parsed = kx::parseResFile(bytes);
    const kx::ResourceModule module(bytes, "");
    FUZZ_CHECK(parsed.ok() == module.sectionError().empty(), module.sectionError());
    if (!parsed) {
        FUZZ_CHECK(module.empty() && module.entries().empty());
        return 0;
    }

    size_t end = 0;
    for (const kx::ResEntry& e : parsed.value()) {
        FUZZ_CHECK(e.offset % 4 == 0 && e.offset >= end, "entry at " + std::to_string(e.offset));
        const size_t dataStart = size_t(e.data.data() - data);
        FUZZ_CHECK(e.data.empty() || (dataStart > e.offset && dataStart + e.data.size() <= size),
                   "entry at " + std::to_string(e.offset) + " has data outside the file");
        end = e.data.empty() ? e.offset + 1 : dataStart + e.data.size();
    }

    const std::vector<uint8_t> copy = kxfuzz::writeResFile(parsed.value());
    const auto reread = kx::parseResFile(copy);
    FUZZ_CHECK(reread.ok(), "the entries written again are refused: " + reread.error());
    FUZZ_CHECK(kxfuzz::sameEntries(parsed.value(), reread.value()));

    // The program's own ids first, then every resource of a loaded kind.
    (void)module.findDialog(102);
    (void)module.findGroupIcon(128);
    (void)module.findVersion();
    for (const kx::ResEntry& e : module.entries()) {
        if (!e.type.ordinal || !e.name.ordinal) {
            continue;
        }
        switch (*e.type.ordinal) {
        case kx::kResourceTypeDialog:
            (void)module.findDialog(*e.name.ordinal);
            break;
        case kx::kResourceTypeGroupIcon:
            (void)module.findGroupIcon(*e.name.ordinal);
            break;
        case kx::kResourceTypeIcon:
            (void)kx::decodeIconImage(e.data);
            break;
        default:
            break;
        }
    }
    return 0;
}
