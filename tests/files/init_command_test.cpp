// kestrix-device init, run as a user runs it.
#include <gtest/gtest.h>

#include <vector>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "command_run.h"
#include "temp_device.h"

namespace {

namespace fs = std::filesystem;

using ToolRun = kxtest::CommandResult;

// Runs the tool with the arguments, and with environment assignments in
// front (shell syntax). The device folder is always given by the caller, so
// no test touches the user's default device.
ToolRun runTool(const std::string& arguments, const std::string& environment = "") {
    return kxtest::runCommand(environment +
                              kxtest::shellQuote((kxtest::binDir() / "kestrix-device").string()) +
                              " " + arguments);
}

int lineCount(const std::string& text) {
    int lines = 0;
    for (char c : text) {
        lines += c == '\n';
    }
    return lines;
}

TEST(InitCommand, LaysOutRefusesAndReplaces) {
    kxtest::TempDevice scratch{kxtest::kBare};
    fs::path device = scratch.folder() / "panel";
    std::string deviceOption = "--device '" + device.string() + "' ";

    ToolRun first = runTool(deviceOption + "init --board RDM");
    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(lineCount(first.out), 1) << first.out;
    EXPECT_NE(first.out.find("RDM"), std::string::npos) << first.out;
    EXPECT_TRUE(fs::exists(device / "root" / "Windows" / "TouchCalibrate1.exe"));
    EXPECT_TRUE(fs::is_directory(device / "root" / "Storage Card"));
    std::ofstream(device / "root" / "Storage Card" / "LastMacSetEx.txt") << "kept";

    ToolRun again = runTool(deviceOption + "init --board 2410");
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("--force"), std::string::npos) << again.err;
    EXPECT_EQ(again.out, "");
    EXPECT_TRUE(fs::exists(device / "root" / "Storage Card" / "LastMacSetEx.txt"));
    EXPECT_FALSE(fs::exists(device / "root" / "Windows" / "windowsce.bmp"));

    ToolRun forced = runTool(deviceOption + "init --board 2410 --no-card --force");
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_TRUE(fs::exists(device / "root" / "Windows" / "windowsce.bmp"));
    EXPECT_FALSE(fs::exists(device / "root" / "Windows" / "TouchCalibrate1.exe"));
    EXPECT_FALSE(fs::exists(device / "root" / "Storage Card"));
}

TEST(InitCommand, DefaultsToA2450DeviceNamedByTheEnvironment) {
    kxtest::TempDevice scratch{kxtest::kBare};
    fs::path device = scratch.folder() / "panel";
    ToolRun run = runTool("init", "KESTRIX_DEVICE='" + device.string() + "' ");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fs::is_directory(device / "root" / "Windows"));
    EXPECT_TRUE(fs::is_directory(device / "root" / "Storage Card"));
    // A 2450 board has no marker: its Windows folder holds only the
    // registry-saving program.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(device / "root" / "Windows")) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"SaveRegs.exe"});
}

TEST(InitCommand, ExplainsBadBoardsAndItsOptions) {
    kxtest::TempDevice scratch{kxtest::kBare};
    fs::path device = scratch.folder() / "panel";
    ToolRun bad = runTool("--device '" + device.string() + "' init --board rdm");
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("unknown board \"rdm\""), std::string::npos) << bad.err;
    EXPECT_FALSE(fs::exists(device));

    ToolRun help = runTool("init --help");
    EXPECT_EQ(help.exitCode, 0);
    for (const char* expected : {"--board", "--no-card", "--force", "2410", "2450", "RDM", "RDX",
                                 "windowsce.bmp", "Storage Card"}) {
        EXPECT_NE(help.out.find(expected), std::string::npos) << expected;
    }
}

} // namespace

namespace {

// --force replaces a device, never someone's folder: a folder that holds no
// registry and other files is refused and left as it was; an empty --device
// (an unset variable in a script) is refused before the default device is
// touched.
TEST(InitCommand, ForceReplacesOnlyADevice) {
    kxtest::TempDevice scratch{kxtest::kBare};
    fs::path home = scratch.folder() / "home";
    fs::path folder = scratch.folder() / "documents";
    fs::create_directories(folder / "root");
    std::ofstream(folder / "notes.txt") << "mine";
    std::string env = "HOME='" + home.string() + "' ";

    ToolRun refused = runTool("--device '" + folder.string() + "' init --force", env);
    EXPECT_EQ(refused.exitCode, 2) << refused.err;
    EXPECT_NE(refused.err.find("notes.txt"), std::string::npos) << refused.err;
    EXPECT_TRUE(fs::exists(folder / "notes.txt"));
    EXPECT_TRUE(fs::is_empty(folder / "root"));
    EXPECT_FALSE(fs::exists(folder / "registry.db"));

    for (const char* how : {"--device '' init --force", "init --force"}) {
        SCOPED_TRACE(how);
        ToolRun empty = runTool(how, env + "KESTRIX_DEVICE= ");
        EXPECT_EQ(empty.exitCode, 2) << empty.err;
        EXPECT_FALSE(fs::exists(home)) << "the default device was not made";
    }

    // What is left of a device (its registry lost) may be laid out anew;
    // an empty folder too.
    fs::path remains = scratch.folder() / "remains";
    fs::create_directories(remains / "root" / "Windows");
    fs::create_directories(remains / "objects");
    fs::path empty = scratch.folder() / "empty";
    fs::create_directories(empty);
    for (const fs::path& target : {remains, empty}) {
        ToolRun forced = runTool("--device '" + target.string() + "' init --force", env);
        EXPECT_EQ(forced.exitCode, 0) << forced.err;
        EXPECT_TRUE(fs::exists(target / "registry.db"));
    }
}

} // namespace
