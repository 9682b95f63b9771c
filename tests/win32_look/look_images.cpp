/*
 * Reads the two screenshots of the look comparison into RgbImage buffers: a PPM from the Windows
 * program, and a PNG read through libpng's simplified API. It also cuts out a rectangle, compares
 * two images pixel by pixel, and builds the pictures saved when they differ. Every function shares
 * RgbImage's layout of three bytes a pixel, rows top to bottom, so pixel (x, y) starts at byte
 * (y·width + x)·3. The readers and cropImage answer failure with an empty image, and the readers
 * also set error.
 */
#include "look_images.h"

#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "windowing/fltk/png_writer.h"

namespace kxtest {

RgbImage readPpm(const std::filesystem::path& file, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    int width = 0;
    int height = 0;
    int maxValue = 0;
    // Only a P6 header with maximum 255 and each side from 1 to 10000 is accepted, so
    // width*height*3 stays at most 300 million bytes.
    if (!(in >> magic >> width >> height >> maxValue) || magic != "P6" || maxValue != 255 ||
        width <= 0 || height <= 0 || width > 10000 || height > 10000) {
        error = file.string() + " is not an 8-bit binary PPM file";
        return RgbImage{};
    }
    in.get(); // the one whitespace character before the pixels
    RgbImage image{width, height, std::vector<uint8_t>(size_t(width) * size_t(height) * 3)};
    if (!in.read(reinterpret_cast<char*>(image.rgb.data()), std::streamsize(image.rgb.size()))) {
        error = file.string() + " ends before its pixels do";
        return RgbImage{};
    }
    return image;
}

RgbImage readPng(const std::filesystem::path& file, std::string& error) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, file.c_str())) {
        error = file.string() + ": " + png.message;
        return RgbImage{};
    }
    // The format is set before PNG_IMAGE_SIZE, so the buffer holds three bytes a pixel whatever
    // the file stores.
    png.format = PNG_FORMAT_RGB;
    RgbImage image{int(png.width), int(png.height), std::vector<uint8_t>(PNG_IMAGE_SIZE(png))};
    if (!png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr)) {
        error = file.string() + ": " + png.message;
        png_image_free(&png);
        return RgbImage{};
    }
    return image;
}

RgbImage cropImage(const RgbImage& image, int x, int y, int width, int height) {
    // A rectangle must lie wholly inside the image: x 95 with width 10 on a 100-wide image fails,
    // since 105 > 100.
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > image.width ||
        y + height > image.height) {
        return RgbImage{};
    }
    RgbImage out{width, height, {}};
    out.rgb.reserve(size_t(width) * size_t(height) * 3);
    for (int row = 0; row < height; ++row) {
        const uint8_t* start = image.at(x, y + row);
        out.rgb.insert(out.rgb.end(), start, start + size_t(width) * 3);
    }
    return out;
}

ImageDifference compareImages(const RgbImage& a, const RgbImage& b, int tolerance,
                              const std::vector<ImageRegion>& excluded) {
    ImageDifference d;
    d.marked = a;
    // Only the overlap of the two sizes is visited; marked keeps a's size, and its pixels outside
    // the overlap stay as in a.
    for (int y = 0; y < a.height && y < b.height; ++y) {
        for (int x = 0; x < a.width && x < b.width; ++x) {
            uint8_t* mark = d.marked.rgb.data() + (size_t(y) * size_t(a.width) + size_t(x)) * 3;
            bool skip = std::any_of(excluded.begin(), excluded.end(),
                                    [&](const ImageRegion& r) { return r.contains(x, y); });
            const uint8_t* pa = a.at(x, y);
            const uint8_t* pb = b.at(x, y);
            // The largest channel difference decides: (10,50,20) against (40,50,20) gives 30,
            // within a tolerance of 32.
            int most = 0;
            for (int c = 0; c < 3; ++c) {
                most = std::max(most, std::abs(int(pa[c]) - int(pb[c])));
            }
            if (skip) {
                mark[0] = mark[1] = mark[2] = 128; // excluded: grey
                continue;
            }
            ++d.compared;
            if (most > tolerance) {
                ++d.differing;
                mark[0] = 255;
                mark[1] = mark[2] = 0;
            } else {
                // Fades towards white, keeping a quarter of the distance: 0 becomes 192, and 200
                // becomes 242.
                for (int c = 0; c < 3; ++c) {
                    mark[c] = uint8_t(255 - (255 - pa[c]) / 4);
                }
            }
        }
    }
    return d;
}

RgbImage sideBySide(const RgbImage& a, const RgbImage& b) {
    RgbImage out{a.width + b.width, std::max(a.height, b.height), {}};
    // White fills the rows below the shorter image.
    out.rgb.assign(size_t(out.width) * size_t(out.height) * 3, 255);
    for (int y = 0; y < out.height; ++y) {
        uint8_t* row = out.rgb.data() + size_t(y) * size_t(out.width) * 3;
        if (y < a.height) {
            std::copy_n(a.at(0, y), size_t(a.width) * 3, row);
        }
        if (y < b.height) {
            std::copy_n(b.at(0, y), size_t(b.width) * 3, row + size_t(a.width) * 3);
        }
    }
    return out;
}

std::string savePng(const RgbImage& image, const std::filesystem::path& file) {
    kx::Result<> written = kx::writePng(file, image.rgb, image.width, image.height);
    // An empty string means the file was written.
    return written ? std::string() : written.error();
}

} // namespace kxtest
