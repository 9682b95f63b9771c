// The last-entry file on the storage card: what a start shows for each kind
// of file, what closing writes, and what happens when the card fails.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "scripted_run.h"

using kxtest::ScriptRun;
using kxtest::TempDevice;

namespace {

const unsigned kStopIcon = 0x10;

namespace fs = std::filesystem;

// The names on the storage card, sorted.
std::vector<std::string> cardNames(const TempDevice& device) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(device.root() / "Storage Card")) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

fs::path onCard(const TempDevice& device, const std::string& name) {
    return device.root() / "Storage Card" / name;
}

// Types 1, A, 2, B, 3, C on the keypad, then closes.
const char* const kEnter1A2B3C = "click IDC_KEY_1\nclick IDC_KEY_A\nclick IDC_KEY_2\n"
                                 "click IDC_KEY_B\nclick IDC_KEY_3\nclick IDC_KEY_C\n"
                                 "command IDOK\n";

} // namespace

TEST(LastEntry, AStartShowsTheFileOnlyWhenItHoldsExactlySixCharacters) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* shown;
    } cases[] = {
        {"12 bytes", kxtest::utf16("1A2B3C"), "1A2B3C"},
        {"12 bytes ending in a zero unit", kxtest::utf16("12345") + std::string(2, '\0'), "000000"},
        {"14 bytes: six units and a zero one", kxtest::utf16("ABCDEF") + std::string(2, '\0'),
         "ABCDEF"},
        {"13 bytes ending in a zero byte", kxtest::utf16("123456") + std::string(1, '\0'),
         "123456"},
        {"13 bytes ending in a digit", kxtest::utf16("123456") + "7", "000000"},
        {"a byte-order mark in front", "\xff\xfe" + kxtest::utf16("123456"), "000000"},
        {"8-bit text", "1A2B3C", "000000"},
        {"lower case", kxtest::utf16("abcdef"), "abcdef"},
        {"not hexadecimal", kxtest::utf16("G1-?Z "), "G1-?Z "},
        {"five characters", kxtest::utf16("12345"), "000000"},
        {"seven characters", kxtest::utf16("1234567"), "000000"},
        {"empty", "", "000000"},
        {"a large file with six characters first",
         kxtest::utf16("9876AB") + std::string(2, '\0') + std::string(4 << 20, 'x'), "9876AB"},
        {"a large file without a zero unit", std::string(4 << 20, 'x'), "000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDevice device;
        kxtest::writeFile(device.lastEntryFile(), c.bytes);
        ScriptRun run = kxtest::runScript(device, "dump\ncommand IDCANCEL\n");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(kxtest::digits(run.lastDump()), c.shown);
        EXPECT_TRUE(run.eventsOf("messagebox").empty());
        EXPECT_EQ(kxtest::control(run.lastDump(), "IDC_DIGIT1")["font"]["points"], 22);
        // Closing writes the six digits shown, as 12 bytes.
        EXPECT_EQ(kxtest::readFile(device.lastEntryFile()), kxtest::utf16(c.shown));
    }
}

TEST(LastEntry, ClosingStoresTheDigitsShownAndTheNextStartShowsThem) {
    TempDevice device;
    ScriptRun first = kxtest::runScript(device, "click IDC_KEY_B\nclick IDC_KEY_E\nclick "
                                                "IDC_DIGIT6\nclick IDC_KEY_7\nclick IDC_CLOSE\n");
    ASSERT_EQ(first.exitCode, 0);
    EXPECT_EQ(kxtest::readFile(device.lastEntryFile()), kxtest::utf16("BE0007"));
    ScriptRun second = kxtest::runScript(device, "dump\n");
    EXPECT_EQ(kxtest::digits(second.lastDump()), "BE0007");
    // The restored digits keep the selection on the first digit.
    ScriptRun third = kxtest::runScript(device, "click IDC_KEY_1\ndump\n");
    EXPECT_EQ(kxtest::digits(third.lastDump()), "1E0007");
}

