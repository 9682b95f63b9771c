/*
 * Converts text to UTF-16LE bytes by splitting each 16-bit unit into its low byte, then its high
 * byte. One form takes UTF-8 and returns a string; the other may append a zero unit.
 */
#include "utf16.h"

#include "common/utf.h"

namespace kxtest {

std::string utf16(std::string_view utf8) {
    std::string bytes;
    for (char16_t unit : kx::fromUtf8(utf8)) {
        bytes += char(unit & 0xFF);
        bytes += char(unit >> 8);
    }
    return bytes;
}

std::vector<uint8_t> utf16Bytes(std::u16string_view text, bool terminated) {
    std::vector<uint8_t> bytes;
    for (char16_t unit : text) {
        bytes.push_back(uint8_t(unit & 0xFF));
        bytes.push_back(uint8_t(unit >> 8));
    }
    if (terminated) {
        bytes.insert(bytes.end(), {0, 0});
    }
    return bytes;
}

} // namespace kxtest
