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
// The file is read a piece at a time and its changes handed out one by one,
// so that memory does not grow with the file: at most a piece, one line and
// one value are held. A fault is reported as a reading of the whole file
// first would find it: on a fault the rest of the file is still read, and a
// failure to read comes before a byte that does not decode, that before a
// line that is too long or holds a NUL character, that before any fault of
// the syntax; within each, the first in the file.
//
// A line longer than kMaxRegFileLine characters, or holding a NUL
// character, is refused with its line and column.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "registry/reg_file_encoding.h"
#include "registry/registry_admin.h"

namespace kx {

enum class RegFileVersion { Version5, Regedit4 };

constexpr size_t kMaxRegFileLine = size_t(1) << 20;
constexpr size_t kMaxRegFileBytes = size_t(256) << 20;

// The next bytes of a file: up to `size` of them into `buffer`, how many
// (0 at the end), or why they cannot be read.
using RegFileSource = std::function<Result<size_t>(char* buffer, size_t size)>;

class RegFileReader {
public:
    explicit RegFileReader(RegFileSource source);
    ~RegFileReader();
    RegFileReader(const RegFileReader&) = delete;
    RegFileReader& operator=(const RegFileReader&) = delete;

    // The next change in file order into `change`: true, or false after the
    // last. A fault fails with "line L, column C: reason"; a failure of the
    // source is passed on as it is. After a failure every call fails the
    // same way.
    Result<bool> next(RegistryChange& change);

    // Whether a call to next() failed.
    bool failed() const;
    // Known once next() has returned a change or the end.
    RegFileVersion version() const;
    RegFileCharset charset() const;
    bool byteOrderMark() const;

private:
    class Parser;
    std::unique_ptr<Parser> m_parser;
};

// A whole file's changes at once, for files known to be small.
struct RegFileContents {
    RegFileVersion version = RegFileVersion::Version5;
    RegFileCharset charset = RegFileCharset::Utf8;
    bool byteOrderMark = false;
    std::vector<RegistryChange> changes; // in file order
};
Result<RegFileContents> parseRegFile(std::string_view bytes);

} // namespace kx
