// Save: the address in the driver settings of each board family, the
// registry-saving program, and what a reboot of the device keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "scripted_run.h"
#include "wait_for.h"

using kxtest::ScriptRun;
using kxtest::TempDevice;

namespace {

const char* const kEnter123456 = "click IDC_KEY_1\nclick IDC_KEY_2\nclick IDC_KEY_3\n"
                                 "click IDC_KEY_4\nclick IDC_KEY_5\nclick IDC_KEY_6\n";

std::string exportRegistry(const TempDevice& device) {
    kxtest::CommandResult r = device.tool("reg export");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

} // namespace

TEST(Save, WritesTheAddressWhereTheBoardsDriverKeepsIt) {
    struct Case {
        const char* board;
        const char* initArguments;
        const char* expected; // in the export
    } cases[] = {
        {"2410", "--board 2410",
         "[HKEY_LOCAL_MACHINE\\Drivers\\CS8900]\n"
         "\"MACADD\"=hex:02,7d,e3,12,34,56\n"},
        {"2450", "--board 2450",
         "[HKEY_LOCAL_MACHINE\\Comm\\SMSC91181]\n"
         "\"MACADD\"=hex:02,7d,e3,12,34,56\n"},
        // 34 bytes of UTF-16 text without a terminator.
        {"RDM", "--board RDM",
         "[HKEY_LOCAL_MACHINE\\Comm\\EMACB1\\Parms]\n"
         "\"NetworkAddress\"=hex(1):30,00,32,00,2d,00,37,00,44,00,2d,00,45,00,33,00,2d,00,\\\n"
         "  31,00,32,00,2d,00,33,00,34,00,2d,00,35,00,36,00\n"},
        {"RDM whose key is missing", "--board RDM --bare",
         "[HKEY_LOCAL_MACHINE\\Comm\\EMACB1\\Parms]\n"
         "\"NetworkAddress\"=hex(1):30,00,32,00,2d,00,37,00,44,00,2d,00,45,00,33,00,2d,00,\\\n"
         "  31,00,32,00,2d,00,33,00,34,00,2d,00,35,00,36,00\n"},
        // The key is made, left empty, and the program still starts.
        {"2450 whose key is missing", "--board 2450 --bare",
         "[HKEY_LOCAL_MACHINE\\Comm\\SMSC91181]\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.board);
        TempDevice device(c.initArguments);
        ScriptRun run = kxtest::runScript(device, std::string(kEnter123456) + "click IDC_SAVE\n");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(run.eventsOf("messagebox").empty());
        auto launches = run.eventsOf("launch");
        ASSERT_EQ(launches.size(), 1u) << run.rawOut;
        EXPECT_EQ(launches[0]["file"], "Windows\\SaveRegs.exe");
        EXPECT_EQ(launches[0]["parameters"], "");
        EXPECT_EQ(launches[0]["found"], true);
        std::string registry = exportRegistry(device);
        EXPECT_TRUE(contains(registry, c.expected)) << registry;
        EXPECT_FALSE(contains(registry, "MACADD") && contains(registry, "NetworkAddress"));
    }
}

TEST(Save, AnRdxBoardIsRefusedEveryTimeAndNothingIsWrittenOrStarted) {
    TempDevice device("--board RDX");
    std::string before = exportRegistry(device);
    ScriptRun run = kxtest::runScript(device, std::string(kEnter123456) +
                                                  "click IDC_SAVE\nclick IDC_SAVE\ndump\n");
    ASSERT_EQ(run.exitCode, 3) << "a message box: " << run.err;
    auto boxes = run.eventsOf("messagebox");
    ASSERT_EQ(boxes.size(), 2u);
    for (const auto& box : boxes) {
        EXPECT_EQ(box["caption"], "Kestrix");
        EXPECT_EQ(box["text"], "You cannot use this utility for RDX series");
        EXPECT_EQ(box["type"], 0x10030) << "OK, exclamation icon, brought to the foreground";
    }
    EXPECT_TRUE(run.eventsOf("launch").empty());
    EXPECT_EQ(exportRegistry(device), before);
    // The dialog stays open and as it was.
    EXPECT_EQ(kxtest::digits(run.lastDump()), "123456");
}

TEST(Save, EachPressCommitsAndStartsTheProgramAgain) {
    TempDevice device;
    ScriptRun run = kxtest::runScript(device, "click IDC_SAVE\nclick IDC_KEY_F\nclick IDC_SAVE\n");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.eventsOf("launch").size(), 2u);
    ASSERT_TRUE(kxtest::waitForRegistrySaves(device, 2));
    EXPECT_TRUE(contains(exportRegistry(device), "\"MACADD\"=hex:02,7d,e3,f0,00,00\n"));
}

// A fresh dialog saves the prefix and three zero bytes.
TEST(Save, ASavedAddressSurvivesARebootAndAnUnsavedOneDoesNot) {
    TempDevice device;
    ScriptRun run = kxtest::runScript(device, "click IDC_SAVE\ncommand IDOK\n");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_TRUE(kxtest::waitForRegistrySaves(device, 1));
    EXPECT_EQ(device.tool("reboot").exitCode, 0);
    EXPECT_TRUE(contains(exportRegistry(device), "\"MACADD\"=hex:02,7d,e3,00,00,00\n"));

    // Without the registry-saving program the value is written but not kept.
    std::filesystem::remove(device.root() / "Windows" / "SaveRegs.exe");
    ScriptRun unsaved = kxtest::runScript(device, std::string(kEnter123456) + "click IDC_SAVE\n");
    ASSERT_EQ(unsaved.eventsOf("launch").size(), 1u);
    EXPECT_EQ(unsaved.eventsOf("launch")[0]["found"], false);
    EXPECT_TRUE(contains(exportRegistry(device), "\"MACADD\"=hex:02,7d,e3,12,34,56\n"));
    EXPECT_EQ(device.tool("reboot").exitCode, 0);
    EXPECT_TRUE(contains(exportRegistry(device), "\"MACADD\"=hex:02,7d,e3,00,00,00\n"));
}

// The tool shows nothing of its own when the program cannot start; the
// system's shell shows its error box, since the request does not ask it not
// to, and the dialog stays as it was.
TEST(Save, WithoutTheRegistrySavingProgramTheSystemShowsItsErrorBox) {
    TempDevice device;
    std::filesystem::remove(device.root() / "Windows" / "SaveRegs.exe");
    ScriptRun run = kxtest::runScript(device, std::string(kEnter123456) + "click IDC_SAVE\ndump\n");
    ASSERT_EQ(run.exitCode, 3) << "a message box: " << run.err;
    std::vector<std::string> kinds;
    for (const auto& event : run.events) {
        kinds.push_back(event["event"]);
    }
    const std::vector<std::string> expected = {"registry_set", "launch", "messagebox", "dump"};
    EXPECT_TRUE(std::search(kinds.begin(), kinds.end(), expected.begin(), expected.end()) !=
                kinds.end())
        << run.rawOut;
    auto boxes = run.eventsOf("messagebox");
    ASSERT_EQ(boxes.size(), 1u) << run.rawOut;
    EXPECT_EQ(boxes[0]["caption"], "Error");
    EXPECT_EQ(boxes[0]["text"], "The file was not found.");
    EXPECT_EQ(boxes[0]["type"], 0x10) << "OK with the error icon";
    EXPECT_EQ(boxes[0]["answer"], 1);
    EXPECT_EQ(run.eventsOf("launch")[0]["found"], false);
    EXPECT_EQ(kxtest::digits(run.lastDump()), "123456");
    EXPECT_EQ(run.err, "");
}

// Digits that are not hexadecimal can come back from the last-entry file:
// the binary value takes 0 for that byte, the text value the digits as shown.
TEST(Save, DigitsThatAreNotHexadecimalReachTheValuesAsTheFamilyStoresThem) {
    const std::string entry = std::string("G\0"
                                          "1\0"
                                          "a\0"
                                          "b\0"
                                          "x\0"
                                          "9\0",
                                          12);
    {
        TempDevice device("--board 2410");
        kxtest::writeFile(device.lastEntryFile(), entry);
        kxtest::runScript(device, "click IDC_SAVE\n");
        EXPECT_TRUE(contains(exportRegistry(device), "\"MACADD\"=hex:02,7d,e3,00,ab,00\n"));
    }
    {
        TempDevice device("--board RDM");
        kxtest::writeFile(device.lastEntryFile(), entry);
        kxtest::runScript(device, "click IDC_SAVE\n");
        kxtest::CommandResult r = device.tool("reg export 'HKLM\\Comm\\EMACB1\\Parms'");
        // "02-7D-E3-G1-ab-x9"
        EXPECT_TRUE(contains(r.out, "  47,00,31,00,2d,00,61,00,62,00,2d,00,78,00,39,00\n"))
            << r.out;
    }
}

// A registry that fails is no longer passed over in silence: the operator
// sees the system's text for the error, nothing is saved after it, and the
// damaged file is left exactly as it was.
TEST(Save, ADamagedRegistryIsShownAndNothingIsWrittenOrStarted) {
    struct Damage {
        const char* name;
        void (*apply)(const std::filesystem::path& db);
    } damages[] = {
        {"not a database",
         [](const std::filesystem::path& db) { kxtest::writeFile(db, std::string(8192, 'x')); }},
        {"empty", [](const std::filesystem::path& db) { kxtest::writeFile(db, ""); }},
        {"cut in half",
         [](const std::filesystem::path& db) {
             std::string bytes = kxtest::readFile(db);
             kxtest::writeFile(db, bytes.substr(0, bytes.size() / 2));
         }},
    };
    for (const Damage& damage : damages) {
        for (const char* board : {"2410", "RDM"}) {
            SCOPED_TRACE(std::string(damage.name) + ", " + board);
            TempDevice device(std::string("--board ") + board);
            std::filesystem::path db = device.folder() / "registry.db";
            damage.apply(db);
            std::string before = kxtest::readFile(db);
            ScriptRun run =
                kxtest::runScript(device, std::string(kEnter123456) + "click IDC_SAVE\ndump\n");
            ASSERT_EQ(run.exitCode, 3) << "a message box: " << run.err;
            auto boxes = run.eventsOf("messagebox");
            ASSERT_EQ(boxes.size(), 1u) << run.rawOut;
            EXPECT_EQ(boxes[0]["caption"], "Kestrix");
            EXPECT_EQ(boxes[0]["text"], "The registry database is damaged.");
            EXPECT_EQ(boxes[0]["type"].get<unsigned>() & 0xF0, 0x10u) << "stop icon";
            EXPECT_TRUE(run.eventsOf("launch").empty());
            EXPECT_EQ(kxtest::readFile(db), before);
            // The person running it learns which file and how to recover.
            EXPECT_TRUE(contains(run.err, db.string() + " is damaged")) << run.err;
            EXPECT_TRUE(contains(run.err, "reboot") && contains(run.err, "init --force"))
                << run.err;
            // The dialog stays open and as it was.
            EXPECT_EQ(kxtest::digits(run.lastDump()), "123456");
        }
    }
}

// Registry faults from KESTRIX_FAULTS, for each board family at each call
// (open, create, set, flush): the failure that the program's rules report is
// shown with the system's text, and nothing is saved after it; a failure the
// rules go around (an open that a create replaces) is not, and a call the
// family never makes is never struck. A flush that fails leaves what was
// written in the live registry.
TEST(Save, ARegistryFaultIsShownAndNothingIsSavedAfterIt) {
    struct Case {
        const char* name;
        const char* board;
        const char* faults;
        const char* shown; // the box's text; nullptr: no box, the address saved
        const char* value; // in the export afterwards
        bool strikes = true;
    } cases[] = {
        {"2410, the key cannot be created", "2410", "reg-create:HKLM\\Drivers",
         "The registry key could not be written.", "\"MACADD\"=hex:02,7d,e3,11,11,11\n"},
        {"2410, the value cannot be written", "2410", "reg-set",
         "The registry key could not be written.", "\"MACADD\"=hex:02,7d,e3,11,11,11\n"},
        {"2410, the key cannot be flushed", "2410", "reg-flush",
         "The registry key could not be written.", "\"MACADD\"=hex:02,7d,e3,12,34,56\n"},
        {"2410, an open fault (the key is only created)", "2410", "reg-open", nullptr,
         "\"MACADD\"=hex:02,7d,e3,12,34,56\n", false},
        {"2450, the key cannot be created", "2450", "reg-create",
         "The registry key could not be written.", "\"MACADD\"=hex:02,7d,e3,11,11,11\n"},
        {"2450, the value cannot be written", "2450", "reg-set:HKLM\\Comm\\SMSC91181",
         "The registry key could not be written.", "\"MACADD\"=hex:02,7d,e3,11,11,11\n"},
        {"2450, the key cannot be flushed", "2450", "reg-flush:HKEY_LOCAL_MACHINE\\Comm",
         "The registry key could not be written.", "\"MACADD\"=hex:02,7d,e3,12,34,56\n"},
        {"2450, an open fault (the key is only created)", "2450", "reg-open", nullptr,
         "\"MACADD\"=hex:02,7d,e3,12,34,56\n", false},
        {"RDM, the key cannot be flushed", "RDM", "reg-flush",
         "The registry key could not be written.",
         "  31,00,32,00,2d,00,33,00,34,00,2d,00,35,00,36,00\n"},
        {"RDM, a create fault (the key opens)", "RDM", "reg-create", nullptr,
         "  31,00,32,00,2d,00,33,00,34,00,2d,00,35,00,36,00\n", false},
        {"RDM, the key cannot be opened but is created", "RDM", "reg-open", nullptr,
         "  31,00,32,00,2d,00,33,00,34,00,2d,00,35,00,36,00\n"},
        {"RDM, the key can be neither opened nor created", "RDM", "reg-open;reg-create",
         "The registry key could not be written.",
         "  31,00,31,00,2d,00,31,00,31,00,2d,00,31,00,31,00\n"},
        {"RDM, the value cannot be written", "RDM", "reg-set:HKLM\\Comm\\EMACB1\\Parms",
         "The registry key could not be written.",
         "  31,00,31,00,2d,00,31,00,31,00,2d,00,31,00,31,00\n"},
        {"a fault on another key", "2410", "reg-set:HKLM\\Comm", nullptr,
         "\"MACADD\"=hex:02,7d,e3,12,34,56\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDevice device(std::string("--board ") + c.board);
        // The address before: 02-7D-E3-11-11-11, saved.
        kxtest::runScript(device, "click IDC_KEY_1\nclick IDC_KEY_1\nclick IDC_KEY_1\n"
                                  "click IDC_KEY_1\nclick IDC_KEY_1\nclick IDC_KEY_1\n"
                                  "click IDC_SAVE\n");
        ASSERT_TRUE(kxtest::waitForRegistrySaves(device, 1));
        ScriptRun run =
            kxtest::runScript(device, std::string(kEnter123456) + "click IDC_SAVE\ndump\n",
                              std::string("KESTRIX_FAULTS=") + kxtest::shellQuote(c.faults));
        ASSERT_EQ(run.exitCode, run.eventsOf("messagebox").empty() ? 0 : 3) << run.err;
        auto boxes = run.eventsOf("messagebox");
        auto faults = run.eventsOf("fault");
        // Every fault that strikes is an event naming its key.
        EXPECT_EQ(faults.empty(), !c.strikes) << run.rawOut;
        for (const auto& fault : faults) {
            EXPECT_EQ(fault["key"].get<std::string>().rfind("HKEY_LOCAL_MACHINE\\", 0), 0u)
                << fault;
        }
        if (c.shown) {
            ASSERT_EQ(boxes.size(), 1u) << run.rawOut;
            EXPECT_EQ(boxes[0]["text"], c.shown);
            EXPECT_EQ(boxes[0]["type"].get<unsigned>() & 0xF0, 0x10u) << "stop icon";
            EXPECT_TRUE(run.eventsOf("launch").empty()) << run.rawOut;
        } else {
            EXPECT_TRUE(boxes.empty()) << run.rawOut;
            EXPECT_EQ(run.eventsOf("launch").size(), 1u) << run.rawOut;
        }
        EXPECT_EQ(kxtest::digits(run.lastDump()), "123456");
        std::string registry = exportRegistry(device);
        EXPECT_TRUE(contains(registry, c.value)) << registry;
        // Nothing failed that was not injected: the registry itself is sound.
        EXPECT_EQ(run.err.find("registry:"), std::string::npos) << run.err;
    }
}
