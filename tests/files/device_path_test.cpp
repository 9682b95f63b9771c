// Device path resolution: stored case, the device form of a path, patterns.
#include <gtest/gtest.h>

#include <windows.h>

#include "common/utf.h"
#include "files/device_path.h"
#include "temp_device.h"

namespace {

TEST(DevicePath, ReportsStoredCaseAndDeviceForm) {
    kxtest::TempDevice device{kxtest::kBare};
    device.addFile("Storage Card/LastMacSetEx.txt");
    device.addFolder("Windows");

    struct Case {
        const char16_t* path;
        const char16_t* devicePath;
        bool exists;
        bool isDirectory;
        bool isRoot;
    };
    const Case cases[] = {
        {u"storage card\\lastmacsetex.txt", u"Storage Card\\LastMacSetEx.txt", true, false, false},
        {u"/STORAGE CARD/new.TXT", u"Storage Card\\new.TXT", false, false, false},
        {u"\\Windows\\", u"Windows", true, true, false},
        {u"Windows\\..", u"", true, true, true},
        {u"Windows\\.\\..\\Storage Card\\.", u"Storage Card", true, true, false},
        {u"\\", u"", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kx::toUtf8(c.path));
        kx::Result<kx::ResolvedPath> resolved = kx::resolveDevicePath(c.path);
        ASSERT_TRUE(resolved.ok()) << resolved.error();
        const kx::ResolvedPath& r = resolved.value();
        EXPECT_EQ(r.devicePath, c.devicePath);
        EXPECT_EQ(r.exists, c.exists);
        EXPECT_EQ(r.isDirectory, c.isDirectory);
        EXPECT_EQ(r.isRoot, c.isRoot);
    }
}

TEST(DevicePath, ResolvesAgainstAGivenRootWithoutTheCurrentDevice) {
    kxtest::TempDevice device{kxtest::kBare};
    device.addFile("Windows/SaveRegs.exe");
    kx::Result<kx::ResolvedPath> r = kx::resolveDevicePath(u"windows\\saveregs.exe", device.root());
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->exists);
    EXPECT_EQ(r->hostPath(),
              std::filesystem::canonical(device.root()) / "Windows" / "SaveRegs.exe");

    kx::Result<kx::ResolvedPath> missingRoot =
        kx::resolveDevicePath(u"a", device.folder() / "no-such-root");
    EXPECT_EQ(missingRoot.code(), DWORD(ERROR_PATH_NOT_FOUND));
}

// A device folder named through a symbolic link that is pointed elsewhere
// between two look-ups: the second one sees the root of the folder the link
// names now, not the one it named before.
TEST(DevicePath, ARootThatNowNamesAnotherFolderIsFollowedAgain) {
    kxtest::TempDevice first{kxtest::kBare};
    kxtest::TempDevice second{kxtest::kBare};
    first.addFile("one.txt");
    second.addFile("two.txt");
    const std::filesystem::path link =
        first.folder().parent_path() / (first.folder().filename().string() + "-link");
    std::filesystem::create_directory_symlink(first.folder(), link);

    EXPECT_TRUE(kx::resolveDevicePath(u"ONE.TXT", link / "root")->exists);
    std::filesystem::remove(link);
    std::filesystem::create_directory_symlink(second.folder(), link);
    kx::Result<kx::ResolvedPath> now = kx::resolveDevicePath(u"two.txt", link / "root");
    ASSERT_TRUE(now.ok()) << now.error();
    EXPECT_TRUE(now->exists);
    EXPECT_EQ(now->hostPath(), std::filesystem::canonical(second.root()) / "two.txt");
    EXPECT_FALSE(kx::resolveDevicePath(u"one.txt", link / "root")->exists);
    std::filesystem::remove(link);
}

// A root that is itself a symbolic link would put the device's files
// wherever it leads: nothing is found through it.
TEST(DevicePath, ARootThatIsASymbolicLinkIsNoRoot) {
    kxtest::TempDevice device{kxtest::kBare};
    kxtest::TempDevice elsewhere{kxtest::kBare};
    elsewhere.addFile("a.txt");
    std::filesystem::remove_all(device.root());
    std::filesystem::create_directory_symlink(elsewhere.root(), device.root());
    kx::Result<kx::ResolvedPath> r = kx::resolveDevicePath(u"a.txt", device.root());
    EXPECT_EQ(r.code(), DWORD(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(r.ok());
}

TEST(DevicePath, MatchesFindPatterns) {
    struct Case {
        const char16_t* name;
        const char16_t* pattern;
        bool matches;
    };
    const Case cases[] = {
        {u"WindowsCE.bmp", u"*.BMP", true},
        {u"WindowsCE.bmp", u"windows??.bmp", true},
        {u"WindowsCE.bmp", u"windows?.bmp", false},
        {u"a", u"*", true},
        {u"", u"*", true},
        {u"abcabc", u"*abc", true},
        {u"abcab", u"*abc", false},
        {u"a.b.c", u"*.c", true},
        {u"\u00c4rger.txt", u"\u00e4*", true},
        {u"x", u"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kx::toUtf8(c.name) + " ~ " + kx::toUtf8(c.pattern));
        EXPECT_EQ(kx::matchesPattern(c.name, c.pattern), c.matches);
    }
}

} // namespace
