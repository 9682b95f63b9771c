// Names in the registry: splitting and checking key paths, the predefined
// roots, and the stored forms of names (UTF-8 as given, and case-folded for
// lookups, since names are case-insensitive and case-preserving).
//
// It only checks and converts text; it never touches the database.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

#include "common/result.h"

namespace kx {

// Longest key name (one path element) and value name, in UTF-16 units.
constexpr size_t kMaxKeyNameLength = 255;
constexpr size_t kMaxValueNameLength = 16383;

// Ids of the predefined roots in the database; other keys have larger ids.
constexpr int64_t kRootClassesRoot = 1;
constexpr int64_t kRootCurrentUser = 2;
constexpr int64_t kRootLocalMachine = 3;
constexpr int64_t kRootUsers = 4;
constexpr int64_t kLastRootId = 4;

// The root id for a predefined HKEY, or nothing for any other handle value.
std::optional<int64_t> predefinedRoot(HKEY key);
// The root id for a root name such as "HKEY_LOCAL_MACHINE" (any case); with
// `allowShort`, also "HKLM", "HKCU", "HKCR" and "HKU".
std::optional<int64_t> rootByName(std::u16string_view name, bool allowShort = false);
// The long name of a root id ("HKEY_LOCAL_MACHINE").
std::u16string_view rootName(int64_t root);

// Fails with ERROR_INVALID_PARAMETER for one path element that is empty,
// too long or cannot be stored.
Result<> checkKeyName(std::u16string_view name);

// Splits a subkey path at backslashes. One leading and one trailing
// backslash are allowed; an empty path gives no elements. Fails with
// ERROR_INVALID_PARAMETER for an empty or too long element or a name that
// cannot be stored.
Result<std::vector<std::u16string>> splitKeyPath(std::u16string_view path);

// A full path "ROOT\sub\key" as its root id and elements.
struct FullKeyPath {
    int64_t root = 0;
    std::vector<std::u16string> names;
};
// Splits a full path; fails with ERROR_INVALID_PARAMETER naming what is
// wrong.
Result<FullKeyPath> splitFullKeyPath(std::u16string_view path, bool allowShort = false);

// A full key path as a person names it ("hklm\Comm", any case, long or
// short root) in its canonical form: the root's long name and the key names
// as given, joined by backslashes ("HKEY_LOCAL_MACHINE\Comm"). Fails, saying
// why, for a path that names no key.
Result<std::u16string> canonicalKeyPath(std::u16string_view path);

// Fails with ERROR_INVALID_PARAMETER for a value name that is too long or
// cannot be stored.
Result<> checkValueName(std::u16string_view name);

// The stored form of a name (UTF-8) and its folded form used for lookups.
std::string storedName(std::u16string_view name);
std::string foldedName(std::u16string_view name);

} // namespace kx
