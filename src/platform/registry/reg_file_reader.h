// Reads a registry file into the list of changes it asks for, without
// touching the registry: bytes in, changes or an error with line and column
// out.
//
// Both formats of the desktop registry editor are read: "Windows Registry
// Editor Version 5.00" and the older "REGEDIT4". They differ in hex(2) and
// hex(7) data (expandable and multi-strings): version 5.00 holds their UTF-16
// bytes, so an odd byte count in hex(7) is refused; REGEDIT4 holds 8-bit
// text, which is widened to UTF-16 as Windows-1252 and given a terminator
// when it has none. All other data is taken byte for byte, so that a file
// written by RegFileWriter comes back exactly (the desktop editor, unlike
// this reader, also adds a missing terminator to version 5.00 string data).
//
// Lines end in CRLF, LF or a lone CR, as the desktop editor reads them, so a
// name can never hold a line break; "\n" and "\r" escapes are read in text
// data (other writers use them) and refused in names.
//
// A line longer than kMaxRegFileLine characters, or holding a NUL
// character, is refused with its line and column; `readRegFile` reads only
// regular files of at most kMaxRegFileBytes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "registry/reg_file_encoding.h"
#include "registry/reg_file_error.h"
#include "registry/registry_admin.h"

namespace kx {

enum class RegFileVersion { Version5, Regedit4 };

struct RegFileContents {
    RegFileVersion version = RegFileVersion::Version5;
    RegFileCharset charset = RegFileCharset::Utf8;
    bool byteOrderMark = false;
    std::vector<RegistryChange> changes; // in file order
};

constexpr size_t kMaxRegFileLine = size_t(1) << 20;
constexpr size_t kMaxRegFileBytes = size_t(256) << 20;

// Throws RegFileError naming the line and column of the first fault.
RegFileContents parseRegFile(std::string_view bytes);

// The bytes of a registry file on the host. A file that is not a regular
// one (a FIFO, a device, a folder) or larger than kMaxRegFileBytes is
// refused without waiting for or reading it: a failure (ERROR_FILE_NOT_FOUND)
// naming `file`.
Result<std::string> readRegFileBytes(const std::filesystem::path& file);

} // namespace kx
