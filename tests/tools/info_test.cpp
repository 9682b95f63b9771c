// kestrix-device info: the program's version, the programs the tool starts,
// and the device with the board family that the program itself detects.
#include <gtest/gtest.h>

#include "scripted_run.h"

using kxtest::CommandResult;
using kxtest::TempDevice;

namespace {

// The value of the first line that starts with the label.
std::string valueOf(const std::string& out, const std::string& label) {
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(label + " ", 0) == 0) {
            size_t start = line.find_first_not_of(' ', label.size());
            return start == std::string::npos ? "" : line.substr(start);
        }
    }
    return "(no line " + label + ")";
}

std::string programLabel(const TempDevice& device) {
    kxtest::ScriptRun run = kxtest::runScript(device, "dump\n");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return kxtest::control(run.lastDump(), "IDC_HWTYPE_LABEL")["text"];
}

TEST(Info, NamesTheBoardFamilyTheProgramDetects) {
    struct Case {
        const char* name;
        const char* board;
        std::vector<const char*> files; // extra files below the root
        const char* expected;           // the board line
    } cases[] = {
        {"a 2450 has no marker", "2450", {}, "2450 (no marker file found)"},
        {"RDM", "RDM", {}, "RDM (marker file Windows\\TouchCalibrate1.exe)"},
        {"RDX before RDM",
         "RDM",
         {"Windows/sgx_blit_test.exe"},
         "RDX (marker file Windows\\sgx_blit_test.exe)"},
        {"2410 before RDX",
         "RDX",
         {"Windows/windowsce.bmp"},
         "2410 (marker file Windows\\windowsce.bmp)"},
        {"names in another case",
         "2450",
         {"Windows/WindowsCE.BMP"},
         "2410 (marker file Windows\\windowsce.bmp)"},
        {"marker in another folder",
         "2450",
         {"Storage Card/windowsce.bmp"},
         "2450 (no marker file found)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDevice device(std::string("--board ") + c.board);
        for (const char* file : c.files) {
            kxtest::writeFile(device.root() / file, "marker");
        }
        CommandResult info = device.tool("info");
        ASSERT_EQ(info.exitCode, 0) << info.err;
        std::string board = valueOf(info.out, "  board");
        EXPECT_EQ(board, c.expected) << info.out;
        EXPECT_EQ(programLabel(device),
                  "Auto detected H/W type : " + board.substr(0, board.find(' ')));
    }
}

TEST(Info, ShowsTheVersionResourceAndThePathsInUse) {
    TempDevice device("--board 2410 --no-card");
    std::filesystem::remove(device.root() / "Windows" / "SaveRegs.exe");
    CommandResult info = device.tool("info");
    ASSERT_EQ(info.exitCode, 0) << info.err;
    // As the resource script gives them.
    EXPECT_EQ(valueOf(info.out, "Kestrix"), "1.0.0.1 (product 1.0.0.1)") << info.out;
    EXPECT_EQ(valueOf(info.out, "  OriginalFilename"), "Kestrix.exe");
    EXPECT_EQ(valueOf(info.out, "  Translation"), "language 0x0412, code page 949");
    // The programs beside the tool.
    EXPECT_EQ(valueOf(info.out, "program"), (kxtest::binDir() / "Kestrix").string());
    EXPECT_EQ(valueOf(info.out, "registry saver"), (kxtest::binDir() / "saveregs").string());
    // The device and what it lacks.
    EXPECT_EQ(valueOf(info.out, "device"), device.folder().string());
    EXPECT_EQ(valueOf(info.out, "  storage card"), "Storage Card (none)");
    EXPECT_EQ(valueOf(info.out, "  saving program"),
              "Windows\\SaveRegs.exe (missing: a Save's changes are lost at the next reboot)");
    EXPECT_EQ(valueOf(info.out, "  registry"),
              (device.folder() / "registry.db").string() + " (saved 1 time)");
}

TEST(Info, SaysWhenTheFolderHoldsNoDevice) {
    std::filesystem::path folder = kxtest::makeTempFolder();
    CommandResult info =
        kxtest::runCommand(kxtest::shellQuote((kxtest::binDir() / "kestrix-device").string()) +
                           " --device " + kxtest::shellQuote((folder / "none").string()) + " info");
    EXPECT_EQ(info.exitCode, 2) << info.err;
    EXPECT_EQ(valueOf(info.out, "device"),
              (folder / "none").string() + " (no emulated device here)");
    EXPECT_NE(info.err.find("kestrix-device --device '" + (folder / "none").string() + "' init"),
              std::string::npos)
        << info.err;
    EXPECT_FALSE(std::filesystem::exists(folder / "none"));
    std::filesystem::remove_all(folder);
}

} // namespace
