// ShellExecuteEx: starting a program of the device as a separate process.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/event_sink.h"
#include "shell/command_line.h"
#include "temp_device.h"
#include "wait_for.h"

namespace {

namespace fs = std::filesystem;

// A request as the program makes it: cbSize 60, fMask 1, SW_SHOW, the rest 0.
SHELLEXECUTEINFO request(const char16_t* file, const char16_t* parameters) {
    // Zero-initialising leaves lpVerb, lpDirectory, hwnd and hProcess null, so each test changes
    // only the fields it is about.
    SHELLEXECUTEINFO info = {};
    info.cbSize = SHELLEXECUTEINFO_TARGET_SIZE;
    info.fMask = 1;
    info.lpFile = file;
    info.lpParameters = parameters;
    info.nShow = 5;
    return info;
}

// What a start request that is expected to fail gave: its result, the last
// error, and what went to standard output (the events) and standard error.
struct FailedStart {
    BOOL started;
    DWORD error;
    std::string out;
    std::string err;
};

// The event stream as a run writes it: JSON lines on standard output.
void streamEvents() {
    kx::setEventSink(kx::makeStreamSink(stdout, kx::EventFormat::Json, false));
}

// Runs one start request with the JSON event sink on and both standard streams captured, so a test
// can check the events and that nothing reached standard error. SetLastError(0) before the call
// means any nonzero error afterwards was set by ShellExecuteEx. The sink is reset to null before
// returning, so later code does not stream events into its own output.
FailedStart startCapturing(SHELLEXECUTEINFO& info) {
    streamEvents();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    SetLastError(0);
    FailedStart result;
    result.started = ShellExecuteEx(&info);
    // Read straight after the call, so nothing else runs between the failure and the value the
    // test checks.
    result.error = GetLastError();
    result.err = testing::internal::GetCapturedStderr();
    result.out = testing::internal::GetCapturedStdout();
    kx::setEventSink(nullptr);
    return result;
}

// Writes the file into the device and, unless executable is false, gives its owner read, write and
// execute permission; the non-executable case lets a test offer a script that cannot be started
// directly.
fs::path addProgram(kxtest::TempDevice& device, const char* relative, const std::string& body,
                    bool executable = true) {
    fs::path p = device.addFile(relative, body);
    if (executable) {
        fs::permissions(p, fs::perms::owner_all);
    }
    return p;
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// This process's children, and how many of them are zombies.
struct Children {
    int alive = 0;
    int zombies = 0;
};

// Reads every /proc/<entry>/stat and counts the processes whose parent field equals this process's
// id. The command name in parentheses may itself hold spaces or ')', so parsing starts after the
// last ')', where the state letter and then the parent id follow. For example, "1234 (sh) S 999
// ..." gives state 'S' and parent 999. Entries that are not processes have no stat file, so
// getline fails and they are skipped.
Children children() {
    Children found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) {
            continue;
        }
        size_t close = line.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        long parent = 0;
        rest >> state >> parent;
        if (parent == long(::getpid())) {
            // A 'Z' state counts as a zombie, and any other state counts as alive.
            ++(state == 'Z' ? found.zombies : found.alive);
        }
    }
    return found;
}

// The script writes what it was started with, then waits for the test's
// word before it ends, so the test sees that ShellExecuteEx did not wait.
// Its process id goes to pid.txt.
std::string reportingScript(const fs::path& root) {
    // The script writes pid.txt and report.txt under a .tmp name first and then renames them, so a
    // test waiting for a file never reads it half written. The final loop checks for 'go' every 20
    // ms and touches 'finished' only after 'go' appears. All paths are single-quoted, so the root
    // must not contain a quote.
    return "#!/bin/sh\n"
           "echo $$ > '" +
           root.string() + "/pid.tmp' && mv '" + root.string() + "/pid.tmp' '" + root.string() +
           "/pid.txt'\n"
           "{ echo \"cwd=$(pwd -P)\"; echo \"device=$KESTRIX_DEVICE\"; echo \"argc=$#\";\n"
           "  for a in \"$@\"; do echo \"arg=$a\"; done; } > '" +
           root.string() + "/report.tmp'\n" + "mv '" + root.string() + "/report.tmp' '" +
           root.string() + "/report.txt'\n" + "while [ ! -e '" + root.string() +
           "/go' ]; do sleep 0.02; done\n" + "touch '" + root.string() + "/finished'\n";
}