TEST(LastEntry, WithoutACardTheDigitsAreZeroAndNothingIsShownOrWritten) {
    TempDevice device("--no-card");
    ScriptRun run = kxtest::runScript(device, "click IDC_KEY_5\ndump\ncommand IDOK\n");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(kxtest::digits(run.lastDump()), "500000");
    EXPECT_TRUE(run.eventsOf("messagebox").empty());
    EXPECT_FALSE(std::filesystem::exists(device.root() / "Storage Card"));
    EXPECT_EQ(run.eventsOf("exit").at(0)["result"], 1);
}

TEST(LastEntry, AWriteProtectedCardKeepsTheOldEntryWithoutAMessage) {
    TempDevice device;
    kxtest::writeFile(device.lastEntryFile(), kxtest::utf16("ABCDEF"));
    ScriptRun run = kxtest::runScript(device, "click IDC_KEY_1\ncommand IDOK\n",
                                      "KESTRIX_FAULTS='write-protect:Storage Card'");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(run.eventsOf("messagebox").empty());
    EXPECT_EQ(kxtest::readFile(device.lastEntryFile()), kxtest::utf16("ABCDEF"));
}

// A card that fills up while the entry is written: the class library
// reports the error, and the entry that was there survives.
TEST(LastEntry, AFullCardIsReportedAndKeepsTheOldEntry) {
    for (const char* fault : {"write-full", "write-short"}) {
        SCOPED_TRACE(fault);
        TempDevice device;
        kxtest::writeFile(device.lastEntryFile(), kxtest::utf16("ABCDEF"));
        ScriptRun run =
            kxtest::runScript(device, "click IDC_KEY_1\ncommand IDOK\n",
                              std::string("KESTRIX_FAULTS='") + fault + ":Storage Card'");
        ASSERT_EQ(run.exitCode, 3) << "a message box: " << run.err;
        auto boxes = run.eventsOf("messagebox");
        ASSERT_EQ(boxes.size(), 1u) << run.rawOut;
        EXPECT_EQ(boxes[0]["caption"], "Kestrix");
        EXPECT_EQ(boxes[0]["type"].get<unsigned>() & 0xF0, kStopIcon);
        // The box names the file the operator knows, not a helper file.
        std::string text = boxes[0]["text"];
        EXPECT_EQ(text.rfind("Storage Card\\LastMacSetEx.txt: ", 0), 0u) << text;
        EXPECT_EQ(kxtest::readFile(device.lastEntryFile()), kxtest::utf16("ABCDEF"));
        EXPECT_EQ(cardNames(device), std::vector<std::string>{"LastMacSetEx.txt"});
        EXPECT_EQ(run.eventsOf("exit").at(0)["result"], 1);
    }
}

