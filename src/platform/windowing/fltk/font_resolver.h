// Turns the window system's font handles into FLTK fonts: the face and pixel
// height that WM_SETFONT gave a control. At start it gives fontconfig a
// configuration of the window's own, with the bundled Windows faces (Tahoma
// from the Wine fonts) and the families drawn in their place: faces the host
// does not have are drawn with the family that font_files.h names for them
// (the Korean Gothic faces with NanumGothic). A null or deleted handle draws
// with the system font.
//
// It does not measure or lay out text; the painters do that with FLTK.
#pragma once

#include <windows.h>

#include <FL/Enumerations.H>

#include <map>
#include <string>

namespace kx {

struct ResolvedFont {
    Fl_Font face = FL_HELVETICA;
    Fl_Fontsize size = 13;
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

    std::map<std::string, Fl_Font> m_faces;
    Fl_Font m_nextFace = FL_FREE_FONT;
};

} // namespace kx
