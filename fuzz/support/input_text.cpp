/*
 * Turns fuzz bytes into two UTF-16 texts, one decoded as UTF-8 and one paired little-endian with
 * an odd last byte dropped, and cuts a text at its first NUL.
 */
#include "input_text.h"

#include <string_view>

#include "common/utf.h"

namespace kxfuzz {

std::vector<std::u16string> textViews(const uint8_t* data, size_t size) {
    std::u16string units;
    for (size_t i = 0; i + 1 < size; i += 2) {
        units += char16_t(data[i] | (data[i + 1] << 8));
    }
    return {kx::fromUtf8(std::string_view(reinterpret_cast<const char*>(data), size)), units};
}

std::u16string untilNul(const std::u16string& text) {
    return text.substr(0, text.find(u'\0'));
}

} // namespace kxfuzz
