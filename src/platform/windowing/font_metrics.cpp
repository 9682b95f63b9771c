/*
 * Computes the metrics that GDI would report for a font file by opening it with FreeType. It
 * converts a LOGFONT height to a pixel size, scales the Windows ascent and descent, and adds up
 * the rounded advances of the 52 Latin letters. measureFontFile serialises every call through one
 * mutex. It keeps the result for each file and height pair, including failures, and creates the
 * FreeType library the first time it is needed.
 */
#include "windowing/font_metrics.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>
#include <map>
#include <mutex>
#include <utility>

namespace kx {

namespace {

// A height of 0 asks for the system's default size: a 13-pixel cell.
constexpr LONG kDefaultCellHeight = 13;

constexpr const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

struct FreeTypeLibrary {
    FT_Library library = nullptr;
    FreeTypeLibrary() {
        if (FT_Init_FreeType(&library) != 0) {
            library = nullptr;
        }
    }
    ~FreeTypeLibrary() {
        if (library) {
            FT_Done_FreeType(library);
        }
    }
};

class Face {
public:
    Face(FT_Library library, const std::string& file) {
        // When the library is missing or the file is not a font, m_face stays null, and measure
        // then returns nothing.
        if (!library || FT_New_Face(library, file.c_str(), 0, &m_face) != 0) {
            m_face = nullptr;
        }
    }
    ~Face() {
        if (m_face) {
            FT_Done_Face(m_face);
        }
    }
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;
    FT_Face get() const { return m_face; }

private:
    FT_Face m_face = nullptr;
};

// The Windows ascent and descent in font units: the OS/2 table's, or the
// horizontal header's where those are missing.
std::pair<long, long> windowsAscentDescent(FT_Face face) {
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    // An OS/2 version of 0xFFFF, or both win values zero, falls back to the horizontal header.
    if (os2 && os2->version != 0xFFFF && (os2->usWinAscent != 0 || os2->usWinDescent != 0)) {
        return {long(os2->usWinAscent), long(os2->usWinDescent)};
    }
    // FreeType gives the descender as a negative value, so it is negated to get a downward
    // distance.
    return {long(face->ascender), long(-face->descender)};
}

std::optional<FontMetrics> measure(FT_Face face, LONG lfHeight) {
    if (!face || face->units_per_EM == 0) {
        return std::nullopt;
    }
    auto [ascentUnits, descentUnits] = windowsAscentDescent(face);
    double unitsPerEm = face->units_per_EM;
    double ppem;
    if (lfHeight < 0) {
        ppem = double(-lfHeight);
    } else {
        LONG cell = lfHeight == 0 ? kDefaultCellHeight : lfHeight;
        long cellUnits = ascentUnits + descentUnits;
        // A positive height is the cell height. For example, cell 13 with a 2048-unit em and 1800
        // + 400 cell units gives round(13 × 2048 / 2200) = round(12.1) = 12 ppem.
        ppem = cellUnits > 0 ? std::round(cell * unitsPerEm / double(cellUnits)) : double(cell);
    }
    // A ppem that rounds to zero, or a size FreeType refuses, yields no metrics.
    if (ppem < 1 || FT_Set_Pixel_Sizes(face, 0, FT_UInt(ppem)) != 0) {
        return std::nullopt;
    }
    FontMetrics m;
    // Continuing the example: 1800 × 12 / 2048 = 10.5 rounds to an ascent of 11, and 400 × 12 /
    // 2048 = 2.3 rounds to a descent of 2, for a height of 13.
    m.ascent = int(std::lround(ascentUnits * ppem / unitsPerEm));
    m.descent = int(std::lround(descentUnits * ppem / unitsPerEm));
    m.height = m.ascent + m.descent;
    for (const char* c = kAlphabet; *c; ++c) {
        FT_UInt glyph = FT_Get_Char_Index(face, FT_ULong(*c));
        if (FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT) != 0) {
            return std::nullopt;
        }
        // Advances are 26.6 fixed point, so adding 32 and shifting right by 6 rounds to the
        // nearest pixel: 450 becomes 7.
        m.alphabetWidth += int((face->glyph->advance.x + 32) >> 6);
    }
    return m;
}

} // namespace

std::optional<FontMetrics> measureFontFile(const std::string& file, LONG lfHeight) {
    static std::mutex mutex;
    // Failures are stored as well, so a file that cannot be read is not opened again for the same
    // height.
    static std::map<std::pair<std::string, LONG>, std::optional<FontMetrics>> measured;
    std::lock_guard<std::mutex> lock(mutex);
    auto key = std::make_pair(file, lfHeight);
    auto it = measured.find(key);
    if (it != measured.end()) {
        return it->second;
    }
    static FreeTypeLibrary freeType;
    Face face(freeType.library, file);
    std::optional<FontMetrics> result = measure(face.get(), lfHeight);
    measured.emplace(key, result);
    return result;
}

SIZE dialogBaseUnits(const FontMetrics& metrics) {
    // Integer division with rounding: an alphabetWidth of 312 gives 312 / 26 = 12, then (12 + 1) /
    // 2 = 6.
    return SIZE{(metrics.alphabetWidth / 26 + 1) / 2, metrics.height};
}

} // namespace kx
