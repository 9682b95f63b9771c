/*
 * Parses and checks registry key paths. Root names are found in kRegistryRoots, and each root's id
 * is its position in that table counted from 1. A full path splits into its root text and the
 * rest, which splitKeyPath breaks into names. Each key name is checked for emptiness, length and a
 * clean UTF-8 round trip. canonicalKeyPath rebuilds a path using the table's name for the root.
 * storedName keeps a name's case for storage, while foldedName gives the case-folded form.
 */
#include "registry/key_path.h"

#include "common/registry_roots.h"
#include "common/utf.h"

namespace kx {

namespace {

// The assert makes the ids run exactly from 1 to kLastRootId.
static_assert(std::size(kRegistryRoots) == kLastRootId, "one id for each root");

// The roots' ids follow their order in the table.
int64_t rootId(const RegistryRoot& root) {
    // The id comes from pointer arithmetic into the table, so the third entry gets id 3.
    return int64_t(&root - kRegistryRoots) + 1;
}

// Names are kept as UTF-8 in the database; a name with an unpaired
// surrogate would not come back as it went in, so it is refused.
bool storable(std::u16string_view name) {
    // A name is accepted only if converting it to UTF-8 and back returns the same text.
    return fromUtf8(toUtf8(name)) == name;
}

} // namespace

std::optional<int64_t> predefinedRoot(HKEY key) {
    for (const auto& root : kRegistryRoots) {
        if (root.handle == key) {
            return rootId(root);
        }
    }
    return std::nullopt;
}

std::optional<int64_t> rootByName(std::u16string_view name, bool allowShort) {
    for (const auto& root : kRegistryRoots) {
        // Names match without regard to case. Long names always match; short names match only when
        // allowShort is set.
        if (equalsNoCase(name, root.name) || (allowShort && equalsNoCase(name, root.shortName))) {
            return rootId(root);
        }
    }
    return std::nullopt;
}

std::u16string_view rootName(int64_t root) {
    // There is no range check: root must be an id from 1 to kLastRootId, as returned by the
    // lookups above.
    return kRegistryRoots[root - 1].name;
}

Result<> checkKeyName(std::u16string_view name) {
    if (name.empty()) {
        return Failure("empty key name", ERROR_INVALID_PARAMETER);
    }
    if (name.size() > kMaxKeyNameLength) {
        return Failure("key name longer than " + std::to_string(kMaxKeyNameLength) + " characters",
                       ERROR_INVALID_PARAMETER);
    }
    if (!storable(name)) {
        return Failure("key name with an unpaired surrogate", ERROR_INVALID_PARAMETER);
    }
    return Result<>::success();
}

Result<std::vector<std::u16string>> splitKeyPath(std::u16string_view path) {
    // One leading and one trailing backslash are dropped, so "\\A\\B\\" gives ["A", "B"]. An empty
    // path gives no names, meaning the root itself.
    if (!path.empty() && path.front() == u'\\') {
        path.remove_prefix(1);
    }
    if (!path.empty() && path.back() == u'\\') {
        path.remove_suffix(1);
    }
    std::vector<std::u16string> names;
    size_t start = 0;
    while (!path.empty()) {
        size_t end = path.find(u'\\', start);
        // For "A\\B", the first pass takes "A" (end = 1), and the next pass starts at 2 and takes
        // "B" to the end.
        std::u16string_view name = path.substr(start, end == path.npos ? path.npos : end - start);
        // Doubled inner backslashes, as in "A\\\\B", give an empty name and are refused.
        if (name.empty()) {
            return Failure("empty key name in \"" + toUtf8(path) + "\"", ERROR_INVALID_PARAMETER);
        }
        KX_TRY(checkKeyName(name));
        names.emplace_back(name);
        if (end == path.npos) {
            break;
        }
        start = end + 1;
    }
    return Result<std::vector<std::u16string>>::success(std::move(names));
}

Result<FullKeyPath> splitFullKeyPath(std::u16string_view path, bool allowShort) {
    size_t slash = path.find(u'\\');
    // With no backslash, the whole path is taken as the root text.
    std::u16string_view rootName = path.substr(0, slash);
    auto root = rootByName(rootName, allowShort);
    if (!root) {
        return Failure("\"" + toUtf8(rootName) +
                           "\" is not a registry root (HKEY_LOCAL_MACHINE, "
                           "HKEY_CURRENT_USER, HKEY_CLASSES_ROOT or HKEY_USERS)",
                       ERROR_INVALID_PARAMETER);
    }
    // "HKLM" alone leaves rest empty, so there are no names.
    std::u16string_view rest = slash == path.npos ? std::u16string_view() : path.substr(slash + 1);
    // "HKLM\\\\X" leaves rest starting with a backslash, which splitKeyPath would otherwise strip
    // without complaint. It is refused as an empty key name instead.
    if (!rest.empty() && rest.front() == u'\\') {
        return Failure("empty key name in \"" + toUtf8(path) + "\"", ERROR_INVALID_PARAMETER);
    }
    return Result<FullKeyPath>::success(FullKeyPath{*root, KX_TRY(splitKeyPath(rest))});
}

Result<std::u16string> canonicalKeyPath(std::u16string_view path) {
    std::u16string_view rootText = path.substr(0, path.find(u'\\'));
    // The root is checked here first so this error can show example paths; splitFullKeyPath checks
    // it again.
    if (!rootByName(rootText, true)) {
        return Result<std::u16string>::failure(
            "\"" + toUtf8(rootText) +
            "\" is not a registry root: a full key path names a key from its root, e.g. "
            "HKLM\\Comm or HKEY_LOCAL_MACHINE\\Drivers\\CS8900");
    }
    FullKeyPath split = KX_TRY(splitFullKeyPath(path, true));
    // The root is rewritten with the table's name, and the key names keep their case:
    // "hklm\\comm\\" becomes that name followed by "\\comm", with the trailing backslash gone.
    std::u16string canonical(rootName(split.root));
    for (const std::u16string& name : split.names) {
        canonical += u"\\" + name;
    }
    return Result<std::u16string>::success(std::move(canonical));
}

Result<> checkValueName(std::u16string_view name) {
    // Unlike a key name, an empty value name is accepted.
    if (name.size() > kMaxValueNameLength) {
        return Failure("value name longer than " + std::to_string(kMaxValueNameLength) +
                           " characters",
                       ERROR_INVALID_PARAMETER);
    }
    if (!storable(name)) {
        return Failure("value name with an unpaired surrogate", ERROR_INVALID_PARAMETER);
    }
    return Result<>::success();
}

std::string storedName(std::u16string_view name) {
    return toUtf8(name);
}

// Two names that differ only in case give the same folded form, so it suits case-insensitive
// lookup.
std::string foldedName(std::u16string_view name) {
    return toUtf8(foldedCopy(name));
}

} // namespace kx
