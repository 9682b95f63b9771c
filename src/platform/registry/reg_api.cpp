// The registry services of the system-service interface, on the live
// registry of the current device. Arguments are checked first; every internal
// failure becomes the service's error code at the one exit in `guarded`.
#include <cstring>
#include <string>

#include <windows.h>

#include "common/caller_memory.h"
#include "common/event_sink.h"
#include "common/fault_injection.h"
#include "common/utf.h"
#include "registry/key_path.h"
#include "registry/registry_session.h"
#include "registry/registry_tree.h"

namespace {

using kx::Failure;
using kx::RegistryDatabase;
using kx::RegistryHandles;
using kx::Result;

// Runs a service body with the session; its result, or the code of its
// failure, is what the service returns. An exception of a library (out of
// memory, a file-system error) is the service's own failure: a service that
// reads says it could not read, one that writes that it could not write.
template <typename Body> LONG guarded(LONG ownFailure, Body&& body) {
    try {
        Result<LONG> result = Failure("no registry", ERROR_CANTOPEN);
        Result<> session =
            kx::withRegistry([&](RegistryDatabase& db, RegistryHandles& handles) -> Result<> {
                result = body(db, handles);
                return Result<>::success();
            });
        if (!session) {
            result = Failure(session);
        }
        if (!result) {
            kx::reportRegistryFailure(Failure(result));
            // A database that another process kept busy past every retry
            // failed to be read or written like any other.
            bool ownCode = result.code() != 0 && result.code() != ERROR_BUSY;
            return LONG(ownCode ? result.code() : ownFailure);
        }
        return result.value();
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    } catch (const std::exception&) {
        return ownFailure;
    }
}

Result<LONG> serviceReturns(LONG status) {
    return Result<LONG>::success(status);
}

// The key id behind a handle: a predefined root or an open handle. Fails
// with ERROR_INVALID_HANDLE for anything else and ERROR_KEY_DELETED for a
// key that no longer exists (removed by an import or a restart).
Result<int64_t> resolve(HKEY handle, RegistryHandles& handles, kx::RegistryTree& tree) {
    if (auto root = kx::predefinedRoot(handle)) {
        return Result<int64_t>::success(*root);
    }
    auto key = handles.find(handle);
    if (!key) {
        return Failure("invalid registry handle", ERROR_INVALID_HANDLE);
    }
    if (!KX_TRY(tree.keyExists(*key))) {
        return Failure("the key was deleted", ERROR_KEY_DELETED);
    }
    return Result<int64_t>::success(*key);
}

// The full path of the key behind a handle, as it was named when opened.
std::u16string pathOf(HKEY handle, const RegistryHandles& handles) {
    if (auto root = kx::predefinedRoot(handle)) {
        return std::u16string(kx::rootName(*root));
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
    return kx::faultApplies(kind, joinedPath(pathOf(handle, handles), names), kx::canonicalKeyPath);
}

std::u16string_view textOf(LPCWSTR text) {
    return text ? std::u16string_view(text) : std::u16string_view();
}

// A subkey path without its trailing backslashes, which name nothing: "A\\"
// and "A\\\\" are the key A.
std::u16string_view trimmedSubKey(LPCWSTR subKey) {
    std::u16string_view path = textOf(subKey);
    while (!path.empty() && path.back() == u'\\') {
        path.remove_suffix(1);
    }
    return path;
}

// A subkey is named relative to its parent and so cannot begin with a
// backslash.
bool isRelativeKeyPath(std::u16string_view subKey) {
    return subKey.empty() || subKey.front() != u'\\';
}

} // namespace

LONG RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                     REGSAM samDesired, LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                     LPDWORD lpdwDisposition) {
    (void)Reserved, (void)lpClass, (void)dwOptions, (void)samDesired, (void)lpSecurityAttributes;
    if (!phkResult) {
        return ERROR_INVALID_PARAMETER;
    }
    // A failed call leaves no stale handle behind.
    *phkResult = nullptr;
    // A missing or empty subkey opens a new handle to the key itself.
    if (!isRelativeKeyPath(textOf(lpSubKey))) {
        return ERROR_BAD_PATHNAME;
    }
    std::u16string_view subKey = trimmedSubKey(lpSubKey);
    return guarded(
        ERROR_CANTWRITE, [&](RegistryDatabase& db, RegistryHandles& handles) -> Result<LONG> {
            std::vector<std::u16string> names = KX_TRY(kx::splitKeyPath(subKey));
            if (faultStrikes(kx::FaultKind::RegCreate, hKey, handles, names)) {
                return serviceReturns(ERROR_CANTWRITE);
            }
            kx::RegistryTree tree(db);
            bool created = false;
            int64_t key = 0;
            KX_TRY(db.write([&]() -> Result<> {
                key =
                    KX_TRY(tree.createPath(KX_TRY(resolve(hKey, handles, tree)), names, &created));
                return Result<>::success();
            }));
            *phkResult = handles.add(key, joinedPath(pathOf(hKey, handles), names));
            if (lpdwDisposition) {
                *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
            }
            return serviceReturns(ERROR_SUCCESS);
        });
}

LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                   PHKEY phkResult) {
    (void)ulOptions, (void)samDesired;
    if (!phkResult) {
        return ERROR_INVALID_PARAMETER;
    }
    *phkResult = nullptr;
    // A missing or empty subkey opens a new handle to the key itself, a
    // predefined root included.
    if (!isRelativeKeyPath(textOf(lpSubKey))) {
        return ERROR_BAD_PATHNAME;
    }
    std::u16string_view subKey = trimmedSubKey(lpSubKey);
    return guarded(ERROR_CANTREAD,
                   [&](RegistryDatabase& db, RegistryHandles& handles) -> Result<LONG> {
                       std::vector<std::u16string> names = KX_TRY(kx::splitKeyPath(subKey));
                       if (faultStrikes(kx::FaultKind::RegOpen, hKey, handles, names)) {
                           return serviceReturns(ERROR_CANTOPEN);
                       }
                       kx::RegistryTree tree(db);
                       std::optional<int64_t> key;
                       KX_TRY(db.read([&]() -> Result<> {
                           key = KX_TRY(tree.findPath(KX_TRY(resolve(hKey, handles, tree)), names));
                           return Result<>::success();
                       }));
                       if (!key) {
                           return serviceReturns(ERROR_FILE_NOT_FOUND);
                       }
                       *phkResult = handles.add(*key, joinedPath(pathOf(hKey, handles), names));
                       return serviceReturns(ERROR_SUCCESS);
                   });
}

LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType,
                    const BYTE* lpData, DWORD cbData) {
    (void)Reserved;
    // Data that cannot be read (a null pointer with a size included) is
    // refused before anything is stored.
    if (!kx::callerMemoryReadable(lpData, cbData)) {
        return ERROR_NOACCESS;
    }
    return guarded(
        ERROR_CANTWRITE, [&](RegistryDatabase& db, RegistryHandles& handles) -> Result<LONG> {
            std::u16string_view name = textOf(lpValueName);
            KX_TRY(kx::checkValueName(name));
            // the data is stored as given: text keeps no added terminator and the
            // caller's size is the value's size
            std::vector<uint8_t> data(lpData, lpData + cbData);
            if (faultStrikes(kx::FaultKind::RegSet, hKey, handles)) {
                return serviceReturns(ERROR_CANTWRITE);
            }
            kx::RegistryTree tree(db);
            KX_TRY(db.write([&]() -> Result<> {
                return tree.setValue(KX_TRY(resolve(hKey, handles, tree)), name, dwType, data);
            }));
            if (kx::reportingEvents()) {
                kx::reportEvent(kx::RegistryValueSet{kx::toUtf8(pathOf(hKey, handles)),
                                                     kx::toUtf8(name), dwType, std::move(data)});
            }
            return serviceReturns(ERROR_SUCCESS);
        });
}

LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                      LPBYTE lpData, LPDWORD lpcbData) {
    if (lpReserved || (lpData && !lpcbData)) {
        return ERROR_INVALID_PARAMETER;
    }
    if (!kx::callerMemoryWritable(lpcbData, lpcbData ? sizeof *lpcbData : 0) ||
        !kx::callerMemoryWritable(lpType, lpType ? sizeof *lpType : 0)) {
        return ERROR_NOACCESS;
    }
    // The room is read before anything is written: the type and the size may
    // be one variable.
    DWORD room = lpData ? *lpcbData : 0;
    if (!kx::callerMemoryWritable(lpData, room)) {
        return ERROR_NOACCESS;
    }
    return guarded(ERROR_CANTREAD,
                   [&](RegistryDatabase& db, RegistryHandles& handles) -> Result<LONG> {
                       std::u16string_view name = textOf(lpValueName);
                       KX_TRY(kx::checkValueName(name));
                       kx::RegistryTree tree(db);
                       std::optional<kx::RegistryValue> value;
                       KX_TRY(db.read([&]() -> Result<> {
                           value = KX_TRY(tree.value(KX_TRY(resolve(hKey, handles, tree)), name));
                           return Result<>::success();
                       }));
                       if (!value) {
                           if (lpcbData) {
                               *lpcbData = 0;
                           }
                           return serviceReturns(ERROR_FILE_NOT_FOUND);
                       }
                       DWORD size = DWORD(value->data.size());
                       if (lpType) {
                           *lpType = value->type;
                       }
                       if (lpData && room < size) {
                           *lpcbData = size;
                           return serviceReturns(ERROR_MORE_DATA);
                       }
                       if (lpData && size > 0) {
                           std::memcpy(lpData, value->data.data(), size);
                       }
                       // Text stored without its terminator gets one when there is room for
                       // it; the size reported stays the stored size.
                       bool text = value->type == REG_SZ || value->type == REG_EXPAND_SZ ||
                                   value->type == REG_MULTI_SZ;
                       if (lpData && text && size % 2 == 0 && room >= size + 2 &&
                           (size == 0 || lpData[size - 2] != 0 || lpData[size - 1] != 0)) {
                           lpData[size] = 0;
                           lpData[size + 1] = 0;
                       }
                       if (lpcbData) {
                           *lpcbData = size;
                       }
                       return serviceReturns(ERROR_SUCCESS);
                   });
}

LONG RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
    return guarded(
        ERROR_CANTWRITE, [&](RegistryDatabase& db, RegistryHandles& handles) -> Result<LONG> {
            std::u16string_view name = textOf(lpValueName);
            KX_TRY(kx::checkValueName(name));
            kx::RegistryTree tree(db);
            bool removed = false;
            KX_TRY(db.write([&]() -> Result<> {
                removed = KX_TRY(tree.deleteValue(KX_TRY(resolve(hKey, handles, tree)), name));
                return Result<>::success();
            }));
            return serviceReturns(removed ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
        });
}

LONG RegFlushKey(HKEY hKey) {
    return guarded(ERROR_CANTWRITE,
                   [&](RegistryDatabase& db, RegistryHandles& handles) -> Result<LONG> {
                       kx::RegistryTree tree(db);
                       KX_TRY(db.read([&]() -> Result<> {
                           KX_TRY(resolve(hKey, handles, tree));
                           return Result<>::success();
                       }));
                       if (faultStrikes(kx::FaultKind::RegFlush, hKey, handles)) {
                           return serviceReturns(ERROR_CANTWRITE);
                       }
                       // Changes are already committed; flushing forces them to disk.
                       KX_TRY(db.makeDurable());
                       return serviceReturns(ERROR_SUCCESS);
                   });
}

LONG RegCloseKey(HKEY hKey) {
    if (kx::predefinedRoot(hKey)) {
        return ERROR_SUCCESS;
    }
    return guarded(
        ERROR_CANTWRITE, [&](RegistryDatabase&, RegistryHandles& handles) -> Result<LONG> {
            return serviceReturns(handles.remove(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE);
        });
}
