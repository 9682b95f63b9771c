// kestrix-device set: the address set through the dialog as an operator
// would, read back, and refused before anything runs when given wrongly;
// set --from: a list of devices checked whole, then set.
#include <gtest/gtest.h>

#include "scripted_run.h"

using kxtest::CommandResult;
using kxtest::TempDevice;

namespace {

// Runs "address --json" on any device folder. The parse is called with exceptions off, so output
// that is not JSON yields a discarded value instead of throwing, and the EXPECT above reports the
// failed command.
nlohmann::json liveAndSaved(const std::filesystem::path& folder) {
    CommandResult r =
        kxtest::runCommand(kxtest::shellQuote((kxtest::binDir() / "kestrix-device").string()) +
                           " --device " + kxtest::shellQuote(folder.string()) + " address --json");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return nlohmann::json::parse(r.out, nullptr, false);
}

// The last line of the output: the outcome as JSON.
nlohmann::json outcomeOf(const CommandResult& r) {
    // Trailing newlines are stripped, then the text after the last '\n' is parsed. When there is
    // only one line, rfind returns npos, npos + 1 wraps to 0, and the whole output is parsed.
    std::string out = r.out;
    while (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return nlohmann::json::parse(out.substr(out.rfind('\n') + 1), nullptr, false);
}

// Four accepted forms: dashed, colon-separated lowercase, six digits, and six lowercase digits.
// The expected value is the address the tool reports, and the live registry, the saved registry
// and "address --json" must all agree with it.
TEST(Set, AcceptsTheAddressFormsAndSavesIt) {
    TempDevice device("--board RDM");
    for (const char* given : {"02-7D-E3-1A-2B-3C", "02:7d:e3:00:00:01", "A1B2C3", "0a0b0c"}) {
        SCOPED_TRACE(given);
        size_t saves = kxtest::registrySaves(device);
        CommandResult r = device.tool(std::string("set ") + given + " --format json");
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        nlohmann::json outcome = outcomeOf(r);
        std::string expected = outcome["address"];
        EXPECT_EQ(outcome["result"], "ok");
        EXPECT_EQ(outcome["live"], expected);
        EXPECT_EQ(outcome["saved"], expected);
        // The run's own events come first: the value Kestrix wrote.
        EXPECT_NE(r.out.find("\"event\":\"registry_set\""), std::string::npos) << r.out;
        // Each set adds exactly one registry save.
        EXPECT_EQ(kxtest::registrySaves(device), saves + 1);
        nlohmann::json found = liveAndSaved(device.folder());
        EXPECT_EQ(found["live"], expected);
        EXPECT_EQ(found["saved"], expected);
        // The expected address has the form "02-7D-E3-XX-XX-XX". substr(9) drops the nine
        // characters "02-7D-E3-", and removing the dashes turns "1A-2B-3C" into "1A2B3C", the six
        // digits the last-entry file must hold.
        std::string digits = expected.substr(9);
        digits.erase(std::remove(digits.begin(), digits.end(), '-'), digits.end());
        EXPECT_EQ(found["last_entry"], digits);
    }
}

// Rejected inputs: a wrong first or third octet, five or eight digits, five octets, mixed
// separators, a non-hex letter, a trailing dash, a leading space, and an empty argument. The last
// two are quoted so they survive the command line. Each must fail with status 2, name ADDRESS on
// standard error, and print nothing on standard output.
TEST(Set, RefusesAMalformedAddressBeforeAnythingRuns) {
    TempDevice device;
    for (const char* given :
         {"00-7D-E3-1A-2B-3C", "02-7D-E4-1A-2B-3C", "1A2B3", "1A2B3C4D", "02-7D-E3-1A-2B",
          "02-7D-E3:1A:2B:3C", "1G2B3C", "02-7D-E3-1A-2B-3C-", "' 1A2B3C'", "''"}) {
        SCOPED_TRACE(given);
        CommandResult r = device.tool(std::string("set ") + given);
        EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
        EXPECT_NE(r.err.find("ADDRESS"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // After all the refusals, nothing was saved, no last-entry file exists, and the live address
    // is still unset.
    EXPECT_EQ(kxtest::registrySaves(device), 0u);
    EXPECT_FALSE(std::filesystem::exists(device.lastEntryFile()));
    nlohmann::json found = liveAndSaved(device.folder());
    EXPECT_TRUE(found["live"].is_null());
}

// Three ways the set fails with status 3. An RDX board is refused, so nothing goes live. A missing
// SaveRegs.exe leaves the address live but unsaved. An injected reg-set fault stops it from going
// live. In every case nothing is saved.
TEST(Set, SaysWhyTheAddressDidNotTake) {
    struct Case {
        const char* name;
        const char* board;
        bool removeSaver;
        const char* environment;
        const char* reason; // part of the message
        bool live;          // whether the address is live afterwards
    } cases[] = {
        {"refused board", "RDX", false, "", "cannot set an RDX board", false},
        {"saving program missing", "2450", true, "", "SaveRegs.exe is missing", true},
        {"registry failure", "2410", false, "KESTRIX_FAULTS=reg-set", "did not take", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDevice device(std::string("--board ") + c.board);
        if (c.removeSaver) {
            std::filesystem::remove(device.root() / "Windows" / "SaveRegs.exe");
        }
        // The environment is put in front of the command, for example "KESTRIX_FAULTS=reg-set …".
        // An empty one leaves only a leading space.
        CommandResult r = kxtest::runCommand(
            std::string(c.environment) + " " +
            kxtest::shellQuote((kxtest::binDir() / "kestrix-device").string()) + " --device " +
            kxtest::shellQuote(device.folder().string()) + " set 1A2B3C --format json");
        EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        nlohmann::json outcome = outcomeOf(r);
        EXPECT_EQ(outcome["result"], "failed");
        EXPECT_EQ(outcome["exit"], 3);
        nlohmann::json found = liveAndSaved(device.folder());
        // 1A2B3C stands for 02-7D-E3-1A-2B-3C, and only the missing-saver case expects that
        // address to be live.
        EXPECT_EQ(found["live"] == "02-7D-E3-1A-2B-3C", c.live) << found;
        EXPECT_TRUE(found["saved"].is_null()) << found;
        EXPECT_EQ(kxtest::registrySaves(device), 0u);
    }
}

// A folder with devices for set --from, and the list file.
class DeviceList {
public:
    // Each DeviceList has its own temporary folder, removed with everything in it when the object
    // is destroyed. operator/ names paths inside it.
    DeviceList() : m_folder(kxtest::makeTempFolder()) {}
    ~DeviceList() { std::filesystem::remove_all(m_folder); }
    std::filesystem::path operator/(const std::string& name) const { return m_folder / name; }
    // Lays out a device with "init --board". Because this is a void helper, a failed ASSERT
    // returns only from the helper, not from the test.
    void layOut(const std::string& name, const std::string& board) const {
        CommandResult r = tool("--device " + kxtest::shellQuote((m_folder / name).string()) +
                               " init --board " + board);
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    // Rewrites list.csv on each call, so only the latest lines count.
    CommandResult setFrom(const std::string& lines) const {
        kxtest::writeFile(m_folder / "list.csv", lines);
        return tool("set --from " + kxtest::shellQuote((m_folder / "list.csv").string()));
    }
    // The tool runs with the folder as its working directory, so relative device names in the
    // list, such as "a" or "./a", resolve inside it.
    CommandResult tool(const std::string& arguments) const {
        return kxtest::runCommand(
            "cd " + kxtest::shellQuote(m_folder.string()) + " && " +
            kxtest::shellQuote((kxtest::binDir() / "kestrix-device").string()) + " " + arguments);
    }

private:
    std::filesystem::path m_folder;
};

// The list mixes a comment, a blank line, spaces around fields, the colon and six-digit forms, and
// device c, which was never laid out. The RDM board given for c lets set create it, so all three
// devices must end up set.
TEST(SetFrom, SetsEveryListedDevice) {
    DeviceList list;
    list.layOut("a", "2450");
    list.layOut("b", "2410");
    CommandResult r = list.setFrom("# panels of line 3\n"
                                   "a,02-7D-E3-00-00-01\n"
                                   "\n"
                                   "  b , 02:7d:e3:00:00:02 , 2410\n"
                                   "c,000003,RDM\n");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    struct Expected {
        const char* device;
        const char* board;
        const char* address;
    } expected[] = {{"a", "2450", "02-7D-E3-00-00-01"},
                    {"b", "2410", "02-7D-E3-00-00-02"},
                    {"c", "RDM", "02-7D-E3-00-00-03"}};
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.device);
        nlohmann::json found = liveAndSaved(list / e.device);
        EXPECT_EQ(found["board"], e.board);
        EXPECT_EQ(found["live"], e.address);
        EXPECT_EQ(found["saved"], e.address);
        std::string row = (list / e.device).string();
        // Each output line starts with the device path followed by a space, and must name the
        // board and the address and end in "ok".
        size_t at = r.out.find(row + " ");
        ASSERT_NE(at, std::string::npos) << r.out;
        std::string line = r.out.substr(at, r.out.find('\n', at) - at);
        EXPECT_NE(line.find(e.board), std::string::npos) << line;
        EXPECT_NE(line.find(e.address), std::string::npos) << line;
        EXPECT_EQ(line.substr(line.size() - 2), "ok") << line;
    }
}

// The RDX device fails and makes the whole list exit with 3. Device a, which comes before it,
// still keeps its saved address.
TEST(SetFrom, AFailedDeviceFailsTheList) {
    DeviceList list;
    list.layOut("a", "2450");
    list.layOut("x", "RDX");
    CommandResult r = list.setFrom("a,000001\nx,000002\n");
    EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
    EXPECT_NE(r.out.find("cannot set an RDX board"), std::string::npos) << r.out;
    EXPECT_EQ(liveAndSaved(list / "a")["saved"], "02-7D-E3-00-00-01");
}

TEST(SetFrom, ABadListRunsNothingAnywhere) {
    struct Case {
        const char* name;
        const char* badLine; // line 3 of the list
        const char* message;
    } cases[] = {
        {"one field", "b", "expected DEVICE_FOLDER,ADDRESS[,BOARD]"},
        {"four fields", "b,000009,2450,x", "expected DEVICE_FOLDER,ADDRESS[,BOARD]"},
        {"bad address", "b,00000G", "is not an address"},
        {"another prefix", "b,00-11-22-33-44-55", "does not begin with 02-7D-E3"},
        {"address twice", "b,000001", "given again (first on line 1)"},
        {"device twice", "./a,000009", "given again (first on line 1)"},
        {"board differs", "b,000009,RDM", "is a board 2410, not RDM"},
        {"unknown board", "new,000009,2460", "unknown board '2460'"},
        {"no device, no board", "missing,000009", "no emulated device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceList list;
        list.layOut("a", "2450");
        list.layOut("b", "2410");
        CommandResult r =
            list.setFrom(std::string("a,000001\nfresh,000002,RDM\n") + c.badLine + "\n");
        EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
        EXPECT_NE(r.err.find("list.csv:3: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(liveAndSaved(list / "a")["live"].is_null());
        EXPECT_FALSE(std::filesystem::exists(list / "fresh"));
        EXPECT_FALSE(std::filesystem::exists(list / "new"));
    }
}

} // namespace
