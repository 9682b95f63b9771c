// Nothing is lost whatever kills a Save or cuts the power during it: a real Save, with its Close
// and the registry-saving program it starts, is killed (the whole process tree, by kx-kill-at) just
// before each call that changes the device folder in turn, for each board family that writes an
// address and in both orders of the two processes. After each kill:
//   - the registry database passes SQLite's integrity check;
//   - the driver value is the old address or the new one, before and after
//     a reboot;
//   - the last-entry file, or the temporary file a start reads when it is
//     missing, holds the old entry or the new one;
//   - the next run shows the old entry or the new one, and its close leaves
//     the last-entry file alone on the card.
//
// `make test` kills at a sample of the calls: every call on the card (the
// last-entry store is the subtle part) and an even spread of the rest.
// `make test-crash` (KESTRIX_CRASH_POINTS=all) kills at every call.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/device.h"
#include "power_cut.h"
#include "registry/registry_admin.h"
#include "registry/registry_session.h"
#include "scripted_run.h"
#include "must.h"

namespace {

namespace fs = std::filesystem;

using kxtest::ScriptRun;
using kxtest::TempDevice;

constexpr int kKilledAsAsked = 77;
// In make test: how many calls besides those on the card.
constexpr size_t kSpreadPoints = 6;

struct Family {
    const char* board;
    const char16_t* key;       // the driver's key
    const char16_t* valueName; // the address's value
    bool text;                 // a text value ("NetworkAddress") or six bytes
};

const Family kFamilies[] = {
    {"2410", u"HKEY_LOCAL_MACHINE\\Drivers\\CS8900", u"MACADD", false},
    {"2450", u"HKEY_LOCAL_MACHINE\\Comm\\SMSC91181", u"MACADD", false},
    {"RDM", u"HKEY_LOCAL_MACHINE\\Comm\\EMACB1\\Parms", u"NetworkAddress", true},
};

const char* const kOld = "111111";
const char* const kNew = "2468AC";

// The value the family's driver gets for the six digits.
std::vector<uint8_t> addressValue(const Family& family, const std::string& digits) {
    if (family.text) {
        std::string text = "02-7D-E3-" + digits.substr(0, 2) + "-" + digits.substr(2, 2) + "-" +
                           digits.substr(4, 2);
        std::string bytes = kxtest::utf16(text);
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
    std::vector<uint8_t> bytes = {0x02, 0x7d, 0xe3};
    for (size_t i = 0; i < 6; i += 2) {
        bytes.push_back(uint8_t(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

std::vector<std::string> cardNames(const fs::path& device) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(device / "root" / "Storage Card")) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A copy of a device folder; the registry-saving program, which nothing
// writes, is linked rather than copied.
void copyDevice(const fs::path& from, const fs::path& to) {
    for (auto it = fs::recursive_directory_iterator(from); it != fs::recursive_directory_iterator();
         ++it) {
        fs::path target = to / fs::relative(it->path(), from);
        if (it->is_directory()) {
            fs::create_directories(target);
        } else if (it->path().filename() == "SaveRegs.exe") {
            fs::create_hard_link(it->path(), target);
        } else {
            fs::copy_file(it->path(), target);
        }
    }
}

std::string integrityCheck(const fs::path& db) {
    sqlite3* handle = nullptr;
    std::string result;
    if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* query = nullptr;
        if (sqlite3_prepare_v2(handle, "PRAGMA integrity_check", -1, &query, nullptr) ==
            SQLITE_OK) {
            while (sqlite3_step(query) == SQLITE_ROW) {
                result += reinterpret_cast<const char*>(sqlite3_column_text(query, 0));
            }
        }
        sqlite3_finalize(query);
    }
    result += sqlite3_errmsg(handle) == std::string("not an error") ? "" : sqlite3_errmsg(handle);
    sqlite3_close(handle);
    return result;
}

// The driver value in the device's live registry; empty when it is missing.
std::vector<uint8_t> driverValue(const Family& family) {
    for (const kx::RegistryKey& key : kxtest::must(kx::listRegistry(family.key))) {
        if (key.path != family.key) {
            continue;
        }
        for (const kx::RegistryValue& value : key.values) {
            if (value.name == family.valueName) {
                return value.data;
            }
        }
    }
    return {};
}

// The entry a start would read: the file, or the temporary file of a store
// cut short when the file is missing.
std::string storedEntry(const fs::path& device) {
    fs::path card = device / "root" / "Storage Card";
    if (fs::exists(card / "LastMacSetEx.txt")) {
        return kxtest::readFile(card / "LastMacSetEx.txt");
    }
    for (const char* suffix : {".new", ".new1", ".new2", ".new3"}) {
        fs::path temporary = card / (std::string("LastMacSetEx.txt") + suffix);
        if (fs::is_regular_file(temporary)) {
            return kxtest::readFile(temporary);
        }
    }
    return "(none)";
}

// What a device left by a kill or a power cut holds, judged as a person
// would find it: the registry whole, the driver value and the last entry
// each the old or the new one, and the next start showing one of them and
// leaving the last-entry file alone on the card. Returns whether the entry
// and the live driver value are the new ones.
struct Outcome {
    bool newEntry = false;
    bool newLiveValue = false;
    bool newSavedValue = false;
};

Outcome expectOldOrNew(const fs::path& device, const Family& family) {
    const std::vector<uint8_t> oldValue = addressValue(family, kOld);
    const std::vector<uint8_t> newValue = addressValue(family, kNew);
    Outcome outcome;
    EXPECT_EQ(integrityCheck(device / "registry.db"), "ok");
    kx::setCurrentDevice(device);
    std::vector<uint8_t> live = driverValue(family);
    EXPECT_TRUE(live == oldValue || live == newValue) << "live value before the reboot";
    outcome.newLiveValue = live == newValue;
    kxtest::must(kx::restartRegistry());
    std::vector<uint8_t> saved = driverValue(family);
    EXPECT_TRUE(saved == oldValue || saved == newValue) << "value after the reboot";
    outcome.newSavedValue = saved == newValue;
    kx::closeRegistry();
    std::string entry = storedEntry(device);
    EXPECT_TRUE(entry == kxtest::utf16(kOld) || entry == kxtest::utf16(kNew))
        << "last entry: " << entry;
    outcome.newEntry = entry == kxtest::utf16(kNew);

    ScriptRun next = kxtest::runScriptIn(device, "dump\ncommand IDOK\n");
    EXPECT_EQ(next.exitCode, 0) << next.err;
    std::string shown = kxtest::digits(next.lastDump());
    EXPECT_TRUE(shown == kOld || shown == kNew) << "the next start shows " << shown;
    EXPECT_EQ(kxtest::readFile(device / "root" / "Storage Card" / "LastMacSetEx.txt"),
              kxtest::utf16(shown));
    EXPECT_EQ(cardNames(device), std::vector<std::string>{"LastMacSetEx.txt"});
    EXPECT_EQ(integrityCheck(device / "registry.db"), "ok");
    return outcome;
}

struct Order {
    const char* name;
    const char* option;
};

const Order kOrders[] = {
    {"program_first", "parent-first"},
    {"saver_first", "children-first"},
};

struct Scenario {
    Family family;
    Order order;
};

void PrintTo(const Scenario& scenario, std::ostream* out) {
    *out << scenario.family.board << ", " << scenario.order.name;
}

class CrashConsistency : public ::testing::TestWithParam<Scenario> {
protected:
    std::string tracer(const fs::path& device, const std::string& more) const {
        // The leak checker does not work under ptrace.
        return "ASAN_OPTIONS=detect_leaks=0 " +
               kxtest::shellQuote((kxtest::binDir() / "kx-kill-at").string()) + " --watch " +
               kxtest::shellQuote(device.string()) + " --order " + GetParam().order.option + " " +
               more + " --";
    }

    // The calls at which to kill: all of them, or those on the card and an
    // even spread of the rest.
    static std::vector<size_t> pointsOf(const std::vector<std::string>& calls) {
        std::vector<size_t> points;
        const char* all = std::getenv("KESTRIX_CRASH_POINTS");
        bool every = all && std::string(all) == "all";
        size_t stride = std::max<size_t>(1, calls.size() / kSpreadPoints);
        for (size_t n = 1; n <= calls.size(); ++n) {
            bool onCard = calls[n - 1].find("/root/") != std::string::npos;
            if (every || onCard || n % stride == 0 || n == 1 || n == calls.size()) {
                points.push_back(n);
            }
        }
        return points;
    }

    // Kills a Save of the new address at each change it makes (or a sample)
    // on a device with the old address saved and the old entry stored, after
    // `prepare` has changed that device further; `foldsTheLog`: the Save is
    // to fold the database's write-ahead log into it.
    void killTheSaveAtEachChange(const std::function<void(const TempDevice&)>& prepare,
                                 bool foldsTheLog = false);
};

void CrashConsistency::killTheSaveAtEachChange(
    const std::function<void(const TempDevice&)>& prepare, bool foldsTheLog) {
    const Family& family = GetParam().family;
    TempDevice model(std::string("--board ") + family.board);
    ScriptRun first =
        kxtest::runScript(model, kxtest::typing(kOld) + "click IDC_SAVE\ncommand IDOK\n");
    ASSERT_EQ(first.exitCode, 0) << first.err;
    ASSERT_TRUE(kxtest::waitForRegistrySaves(model, 1));
    prepare(model);
    const std::string script = kxtest::typing(kNew) + "click IDC_SAVE\ncommand IDOK\n";
    fs::path scratch = kxtest::makeTempFolder();

    // Every change the whole Save makes, counted without a kill.
    fs::path counted = scratch / "counted";
    copyDevice(model.folder(), counted);
    fs::path list = scratch / "calls.txt";
    ScriptRun whole =
        kxtest::runScriptIn(counted, script, tracer(counted, "--list " + kxtest::shellQuote(list)));
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    std::vector<std::string> calls;
    std::istringstream lines(kxtest::readFile(list));
    for (std::string line; std::getline(lines, line);) {
        calls.push_back(line);
    }
    ASSERT_GT(calls.size(), 20u);
    ASSERT_EQ(storedEntry(counted), kxtest::utf16(kNew));
    if (foldsTheLog) {
        ASSERT_LT(fs::file_size(counted / "registry.db-wal"),
                  fs::file_size(model.folder() / "registry.db-wal"))
            << "the Save did not fold the log";
    }

    for (size_t n : pointsOf(calls)) {
        const std::string& call = calls[n - 1];
        fs::path device = scratch / ("at-" + std::to_string(n));
        SCOPED_TRACE("killed before call " + std::to_string(n) + " of " +
                     std::to_string(calls.size()) + ": " + call + " (device kept in " +
                     device.string() + ")");
        copyDevice(model.folder(), device);
        ScriptRun killed =
            kxtest::runScriptIn(device, script, tracer(device, "--at " + std::to_string(n)));
        ASSERT_EQ(killed.exitCode, kKilledAsAsked) << "the call was not reached\n" << killed.err;

        expectOldOrNew(device, family);
        if (!HasFailure()) {
            fs::remove_all(device);
        }
    }
    if (!HasFailure()) {
        fs::remove_all(scratch);
    }
}

TEST_P(CrashConsistency, AKillAtAnyChangeLosesNothing) {
    killTheSaveAtEachChange([](const TempDevice&) {});
}

// Nothing is lost whatever cuts the power during a Save, and what Close
// has stored stays: the same Save runs once, recorded, and the device is
// rebuilt as a power cut just before each sync it makes would leave it,
// with every write not yet synced dropped (and once more after the last
// sync). Each such device holds the old address or the new one; the card
// holds the new entry only once the registry holds the new address; after
// the whole Save both are the new ones, saved too. What reaches the disk
// also keeps its order: the file that takes the entry's place is synced
// before the entry is deleted, the registry's log before the
// registry-saving program starts, and the folder after a rename.
TEST_P(CrashConsistency, APowerCutAtAnySyncLosesNothing) {
    const Family& family = GetParam().family;
    TempDevice model(std::string("--board ") + family.board);
    ScriptRun first =
        kxtest::runScript(model, kxtest::typing(kOld) + "click IDC_SAVE\ncommand IDOK\n");
    ASSERT_EQ(first.exitCode, 0) << first.err;
    ASSERT_TRUE(kxtest::waitForRegistrySaves(model, 1));
    fs::path scratch = kxtest::makeTempFolder();
    fs::path device = scratch / "recorded";
    fs::path record = scratch / "record";
    copyDevice(model.folder(), device);
    ScriptRun whole =
        kxtest::runScriptIn(device, kxtest::typing(kNew) + "click IDC_SAVE\ncommand IDOK\n",
                            tracer(device, "--record " + kxtest::shellQuote(record.string())));
    ASSERT_EQ(whole.exitCode, 0) << whole.err;

    kxtest::PowerCut cut(model.folder(), device, record);
    EXPECT_EQ(cut.orderFaults(), std::vector<std::string>{});
    EXPECT_GE(cut.syncs(), 4u) << "the log twice, the entry and its folder";
    for (size_t done = 0; done <= cut.syncs(); ++done) {
        fs::path at = scratch / ("cut-" + std::to_string(done));
        SCOPED_TRACE("power cut after " + std::to_string(done) + " of " +
                     std::to_string(cut.syncs()) + " syncs (device kept in " + at.string() + ")");
        cut.rebuild(done, at);
        Outcome outcome = expectOldOrNew(at, family);
        if (outcome.newEntry) {
            EXPECT_TRUE(outcome.newLiveValue)
                << "the card holds the new entry while the registry holds the old address";
        }
        if (done == cut.syncs()) {
            EXPECT_TRUE(outcome.newEntry) << "the entry Close stored was lost";
            EXPECT_TRUE(outcome.newLiveValue) << "the address Save wrote was lost";
            EXPECT_TRUE(outcome.newSavedValue) << "the registry's save was lost";
        }
        if (!HasFailure()) {
            fs::remove_all(at);
        }
    }
    if (!HasFailure()) {
        fs::remove_all(scratch);
    }
}

// The device's write-ahead log is folded into the database once it has
// grown, and when a process ends: here a process killed after its import
// left a long log, which the Save folds, so a kill also lands in the middle
// of folding it.
class CrashConsistencyWithALongLog : public CrashConsistency {};

TEST_P(CrashConsistencyWithALongLog, AKillWhileTheLogIsFoldedLosesNothing) {
    killTheSaveAtEachChange(
        [](const TempDevice& model) {
            kx::setCurrentDevice(model.folder());
            std::vector<kx::RegistryChange> filler;
            const std::string text = kxtest::utf16(std::string(100, 'x') + '\0');
            for (int i = 0; i < 2000; ++i) {
                std::string digits = std::to_string(i);
                kx::RegistryChange change;
                change.kind = kx::RegistryChange::Kind::SetValue;
                change.keyPath = u"HKEY_LOCAL_MACHINE\\Software\\Filler";
                change.value.name = u"Value" + std::u16string(digits.begin(), digits.end());
                change.value.type = REG_SZ;
                change.value.data.assign(text.begin(), text.end());
                filler.push_back(change);
            }
            // Imported by a process that ends without closing the registry,
            // as a killed one would: its changes stay in the log. This
            // process holds no connection to it that would fold it.
            kx::closeRegistry();
            pid_t importer = ::fork();
            if (importer == 0) {
                kxtest::must(kx::importRegistry(filler, kx::ImportMode::Merge));
                std::_Exit(0);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(importer, &status, 0), importer);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        },
        true);
}

// A card left by an earlier store cut short: the store that follows first
// puts the entry back in place or clears what is stale, and a kill at any
// of its changes still loses nothing.
class CrashConsistencyFromAnOddCard : public CrashConsistency {};

TEST_P(CrashConsistencyFromAnOddCard, AKillAtAnyChangeLosesNothing) {
    struct Start {
        const char* name;
        void (*prepare)(const fs::path& card);
    } starts[] = {
        {"the entry only in the temporary file",
         [](const fs::path& card) {
             fs::rename(card / "LastMacSetEx.txt", card / "LastMacSetEx.txt.new");
         }},
        {"a stale temporary file beside the entry",
         [](const fs::path& card) {
             kxtest::writeFile(card / "LastMacSetEx.txt.new", kxtest::utf16("999999"));
         }},
    };
    for (const Start& start : starts) {
        SCOPED_TRACE(start.name);
        killTheSaveAtEachChange([&start](const TempDevice& model) {
            start.prepare(model.folder() / "root" / "Storage Card");
        });
    }
}

std::vector<Scenario> allScenarios() {
    std::vector<Scenario> scenarios;
    for (const Family& family : kFamilies) {
        for (const Order& order : kOrders) {
            scenarios.push_back({family, order});
        }
    }
    return scenarios;
}

std::string scenarioName(const ::testing::TestParamInfo<Scenario>& info) {
    return std::string("board") + info.param.family.board + "_" + info.param.order.name;
}

INSTANTIATE_TEST_SUITE_P(Families, CrashConsistency, ::testing::ValuesIn(allScenarios()),
                         scenarioName);
// One family in one order lands kills all through the fold (some 600
// writes, a few minutes at every change).
INSTANTIATE_TEST_SUITE_P(Families, CrashConsistencyWithALongLog,
                         ::testing::Values(Scenario{kFamilies[1], kOrders[0]}), scenarioName);
INSTANTIATE_TEST_SUITE_P(Families, CrashConsistencyFromAnOddCard,
                         ::testing::Values(Scenario{kFamilies[0], kOrders[1]}), scenarioName);

} // namespace
