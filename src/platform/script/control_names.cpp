/*
 * Converts between control ids and the names in the program's resource header, and lists the
 * controls of its dialog templates, all through ResourceModule::current().
 */
#include "script/control_names.h"

#include <charconv>

#include "resources/resource_module.h"

namespace kx {

std::optional<int> controlIdFromText(const std::string& text) {
    if (text.empty()) {
        return std::nullopt;
    }
    // A header symbol wins over a number: the text is tried as a name first, then as decimal or
    // 0x-prefixed hex in 0 to 0xFFFF, so "0x1F4" gives 500 while "-1" and "65536" give none.
    if (auto id = ResourceModule::current().symbols().idOf(text)) {
        return id;
    }
    const char* first = text.data();
    const char* last = text.data() + text.size();
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        first += 2;
        base = 16;
    }
    int value = 0;
    auto [end, ec] = std::from_chars(first, last, value, base);
    if (ec != std::errc() || end != last || value < 0 || value > 0xFFFF) {
        return std::nullopt;
    }
    return value;
}

std::string controlNameForId(int id) {
    return ResourceModule::current().symbols().nameOf(id, "IDC_").value_or("");
}

std::vector<int> dialogControlIds() {
    constexpr uint16_t kDialogResourceType = 5;
    std::vector<int> ids;
    for (const ResEntry& entry : ResourceModule::current().entries()) {
        // Types named by text have no ordinal and never match; templates that fail to parse are
        // skipped, and an id appears more than once when several dialogs use it.
        if (entry.type.ordinal != kDialogResourceType) {
            continue;
        }
        if (Result<DialogTemplate> dialog = parseDialogTemplate(entry.data)) {
            for (const DialogItem& item : dialog->items) {
                ids.push_back(item.controlId());
            }
        }
    }
    return ids;
}

std::vector<std::string> dialogControlNames() {
    std::vector<std::string> names;
    for (int id : dialogControlIds()) {
        // Ids with no name in the header are dropped.
        if (std::string name = controlNameForId(id); !name.empty()) {
            names.push_back(name);
        }
    }
    return names;
}

} // namespace kx