// The file name differs in case and separators from the file on disk, so the lookup must ignore
// case and accept backslashes. The parameter text, with a quoted pair and a double blank, must
// reach the script as exactly three arguments.
TEST(ShellExecuteEx, StartsTheProgramWithoutWaitingOrLeavingAZombie) {
    kxtest::TempDevice device{kxtest::kBare};
    fs::path root = fs::canonical(device.root());
    addProgram(device, "Windows/SaveRegs.exe", reportingScript(root));

    SHELLEXECUTEINFO info = request(u"windows\\saveregs.EXE", u"-a \"two words\"  b");
    ASSERT_TRUE(ShellExecuteEx(&info)) << GetLastError();
    EXPECT_GT(reinterpret_cast<UINT_PTR>(info.hInstApp), 32u);
    EXPECT_EQ(info.hProcess, nullptr) << "only filled when asked for";

    // report.txt appears while the script is still held by the missing 'go' file, so an absent
    // 'finished' proves the call returned before the program ended.
    ASSERT_TRUE(kxtest::waitForFile(root / "report.txt"));
    EXPECT_FALSE(fs::exists(root / "finished")) << "the program runs on after the call";
    EXPECT_EQ(children().alive, 0) << "the program is not this process's child";
    // The program starts in the device root, sees the device folder in KESTRIX_DEVICE, and
    // receives the parameters split as splitParameters splits them.
    EXPECT_EQ(slurp(root / "report.txt"), "cwd=" + root.string() + "\n" +
                                              "device=" + fs::absolute(device.folder()).string() +
                                              "\n" + "argc=3\narg=-a\narg=two words\narg=b\n");

    // Releases the script and waits until its pid is gone, so the zombie count below is taken
    // after the program ended, even though nothing in the test waited on it.
    std::ofstream(root / "go").close();
    ASSERT_TRUE(kxtest::waitForFile(root / "finished"));
    ASSERT_TRUE(kxtest::waitForProcessEnd(pid_t(std::stol(slurp(root / "pid.txt")))));
    EXPECT_EQ(children().zombies, 0);
}

TEST(ShellExecuteEx, PassesNoArgumentsForAnEmptyParameterText) {
    kxtest::TempDevice device{kxtest::kBare};
    fs::path root = fs::canonical(device.root());
    addProgram(device, "Windows/SaveRegs.exe", reportingScript(root));
    // 'go' is created before the start, so the script finishes on its own.
    std::ofstream(root / "go").close();
    SHELLEXECUTEINFO info = request(u"Windows\\SaveRegs.exe", u"");
    ASSERT_TRUE(ShellExecuteEx(&info));
    ASSERT_TRUE(kxtest::waitForFile(root / "report.txt"));
    // An empty parameter text gives no arguments, not one empty argument.
    EXPECT_NE(slurp(root / "report.txt").find("argc=0\n"), std::string::npos);
    EXPECT_TRUE(kxtest::waitForFile(root / "finished"));
}

