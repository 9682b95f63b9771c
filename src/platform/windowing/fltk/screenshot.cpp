/*
 * Reads back a shown window's pixels from the display as RGB after pending drawing has been
 * flushed, and passes them to writePng.
 */
#include "windowing/fltk/screenshot.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <memory>
#include <vector>

#include "windowing/fltk/png_writer.h"

namespace kx {

Result<> saveScreenshot(Fl_Window& window, const std::filesystem::path& file) {
    if (file.extension() != ".png") {
        return Failure("a screenshot is saved as a .png file");
    }
    if (!window.shown() || !window.visible()) {
        return Failure("no window is showing");
    }
    // The window must be mapped and its pending drawing flushed, or the read would return stale or
    // blank pixels.
    window.wait_for_expose();
    Fl::flush();
    window.make_current();
    int width = window.w();
    int height = window.h();
    // With a null buffer, fl_read_image allocates width * height * 3 bytes, which the unique_ptr
    // frees.
    std::unique_ptr<uchar[]> pixels(fl_read_image(nullptr, 0, 0, width, height));
    if (!pixels) {
        return Failure("cannot read the window's pixels from the display");
    }
    std::span<const uint8_t> rgb(pixels.get(), size_t(width) * size_t(height) * 3);
    return writePng(file, rgb, width, height);
}

} // namespace kx
