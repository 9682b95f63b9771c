// The registry: creating and opening keys, values, flush and close. The
// registry services report through their result alone and leave the last
// error as it was.
#include "conformance.h"

#include <cstring>

namespace kxc {
namespace {

Text key(const TCHAR* relative) {
    return Text(kRegistryBase) + _T("\\") + relative;
}

HKEY const kUntouched = reinterpret_cast<HKEY>(UINT_PTR(0x5A5A));

KXC_GROUP(registry_keys) {
    resetRegistry();
    {
        Case c("registry_keys", "create new, then existing");
        for (DWORD expected : {DWORD(REG_CREATED_NEW_KEY), DWORD(REG_OPENED_EXISTING_KEY)}) {
            HKEY k = kUntouched;
            DWORD disposition = 0;
            SetLastError(kMarker);
            LONG r = RegCreateKeyExW(HKEY_LOCAL_MACHINE, key(_T("A\\B")).c_str(), 0, nullptr, 0,
                                     KEY_ALL_ACCESS, nullptr, &k, &disposition);
            c.outcome({ERROR_SUCCESS, kMarker}, {r, GetLastError()});
            c.equal("disposition", expected, disposition);
            c.isTrue("key handle set", k != kUntouched && k != nullptr);
            c.equal("close", ERROR_SUCCESS, RegCloseKey(k));
        }
    }
    struct OpenRow {
        const char* name;
        Text subKey;
        LONG expected;
    };
    const OpenRow rows[] = {
        {"open existing", key(_T("A\\B")), ERROR_SUCCESS},
        {"open ignoring case", key(_T("a\\b")), ERROR_SUCCESS},
        {"open missing", key(_T("A\\C")), ERROR_FILE_NOT_FOUND},
        {"open below missing", key(_T("Z\\C")), ERROR_FILE_NOT_FOUND},
        {"open with a leading backslash", Text(_T("\\")) + key(_T("A")), ERROR_BAD_PATHNAME},
    };
    for (const OpenRow& row : rows) {
        Case c("registry_keys", row.name);
        HKEY k = kUntouched;
        SetLastError(kMarker);
        LONG r = RegOpenKeyExW(HKEY_LOCAL_MACHINE, row.subKey.c_str(), 0, KEY_READ, &k);
        c.outcome({row.expected, kMarker}, {r, GetLastError()});
        if (r == ERROR_SUCCESS) {
            c.equal("close", ERROR_SUCCESS, RegCloseKey(k));
        } else {
            c.isTrue("key handle cleared on failure", k == nullptr);
        }
    }
    {
        Case c("registry_keys", "create with a leading backslash");
        HKEY k = kUntouched;
        SetLastError(kMarker);
        LONG r = RegCreateKeyExW(HKEY_LOCAL_MACHINE, (Text(_T("\\")) + key(_T("D"))).c_str(), 0,
                                 nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
        c.outcome({ERROR_BAD_PATHNAME, kMarker}, {r, GetLastError()});
        c.isTrue("key handle cleared on failure", k == nullptr);
        HKEY check = nullptr;
        c.equal("nothing created", ERROR_FILE_NOT_FOUND,
                RegOpenKeyExW(HKEY_LOCAL_MACHINE, key(_T("D")).c_str(), 0, KEY_READ, &check));
    }
    {
        Case c("registry_keys", "close twice");
        HKEY k = nullptr;
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, key(_T("A")).c_str(), 0, KEY_READ, &k);
        c.equal("first close", ERROR_SUCCESS, RegCloseKey(k));
        SetLastError(kMarker);
        c.outcome({ERROR_INVALID_HANDLE, kMarker}, {RegCloseKey(k), GetLastError()});
    }
}

KXC_GROUP(registry_values) {
    resetRegistry();
    HKEY k = nullptr;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, key(_T("V")).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                    nullptr, &k, nullptr);
    const BYTE mac[6] = {0x02, 0x7D, 0xE3, 0x12, 0x34, 0x56};
    {
        Case c("registry_values", "binary stored and read back");
        SetLastError(kMarker);
        c.outcome({ERROR_SUCCESS, kMarker},
                  {RegSetValueExW(k, _T("MACADD"), 0, REG_BINARY, mac, 6), GetLastError()});
        BYTE out[16] = {};
        DWORD type = 0;
        DWORD size = sizeof out;
        SetLastError(kMarker);
        c.outcome({ERROR_SUCCESS, kMarker},
                  {RegQueryValueExW(k, _T("MACADD"), nullptr, &type, out, &size), GetLastError()});
        c.equal("type", REG_BINARY, type);
        c.equal("size", 6, size);
        c.isTrue("data", std::memcmp(out, mac, 6) == 0);
    }
    {
        Case c("registry_values", "buffer too small");
        BYTE out[2] = {0xEE, 0xEE};
        DWORD size = sizeof out;
        SetLastError(kMarker);
        c.outcome(
            {ERROR_MORE_DATA, kMarker},
            {RegQueryValueExW(k, _T("MACADD"), nullptr, nullptr, out, &size), GetLastError()});
        c.equal("size needed", 6, size);
    }
    {
        Case c("registry_values", "missing value");
        DWORD size = 0;
        SetLastError(kMarker);
        c.outcome(
            {ERROR_FILE_NOT_FOUND, kMarker},
            {RegQueryValueExW(k, _T("None"), nullptr, nullptr, nullptr, &size), GetLastError()});
    }
    {
        // The address as text, 17 characters and no terminator: 34 bytes.
        Case c("registry_values", "text without its terminator");
        const TCHAR text[] = _T("02-7D-E3-12-34-56");
        SetLastError(kMarker);
        c.outcome({ERROR_SUCCESS, kMarker},
                  {RegSetValueExW(k, _T("NetworkAddress"), 0, REG_SZ,
                                  reinterpret_cast<const BYTE*>(text), 34),
                   GetLastError()});
        DWORD size = 0;
        RegQueryValueExW(k, _T("NetworkAddress"), nullptr, nullptr, nullptr, &size);
        c.equal("stored size",
                c.answer(Differs<long long>{
                    34, 36,
                    "the target stores a REG_SZ value as given, without adding a "
                    "terminator; the desktop adds one"}),
                size);
    }
    {
        Case c("registry_values", "flush");
        SetLastError(kMarker);
        c.outcome({ERROR_SUCCESS, kMarker}, {RegFlushKey(k), GetLastError()});
    }
    RegCloseKey(k);
    {
        Case c("registry_values", "set on a closed key");
        SetLastError(kMarker);
        c.outcome({ERROR_INVALID_HANDLE, kMarker},
                  {RegSetValueExW(k, _T("MACADD"), 0, REG_BINARY, mac, 6), GetLastError()});
    }
    {
        // The program opens the driver's key with no access asked for.
        Case c("registry_values", "set through a key opened with no access");
        HKEY k0 = nullptr;
        c.equal("open", ERROR_SUCCESS,
                RegOpenKeyExW(HKEY_LOCAL_MACHINE, key(_T("V")).c_str(), 0, 0, &k0));
        SetLastError(kMarker);
        LONG r = RegSetValueExW(k0, _T("MACADD"), 0, REG_BINARY, mac, 6);
        c.outcome({c.answer(Differs<long long>{ERROR_SUCCESS, ERROR_ACCESS_DENIED,
                                               "the target's registry has no access rights: "
                                               "samDesired is ignored"}),
                   kMarker},
                  {r, GetLastError()});
        RegCloseKey(k0);
    }
}

} // namespace
} // namespace kxc
