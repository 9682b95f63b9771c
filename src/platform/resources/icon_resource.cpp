/*
 * Parses the group icon directory that lists an icon's or cursor's images, and decodes one image
 * into top-down RGBA pixels. Each image is stored as a BITMAPINFOHEADER followed by a colour
 * table, colour bits and an AND mask. decodeIconImage and checkIconImage share readIconImage,
 * which reads the header, then the bits, then checks palette indices, each step running only if
 * the one before succeeded; only decoding goes on to composePixels. Errors are set on a ByteReader
 * with field labels and, for failed checks, offsets. IconGroup::bestFor picks among decoded images
 * by width.
 */
#include "resources/icon_resource.h"

#include <algorithm>
#include <array>
#include <string>

#include "resources/byte_reader.h"

namespace kx {

namespace {

constexpr uint32_t kBiRgb = 0;         // uncompressed
constexpr int kMaxIconSide = 256;      // the largest size a directory entry can state
constexpr size_t kGroupEntrySize = 14; // GRPICONDIRENTRY

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
};

// Rows are padded to a whole number of 32-bit words. Width 5 at 4 bits is 20 bits, one word, 4
// bytes; width 3 at 24 bits is 72 bits, three words, 12 bytes.
size_t rowStride(int width, int bits) {
    return ((static_cast<size_t>(width) * static_cast<size_t>(bits) + 31) / 32) * 4;
}

// The palette index or 24/32-bit colour of pixel x in a stored row.
uint32_t sampleAt(std::span<const uint8_t> row, int x, int bits) {
    // Packed pixels are read from the most significant bits first: at 1 bit, x = 10 is bit 5 of
    // byte 1, and at 4 bits an even x is the high nibble. 24- and 32-bit pixels are stored blue,
    // green, red (then alpha), so the result reads 0xAARRGGBB.
    switch (bits) {
    case 1:
        return (row[x / 8] >> (7 - x % 8)) & 1;
    case 4:
        return (row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0x0F;
    case 8:
        return row[x];
    case 24:
        return static_cast<uint32_t>(row[3 * x]) | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16);
    default: // 32
        return static_cast<uint32_t>(row[4 * x]) | (row[4 * x + 1] << 8) | (row[4 * x + 2] << 16) |
               (static_cast<uint32_t>(row[4 * x + 3]) << 24);
    }
}

} // namespace

Result<GroupIconDirectory> parseGroupIconDirectory(std::span<const uint8_t> data) {
    ByteReader r(data, "group icon");
    GroupIconDirectory dir;
    uint16_t reserved = 0;
    uint16_t count = 0;
    r.u16(reserved, "reserved word");
    if (!r.failed() && reserved != 0) {
        r.failAt(0, "reserved word is " + std::to_string(reserved) + ", not 0");
    }
    r.u16(dir.type, "type");
    if (!r.failed() && dir.type != 1 && dir.type != 2) {
        r.failAt(2, "type is " + std::to_string(dir.type) + ", not 1 (icon) or 2 (cursor)");
    }
    r.u16(count, "image count");
    // Checking the room for every entry at once gives one message with both counts: 3 entries with
    // 30 bytes left report room for 2.
    if (!r.failed() && r.remaining() < count * kGroupEntrySize) {
        r.fail("the directory lists " + std::to_string(count) + " images but has room for " +
               std::to_string(r.remaining() / kGroupEntrySize));
    }
    for (size_t i = 0; i < count && !r.failed(); ++i) {
        const std::string label = "entry " + std::to_string(i + 1);
        GroupIconEntry e;
        r.u8(e.width, label + " width");
        r.u8(e.height, label + " height");
        r.u8(e.colorCount, label + " colour count");
        r.u8(e.reserved, label + " reserved byte");
        r.u16(e.planes, label + " planes");
        r.u16(e.bitCount, label + " bit count");
        r.u32(e.bytesInRes, label + " size");
        r.u16(e.id, label + " id");
        dir.entries.push_back(e);
    }
    if (r.failed()) {
        return Result<GroupIconDirectory>::failure(r.error());
    }
    return Result<GroupIconDirectory>::success(std::move(dir));
}

