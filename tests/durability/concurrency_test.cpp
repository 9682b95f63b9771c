// Several programs on one device at once: two Kestrix runs each saving many
// different addresses (each Save starting its own registry-saving program),
// a registry-file import going on meanwhile, and Kestrix opened and closed
// again and again. Every process ends normally, every save is recorded, the
// final address is one of those written, and no start ever finds the last
// entry missing or shows 000000.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "scripted_run.h"

namespace {

using kxtest::ScriptRun;
using kxtest::TempDevice;

constexpr int kSavesEach = 40;
constexpr int kImports = 40;

// The i-th address of a saver: its letter and five hexadecimal digits.
std::string addressOf(char saver, int i) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%c%05X", saver, i);
    return digits;
}

TEST(ConcurrentRuns, SaversAnImportAndRestartsLoseNothing) {
    TempDevice device("--board 2450");
    ScriptRun setup = kxtest::runScript(device, kxtest::typing("111111") + "click IDC_SAVE\n");
    ASSERT_EQ(setup.exitCode, 0) << setup.err;

    std::set<std::string> written = {"111111"};
    for (char saver : {'A', 'B'}) {
        for (int i = 1; i <= kSavesEach; ++i) {
            written.insert(addressOf(saver, i));
        }
    }
    kxtest::writeFile(device.folder().parent_path() / "import.reg",
                      "Windows Registry Editor Version 5.00\n\n"
                      "[HKEY_LOCAL_MACHINE\\Comm\\SMSC91181]\n\"Imported\"=dword:00000001\n\n"
                      "[HKEY_LOCAL_MACHINE\\Comm\\Other]\n\"Value\"=\"text\"\n");

    // Each saver starts Kestrix, enters an address, saves and closes, again
    // and again, so that its stores of the last entry meet the others'.
    std::atomic<int> saversRunning{2};
    std::vector<ScriptRun> saverRuns[2];
    std::vector<std::thread> threads;
    for (char saver : {'A', 'B'}) {
        threads.emplace_back([&, saver] {
            for (int i = 1; i <= kSavesEach; ++i) {
                saverRuns[saver - 'A'].push_back(
                    kxtest::runScript(device, kxtest::typing(addressOf(saver, i)) +
                                                  "click IDC_SAVE\ncommand IDOK\n"));
            }
            --saversRunning;
        });
    }
    std::vector<kxtest::CommandResult> imports;
    threads.emplace_back([&] {
        std::string file = (device.folder().parent_path() / "import.reg").string();
        for (int i = 0; i < kImports; ++i) {
            imports.push_back(device.tool("reg import " + kxtest::shellQuote(file)));
        }
    });
    std::vector<ScriptRun> restarts;
    threads.emplace_back([&] {
        while (saversRunning > 0 || restarts.size() < 5) {
            restarts.push_back(kxtest::runScript(device, "dump\ncommand IDOK\n"));
        }
    });
    for (std::thread& t : threads) {
        t.join();
    }

    for (const auto& runs : saverRuns) {
        for (const ScriptRun& run : runs) {
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(run.eventsOf("launch").size(), 1u) << run.err;
            EXPECT_TRUE(run.eventsOf("messagebox").empty()) << run.rawOut;
        }
    }
    for (const kxtest::CommandResult& result : imports) {
        EXPECT_EQ(result.exitCode, 0) << result.err;
    }
    for (size_t i = 0; i < restarts.size(); ++i) {
        SCOPED_TRACE("start " + std::to_string(i + 1) + " of " + std::to_string(restarts.size()));
        const ScriptRun& run = restarts[i];
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(run.eventsOf("messagebox").empty()) << run.rawOut;
        EXPECT_TRUE(written.count(kxtest::digits(run.lastDump())))
            << "the start showed " << kxtest::digits(run.lastDump());
    }

    // Every registry-saving program ran to its end and recorded its save.
    size_t expected = 1 + 2 * kSavesEach;
    EXPECT_TRUE(kxtest::waitForRegistrySaves(device, expected));
    EXPECT_EQ(kxtest::registrySaves(device), expected);

    std::string entry = kxtest::readFile(device.lastEntryFile());
    bool known = false;
    for (const std::string& address : written) {
        known = known || entry == kxtest::utf16(address);
    }
    EXPECT_TRUE(known) << "last entry: " << entry;
    EXPECT_NE(
        device.tool("reg export 'HKLM\\Comm\\SMSC91181'").out.find("\"Imported\"=dword:00000001"),
        std::string::npos);
    for (const char* when : {"before", "after"}) {
        SCOPED_TRACE(std::string(when) + " a reboot");
        if (std::string(when) == "after") {
            ASSERT_EQ(device.tool("reboot").exitCode, 0);
        }
        std::string exported = device.tool("reg export 'HKLM\\Comm\\SMSC91181'").out;
        size_t at = exported.find("\"MACADD\"=hex:02,7d,e3,");
        ASSERT_NE(at, std::string::npos) << exported;
        std::string bytes = exported.substr(at + 22, 8);
        std::string digits;
        for (char c : bytes) {
            if (c != ',') {
                digits += char(std::toupper(static_cast<unsigned char>(c)));
            }
        }
        EXPECT_TRUE(written.count(digits)) << exported;
    }
}

} // namespace
