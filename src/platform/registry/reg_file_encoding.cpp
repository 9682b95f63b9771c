#include "registry/reg_file_encoding.h"

#include <cstdio>

#include "common/utf.h"
#include "registry/reg_file_error.h"

namespace kx {

namespace {

// Windows-1252 from 0x80 to 0x9F; the rest of the code page is Latin-1.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

uint8_t byteAt(std::string_view bytes, size_t i) {
    return i < bytes.size() ? uint8_t(bytes[i]) : 0;
}

// Where the text after `decoded` starts: line breaks are CRLF, CR or LF, as
// the reader counts them; columns count characters.
[[noreturn]] void failAtEnd(std::u16string_view decoded, const std::string& reason) {
    int line = 1;
    int column = 1;
    for (size_t i = 0; i < decoded.size(); ++i) {
        char16_t c = decoded[i];
        if (c == u'\n' || (c == u'\r' && (i + 1 == decoded.size() || decoded[i + 1] != u'\n'))) {
            ++line;
            column = 1;
        } else if (c != u'\r' && (c < 0xDC00 || c > 0xDFFF)) {
            ++column;
        }
    }
    throw RegFileError(line, column, reason);
}

std::u16string decodeUtf16Le(std::string_view bytes) {
    std::u16string text;
    text.reserve(bytes.size() / 2);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        text += char16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8));
    }
    if (bytes.size() % 2 != 0) {
        failAtEnd(text, "the UTF-16 file ends in the middle of a character (it has an odd "
                        "number of bytes)");
    }
    return text;
}

// The length of the valid UTF-8 sequence at `i`, or 0.
size_t utf8SequenceLength(std::string_view bytes, size_t i) {
    auto inRange = [&](size_t at, uint8_t low, uint8_t high) {
        return at < bytes.size() && byteAt(bytes, at) >= low && byteAt(bytes, at) <= high;
    };
    uint8_t lead = byteAt(bytes, i);
    if (lead < 0x80) {
        return 1;
    }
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
    return 0;
}

std::u16string decodeUtf8(std::string_view bytes) {
    std::u16string text;
    text.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        size_t length = utf8SequenceLength(bytes, i);
        if (length == 0) {
            char byte[8];
            std::snprintf(byte, sizeof byte, "0x%02X", unsigned(byteAt(bytes, i)));
            failAtEnd(text, std::string("byte ") + byte +
                                " is not valid UTF-8; a file without a byte-order mark must "
                                "be UTF-8, or 8-bit text that starts with REGEDIT4. Save it as "
                                "UTF-16LE or UTF-8");
        }
        uint32_t code = byteAt(bytes, i);
        if (length > 1) {
            code &= 0x7F >> length;
            for (size_t k = 1; k < length; ++k) {
                code = code << 6 | (byteAt(bytes, i + k) & 0x3F);
            }
        }
        if (code >= 0x10000) {
            code -= 0x10000;
            text += char16_t(0xD800 + (code >> 10));
            text += char16_t(0xDC00 + (code & 0x3FF));
        } else {
            text += char16_t(code);
        }
        i += length;
    }
    return text;
}

bool startsWithRegedit4(std::string_view bytes) {
    size_t end = bytes.find_first_of("\r\n");
    std::string_view first = bytes.substr(0, end);
    while (!first.empty() && (first.back() == ' ' || first.back() == '\t')) {
        first.remove_suffix(1);
    }
    while (!first.empty() && (first.front() == ' ' || first.front() == '\t')) {
        first.remove_prefix(1);
    }
    return first == "REGEDIT4";
}

[[noreturn]] void failBigEndian() {
    throw RegFileError(1, 1,
                       "the file is UTF-16 big-endian, which the desktop registry editor never "
                       "writes; save it as UTF-16LE or UTF-8");
}

} // namespace

char16_t fromWindows1252(uint8_t byte) {
    return byte >= 0x80 && byte <= 0x9F ? kWindows1252High[byte - 0x80] : char16_t(byte);
}

RegFileText decodeRegFile(std::string_view bytes) {
    RegFileText result;
    uint8_t b0 = byteAt(bytes, 0);
    uint8_t b1 = byteAt(bytes, 1);
    bool twoBytes = bytes.size() >= 2;
    if (twoBytes && b0 == 0xFF && b1 == 0xFE) {
        if (bytes.size() >= 4 && byteAt(bytes, 2) == 0 && byteAt(bytes, 3) == 0) {
            throw RegFileError(1, 1, "the file is UTF-32; save it as UTF-16LE or UTF-8");
        }
        result.text = decodeUtf16Le(bytes.substr(2));
        result.charset = RegFileCharset::Utf16Le;
        result.byteOrderMark = true;
    } else if (twoBytes && b0 == 0xFE && b1 == 0xFF) {
        failBigEndian();
    } else if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        result.text = decodeUtf8(bytes.substr(3));
        result.byteOrderMark = true;
    } else if (twoBytes && b0 != 0 && b1 == 0) {
        // No mark, but the header's first character has a zero high byte.
        result.text = decodeUtf16Le(bytes);
        result.charset = RegFileCharset::Utf16Le;
    } else if (twoBytes && b0 == 0 && b1 != 0) {
        failBigEndian();
    } else if (startsWithRegedit4(bytes)) {
        result.text.reserve(bytes.size());
        for (char c : bytes) {
            result.text += fromWindows1252(uint8_t(c));
        }
        result.charset = RegFileCharset::Windows1252;
    } else {
        result.text = decodeUtf8(bytes);
    }
    return result;
}

std::string_view byteOrderMark(RegFileEncoding encoding) {
    return encoding == RegFileEncoding::Utf16 ? std::string_view("\xFF\xFE", 2) : "";
}

void appendEncodedLine(std::string& out, std::u16string_view line, RegFileEncoding encoding) {
    if (encoding == RegFileEncoding::Utf16) {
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
