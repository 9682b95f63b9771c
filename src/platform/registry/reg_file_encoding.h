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

#include "common/result.h"

namespace kx {

// How a file's bytes were read.
enum class RegFileCharset { Utf16Le, Utf8, Windows1252 };

// Decodes a registry file a piece at a time, so that no more than a piece
// and a cut character are held. The encoding is told from the first bytes:
// a byte-order mark, a zero high byte (UTF-16LE without a mark), or a first
// line that reads REGEDIT4 (8-bit text); anything else is UTF-8.
//
// A file that is none of the encodings above (UTF-16BE, UTF-32, invalid
// UTF-8, a UTF-16 file cut in the middle of a character) fails with
// "line L, column C: reason", naming where the text that decoded ends. Line
// breaks are CRLF, CR or LF, as the reader counts them; columns count
// characters.
class RegFileDecoder {
public:
    // Appends the text of `piece`, the next bytes of the file, to `text`;
    // `last` says that no bytes follow. Bytes that may belong to a character
    // of the next piece are kept for it. After a failure nothing more is
    // decoded.
    Result<> decode(std::string_view piece, bool last, std::u16string& text);

    // Both known once the first four bytes (or the whole of a shorter file)
    // were decoded.
    RegFileCharset charset() const { return m_charset; }
    bool byteOrderMark() const { return m_byteOrderMark; }

private:
    enum class State {
        Start,         // too few bytes to tell the encoding
        FirstLine8Bit, // no mark: REGEDIT4 (8-bit text) so far, or UTF-8
        Utf16Le,
        Utf8,
        Windows1252,
        Failed,
    };
    Result<> tellEncoding(std::string_view bytes, size_t& used);
    void readFirstLine8Bit(std::string_view bytes, bool last, size_t& used, std::u16string& text);
    Result<> failAtEnd(const std::string& reason);
    void count(std::u16string_view text);

    State m_state = State::Start;
    RegFileCharset m_charset = RegFileCharset::Utf8;
    bool m_byteOrderMark = false;
    std::string m_pending; // bytes not decoded yet
    size_t m_matched = 0;  // characters of "REGEDIT4" seen on the first line
    // Where the decoded text ends, for a failure's position.
    int m_line = 1;
    int m_column = 1;
    bool m_afterCr = false;
};

// The whole text of a file's bytes at once.
struct RegFileText {
    std::u16string text;
    RegFileCharset charset = RegFileCharset::Utf8;
    bool byteOrderMark = false;
};
Result<RegFileText> decodeRegFile(std::string_view bytes);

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
