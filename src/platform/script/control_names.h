// Names of the program's controls, from the symbol table that the build
// embeds beside the resources (IDC_SAVE <-> 1028, ...).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kx {

// "IDC_SAVE" -> 1028; a decimal or 0x-hexadecimal number is taken as an id.
std::optional<int> controlIdFromText(const std::string& text);
// 1028 -> "IDC_SAVE"; empty when the id has no IDC_ name.
std::string controlNameForId(int id);
// The ids of the controls of every dialog the program carries, in template
// order, and the IDC_ names among them.
std::vector<int> dialogControlIds();
std::vector<std::string> dialogControlNames();

} // namespace kx