// What a store cut short can leave on the card (the real file is replaced by
// deleting it and renaming a whole temporary file into its place), and a
// temporary file that another program holds: the start shows the old entry
// or the new one, and its close, on a good card or on one that is full,
// loses neither. A close that stores leaves the real file alone on the
// card; a temporary file held by another program stops the store, so that
// it is never taken for the entry, and the card stays as it was.
TEST(LastEntry, AStoreCutShortLosesNeitherTheOldEntryNorTheNewOne) {
    struct Case {
        const char* name;
        const char* real; // nullptr: missing
        std::vector<std::pair<std::string, std::string>> temporaries;
        const char* shown;
        std::vector<std::string> leftOnCard; // besides LastMacSetEx.txt
        const char* held = nullptr;          // a temporary name another program holds
    } cases[] = {
        {"cut between the delete and the rename",
         nullptr,
         {{".new", kxtest::utf16("ABCDEF")}},
         "ABCDEF",
         {}},
        {"cut before the delete", "111111", {{".new", kxtest::utf16("ABCDEF")}}, "111111", {}},
        {"cut while writing", "111111", {{".new", kxtest::utf16("AB")}}, "111111", {}},
        {"cut while writing the first entry",
         nullptr,
         {{".new", kxtest::utf16("AB")}},
         "000000",
         {}},
        {"the first temporary name taken by a folder",
         nullptr,
         {{".new/", ""}, {".new1", kxtest::utf16("ABCDEF")}},
         "ABCDEF",
         {"LastMacSetEx.txt.new"}},
        {"a stale temporary file held by another program",
         "111111",
         {{".new", kxtest::utf16("999999")}},
         "111111",
         {"LastMacSetEx.txt.new"},
         ".new"},
        {"the entry only in a temporary file held by another program",
         nullptr,
         {{".new", kxtest::utf16("ABCDEF")}},
         "ABCDEF",
         {"LastMacSetEx.txt.new"},
         ".new"},
    };
    for (const Case& c : cases) {
        for (bool fullCard : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (fullCard ? ", the card full" : ""));
            TempDevice device;
            if (c.real) {
                kxtest::writeFile(device.lastEntryFile(), kxtest::utf16(c.real));
            }
            for (const auto& [suffix, bytes] : c.temporaries) {
                if (suffix.back() == '/') {
                    fs::create_directories(onCard(device, "LastMacSetEx.txt" + suffix));
                } else {
                    kxtest::writeFile(onCard(device, "LastMacSetEx.txt" + suffix), bytes);
                }
            }
            std::vector<std::string> before = cardNames(device);
            // The advisory lock that a sharing open of another process holds.
            int other = -1;
            if (c.held) {
                other = ::open(onCard(device, std::string("LastMacSetEx.txt") + c.held).c_str(),
                               O_RDONLY | O_CLOEXEC);
                ASSERT_GE(other, 0);
                ASSERT_EQ(::flock(other, LOCK_SH | LOCK_NB), 0);
            }
            ScriptRun run =
                kxtest::runScript(device, "dump\ncommand IDOK\n",
                                  fullCard ? "KESTRIX_FAULTS='write-full:Storage Card'" : "");
            if (other >= 0) {
                ::close(other);
            }
            // A run that showed a message box (the full card's) exits 3.
            ASSERT_EQ(run.exitCode, fullCard && !c.held ? 3 : 0) << run.err;
            EXPECT_EQ(kxtest::digits(run.lastDump()), c.shown);
            // The store reaches its write, and a full card is reported,
            // unless a held file stopped it first.
            EXPECT_EQ(run.eventsOf("messagebox").size(), fullCard && !c.held ? 1u : 0u)
                << run.rawOut;
            if (c.held) {
                EXPECT_EQ(cardNames(device), before);
            } else if (!fullCard) {
                EXPECT_EQ(kxtest::readFile(device.lastEntryFile()), kxtest::utf16(c.shown));
                std::vector<std::string> expected = c.leftOnCard;
                expected.push_back("LastMacSetEx.txt");
                std::sort(expected.begin(), expected.end());
                EXPECT_EQ(cardNames(device), expected);
            }
            // Whatever the close did, the next start shows the same entry.
            ScriptRun next = kxtest::runScript(device, "dump\n");
            EXPECT_EQ(kxtest::digits(next.lastDump()), c.shown);
        }
    }
}

