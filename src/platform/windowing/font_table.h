// The GDI font objects of the process: handles to logical fonts, made by
// CreateFontIndirectW and freed by DeleteObject. A deleted handle is no
// longer found, so a window still holding it draws with the system font.
#pragma once

#include <windows.h>

#include <map>
#include <optional>

namespace kx {

struct FontObject {
    LOGFONTW logFont{};
};

class FontTable {
public:
    static FontTable& instance();

    HFONT create(const LOGFONTW& logFont);
    bool destroy(HFONT font);
    const FontObject* find(HFONT font) const;
    size_t liveCount() const { return m_fonts.size(); }

private:
    std::map<HFONT, FontObject> m_fonts;
    uintptr_t m_next = 0x20010;
};

} // namespace kx
