// Images for the comparison of the window with the real window system's
// drawing of the same dialog: reading the two kinds of file the sides save,
// counting the pixels that differ, and the pictures a person looks at when
// they differ too much.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kxtest {

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb; // rows top to bottom, three bytes a pixel

    const uint8_t* at(int x, int y) const {
        return rgb.data() + (size_t(y) * size_t(width) + size_t(x)) * 3;
    }
};

struct ImageRegion {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool contains(int px, int py) const {
        return px >= x && px < x + width && py >= y && py < y + height;
    }
};

// A binary PPM (P6, 8 bits a channel); an empty image with `error` set when
// the file is not one.
RgbImage readPpm(const std::filesystem::path& file, std::string& error);
// A PNG file, as RGB.
RgbImage readPng(const std::filesystem::path& file, std::string& error);

// The part of `image` at (x, y) of the size given; empty when it does not
// lie inside.
RgbImage cropImage(const RgbImage& image, int x, int y, int width, int height);

struct ImageDifference {
    int compared = 0; // pixels outside the excluded regions
    int differing = 0;
    RgbImage marked; // the first image, faded, with differing pixels in red
    double percent() const { return compared ? 100.0 * differing / compared : 0.0; }
};

// Counts the pixels of two images of one size whose channels differ by more
// than `tolerance` in any of red, green or blue, outside `excluded`.
ImageDifference compareImages(const RgbImage& a, const RgbImage& b, int tolerance,
                              const std::vector<ImageRegion>& excluded);

// The two images side by side (a on the left), as one.
RgbImage sideBySide(const RgbImage& a, const RgbImage& b);

// Writes a PNG file; the reason when it cannot.
std::string savePng(const RgbImage& image, const std::filesystem::path& file);

} // namespace kxtest
