// Text helpers of the stand-in: conversions between the platform's UTF-16 text
// and the host's UTF-8, case folding of names, digit values.
#pragma once

#include <string>
#include <string_view>

namespace kx {

// Unpaired surrogates become U+FFFD.
std::string toUtf8(std::u16string_view text);
// The same, appended to `out`.
void appendUtf8(std::string& out, std::u16string_view text);
// Invalid sequences become U+FFFD.
std::u16string fromUtf8(std::string_view text);
// The same, in place of what `out` held (its storage kept).
void assignFromUtf8(std::u16string& out, std::string_view text);

// Case folding of the kind the target's file system and registry use for
// names: ASCII and Latin-1 letters compare without regard to case.
char16_t foldCase(char16_t c);
bool equalsNoCase(std::u16string_view a, std::u16string_view b);
std::u16string foldedCopy(std::u16string_view text);

// The value of a digit in bases up to 36: 0-9, then a-z or A-Z for 10-35;
// -1 for any other character.
int digitValue(char16_t c);

} // namespace kx
