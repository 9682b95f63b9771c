// Importing a registry file on the host into the live registry of the
// current device, read a piece at a time while it is applied, so that
// memory does not grow with the file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "common/result.h"
#include "registry/reg_file_reader.h"
#include "registry/registry_admin.h"

namespace kx {

// How a file was read.
struct RegFileFormat {
    RegFileVersion version = RegFileVersion::Version5;
    RegFileCharset charset = RegFileCharset::Utf8;
    bool byteOrderMark = false;
};

struct RegFileImport {
    size_t entries = 0; // the changes the file holds, keys and values
    RegFileFormat format;
    std::optional<SaveRun> saved; // with `saveAs`
};

// Applies the changes of `file` in one transaction: all or nothing, saved in
// the same transaction under `saveAs` when that is given (see
// importRegistry).
//
// A file that is not a regular one (a FIFO, a device, a folder) or larger
// than kMaxRegFileBytes is refused without waiting for or reading it. The
// failures, for a person to read: "cannot read FILE: why" when the file
// cannot be read, "FILE: line L, column C: why" for a fault in it, "FILE:
// why" when the registry refuses a change or cannot be written. A fault in
// the file is reported rather than the registry's refusal, as if the file
// had been read whole before the first change was applied; `readWhole` is
// set when the file was read to its end without a fault, even when the
// registry then refused it.
Result<RegFileImport> importRegFile(const std::filesystem::path& file, ImportMode mode,
                                    const std::string& saveAs = {},
                                    std::optional<RegFileFormat>* readWhole = nullptr);

} // namespace kx
