// kestrix-device reg diff: what a restart would undo, as a registry file
// that takes the saved registry to the live one; reg saves: the address
// each save kept.
#include <gtest/gtest.h>

#include "scripted_run.h"

using kxtest::CommandResult;
using kxtest::TempDevice;

namespace {

void importFile(const TempDevice& device, const std::string& body, const std::string& flags = "") {
    std::filesystem::path file = device.folder().parent_path() / "changes.reg";
    kxtest::writeFile(file, "Windows Registry Editor Version 5.00\n\n" + body);
    CommandResult r = device.tool("reg import " + flags + " " + kxtest::shellQuote(file.string()));
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

std::string exported(const TempDevice& device) {
    CommandResult r = device.tool("reg export");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

TEST(RegDiff, EmptyWhenLiveAndSavedAgree) {
    TempDevice device;
    CommandResult r = device.tool("reg diff");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
}

TEST(RegDiff, ImportedIntoTheSavedRegistryGivesTheLiveOne) {
    TempDevice device("--board RDM");
    importFile(
        device,
        "[HKEY_LOCAL_MACHINE\\Comm\\EMACB1\\Parms]\n\"NetworkAddress\"=\"02-7D-E3-00-00-01\"\n"
        "\"Speed\"=dword:00000064\n\"Gone\"=\"soon\"\n\n"
        "[HKEY_LOCAL_MACHINE\\Old\\Branch\\Leaf]\n\"x\"=\"1\"\n\n"
        "[HKEY_CURRENT_USER\\Kept]\n\"same\"=hex:01,02\n",
        "--save");
    importFile(
        device,
        "[HKEY_LOCAL_MACHINE\\Comm\\EMACB1\\Parms]\n"
        "\"NetworkAddress\"=\"02-7D-E3-00-00-02\"\n\"Gone\"=-\n\"New\"=hex(7):41,00,00,00,00,00\n\n"
        "[-HKEY_LOCAL_MACHINE\\Old\\Branch]\n\n"
        "[HKEY_LOCAL_MACHINE\\Fresh\\Sub]\n@=\"default\"\n");
    std::string live = exported(device);
    CommandResult diff = device.tool("reg diff");
    ASSERT_EQ(diff.exitCode, 0) << diff.err;
    EXPECT_NE(diff.out.find("[-HKEY_LOCAL_MACHINE\\Old\\Branch]\n"), std::string::npos) << diff.out;
    EXPECT_EQ(diff.out.find("[-HKEY_LOCAL_MACHINE\\Old\\Branch\\Leaf]"), std::string::npos)
        << "a deleted branch is deleted once, at its top\n"
        << diff.out;
    EXPECT_NE(diff.out.find("\"Gone\"=-\n"), std::string::npos) << diff.out;
    EXPECT_EQ(diff.out.find("Speed"), std::string::npos) << "unchanged values stay out\n"
                                                         << diff.out;
    EXPECT_EQ(diff.out.find("Kept"), std::string::npos) << diff.out;

    std::filesystem::path file = device.folder().parent_path() / "diff.reg";
    kxtest::writeFile(file, diff.out);
    ASSERT_EQ(device.tool("reboot").exitCode, 0);
    ASSERT_NE(exported(device), live);
    CommandResult applied = device.tool("reg import " + kxtest::shellQuote(file.string()));
    ASSERT_EQ(applied.exitCode, 0) << applied.err;
    EXPECT_EQ(exported(device), live);
    ASSERT_EQ(device.tool("reg import --save " + kxtest::shellQuote(file.string())).exitCode, 0);
    EXPECT_EQ(device.tool("reg diff").out, "");
}

TEST(RegSaves, ShowsTheAddressEachSaveKept) {
    TempDevice device("--board 2410");
    importFile(device, "[HKEY_LOCAL_MACHINE\\Drivers\\CS8900]\n\"MACADD\"=hex:02,7d,e3,00,00,01\n",
               "--save");
    importFile(device, "[HKEY_LOCAL_MACHINE\\Drivers\\CS8900]\n\"MACADD\"=hex:02,7d,e3,00,00\n",
               "--save");
    CommandResult r = device.tool("reg saves");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_TRUE(lines[0].ends_with("no driver address")) << lines[0];
    EXPECT_TRUE(lines[1].ends_with("  02-7D-E3-00-00-01")) << lines[1];
    EXPECT_NE(lines[2].find("MACADD unusable (MACADD holds 5 bytes, not 6)"), std::string::npos)
        << lines[2];
}

} // namespace
