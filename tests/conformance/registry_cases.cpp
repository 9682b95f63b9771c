// The registry: creating and opening keys, values, flush and close. The
// registry services report through their result alone and leave the last
// error as it was.
#include "conformance.h"

#include <cstring>

namespace kxc {
namespace {

// A path below the suite's base key, e.g. key(_T("A\\B")) gives kRegistryBase followed by
// "\\A\\B".
Text key(const TCHAR* relative) {
    return Text(kRegistryBase) + _T("\\") + relative;
}

// A handle value no call should return, so a test can tell whether a call wrote its out handle.
HKEY const kUntouched = reinterpret_cast<HKEY>(UINT_PTR(0x5A5A));

KXC_GROUP(registry_keys) {
    resetRegistry();
    {
        Case c("registry_keys", "create new, then existing");
        // Relies on resetRegistry above: the first pass must create A\\B (REG_CREATED_NEW_KEY) and
        // the second must open it (REG_OPENED_EXISTING_KEY).
        for (DWORD expected : {DWORD(REG_CREATED_NEW_KEY), DWORD(REG_OPENED_EXISTING_KEY)}) {
            HKEY k = kUntouched;
            DWORD disposition = 0;
            SetLastError(kMarker);
            LONG r = RegCreateKeyExW(HKEY_LOCAL_MACHINE, key(_T("A\\B")).c_str(), 0, nullptr, 0,
                                     KEY_ALL_ACCESS, nullptr, &k, &disposition);
            // The result carries the status, and the last error has to stay at kMarker even on
            // success.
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
    // These rows rely on A\\B made by the case above. Key names ignore case, so "a\\b" opens it. A
    // leading backslash is refused with ERROR_BAD_PATHNAME and is not skipped.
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
            // A failed open must set the out handle to null rather than leave the sentinel.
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
        // Confirms that the refused create made no key D under the base.
        c.equal("nothing created", ERROR_FILE_NOT_FOUND,
                RegOpenKeyExW(HKEY_LOCAL_MACHINE, key(_T("D")).c_str(), 0, KEY_READ, &check));
    }
    {
        Case c("registry_keys", "close twice");
        HKEY k = nullptr;
        // Opens A, made as the parent of A\\B. The result is not checked here; only the two closes
        // are.
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, key(_T("A")).c_str(), 0, KEY_READ, &k);
        c.equal("first close", ERROR_SUCCESS, RegCloseKey(k));
        SetLastError(kMarker);
        // Closing the same handle a second time is refused with ERROR_INVALID_HANDLE, and the last
        // error stays at kMarker.
        c.outcome({ERROR_INVALID_HANDLE, kMarker}, {RegCloseKey(k), GetLastError()});
    }
}

KXC_GROUP(registry_values) {
    resetRegistry();
    HKEY k = nullptr;
    // One key shared by the cases below until it is closed; each case reads the MACADD value the
    // first case stores.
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
        // In, the buffer has room for 16 bytes; out, size must be the 6 bytes stored.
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
        // A short buffer gives ERROR_MORE_DATA, and size is set to the 6 bytes needed.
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
        // The array holds 18 characters with its terminator, but only 34 bytes are passed, the 17
        // characters of 2 bytes each.
        const TCHAR text[] = _T("02-7D-E3-12-34-56");
        SetLastError(kMarker);
        c.outcome({ERROR_SUCCESS, kMarker},
                  {RegSetValueExW(k, _T("NetworkAddress"), 0, REG_SZ,
                                  reinterpret_cast<const BYTE*>(text), 34),
                   GetLastError()});
        DWORD size = 0;
        RegQueryValueExW(k, _T("NetworkAddress"), nullptr, nullptr, nullptr, &size);
        // The target expects the 34 bytes given; the desktop expects 36, the 34 plus a 2-byte
        // terminator.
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
    // k keeps its now-closed value, which the next case passes on purpose.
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
        // samDesired is 0: no access rights asked for.
        c.equal("open", ERROR_SUCCESS,
                RegOpenKeyExW(HKEY_LOCAL_MACHINE, key(_T("V")).c_str(), 0, 0, &k0));
        SetLastError(kMarker);
        LONG r = RegSetValueExW(k0, _T("MACADD"), 0, REG_BINARY, mac, 6);
        // The target must accept the set (ERROR_SUCCESS) and the desktop must refuse it
        // (ERROR_ACCESS_DENIED); on both, the last error stays at kMarker.
        c.outcome({c.answer(Differs<long long>{ERROR_SUCCESS, ERROR_ACCESS_DENIED,
                                               "the target's registry has no access rights: "
                                               "samDesired is ignored"}),
                   kMarker},
                  {r, GetLastError()});
        RegCloseKey(k0);
    }
}

// A subkey that names the key itself, and subkeys with trailing backslashes.
KXC_GROUP(registry_subkeys) {
    resetRegistry();
    HKEY base = nullptr;
    // Opens the suite's base key itself, created anew after resetRegistry.
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRegistryBase, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                    &base, nullptr);
    const BYTE one[1] = {1};
    // A 1-byte value that namesBase looks for, so a handle to any other key fails its test.
    RegSetValueExW(base, _T("mark"), 0, REG_BINARY, one, 1);
    // Whether a handle names the suite's base key: its value is seen.
    auto namesBase = [](HKEY k) {
        DWORD size = 0;
        return RegQueryValueExW(k, _T("mark"), nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS &&
               size == 1;
    };
    // Both a null and an empty subkey must give a handle that is new, names the base key, and can
    // be closed while base stays usable.
    for (const TCHAR* subKey : {static_cast<const TCHAR*>(nullptr), _T("")}) {
        std::string name = std::string("open an open key with ") + (!subKey   ? "no subkey"
                                                                    : *subKey ? "a backslash"
                                                                              : "an empty subkey");
        Case c("registry_subkeys", name);
        HKEY k = kUntouched;
        SetLastError(kMarker);
        c.outcome({ERROR_SUCCESS, kMarker},
                  {RegOpenKeyExW(base, subKey, 0, KEY_READ, &k), GetLastError()});
        c.isTrue("a new handle", k != base && k != kUntouched && k != nullptr);
        c.isTrue("to the same key", namesBase(k));
        c.equal("the new handle closes", ERROR_SUCCESS, RegCloseKey(k));
        c.isTrue("the old handle stays open", namesBase(base));
    }
    // Only whether the root's own handle comes back differs: false on the target, true on the
    // desktop. Every handle is still closed.
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        for (const TCHAR* subKey : {static_cast<const TCHAR*>(nullptr), _T("")}) {
            std::string name =
                std::string("open ") +
                (root == HKEY_CURRENT_USER ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE") +
                (subKey ? " with an empty subkey" : " with no subkey");
            Case c("registry_subkeys", name);
            HKEY k = kUntouched;
            SetLastError(kMarker);
            c.outcome({ERROR_SUCCESS, kMarker},
                      {RegOpenKeyExW(root, subKey, 0, KEY_READ, &k), GetLastError()});
            bool same = k == root;
            c.equal("the root's own handle comes back",
                    c.answer(Differs<long long>{
                        false, true,
                        "the target's RegOpenKeyEx opens a new handle for a NULL or empty "
                        "subkey, a root included (RegOpenKeyEx (Windows CE 5.0), "
                        "https://learn.microsoft.com/en-us/previous-versions/windows/embedded/"
                        "ms891460(v=msdn.10)); the desktop gives back a root's own handle"}),
                    same);
            // Only HKEY_LOCAL_MACHINE holds kRegistryBase, so only that root's handle is checked
            // for opening keys below it.
            if (root == HKEY_LOCAL_MACHINE) {
                HKEY below = nullptr;
                c.equal("keys are opened through it", ERROR_SUCCESS,
                        RegOpenKeyExW(k, kRegistryBase, 0, KEY_READ, &below));
                RegCloseKey(below);
            }
            c.equal("close", ERROR_SUCCESS, RegCloseKey(k));
        }
    }
    for (const TCHAR* subKey : {static_cast<const TCHAR*>(nullptr), _T("")}) {
        Case c("registry_subkeys",
               std::string("create with ") + (subKey ? "an empty subkey" : "no subkey"));
        // The null subkey case runs only where targetOnly returns false; the empty subkey case
        // runs on every host.
        if (!subKey &&
            c.targetOnly("the target's RegCreateKeyEx opens the key itself for a NULL subkey "
                         "(RegCreateKeyEx (Windows CE 5.0), https://learn.microsoft.com/en-us/"
                         "previous-versions/windows/embedded/ms891450(v=msdn.10)); the desktop "
                         "refuses it")) {
            continue;
        }
        HKEY k = kUntouched;
        DWORD disposition = 0;
        SetLastError(kMarker);
        c.outcome({ERROR_SUCCESS, kMarker},
                  {RegCreateKeyExW(base, subKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                                   &disposition),
                   GetLastError()});
        // The disposition is compared only when checkedHere returns true, its reason naming Wine's
        // different report.
        if (c.checkedHere("Wine reports REG_CREATED_NEW_KEY for the existing key that an empty "
                          "subkey names")) {
            c.equal("disposition", REG_OPENED_EXISTING_KEY, disposition);
        }
        c.isTrue("a new handle", k != base && k != kUntouched && k != nullptr);
        c.isTrue("to the same key", namesBase(k));
        RegCloseKey(k);
    }
    for (HKEY parent : {base, HKEY_LOCAL_MACHINE}) {
        // The target's RegCreateKeyEx page: a subkey must not begin with a
        // backslash, which a backslash alone does.
        Case c("registry_subkeys", parent == base ? "open an open key with a backslash alone"
                                                  : "open a root with a backslash alone");
        HKEY k = kUntouched;
        SetLastError(kMarker);
        c.outcome({ERROR_BAD_PATHNAME, kMarker},
                  {RegOpenKeyExW(parent, _T("\\"), 0, KEY_READ, &k), GetLastError()});
        c.isTrue("key handle cleared on failure", k == nullptr);
    }
    {
        Case c("registry_subkeys", "trailing backslashes");
        HKEY k = kUntouched;
        DWORD disposition = 0;
        SetLastError(kMarker);
        // _T("Sub\\\\") is "Sub" followed by two backslash characters. The key is created new, and
        // then "Sub", "Sub" with one backslash and "Sub" with two all open it.
        c.outcome({ERROR_SUCCESS, kMarker},
                  {RegCreateKeyExW(base, _T("Sub\\\\"), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                                   &disposition),
                   GetLastError()});
        c.equal("disposition", REG_CREATED_NEW_KEY, disposition);
        RegCloseKey(k);
        for (const TCHAR* name : {_T("Sub"), _T("Sub\\"), _T("Sub\\\\")}) {
            k = kUntouched;
            SetLastError(kMarker);
            c.outcome({ERROR_SUCCESS, kMarker},
                      {RegOpenKeyExW(base, name, 0, KEY_READ, &k), GetLastError()});
            RegCloseKey(k);
        }
    }
    RegCloseKey(base);
}

// Values through bad pointers: refused with ERROR_NOACCESS, nothing stored or
// written.
KXC_GROUP(registry_buffers) {
    resetRegistry();
    HKEY k = nullptr;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, key(_T("B")).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                    nullptr, &k, nullptr);
    // The first byte of an inaccessible page, so data ending just before it is usable and data
    // crossing it is not.
    unsigned char* bad = pageAfterGood();
    struct SetRow {
        const char* name;
        const BYTE* data;
        DWORD size;
        bool wineCrashes = false;
    };
    // An address 1, a null pointer with size 4, and 8 bytes starting 4 bytes before the
    // inaccessible page. Each must be refused with ERROR_NOACCESS.
    const SetRow sets[] = {
        {"set from an address that is no memory", reinterpret_cast<const BYTE*>(UINT_PTR(1)), 1},
        {"set from a null pointer with a size", nullptr, 4},
        {"set from data running into a page that cannot be read", bad - 4, 8, true},
    };
    for (const SetRow& row : sets) {
        Case c("registry_buffers", row.name);
        if (row.wineCrashes &&
            c.skipOnDesktop("Wine reads the data of RegSetValueExW unchecked, and a fault there "
                            "ends the process")) {
            continue;
        }
        SetLastError(kMarker);
        c.outcome({ERROR_NOACCESS, kMarker},
                  {RegSetValueExW(k, _T("v"), 0, REG_SZ, row.data, row.size), GetLastError()});
        DWORD size = 0;
        // Every row writes the same value name, and after each refusal that name must still be
        // missing.
        c.equal("nothing stored", ERROR_FILE_NOT_FOUND,
                RegQueryValueExW(k, _T("v"), nullptr, nullptr, nullptr, &size));
    }
    {
        Case c("registry_buffers", "set from a null pointer with no size");
        SetLastError(kMarker);
        // Null data is allowed when the size is 0, and an empty value is stored; size is preset to
        // 99 so that 0 shows the query wrote it.
        c.outcome({ERROR_SUCCESS, kMarker},
                  {RegSetValueExW(k, _T("empty"), 0, REG_BINARY, nullptr, 0), GetLastError()});
        DWORD size = 99;
        c.equal("stored", ERROR_SUCCESS,
                RegQueryValueExW(k, _T("empty"), nullptr, nullptr, nullptr, &size));
        c.equal("size", 0, size);
    }
    // A loop that runs once, so break can end the case early when it is skipped on the desktop.
    do {
        Case c("registry_buffers",
               "query into a buffer running into a page that cannot be written");
        if (c.skipOnDesktop("Wine copies a value into the caller's buffer unchecked, and a fault "
                            "there ends the process")) {
            break;
        }
        const BYTE data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        RegSetValueExW(k, _T("eight"), 0, REG_BINARY, data, 8);
        // The four usable bytes are marked with 0xEE. The 8-byte value then targets a buffer whose
        // last 4 bytes are inaccessible; the call must fail and leave both end bytes of the usable
        // part unwritten.
        std::memset(bad - 4, 0xEE, 4);
        DWORD size = 8;
        SetLastError(kMarker);
        c.outcome(
            {ERROR_NOACCESS, kMarker},
            {RegQueryValueExW(k, _T("eight"), nullptr, nullptr, bad - 4, &size), GetLastError()});
        c.isTrue("the good part untouched", bad[-4] == 0xEE && bad[-1] == 0xEE);
    } while (false);
    RegCloseKey(k);
}

