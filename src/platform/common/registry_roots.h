// The registry's predefined roots: their handles, their names and the short
// names a person may type for them. The registry numbers them in this order
// (1 to 4) in its database; event texts shorten keys with the short names.
#pragma once

#include <windows.h>

#include <string_view>

namespace kx {

struct RegistryRoot {
    HKEY handle;
    std::u16string_view name;      // "HKEY_LOCAL_MACHINE"
    std::u16string_view shortName; // "HKLM"
};

inline const RegistryRoot kRegistryRoots[] = {
    {HKEY_CLASSES_ROOT, u"HKEY_CLASSES_ROOT", u"HKCR"},
    {HKEY_CURRENT_USER, u"HKEY_CURRENT_USER", u"HKCU"},
    {HKEY_LOCAL_MACHINE, u"HKEY_LOCAL_MACHINE", u"HKLM"},
    {HKEY_USERS, u"HKEY_USERS", u"HKU"},
};

} // namespace kx
