// The font metrics cache: what it keeps, when a line no longer counts, and
// that no content of the file can do more than cost a measurement.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "windowing/font_metrics_cache.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kNanumFile = "/usr/share/fonts/truetype/nanum/NanumGothic.ttf";
constexpr LONG kDialogHeight = -11;
// NanumGothic at an 11-pixel em, as measured.
constexpr int kWidth = 338;
constexpr int kAscent = 10;
constexpr int kDescent = 3;

class FontMetricsCache : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kestrix-fontcache-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
        fs::copy_file(kNanumFile, font());
    }
    void TearDown() override { fs::remove_all(m_folder); }

    std::string font() const { return (m_folder / "face.ttf").string(); }
    fs::path cache() const { return m_folder / "font-metrics.cache"; }
    std::string cacheText() const {
        std::ifstream in(cache(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void writeCache(const std::string& text) const {
        std::ofstream(cache(), std::ios::binary | std::ios::trunc) << text;
    }

    fs::path m_folder;
};

void expectMeasured(const std::optional<kx::FontMetrics>& m) {
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->alphabetWidth, kWidth);
    EXPECT_EQ(m->ascent, kAscent);
    EXPECT_EQ(m->descent, kDescent);
    EXPECT_EQ(m->height, kAscent + kDescent);
}

TEST_F(FontMetricsCache, KeepsWhatItMeasuredAndAnswersFromItNextTime) {
    expectMeasured(kx::cachedFontMetrics(cache(), font(), kDialogHeight));
    std::string kept = cacheText();
    ASSERT_EQ(kept.rfind("kestrix font metrics 1\n", 0), 0u) << kept;
    EXPECT_NE(kept.find("\t-11\t10\t3\t338\t" + font() + "\n"), std::string::npos) << kept;

    // A line with other numbers for the same identity is believed: the font
    // is not measured again.
    std::string line = kept.substr(kept.find('\n') + 1);
    std::string doctored = line;
    doctored.replace(doctored.find("\t338\t"), 5, "\t390\t");
    writeCache("kestrix font metrics 1\n" + doctored);
    std::optional<kx::FontMetrics> cached = kx::cachedFontMetrics(cache(), font(), kDialogHeight);
    ASSERT_TRUE(cached.has_value());
    EXPECT_EQ(cached->alphabetWidth, 390);
    EXPECT_EQ(cached->height, 13);

    // Another height is another line; both stay.
    ASSERT_TRUE(kx::cachedFontMetrics(cache(), font(), -16).has_value());
    EXPECT_NE(cacheText().find(doctored), std::string::npos) << cacheText();
    EXPECT_NE(cacheText().find("\t-16\t"), std::string::npos) << cacheText();
}

TEST_F(FontMetricsCache, AChangedFontFileIsMeasuredAgain) {
    expectMeasured(kx::cachedFontMetrics(cache(), font(), kDialogHeight));
    std::string kept = cacheText();
    std::string doctored = kept;
    doctored.replace(doctored.find("\t338\t"), 5, "\t390\t");
    writeCache(doctored);

    struct Change {
        const char* name;
        void (*apply)(const std::string& font);
    };
    const Change changes[] = {
        {"a new time",
         [](const std::string& f) {
             fs::last_write_time(f, fs::last_write_time(f) + std::chrono::seconds(5));
         }},
        {"a new size", [](const std::string& f) { fs::resize_file(f, fs::file_size(f) - 1); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        fs::copy_file(kNanumFile, font(), fs::copy_options::overwrite_existing);
        writeCache(doctored);
        change.apply(font());
        std::optional<kx::FontMetrics> m = kx::cachedFontMetrics(cache(), font(), kDialogHeight);
        ASSERT_TRUE(m.has_value());
        EXPECT_NE(m->alphabetWidth, 390) << "the old line still counted";
        EXPECT_EQ(cacheText().find("\t390\t"), std::string::npos) << "the old line is replaced";
    }
}

// The kept line's fields, with one replaced, joined again.
std::string withField(const std::string& line, size_t field, const std::string& value) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t i = 0; i < 6; ++i) {
        size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    fields.push_back(line.substr(start));
    fields[field] = value;
    std::string joined;
    for (size_t i = 0; i < fields.size(); ++i) {
        joined += (i ? "\t" : "") + fields[i];
    }
    return joined;
}

TEST_F(FontMetricsCache, NoContentOfTheFileDoesMoreThanCostAMeasurement) {
    expectMeasured(kx::cachedFontMetrics(cache(), font(), kDialogHeight));
    const std::string header = "kestrix font metrics 1\n";
    std::string kept = cacheText();
    // The right identity and height for the font, so that only the check of
    // each field can keep a bad line out.
    std::string line = kept.substr(header.size(), kept.size() - header.size() - 1);
    const std::string cases[] = {
        "",
        "kestrix font metrics 2\n" + line + "\n",
        header + withField(line, 3, "0") + "\n",
        header + withField(line, 4, "-3") + "\n",
        header + withField(line, 5, "-338") + "\n",
        header + withField(line, 5, "338x") + "\n",
        header + withField(line, 5, "") + "\n",
        header + withField(line, 5, "99999999999999999999") + "\n",
        header + withField(line, 3, "2147483647") + "\n",
        // Numbers that fit but that no font at this height measures to.
        header + withField(line, 3, "40000") + "\n",
        header + withField(line, 4, "1063710") + "\n",
        header + withField(line, 5, "37486624") + "\n",
        header + withField(line, 6, "") + "\n",
        header + "garbage\n" + std::string("\0\xff\xfe\t\t\t\n", 7),
        std::string(100000, '\t'),
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(testing::PrintToString(text.substr(0, 120)));
        writeCache(text);
        expectMeasured(kx::cachedFontMetrics(cache(), font(), kDialogHeight));
        // What the cache holds now reads back as it was measured.
        EXPECT_EQ(cacheText(), kept);
    }
}

TEST_F(FontMetricsCache, ACacheThatCannotBeKeptStillGivesTheMetrics) {
    const fs::path places[] = {m_folder / "missing" / "font-metrics.cache", m_folder};
    for (const fs::path& place : places) {
        SCOPED_TRACE(place.string());
        expectMeasured(kx::cachedFontMetrics(place, font(), kDialogHeight));
    }
    EXPECT_FALSE(kx::cachedFontMetrics(cache(), (m_folder / "none.ttf").string(), kDialogHeight));
    EXPECT_FALSE(fs::exists(m_folder / "missing"));
    // Nothing is left beside the cache but the cache itself.
    int files = 0;
    for (const auto& entry : fs::directory_iterator(m_folder)) {
        files += entry.path().filename().string().find(".tmp") != std::string::npos;
    }
    EXPECT_EQ(files, 0);
}

// What may stand at the cache's name in a device received from someone
// else: the cache is read only when it is a regular file (never followed out
// of the folder, never waited on), and a new one replaces whatever stood
// there without writing into what it leads to.
TEST_F(FontMetricsCache, WhatStandsAtTheCachesNameIsNeverFollowedWaitedOnOrWrittenInto) {
    const fs::path outside = m_folder / "outside";
    fs::create_directory(outside);
    const fs::path secret = outside / "secret";
    struct Case {
        const char* name;
        void (*plant)(const fs::path& cache, const fs::path& secret);
        bool replaced; // a regular cache stands there afterwards
    };
    const Case cases[] = {
        {"hard link", [](const fs::path& c, const fs::path& s) { fs::create_hard_link(s, c); },
         true},
        {"symbolic link", [](const fs::path& c, const fs::path& s) { fs::create_symlink(s, c); },
         true},
        {"link to an endless device",
         [](const fs::path& c, const fs::path&) { fs::create_symlink("/dev/zero", c); }, true},
        {"FIFO",
         [](const fs::path& c, const fs::path&) { ASSERT_EQ(::mkfifo(c.c_str(), 0666), 0); }, true},
        {"oversized file",
         [](const fs::path& c, const fs::path&) {
             std::ofstream(c) << "kestrix font metrics 1\n" << std::string(2 << 20, '#');
         },
         true},
        {"folder", [](const fs::path& c, const fs::path&) { fs::create_directory(c); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(cache());
        // A line that would be believed if the secret were read as a cache.
        expectMeasured(kx::cachedFontMetrics(cache(), font(), kDialogHeight));
        std::string believed = cacheText();
        believed.replace(believed.find("\t338\t"), 5, "\t390\t");
        fs::remove(cache());
        std::ofstream(secret, std::ios::trunc) << believed;
        c.plant(cache(), secret);

        expectMeasured(kx::cachedFontMetrics(cache(), font(), kDialogHeight));
        EXPECT_EQ(fs::is_regular_file(fs::symlink_status(cache())), c.replaced);
        std::ifstream in(secret);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), believed);
    }
}

// Temporaries left by runs killed while writing the cache are removed by the
// next run that writes it; one that a live writer still holds is not.
TEST_F(FontMetricsCache, StrayTemporariesAreRemovedByTheNextRun) {
    const fs::path stray = m_folder / "font-metrics.cache.tmp12345";
    const fs::path strayLink = m_folder / "font-metrics.cache.tmp-0123456789abcdef";
    const fs::path held = m_folder / "font-metrics.cache.tmp-fedcba9876543210";
    const fs::path other = m_folder / "font-metrics.cache.old";
    std::ofstream(stray) << "partial";
    std::ofstream(other) << "someone's";
    std::ofstream(m_folder / "secret") << "secret";
    fs::create_symlink(m_folder / "secret", strayLink);
    std::ofstream(held) << "being written";
    int writer = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);

    expectMeasured(kx::cachedFontMetrics(cache(), font(), kDialogHeight));
    EXPECT_FALSE(fs::exists(fs::symlink_status(stray)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(strayLink)));
    EXPECT_TRUE(fs::exists(held));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(fs::exists(m_folder / "secret"));
    ::close(writer);
}

} // namespace
