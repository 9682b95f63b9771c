// The exit status of kestrix-device run, which CI jobs rely on, and how the
// script file and its bytes are taken.
#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <windows.h>

#include "child_process.h"
#include "common/device.h"
#include "scripted_run.h"
#include "wait_for.h"

using kxtest::CommandResult;
using kxtest::TempDevice;

namespace {

std::string tool() {
    return kxtest::shellQuote((kxtest::binDir() / "kestrix-device").string());
}

struct ToolRun {
    CommandResult result;
    std::vector<nlohmann::json> events;
};

ToolRun runWith(const TempDevice& device, const std::string& arguments, const std::string& input) {
    ToolRun run;
    run.result = device.tool("run --format json " + arguments, input);
    std::istringstream lines(run.result.out);
    std::string line;
    while (std::getline(lines, line)) {
        run.events.push_back(nlohmann::json::parse(line));
    }
    return run;
}

std::vector<nlohmann::json> ofKind(const ToolRun& run, const std::string& kind) {
    std::vector<nlohmann::json> out;
    for (const auto& e : run.events) {
        if (e["event"] == kind) {
            out.push_back(e);
        }
    }
    return out;
}

TEST(RunExit, StatusTellsWhetherEveryLineRanOrTheRunCouldNotStart) {
    TempDevice device;
    const std::filesystem::path scratch = device.folder().parent_path();
    kxtest::writeFile(scratch / "good.txt", "click IDC_KEY_1\ndump\nclick IDC_CLOSE\n");
    kxtest::writeFile(scratch / "broken.txt", "click IDC_KEY_1\nclick IDC_KEY_G\nclick IDC_KEY_2\n"
                                              "dump\n");
    kxtest::writeFile(scratch / "utf16.txt", std::string("\xff\xfe"
                                                         "d\0u\0m\0p\0",
                                                         10));
    kxtest::writeFile(scratch / "utf16-no-mark.txt", std::string("d\0u\0m\0p\0\n\0", 10));
    std::filesystem::create_directories(scratch / "folder");
    struct Case {
        const char* name;
        std::string arguments;
        int status;
        const char* message; // on standard error; null: none expected
    } cases[] = {
        {"every line ran", "--script " + (scratch / "good.txt").string(), 0, nullptr},
        {"a line failed", "--keep-going --script " + (scratch / "broken.txt").string(), 1, nullptr},
        {"a script with a bad line", "--script " + (scratch / "broken.txt").string(), 2,
         "nothing was run"},
        {"a folder as the script", "--script " + (scratch / "folder").string(), 2, "a folder"},
        {"no such script", "--script " + (scratch / "none.txt").string(), 2, "cannot read"},
        {"a UTF-16 script", "--script " + (scratch / "utf16.txt").string(), 2, "UTF-16"},
        {"UTF-16 without a mark", "--script " + (scratch / "utf16-no-mark.txt").string(), 2,
         "UTF-16"},
        {"an unknown option", "--scirpt x", 2, "--scirpt"},
        {"an unknown format", "--format yaml", 2, "yaml"},
        {"a bad line limit", "--line-timeout soon", 2, "soon"},
        {"a recording without the window", "--record " + (scratch / "taps.txt").string(), 2,
         "--record"},
        {"a recording of a script",
         "--window --record " + (scratch / "taps.txt").string() + " --script " +
             (scratch / "good.txt").string(),
         2, "--record"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string before = kxtest::readFile(device.lastEntryFile());
        ToolRun run = runWith(device, c.arguments, "");
        EXPECT_EQ(run.result.exitCode, c.status) << run.result.err;
        if (c.message) {
            EXPECT_NE(run.result.err.find(c.message), std::string::npos) << run.result.err;
        }
        if (c.status == 2) {
            EXPECT_TRUE(run.events.empty() || run.events.back()["event"] == "summary")
                << "nothing ran: " << run.result.out;
            EXPECT_TRUE(ofKind(run, "exit").empty()) << "nothing ran: " << run.result.out;
            EXPECT_EQ(kxtest::readFile(device.lastEntryFile()), before) << "nothing changed";
        }
    }
    EXPECT_FALSE(std::filesystem::exists(scratch / "taps.txt")) << "a refused recording";
    // No such device is a usage error too, and makes none.
    CommandResult none = kxtest::runCommand(
        tool() + " --device " + kxtest::shellQuote((scratch / "none").string()) + " run", "dump\n");
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_FALSE(std::filesystem::exists(scratch / "none"));
}

// A failed line is an error event with its number, and with --keep-going
// the lines after it still run.
TEST(RunExit, AFailedLineIsReportedAndTheRunGoesOn) {
    TempDevice device;
    ToolRun run = runWith(device, "--keep-going",
                          "click IDC_KEY_1\nclick IDC_KEY_G\nclick IDC_KEY_2\ndump\n");
    EXPECT_EQ(run.result.exitCode, 1);
    auto errors = ofKind(run, "error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]["line"], 2);
    EXPECT_EQ(errors[0]["message"], "IDC_KEY_G: no such control; did you mean IDC_KEY_6?");
    EXPECT_EQ(kxtest::digits(ofKind(run, "dump").at(0)), "120000");
    EXPECT_EQ(ofKind(run, "exit").size(), 1u);
    EXPECT_EQ(run.events.back()["event"], "summary");

    // Lines after the dialog ended were not carried out: that fails too.
    ToolRun late = runWith(device, "", "click IDC_CLOSE\nclick IDC_KEY_1\n# a comment\n");
    EXPECT_EQ(late.result.exitCode, 1);
    ASSERT_EQ(ofKind(late, "error").size(), 1u);
    EXPECT_EQ(ofKind(late, "error")[0]["line"], 2);
}

TEST(RunExit, AByteOrderMarkIsTakenAndBadBytesAreNamedByLineAndColumn) {
    struct Case {
        const char* name;
        std::string script;
        int status;
        int line;   // of the error; 0: none
        int column; // of the error
    } cases[] = {
        {"UTF-8 byte-order mark",
         "\xEF\xBB\xBF"
         "click IDC_KEY_7\ndump\n",
         0, 0, 0},
        {"a Latin-1 byte", "dump\nclick IDC_KEY_\xE9\ndump\n", 1, 2, 15},
        {"a byte after a UTF-8 letter", "# ok\nclick \xC3\xA9\xFF\n", 1, 2, 8},
        {"a control character", "dump\ndu\x1bmp\n", 1, 2, 3},
        {"a CR line end", "click IDC_KEY_7\r\ndump\r\n", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDevice device;
        ToolRun run = runWith(device, "", c.script);
        EXPECT_EQ(run.result.exitCode, c.status) << run.result.out;
        auto errors = ofKind(run, "error");
        if (c.line == 0) {
            EXPECT_TRUE(errors.empty()) << run.result.out;
            EXPECT_EQ(kxtest::digits(ofKind(run, "dump").at(0)), "700000");
            continue;
        }
        ASSERT_EQ(errors.size(), 1u) << run.result.out;
        EXPECT_EQ(errors[0]["line"], c.line);
        EXPECT_EQ(errors[0]["column"], c.column);
    }
}

// A hang and a crash never end with status 0.
TEST(RunExit, AHangOrACrashIsNeverSuccess) {
    TempDevice device;
    // The hang: Close waits for the last-entry file's turn, which another
    // program of the device holds; that wait takes its full five seconds on
    // any build, so the one-second limit always strikes first.
    kxtest::ChildProcess hung(
        {(kxtest::binDir() / "kestrix-device").string(), "--device", device.folder().string(),
         "run", "--format", "json", "--line-timeout", "1"},
        {}, device.folder().parent_path() / "hung.err", kxtest::ChildProcess::Input::Pipe);
    ASSERT_TRUE(hung.writeInput("dump\n"));
    std::optional<std::string> line;
    while ((line = hung.readLine(std::chrono::seconds(60))) &&
           line->find("\"dump\"") == std::string::npos) {
    }
    ASSERT_TRUE(line) << "no dump came";
    kx::setCurrentDevice(device.folder());
    HANDLE turn = CreateMutexW(nullptr, FALSE, u"Kestrix LastMacSetEx.txt");
    ASSERT_NE(turn, nullptr);
    ASSERT_EQ(WaitForSingleObject(turn, INFINITE), WAIT_OBJECT_0);
    ASSERT_TRUE(hung.writeInput("command IDOK\n"));
    EXPECT_EQ(hung.waitExit(std::chrono::seconds(60)), 1);
    ReleaseMutex(turn);
    CloseHandle(turn);
    while (hung.readLine(std::chrono::milliseconds(0))) {
    }
    std::vector<nlohmann::json> errors;
    for (const std::string& line : hung.lines()) {
        nlohmann::json event = nlohmann::json::parse(line);
        if (event["event"] == "error") {
            errors.push_back(event);
        }
    }
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]["line"], 2);
    EXPECT_NE(errors[0]["message"].get<std::string>().find("did not finish within 1 s"),
              std::string::npos);
    // The stopped run still ends its stream with the summary, and says the
    // status it ends with.
    nlohmann::json last = nlohmann::json::parse(hung.lines().back());
    EXPECT_EQ(last["event"], "summary");
    EXPECT_EQ(last["status"], 1);
    EXPECT_TRUE(last["result"].is_null());

    // A run killed while it waits for input: its status is the signal's.
    kxtest::ChildProcess waiting({(kxtest::binDir() / "kestrix-device").string(), "--device",
                                  device.folder().string(), "run", "--format", "json"},
                                 {}, device.folder().parent_path() / "waiting.err",
                                 kxtest::ChildProcess::Input::Pipe);
    ASSERT_TRUE(waiting.writeInput("dump\n"));
    ASSERT_TRUE(waiting.readLine(std::chrono::seconds(60))) << "no dump came";
    kill(waiting.pid(), SIGABRT);
    EXPECT_EQ(waiting.waitExit(std::chrono::seconds(60)), 134) << "128 + SIGABRT";
}

// The registry-saving program is started and not awaited, so the dialog
// cannot see it fail; the run reports it when the attempt has ended before
// the run does, and does not end with success.
TEST(RunExit, ASaveThatFailsBehindTheDialogEndsTheRunFailed) {
    TempDevice device;
    // A save whose own record cannot be written fails as a whole, while the
    // record of a failed attempt still goes in.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((device.folder() / "registry.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(db,
                     "CREATE TRIGGER refuse_saves BEFORE INSERT ON save_runs "
                     "WHEN NEW.failure IS NULL BEGIN SELECT RAISE(ABORT, 'no room left'); END",
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);

    kxtest::ChildProcess run({(kxtest::binDir() / "kestrix-device").string(), "--device",
                              device.folder().string(), "run", "--format", "json"},
                             {}, device.folder().parent_path() / "run.err",
                             kxtest::ChildProcess::Input::Pipe);
    ASSERT_TRUE(run.writeInput("click IDC_KEY_1\nclick IDC_SAVE\n"));
    std::optional<std::string> line;
    while ((line = run.readLine(std::chrono::seconds(60))) &&
           line->find("\"launch\"") == std::string::npos) {
    }
    ASSERT_TRUE(line) << "the Save started nothing";
    // The launch is reported before the start; a dump after it comes once
    // the registry-saving program runs.
    ASSERT_TRUE(run.writeInput("dump\n"));
    while ((line = run.readLine(std::chrono::seconds(60))) &&
           line->find("\"dump\"") == std::string::npos) {
    }
    ASSERT_TRUE(line) << "no dump came";
    ASSERT_TRUE(kxtest::waitForProgramToEnd(device.root() / "Windows" / "SaveRegs.exe"));
    run.closeInput();
    EXPECT_EQ(run.waitExit(std::chrono::seconds(60)), 1);
    while (run.readLine(std::chrono::milliseconds(0))) {
    }
    std::vector<nlohmann::json> failed;
    nlohmann::json last;
    for (const std::string& text : run.lines()) {
        last = nlohmann::json::parse(text);
        if (last["event"] == "save_failed") {
            failed.push_back(last);
        }
    }
    ASSERT_EQ(failed.size(), 1u) << kxtest::readFile(device.folder().parent_path() / "run.err");
    EXPECT_EQ(failed[0]["program"], "SaveRegs.exe");
    EXPECT_NE(failed[0]["cause"].get<std::string>().find("no room left"), std::string::npos);
    EXPECT_EQ(last["event"], "summary");
    EXPECT_EQ(last["status"], 1);
    // reg saves lists the same attempt as failed.
    CommandResult saves = device.tool("reg saves");
    EXPECT_NE(saves.out.find("FAILED"), std::string::npos) << saves.out;

    // A run whose Save went through ends well: the same run, the trigger gone.
    ASSERT_EQ(sqlite3_open((device.folder() / "registry.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DROP TRIGGER refuse_saves", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    ToolRun good = runWith(device, "", "click IDC_KEY_2\nclick IDC_SAVE\n");
    ASSERT_TRUE(kxtest::waitForProgramToEnd(device.root() / "Windows" / "SaveRegs.exe"));
    EXPECT_EQ(good.result.exitCode, 0) << good.result.err;
    EXPECT_TRUE(ofKind(good, "save_failed").empty());
}

} // namespace
