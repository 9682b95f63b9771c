/*
 * Rebuilds, from what was recorded of a run, the device a power cut would leave behind after a
 * given number of syncs, and lists the writes that reached the disk in the wrong order. The
 * constructor reads the starting listing into m_initial and m_initialPaths and the trace into
 * m_lines, then collects the fsync and fdatasync calls into m_syncs. rebuild replays the first
 * syncs in trace order over a copy of the starting folders: a file sync points the inode at its
 * snapshot, and a folder sync replaces that folder's entries. writeFolder then lays the result
 * out, starting from the root key "". orderFaults walks m_lines once, in trace order, on its own.
 */
#include "power_cut.h"

#include <fstream>
#include <set>
#include <sstream>

namespace kxtest {

namespace fs = std::filesystem;

namespace {

// Splits on tabs. An empty line gives no fields, and a trailing tab adds no empty last field
// because getline fails at end of input, so "a\tb\t" gives {"a", "b"}.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> parts;
    std::istringstream in(line);
    for (std::string part; std::getline(in, part, '\t');) {
        parts.push_back(part);
    }
    return parts;
}

// The size test comes first so that the subtraction cannot wrap around. An empty end always
// matches.
bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Normalised so that folders written differently compare equal, as when orderFaults matches a
// written file's folder to a rename's folder, or a folder sync to a pending rename.
std::string parentOf(const std::string& path) {
    return fs::path(path).parent_path().lexically_normal().string();
}

// Calls counted as changing a file's data. orderFaults only tracks them when the trace gives a
// nonzero inode.
const std::set<std::string> kWrites = {"write",     "pwrite64", "writev",
                                       "pwritev",   "pwritev2", "ftruncate",
                                       "fallocate", "sendfile", "copy_file_range"};
// A rename's second path is its destination, whose folder orderFaults waits to see synced.
const std::set<std::string> kRenames = {"rename", "renameat", "renameat2"};
const std::set<std::string> kRemovals = {"unlink", "unlinkat"};

// Reads a listing ("path<TAB>inode<TAB>d|f" a line) into folders.
void readListing(const fs::path& file, const std::string& under,
                 std::map<std::string, std::map<std::string, uint64_t>>* byFolder,
                 std::map<std::string, bool>* isFolder) {
    // Lines without exactly three fields are skipped. std::stoull throws on an inode that is not a
    // number.
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f = fields(line);
        if (f.size() != 3) {
            continue;
        }
        // Example: "x/y.txt\t12\tf" with under "" sets byFolder["x"]["y.txt"] = 12 and
        // isFolder["x/y.txt"] = false. "a.txt" lands under the key "", because its parent path is
        // empty.
        std::string path = under.empty() ? f[0] : under + "/" + f[0];
        fs::path p(path);
        (*byFolder)[p.parent_path().string()][p.filename().string()] = std::stoull(f[1]);
        (*isFolder)[path] = f[2] == "d";
    }
}

} // namespace