namespace {

// The fields of an image's BITMAPINFOHEADER that decoding uses.
struct IconHeader {
    int width = 0;
    int height = 0; // of the image: the header states twice it (image and mask)
    uint16_t bits = 0;
    uint32_t colorsUsed = 0;
};

// Reads and checks the header, leaving r at the end of it.
bool readIconHeader(ByteReader& r, IconHeader& header) {
    uint32_t headerSize = 0, compression = 0, sizeImage = 0, colorsImportant = 0;
    int32_t width = 0, doubledHeight = 0, xPerMeter = 0, yPerMeter = 0;
    uint16_t planes = 0, bits = 0;
    r.u32(headerSize, "header size");
    // A header of more than 40 bytes is accepted, and the seek below skips its extra fields.
    if (!r.failed() && headerSize < 40) {
        r.failAt(0, "header size is " + std::to_string(headerSize) +
                        ", smaller than a BITMAPINFOHEADER (40)");
    }
    r.i32(width, "width");
    r.i32(doubledHeight, "height");
    r.u16(planes, "planes");
    r.u16(bits, "bit count");
    r.u32(compression, "compression");
    r.u32(sizeImage, "image size");
    r.i32(xPerMeter, "horizontal resolution");
    r.i32(yPerMeter, "vertical resolution");
    r.u32(header.colorsUsed, "colours used");
    r.u32(colorsImportant, "important colours");
    if (r.failed()) {
        return false;
    }
    // The fields are checked in order, and only the first bad one is reported, at its offset in
    // the header. A 32 by 32 image states a height of 64, image and mask together.
    if (width < 1 || width > kMaxIconSide) {
        r.failAt(4, "width " + std::to_string(width) + " is not between 1 and 256");
    } else if (doubledHeight < 2 || doubledHeight > 2 * kMaxIconSide || doubledHeight % 2 != 0) {
        r.failAt(8, "height " + std::to_string(doubledHeight) +
                        " is not twice an image height between 1 and 256");
    } else if (planes != 1) {
        r.failAt(12, "planes is " + std::to_string(planes) + ", not 1");
    } else if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) {
        r.failAt(14, "bit count " + std::to_string(bits) + " is not 1, 4, 8, 24 or 32");
    } else if (compression != kBiRgb) {
        r.failAt(16, "compression " + std::to_string(compression) + " is not supported");
    } else if (bits <= 8 && header.colorsUsed > (1u << bits)) {
        r.failAt(32, std::to_string(header.colorsUsed) + " colours are too many for " +
                         std::to_string(bits) + " bits per pixel");
    }
    // Moves to the header's stated end whatever its size, so the colour table is read from there.
    r.seek(headerSize <= r.size() ? headerSize : r.size() + 1, "end of the header");
    header.width = width;
    header.height = doubledHeight / 2;
    header.bits = bits;
    return !r.failed();
}

// What follows the header: the colour table, the colour bits and the AND
// mask, each stored bottom row first.
struct IconBits {
    std::vector<Rgb> palette; // empty for 24 and 32 bits
    std::span<const uint8_t> colour;
    std::span<const uint8_t> mask;
    size_t colourOffset = 0; // of the colour bits, for messages
};

bool readIconBits(ByteReader& r, const IconHeader& header, IconBits& out) {
    // A count of 0 means a full table at 8 bits or fewer: 8 bits read 256 entries, 1024 bytes.
    const size_t paletteSize =
        header.bits <= 8 && header.colorsUsed == 0 ? (size_t{1} << header.bits) : header.colorsUsed;
    std::span<const uint8_t> paletteBytes;
    r.bytes(paletteSize * 4, paletteBytes, "colour table");
    out.colourOffset = r.offset();
    // Both sizes are a padded row times the height: a 32-wide 8-bit image has 1024 colour bytes
    // and a 128-byte mask, 4 bytes a row.
    r.bytes(rowStride(header.width, header.bits) * header.height, out.colour, "colour bits");
    r.bytes(rowStride(header.width, 1) * header.height, out.mask, "transparency mask");
    if (r.failed()) {
        return false;
    }
    out.palette.resize(header.bits <= 8 ? paletteSize : 0);
    for (size_t i = 0; i < out.palette.size(); ++i) {
        // Table entries are stored blue, green, red and a reserved byte.
        out.palette[i] = Rgb{paletteBytes[4 * i + 2], paletteBytes[4 * i + 1], paletteBytes[4 * i]};
    }
    return true;
}

// A palette index outside the table is an error at the row that holds the
// first one, counted top row first as the pixels are.
bool checkPaletteIndices(ByteReader& r, const IconHeader& header, const IconBits& bits) {
    // A table of 2^bits entries holds every index the bits can express, so there is nothing to
    // check. A 4-bit image with a 10-entry table, by contrast, is scanned for indices 10 to 15.
    if (header.bits > 8 || bits.palette.size() >= (size_t{1} << header.bits)) {
        return true; // every index the bits can hold is in the table
    }
    const size_t colourStride = rowStride(header.width, header.bits);
    for (int y = 0; y < header.height; ++y) {
        // Stored rows run bottom first, so top row y is stored row height-1-y; the error's offset
        // is the start of that stored row.
        const size_t stored = static_cast<size_t>(header.height - 1 - y);
        const auto row = bits.colour.subspan(stored * colourStride, colourStride);
        for (int x = 0; x < header.width; ++x) {
            const uint32_t v = sampleAt(row, x, header.bits);
            if (v >= bits.palette.size()) {
                return r.failAt(bits.colourOffset + stored * colourStride,
                                "pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                                    ") uses colour " + std::to_string(v) + " of a " +
                                    std::to_string(bits.palette.size()) + "-colour table");
            }
        }
    }
    return true;
}

