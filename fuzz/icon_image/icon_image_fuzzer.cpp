// Icon resources: the bytes of one resource read both as an RT_ICON image
// (decoded to RGBA as the window system shows it) and as an RT_GROUP_ICON
// directory.
//
// Promises checked: checking an image without decoding it gives the same
// verdict and error as decoding it; a decoded image has the size it states and one RGBA
// pixel for each of its pixels; written again as a 32-bit image it decodes
// to the same pixels; a directory lists no more entries than it holds.
#include <cstdint>
#include <span>
#include <string>

#include "fuzz_check.h"
#include "resource_writer.h"
#include "resources/icon_resource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);

    const auto dir = kx::parseGroupIconDirectory(bytes);
    if (dir) {
        FUZZ_CHECK(6 + dir->entries.size() * 14 <= size);
    }

    const auto image = kx::decodeIconImage(bytes);
    const auto checked = kx::checkIconImage(bytes);
    FUZZ_CHECK(checked.ok() == image.ok() && (image.ok() || checked.error() == image.error()),
               "the check without decoding disagrees with decoding");
    if (!image) {
        return 0;
    }
    const kx::IconImage& decoded = image.value();
    FUZZ_CHECK(decoded.width >= 1 && decoded.width <= 256 && decoded.height >= 1 &&
                   decoded.height <= 256,
               std::to_string(decoded.width) + " by " + std::to_string(decoded.height));
    FUZZ_CHECK(decoded.rgba.size() == size_t(decoded.width) * size_t(decoded.height) * 4);

    const auto again = kx::decodeIconImage(kxfuzz::writeIconImage(decoded));
    FUZZ_CHECK(again.ok(), "the image written again is refused: " + again.error());
    FUZZ_CHECK(again->width == decoded.width && again->height == decoded.height &&
               again->rgba == decoded.rgba);

    kx::IconGroup group;
    group.images = {decoded, again.value()};
    FUZZ_CHECK(group.bestFor(decoded.width) != nullptr);
    return 0;
}
