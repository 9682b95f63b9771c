/*
 * Turns the bytes of a registry file into UTF-16 text, and text back into bytes for writing.
 * RegFileDecoder::decode drives a small state machine: the first call with four or more bytes (or
 * the last call) runs tellEncoding, unmarked 8-bit text then goes through readFirstLine8Bit until
 * the first line settles REGEDIT4 or UTF-8, and later calls go straight to the chosen decoder.
 * Bytes that may be a cut character wait in m_pending and are put in front of the next piece,
 * while count follows lines and columns so that failAtEnd can say where decoding stopped.
 * decodeRegFile is the one-call form; byteOrderMark and appendEncodedLine serve writing.
 */
#include "registry/reg_file_encoding.h"

#include <cstdio>

#include "common/utf.h"

namespace kx {

namespace {

// Windows-1252 from 0x80 to 0x9F; the rest of the code page is Latin-1.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Reading past the end gives 0, so callers may look ahead without checking the size first.
uint8_t byteAt(std::string_view bytes, size_t i) {
    return i < bytes.size() ? uint8_t(bytes[i]) : 0;
}

// The length of the valid UTF-8 sequence at `i`, or 0.
size_t utf8SequenceLength(std::string_view bytes, size_t i) {
    // Checks the second to fourth bytes of a sequence, which must exist and lie in [low, high].
    auto inRange = [&](size_t at, uint8_t low, uint8_t high) {
        return at < bytes.size() && byteAt(bytes, at) >= low && byteAt(bytes, at) <= high;
    };
    uint8_t lead = byteAt(bytes, i);
    if (lead < 0x80) {
        return 1;
    }
    // Leads C0 and C1 could only give overlong forms of ASCII, so two-byte leads start at C2; for
    // example C3 A9 has length 2.
    if (lead >= 0xC2 && lead <= 0xDF) {
        return inRange(i + 1, 0x80, 0xBF) ? 2 : 0;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        // No overlong forms (E0 80..9F) and no surrogates (ED A0..BF).
        uint8_t low = lead == 0xE0 ? 0xA0 : 0x80;
        uint8_t high = lead == 0xED ? 0x9F : 0xBF;
        return inRange(i + 1, low, high) && inRange(i + 2, 0x80, 0xBF) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        // No overlong forms (F0 80..8F) and nothing above U+10FFFF.
        uint8_t low = lead == 0xF0 ? 0x90 : 0x80;
        uint8_t high = lead == 0xF4 ? 0x8F : 0xBF;
        return inRange(i + 1, low, high) && inRange(i + 2, 0x80, 0xBF) && inRange(i + 3, 0x80, 0xBF)
                   ? 4
                   : 0;
    }
    // Continuation bytes 80..BF as leads, C0, C1 and F5..FF are never valid.
    return 0;
}

// The longest UTF-8 sequence: fewer bytes than this at the end of a piece
// may be a character that the next piece completes.
constexpr size_t kLongestUtf8 = 4;

bool isBlankByte(char c) {
    return c == ' ' || c == '\t';
}

constexpr std::string_view kRegedit4 = "REGEDIT4";

} // namespace

char16_t fromWindows1252(uint8_t byte) {
    return byte >= 0x80 && byte <= 0x9F ? kWindows1252High[byte - 0x80] : char16_t(byte);
}

// A CR just seen with nothing after it puts the position at the start of the next line. The state
// becomes Failed and pending bytes are dropped, so every later decode fails at once.
Result<> RegFileDecoder::failAtEnd(const std::string& reason) {
    m_state = State::Failed;
    m_pending.clear();
    int line = m_line + (m_afterCr ? 1 : 0);
    int column = m_afterCr ? 1 : m_column;
    return Result<>::failure("line " + std::to_string(line) + ", column " + std::to_string(column) +
                             ": " + reason);
}

// The LF right after a CR is skipped, so CRLF counts as one line break. Low surrogates
// (DC00..DFFF) do not move the column, so a surrogate pair counts as one character.
void RegFileDecoder::count(std::u16string_view text) {
    for (char16_t c : text) {
        if (m_afterCr) {
            m_afterCr = false;
            ++m_line;
            m_column = 1;
            if (c == u'\n') {
                continue;
            }
        }
        if (c == u'\r') {
            m_afterCr = true;
        } else if (c == u'\n') {
            ++m_line;
            m_column = 1;
        } else if (c < 0xDC00 || c > 0xDFFF) {
            ++m_column;
        }
    }
}

Result<> RegFileDecoder::tellEncoding(std::string_view bytes, size_t& used) {
    uint8_t b0 = byteAt(bytes, 0);
    uint8_t b1 = byteAt(bytes, 1);
    bool twoBytes = bytes.size() >= 2;
    const char* bigEndian = "the file is UTF-16 big-endian, which the desktop registry editor "
                            "never writes; save it as UTF-16LE or UTF-8";
    // FF FE 00 00 is tested before plain FF FE, since a UTF-32 mark starts with the UTF-16LE one.
    if (twoBytes && b0 == 0xFF && b1 == 0xFE) {
        if (bytes.size() >= 4 && byteAt(bytes, 2) == 0 && byteAt(bytes, 3) == 0) {
            return failAtEnd("the file is UTF-32; save it as UTF-16LE or UTF-8");
        }
        m_state = State::Utf16Le;
        m_charset = RegFileCharset::Utf16Le;
        m_byteOrderMark = true;
        used = 2;
    } else if (twoBytes && b0 == 0xFE && b1 == 0xFF) {
        return failAtEnd(bigEndian);
    } else if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        // The UTF-8 mark leaves m_charset at its default, Utf8.
        m_state = State::Utf8;
        m_byteOrderMark = true;
        used = 3;
    } else if (twoBytes && b0 != 0 && b1 == 0) {
        // No mark, but the header's first character has a zero high byte.
        m_state = State::Utf16Le;
        m_charset = RegFileCharset::Utf16Le;
    } else if (twoBytes && b0 == 0 && b1 != 0) {
        return failAtEnd(bigEndian);
    } else {
        // Both bytes zero, or too few bytes, also land here.
        m_state = State::FirstLine8Bit;
    }
    return Result<>::success();
}

