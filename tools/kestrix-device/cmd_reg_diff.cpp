// kestrix-device reg diff: what a restart would undo, as a registry file
// that turns the saved registry into the live one.
#include <iostream>
#include <map>

#include "commands.h"
#include "common/utf.h"
#include "registry/reg_file_writer.h"
#include "registry/registry_admin.h"
#include "registry/registry_copies.h"

namespace kxtool {

namespace {

using KeyIndex = std::map<std::u16string, const kx::RegistryKey*>;

KeyIndex indexByFoldedPath(const std::vector<kx::RegistryKey>& keys) {
    KeyIndex index;
    for (const kx::RegistryKey& key : keys) {
        index[kx::foldedCopy(key.path)] = &key;
    }
    return index;
}

std::u16string parentOf(const std::u16string& path) {
    size_t slash = path.rfind(u'\\');
    return slash == path.npos ? std::u16string() : path.substr(0, slash);
}

const kx::RegistryValue* findValue(const kx::RegistryKey& key, const std::u16string& name) {
    for (const kx::RegistryValue& value : key.values) {
        if (kx::equalsNoCase(value.name, name)) {
            return &value;
        }
    }
    return nullptr;
}

// Writes the changes that take `saved` to `live`: first the keys only the
// saved copy has (the topmost of each branch, which takes its subkeys with
// it), then, in the live copy's order, each new key with all its values and
// each kept key with the values that are new or changed and those that are
// gone. Nothing at all when the copies agree.
kx::Result<> writeDifferences(kx::RegFileWriter& writer, const kx::RegistryCopies& copies) {
    KeyIndex live = indexByFoldedPath(copies.live);
    KeyIndex saved = indexByFoldedPath(copies.saved);
    for (const kx::RegistryKey& key : copies.saved) {
        std::u16string folded = kx::foldedCopy(key.path);
        std::u16string parent = parentOf(folded);
        if (!live.contains(folded) && (parent.empty() || live.contains(parent))) {
            KX_TRY(writer.writeDeletedKey(key.path));
        }
    }
    for (const kx::RegistryKey& key : copies.live) {
        auto before = saved.find(kx::foldedCopy(key.path));
        if (before == saved.end()) {
            KX_TRY(writer.writeKey(key));
            continue;
        }
        kx::RegistryKey changed{key.path, {}};
        for (const kx::RegistryValue& value : key.values) {
            const kx::RegistryValue* old = findValue(*before->second, value.name);
            if (!old || old->type != value.type || old->data != value.data) {
                changed.values.push_back(value);
            }
        }
        std::vector<std::u16string> gone;
        for (const kx::RegistryValue& value : before->second->values) {
            if (!findValue(key, value.name)) {
                gone.push_back(value.name);
            }
        }
        if (!changed.values.empty() || !gone.empty()) {
            KX_TRY(writer.writeKey(changed, gone));
        }
    }
    return kx::Result<>::success();
}

} // namespace

void runDiff(ToolContext& ctx) {
    auto writeDiff = [&]() -> kx::Result<> {
        KX_TRY(kx::selectDevice(ctx.deviceFolder()));
        kx::RegistryCopies copies = KX_TRY(kx::readRegistryCopies());
        kx::RegFileWriter writer(std::cout, kx::RegFileEncoding::Utf8);
        return writeDifferences(writer, copies);
    };
    kx::Result<> written = writeDiff();
    std::cout.flush();
    if (!written) {
        fail(ctx, written.error());
    }
}

} // namespace kxtool
