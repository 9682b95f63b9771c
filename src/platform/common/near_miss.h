// Suggestions for a misspelt name: the known name closest to what was
// typed, for messages such as "unknown control 'IDC_KEY_G'; did you mean
// IDC_KEY_6?".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kx {

// The candidate nearest to `typed`, or empty when none is near enough to be
// what was meant, or when two are equally near. Case differences count
// little, and so do characters that look alike (G and 6, O and 0, I and 1),
// since names are often typed from a screen or a printout.
std::string nearestName(std::string_view typed, const std::vector<std::string>& candidates);

// "; did you mean NAME?" for the nearest candidate, or empty.
std::string didYouMean(std::string_view typed, const std::vector<std::string>& candidates);

} // namespace kx
