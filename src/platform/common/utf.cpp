/*
 * Converts text between UTF-16 and UTF-8, putting U+FFFD in place of each lone surrogate or
 * malformed byte. It also gives the case folding and digit values used to compare and read names.
 * Both directions copy a leading run of ASCII unit for unit, then decode the rest one code point
 * at a time through appendCodePoint.
 */
#include "common/utf.h"

namespace kx {

namespace {

// Uses one to four bytes depending on the code point's range: U+00E9 gives C3 A9.
void appendCodePoint(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

void appendCodePoint(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out += char16_t(cp);
    } else {
        // U+1F600 less 0x10000 is 0xF600, which gives the surrogate pair D83D DE00.
        cp -= 0x10000;
        out += char16_t(0xD800 | (cp >> 10));
        out += char16_t(0xDC00 | (cp & 0x3FF));
    }
}

} // namespace

std::string toUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    appendUtf8(out, text);
    return out;
}

void appendUtf8(std::string& out, std::u16string_view text) {
    // ASCII, the bulk of most text, a run at a time.
    size_t ascii = 0;
    while (ascii < text.size() && text[ascii] < 0x80) {
        ++ascii;
    }
    size_t at = out.size();
    out.resize(at + ascii);
    for (size_t i = 0; i < ascii; ++i) {
        out[at + i] = char(text[i]);
    }
    for (size_t i = ascii; i < text.size(); ++i) {
        char32_t c = text[i];
        // A high surrogate followed by a low one joins into one code point, and both units are
        // consumed. A surrogate without its partner becomes U+FFFD.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        appendCodePoint(out, c);
    }
}

std::u16string fromUtf8(std::string_view text) {
    std::u16string out;
    assignFromUtf8(out, text);
    return out;
}

void assignFromUtf8(std::u16string& out, std::string_view text) {
    // ASCII, the bulk of most text, a run at a time.
    size_t i = 0;
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) {
        ++i;
    }
    // resize drops whatever out held before, so unlike appendUtf8 this replaces the content.
    out.resize(i);
    for (size_t k = 0; k < i; ++k) {
        out[k] = char16_t(text[k]);
    }
    while (i < text.size()) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        // The lead byte gives the number of continuation bytes: 110xxxxx one, 1110xxxx two,
        // 11110xxx three. A continuation byte, or F8 and above, cannot lead.
        int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        if (extra < 0) {
            out += char16_t(0xFFFD);
            ++i;
            continue;
        }
        char32_t cp = extra == 0   ? b
                      : extra == 1 ? (b & 0x1F)
                      : extra == 2 ? (b & 0x0F)
                                   : (b & 0x07);
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            if (i + size_t(k) >= text.size()) {
                ok = false;
                break;
            }
            unsigned char cb = static_cast<unsigned char>(text[i + size_t(k)]);
            if ((cb & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (cb & 0x3F);
        }
        static const char32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        // Truncated, overlong, surrogate or above-U+10FFFF sequences give U+FFFD and advance one
        // byte only. For example, the overlong C0 AF gives two U+FFFD.
        if (!ok || cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out += char16_t(0xFFFD);
            ++i;
            continue;
        }
        appendCodePoint(out, cp);
        i += size_t(extra) + 1;
    }
}

char16_t foldCase(char16_t c) {
    if (c >= u'A' && c <= u'Z') {
        return char16_t(c + 32);
    }
    // Latin-1 capitals from 0xC0 to 0xDE fold too, except 0xD7; nothing beyond Latin-1 is folded.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) {
        return char16_t(c + 32);
    }
    return c;
}

bool equalsNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (foldCase(a[i]) != foldCase(b[i])) {
            return false;
        }
    }
    return true;
}

std::u16string foldedCopy(std::u16string_view text) {
    std::u16string out(text);
    for (auto& c : out) {
        c = foldCase(c);
    }
    return out;
}

// Letters count as 10 to 35 in either case, so the caller must still reject a digit that is not
// below its base.
int digitValue(char16_t c) {
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    if (c >= u'a' && c <= u'z') {
        return c - u'a' + 10;
    }
    if (c >= u'A' && c <= u'Z') {
        return c - u'A' + 10;
    }
    return -1;
}

} // namespace kx
