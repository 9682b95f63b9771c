// Writers of the resource formats, the inverse of the platform's readers,
// and comparisons of what the readers return. The resource fuzz targets write
// what a reader accepted and read it again: a reader that takes a field from
// the wrong place, or drops one, reads the copy differently.
//
// They write the plainest layout a compiler would (ordinals where the value
// is one, no padding beyond what the formats require), so a copy need not be
// byte for byte the input; what is compared is what the readers return.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "resources/dialog_template.h"
#include "resources/icon_resource.h"
#include "resources/res_file.h"
#include "resources/version_info.h"

namespace kxfuzz {

std::vector<uint8_t> writeResFile(const std::vector<kx::ResEntry>& entries);
bool sameEntries(const std::vector<kx::ResEntry>& a, const std::vector<kx::ResEntry>& b);

std::vector<uint8_t> writeDialogTemplate(const kx::DialogTemplate& t);
bool sameDialog(const kx::DialogTemplate& a, const kx::DialogTemplate& b);

// A 32-bit image with its AND mask: transparent where alpha is 0.
std::vector<uint8_t> writeIconImage(const kx::IconImage& image);

// Nothing when a block would be longer than its 16-bit length can say.
std::optional<std::vector<uint8_t>> writeVersionInfo(const kx::VersionInfo& info);
bool sameVersion(const kx::VersionInfo& a, const kx::VersionInfo& b);

} // namespace kxfuzz