// The pixels, top row first, as R, G, B, A. A 32-bit image with any alpha
// keeps its own; otherwise the mask decides what is transparent. Palette
// indices have been checked.
void composePixels(const IconHeader& header, const IconBits& bits, IconImage& image) {
    const size_t colourStride = rowStride(header.width, header.bits);
    const size_t maskStride = rowStride(header.width, 1);
    bool hasAlpha = false;
    if (header.bits == 32) {
        // One nonzero alpha byte anywhere in the image gives every pixel its own alpha, and the
        // mask is then ignored.
        for (size_t i = 3; i < bits.colour.size(); i += 4) {
            hasAlpha = hasAlpha || bits.colour[i] != 0;
        }
    }
    image.width = header.width;
    image.height = header.height;
    image.bitCount = header.bits;
    image.rgba.resize(static_cast<size_t>(header.width) * header.height * 4);
    for (int y = 0; y < header.height; ++y) {
        const size_t stored = static_cast<size_t>(header.height - 1 - y);
        const auto row = bits.colour.subspan(stored * colourStride, colourStride);
        const auto mask = bits.mask.subspan(stored * maskStride, maskStride);
        for (int x = 0; x < header.width; ++x) {
            const uint32_t v = sampleAt(row, x, header.bits);
            Rgb c;
            if (header.bits <= 8) {
                c = bits.palette[v];
            } else {
                c = Rgb{static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                        static_cast<uint8_t>(v)};
            }
            // A set mask bit means transparent; mask rows use the same bit order as 1-bit colour
            // rows.
            const bool transparent = (mask[x / 8] >> (7 - x % 8)) & 1;
            uint8_t alpha = transparent ? 0 : 255;
            if (hasAlpha) {
                alpha = static_cast<uint8_t>(v >> 24);
            }
            uint8_t* out = &image.rgba[(static_cast<size_t>(y) * header.width + x) * 4];
            out[0] = c.r;
            out[1] = c.g;
            out[2] = c.b;
            out[3] = alpha;
        }
    }
}

// Reads an image up to the point where it is known to decode.
bool readIconImage(ByteReader& r, std::span<const uint8_t> data, IconHeader& header,
                   IconBits& bits) {
    static constexpr std::array<uint8_t, 4> kPngMark{0x89, 'P', 'N', 'G'};
    // An image that starts with the first four bytes of the PNG signature is refused before any
    // header is read.
    if (data.size() >= 4 && std::equal(kPngMark.begin(), kPngMark.end(), data.begin())) {
        return r.failAt(0, "PNG-compressed images are not supported");
    }
    // Short-circuiting keeps each step from running on what an earlier step failed to read.
    return readIconHeader(r, header) && readIconBits(r, header, bits) &&
           checkPaletteIndices(r, header, bits);
}

} // namespace

Result<IconImage> decodeIconImage(std::span<const uint8_t> data) {
    ByteReader r(data, "icon image");
    IconHeader header;
    IconBits bits;
    if (!readIconImage(r, data, header, bits)) {
        return Result<IconImage>::failure(r.error());
    }
    IconImage image;
    composePixels(header, bits, image);
    return Result<IconImage>::success(std::move(image));
}

// Runs every check that decoding runs but builds no pixels.
Result<> checkIconImage(std::span<const uint8_t> data) {
    ByteReader r(data, "icon image");
    IconHeader header;
    IconBits bits;
    if (!readIconImage(r, data, header, bits)) {
        return Result<>::failure(r.error());
    }
    return Result<>::success();
}

// Prefers an image exactly `size` wide, then the narrowest wider one, then the widest of all; a
// tie in width goes to the higher bit count. Widths 16, 32 and 48 give 32 for size 24 and 48 for
// size 64. No images give null, and heights are not looked at.
const IconImage* IconGroup::bestFor(int size) const {
    const IconImage* exact = nullptr;
    const IconImage* larger = nullptr;
    const IconImage* largest = nullptr;
    for (const IconImage& image : images) {
        if (image.width == size && (!exact || image.bitCount > exact->bitCount)) {
            exact = &image;
        }
        if (image.width > size &&
            (!larger || image.width < larger->width ||
             (image.width == larger->width && image.bitCount > larger->bitCount))) {
            larger = &image;
        }
        if (!largest || image.width > largest->width ||
            (image.width == largest->width && image.bitCount > largest->bitCount)) {
            largest = &image;
        }
    }
    return exact ? exact : larger ? larger : largest;
}

} // namespace kx
