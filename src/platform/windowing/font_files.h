// Which host font stands for a face of the target. The target's Korean
// faces are drawn with NanumGothic, Tahoma with the Tahoma of Debian's Wine
// fonts; other faces keep their name. The host family is what a backend
// asks the font configuration for; the known file is where that family's
// regular face lies on a Debian host with the project's packages, so that a
// headless run can measure it without scanning the font configuration.
//
// No window system is involved: the headless backend uses this directly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kx {

// The face the target uses when a window has no font of its own.
inline constexpr const char* kSystemFaceName = "Tahoma";

// The host family for a face name of the target (UTF-8); the system face for
// an empty name.
std::string hostFamily(const std::string& faceName);

// The file of a host family's regular (or bold) face where it is known;
// empty when the family has no known file or the file is missing.
std::string knownFontFile(const std::string& family, bool bold);

// What identifies a version of a font file: its size and modification time
// (nanoseconds since the epoch); and whether it is a regular file.
struct FontFileStatus {
    int64_t size = 0;
    int64_t modified = 0;
    bool regular = false;
};

// The status of a font file (links followed); nothing when it is missing. The known files, which
// packages install and a run does not change, are looked at once a process; any other file each
// time.
std::optional<FontFileStatus> fontFileStatus(const std::string& file);

// The file the font configuration picks for a family, as a drawing library
// asking for that family would get it; empty when there is none.
std::string matchedFontFile(const std::string& family, bool bold);

// The font files that ship with the project's packages but are not in the
// font configuration's folders (Wine's Tahoma).
const char* const* bundledFontFiles();

// The font configuration's folders that hold the other known files
// (fonts-nanum's), each once.
std::vector<std::string> knownFontFolders();

} // namespace kx