// fs::canonical throws if the device folder is missing. m_device is kept resolved so that
// relative() can strip it from traced host paths.
PowerCut::PowerCut(fs::path model, fs::path device, fs::path record)
    : m_model(std::move(model)), m_device(fs::canonical(device)), m_record(std::move(record)) {
    std::map<std::string, std::map<std::string, uint64_t>> byFolder;
    std::map<std::string, bool> isFolder;
    readListing(m_record / "initial.txt", "", &byFolder, &isFolder);
    // Makes the root key exist even for an empty listing, so that writeFolder still finds "" and
    // writes an empty device.
    m_initial[""];
    for (const auto& [folder, names] : byFolder) {
        for (const auto& [name, inode] : names) {
            // isFolder is keyed by the full relative path, so the path is rebuilt from the folder
            // and the name.
            std::string path = folder.empty() ? name : folder + "/" + name;
            m_initial[folder][name] = Entry{inode, isFolder[path]};
            // Only files get a starting path, used later to copy their starting content from
            // m_model. If two paths share an inode, the one later in map order wins.
            if (!isFolder[path]) {
                m_initialPaths[inode] = path;
            }
        }
    }
    // Kept lines are "call number pid name inode path...", "exec pid program" and "exit pid". Any
    // other kind, or a line with the wrong field count, is dropped.
    std::ifstream in(m_record / "trace.txt");
    for (std::string text; std::getline(in, text);) {
        std::vector<std::string> f = fields(text);
        Line line;
        line.kind = f.empty() ? "" : f[0];
        if (line.kind == "call" && f.size() >= 6) {
            line.number = std::stol(f[1]);
            line.pid = pid_t(std::stol(f[2]));
            line.name = f[3];
            line.inode = std::stoull(f[4]);
            // Every field from the sixth on is a path, so each kept call has at least one.
            line.paths.assign(f.begin() + 5, f.end());
        } else if (line.kind == "exec" && f.size() == 3) {
            line.pid = pid_t(std::stol(f[1]));
            line.name = f[2];
        } else if (line.kind == "exit" && f.size() == 2) {
            line.pid = pid_t(std::stol(f[1]));
        } else {
            continue;
        }
        m_lines.push_back(line);
    }
    // Runs only after m_lines is complete: m_syncs holds pointers into it, and those pointers
    // would dangle if a later push_back reallocated the vector. Syncs with inode 0 are not
    // counted, so they cannot be a cut point.
    for (const Line& line : m_lines) {
        if (line.kind == "call" && (line.name == "fsync" || line.name == "fdatasync") &&
            line.inode != 0) {
            m_syncs.push_back(&line);
        }
    }
}

// The recorder's "sync-N.dir" listing marks a folder sync. Without it, "sync-N" is taken as the
// synced file's content.
bool PowerCut::isFolderSync(const Line& line) const {
    return fs::exists(m_record / ("sync-" + std::to_string(line.number) + ".dir"));
}

// Example with m_device "/d": "/d/x/./a.txt" gives "x/a.txt", and "/d" itself gives "", the root
// key.
std::string PowerCut::relative(const std::string& hostPath) const {
    std::string rel = fs::path(hostPath).lexically_normal().lexically_relative(m_device).string();
    return rel == "." ? "" : rel;
}

// A done value past syncs() simply replays every sync. Later syncs of the same inode overwrite
// contents, so a file keeps its last synced snapshot.
void PowerCut::rebuild(size_t done, const fs::path& out) const {
    std::map<std::string, Folder> folders = m_initial;
    std::map<uint64_t, fs::path> contents;
    for (size_t i = 0; i < done && i < m_syncs.size(); ++i) {
        const Line& sync = *m_syncs[i];
        fs::path snapshot = m_record / ("sync-" + std::to_string(sync.number));
        if (!isFolderSync(sync)) {
            contents[sync.inode] = snapshot;
            continue;
        }
        std::map<std::string, std::map<std::string, uint64_t>> byFolder;
        std::map<std::string, bool> isFolder;
        readListing(snapshot.string() + ".dir", "", &byFolder, &isFolder);
        // operator[] adds a folder that was not there at the start. Clearing it first drops the
        // names removed before the sync. Only the listing's top-level entries, those under "", are
        // used.
        Folder& folder = folders[relative(sync.paths.at(0))];
        folder.clear();
        for (const auto& [name, inode] : byFolder[""]) {
            folder[name] = Entry{inode, isFolder[name]};
        }
    }
    // copy_file with default options fails on an existing target, so out should not already hold
    // these names.
    fs::create_directories(out);
    writeFolder(folders, contents, "", out);
}