// What RegQueryValueExW leaves in its out parameters.
KXC_GROUP(registry_query) {
    resetRegistry();
    HKEY k = nullptr;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, key(_T("Q")).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                    nullptr, &k, nullptr);
    // "abc" and no terminator: the character after it is not one either.
    const TCHAR text[] = _T("abcd");
    // 6 bytes are passed: "abc" at 2 bytes each, so the stored value has no terminator.
    RegSetValueExW(k, _T("text"), 0, REG_SZ, reinterpret_cast<const BYTE*>(text), 6);
    {
        Case c("registry_query", "a missing value clears the size");
        // Preset to 77 so that a query which never writes size is caught; a missing value must set
        // it to 0.
        DWORD size = 77;
        SetLastError(kMarker);
        c.outcome(
            {ERROR_FILE_NOT_FOUND, kMarker},
            {RegQueryValueExW(k, _T("None"), nullptr, nullptr, nullptr, &size), GetLastError()});
        c.equal("size", 0, size);
        BYTE out[8];
        size = 77;
        // The same query with a buffer; the size is compared only when checkedHere returns true.
        RegQueryValueExW(k, _T("None"), nullptr, nullptr, out, &size);
        if (c.checkedHere("Wine clears the size of a missing value only when no buffer is "
                          "given")) {
            c.equal("size with a buffer", 0, size);
        }
    }
    {
        Case c("registry_query", "type and size in one variable");
        BYTE out[16] = {};
        DWORD both = sizeof out;
        SetLastError(kMarker);
        c.outcome({ERROR_SUCCESS, kMarker},
                  {RegQueryValueExW(k, _T("text"), nullptr, &both, out, &both), GetLastError()});
        c.isTrue("data", std::memcmp(out, text, 6) == 0);
    }
    struct TextRow {
        const char* name;
        DWORD room;
        LONG expected;
        bool terminated; // a terminator follows the data
    };
    // The value is 6 bytes. Room 8 or 16 gives success with a 2-byte terminator at out[6] and
    // out[7]; room 6 gives success with no terminator; room 4 gives ERROR_MORE_DATA.
    const TextRow rows[] = {
        {"text with room for a terminator", 8, ERROR_SUCCESS, true},
        {"text with room for more", 16, ERROR_SUCCESS, true},
        {"text with room for itself alone", 6, ERROR_SUCCESS, false},
        {"text with room for less", 4, ERROR_MORE_DATA, false},
    };
    for (const TextRow& row : rows) {
        Case c("registry_query", row.name);
        BYTE out[16];
        std::memset(out, 0xEE, sizeof out);
        DWORD size = row.room;
        DWORD type = 0;
        SetLastError(kMarker);
        c.outcome({row.expected, kMarker},
                  {RegQueryValueExW(k, _T("text"), nullptr, &type, out, &size), GetLastError()});
        // In every row, size is the stored 6 bytes, whether the room was larger or too small.
        c.equal("size", 6, size);
        c.equal("type", REG_SZ, type);
        if (row.expected == ERROR_SUCCESS) {
            c.isTrue("data", std::memcmp(out, text, 6) == 0);
            c.equal("a terminator after it", row.terminated, out[6] == 0 && out[7] == 0);
            // The first byte after what was written (8 with a terminator, 6 without) must still
            // hold 0xEE.
            c.isTrue("nothing past that", out[row.terminated ? 8 : 6] == 0xEE);
        }
    }
    RegCloseKey(k);
}

