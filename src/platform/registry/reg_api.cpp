// The registry services of the system-service interface, on the live
// registry of the current device. Arguments are checked first; every internal
// failure becomes the service's error code at the one exit in `guarded`.
#include <cstring>
#include <string>

#include <windows.h>

#include "common/event_sink.h"
#include "common/fault_injection.h"
#include "common/utf.h"
#include "registry/key_path.h"
#include "registry/registry_error.h"
#include "registry/registry_session.h"
#include "registry/registry_tree.h"

namespace {

using kx::RegistryDatabase;
using kx::RegistryError;
using kx::RegistryHandles;

// Runs a service body with the session; converts internal failures.
template <typename Body> LONG guarded(Body&& body) {
    try {
        LONG result = ERROR_SUCCESS;
        kx::withRegistry(
            [&](RegistryDatabase& db, RegistryHandles& handles) { result = body(db, handles); });
        return result;
    } catch (const RegistryError& e) {
        kx::reportRegistryFailure(e);
        return e.code();
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    } catch (const std::exception&) {
        return ERROR_CANTWRITE;
    }
}

// The key id behind a handle: a predefined root or an open handle. Throws
// ERROR_INVALID_HANDLE for anything else and ERROR_KEY_DELETED for a key
// that no longer exists (removed by an import or a restart).
int64_t resolve(HKEY handle, RegistryHandles& handles, kx::RegistryTree& tree) {
    if (auto root = kx::predefinedRoot(handle)) {
        return *root;
    }
    auto key = handles.find(handle);
    if (!key) {
        throw RegistryError(ERROR_INVALID_HANDLE, "invalid registry handle");
    }
    if (!tree.keyExists(*key)) {
        throw RegistryError(ERROR_KEY_DELETED, "the key was deleted");
    }
    return *key;
}

// The full path of the key behind a handle, as it was named when opened.
std::u16string pathOf(HKEY handle, const RegistryHandles& handles) {
    if (auto root = kx::predefinedRoot(handle)) {
        switch (*root) {
        case kx::kRootClassesRoot:
            return u"HKEY_CLASSES_ROOT";
        case kx::kRootCurrentUser:
            return u"HKEY_CURRENT_USER";
        case kx::kRootLocalMachine:
            return u"HKEY_LOCAL_MACHINE";
        default:
            return u"HKEY_USERS";
        }
    }
    return handles.pathOf(handle);
}

std::u16string joinedPath(std::u16string path, const std::vector<std::u16string>& names) {
    for (const std::u16string& name : names) {
        path += u"\\" + name;
    }
    return path;
}

// Whether a fault from KESTRIX_FAULTS makes a call on this key fail: the key
// of an open handle or root, or the subkey `names` below it.
bool faultStrikes(kx::FaultKind kind, HKEY handle, const RegistryHandles& handles,
                  const std::vector<std::u16string>& names = {}) {
    if (!kx::faultsRequested(kx::FaultTarget::RegistryKey) ||
        (!kx::predefinedRoot(handle) && !handles.find(handle))) {
        return false;
    }
    return kx::faultApplies(kind, joinedPath(pathOf(handle, handles), names));
}

std::u16string_view textOf(LPCWSTR text) {
    return text ? std::u16string_view(text) : std::u16string_view();
}

// A subkey is named relative to its parent and so cannot begin with a
// backslash.
bool isRelativeKeyPath(LPCWSTR subKey) {
    return !subKey || subKey[0] != u'\\';
}

} // namespace

LONG RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                     REGSAM samDesired, LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                     LPDWORD lpdwDisposition) {
    (void)Reserved, (void)lpClass, (void)dwOptions, (void)samDesired, (void)lpSecurityAttributes;
    if (!phkResult || !lpSubKey) {
        return ERROR_INVALID_PARAMETER;
    }
    // A failed call leaves no stale handle behind.
    *phkResult = nullptr;
    if (!isRelativeKeyPath(lpSubKey)) {
        return ERROR_BAD_PATHNAME;
    }
    return guarded([&](RegistryDatabase& db, RegistryHandles& handles) -> LONG {
        std::vector<std::u16string> names = kx::splitKeyPath(lpSubKey);
        if (faultStrikes(kx::FaultKind::RegCreate, hKey, handles, names)) {
            return ERROR_CANTWRITE;
        }
        kx::RegistryTree tree(db);
        bool created = false;
        int64_t key = 0;
        db.write([&] { key = tree.createPath(resolve(hKey, handles, tree), names, &created); });
        *phkResult = handles.add(key, joinedPath(pathOf(hKey, handles), names));
        if (lpdwDisposition) {
            *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
        }
        return ERROR_SUCCESS;
    });
}

LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                   PHKEY phkResult) {
    (void)ulOptions, (void)samDesired;
    if (!phkResult) {
        return ERROR_INVALID_PARAMETER;
    }
    *phkResult = nullptr;
    if (!isRelativeKeyPath(lpSubKey)) {
        return ERROR_BAD_PATHNAME;
    }
    return guarded([&](RegistryDatabase& db, RegistryHandles& handles) -> LONG {
        // A missing or empty subkey opens a new handle to the key itself.
        std::vector<std::u16string> names = kx::splitKeyPath(textOf(lpSubKey));
        if (faultStrikes(kx::FaultKind::RegOpen, hKey, handles, names)) {
            return ERROR_CANTOPEN;
        }
        kx::RegistryTree tree(db);
        std::optional<int64_t> key;
        db.read([&] { key = tree.findPath(resolve(hKey, handles, tree), names); });
        if (!key) {
            return ERROR_FILE_NOT_FOUND;
        }
        *phkResult = handles.add(*key, joinedPath(pathOf(hKey, handles), names));
        return ERROR_SUCCESS;
    });
}

LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType,
                    const BYTE* lpData, DWORD cbData) {
    (void)Reserved;
    if (!lpData && cbData != 0) {
        return ERROR_INVALID_PARAMETER;
    }
    return guarded([&](RegistryDatabase& db, RegistryHandles& handles) -> LONG {
        std::u16string_view name = textOf(lpValueName);
        kx::checkValueName(name);
        // the data is stored as given: text keeps no added terminator and the
        // caller's size is the value's size
        std::vector<uint8_t> data(lpData, lpData + cbData);
        if (faultStrikes(kx::FaultKind::RegSet, hKey, handles)) {
            return ERROR_CANTWRITE;
        }
        kx::RegistryTree tree(db);
        db.write([&] { tree.setValue(resolve(hKey, handles, tree), name, dwType, data); });
        if (kx::reportingEvents()) {
            kx::reportEvent(kx::RegistryValueSet{kx::toUtf8(pathOf(hKey, handles)),
                                                 kx::toUtf8(name), dwType, std::move(data)});
        }
        return ERROR_SUCCESS;
    });
}

LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                      LPBYTE lpData, LPDWORD lpcbData) {
    if (lpReserved || (lpData && !lpcbData)) {
        return ERROR_INVALID_PARAMETER;
    }
    return guarded([&](RegistryDatabase& db, RegistryHandles& handles) -> LONG {
        std::u16string_view name = textOf(lpValueName);
        kx::checkValueName(name);
        kx::RegistryTree tree(db);
        std::optional<kx::RegistryValue> value;
        db.read([&] { value = tree.value(resolve(hKey, handles, tree), name); });
        if (!value) {
            return ERROR_FILE_NOT_FOUND;
        }
        DWORD size = DWORD(value->data.size());
        if (lpType) {
            *lpType = value->type;
        }
        if (lpData && *lpcbData < size) {
            *lpcbData = size;
            return ERROR_MORE_DATA;
        }
        if (lpData && size > 0) {
            std::memcpy(lpData, value->data.data(), size);
        }
        if (lpcbData) {
            *lpcbData = size;
        }
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
    return guarded([&](RegistryDatabase& db, RegistryHandles& handles) -> LONG {
        std::u16string_view name = textOf(lpValueName);
        kx::checkValueName(name);
        kx::RegistryTree tree(db);
        bool removed = false;
        db.write([&] { removed = tree.deleteValue(resolve(hKey, handles, tree), name); });
        return removed ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

LONG RegFlushKey(HKEY hKey) {
    return guarded([&](RegistryDatabase& db, RegistryHandles& handles) -> LONG {
        kx::RegistryTree tree(db);
        db.read([&] { resolve(hKey, handles, tree); });
        if (faultStrikes(kx::FaultKind::RegFlush, hKey, handles)) {
            return ERROR_CANTWRITE;
        }
        // Changes are already committed; flushing forces them to disk.
        db.makeDurable();
        return ERROR_SUCCESS;
    });
}

LONG RegCloseKey(HKEY hKey) {
    if (kx::predefinedRoot(hKey)) {
        return ERROR_SUCCESS;
    }
    return guarded([&](RegistryDatabase&, RegistryHandles& handles) -> LONG {
        return handles.remove(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
    });
}
