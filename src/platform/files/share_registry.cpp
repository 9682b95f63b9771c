/*
 * Keeps one list of recorded opens per host file for this process and rules on new ones. tryAdd
 * checks a candidate against each grant of the same FileId and inserts it only if none conflicts.
 * remove drops a grant by its owner token, and isInUse looks for a grant that has access. One
 * mutex covers all three, so a check and its insert happen as one step.
 */
#include "files/share_registry.h"

#include <windows.h>

namespace kx {

namespace {

// Whether access is allowed by the sharing of another handle.
bool allowedBy(DWORD access, DWORD otherShare) {
    // Only the read and write bits count: an access of GENERIC_READ against a share of only
    // FILE_SHARE_WRITE gives false.
    if ((access & GENERIC_READ) && !(otherShare & FILE_SHARE_READ)) {
        return false;
    }
    if ((access & GENERIC_WRITE) && !(otherShare & FILE_SHARE_WRITE)) {
        return false;
    }
    return true;
}

} // namespace

ShareRegistry& ShareRegistry::instance() {
    static ShareRegistry registry;
    return registry;
}

bool ShareRegistry::tryAdd(const FileId& file, DWORD access, DWORD share, const void* owner) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto range = m_grants.equal_range(file);
    for (auto it = range.first; it != range.second; ++it) {
        const Grant& other = it->second;
        // A handle that neither reads nor writes (an open for attributes
        // only) takes no part in sharing, on either side.
        if (access == 0 || other.access == 0) {
            continue;
        }
        // The check runs both ways. A new open for writing that shares everything is still refused
        // when an existing reader shares only reading.
        if (!allowedBy(access, other.share) || !allowedBy(other.access, share)) {
            return false;
        }
    }
    m_grants.emplace(file, Grant{access, share, owner});
    return true;
}

void ShareRegistry::remove(const FileId& file, const void* owner) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto range = m_grants.equal_range(file);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second.owner == owner) {
            // Erasing invalidates the iterator, so the loop ends here; a second grant under the
            // same owner needs a second call.
            m_grants.erase(it);
            return;
        }
    }
}

bool ShareRegistry::isInUse(const FileId& file) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto range = m_grants.equal_range(file);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second.access != 0) {
            return true;
        }
    }
    return false;
}

} // namespace kx
