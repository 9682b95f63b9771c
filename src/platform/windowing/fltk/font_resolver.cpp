#include "windowing/fltk/font_resolver.h"

#include <FL/Fl.H>
#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <filesystem>

#include "common/device.h"
#include "common/utf.h"
#include "windowing/font_files.h"
#include "windowing/font_metrics_cache.h"
#include "windowing/font_table.h"

namespace kx {

namespace {

constexpr const char* kSystemFamily = kSystemFaceName;
constexpr Fl_Fontsize kSystemFontPixels = 13;

// Cell heights (positive lfHeight) hold the character height plus the
// internal leading, about a sixth more.
Fl_Fontsize pixelSize(LONG lfHeight) {
    if (lfHeight < 0) {
        return Fl_Fontsize(-lfHeight);
    }
    if (lfHeight == 0) {
        return kSystemFontPixels;
    }
    return Fl_Fontsize(std::max<LONG>(1, (lfHeight * 6 + 3) / 7));
}

// How the window's text is drawn: as the panel draws text of the default
// quality, without antialiasing (it antialiases only when its registry asks
// for it) and with the fonts' own hinting instructions, as GDI hints them; a
// slanted or emboldened face where a family has no italic or bold one, and
// Tahoma emboldened when bold is asked for (the bold face of Debian's Wine
// fonts has the regular face's outlines); NanumGothicCoding spaced as the
// dual-width font it is.
constexpr const char* kDrawingRules = R"(
  <match target="pattern">
    <edit name="antialias" mode="append"><bool>false</bool></edit>
    <edit name="hintstyle" mode="append"><const>hintfull</const></edit>
  </match>
  <match target="font">
    <test name="slant"><const>roman</const></test>
    <test target="pattern" name="slant" compare="not_eq"><const>roman</const></test>
    <edit name="matrix" mode="assign">
      <times><name>matrix</name>
        <matrix><double>1</double><double>0.2</double><double>0</double><double>1</double></matrix>
      </times>
    </edit>
    <edit name="slant" mode="assign"><const>oblique</const></edit>
    <edit name="embeddedbitmap" mode="assign"><bool>false</bool></edit>
  </match>
  <match target="font">
    <test name="weight" compare="less_eq"><const>medium</const></test>
    <test target="pattern" name="weight" compare="more_eq"><const>bold</const></test>
    <edit name="embolden" mode="assign"><bool>true</bool></edit>
    <edit name="weight" mode="assign"><const>bold</const></edit>
  </match>
  <match target="font">
    <test name="family"><string>Tahoma</string></test>
    <test target="pattern" name="weight" compare="more_eq"><const>bold</const></test>
    <edit name="embolden" mode="assign"><bool>true</bool></edit>
  </match>
  <match target="font">
    <test qual="any" name="family" compare="eq"><string>NanumGothicCoding</string></test>
    <edit name="spacing" mode="assign"><const>dual</const></edit>
    <edit name="globaladvance" mode="assign"><bool>false</bool></edit>
  </match>
)";

// A font configuration of the window's own: the folders of the known font
// files, read through the system's font caches, and the drawing rules. The
// system's configuration is dozens of XML files, and reading them was most
// of the time to the first frame. Null when it cannot be made.
FcConfig* makeWindowFontConfig() {
    std::string xml = "<?xml version=\"1.0\"?>\n<fontconfig>\n";
    for (const std::string& folder : knownFontFolders()) {
        xml += "  <dir>" + folder + "</dir>\n";
    }
    xml += "  <cachedir>/var/cache/fontconfig</cachedir>\n"
           "  <cachedir prefix=\"xdg\">fontconfig</cachedir>\n";
    xml += kDrawingRules;
    xml += "</fontconfig>\n";
    FcConfig* config = FcConfigCreate();
    if (!config) {
        return nullptr;
    }
    const FcChar8* text = reinterpret_cast<const FcChar8*>(xml.c_str());
    if (!FcConfigParseAndLoadFromMemory(config, text, FcTrue) || !FcConfigBuildFonts(config)) {
        FcConfigDestroy(config);
        return nullptr;
    }
    return config;
}

} // namespace

std::string FontResolver::registerBundledFonts() {
    static std::string missing = [] {
        std::string out;
        if (FcConfig* own = makeWindowFontConfig()) {
            FcConfigSetCurrent(own);
            FcConfigDestroy(own); // the current configuration keeps its own reference
        } else {
            FcInit();
        }
        for (const char* const* bundled = bundledFontFiles(); *bundled; ++bundled) {
            const char* file = *bundled;
            std::error_code ec;
            if (!std::filesystem::exists(file, ec) ||
                !FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(file))) {
                out += out.empty() ? file : std::string(", ") + file;
            }
        }
        return out;
    }();
    return missing;
}

Fl_Font FontResolver::faceIndex(const std::string& family, bool bold, bool italic) {
    // FLTK's Xft font names start with a style letter: ' ' plain, 'B' bold,
    // 'I' italic, 'P' bold italic.
    char style = bold ? (italic ? 'P' : 'B') : (italic ? 'I' : ' ');
    std::string name = style + family;
    auto it = m_faces.find(name);
    if (it != m_faces.end()) {
        return it->second;
    }
    Fl_Font index = m_nextFace++;
    // FLTK keeps the pointer: the map's key lives as long as this resolver,
    // so the name is copied to storage that outlives every draw.
    auto inserted = m_faces.emplace(name, index).first;
    Fl::set_font(index, inserted->first.c_str());
    return index;
}

ResolvedFont FontResolver::resolve(HFONT font) {
    const FontObject* object = FontTable::instance().find(font);
    if (!object) {
        return systemFont();
    }
    const LOGFONTW& lf = object->logFont;
    // The face name need not be terminated when it fills the whole field.
    size_t length = 0;
    while (length < LF_FACESIZE && lf.lfFaceName[length] != 0) {
        ++length;
    }
    std::string face = toUtf8(std::u16string_view(lf.lfFaceName, length));
    bool bold = lf.lfWeight >= FW_BOLD;
    bool italic = lf.lfItalic != 0;
    return withMetrics(kx::hostFamily(face), bold, italic, lf.lfHeight);
}

ResolvedFont FontResolver::named(const std::string& family, Fl_Fontsize size, bool bold) {
    return withMetrics(family, bold, false, -LONG(size));
}

ResolvedFont FontResolver::systemFont() {
    return withMetrics(kSystemFamily, true, false, -LONG(kSystemFontPixels));
}

// The face and size FLTK draws with, and the text metrics of the file the
// font configuration gives for the family (the file dialog layout measured),
// kept in the device's font cache like the layout's.
ResolvedFont FontResolver::withMetrics(const std::string& family, bool bold, bool italic,
                                       LONG lfHeight) {
    auto key = std::make_tuple(family, bold, italic, lfHeight);
    auto it = m_resolved.find(key);
    if (it != m_resolved.end()) {
        return it->second;
    }
    ResolvedFont font{faceIndex(family, bold, italic), pixelSize(lfHeight)};
    std::string file = matchedFontFile(family, bold);
    if (!file.empty()) {
        const Device& device = currentDevice();
        std::optional<FontMetrics> metrics =
            device.exists() ? cachedFontMetrics(device.fontMetricsFile(), file, lfHeight)
                            : measureFontFile(file, lfHeight);
        if (metrics && metrics->ascent > 0 && metrics->descent >= 0) {
            font.ascent = metrics->ascent;
            font.descent = metrics->descent;
        }
    }
    m_resolved.emplace(key, font);
    return font;
}

} // namespace kx
