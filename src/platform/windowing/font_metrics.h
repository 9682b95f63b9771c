// What the graphics services report for a font, measured from its file with
// FreeType: the text metrics that dialog layout needs and the width of the 52
// letters A-Z and a-z, as GetTextMetrics and GetTextExtentPoint32 give them.
//
// Ascent and descent are the font's Windows ascent and descent (its OS/2
// table) scaled to the pixel size and rounded; the width is the sum of the
// letters' advances, each rounded to whole pixels.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace kx {

struct FontMetrics {
    int ascent = 0;
    int descent = 0;
    int height = 0;        // ascent + descent
    int alphabetWidth = 0; // the 52 letters, A-Z then a-z, side by side
};

// Measures the font in `file` at the height a LOGFONT asks for: negative for
// the character (em) height, positive for the cell height, 0 for the
// system's default. Nothing when the file cannot be read as a font.
// Results are kept per file and height for the life of the process.
std::optional<FontMetrics> measureFontFile(const std::string& file, LONG lfHeight);

// A dialog's base units in pixels for its font: the average width of the
// letters, (alphabetWidth / 26 + 1) / 2, and the font's height.
SIZE dialogBaseUnits(const FontMetrics& metrics);

} // namespace kx
