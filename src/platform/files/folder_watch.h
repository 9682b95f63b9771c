// Folder listings kept current by the kernel's notices of change (inotify).
//
// A folder is watched before it is listed, so every change made after the
// listing was read, by this process or any other, comes as a notice and is
// applied to the kept listing before the next look-up answers from it: the
// listing never needs reading again, however lately or often the folder
// changes. A change that the notices cannot describe (the queue ran over,
// the folder was removed) drops the listing.
//
// Notices are a limited resource of the host. Where none can be had the
// look-ups fall back to listings checked by the folder's times
// (held_folder.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "files/folder_listing.h"

namespace kx {

class FolderWatch {
public:
    static FolderWatch& instance();

    // Whether this process can be told of changes.
    bool available();
    // Applies every notice queued so far to the kept listings. A look-up
    // calls it once, before it answers from them.
    void catchUp();
    // The entries of a watched folder whose names are `name` with case
    // ignored, as of the last catch-up; nothing when the folder's listing
    // is not kept.
    std::optional<std::vector<ListedEntry>> find(const FolderId& id, std::u16string_view name);
    // A number that changes whenever a name in the watched folder does (as
    // of the last catch-up) and is never given to another state; nothing
    // when the folder is not watched.
    std::optional<uint64_t> generation(const FolderId& id);
    // Whether exactly one notice came for the watched folder since its
    // generation was `before` (as of the last catch-up): that `name` was
    // made in it.
    bool onlyMadeSince(const FolderId& id, uint64_t before, std::string_view name);
    // Watches the open folder and keeps its listing; the entries named
    // `name` in it. Nothing when it cannot be watched or listed.
    std::optional<std::vector<ListedEntry>> watchAndList(const FolderId& id, int folderFd,
                                                         std::u16string_view name,
                                                         std::atomic<bool>* listed);

private:
    FolderWatch() = default;
    struct State;
    State& state();
};

} // namespace kx
