/*
 * Maps the target's face names to host families and finds the files behind them. It checks a fixed
 * table of known file paths first, and falls back to asking fontconfig. Status lookups of the
 * known files are cached for the whole process behind a mutex; any other path is looked at on each
 * call. The bundled list names files that are added to this process's fontconfig setup before any
 * match, and those files are kept out of the folder list that knownFontFolders returns.
 */
#include "windowing/font_files.h"

#include <fontconfig/fontconfig.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <string_view>

namespace kx {

namespace {

// Korean faces of the target and the host family drawn in their place.
struct FaceAlias {
    const char* face;
    const char* family;
};
// Names are compared byte for byte with the UTF-8 face name, with no case folding, so a spelling
// that differs only in case is not an alias.
constexpr std::array kFaceAliases = {
    FaceAlias{"돋움", "NanumGothic"},      FaceAlias{"돋움체", "NanumGothicCoding"},
    FaceAlias{"굴림", "NanumGothic"},      FaceAlias{"굴림체", "NanumGothicCoding"},
    FaceAlias{"Dotum", "NanumGothic"},     FaceAlias{"DotumChe", "NanumGothicCoding"},
    FaceAlias{"Gulim", "NanumGothic"},     FaceAlias{"GulimChe", "NanumGothicCoding"},
    FaceAlias{"맑은 고딕", "NanumGothic"}, FaceAlias{"Malgun Gothic", "NanumGothic"},
};

// Where Debian's fonts-nanum and fonts-wine put these families.
struct KnownFile {
    const char* family;
    bool bold;
    const char* file;
};
// The first entry whose family and weight both match wins; a family missing from the table yields
// an empty path.
constexpr std::array kKnownFiles = {
    KnownFile{"NanumGothic", false, "/usr/share/fonts/truetype/nanum/NanumGothic.ttf"},
    KnownFile{"NanumGothic", true, "/usr/share/fonts/truetype/nanum/NanumGothicBold.ttf"},
    KnownFile{"NanumGothicCoding", false, "/usr/share/fonts/truetype/nanum/NanumGothicCoding.ttf"},
    KnownFile{"NanumGothicCoding", true,
              "/usr/share/fonts/truetype/nanum/NanumGothicCodingBold.ttf"},
    KnownFile{"Tahoma", false, "/usr/share/wine/fonts/tahoma.ttf"},
    KnownFile{"Tahoma", true, "/usr/share/wine/fonts/tahomabd.ttf"},
};

// The nullptr at the end is the only marker of the list's end: bundledFontFiles' callers and the
// loops below stop there.
constexpr const char* kBundledFiles[] = {
    "/usr/share/wine/fonts/tahoma.ttf",
    "/usr/share/wine/fonts/tahomabd.ttf",
    nullptr,
};

} // namespace

std::string hostFamily(const std::string& faceName) {
    for (const FaceAlias& alias : kFaceAliases) {
        if (faceName == alias.face) {
            return alias.family;
        }
    }
    // A face with no alias keeps its own name, for example "Arial" stays "Arial"; an empty name
    // becomes kSystemFaceName.
    return faceName.empty() ? kSystemFaceName : faceName;
}

std::string knownFontFile(const std::string& family, bool bold) {
    for (const KnownFile& known : kKnownFiles) {
        if (family == known.family && bold == known.bold) {
            std::optional<FontFileStatus> status = fontFileStatus(known.file);
            // A path that exists but is not a regular file, such as a folder, counts as missing,
            // just as a failed stat does.
            return status && status->regular ? known.file : "";
        }
    }
    return "";
}

std::optional<FontFileStatus> fontFileStatus(const std::string& file) {
    auto look = [&file]() -> std::optional<FontFileStatus> {
        struct stat st;
        if (::stat(file.c_str(), &st) != 0) {
            return std::nullopt;
        }
        // The time is folded into one number: 2 seconds and 500 nanoseconds give 2000000500.
        return FontFileStatus{int64_t(st.st_size),
                              int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                              S_ISREG(st.st_mode)};
    };
    static std::mutex guard;
    // The outer optional says whether the file has been looked at; the inner one holds the result.
    // A known file found missing once therefore stays missing for the rest of the process.
    static std::array<std::optional<std::optional<FontFileStatus>>, std::size(kKnownFiles)> seen;
    for (size_t i = 0; i < std::size(kKnownFiles); ++i) {
        if (file == kKnownFiles[i].file) {
            // The lock is taken only for known files; other paths are stat'ed without it.
            std::lock_guard<std::mutex> lock(guard);
            if (!seen[i]) {
                seen[i] = look();
            }
            return *seen[i];
        }
    }
    return look();
}

const char* const* bundledFontFiles() {
    return kBundledFiles;
}

std::vector<std::string> knownFontFolders() {
    std::vector<std::string> folders;
    for (const KnownFile& known : kKnownFiles) {
        bool bundled = false;
        // In the table as it stands, the two Tahoma entries are bundled, so only the nanum folder
        // is returned, once, even though four files lie there.
        for (const char* const* file = kBundledFiles; *file; ++file) {
            bundled = bundled || std::string_view(*file) == known.file;
        }
        std::string folder = std::filesystem::path(known.file).parent_path().string();
        if (!bundled && std::find(folders.begin(), folders.end(), folder) == folders.end()) {
            folders.push_back(folder);
        }
    }
    return folders;
}

std::string matchedFontFile(const std::string& family, bool bold) {
    if (!FcInit()) {
        return "";
    }
    // The bundled files are not in the configuration's folders; add them to
    // this process's configuration once, as the window backend does.
    static const bool added = [] {
        for (const char* const* file = kBundledFiles; *file; ++file) {
            std::error_code ec;
            if (std::filesystem::exists(*file, ec)) {
                FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(*file));
            }
        }
        return true;
    }();
    (void)added;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    // Both substitution steps must come before FcFontMatch, so that configured aliases and default
    // values such as slant apply to the query.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::string file;
    FcChar8* path = nullptr;
    // The path string belongs to the match pattern, so it is copied before the pattern is
    // destroyed.
    if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path) {
        file = reinterpret_cast<const char*>(path);
    }
    if (match) {
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return file;
}

} // namespace kx
