#include "registry/key_path.h"

#include "common/registry_roots.h"
#include "common/utf.h"
#include "registry/registry_error.h"

namespace kx {

namespace {

static_assert(std::size(kRegistryRoots) == kLastRootId, "one id for each root");

// The roots' ids follow their order in the table.
int64_t rootId(const RegistryRoot& root) {
    return int64_t(&root - kRegistryRoots) + 1;
}

// Names are kept as UTF-8 in the database; a name with an unpaired
// surrogate would not come back as it went in, so it is refused.
bool storable(std::u16string_view name) {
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
        if (equalsNoCase(name, root.name) || (allowShort && equalsNoCase(name, root.shortName))) {
            return rootId(root);
        }
    }
    return std::nullopt;
}

std::u16string_view rootName(int64_t root) {
    return kRegistryRoots[root - 1].name;
}

void checkKeyName(std::u16string_view name) {
    if (name.empty()) {
        throw RegistryError(ERROR_INVALID_PARAMETER, "empty key name");
    }
    if (name.size() > kMaxKeyNameLength) {
        throw RegistryError(ERROR_INVALID_PARAMETER, "key name longer than " +
                                                         std::to_string(kMaxKeyNameLength) +
                                                         " characters");
    }
    if (!storable(name)) {
        throw RegistryError(ERROR_INVALID_PARAMETER, "key name with an unpaired surrogate");
    }
}

std::vector<std::u16string> splitKeyPath(std::u16string_view path) {
    if (!path.empty() && path.front() == u'\\') {
        path.remove_prefix(1);
    }
    if (!path.empty() && path.back() == u'\\') {
        path.remove_suffix(1);
    }
    std::vector<std::u16string> names;
    if (path.empty()) {
        return names;
    }
    size_t start = 0;
    for (;;) {
        size_t end = path.find(u'\\', start);
        std::u16string_view name = path.substr(start, end == path.npos ? path.npos : end - start);
        if (name.empty()) {
            throw RegistryError(ERROR_INVALID_PARAMETER,
                                "empty key name in \"" + toUtf8(path) + "\"");
        }
        checkKeyName(name);
        names.emplace_back(name);
        if (end == path.npos) {
            break;
        }
        start = end + 1;
    }
    return names;
}

std::pair<int64_t, std::vector<std::u16string>> splitFullKeyPath(std::u16string_view path,
                                                                 bool allowShort) {
    size_t slash = path.find(u'\\');
    std::u16string_view rootName = path.substr(0, slash);
    auto root = rootByName(rootName, allowShort);
    if (!root) {
        throw RegistryError(ERROR_INVALID_PARAMETER,
                            "\"" + toUtf8(rootName) +
                                "\" is not a registry root (HKEY_LOCAL_MACHINE, "
                                "HKEY_CURRENT_USER, HKEY_CLASSES_ROOT or HKEY_USERS)");
    }
    if (slash == path.npos) {
        return {*root, {}};
    }
    std::u16string_view rest = path.substr(slash + 1);
    if (rest.empty()) {
        return {*root, {}};
    }
    if (rest.front() == u'\\') {
        throw RegistryError(ERROR_INVALID_PARAMETER, "empty key name in \"" + toUtf8(path) + "\"");
    }
    return {*root, splitKeyPath(rest)};
}

Result<std::u16string> canonicalKeyPath(std::u16string_view path) {
    std::u16string_view rootText = path.substr(0, path.find(u'\\'));
    if (!rootByName(rootText, true)) {
        return Result<std::u16string>::failure(
            "\"" + toUtf8(rootText) +
            "\" is not a registry root: a full key path names a key from its root, e.g. "
            "HKLM\\Comm or HKEY_LOCAL_MACHINE\\Drivers\\CS8900");
    }
    try {
        auto [root, names] = splitFullKeyPath(path, true);
        std::u16string canonical(rootName(root));
        for (const std::u16string& name : names) {
            canonical += u"\\" + name;
        }
        return Result<std::u16string>::success(std::move(canonical));
    } catch (const RegistryError& e) {
        return Result<std::u16string>::failure(e.what(), e.code());
    }
}

void checkValueName(std::u16string_view name) {
    if (name.size() > kMaxValueNameLength) {
        throw RegistryError(ERROR_INVALID_PARAMETER, "value name longer than " +
                                                         std::to_string(kMaxValueNameLength) +
                                                         " characters");
    }
    if (!storable(name)) {
        throw RegistryError(ERROR_INVALID_PARAMETER, "value name with an unpaired surrogate");
    }
}

std::string storedName(std::u16string_view name) {
    return toUtf8(name);
}

std::string foldedName(std::u16string_view name) {
    return toUtf8(foldedCopy(name));
}

} // namespace kx
