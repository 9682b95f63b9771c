// Font metrics measured from the font files, held against what Wine's GDI
// reports for the same files (GetTextMetrics and GetTextExtentPoint32 of the
// 52 letters, measured once under Wine and kept here).
#include <gtest/gtest.h>

#include "windowing/font_files.h"
#include "windowing/font_metrics.h"

namespace {

struct Measured {
    const char* file;
    LONG lfHeight;
    int alphabetWidth;
    int height;
    int ascent;
};

constexpr const char* kNanum = "/usr/share/fonts/truetype/nanum/NanumGothic.ttf";
constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

TEST(FontMetrics, MatchWhatGdiReportsForTheSameFile) {
    const Measured cases[] = {
        {kNanum, -8, 243, 9, 7},     {kNanum, -11, 338, 13, 10},   {kNanum, -13, 396, 15, 12},
        {kNanum, -16, 497, 19, 15},  {kNanum, -40, 1218, 46, 37},  {kDejaVu, -11, 359, 13, 10},
        {kDejaVu, -15, 483, 18, 14}, {kDejaVu, -36, 1161, 41, 33},
    };
    for (const Measured& m : cases) {
        SCOPED_TRACE(std::string(m.file) + " at " + std::to_string(m.lfHeight));
        std::optional<kx::FontMetrics> metrics = kx::measureFontFile(m.file, m.lfHeight);
        ASSERT_TRUE(metrics.has_value());
        EXPECT_EQ(metrics->alphabetWidth, m.alphabetWidth);
        EXPECT_EQ(metrics->height, m.height);
        EXPECT_EQ(metrics->ascent, m.ascent);
        EXPECT_EQ(metrics->ascent + metrics->descent, metrics->height);
    }
}

TEST(FontMetrics, DialogBaseUnitsAreTheAverageLetterAndTheHeight) {
    // The dialog's 8-point face at 96 dots per inch: 338 / 26 = 13, (13 + 1) / 2.
    EXPECT_EQ(kx::dialogBaseUnits({10, 3, 13, 338}).cx, 7);
    EXPECT_EQ(kx::dialogBaseUnits({10, 3, 13, 338}).cy, 13);
    // The rounding point: 26 * 13 = 338 gives 7, 26 * 12 + 25 = 337 gives 6.
    EXPECT_EQ(kx::dialogBaseUnits({0, 0, 13, 337}).cx, 6);
}

TEST(FontMetrics, ACellHeightScalesTheWholeCell) {
    // A positive height is ascent plus descent.
    std::optional<kx::FontMetrics> cell = kx::measureFontFile(kNanum, 13);
    ASSERT_TRUE(cell.has_value());
    EXPECT_EQ(cell->height, 13);
}

TEST(FontMetrics, AFileThatIsNoFontGivesNothing) {
    EXPECT_FALSE(kx::measureFontFile("/nonexistent/font.ttf", -11).has_value());
    EXPECT_FALSE(kx::measureFontFile("/etc/hostname", -11).has_value());
}

TEST(FontFiles, TheDialogFaceHasAKnownFileSoHeadlessRunsNeedNoScan) {
    EXPECT_EQ(kx::hostFamily("돋움"), "NanumGothic");
    EXPECT_EQ(kx::hostFamily(""), "Tahoma");
    EXPECT_EQ(kx::knownFontFile("NanumGothic", false), kNanum);
    EXPECT_EQ(kx::knownFontFile("Nothing Such", false), "");
}

} // namespace
