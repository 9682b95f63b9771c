// Text as the device's files hold it: UTF-16LE, each unit two bytes, low
// byte first, without a byte-order mark or terminator.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kxtest {

// The UTF-8 text (the tests' literals) in UTF-16LE, as bytes.
std::string utf16(std::string_view utf8);
// The text in UTF-16LE as the data of a registry value, with its terminating
// zero unit when asked.
std::vector<uint8_t> utf16Bytes(std::u16string_view text, bool terminated);

} // namespace kxtest
