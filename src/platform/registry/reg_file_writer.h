// Writes registry files in the desktop registry editor's format ("Windows
// Registry Editor Version 5.00"), key by key to a stream, so that an export
// never holds more than one key in memory.
//
// Nothing is lost. Text that is exactly one terminated string without a line
// break is written as "text"; any other REG_SZ (no terminator, an embedded
// zero, a line break, an odd byte count) as its bytes in hex(1). A DWORD of
// four bytes is written as dword:, any other as hex(4); REG_BINARY as hex:,
// every other type as hex(N) with its bytes as stored.
//
// What the format cannot carry is refused (ERROR_INVALID_DATA) before any line
// of that key is written: a name holding a line break (a line break ends a
// line for every reader) and a REG_MULTI_SZ with an odd byte count (readers
// take hex(7) for UTF-16 text).
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "registry/reg_file_encoding.h"
#include "registry/registry_tree.h"

namespace kx {

class RegFileWriter {
public:
    // Nothing is written until the first key or finish(), so that a listing
    // that fails before its first key leaves no partial file.
    RegFileWriter(std::ostream& out, RegFileEncoding encoding);

    // Writes the key line, its values and a blank line (after the header,
    // for the first key); then a "name"=- line for each of `deletedValues`,
    // which a reader takes as the value's deletion.
    Result<> writeKey(const RegistryKey& key,
                      const std::vector<std::u16string>& deletedValues = {});
    // Writes [-path], which a reader takes as the key's deletion with its
    // subkeys.
    Result<> writeDeletedKey(const std::u16string& path);
    // Writes the header when no key was written: an empty listing.
    void finish();

private:
    void start();
    void flush();
    // Append to the current line, encoded: text; ASCII text; text between
    // quotes with each backslash and quote escaped.
    void put(std::u16string_view text);
    void putAscii(std::string_view text);
    void putQuoted(std::u16string_view text);
    void endLine();
    void valueName(std::u16string_view name);
    void value(const RegistryValue& value);
    void hexData(const std::vector<uint8_t>& data);

    std::ostream& m_out;
    RegFileEncoding m_encoding;
    std::string m_buffer;  // the current key, encoded
    size_t m_column = 0;   // characters on the current line so far
    std::u16string m_text; // a string value's text, its storage kept for the next
    bool m_started = false;
};

// A whole file in memory, for small listings and tests.
Result<std::string> formatRegFile(const std::vector<RegistryKey>& keys,
                                  RegFileEncoding encoding = RegFileEncoding::Utf8);

} // namespace kx
