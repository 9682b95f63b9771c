// What a power cut leaves of a device, from what kx-kill-at --record saw a
// run do to it: at a cut, only what was synced before it has reached the
// disk. A file holds what it held at its last sync (a file never synced
// holds nothing, one that was there at the start what it held then), and a
// folder holds the entries it had at its last sync (or at the start).
// Every write not yet synced is dropped.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kxtest {

class PowerCut {
public:
    // `model`: a copy of the device as the run found it; `device`: the
    // folder the run changed; `record`: the folder kx-kill-at recorded into.
    PowerCut(std::filesystem::path model, std::filesystem::path device,
             std::filesystem::path record);

    // How many syncs the run made.
    size_t syncs() const { return m_syncs.size(); }

    // Lays out in `out` the device as a cut after the first `done` syncs
    // leaves it.
    void rebuild(size_t done, const std::filesystem::path& out) const;

    // What reached the disk in the wrong order: a file deleted or renamed
    // while a file beside it held writes not yet synced; a program started
    // while the registry's log held writes not yet synced; a process that
    // ended before the folder of a rename it made was synced.
    std::vector<std::string> orderFaults() const;

private:
    struct Line {
        std::string kind; // call, exec or exit
        pid_t pid = 0;
        std::string name; // a call's name, or the program loaded
        long number = 0;  // a call's number
        uint64_t inode = 0;
        std::vector<std::string> paths;
    };
    struct Entry {
        uint64_t inode = 0;
        bool folder = false;
    };
    using Folder = std::map<std::string, Entry>;

    bool isFolderSync(const Line& line) const;
    std::string relative(const std::string& hostPath) const;
    void writeFolder(const std::map<std::string, Folder>& folders,
                     const std::map<uint64_t, std::filesystem::path>& contents,
                     const std::string& relativeFolder, const std::filesystem::path& out) const;

    std::filesystem::path m_model;
    std::filesystem::path m_device;
    std::filesystem::path m_record;
    std::vector<Line> m_lines;
    std::vector<const Line*> m_syncs;
    std::map<std::string, Folder> m_initial;        // folder → its entries
    std::map<uint64_t, std::string> m_initialPaths; // inode → path at the start
};

} // namespace kxtest
