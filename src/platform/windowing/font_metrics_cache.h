// Font metrics kept between runs, so that a start measures a dialog's font
// only when its file is new or has changed since a run on the same device.
//
// The cache is a small text file. Each line holds a font file's identity
// (its size and modification time, and its path), the height asked for and
// the metrics measured. A file whose size or time has changed no longer
// matches its line and is measured again. Lines that do not read back as
// written, or hold metrics that no font measures to, are ignored. The file is
// replaced whole (a temporary file, made exclusively under an unpredictable
// name, renamed into place), so an interrupted run leaves the old cache or
// the new one, and the temporaries of killed runs are removed by the next
// run that writes it.
// Only a regular file of a cache's size is read: a link, FIFO or device at
// the cache's name counts as no cache and is replaced, never followed,
// waited on or written into (a folder there is left alone). The cache only saves time: when it
// cannot be read or written, the font is measured as if there were none.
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