// A folder key that is missing writes nothing, so a folder entry that was never listed comes out
// as an empty folder.
void PowerCut::writeFolder(const std::map<std::string, Folder>& folders,
                           const std::map<uint64_t, fs::path>& contents,
                           const std::string& relativeFolder, const fs::path& out) const {
    auto found = folders.find(relativeFolder);
    if (found == folders.end()) {
        return;
    }
    for (const auto& [name, entry] : found->second) {
        fs::path target = out / name;
        std::string rel = relativeFolder.empty() ? name : relativeFolder + "/" + name;
        if (entry.folder) {
            fs::create_directories(target);
            writeFolder(folders, contents, rel, target);
            continue;
        }
        auto synced = contents.find(entry.inode);
        auto initial = m_initialPaths.find(entry.inode);
        // Precedence: the last synced snapshot, then the content at the start (copied from the
        // model at its starting path, even if the file was renamed since), then an empty file.
        if (synced != contents.end()) {
            fs::copy_file(synced->second, target);
        } else if (initial != m_initialPaths.end() && name == "SaveRegs.exe") {
            // Never written, and large in a sanitizer build.
            fs::create_hard_link(m_model / initial->second, target);
        } else if (initial != m_initialPaths.end()) {
            fs::copy_file(m_model / initial->second, target);
        } else {
            // Made during the run and never synced: its data never
            // reached the disk.
            std::ofstream(target, std::ios::binary);
        }
    }
}

// Each fault is reported at the trace line where it shows. One event can add several faults, one
// for each unsynced file it touches.
std::vector<std::string> PowerCut::orderFaults() const {
    std::vector<std::string> faults;
    std::map<uint64_t, std::string> unsynced; // file → its path
    std::map<std::string, pid_t> renamedIn;   // folder → the process that renamed
    pid_t first = 0;
    // Only renames and removals whose first path lies under device/root/ are checked.
    std::string card = (m_device / "root").string() + "/";
    for (const Line& line : m_lines) {
        if (first == 0) {
            first = line.pid;
        }
        // An exec by the first process seen is not checked; only an exec by another pid counts as
        // a program starting.
        if (line.kind == "exec" && line.pid != first) {
            for (const auto& [inode, path] : unsynced) {
                if (endsWith(path, "registry.db-wal")) {
                    faults.push_back(relative(line.name) + " started while " + relative(path) +
                                     " held writes not yet synced");
                }
            }
        } else if (line.kind == "exit") {
            // erase returns the next iterator, which keeps the loop valid while entries are
            // removed.
            for (auto it = renamedIn.begin(); it != renamedIn.end();) {
                if (it->second == line.pid) {
                    faults.push_back("process " + std::to_string(line.pid) +
                                     " ended before the rename in " + relative(it->first) +
                                     " was synced");
                    it = renamedIn.erase(it);
                } else {
                    ++it;
                }
            }
        } else if (line.kind == "call") {
            const std::string& path = line.paths.at(0);
            // Records the latest path written for each inode; a sync removes the entry again.
            if (kWrites.count(line.name) && line.inode != 0) {
                unsynced[line.inode] = path;
            } else if (line.name == "fsync" || line.name == "fdatasync") {
                // Example: a rename to "/d/root/x/b" waits under "/d/root/x", and an fsync whose
                // path is "/d/root/x" with a sync-N.dir clears it.
                if (isFolderSync(line)) {
                    renamedIn.erase(fs::path(path).lexically_normal().string());
                } else {
                    unsynced.erase(line.inode);
                }
            } else if ((kRenames.count(line.name) || kRemovals.count(line.name)) &&
                       path.compare(0, card.size(), card) == 0) {
                const char* what = kRenames.count(line.name) ? "renamed" : "deleted";
                // Example: with "/d/root/x/a" unsynced, renaming "/d/root/x/a" reports it renamed
                // before its writes were synced, while renaming "/d/root/x/b" reports a file
                // beside it.
                for (const auto& [inode, written] : unsynced) {
                    if (written == path) {
                        faults.push_back(relative(path) + " was " + what +
                                         " before its writes were synced");
                    } else if (parentOf(written) == parentOf(path)) {
                        faults.push_back(relative(path) + " was " + what + " while " +
                                         relative(written) +
                                         " beside it held writes not yet synced");
                    }
                }
                // A later rename into the same folder replaces the pid that is waited on.
                if (kRenames.count(line.name) && line.paths.size() > 1) {
                    renamedIn[parentOf(line.paths[1])] = line.pid;
                }
            }
        }
    }
    // Renames whose folder was never synced before the trace ended.
    for (const auto& [folder, pid] : renamedIn) {
        faults.push_back("the rename in " + relative(folder) + " was never synced");
    }
    return faults;
}

} // namespace kxtest
