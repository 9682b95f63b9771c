// A device folder received from someone else: at every name that a run
// reads or writes besides the registry's, something that is not the file a
// run expects (a hard or symbolic link leading out of the device, a FIFO, a
// folder, a device node). The run ends on its own, nothing outside the
// device changes, and what the run cannot use is either passed over as the
// program does for a damaged card, or refused with a message saying what is
// wrong.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <map>
#include <string>

#include "command_run.h"
#include "temp_device.h"

namespace {

namespace fs = std::filesystem;

using kxtest::TempDevice;

enum class Plant { HardLink, SymbolicLink, Fifo, Folder, DeviceNode };

const std::pair<const char*, Plant> kPlants[] = {
    {"hard link", Plant::HardLink}, {"symbolic link", Plant::SymbolicLink}, {"FIFO", Plant::Fifo},
    {"folder", Plant::Folder},      {"device node", Plant::DeviceNode},
};

// Every entry below a folder, each with its kind and a regular file's bytes.
std::map<fs::path, std::string> snapshot(const fs::path& folder) {
    std::map<fs::path, std::string> seen;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder)) {
        fs::file_status st = e.symlink_status();
        seen[e.path()] = fs::is_regular_file(st) ? "file:" + kxtest::readFile(e.path())
                         : fs::is_directory(st)  ? std::string("folder")
                                                 : std::string("other");
    }
    return seen;
}

// Replaces what stands at `at` by the plant; false when the host does not
// allow it (a device node needs privileges).
bool plant(Plant kind, const fs::path& at, const fs::path& outsideFile) {
    fs::remove_all(at);
    switch (kind) {
    case Plant::HardLink:
        fs::create_hard_link(outsideFile, at);
        return true;
    case Plant::SymbolicLink:
        fs::create_symlink(outsideFile, at);
        return true;
    case Plant::Fifo:
        return ::mkfifo(at.c_str(), 0666) == 0;
    case Plant::Folder:
        return fs::create_directory(at);
    case Plant::DeviceNode:
        return ::mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    }
    return false;
}

struct PlantedOutcome {
    kxtest::CommandResult result;
    bool changedOutside = false;
};

// A run that types a digit and closes the dialog (which stores the last
// entry), on a device that has been run once (so that the font cache and
// the lock files exist) and then had `name` replaced by the plant.
class PlantedObjects : public testing::Test {
protected:
    void SetUp() override {
        m_outside = m_device.folder().parent_path() / "outside";
        fs::create_directories(m_outside / "folder");
        kxtest::writeFile(m_outside / "secret", "kestrix font metrics 1\nnot the device's\n");
        m_script = m_device.folder().parent_path() / "script.txt";
        kxtest::writeFile(m_script, "click IDC_KEY_1\nclick IDC_CLOSE\n");
        ASSERT_EQ(run().exitCode, 0);
    }

    kxtest::CommandResult run() const {
        // The time limit only ends a hang for the report; a hang fails.
        return kxtest::runCommand(
            "timeout 60 " + kxtest::shellQuote((kxtest::binDir() / "kestrix-device").string()) +
            " --device " + kxtest::shellQuote(m_device.folder().string()) +
            " run --format json --line-timeout 10 --script " +
            kxtest::shellQuote(m_script.string()));
    }

    // Runs with each plant at `name` in turn, expecting `status`.
    void expectEachPlant(const fs::path& name, int status, const std::string& message = "") {
        for (const auto& [what, kind] : kPlants) {
            SCOPED_TRACE(name.string() + ": " + what);
            const fs::path at = m_device.folder() / name;
            const fs::path target = kind == Plant::SymbolicLink && fs::is_directory(at)
                                        ? m_outside / "folder"
                                        : m_outside / "secret";
            if (!plant(kind, at, target)) {
                ASSERT_EQ(kind, Plant::DeviceNode) << "cannot plant";
                continue;
            }
            const auto before = snapshot(m_outside);
            kxtest::CommandResult r = run();
            EXPECT_NE(r.exitCode, 124) << "the run hung";
            EXPECT_EQ(r.exitCode, status) << r.out << r.err;
            if (!message.empty()) {
                EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
            }
            EXPECT_EQ(snapshot(m_outside), before);
            // Put the device right for the next plant.
            fs::remove_all(at);
            if (kind == Plant::Folder || name.filename() == "objects") {
                fs::create_directory(at);
            }
        }
    }

    // The one lock file that the first run left in objects/.
    fs::path lockFile() const {
        return fs::relative(fs::directory_iterator(m_device.folder() / "objects")->path(),
                            m_device.folder());
    }

    TempDevice m_device;
    fs::path m_outside;
    fs::path m_script;
};

// The last entry and each of its temporary names: what cannot be the entry
// is passed over, as for a damaged card, and the run ends as usual.
TEST_F(PlantedObjects, TheLastEntryAndItsTemporaries) {
    for (const char* name : {"LastMacSetEx.txt", "LastMacSetEx.txt.new", "LastMacSetEx.txt.new1"}) {
        expectEachPlant(fs::path("root") / "Storage Card" / name, 0);
    }
}

// A lock file of a named mutex: never created or locked through a link; the
// program goes on without the device-wide turn, as it does when the mutex
// cannot be had.
TEST_F(PlantedObjects, TheLockFilesOfNamedMutexes) {
    expectEachPlant(lockFile(), 0);
}

// The font cache and a temporary name beside it: not read unless it is a
// cache file of the device's own, replaced rather than written into, and
// stray temporaries removed.
TEST_F(PlantedObjects, TheFontCacheAndItsTemporaries) {
    expectEachPlant("font-metrics.cache", 0);
    expectEachPlant("font-metrics.cache.tmp12345", 0);
    for (const fs::directory_entry& e : fs::directory_iterator(m_device.folder())) {
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos)
            << e.path() << " survived the run after it";
    }
}

// The device's own folders replaced by links out of it: the run is refused
// with what to do, and nothing is made where they lead.
TEST_F(PlantedObjects, TheRootAndObjectsFoldersAsLinks) {
    for (const char* name : {"root", "objects"}) {
        SCOPED_TRACE(name);
        const fs::path at = m_device.folder() / name;
        const fs::path kept = m_device.folder().parent_path() / (std::string(name) + ".kept");
        fs::rename(at, kept);
        fs::create_directory_symlink(m_outside / "folder", at);
        const auto before = snapshot(m_outside);
        kxtest::CommandResult r = run();
        EXPECT_NE(r.exitCode, 0);
        EXPECT_NE(r.exitCode, 124) << "the run hung";
        EXPECT_NE(r.err.find("is a symbolic link"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("replace the link"), std::string::npos) << r.err;
        EXPECT_EQ(snapshot(m_outside), before);
        fs::remove(at);
        fs::rename(kept, at);
    }
}

} // namespace