KXC_GROUP(registry_delete) {
    resetRegistry();
    HKEY k = nullptr;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, key(_T("D")).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                    nullptr, &k, nullptr);
    const BYTE one[1] = {1};
    RegSetValueExW(k, _T("v"), 0, REG_BINARY, one, 1);
    {
        Case c("registry_delete", "a value");
        SetLastError(kMarker);
        // Value names ignore case, so deleting "V" removes the value stored as "v", and the query
        // for "v" then finds nothing.
        c.outcome({ERROR_SUCCESS, kMarker}, {RegDeleteValueW(k, _T("V")), GetLastError()});
        DWORD size = 0;
        c.equal("gone", ERROR_FILE_NOT_FOUND,
                RegQueryValueExW(k, _T("v"), nullptr, nullptr, nullptr, &size));
    }
    {
        Case c("registry_delete", "a missing value");
        SetLastError(kMarker);
        // The value is already gone, so a second delete gives ERROR_FILE_NOT_FOUND.
        c.outcome({ERROR_FILE_NOT_FOUND, kMarker}, {RegDeleteValueW(k, _T("v")), GetLastError()});
    }
    {
        Case c("registry_delete", "a reserved argument given to a query");
        // A non-null reserved pointer is refused with ERROR_INVALID_PARAMETER, even when it points
        // to 0.
        DWORD reserved = 0;
        DWORD size = 0;
        SetLastError(kMarker);
        c.outcome(
            {ERROR_INVALID_PARAMETER, kMarker},
            {RegQueryValueExW(k, _T("v"), &reserved, nullptr, nullptr, &size), GetLastError()});
    }
    RegCloseKey(k);
    {
        Case c("registry_delete", "through a closed key");
        SetLastError(kMarker);
        // k was closed above, so both delete and flush are refused with ERROR_INVALID_HANDLE.
        c.outcome({ERROR_INVALID_HANDLE, kMarker}, {RegDeleteValueW(k, _T("v")), GetLastError()});
        SetLastError(kMarker);
        c.outcome({ERROR_INVALID_HANDLE, kMarker}, {RegFlushKey(k), GetLastError()});
    }
}

} // namespace
} // namespace kxc
