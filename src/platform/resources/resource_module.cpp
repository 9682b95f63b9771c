/*
 * Holds the program's resources as parsed .res entries together with the symbols of its resource
 * header, and turns those entries into dialog templates, icon groups and version information. Both
 * constructors parse through read(). The public one first copies the file, so entries point into
 * m_bytes, while the in-place one, used by current(), points them into the embedded section. Icon
 * lookups go through forEachIconImage, which resolves the group directory and hands each image's
 * bytes to a callback that either decodes or only checks the image.
 */
#include "resources/resource_module.h"

#include <cstddef>
#include <cstdio>
#include <string>

// The resource section that the build embeds into the program (generated
// from the compiled resource file). Weak, so that a program or a test built
// without resources still links and simply has none.
extern "C" {
// An undefined weak symbol has a null address, which current() tests before reading any of these.
__attribute__((weak)) extern const unsigned char kx_resource_section[];
__attribute__((weak)) extern const size_t kx_resource_section_size;
__attribute__((weak)) extern const char kx_resource_symbols[];
}

namespace kx {

namespace {

std::string idText(uint16_t type, uint16_t id) {
    return "type " + std::to_string(type) + " id " + std::to_string(id);
}

} // namespace

ResourceModule::ResourceModule(std::span<const uint8_t> resFile, std::string_view symbolsText)
    : m_bytes(resFile.begin(), resFile.end()), m_symbols(ResourceSymbols::parse(symbolsText)) {
    // read() parses m_bytes, not resFile, so the entries refer into the copy and stay valid after
    // the caller's bytes are gone.
    read(m_bytes);
}

ResourceModule::ResourceModule(InPlace, std::span<const uint8_t> resFile,
                               std::string_view symbolsText)
    : m_symbols(ResourceSymbols::parse(symbolsText)) {
    read(resFile);
}

void ResourceModule::read(std::span<const uint8_t> resFile) {
    auto parsed = parseResFile(resFile);
    if (!parsed) {
        m_error = parsed.error();
        // The entries stay empty on failure, so nothing refers to the copy and it is released.
        m_bytes.clear();
        return;
    }
    m_entries = std::move(parsed.value());
}

const ResourceModule& ResourceModule::current() {
    // A function-local static, so the section is parsed, and any error printed, once on the first
    // call, even when several threads call at the same time.
    static const ResourceModule module = [] {
        if (kx_resource_section == nullptr || &kx_resource_section_size == nullptr) {
            return ResourceModule();
        }
        // A string_view built from a char pointer reads up to the first NUL, so the symbols text
        // must be NUL-terminated.
        const std::string_view symbols =
            kx_resource_symbols != nullptr ? std::string_view(kx_resource_symbols) : "";
        ResourceModule m(InPlace{},
                         std::span<const uint8_t>(kx_resource_section, kx_resource_section_size),
                         symbols);
        if (!m.sectionError().empty()) {
            std::fprintf(stderr,
                         "kestrix: the program's resources cannot be read (%s); it runs "
                         "without them\n",
                         m.sectionError().c_str());
        }
        // Moving m out keeps the entries' spans valid because they point into the static section,
        // not into m itself.
        return m;
    }();
    return module;
}

const ResEntry* ResourceModule::find(uint16_t type, uint16_t id, uint16_t language) const {
    return findResEntry(m_entries, type, id, language);
}

Result<DialogTemplate> ResourceModule::findDialog(uint16_t id) const {
    const ResEntry* e = find(kResourceTypeDialog, id);
    if (!e) {
        return Result<DialogTemplate>::failure("no dialog template " + std::to_string(id) +
                                               " among the resources");
    }
    auto parsed = parseDialogTemplate(e->data);
    if (!parsed) {
        return Result<DialogTemplate>::failure("dialog " + std::to_string(id) + ": " +
                                               parsed.error());
    }
    return parsed;
}

template <typename ImageFn>
Result<> ResourceModule::forEachIconImage(uint16_t id, ImageFn&& onImage) const {
    const ResEntry* e = find(kResourceTypeGroupIcon, id);
    if (!e) {
        return Result<>::failure("no icon " + std::to_string(id) + " among the resources");
    }
    const std::string label = "icon " + std::to_string(id) + ": ";
    auto dir = parseGroupIconDirectory(e->data);
    if (!dir) {
        return Result<>::failure(label + dir.error());
    }
    if (dir->type != 1) {
        return Result<>::failure(label + "the group is a cursor, not an icon");
    }
    for (const GroupIconEntry& entry : dir->entries) {
        // Images are first looked up in the group's own language; findResEntry falls back to the
        // first image with that id in any language.
        const ResEntry* imageEntry = find(kResourceTypeIcon, entry.id, e->language);
        if (!imageEntry) {
            return Result<>::failure(label + "its image " + idText(kResourceTypeIcon, entry.id) +
                                     " is missing");
        }
        // The walk stops at the first image whose callback fails, so later images are neither
        // decoded nor checked, and the error is prefixed with the icon and image ids.
        if (Result<> done = onImage(entry.id, imageEntry->data); !done) {
            return Result<>::failure(label + "image " + std::to_string(entry.id) + ": " +
                                     done.error());
        }
    }
    return Result<>::success();
}

Result<IconGroup> ResourceModule::findGroupIcon(uint16_t id) const {
    IconGroup group;
    Result<> walked =
        forEachIconImage(id, [&](uint16_t imageId, std::span<const uint8_t> data) -> Result<> {
            auto image = decodeIconImage(data);
            if (!image) {
                return Result<>::failure(image.error());
            }
            // The id comes from the directory entry, since decodeIconImage is given only the image
            // bytes.
            image.value().id = imageId;
            group.images.push_back(std::move(image.value()));
            return Result<>::success();
        });
    if (!walked) {
        return Result<IconGroup>::failure(walked.error());
    }
    return Result<IconGroup>::success(std::move(group));
}

Result<> ResourceModule::checkGroupIcon(uint16_t id) const {
    // Runs the same walk as findGroupIcon with checkIconImage in place of decoding, so both give
    // the same error text for the same fault.
    return forEachIconImage(
        id, [](uint16_t, std::span<const uint8_t> data) { return checkIconImage(data); });
}

Result<VersionInfo> ResourceModule::findVersion() const {
    // Only the version resource with id 1 is read, in whatever language findResEntry falls back
    // to.
    const ResEntry* e = find(kResourceTypeVersion, 1);
    if (!e) {
        return Result<VersionInfo>::failure("no version resource among the resources");
    }
    return parseVersionInfo(e->data);
}

} // namespace kx
