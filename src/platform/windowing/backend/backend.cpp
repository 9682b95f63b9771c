/*
 * Default behaviour shared by every backend: fonts come from the family's known file or the
 * configuration's match, and the rest answer as when no display or person is there.
 */
#include "windowing/backend/backend.h"

#include "windowing/font_files.h"
#include "windowing/input_source.h"

namespace kx {

Backend::Backend() = default;
Backend::~Backend() = default;

std::string Backend::fontFile(const std::string& family, bool bold) {
    std::string known = knownFontFile(family, bold);
    // An empty known file means none is known, and only then is the font configuration asked.
    return known.empty() ? matchedFontFile(family, bold) : known;
}

bool Backend::waitForUser(uint64_t) {
    return false;
}

Result<> Backend::saveScreenshot(HWND, const std::string&) {
    return Failure("screenshot needs the window backend (kestrix-device run --window)");
}

int Backend::showMessageBox(HWND, const std::u16string&, const std::u16string&, UINT type) {
    return answerWithoutPerson(type);
}

} // namespace kx
