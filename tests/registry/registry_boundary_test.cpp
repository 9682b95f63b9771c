// A device folder that came from elsewhere: objects planted at the names of
// the registry's files, a missing or damaged registry, export targets that
// are not plain files, and a reboot racing imports. Each case checks that
// nothing outside the device changed and that the message names the file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "command_run.h"
#include "temp_device.h"

namespace {

namespace fs = std::filesystem;

using kxtest::readFile;
using kxtest::writeFile;

const char* const kImportFile = "Windows Registry Editor Version 5.00\n\n"
                                "[HKEY_LOCAL_MACHINE\\Comm\\Planted]\n\"Value\"=dword:00000001\n";

enum class Planted { HardLink, SymbolicLink, Fifo, Folder, DeviceNode };

const char* nameOf(Planted kind) {
    switch (kind) {
    case Planted::HardLink:
        return "a hard link";
    case Planted::SymbolicLink:
        return "a symbolic link";
    case Planted::Fifo:
        return "a FIFO";
    case Planted::Folder:
        return "a folder";
    case Planted::DeviceNode:
        return "a device node";
    }
    return "";
}

// Puts `kind` at `at`; links point at `outside`. False when the host does not
// allow it (a device node needs privileges).
bool plant(Planted kind, const fs::path& at, const fs::path& outside) {
    switch (kind) {
    case Planted::HardLink:
        return ::link(outside.c_str(), at.c_str()) == 0;
    case Planted::SymbolicLink:
        return ::symlink(outside.c_str(), at.c_str()) == 0;
    case Planted::Fifo:
        return ::mkfifo(at.c_str(), 0600) == 0;
    case Planted::Folder:
        return ::mkdir(at.c_str(), 0700) == 0;
    case Planted::DeviceNode:
        // A second /dev/null.
        return ::mknod(at.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    }
    return false;
}

// The kind of file at `at`, without following a link; 0 when nothing is.
mode_t kindAt(const fs::path& at) {
    struct stat st {};
    return ::lstat(at.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

// A device laid out by the tool, with a file outside it that links may name.
struct PlantedDevice {
    kxtest::TempDevice device;
    fs::path outsideFolder = kxtest::makeTempFolder();
    fs::path outside = outsideFolder / "outside.txt";
    fs::path importFile = outsideFolder / "import.reg";

    PlantedDevice() {
        writeFile(outside, "outside the device\n");
        writeFile(importFile, kImportFile);
    }
    ~PlantedDevice() {
        std::error_code ec;
        fs::remove_all(outsideFolder, ec);
    }
    fs::path file(const std::string& name) const { return device.folder() / name; }
};

// Every object at every name of the registry's files: the registry is
// neither read nor written through it, the command fails naming the file,
// and the object and what it points at are left as they were.
TEST(RegistryBoundary, ObjectsPlantedAtTheRegistrysNamesAreRefused) {
    const std::vector<std::string> names = {"registry.db", "registry.db-wal", "registry.db-shm",
                                            "registry.db-journal"};
    const Planted kinds[] = {Planted::HardLink, Planted::SymbolicLink, Planted::Fifo,
                             Planted::Folder, Planted::DeviceNode};
    for (const std::string& name : names) {
        for (Planted kind : kinds) {
            SCOPED_TRACE(std::string(nameOf(kind)) + " at " + name);
            PlantedDevice d;
            fs::path at = d.file(name);
            fs::path target = d.outside;
            if (name == "registry.db" && kind == Planted::HardLink) {
                // The device's own registry with a second name outside it.
                target = d.outsideFolder / "alias.db";
                ASSERT_EQ(::link(at.c_str(), target.c_str()), 0);
            } else if (name == "registry.db") {
                // The registry moved out, something else in its place.
                target = d.outsideFolder / "registry.db";
                fs::rename(at, target);
                if (kind != Planted::SymbolicLink) {
                    target = d.outside;
                }
            } else {
                fs::remove(at);
            }
            if (!(name == "registry.db" && kind == Planted::HardLink) && !plant(kind, at, target)) {
                ASSERT_EQ(kind, Planted::DeviceNode) << "cannot plant: " << std::strerror(errno);
                continue; // no privilege to make device nodes here
            }
            const mode_t kindBefore = kindAt(at);
            const std::string targetBefore = readFile(target);
            const std::string outsideBefore = readFile(d.outside);

            for (const std::string& command :
                 {"reg import --save " + kxtest::shellQuote(d.importFile.string()),
                  std::string("reg export")}) {
                SCOPED_TRACE(command);
                kxtest::CommandResult r = d.device.tool(command);
                EXPECT_EQ(r.exitCode, 1) << r.out;
                EXPECT_NE(r.err.find(at.string() + " is "), std::string::npos) << r.err;
                EXPECT_EQ(kindAt(at), kindBefore);
                EXPECT_EQ(readFile(target), targetBefore);
                EXPECT_EQ(readFile(d.outside), outsideBefore);
            }
        }
    }
}

// A device whose registry.db is missing: every command but init says so and
// how to recover, and makes nothing, also when the log is still there.
TEST(RegistryBoundary, AMissingRegistryIsNeverMadeAnew) {
    for (bool logLeft : {false, true}) {
        SCOPED_TRACE(logLeft ? "with its log" : "alone");
        PlantedDevice d;
        fs::remove(d.file("registry.db"));
        fs::remove(d.file("registry.db-shm"));
        if (logLeft) {
            writeFile(d.file("registry.db-wal"), std::string(4096, 'w'));
        } else {
            fs::remove(d.file("registry.db-wal"));
        }
        auto listing = [&] {
            std::map<std::string, std::string> files;
            for (const auto& entry : fs::directory_iterator(d.device.folder())) {
                if (entry.is_regular_file()) {
                    files[entry.path().filename().string()] = readFile(entry.path());
                }
            }
            return files;
        };
        const auto before = listing();
        for (const std::string& command :
             {std::string("reg export"), std::string("reg saves"), std::string("reboot"),
              "reg import " + kxtest::shellQuote(d.importFile.string())}) {
            SCOPED_TRACE(command);
            kxtest::CommandResult r = d.device.tool(command);
            EXPECT_EQ(r.exitCode, 2) << "no such device";
            EXPECT_NE(r.err.find("has no registry"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("init --force"), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("registry.db-wal is there") != std::string::npos, logLeft)
                << r.err;
            EXPECT_EQ(listing(), before);
        }
        kxtest::CommandResult saver = kxtest::runCommand(
            "env KESTRIX_DEVICE=" + kxtest::shellQuote(d.device.folder().string()) + " " +
            kxtest::shellQuote((kxtest::binDir() / "saveregs").string()));
        EXPECT_EQ(saver.exitCode, 1);
        EXPECT_NE(saver.err.find("has no registry"), std::string::npos) << saver.err;
        EXPECT_EQ(listing(), before);
    }
}

// The last page of a table's rows, from SQLite's page statistics.
int lastPageOf(const fs::path& db, const char* table) {
    sqlite3* handle = nullptr;
    int page = 0;
    if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        std::string sql =
            std::string("SELECT max(pageno) FROM dbstat WHERE name = '") + table + "'";
        if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW) {
            page = sqlite3_column_int(stmt, 0);
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(handle);
    return page;
}

// A registry of a thousand values, saved: the log is folded into the
// file when the tool ends, so that the file alone holds the save.
void fillAndSave(PlantedDevice& d) {
    std::string file = "Windows Registry Editor Version 5.00\n\n";
    for (int key = 0; key < 20; ++key) {
        file += "[HKEY_LOCAL_MACHINE\\Bulk\\Key" + std::to_string(key) + "]\n";
        for (int value = 0; value < 50; ++value) {
            file += "\"Value" + std::to_string(value) + "\"=\"" + std::string(40, 'a' + key % 26) +
                    "\"\n";
        }
    }
    file += "\n[HKEY_LOCAL_MACHINE\\Comm\\Saved]\n\"Mac\"=dword:00000022\n";
    file += "\n[HKEY_LOCAL_MACHINE\\Comm\\SMSC91181]\n\"MACADD\"=hex:02,7d,e3,4a,5b,6c\n";
    writeFile(d.importFile, file);
    kxtest::CommandResult r =
        d.device.tool("reg import --save " + kxtest::shellQuote(d.importFile.string()));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(fs::file_size(d.file("registry.db-wal")), 0u)
        << "the log still holds what the tool committed";
}

// Junk deep in the file, where opening does not look: export meets it and
// refuses; reboot checks the whole file, keeps the damaged one and rebuilds
// from the last save.
TEST(RegistryBoundary, DamageDeepInTheRegistryIsFoundByReboot) {
    PlantedDevice d;
    fillAndSave(d);
    ASSERT_EQ(d.device.tool("reg import " + kxtest::shellQuote(d.importFile.string())).exitCode, 0);
    fs::path db = d.file("registry.db");
    int page = lastPageOf(db, "live_values");
    ASSERT_GT(page, 2);
    {
        int fd = ::open(db.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        std::string junk(4096, '\x5a');
        ASSERT_EQ(::pwrite(fd, junk.data(), junk.size(), off_t(page - 1) * 4096),
                  ssize_t(junk.size()));
        ::close(fd);
    }
    const std::string damaged = readFile(db);
    const std::string saves = d.device.tool("reg saves").out;
    ASSERT_NE(saves.find("02-7D-E3-4A-5B-6C"), std::string::npos) << saves;

    kxtest::CommandResult exported = d.device.tool("reg export");
    EXPECT_EQ(exported.exitCode, 1);
    EXPECT_NE(exported.err.find("is damaged"), std::string::npos) << exported.err;
    EXPECT_NE(exported.err.find("reboot"), std::string::npos) << exported.err;
    EXPECT_EQ(readFile(db), damaged);

    kxtest::CommandResult reboot = d.device.tool("reboot");
    ASSERT_EQ(reboot.exitCode, 0) << reboot.err;
    EXPECT_NE(reboot.out.find("was damaged"), std::string::npos) << reboot.out;
    EXPECT_EQ(readFile(db.string() + ".damaged"), damaged);
    exported = d.device.tool("reg export 'HKLM\\Comm\\Saved'");
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    EXPECT_NE(exported.out.find("\"Mac\"=dword:00000022"), std::string::npos) << exported.out;
    // The list of saves comes through whole, with the address each recorded.
    EXPECT_EQ(d.device.tool("reg saves").out, saves);
    // Checked whole once, the file is not read whole again.
    reboot = d.device.tool("reboot");
    EXPECT_EQ(reboot.exitCode, 0) << reboot.err;
    EXPECT_EQ(reboot.out.find("was damaged"), std::string::npos) << reboot.out;
}

// Between runs the file alone holds every completed save: a log damaged,
// or the file copied without its log, loses nothing.
TEST(RegistryBoundary, ALogDamagedBetweenRunsUndoesNothing) {
    PlantedDevice d;
    fillAndSave(d);
    writeFile(d.file("registry.db-wal"), std::string(64 * 1024, '\x01'));
    kxtest::CommandResult exported = d.device.tool("reg export 'HKLM\\Comm\\Saved'");
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    EXPECT_NE(exported.out.find("\"Mac\"=dword:00000022"), std::string::npos) << exported.out;

    kxtest::TempDevice copy;
    for (const char* part : {"registry.db", "registry.db-wal", "registry.db-shm"}) {
        fs::remove(copy.folder() / part);
    }
    fs::copy_file(d.file("registry.db"), copy.folder() / "registry.db");
    exported = copy.tool("reg export 'HKLM\\Comm\\Saved'");
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    EXPECT_NE(exported.out.find("\"Mac\"=dword:00000022"), std::string::npos) << exported.out;
    kxtest::CommandResult reboot = copy.tool("reboot");
    EXPECT_EQ(reboot.exitCode, 0) << reboot.err;
    EXPECT_NE(copy.tool("reg export 'HKLM\\Comm\\Saved'").out.find("dword:00000022"),
              std::string::npos);
}

// What `reg export --output` may write: a new file, or a regular file it
// replaces whole; anything else is refused and left as it was.
TEST(RegistryBoundary, ExportWritesOnlyNewOrRegularFiles) {
    PlantedDevice d;
    fs::path folder = d.outsideFolder;
    struct Case {
        const char* name;
        std::function<fs::path()> make; // the --output argument
        bool written;
    };
    const Case cases[] = {
        {"a new file", [&] { return folder / "new.reg"; }, true},
        {"a regular file",
         [&] {
             writeFile(folder / "old.reg", "old");
             return folder / "old.reg";
         },
         true},
        {"a symbolic link",
         [&] {
             fs::create_symlink(d.outside, folder / "link.reg");
             return folder / "link.reg";
         },
         false},
        {"a FIFO",
         [&] {
             ::mkfifo((folder / "fifo.reg").c_str(), 0600);
             return folder / "fifo.reg";
         },
         false},
        {"a folder",
         [&] {
             fs::create_directory(folder / "folder.reg");
             return folder / "folder.reg";
         },
         false},
        {"a device node",
         [&] {
             fs::path node = folder / "null.reg";
             return ::mknod(node.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0 ? node : fs::path();
         },
         false},
        {"the device's registry", [&] { return d.file("registry.db"); }, false},
        {"the registry's log", [&] { return d.file("registry.db-wal"); }, false},
        {"another device's registry",
         [&] {
             fs::create_directories(folder / "other" / "root");
             writeFile(folder / "other" / "registry.db", "another device's registry");
             return folder / "other" / "registry.db";
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path output = c.make();
        if (output.empty()) {
            continue; // no privilege to make device nodes here
        }
        const mode_t kindBefore = kindAt(output);
        const std::string before = kindBefore == S_IFREG ? readFile(output) : "";
        kxtest::CommandResult r =
            d.device.tool("reg export --output " + kxtest::shellQuote(output.string()));
        if (c.written) {
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(kindAt(output), mode_t(S_IFREG));
            EXPECT_EQ(readFile(output).substr(0, 2), "\xFF\xFE");
        } else {
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_NE(r.err.find("cannot export to " + output.string()), std::string::npos)
                << r.err;
            EXPECT_EQ(kindAt(output), kindBefore);
            EXPECT_EQ(kindBefore == S_IFREG ? readFile(output) : "", before);
        }
        EXPECT_EQ(readFile(d.outside), "outside the device\n");
        for (const auto& entry : fs::directory_iterator(output.parent_path())) {
            EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos)
                << "left behind: " << entry.path();
        }
    }
    kxtest::CommandResult toStandardOutput = d.device.tool("reg export --output -");
    EXPECT_EQ(toStandardOutput.exitCode, 0) << toStandardOutput.err;
    EXPECT_EQ(toStandardOutput.out.rfind("Windows Registry Editor Version 5.00\n", 0), 0u);
    EXPECT_FALSE(fs::exists(d.device.folder() / "-"));
}

// What `reg import` reads: a regular file of sane size, nothing that could
// block or never end.
TEST(RegistryBoundary, ImportReadsOnlyRegularFiles) {
    PlantedDevice d;
    fs::path fifo = d.outsideFolder / "fifo.reg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(d.outsideFolder / "folder.reg");
    const std::pair<std::string, std::string> cases[] = {
        {fifo.string(), "FIFO"},
        {"/dev/zero", "device node"},
        {(d.outsideFolder / "folder.reg").string(), "folder"},
    };
    for (const auto& [file, kind] : cases) {
        SCOPED_TRACE(file);
        kxtest::CommandResult r = d.device.tool("reg import " + kxtest::shellQuote(file));
        EXPECT_EQ(r.exitCode, 2) << "an argument given wrongly";
        EXPECT_NE(r.err.find("cannot read " + file + ": it is a " + kind), std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("nothing was imported"), std::string::npos) << r.err;
    }
}

// An import with --save is one step with its save: reboots going on all the
// while never undo an import that said it was saved.
TEST(RegistryBoundary, ImportWithSaveSurvivesARacingReboot) {
    PlantedDevice d;
    constexpr int kImports = 12;
    std::atomic<bool> importing{true};
    std::vector<kxtest::CommandResult> reboots;
    std::thread rebooter([&] {
        while (importing || reboots.empty()) {
            reboots.push_back(d.device.tool("reboot"));
        }
    });
    std::vector<int> saved;
    for (int i = 0; i < kImports; ++i) {
        fs::path file = d.outsideFolder / ("import" + std::to_string(i) + ".reg");
        writeFile(file, "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Race]\n\"V" +
                            std::to_string(i) + "\"=dword:1\n");
        kxtest::CommandResult r =
            d.device.tool("reg import --save " + kxtest::shellQuote(file.string()));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        if (r.exitCode == 0) {
            saved.push_back(i);
        }
    }
    importing = false;
    rebooter.join();
    for (const kxtest::CommandResult& r : reboots) {
        EXPECT_EQ(r.exitCode, 0) << r.err;
    }
    ASSERT_EQ(d.device.tool("reboot").exitCode, 0);
    std::string exported = d.device.tool("reg export 'HKLM\\Race'").out;
    for (int i : saved) {
        EXPECT_NE(exported.find("\"V" + std::to_string(i) + "\"=dword:00000001"), std::string::npos)
            << "import " << i << " was lost:\n"
            << exported;
    }
}

// The number of a value named `name` in the live and in the saved registry
// of the database file.
std::pair<int, int> copiesOfValue(const fs::path& db, const std::string& name) {
    sqlite3* handle = nullptr;
    std::pair<int, int> counts{-1, -1};
    if (sqlite3_open(db.c_str(), &handle) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        const char* sql = "SELECT (SELECT count(*) FROM live_values WHERE name = ?1), "
                          "(SELECT count(*) FROM saved_values WHERE name = ?1)";
        if (sqlite3_prepare_v2(handle, sql, -1, &stmt, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(stmt, 1, name.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(stmt) == SQLITE_ROW) {
                counts = {sqlite3_column_int(stmt, 0), sqlite3_column_int(stmt, 1)};
            }
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(handle);
    return counts;
}

// An import with --save killed before any change it makes to the device
// leaves the value in both registries or in neither: there is no moment at
// which a reboot could take back an import that was to be saved.
TEST(RegistryBoundary, ImportWithSaveIsOneStepAtEveryKillPoint) {
    PlantedDevice d;
    const std::string killAt = "ASAN_OPTIONS=detect_leaks=0 " +
                               kxtest::shellQuote((kxtest::binDir() / "kx-kill-at").string());
    const std::string import =
        kxtest::shellQuote((kxtest::binDir() / "kestrix-device").string()) + " --device ";
    auto traced = [&](const fs::path& device, const std::string& how) {
        return kxtest::runCommand(killAt + " --watch " + kxtest::shellQuote(device.string()) + " " +
                                  how + " -- " + import + kxtest::shellQuote(device.string()) +
                                  " reg import --save " +
                                  kxtest::shellQuote(d.importFile.string()));
    };
    fs::path counted = d.outsideFolder / "counted";
    fs::copy(d.device.folder(), counted, fs::copy_options::recursive);
    fs::path list = d.outsideFolder / "calls.txt";
    ASSERT_EQ(traced(counted, "--list " + kxtest::shellQuote(list.string())).exitCode, 0);
    ASSERT_EQ(copiesOfValue(counted / "registry.db", "Value"), std::make_pair(1, 1));
    int calls = 0;
    std::istringstream lines(readFile(list));
    for (std::string line; std::getline(lines, line);) {
        ++calls;
    }
    ASSERT_GT(calls, 2);
    for (int n = 1; n <= calls; ++n) {
        SCOPED_TRACE("killed before call " + std::to_string(n) + " of " + std::to_string(calls));
        fs::path device = d.outsideFolder / ("at-" + std::to_string(n));
        fs::copy(d.device.folder(), device, fs::copy_options::recursive);
        ASSERT_EQ(traced(device, "--at " + std::to_string(n)).exitCode, 77);
        auto [live, saved] = copiesOfValue(device / "registry.db", "Value");
        EXPECT_EQ(live, saved);
        fs::remove_all(device);
    }
}

} // namespace
