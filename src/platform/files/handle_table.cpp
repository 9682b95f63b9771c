/*
 * Keeps one process-wide map from handle values to kernel objects, with every access under one
 * mutex. insert hands out the next free value, and find and remove drop the two low bits so that
 * any of the four spellings of a value reaches its entry.
 */
#include "files/handle_table.h"

#include "common/invariant.h"

namespace kx {

namespace {

// Handle values are multiples of four; the two low bits of a value a caller
// passes are ignored, as the platform's kernel does.
uintptr_t keyOf(HANDLE handle) {
    return reinterpret_cast<uintptr_t>(handle) & ~uintptr_t(3);
}

} // namespace

HandleTable& HandleTable::instance() {
    static HandleTable table;
    return table;
}

HANDLE HandleTable::insert(std::shared_ptr<KernelObject> object) {
    std::lock_guard<std::mutex> lock(m_mutex);
    KX_ASSERT(object != nullptr, "a handle names an object");
    // Values start at 0x1000 and go up by four (0x1000, then 0x1004), so a closed handle's value
    // never names another object.
    uintptr_t value = m_next;
    m_next += 4;
    KX_ASSERT(m_next > value, "handle values never wrap around to ones handed out before");
    bool added = m_objects.emplace(value, std::move(object)).second;
    KX_ASSERT(added, "a handle value is handed out once");
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> HandleTable::find(HANDLE handle) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_objects.find(keyOf(handle));
    return it == m_objects.end() ? nullptr : it->second;
}

std::shared_ptr<KernelObject>
HandleTable::remove(HANDLE handle, const std::function<bool(const KernelObject&)>& accept) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_objects.find(keyOf(handle));
    // accept is asked while the lock is held, so no other remove can take the object between the
    // check and the erase.
    if (it == m_objects.end() || !accept(*it->second)) {
        return nullptr;
    }
    std::shared_ptr<KernelObject> object = std::move(it->second);
    m_objects.erase(it);
    return object;
}

} // namespace kx
