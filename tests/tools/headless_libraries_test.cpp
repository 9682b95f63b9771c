// A headless run loads no window library: neither the programs it runs
// nor what the run has mapped while it goes on. Only the window build of the
// program (window/Kestrix) does.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string_view>
#include <string>
#include <vector>

#include "child_process.h"
#include "scripted_run.h"

using kxtest::TempDevice;

namespace {

// FLTK, X11 and the X libraries around it (Xft, Xrender, xcb, ...).
bool isWindowLibrary(std::string_view file) {
    if (!file.starts_with("lib") || file.find(".so") == std::string_view::npos) {
        return false;
    }
    std::string_view name = file.substr(3);
    return name.starts_with("fltk") || name.starts_with("xcb") || name.starts_with("X11") ||
           (name.size() > 1 && name[0] == 'X' && name[1] >= 'a' && name[1] <= 'z');
}

// The window libraries that a listing of ldd names, by file name.
std::vector<std::string> windowLibrariesIn(const std::string& text) {
    std::vector<std::string> found;
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        std::string file = std::filesystem::path(word).filename().string();
        if (isWindowLibrary(file)) {
            found.push_back(file);
        }
    }
    return found;
}

kxtest::CommandResult ldd(const std::filesystem::path& program) {
    return kxtest::runCommand("ldd " + kxtest::shellQuote(program.string()));
}

TEST(HeadlessRun, ItsProgramsLinkNoWindowLibrary) {
    for (const char* name : {"Kestrix", "kestrix-device", "saveregs"}) {
        SCOPED_TRACE(name);
        std::filesystem::path program = kxtest::binDir() / name;
        ASSERT_TRUE(std::filesystem::exists(program));
        kxtest::CommandResult listed = ldd(program);
        // A statically linked program has no libraries to list.
        EXPECT_EQ(windowLibrariesIn(listed.out + listed.err), std::vector<std::string>{})
            << listed.out;
    }
    // The window build does load them: the pattern knows their names.
    std::filesystem::path window = kxtest::binDir() / "window" / "Kestrix";
    if (std::filesystem::exists(window)) {
        kxtest::CommandResult listed = ldd(window);
        EXPECT_NE(listed.out.find("libfltk"), std::string::npos) << listed.out;
        EXPECT_NE(listed.out.find("libX11"), std::string::npos) << listed.out;
    }
}

TEST(HeadlessRun, MapsNoWindowLibraryWhileItRuns) {
    TempDevice device;
    // A display is there, but the run is headless.
    kxtest::ChildProcess run({(kxtest::binDir() / "kestrix-device").string(), "--device",
                              device.folder().string(), "run", "--format", "json"},
                             {"DISPLAY=:0"}, device.folder().parent_path() / "run.err",
                             kxtest::ChildProcess::Input::Pipe);
    // The run is inside the program's dialog once the dump has come; it then
    // waits for the next line, and its mappings are what it has loaded.
    ASSERT_TRUE(run.writeInput("dump\n"));
    std::optional<std::string> line;
    while ((line = run.readLine(std::chrono::seconds(60))) &&
           line->find("\"event\":\"dump\"") == std::string::npos) {
    }
    ASSERT_TRUE(line) << "no dump came";
    // The dialog runs in the process that was started, with no other
    // process beside it: its mappings are everything the run has loaded.
    std::string proc = "/proc/" + std::to_string(run.pid());
    EXPECT_EQ(kxtest::readFile(proc + "/task/" + std::to_string(run.pid()) + "/children"), "");
    std::string maps = kxtest::readFile(proc + "/maps");
    EXPECT_NE(maps.find("kestrix-device"), std::string::npos) << maps;
    // It shows under the program's name.
    EXPECT_EQ(kxtest::readFile(proc + "/comm"), "Kestrix\n");
    EXPECT_EQ(windowLibrariesIn(maps), std::vector<std::string>{});
    run.closeInput();
    EXPECT_EQ(run.waitExit(std::chrono::seconds(60)), 0);
}

TEST(HeadlessRun, AWindowRunIsHandedToTheWindowBuild) {
    TempDevice device;
    kxtest::CommandResult r = kxtest::runCommand(
        "env -u DISPLAY KESTRIX_BACKEND=window KESTRIX_DEVICE=" +
        kxtest::shellQuote(device.folder().string()) + " " +
        kxtest::shellQuote((kxtest::binDir() / "Kestrix").string()) + " </dev/null");
    EXPECT_EQ(r.exitCode, 2);
    // The window build answers: it looked for a display and found none.
    if (std::filesystem::exists(kxtest::binDir() / "window" / "Kestrix")) {
        EXPECT_EQ(r.err, "kestrix: no display: DISPLAY is not set\n");
    } else {
        EXPECT_NE(r.err.find("not built"), std::string::npos) << r.err;
    }
}

} // namespace