// Whatever stands at the temporary name is neither written through nor in
// the way: the entry is stored, and the obstacle is as it was.
TEST(LastEntry, WhatStandsAtTheTemporaryNameNeitherBlocksNorRedirectsTheStore) {
    struct Case {
        const char* name;
        void (*place)(const TempDevice&, const fs::path& at, const fs::path& outside);
        bool obstacleStays;
    } cases[] = {
        {"a folder",
         [](const TempDevice&, const fs::path& at, const fs::path&) {
             fs::create_directories(at / "inner");
         },
         true},
        {"a read-only file",
         [](const TempDevice&, const fs::path& at, const fs::path&) {
             kxtest::writeFile(at, "read-only");
             fs::permissions(at, fs::perms::owner_read);
         },
         true},
        {"a hard link to a file outside the device",
         [](const TempDevice&, const fs::path& at, const fs::path& outside) {
             fs::create_hard_link(outside, at);
         },
         false},
        {"a symbolic link to a file outside the device",
         [](const TempDevice&, const fs::path& at, const fs::path& outside) {
             fs::create_symlink(outside, at);
         },
         true},
        {"a symbolic link to another file of the device",
         [](const TempDevice& device, const fs::path& at, const fs::path&) {
             fs::create_symlink(device.root() / "Windows" / "SaveRegs.exe", at);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDevice device;
        kxtest::writeFile(device.lastEntryFile(), kxtest::utf16("111111"));
        fs::path outside = device.folder() / "outside.txt";
        kxtest::writeFile(outside, "outside");
        std::string saver = kxtest::readFile(device.root() / "Windows" / "SaveRegs.exe");
        fs::path at = onCard(device, "LastMacSetEx.txt.new");
        c.place(device, at, outside);

        ScriptRun run = kxtest::runScript(device, kEnter1A2B3C);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(run.eventsOf("messagebox").empty()) << run.rawOut;
        EXPECT_EQ(kxtest::readFile(device.lastEntryFile()), kxtest::utf16("1A2B3C"));
        EXPECT_EQ(kxtest::readFile(outside), "outside");
        EXPECT_EQ(kxtest::readFile(device.root() / "Windows" / "SaveRegs.exe"), saver);
        EXPECT_EQ(fs::exists(fs::symlink_status(at)), c.obstacleStays);
        std::vector<std::string> expected = {"LastMacSetEx.txt"};
        if (c.obstacleStays) {
            expected.push_back("LastMacSetEx.txt.new");
        }
        EXPECT_EQ(cardNames(device), expected);

        // The next start shows what was stored.
        EXPECT_EQ(kxtest::digits(kxtest::runScript(device, "dump\n").lastDump()), "1A2B3C");
    }
}

// On the target a file that another program holds open cannot be deleted,
// so it cannot be replaced: nothing is written, and nothing is shown.
TEST(LastEntry, AFileHeldByAnotherProgramKeepsTheOldEntryWithoutAMessage) {
    TempDevice device;
    kxtest::writeFile(device.lastEntryFile(), kxtest::utf16("111111"));
    // The advisory lock that a sharing open of another process holds.
    int other = ::open(device.lastEntryFile().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_SH | LOCK_NB), 0);
    ScriptRun run = kxtest::runScript(device, kEnter1A2B3C);
    ::close(other);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(run.eventsOf("messagebox").empty()) << run.rawOut;
    EXPECT_EQ(kxtest::readFile(device.lastEntryFile()), kxtest::utf16("111111"));
    EXPECT_EQ(cardNames(device), std::vector<std::string>{"LastMacSetEx.txt"});
}

// The file keeps the name it was made with, as a file written in place would.
TEST(LastEntry, TheFileKeepsTheCaseOfItsName) {
    TempDevice device;
    kxtest::writeFile(onCard(device, "lastmacsetex.TXT"), kxtest::utf16("111111"));
    ScriptRun run = kxtest::runScript(device, std::string("dump\n") + kEnter1A2B3C);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(kxtest::digits(run.lastDump()), "111111");
    EXPECT_EQ(cardNames(device), std::vector<std::string>{"lastmacsetex.TXT"});
    EXPECT_EQ(kxtest::readFile(onCard(device, "lastmacsetex.TXT")), kxtest::utf16("1A2B3C"));
}

// A read that fails after the open is reported, and the rest of the
// dialog's start is skipped: the title stays the template's.
TEST(LastEntry, AReadErrorIsReportedAndEndsTheStartSteps) {
    TempDevice device;
    kxtest::writeFile(device.lastEntryFile(), kxtest::utf16("ABCDEF"));
    ScriptRun run = kxtest::runScript(device, "dump\n", "KESTRIX_FAULTS='read-error:Storage Card'");
    ASSERT_EQ(run.exitCode, 3) << "a message box: " << run.err;
    auto boxes = run.eventsOf("messagebox");
    ASSERT_EQ(boxes.size(), 1u) << run.rawOut;
    EXPECT_EQ(boxes[0]["type"].get<unsigned>() & 0xF0, kStopIcon);
    EXPECT_EQ(run.lastDump()["title"], "Kestrix");
    EXPECT_EQ(kxtest::digits(run.lastDump()), "000000");
    // Steps before the read did run: the fonts and the label.
    EXPECT_EQ(kxtest::points(run.lastDump(), "IDC_DIGIT1"), 22);
}
