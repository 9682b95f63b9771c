// The window draws with a font configuration of its own, made without
// reading the host's: each face the dialog uses must come out exactly as the
// host's full configuration would give it (file, antialiasing, hinting,
// synthetic bold or slant, spacing).
#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "command_run.h"
#include "windowing/fltk/font_resolver.h"
#include "windowing/font_files.h"

namespace {

struct Face {
    const char* family;
    bool bold;
    bool italic;
};

// What a match for the face at the dialog's sizes decides about drawing it.
std::string drawnAs(FcConfig* config, const Face& face) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(face.family));
    FcPatternAddInteger(pattern, FC_WEIGHT, face.bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, face.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddDouble(pattern, FC_PIXEL_SIZE, 13);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    std::string drawn = "no match";
    if (match) {
        FcChar8* text = FcPatternFormat(
            match, reinterpret_cast<const FcChar8*>(
                       "file=%{file} index=%{index} antialias=%{antialias} hinting=%{hinting} "
                       "hintstyle=%{hintstyle} lcdfilter=%{lcdfilter} rgba=%{rgba} "
                       "autohint=%{autohint} embolden=%{embolden} weight=%{weight} "
                       "embeddedbitmap=%{embeddedbitmap} spacing=%{spacing} "
                       "globaladvance=%{globaladvance} matrix=%{matrix}"));
        drawn = text ? reinterpret_cast<const char*>(text) : "unformattable";
        FcStrFree(text);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return drawn;
}

TEST(WindowFonts, AreDrawnAsTheHostsConfigurationWouldDrawThem) {
    // The host's configuration as installed, without a user's own settings.
    std::filesystem::path home = kxtest::makeTempFolder();
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    FcConfig* host = FcInitLoadConfigAndFonts();
    ASSERT_NE(host, nullptr);
    for (const char* const* file = kx::bundledFontFiles(); *file; ++file) {
        ASSERT_TRUE(FcConfigAppFontAddFile(host, reinterpret_cast<const FcChar8*>(*file))) << *file;
    }

    EXPECT_EQ(kx::FontResolver::registerBundledFonts(), "");
    FcConfig* own = FcConfigGetCurrent();
    ASSERT_NE(own, host);

    const Face faces[] = {
        {"Tahoma", false, false},
        {"Tahoma", true, false},
        {"Tahoma", false, true},
        {"NanumGothic", false, false},
        {"NanumGothic", true, false},
        {"NanumGothicCoding", false, false},
        {"NanumGothicCoding", true, false},
    };
    for (const Face& face : faces) {
        SCOPED_TRACE(std::string(face.family) + (face.bold ? " bold" : "") +
                     (face.italic ? " italic" : ""));
        std::string drawn = drawnAs(own, face);
        EXPECT_NE(drawn.find("file=/"), std::string::npos) << drawn;
        EXPECT_EQ(drawn, drawnAs(host, face));
    }
    FcConfigDestroy(host);
}

} // namespace