TEST(ShellExecuteEx, GivesAProcessHandleWhenAsked) {
    kxtest::TempDevice device{kxtest::kBare};
    addProgram(device, "run.sh", "#!/bin/sh\nexit 0\n");
    SHELLEXECUTEINFO info = request(u"\\run.sh", nullptr);
    info.cbSize = sizeof(SHELLEXECUTEINFO);
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    // A non-null value that the call must overwrite, so a test that passes cannot be relying on a
    // leftover field.
    info.hProcess = reinterpret_cast<HANDLE>(0xdeadbeef);
    ASSERT_TRUE(ShellExecuteEx(&info));
    ASSERT_NE(info.hProcess, nullptr);
    ASSERT_NE(info.hProcess, reinterpret_cast<HANDLE>(0xdeadbeef));
    EXPECT_TRUE(CloseHandle(info.hProcess));
    // The second close of the same handle must fail with ERROR_INVALID_HANDLE, which shows the
    // first close really released it.
    EXPECT_FALSE(CloseHandle(info.hProcess));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

// The events a run wrote, one JSON object a line.
std::vector<nlohmann::json> eventsIn(const std::string& out) {
    std::vector<nlohmann::json> events;
    std::istringstream lines(out);
    // Every line must be JSON, because nlohmann::json::parse throws on any other text and so fails
    // the test.
    for (std::string line; std::getline(lines, line);) {
        events.push_back(nlohmann::json::parse(line));
    }
    return events;
}

// Only the Windows folder exists, so the lookup fails. The expected events are a 'launch' with
// found false, then a 'messagebox' answered with OK, and the last error must stay the
// file-not-found error from before the box.
TEST(ShellExecuteEx, ShowsTheErrorBoxForAMissingProgram) {
    kxtest::TempDevice device{kxtest::kBare};
    device.addFolder("Windows");
    SHELLEXECUTEINFO info = request(u"Windows\\SaveRegs.exe", u"");
    auto [started, error, out, err] = startCapturing(info);

    EXPECT_FALSE(started);
    EXPECT_EQ(error, DWORD(ERROR_FILE_NOT_FOUND)) << "the box leaves the failure's last error";
    EXPECT_EQ(reinterpret_cast<UINT_PTR>(info.hInstApp), 2u);
    EXPECT_EQ(err, "");
    std::vector<nlohmann::json> events = eventsIn(out);
    ASSERT_EQ(events.size(), 2u) << out;
    EXPECT_EQ(events[0], (nlohmann::json{{"event", "launch"},
                                         {"file", "Windows\\SaveRegs.exe"},
                                         {"parameters", ""},
                                         {"found", false}}));
    EXPECT_EQ(events[1], (nlohmann::json{{"event", "messagebox"},
                                         {"caption", "Error"},
                                         {"text", "The file was not found."},
                                         {"type", MB_OK | MB_ICONERROR},
                                         {"answer", IDOK}}));
}

// Does not use startCapturing, because this start succeeds and the test must wait for the script
// before it ends the capture.
TEST(ShellExecuteEx, ReportsEveryStartInTheEvents) {
    kxtest::TempDevice device{kxtest::kBare};
    addProgram(device, "Windows/SaveRegs.exe", "#!/bin/sh\necho chatter\ntouch said\n");
    streamEvents();
    SHELLEXECUTEINFO info = request(u"Windows\\SaveRegs.exe", u"/q");
    testing::internal::CaptureStdout();
    BOOL started = ShellExecuteEx(&info);
    // Once the program has said its word, its output would be in ours.
    EXPECT_TRUE(kxtest::waitForFile(device.root() / "said"));
    std::string out = testing::internal::GetCapturedStdout();
    kx::setEventSink(nullptr);

    EXPECT_TRUE(started);
    // One event line; the program's own output stays out of the stream.
    ASSERT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_EQ(nlohmann::json::parse(out), (nlohmann::json{{"event", "launch"},
                                                          {"file", "Windows\\SaveRegs.exe"},
                                                          {"parameters", "/q"},
                                                          {"found", true}}));
}

TEST(ShellExecuteEx, FailsAsTheShellDoesForFilesThatCannotStart) {
    struct Case {
        const char* name;
        const char16_t* file;
        DWORD error;
        UINT_PTR instance;
        const char* says; // the error box's text
        bool found;
    };
    // plain.sh lacks the execute bit, so it counts as a document; notes.EXE carries a program's
    // extension but cannot run; text.exe is executable yet plain text; orphan.sh names an
    // interpreter that does not exist; 'found' is true only where the named file exists inside the
    // root.
    const Case cases[] = {
        {"a document", u"plain.sh", ERROR_NO_ASSOCIATION, 31,
         "No program is associated with this file.", true},
        {"a program's name on a document", u"notes.EXE", ERROR_BAD_EXE_FORMAT, 11,
         "The file is not a program that can run here.", true},
        {"not a program the host runs", u"text.exe", ERROR_BAD_EXE_FORMAT, 11,
         "The file is not a program that can run here.", true},
        {"a folder", u"Windows", ERROR_ACCESS_DENIED, 5, "Access was denied.", false},
        {"missing folder", u"Nope\\x.exe", ERROR_PATH_NOT_FOUND, 2, "The path was not found.",
         false},
        {"above the root", u"..\\outside.sh", ERROR_PATH_NOT_FOUND, 2, "The path was not found.",
         false},
        {"link leading out", u"out.sh", ERROR_FILE_NOT_FOUND, 2, "The file was not found.", false},
        {"a missing interpreter", u"orphan.sh", ERROR_FILE_NOT_FOUND, 2, "The file was not found.",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh device holding every kind of file, so only the requested name
        // differs between cases.
        kxtest::TempDevice device{kxtest::kBare};
        device.addFolder("Windows");
        addProgram(device, "plain.sh", "#!/bin/sh\ntouch started\n", false);
        addProgram(device, "notes.EXE", "#!/bin/sh\ntouch started\n", false);
        addProgram(device, "text.exe", "just text\n");
        addProgram(device, "orphan.sh", "#!/nowhere/sh\ntouch started\n");
        // outside.sh lies in the device folder, outside the root, and out.sh in the root links to
        // it. Neither '..' nor the link may start it, which the 'escaped' check below confirms.
        fs::path outside = device.folder() / "outside.sh";
        std::ofstream(outside) << "#!/bin/sh\ntouch \"$KESTRIX_DEVICE/escaped\"\n";
        fs::permissions(outside, fs::perms::owner_all);
        fs::create_symlink(outside, device.root() / "out.sh");

        SHELLEXECUTEINFO info = request(c.file, u"");
        auto [started, error, out, err] = startCapturing(info);

        EXPECT_FALSE(started);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(reinterpret_cast<UINT_PTR>(info.hInstApp), c.instance);
        EXPECT_EQ(err, "");
        std::vector<nlohmann::json> events = eventsIn(out);
        ASSERT_EQ(events.size(), 2u) << out;
        EXPECT_EQ(events[0]["found"], c.found);
        EXPECT_EQ(events[1]["text"], c.says);
        // A failed start has either run nothing or seen its program give up
        // before it returned, so nothing can still appear.
        EXPECT_FALSE(fs::exists(device.folder() / "escaped"));
        EXPECT_FALSE(device.exists("started"));
    }
}

// With SEE_MASK_FLAG_NO_UI the failure and its error stay the same, but no messagebox event
// follows the launch event.
TEST(ShellExecuteEx, ShowsNothingWhenAskedTo) {
    kxtest::TempDevice device{kxtest::kBare};
    device.addFolder("Windows");
    SHELLEXECUTEINFO info = request(u"Windows\\SaveRegs.exe", u"");
    info.fMask = SEE_MASK_FLAG_NO_UI;
    auto [started, error, out, err] = startCapturing(info);
    EXPECT_FALSE(started);
    EXPECT_EQ(error, DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(err, "");
    std::vector<nlohmann::json> events = eventsIn(out);
    ASSERT_EQ(events.size(), 1u) << out;
    EXPECT_EQ(events[0]["event"], "launch");
}

// Each case breaks one rule: a size other than SHELLEXECUTEINFO_TARGET_SIZE, no file, or an
// unsupported verb. Each one, and a null pointer too, must fail with ERROR_INVALID_PARAMETER.
// Standard error is captured and dropped, so any diagnostic stays out of the test output.
TEST(ShellExecuteEx, RejectsMalformedRequests) {
    kxtest::TempDevice device{kxtest::kBare};
    addProgram(device, "run.sh", "#!/bin/sh\nexit 0\n");
    struct Case {
        const char* name;
        DWORD cbSize;
        const char16_t* file;
        const char16_t* verb;
    };
    const Case cases[] = {
        {"size 0", 0, u"run.sh", nullptr},
        {"size 59", 59, u"run.sh", nullptr},
        {"size 61", 61, u"run.sh", nullptr},
        {"no file", SHELLEXECUTEINFO_TARGET_SIZE, nullptr, nullptr},
        {"unknown verb", SHELLEXECUTEINFO_TARGET_SIZE, u"run.sh", u"print"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SHELLEXECUTEINFO info = request(c.file, u"");
        info.cbSize = c.cbSize;
        info.lpVerb = c.verb;
        testing::internal::CaptureStderr();
        SetLastError(0);
        EXPECT_FALSE(ShellExecuteEx(&info));
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    }
    SetLastError(0);
    EXPECT_FALSE(ShellExecuteEx(nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

// Blanks and tabs separate arguments. A quote opens or closes a stretch that keeps its blanks and
// joins the text on either side, so a"b c"d gives "ab cd". An empty pair gives one empty argument,
// an unclosed quote runs to the end, and the results come back as UTF-8.
TEST(SplitParameters, SplitsOnBlanksAndKeepsQuotedStretches) {
    struct Case {
        const char16_t* text;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {u"", {}},
        {u"   \t ", {}},
        {u"/q", {"/q"}},
        {u"  a   b\tc ", {"a", "b", "c"}},
        {u"\"two words\" x", {"two words", "x"}},
        {u"a\"b c\"d", {"ab cd"}},
        {u"\"\"", {""}},
        {u"\"open", {"open"}},
        {u"\u00e9t\u00e9", {"\xc3\xa9t\xc3\xa9"}},
    };
    for (const Case& c : cases) {
        // Only the input's length labels a failing case, since the UTF-16 text does not print
        // readably.
        SCOPED_TRACE(testing::PrintToString(std::u16string(c.text).size()));
        EXPECT_EQ(kx::splitParameters(c.text), c.arguments);
    }
}

} // namespace
