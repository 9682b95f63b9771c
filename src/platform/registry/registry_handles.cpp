/*
 * Hands out handle values from a counter that starts at 0x1000 and grows by 4, maps each value to
 * its key id and path, and looks values up or erases them; a removed value is never handed out
 * again.
 */
#include "registry/registry_handles.h"

#include "common/invariant.h"

namespace kx {

HKEY RegistryHandles::add(int64_t key, std::u16string path) {
    KX_ASSERT(key > 0, "a handle names a key of the live registry");
    uintptr_t value = m_next;
    // Steps of 4: the first handles are 0x1000, 0x1004 and 0x1008.
    m_next += 4;
    KX_ASSERT(m_next > value, "handle values never wrap around to ones handed out before");
    bool added = m_keys.emplace(value, OpenKey{key, std::move(path)}).second;
    KX_ASSERT(added, "a handle value is handed out once");
    return reinterpret_cast<HKEY>(value);
}

std::optional<int64_t> RegistryHandles::find(HKEY handle) const {
    auto it = m_keys.find(reinterpret_cast<uintptr_t>(handle));
    if (it == m_keys.end()) {
        return std::nullopt;
    }
    return it->second.key;
}

std::u16string RegistryHandles::pathOf(HKEY handle) const {
    auto it = m_keys.find(reinterpret_cast<uintptr_t>(handle));
    return it == m_keys.end() ? std::u16string() : it->second.path;
}

bool RegistryHandles::remove(HKEY handle) {
    return m_keys.erase(reinterpret_cast<uintptr_t>(handle)) > 0;
}

} // namespace kx
