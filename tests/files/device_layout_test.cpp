// Laying out a device, checked through the file search the board detection
// uses, with the marker paths spelled as the program spells them.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/device.h"
#include "files/device_layout.h"
#include "temp_device.h"

namespace {

namespace fs = std::filesystem;

// True when FindFirstFileW finds at least one match; the search handle is closed at once, since
// only the answer is wanted.
bool found(const char16_t* path) {
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(path, &data);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    FindClose(h);
    return true;
}

TEST(DeviceLayout, PlacesTheBoardMarker) {
    struct Case {
        const char* board;
        bool card;
        // Each case expects the marker files of its board only, e.g. "2410" has windowsce.bmp and
        // no touch calibration program.
        bool bmp, sgx, touch; // which of the three markers are found
    };
    const Case cases[] = {
        {"2410", true, true, false, false},
        {"2450", true, false, false, false},
        {"RDM", false, false, false, true},
        {"RDX", true, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.board);
        kxtest::TempDevice scratch{kxtest::kBare};
        // The device folder does not exist yet; layOutDevice must make it.
        fs::path folder = scratch.folder() / "device";
        // The third argument false asks not to replace an existing device; the replace test shows
        // true does.
        kx::Result<> laidOut = kx::layOutDevice(folder, {c.board, c.card}, false);
        ASSERT_TRUE(laidOut.ok()) << laidOut.error();
        // Made the current device before searching, since found resolves its relative paths
        // against the current device.
        kx::setCurrentDevice(folder);
        EXPECT_TRUE(found(u"Windows"));
        EXPECT_EQ(found(u"windows\\windowsce.bmp"), c.bmp);
        // A leading backslash and lowercase spelling must still find the marker.
        EXPECT_EQ(found(u"\\windows\\sgx_blit_test.exe"), c.sgx);
        EXPECT_EQ(found(u"windows\\TouchCalibrate1.exe"), c.touch);
        EXPECT_EQ(found(u"Storage Card"), c.card);
        // After a successful lay-out no ".root.new" entry is left in the device folder.
        EXPECT_FALSE(fs::exists(folder / ".root.new"));
    }
}

TEST(DeviceLayout, ReplacesAnExistingDeviceOnlyWhenAsked) {
    kxtest::TempDevice scratch{kxtest::kBare};
    fs::path folder = scratch.folder() / "device";
    ASSERT_TRUE(kx::layOutDevice(folder, {"RDM", true}, false).ok());
    kx::Device device(folder);
    // A card file and a registry file stand for data a user would have on the device.
    std::ofstream(device.rootDir() / "Storage Card" / "LastMacSetEx.txt") << "kept";
    std::ofstream(device.registryFile()) << "registry";

    // Without the replace flag an existing device is refused with ERROR_ALREADY_EXISTS and its RDM
    // files stay as they were.
    EXPECT_EQ(kx::layOutDevice(folder, {"2410", true}, false).code(), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(fs::exists(device.rootDir() / "Windows" / "TouchCalibrate1.exe"));
    EXPECT_TRUE(fs::exists(device.rootDir() / "Storage Card" / "LastMacSetEx.txt"));
    EXPECT_FALSE(fs::exists(device.rootDir() / "Windows" / "windowsce.bmp"));

    // With the replace flag the whole old device goes: the card folder, its file and the registry,
    // since the new layout asks for no card.
    ASSERT_TRUE(kx::layOutDevice(folder, {"2410", false}, true).ok());
    EXPECT_TRUE(fs::exists(device.rootDir() / "Windows" / "windowsce.bmp"));
    EXPECT_FALSE(fs::exists(device.rootDir() / "Windows" / "TouchCalibrate1.exe"));
    EXPECT_FALSE(fs::exists(device.rootDir() / "Storage Card"));
    EXPECT_FALSE(fs::exists(device.registryFile()));

    // A registry alone also counts as a device.
    fs::path other = scratch.folder() / "other";
    fs::create_directories(other);
    std::ofstream(kx::Device(other).registryFile()) << "registry";
    EXPECT_EQ(kx::layOutDevice(other, {"2450", true}, false).code(), ERROR_ALREADY_EXISTS);
    // The refused lay-out made no root folder next to the lone registry.
    EXPECT_FALSE(fs::exists(kx::Device(other).rootDir()));
}

TEST(DeviceLayout, RejectsUnknownBoardsAndUnusableFolders) {
    kxtest::TempDevice scratch{kxtest::kBare};
    fs::path folder = scratch.folder() / "device";
    // Board names match exactly: lowercase, an unknown number, an empty name and a trailing space
    // are all refused before any folder is made.
    for (const char* board : {"rdm", "2451", "", "RDX "}) {
        SCOPED_TRACE(board);
        EXPECT_EQ(kx::layOutDevice(folder, {board, true}, false).code(), ERROR_INVALID_PARAMETER);
        EXPECT_FALSE(fs::exists(folder));
    }
    fs::path file = scratch.folder() / "file";
    std::ofstream(file) << "x";
    kx::Result<> notAFolder = kx::layOutDevice(file, {"2450", true}, false);
    EXPECT_FALSE(notAFolder.ok());
    // The error text names the path that is a file, not a folder.
    EXPECT_NE(notAFolder.error().find(file.string()), std::string::npos) << notAFolder.error();
}

} // namespace
