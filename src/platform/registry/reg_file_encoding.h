// The bytes of registry files and their text: telling how a file is
// encoded and decoding it, and encoding text for writing.
//
// The desktop registry editor writes "Windows Registry Editor Version 5.00"
// files as UTF-16LE with a byte-order mark and CRLF line ends, and the older
// "REGEDIT4" files as 8-bit text in the machine's code page. Reading accepts
// UTF-16LE (with or without a byte-order mark), UTF-8 (with or without one)
// and, for a file that starts with REGEDIT4, 8-bit text in Windows-1252.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kx {

// How a file's bytes were read.
enum class RegFileCharset { Utf16Le, Utf8, Windows1252 };

struct RegFileText {
    std::u16string text;
    RegFileCharset charset = RegFileCharset::Utf8;
    bool byteOrderMark = false;
};

// Tells the encoding and decodes. Throws RegFileError, naming the line and
// column, for bytes that are none of the encodings above (UTF-16BE, UTF-32,
// invalid UTF-8, a UTF-16 file cut in the middle of a character).
RegFileText decodeRegFile(std::string_view bytes);

// The character that an 8-bit byte stands for in Windows-1252; the five
// bytes that the code page leaves undefined stand for the control character
// of the same number, as on the desktop.
char16_t fromWindows1252(uint8_t byte);

// How a registry file is written.
enum class RegFileEncoding {
    Utf16, // UTF-16LE, byte-order mark, CRLF: as the desktop editor writes it
    Utf8,  // UTF-8, no byte-order mark, LF: for reading, grep and scripts
};

// The byte-order mark that starts a file in `encoding` (empty for UTF-8).
std::string_view byteOrderMark(RegFileEncoding encoding);
// Appends one line of text and its line end, encoded.
void appendEncodedLine(std::string& out, std::u16string_view line, RegFileEncoding encoding);

} // namespace kx
