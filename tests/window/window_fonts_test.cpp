// The window draws with a font configuration of its own, made without
// reading the host's: each face the dialog uses must come from the file the
// host's full configuration would give it, slanted and spaced the same, but
// drawn as the panel draws text: without antialiasing, with the fonts' own
// hinting, and bold Tahoma emboldened (its bold file has the regular
// outlines).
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

// What a match for the face at the dialog's sizes decides about drawing it,
// in the fields that `format` names.
std::string drawnAs(FcConfig* config, const Face& face, const char* format) {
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
        FcChar8* text = FcPatternFormat(match, reinterpret_cast<const FcChar8*>(format));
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
    const char* chosen = "file=%{file} index=%{index} spacing=%{spacing} "
                         "globaladvance=%{globaladvance} matrix=%{matrix}";
    const char* drawing = "antialias=%{antialias} hinting=%{hinting} hintstyle=%{hintstyle} "
                          "autohint=%{autohint} embolden=%{embolden:-False}";
    for (const Face& face : faces) {
        SCOPED_TRACE(std::string(face.family) + (face.bold ? " bold" : "") +
                     (face.italic ? " italic" : ""));
        std::string file = drawnAs(own, face, chosen);
        EXPECT_NE(file.find("file=/"), std::string::npos) << file;
        EXPECT_EQ(file, drawnAs(host, face, chosen));
        // Emboldened where the file has no bold outlines of its own.
        bool emboldened = face.bold && std::string(face.family) == "Tahoma";
        EXPECT_EQ(drawnAs(own, face, drawing),
                  std::string("antialias=False hinting=True hintstyle=3 autohint=False embolden=") +
                      (emboldened ? "True" : "False"));
    }
    FcConfigDestroy(host);
}

} // namespace
