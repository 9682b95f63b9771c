// The icon readers: the program icon as compiled, hand-made images for the
// depths and faults the program icon lacks, and every truncation.
#include <gtest/gtest.h>

#include "compiled_resources.h"
#include "resources/icon_resource.h"
#include "resources/res_file.h"

namespace kx {
namespace {

// Id of the icon group read from the compiled resources as kResourceTypeGroupIcon; the truncation
// test below cuts this same group directory.
constexpr uint16_t kProgramIcon = 128;

// One image as the directory lists it and as it decodes: a square edge in pixels, the stated
// colour count and the bit depth, all checked against both the directory entry and the decoded
// pixels.
struct ExpectedImage {
    int size;
    int colours; // as the directory states them: 0 for 256 or more
    int bits;
};

// In directory order, and entry i is expected to carry id i + 1: the three sizes at 4 bits, then
// at 8, then at 24. Ids 3, 6 and 9 are therefore the 16-pixel images. BestImageForASize also
// builds its group from this table.
const ExpectedImage kImages[] = {
    {48, 16, 4}, {32, 16, 4}, {16, 16, 4}, {48, 0, 8},  {32, 0, 8},
    {16, 0, 8},  {48, 0, 24}, {32, 0, 24}, {16, 0, 24},
};

// Each directory entry's bytesInRes must equal the length of the icon resource with that id. Each
// image must then decode to the size and depth the directory gives for it.
TEST(IconResource, ProgramIconDirectoryAndImages) {
    auto dir =
        parseGroupIconDirectory(kxtest::compiledResource(kResourceTypeGroupIcon, kProgramIcon));
    ASSERT_TRUE(dir.ok()) << dir.error();
    EXPECT_EQ(dir->type, 1);
    ASSERT_EQ(dir->entries.size(), std::size(kImages));
    for (size_t i = 0; i < std::size(kImages); ++i) {
        const ExpectedImage& want = kImages[i];
        const GroupIconEntry& e = dir->entries[i];
        SCOPED_TRACE("image " + std::to_string(i + 1));
        // Ids are expected to run 1 to 9 in the order of kImages, so the ids chosen in
        // EveryTruncationFails map to known depths.
        EXPECT_EQ(e.id, i + 1);
        EXPECT_EQ(e.width, want.size);
        EXPECT_EQ(e.height, want.size);
        EXPECT_EQ(e.colorCount, want.colours);
        EXPECT_EQ(e.planes, 1);
        EXPECT_EQ(e.bitCount, want.bits);

        const std::vector<uint8_t> data = kxtest::compiledResource(kResourceTypeIcon, e.id);
        EXPECT_EQ(e.bytesInRes, data.size());
        auto image = decodeIconImage(data);
        ASSERT_TRUE(image.ok()) << image.error();
        EXPECT_EQ(image->width, want.size);
        EXPECT_EQ(image->height, want.size);
        EXPECT_EQ(image->bitCount, want.bits);
        // Four bytes (R, G, B, A) per pixel. A 48-pixel image needs 48 * 48 * 4 = 9216 bytes.
        ASSERT_EQ(image->rgba.size(), static_cast<size_t>(want.size * want.size * 4));
        // The corners are outside the rounded housing; the centre is inside.
        EXPECT_EQ(image->rgba[3], 0) << "top-left corner is transparent";
        // Byte index of pixel (size/2, size/2) in row-major RGBA. For 16 pixels this is (8 * 16 +
        // 8) * 4 = 544, so its alpha is at 547.
        const size_t centre = (static_cast<size_t>(want.size / 2) * want.size + want.size / 2) * 4;
        EXPECT_EQ(image->rgba[centre + 3], 255) << "centre is opaque";
    }
}

// Every prefix shorter than the whole resource must fail, from length 0 up to one byte short. The
// error must name an offset. For images, checkIconImage must refuse with exactly the text
// decodeIconImage gives.
TEST(IconResource, EveryTruncationFails) {
    std::vector<std::vector<uint8_t>> formats;
    formats.push_back(kxtest::compiledResource(kResourceTypeGroupIcon, kProgramIcon));
    for (uint16_t id : {uint16_t{3}, uint16_t{6}, uint16_t{9}}) { // 16 px at 4, 8, 24 bits
        formats.push_back(kxtest::compiledResource(kResourceTypeIcon, id));
    }
    // formats[0] is the group directory and goes to parseGroupIconDirectory. The rest are images
    // and go to decodeIconImage.
    for (size_t f = 0; f < formats.size(); ++f) {
        const std::vector<uint8_t>& full = formats[f];
        ASSERT_FALSE(full.empty());
        for (size_t len = 0; len < full.size(); ++len) {
            SCOPED_TRACE("resource " + std::to_string(f) + ", length " + std::to_string(len));
            // Keeps the first len bytes. Because len stops at full.size() - 1, the complete
            // resource is never passed here.
            const std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<long>(len));
            const std::string error =
                f == 0 ? parseGroupIconDirectory(cut).error() : decodeIconImage(cut).error();
            ASSERT_FALSE(error.empty());
            EXPECT_NE(error.find("offset 0x"), std::string::npos) << error;
            if (f > 0) {
                EXPECT_EQ(checkIconImage(cut).error(), error);
            }
        }
    }
}

// A 2x2 image: header, colour table, colour rows (bottom row first), and the
// first byte of each mask row (0x80 marks the left pixel, 0x40 the right).
kxtest::Bytes image2x2(uint16_t bits, uint32_t colours, const std::vector<uint8_t>& colourRows,
                       uint8_t bottomMask = 0, uint8_t topMask = 0) {
    kxtest::Bytes b;
    // Header fields in order: header size 40, width 2, height 4, planes 1, bit count, compression
    // 0, four zero fields, colours used, then 0. The height counts the colour rows and the mask
    // rows together, twice the image's 2 rows. The offsets 0, 4, 8, 12, 14, 16 and 32 are the ones
    // MalformedImages patches.
    b.u32(40).u32(2).u32(4).u16(1).u16(bits).u32(0).u32(0).u32(0).u32(0).u32(colours).u32(0);
    // At 8 bits or fewer the table has the stated count of entries, or 1 << bits when that count
    // is 0: 2 at 1 bit, 256 at 8 bits. Above 8 bits only the stated count is written, so 0 writes
    // no table. For example, image2x2(4, 3, ...) writes 3 entries.
    const uint32_t tableSize = bits <= 8 ? (colours ? colours : 1u << bits) : colours;
    for (uint32_t i = 0; i < tableSize; ++i) {
        // Entry i is stored blue 10*i, green 20*i, red 0xF0, then a zero byte. Colour i therefore
        // decodes as R 0xF0, G 20i, B 10i. Colour 2 gives 0xF0, 40, 20, as the 4-bit case expects.
        b.u8(static_cast<uint8_t>(10 * i)).u8(static_cast<uint8_t>(20 * i)).u8(0xF0).u8(0);
    }
    // The caller passes rows already padded to four bytes: 8 bytes in all at 1, 4 and 8 bits, and
    // 16 bytes at 24 and 32 bits.
    b.raw(colourRows);
    // Mask rows also run bottom first. bottomMask 0x80 therefore hides the bottom-left pixel, rgba
    // bytes 8 to 11.
    b.u32(bottomMask).u32(topMask);
    return b;
}

TEST(IconResource, DecodesEachDepth) {
    struct Case {
        const char* name;
        kxtest::Bytes image;
        // Top-left pixel R, G, B, A, then top-right alpha.
        uint8_t r, g, b, a, topRightAlpha;
    };
    // Each expected colour is traced through the bytes. At 8 bits the top row's first byte is 5,
    // giving colour 5: R 0xF0, G 100, B 50. At 24 bits the top row stores 3, 2, 1 as blue, green,
    // red, so R 1, G 2, B 3. At 32 bits a fourth byte, 0x80, is the alpha. The right pixel's alpha
    // of 0 shows through as topRightAlpha.
    const Case cases[] = {
        // 1 bit: top row is the second stored row; pixel 0 = colour 1.
        {"1 bit", image2x2(1, 0, {0x00, 0, 0, 0, 0x80, 0, 0, 0}, 0), 0xF0, 20, 10, 255, 255},
        // 4 bits with a 3-colour table; top-left = colour 2; top-right masked.
        {"4 bits", image2x2(4, 3, {0x00, 0, 0, 0, 0x21, 0, 0, 0}, 0, 0x40), 0xF0, 40, 20, 255, 0},
        {"8 bits", image2x2(8, 0, {0, 0, 0, 0, 5, 7, 0, 0}, 0), 0xF0, 100, 50, 255, 255},
        {"24 bits", image2x2(24, 0, {0, 0, 0, 0, 0, 0, 0, 0, 3, 2, 1, 6, 5, 4, 0, 0}, 0), 1, 2, 3,
         255, 255},
        // 32 bits with an alpha channel: the mask is not used.
        {"32 bits", image2x2(32, 0, {0, 0, 0, 0, 0, 0, 0, 0, 3, 2, 1, 0x80, 6, 5, 4, 0}, 0), 1, 2,
         3, 0x80, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = decodeIconImage(c.image.bytes());
        ASSERT_TRUE(image.ok()) << image.error();
        EXPECT_TRUE(checkIconImage(c.image.bytes()).ok());
        ASSERT_EQ(image->rgba.size(), 16u);
        EXPECT_EQ(image->rgba[0], c.r);
        EXPECT_EQ(image->rgba[1], c.g);
        EXPECT_EQ(image->rgba[2], c.b);
        EXPECT_EQ(image->rgba[3], c.a);
        // The rgba buffer starts with the top row, so bytes 4 to 7 are the top-right pixel and
        // byte 7 is its alpha.
        EXPECT_EQ(image->rgba[7], c.topRightAlpha);
    }
    // A set mask bit makes the pixel transparent (bottom-left here).
    auto masked = decodeIconImage(image2x2(8, 0, {1, 1, 0, 0, 1, 1, 0, 0}, 0x80).bytes());
    ASSERT_TRUE(masked.ok()) << masked.error();
    // Bytes 8 to 15 are the bottom row. Only the left pixel's mask bit is set, so the right pixel,
    // at byte 12, stays opaque.
    EXPECT_EQ(masked->rgba[8 + 3], 0);
    EXPECT_EQ(masked->rgba[12 + 3], 255);
}

// Each case breaks one field of an otherwise decodable 8-bit 2x2 image. Both decoding and the
// check alone must refuse it with the expected text and an offset.
TEST(IconResource, MalformedImages) {
    const kxtest::Bytes good = image2x2(8, 0, {0, 0, 0, 0, 0, 0, 0, 0}, 0);
    // Overwrites the four bytes at offset, lowest byte first, in a copy of the good image.
    auto patched = [&](size_t offset, uint32_t value) {
        std::vector<uint8_t> b = good.bytes();
        for (int i = 0; i < 4; ++i) {
            b[offset + i] = static_cast<uint8_t>(value >> (8 * i));
        }
        return b;
    };
    // Writes a 16-bit field, for planes at offset 12 and bit count at offset 14.
    auto patched16 = [&](size_t offset, uint16_t value) {
        return kxtest::Bytes().raw(good.bytes()).patch16(offset, value).bytes();
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* wantInError;
    };
    // 0xFFFFFFFC is expected to be reported as the signed height -4. The "colour past the table"
    // image has a 2-colour table, but its first stored byte 0x50 puts colour 5 in the left pixel.
    // The PNG case is an image that starts with the PNG signature.
    const Case cases[] = {
        {"header too small", patched(0, 12), "header size is 12"},
        {"header past the end", patched(0, 4000), "end of the header"},
        {"zero width", patched(4, 0), "width 0"},
        {"huge width", patched(4, 70000), "width 70000"},
        {"negative height", patched(8, 0xFFFFFFFC), "height -4"},
        {"odd height", patched(8, 3), "height 3"},
        {"two planes", patched16(12, 2), "planes is 2"},
        {"3 bits", patched16(14, 3), "bit count 3"},
        {"run-length compressed", patched(16, 1), "compression 1"},
        {"too many colours", patched(32, 300), "300 colours"},
        {"colour past the table", image2x2(4, 2, {0x50, 0, 0, 0, 0, 0, 0, 0}, 0).bytes(),
         "uses colour 5 of a 2-colour table"},
        {"PNG image", {0x89, 'P', 'N', 'G', 13, 10, 26, 10}, "PNG"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE("case " + std::to_string(i) + ": " + cases[i].name);
        auto image = decodeIconImage(cases[i].bytes);
        ASSERT_FALSE(image.ok());
        EXPECT_NE(image.error().find(cases[i].wantInError), std::string::npos) << image.error();
        EXPECT_NE(image.error().find("at offset 0x"), std::string::npos) << image.error();
        // The check without decoding refuses it for the same reason.
        EXPECT_EQ(checkIconImage(cases[i].bytes).error(), image.error());
    }
}

// The directory starts with a reserved word, a type and an image count. The third case gives 14
// bytes after that 6-byte header, room for one entry, while the count claims 2.
TEST(IconResource, MalformedDirectories) {
    struct Case {
        const char* name;
        kxtest::Bytes bytes;
        const char* wantInError;
    };
    const Case cases[] = {
        {"reserved word set", kxtest::Bytes().u16(1).u16(1).u16(0), "reserved word is 1"},
        {"bad type", kxtest::Bytes().u16(0).u16(3).u16(0), "type is 3"},
        {"count beyond the data",
         kxtest::Bytes().u16(0).u16(1).u16(2).raw(std::vector<uint8_t>(14)),
         "lists 2 images but has room for 1"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE("case " + std::to_string(i) + ": " + cases[i].name);
        auto dir = parseGroupIconDirectory(cases[i].bytes.bytes());
        ASSERT_FALSE(dir.ok());
        EXPECT_NE(dir.error().find(cases[i].wantInError), std::string::npos) << dir.error();
    }
}

// The group is built from kImages with no pixel data, so only sizes and depths decide. Each size
// exists at 4, 8 and 24 bits, and every case expects 24.
TEST(IconResource, BestImageForASize) {
    IconGroup group;
    for (const ExpectedImage& e : kImages) {
        group.images.push_back(IconImage{0, e.size, e.size, e.bits, {}});
    }
    struct Case {
        int size;
        int wantSize;
        int wantBits;
    };
    // An exact size is taken when present. Size 20 gets the next larger, 32. Sizes 64 and 1 fall
    // back to the largest (48) and the smallest (16).
    for (const Case& c : {Case{16, 16, 24}, Case{32, 32, 24}, Case{20, 32, 24}, Case{64, 48, 24},
                          Case{1, 16, 24}}) {
        SCOPED_TRACE("size " + std::to_string(c.size));
        const IconImage* best = group.bestFor(c.size);
        ASSERT_NE(best, nullptr);
        EXPECT_EQ(best->width, c.wantSize);
        EXPECT_EQ(best->bitCount, c.wantBits);
    }
    // An empty group gives no image rather than failing.
    EXPECT_EQ(IconGroup{}.bestFor(16), nullptr);
}

} // namespace
} // namespace kx
