// One table of exit statuses for every command of kestrix-device: what
// each status means is printed by --help, and every command keeps to it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/exit_status.h"
#include "scripted_run.h"

using kxtest::CommandResult;
using kxtest::TempDevice;

namespace {

namespace fs = std::filesystem;

std::string deviceTool() {
    return kxtest::shellQuote((kxtest::binDir() / "kestrix-device").string());
}

// Every file below the folder, for "nothing was made here".
std::vector<std::string> entriesBelow(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        out.push_back(fs::relative(entry.path(), folder).string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(ExitStatus, EveryCommandKeepsToTheOneTable) {
    TempDevice device;
    TempDevice rdx("--board RDX");
    TempDevice damaged;
    {
        std::ofstream junk(damaged.folder() / "registry.db", std::ios::trunc);
        junk << "this is not a registry";
    }
    const fs::path scratch = device.folder().parent_path();
    const fs::path missing = scratch / "missing";
    const fs::path notDevice = scratch / "not-a-device";
    fs::create_directories(notDevice / "root");
    kxtest::writeFile(scratch / "save.txt", "click IDC_KEY_1\nclick IDC_SAVE\nclick IDC_CLOSE\n");
    kxtest::writeFile(scratch / "typo.txt", "click IDC_KEY_1\nclick IDC_KEY_O\nclick IDC_SAVE\n");
    kxtest::writeFile(scratch / "good.reg",
                      "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\A]\n");
    auto on = [](const fs::path& folder) { return "--device " + kxtest::shellQuote(folder); };
    const std::string save = kxtest::shellQuote(scratch / "save.txt");

    struct Case {
        const char* name;
        std::string arguments; // after the tool; the input is empty
        int status;
    } cases[] = {
        // 0: done
        {"help", "--help", kx::kExitDone},
        {"version", "--version", kx::kExitDone},
        {"init", on(scratch / "new") + " init --board RDM", kx::kExitDone},
        {"info", on(device.folder()) + " info", kx::kExitDone},
        {"run", on(device.folder()) + " run --script " + save, kx::kExitDone},
        {"run --check", on(device.folder()) + " run --check --script " + save, kx::kExitDone},
        {"reg export", on(device.folder()) + " reg export", kx::kExitDone},
        {"reg import",
         on(device.folder()) + " reg import " + kxtest::shellQuote(scratch / "good.reg"),
         kx::kExitDone},
        {"reg saves", on(device.folder()) + " reg saves", kx::kExitDone},
        {"reboot", on(device.folder()) + " reboot", kx::kExitDone},
        // 1: failed
        {"info on a damaged device", on(damaged.folder()) + " info", kx::kExitFailed},
        {"reg export of a damaged device", on(damaged.folder()) + " reg export", kx::kExitFailed},
        // 2: given wrongly
        {"no command", "", kx::kExitUsage},
        {"unknown command", "frob", kx::kExitUsage},
        {"unknown option", "--frob info", kx::kExitUsage},
        {"empty --device", "--device '' info", kx::kExitUsage},
        {"empty KESTRIX_DEVICE", "info", kx::kExitUsage}, // see below
        {"bad board", on(scratch / "bad-board") + " init --board 2460", kx::kExitUsage},
        {"bad option value", on(device.folder()) + " reg export --encoding latin1", kx::kExitUsage},
        {"reg import of a folder",
         on(device.folder()) + " reg import " + kxtest::shellQuote(scratch), kx::kExitUsage},
        {"a script with a bad line",
         on(device.folder()) + " run --script " + kxtest::shellQuote(scratch / "typo.txt"),
         kx::kExitUsage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string prefix =
            std::string(c.name) == "empty KESTRIX_DEVICE" ? "KESTRIX_DEVICE= " : "";
        CommandResult r = kxtest::runCommand(prefix + deviceTool() + " " + c.arguments);
        EXPECT_EQ(r.exitCode, c.status) << r.err;
        if (c.status != kx::kExitDone) {
            EXPECT_FALSE(r.err.empty()) << "a failure says why";
        }
        EXPECT_EQ(r.err.find("basic_"), std::string::npos) << "the C++ library's words: " << r.err;
    }

    // No such device, and a folder that is no device: every command but
    // init says so with status 2, names the folder in its hint, and makes
    // nothing there.
    for (const fs::path& folder : {missing, notDevice}) {
        for (const char* command :
             {"info", "run", "reg export", "reg import x.reg", "reg saves", "reboot"}) {
            SCOPED_TRACE(folder.string() + " " + command);
            CommandResult r = kxtest::runCommand(deviceTool() + " " + on(folder) + " " + command);
            EXPECT_EQ(r.exitCode, kx::kExitUsage) << r.err;
            EXPECT_NE(r.err.find("kestrix-device --device '" + folder.string() + "' init"),
                      std::string::npos)
                << r.err;
        }
    }
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_EQ(entriesBelow(notDevice), std::vector<std::string>{"root"});

    // 3: the program showed a message box (each reports a refusal or a
    // failure): a board it cannot set, and a saving program that is missing.
    fs::remove(device.root() / "Windows" / "SaveRegs.exe");
    for (const TempDevice* on_ : {&rdx, &device}) {
        CommandResult r = on_->tool("run --script " + save);
        EXPECT_EQ(r.exitCode, kx::kExitMessageBox) << r.out << r.err;
    }
}

// --help prints the table as it is kept in the code, and run --help too.
TEST(ExitStatus, HelpPrintsTheTable) {
    std::string table = kx::exitStatusHelp();
    for (const char* arguments : {"--help", "run --help"}) {
        SCOPED_TRACE(arguments);
        CommandResult r = kxtest::runCommand(deviceTool() + " " + arguments);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_NE(r.out.find(table), std::string::npos) << r.out;
    }
}

// A run ends with a summary of what it did and its exit status.
TEST(ExitStatus, ARunEndsWithItsSummary) {
    struct Case {
        const char* name;
        const char* board;
        std::string script;
        int values, programs, boxes;
        nlohmann::json result;
        int status;
    } cases[] = {
        {"a Save", "", "click IDC_KEY_1\nclick IDC_SAVE\nclick IDC_CLOSE\n", 1, 1, 0, 1, 0},
        {"a board that cannot be set", "--board RDX", "click IDC_SAVE\n", 0, 0, 1, 2, 3},
        {"a line that failed", "", "click IDC_NOPE\nclick IDC_SAVE\n", 0, 0, 0, 2, 1},
        {"input that ends", "", "dump\n", 0, 0, 0, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDevice device(c.board);
        kxtest::ScriptRun run = kxtest::runScript(device, c.script);
        EXPECT_EQ(run.exitCode, c.status) << run.rawOut << run.err;
        ASSERT_FALSE(run.events.empty());
        nlohmann::json summary = run.events.back();
        EXPECT_EQ(summary["event"], "summary");
        EXPECT_EQ(summary["values_written"], c.values) << summary;
        EXPECT_EQ(summary["programs_started"], c.programs) << summary;
        EXPECT_EQ(summary["message_boxes"], c.boxes) << summary;
        EXPECT_EQ(summary["result"], c.result) << summary;
        EXPECT_EQ(summary["status"], c.status) << summary;
    }
}

} // namespace