// 8-bit text is REGEDIT4 only when its first line is that word between
// blanks. Until a byte tells, every byte read is a blank or a letter of the
// word, which read the same in UTF-8 and in Windows-1252.
void RegFileDecoder::readFirstLine8Bit(std::string_view bytes, bool last, size_t& used,
                                       std::u16string& text) {
    // Each byte that leaves the question open is appended as its own value, the same in both
    // encodings; the deciding byte stays at `used` for the chosen decoder. "REGEDIT4\r\n" gives
    // Windows-1252; "REGEDIT 4" (a blank after 7 letters) and "REGEDIT5" give UTF-8.
    for (; used < bytes.size(); ++used) {
        char c = bytes[used];
        if (m_matched < kRegedit4.size() && c == kRegedit4[m_matched]) {
            ++m_matched;
        } else if (isBlankByte(c)) {
            // Blanks before or after the word, not inside it.
            if (m_matched != 0 && m_matched != kRegedit4.size()) {
                m_state = State::Utf8;
                return;
            }
        } else {
            bool regedit4 = m_matched == kRegedit4.size() && (c == '\r' || c == '\n');
            m_state = regedit4 ? State::Windows1252 : State::Utf8;
            m_charset = regedit4 ? RegFileCharset::Windows1252 : RegFileCharset::Utf8;
            return;
        }
        text += char16_t(uint8_t(c));
    }
    // A piece that ends undecided waits for more, unless it is the last; then a line holding only
    // the word and blanks counts as REGEDIT4.
    if (last) {
        bool regedit4 = m_matched == kRegedit4.size();
        m_state = regedit4 ? State::Windows1252 : State::Utf8;
        m_charset = regedit4 ? RegFileCharset::Windows1252 : RegFileCharset::Utf8;
    }
}

