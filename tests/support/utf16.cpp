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

} // namespace kxtest
