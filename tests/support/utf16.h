// Text as the device's files hold it: UTF-16LE, each unit two bytes, low
// byte first, without a byte-order mark or terminator.
#pragma once

#include <string>
#include <string_view>

namespace kxtest {

// The UTF-8 text (the tests' literals) in UTF-16LE, as bytes.
std::string utf16(std::string_view utf8);

} // namespace kxtest
