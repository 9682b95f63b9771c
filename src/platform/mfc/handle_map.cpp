/*
 * HandleMap is a single process-wide object, made on first use, that holds two maps from window
 * handles to window objects. Permanent entries are the program's own pointers and are not owned by
 * the map; temporary objects are owned through unique_ptr and deleted lazily. CurrentMessageScope
 * keeps a chain of the messages being dispatched: each scope stores its own copy, points g_current
 * at it and restores the previous pointer when it ends.
 */
#include "mfc/handle_map.h"

#include "common/invariant.h"

namespace kx {

HandleMap& HandleMap::instance() {
    static HandleMap map;
    return map;
}

CWnd* HandleMap::permanent(HWND hwnd) const {
    auto it = m_permanent.find(hwnd);
    return it == m_permanent.end() ? nullptr : it->second;
}

void HandleMap::setPermanent(HWND hwnd, CWnd* wnd) {
    // Both rules are asserted: the object must already hold this handle, and no other object may
    // be registered for it.
    KX_ASSERT(wnd != nullptr && wnd->m_hWnd == hwnd, "an object is attached to its own window");
    bool added = m_permanent.emplace(hwnd, wnd).second;
    KX_ASSERT(added, "a window has one object of the program's");
}

void HandleMap::removePermanent(HWND hwnd) {
    m_permanent.erase(hwnd);
}

CWnd* HandleMap::temporary(HWND hwnd) {
    // The objects of windows destroyed since go first.
    std::erase_if(m_temporary, [](auto& entry) {
        if (::IsWindow(entry.first)) {
            return false;
        }
        // m_hWnd is cleared before the object is deleted, so the CWnd destructor finds no window
        // and does not try to detach.
        entry.second->m_hWnd = nullptr;
        return true;
    });
    auto& slot = m_temporary[hwnd];
    if (!slot) {
        slot = std::make_unique<CWnd>();
        slot->m_hWnd = hwnd;
    }
    return slot.get();
}

void HandleMap::removeTemporary(HWND hwnd) {
    auto it = m_temporary.find(hwnd);
    if (it != m_temporary.end()) {
        it->second->m_hWnd = nullptr;
        m_temporary.erase(it);
    }
}

namespace {
const CurrentMessage* g_current = nullptr;
}

const CurrentMessage* currentMessage() {
    return g_current;
}

CurrentMessageScope::CurrentMessageScope(const CurrentMessage& message)
    : m_previous(g_current), m_message(message) {
    // g_current points into this scope's own copy, so scopes must end in the reverse order they
    // began.
    g_current = &m_message;
}

CurrentMessageScope::~CurrentMessageScope() {
    g_current = m_previous;
}

} // namespace kx
