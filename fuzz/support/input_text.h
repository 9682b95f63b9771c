// The text views of a fuzz input for readers of typed text (paths, names):
// the bytes as UTF-8, the way the device tool takes them from a command
// line, and the bytes as UTF-16LE code units, the way the program passes
// them to the system services, unpaired surrogates included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kxfuzz {

std::vector<std::u16string> textViews(const uint8_t* data, size_t size);

// The text as a system service sees it through a pointer: up to the first NUL.
std::u16string untilNul(const std::u16string& text);

} // namespace kxfuzz
