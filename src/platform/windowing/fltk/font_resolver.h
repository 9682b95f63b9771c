// Turns the window system's font handles into FLTK fonts: the face and pixel
// height that WM_SETFONT gave a control. At start it gives fontconfig a
// configuration of the window's own, with the bundled Windows faces (Tahoma
// from the Wine fonts) and the families drawn in their place: faces the host
// does not have are drawn with the family that font_files.h names for them
// (the Korean Gothic faces with NanumGothic). A null or deleted handle draws
// with the system font.
//
// Each font comes with its GDI text metrics (ascent and descent from the
// font file's Windows metrics, as GetTextMetrics gives them), so that the
// painters place text where GDI's DrawText places it. The painters measure
// widths with FLTK.
#pragma once

#include <windows.h>

#include <FL/Enumerations.H>

#include <map>
#include <string>
#include <tuple>

namespace kx {

struct ResolvedFont {
    Fl_Font face = FL_HELVETICA;
    Fl_Fontsize size = 13;
    // tmAscent and tmDescent; both 0 when the font file could not be
    // measured (the painters then use FLTK's own).
    int ascent = 0;
    int descent = 0;
};

class FontResolver {
public:
    // Makes the window's font configuration current and registers the
    // bundled font files with it (once per process). Returns the files that
    // could not be added, for a diagnostic.
    static std::string registerBundledFonts();

    ResolvedFont resolve(HFONT font);
    // The font of a control that has none (null or deleted handle).
    ResolvedFont systemFont();
    // A host family at a pixel size (captions, message boxes).
    ResolvedFont named(const std::string& family, Fl_Fontsize size, bool bold);

private:
    Fl_Font faceIndex(const std::string& family, bool bold, bool italic);
    ResolvedFont withMetrics(const std::string& family, bool bold, bool italic, LONG lfHeight);

    std::map<std::string, Fl_Font> m_faces;
    std::map<std::tuple<std::string, bool, bool, LONG>, ResolvedFont> m_resolved;
    Fl_Font m_nextFace = FL_FREE_FONT;
};

} // namespace kx
