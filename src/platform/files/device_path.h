// Resolution of device paths: paths of the emulated device's file system,
// counted from its root, turned into host paths inside the device folder.
//
// A device path is separated by backslashes (forward slashes are accepted
// too), with or without a leading backslash; the target has no current
// directory, so every path starts at the root. Names are found without regard
// to case and keep the case they were made with. No path ever leads outside
// the root: ".." past the root, or a symbolic link whose target lies outside
// it, is simply not found.
//
// Resolution only looks: it creates and locks nothing, so a caller that acts
// on the result must still expect the entry to change under it. It holds
// the folders on the way open (held_folder.h), and hands the one that holds
// the entry to the caller, who acts relative to it.
#pragma once

#include <windef.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "files/held_folder.h"

namespace kx {

// The longest device path in characters, without the terminator.
constexpr size_t kMaxDevicePath = MAX_PATH - 1;

// The host folder of a held root by its canonical path (symbolic links and
// "." or ".." resolved), asked of the kernel only when first needed: a
// look-up that follows no link and reports no host path never needs it.
class RootHostPath {
public:
    RootHostPath(HeldFolderPtr folder, std::filesystem::path given);
    // The canonical path; where the kernel cannot name the folder, the
    // path it was given by, made absolute (a link inside the root is then
    // followed only when its target lies below that).
    const std::filesystem::path& get() const;

private:
    HeldFolderPtr m_folder;
    std::filesystem::path m_given;
    mutable std::once_flag m_asked;
    mutable std::filesystem::path m_path;
};

// What the last component of a path may be.
enum class LeafRule {
    Name,    // a plain name, looked up
    Pattern, // a find pattern: '*' and '?' match, and a character that no
             // name may hold matches nothing; not looked up
};

// Where a device path leads. Resolution fails (with the platform's reason:
// ERROR_PATH_NOT_FOUND, ERROR_INVALID_NAME, ...) unless every folder on the
// way exists and the last component may be used; a missing last entry is
// not a failure: see exists.
struct ResolvedPath {
    // The host folder that holds, or would hold, the entry, counted from the
    // root's host folder ("" for the root and the entries in it), or its
    // whole host path where a link inside the root led to it.
    std::filesystem::path folderInRoot;
    // The host folder of the root that the path was resolved in.
    std::shared_ptr<const RootHostPath> root;
    // The entry's name as stored when it exists, else as given; empty for
    // the root itself.
    std::u16string name;
    // The path in device form: the components with their stored case joined
    // by backslashes, without a leading backslash ("" for the root).
    std::u16string devicePath;
    bool exists = false;
    bool isDirectory = false;
    bool isRoot = false;
    // The entry is a symbolic link (which leads inside the root).
    bool isLink = false;
    // The folder that holds the entry, held open (the root itself for the
    // root).
    HeldFolderPtr folderHandle;
    // The entry's own status (a link's, not its target's) when the look-up
    // read it.
    std::optional<struct stat> status;

    // The entry's name in host form: as stored when it exists (host names
    // need not be valid UTF-8), else the given name in UTF-8.
    std::string hostName;

    // The descriptor of the folder that holds the entry.
    int folderFd() const { return folderHandle->fd(); }

    // The canonical host folder of the root.
    const std::filesystem::path& rootFolder() const { return root->get(); }
    // The host folder that holds, or would hold, the entry (the root's own
    // for the root).
    std::filesystem::path folder() const {
        return folderInRoot.empty() ? rootFolder() : rootFolder() / folderInRoot;
    }
    // The host path of the entry (the folder itself for the root).
    std::filesystem::path hostPath() const { return isRoot ? folder() : folder() / hostName; }
};

// Resolves a device path against the current device's root.
Result<ResolvedPath> resolveDevicePath(std::u16string_view path, LeafRule leaf = LeafRule::Name);
// Resolves a device path against a given host folder standing for the root.
Result<ResolvedPath> resolveDevicePath(std::u16string_view path, const std::filesystem::path& root,
                                       LeafRule leaf = LeafRule::Name);

// The host path that an entry found in a resolved folder stands for: the
// entry itself, or for a symbolic link its target when that exists inside the
// root. Nothing when the link leads outside the root or nowhere.
std::optional<std::filesystem::path> followInsideRoot(const std::filesystem::path& entry,
                                                      const std::filesystem::path& root);

// The canonical host path of a folder that stands for a root (symbolic
// links and "." or ".." resolved); nothing when it is not a folder or is
// itself a symbolic link (which would put the root outside its device).
std::optional<std::filesystem::path> canonicalRoot(const std::filesystem::path& root);

// A device path in device form without resolving it: backslashes only, no
// leading, trailing or doubled separator. Fails, saying why, for a path no
// file of the device can have: a character no name holds, a path too long,
// or "." or ".." (only resolving could say where they lead).
Result<std::u16string> canonicalDevicePath(std::u16string_view path);

// Whether a device path has a component that holds '*' or '?' at its end.
bool hasWildcardLeaf(std::u16string_view path);

// Whether a name, with case ignored, matches a find pattern of '*' (any run
// of characters) and '?' (any one character).
bool matchesPattern(std::u16string_view name, std::u16string_view pattern);

} // namespace kx
