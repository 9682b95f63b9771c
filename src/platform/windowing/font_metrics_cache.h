// Font metrics kept between runs, so that a start measures a dialog's font
// only when its file is new or has changed since a run on the same device.
//
// The cache is a small text file. Each line holds a font file's identity
// (its size and modification time, and its path), the height asked for and
// the metrics measured. A file whose size or time has changed no longer
// matches its line and is measured again. Lines that do not read back as
// written are ignored, and the file is replaced whole (a temporary file
// renamed into place), so an interrupted run leaves the old cache or the new
// one. The cache only saves time: when it cannot be read or written, the font
// is measured as if there were none.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "windowing/font_metrics.h"

namespace kx {

// The metrics of `fontFile` at `lfHeight` from the cache in `cacheFile`, or
// measured (measureFontFile) and added to it.
std::optional<FontMetrics> cachedFontMetrics(const std::filesystem::path& cacheFile,
                                             const std::string& fontFile, LONG lfHeight);

} // namespace kx
