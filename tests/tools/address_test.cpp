// kestrix-device address: the board, the driver value, the address live and
// saved, the last entry, and what is wrong with each stored value.
#include <gtest/gtest.h>

#include "scripted_run.h"

using kxtest::CommandResult;
using kxtest::TempDevice;

namespace {

// A nonzero exit is recorded as a test failure, but the output is still parsed so the caller's
// checks run.
nlohmann::json addressOf(const TempDevice& device) {
    CommandResult r = device.tool("address --json");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Parsing with exceptions off turns output that is not JSON into a discarded value instead of
    // throwing, so the member checks that follow fail rather than abort.
    return nlohmann::json::parse(r.out, nullptr, false);
}

// Imports registry-file lines into the live registry (--save: and saves).
void importLines(const TempDevice& device, const std::string& lines,
                 const std::string& flags = "") {
    // The file lies beside the device folder, inside the temporary folder that TempDevice removes,
    // and each call overwrites it.
    std::filesystem::path file = device.folder().parent_path() / "import.reg";
    // The header and blank line form the registry file's preamble, so callers pass only keys and
    // values.
    kxtest::writeFile(file, "Windows Registry Editor Version 5.00\n\n" + lines);
    // flags go before the file path; with empty flags only an extra space is left.
    CommandResult r = device.tool("reg import " + flags + " " + kxtest::shellQuote(file.string()));
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

// hex(1) data of a text as UTF-16LE without a terminator.
std::string utf16Hex(const std::string& text) {
    std::string hex;
    char pair[8];
    for (char c : text) {
        // Each character gives its byte as two hex digits followed by a 00 high byte, with commas
        // between; for example "02" gives "30,00,32,00". The 17 characters of an address therefore
        // make 34 bytes.
        std::snprintf(pair, sizeof pair, "%s%02x,00", hex.empty() ? "" : ",", c);
        hex += pair;
    }
    return hex;
}

// Matches part as a substring of any problem entry, so callers can test a fragment or just a
// "live:" prefix.
bool hasProblem(const nlohmann::json& found, const std::string& part) {
    for (const auto& problem : found["problems"]) {
        if (problem.get<std::string>().find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST(Address, ShowsWhatKestrixWroteOnEachBoard) {
    struct Case {
        const char* board;
        const char* key;   // null for the refused board
        const char* value; // null for the refused board
    } cases[] = {
        {"2450", "HKEY_LOCAL_MACHINE\\Comm\\SMSC91181", "MACADD"},
        {"2410", "HKEY_LOCAL_MACHINE\\Drivers\\CS8900", "MACADD"},
        {"RDM", "HKEY_LOCAL_MACHINE\\Comm\\EMACB1\\Parms", "NetworkAddress"},
        {"RDX", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.board);
        TempDevice device(std::string("--board ") + c.board);
        // Saves are counted before the run so the wait below expects exactly one more on a
        // settable board and none on the refused board.
        size_t saves = kxtest::registrySaves(device);
        kxtest::ScriptRun run = kxtest::runScript(device, kxtest::typing("1A2B3C") +
                                                              "click IDC_SAVE\nclick IDC_CLOSE\n");
        bool settable = c.key != nullptr;
        ASSERT_TRUE(kxtest::waitForRegistrySaves(device, saves + (settable ? 1 : 0)));
        nlohmann::json found = addressOf(device);
        EXPECT_EQ(found["board"], c.board);
        EXPECT_EQ(found["settable"], settable);
        EXPECT_EQ(found["last_entry"], "1A2B3C");
        EXPECT_TRUE(found["agree"].get<bool>());
        if (settable) {
            EXPECT_EQ(found["key"], c.key);
            EXPECT_EQ(found["value"], c.value);
            // The typed entry 1A2B3C follows the fixed prefix 02-7D-E3, both live and in the saved
            // registry, since the save was awaited above.
            EXPECT_EQ(found["live"], "02-7D-E3-1A-2B-3C");
            EXPECT_EQ(found["saved"], "02-7D-E3-1A-2B-3C");
            EXPECT_EQ(found["problems"], nlohmann::json::array()) << found;
        } else {
            // On the refused board all four members are null, and the plain-text output says the
            // board cannot be set.
            for (const char* member : {"key", "value", "live", "saved"}) {
                EXPECT_TRUE(found[member].is_null()) << member;
            }
            CommandResult text = device.tool("address");
            EXPECT_NE(text.out.find("Kestrix cannot set this board"), std::string::npos)
                << text.out;
        }
    }
}

TEST(Address, LiveAgainstSaved) {
    TempDevice device("--board 2410");
    // With --save the value 00-00-01 reaches the saved registry too; the second import changes
    // only the live value, to 00-00-02, so the two disagree.
    importLines(device, "[HKEY_LOCAL_MACHINE\\Drivers\\CS8900]\n\"MACADD\"=hex:02,7d,e3,00,00,01\n",
                "--save");
    importLines(device,
                "[HKEY_LOCAL_MACHINE\\Drivers\\CS8900]\n\"MACADD\"=hex:02,7d,e3,00,00,02\n");
    nlohmann::json found = addressOf(device);
    EXPECT_EQ(found["live"], "02-7D-E3-00-00-02");
    EXPECT_EQ(found["saved"], "02-7D-E3-00-00-01");
    EXPECT_FALSE(found["agree"].get<bool>());
    // No script ran on this device, so there is no last entry.
    EXPECT_TRUE(found["last_entry"].is_null());
    ASSERT_EQ(device.tool("reboot").exitCode, 0);
    // After the reboot the live value reads as the saved 00-00-01, and the two agree again.
    found = addressOf(device);
    EXPECT_EQ(found["live"], "02-7D-E3-00-00-01");
    EXPECT_TRUE(found["agree"].get<bool>());
}

TEST(Address, SaysWhatIsWrongWithAStoredValue) {
    const std::string smsc = "[HKEY_LOCAL_MACHINE\\Comm\\SMSC91181]\n";
    const std::string emac = "[HKEY_LOCAL_MACHINE\\Comm\\EMACB1\\Parms]\n";
    struct Case {
        const char* name;
        const char* board;
        std::string lines;   // imported into the live registry
        const char* live;    // the address shown, or null
        const char* problem; // part of a "live: " problem; null for none
    } cases[] = {
        {"no value yet", "2450", "", nullptr, "live: the key holds no MACADD value"},
        {"key missing", "2450", "[-HKEY_LOCAL_MACHINE\\Comm\\SMSC91181]\n", nullptr,
         "live: the key HKEY_LOCAL_MACHINE\\Comm\\SMSC91181 is missing"},
        {"five bytes", "2450", smsc + "\"MACADD\"=hex:02,7d,e3,1a,2b\n", nullptr,
         "live: MACADD holds 5 bytes, not 6"},
        {"seven bytes", "2450", smsc + "\"MACADD\"=hex:02,7d,e3,1a,2b,3c,4d\n", nullptr,
         "live: MACADD holds 7 bytes, not 6"},
        {"text where bytes belong", "2450", smsc + "\"MACADD\"=\"02-7D-E3-1A-2B-3C\"\n", nullptr,
         "live: MACADD is REG_SZ, not REG_BINARY"},
        {"another prefix", "2450", smsc + "\"MACADD\"=hex:00,11,22,33,44,55\n", "00-11-22-33-44-55",
         "does not begin with 02-7D-E3"},
        {"34 bytes as Kestrix writes them", "RDM",
         emac + "\"NetworkAddress\"=hex(1):" + utf16Hex("02-7D-E3-1A-2B-3C") + "\n",
         "02-7D-E3-1A-2B-3C", nullptr},
        {"text with a terminator", "RDM", emac + "\"NetworkAddress\"=\"02-7d-e3-1a-2b-3c\"\n",
         "02-7D-E3-1A-2B-3C", nullptr},
        {"not hexadecimal", "RDM", emac + "\"NetworkAddress\"=\"02-7D-E3-G1-2B-3C\"\n", nullptr,
         "which is not six hexadecimal pairs"},
        {"colons", "RDM", emac + "\"NetworkAddress\"=\"02:7D:E3:1A:2B:3C\"\n", nullptr,
         "which is not six hexadecimal pairs"},
        {"too short", "RDM", emac + "\"NetworkAddress\"=\"02-7D-E3\"\n", nullptr,
         "live: NetworkAddress holds 18 bytes, not 34"},
        {"odd size", "RDM",
         emac + "\"NetworkAddress\"=hex(1):" + utf16Hex("02-7D-E3-1A-2B-3C") + ",00\n", nullptr,
         "holds 35 bytes"},
        {"bytes where text belongs", "RDM", emac + "\"NetworkAddress\"=hex:02,7d,e3,1a,2b,3c\n",
         nullptr, "live: NetworkAddress is REG_BINARY, not REG_SZ"},
    };
    // For RDM the value is text. "02-7D-E3" with its terminator is 9 units, or 18 bytes, against
    // the expected 34; one extra 00 after the 34 bytes gives 35. The lower-case terminated text is
    // still shown in upper case with no live problem.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDevice device(std::string("--board ") + c.board);
        // An empty string skips the import, leaving the key exactly as init made it, which gives
        // the "no value yet" case.
        if (!c.lines.empty()) {
            importLines(device, c.lines);
        }
        nlohmann::json found = addressOf(device);
        if (c.live) {
            EXPECT_EQ(found["live"], c.live) << found;
        } else {
            EXPECT_TRUE(found["live"].is_null()) << found;
        }
        if (c.problem) {
            EXPECT_TRUE(hasProblem(found, c.problem)) << found;
        } else {
            // When no problem is expected, no entry starting with "live:" may appear at all.
            EXPECT_FALSE(hasProblem(found, "live:")) << found;
        }
        // The saved registry keeps the new device's empty key.
        EXPECT_TRUE(hasProblem(found, "saved: the key holds no")) << found;
    }
}

TEST(Address, ReadsTheLastEntryAsKestrixDoes) {
    struct Case {
        const char* name;
        // The cases pass an explicit length of 12 because the UTF-16LE literals contain zero
        // bytes, which would otherwise end the string at the first one.
        std::string bytes;
        const char* entry; // null: not an entry
        const char* problem;
    } cases[] = {
        {"six characters",
         std::string("1\0A\0"
                     "2\0B\0"
                     "3\0C\0",
                     12),
         "1A2B3C", nullptr},
        {"five and a zero",
         std::string("1\0A\0"
                     "2\0B\0"
                     "3\0\0\0",
                     12),
         nullptr, "does not hold six characters"},
        {"eight-bit text", "1A2B3C", nullptr, "does not hold six characters"},
        {"not hexadecimal",
         std::string("G\0"
                     "1\0"
                     "0\0"
                     "0\0"
                     "0\0"
                     "0\0",
                     12),
         "G10000", "is not six hexadecimal digits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A device laid out by init with no arguments, whose last-entry file is overwritten with
        // the case's raw bytes.
        TempDevice device;
        kxtest::writeFile(device.lastEntryFile(), c.bytes);
        nlohmann::json found = addressOf(device);
        if (c.entry) {
            EXPECT_EQ(found["last_entry"], c.entry);
        } else {
            // A zero unit among the six, or 6 bytes of eight-bit text, gives no entry; a non-hex
            // character still gives the entry, along with a problem.
            EXPECT_TRUE(found["last_entry"].is_null());
        }
        if (c.problem) {
            EXPECT_TRUE(hasProblem(found, c.problem)) << found;
        }
    }
}

// A store cut short between its delete and its rename: the entry waits in
// the first temporary name that is a file, and the program starts with it.
TEST(Address, TakesTheEntryFromAStoreCutShortAsKestrixDoes) {
    TempDevice device;
    std::filesystem::path entry = device.lastEntryFile();
    // With the entry file gone, the entry exists only under the temporary names.
    std::filesystem::remove(entry);
    // ".new" is made a folder, so it is passed over and ".new1" is the first temporary name that
    // is a file.
    std::filesystem::create_directories(entry.string() + ".new");
    kxtest::writeFile(entry.string() + ".new1", std::string("1\0A\0"
                                                            "2\0B\0"
                                                            "3\0C\0",
                                                            12));
    nlohmann::json found = addressOf(device);
    EXPECT_EQ(found["last_entry"], "1A2B3C");
    EXPECT_TRUE(hasProblem(found, "LastMacSetEx.txt.new1 until the next store")) << found;
    // The program, started on the same device, dumps the same entry, so address and program read
    // it alike.
    EXPECT_EQ(kxtest::digits(kxtest::runScript(device, "dump\n").lastDump()), "1A2B3C");
}

TEST(Address, NoDeviceIsACommandGivenWrongly) {
    std::filesystem::path folder = kxtest::makeTempFolder();
    // The tool is run directly because a TempDevice would create the device folder that this test
    // needs absent.
    CommandResult r = kxtest::runCommand(
        kxtest::shellQuote((kxtest::binDir() / "kestrix-device").string()) + " --device " +
        kxtest::shellQuote((folder / "none").string()) + " address");
    // Exit code 2 marks a command given wrongly, as opposed to one that failed while running.
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("no emulated device"), std::string::npos) << r.err;
    // The tool must not create the missing device folder as a side effect.
    EXPECT_FALSE(std::filesystem::exists(folder / "none"));
    std::filesystem::remove_all(folder);
}

} // namespace