Result<> RegFileDecoder::decode(std::string_view piece, bool last, std::u16string& text) {
    if (m_state == State::Failed) {
        return Result<>::failure("the file could not be decoded");
    }
    std::string_view bytes = piece;
    if (!m_pending.empty()) {
        m_pending.append(piece);
        bytes = m_pending;
    }
    const size_t textStart = text.size();
    size_t used = 0;
    Result<> outcome = Result<>::success();
    // Fewer than four bytes cannot tell UTF-32 from UTF-16LE, so they are kept unless nothing
    // follows. When m_pending is not empty, `bytes` already views it.
    if (m_state == State::Start) {
        if (bytes.size() < 4 && !last) {
            if (m_pending.empty()) {
                m_pending.assign(bytes);
            }
            return outcome;
        }
        outcome = tellEncoding(bytes, used);
    }
    // The states are tested in a chain of ifs, not else-ifs, so a single call can carry on in the
    // state that tellEncoding or readFirstLine8Bit has just chosen.
    if (outcome && m_state == State::FirstLine8Bit) {
        readFirstLine8Bit(bytes, last, used, text);
    }
    if (outcome && m_state == State::Utf16Le) {
        text.reserve(text.size() + (bytes.size() - used) / 2);
        // An odd trailing byte is kept for the next piece; only in the last piece is it a failure.
        for (; used + 1 < bytes.size(); used += 2) {
            text += char16_t(uint8_t(bytes[used]) | (uint8_t(bytes[used + 1]) << 8));
        }
        if (last && used < bytes.size()) {
            count(std::u16string_view(text).substr(textStart));
            return failAtEnd("the UTF-16 file ends in the middle of a character (it has an odd "
                             "number of bytes)");
        }
    } else if (outcome && m_state == State::Utf8) {
        text.reserve(text.size() + bytes.size() - used);
        // Unless this is the last piece, decoding stops with fewer than four bytes left, so that a
        // sequence cut by the piece boundary is not judged invalid; those bytes wait in m_pending.
        while (used < bytes.size() && (last || bytes.size() - used >= kLongestUtf8)) {
            uint8_t lead = uint8_t(bytes[used]);
            if (lead < 0x80) {
                text += char16_t(lead);
                ++used;
                continue;
            }
            size_t length = utf8SequenceLength(bytes, used);
            if (length == 0) {
                count(std::u16string_view(text).substr(textStart));
                char byte[8];
                std::snprintf(byte, sizeof byte, "0x%02X", unsigned(lead));
                return failAtEnd(std::string("byte ") + byte +
                                 " is not valid UTF-8; a file without a byte-order mark must be "
                                 "UTF-8, or 8-bit text that starts with REGEDIT4. Save it as "
                                 "UTF-16LE or UTF-8");
            }
            // The lead keeps 7 - length payload bits (0x1F, 0x0F or 0x07). For C3 A9: 0xC3 & 0x1F
            // = 3, then 3 << 6 | 0x29 = 0xE9.
            uint32_t code = lead & (0x7F >> length);
            for (size_t k = 1; k < length; ++k) {
                code = code << 6 | (byteAt(bytes, used + k) & 0x3F);
            }
            // Above the BMP a surrogate pair is written: 0x1F600 - 0x10000 = 0xF600, giving 0xD800
            // + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
            if (code >= 0x10000) {
                code -= 0x10000;
                text += char16_t(0xD800 + (code >> 10));
                text += char16_t(0xDC00 + (code & 0x3FF));
            } else {
                text += char16_t(code);
            }
            used += length;
        }
    } else if (outcome && m_state == State::Windows1252) {
        text.reserve(text.size() + bytes.size() - used);
        // Every byte maps to one character, so this branch never fails and never leaves pending
        // bytes.
        for (; used < bytes.size(); ++used) {
            text += fromWindows1252(uint8_t(bytes[used]));
        }
    }
    if (!outcome) {
        return outcome;
    }
    count(std::u16string_view(text).substr(textStart));
    // The rest is copied out first because `bytes` may view m_pending itself, which the assignment
    // replaces.
    std::string rest(bytes.substr(used));
    m_pending = std::move(rest);
    return outcome;
}

Result<RegFileText> decodeRegFile(std::string_view bytes) {
    RegFileDecoder decoder;
    RegFileText result;
    // One piece marked last, so no bytes are left pending.
    if (Result<> decoded = decoder.decode(bytes, true, result.text); !decoded) {
        return Result<RegFileText>::failure(decoded);
    }
    result.charset = decoder.charset();
    result.byteOrderMark = decoder.byteOrderMark();
    return Result<RegFileText>::success(std::move(result));
}

std::string_view byteOrderMark(RegFileEncoding encoding) {
    // UTF-8 files are written without a mark.
    return encoding == RegFileEncoding::Utf16 ? std::string_view("\xFF\xFE", 2) : "";
}

void appendEncodedLine(std::string& out, std::u16string_view line, RegFileEncoding encoding) {
    if (encoding == RegFileEncoding::Utf16) {
        // Each UTF-16 unit is written low byte first; the line end is CR and LF as two-byte units,
        // while UTF-8 lines end in LF alone.
        for (char16_t c : line) {
            out += char(c & 0xFF);
            out += char(c >> 8);
        }
        out.append("\r\0\n\0", 4);
        return;
    }
    out += toUtf8(line);
    out += '\n';
}

} // namespace kx
