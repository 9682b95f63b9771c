// Device path resolution: stored case, the device form of a path, patterns.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "common/utf.h"
#include "files/device_path.h"
#include "command_run.h"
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

// Waits until a folder's times are old enough that a listing of it may be
// kept between look-ups (a change made in the same tick of the file
// system's clock could not be told from none), so that the look-ups below
// go through a kept listing.
void waitUntilFolderSettles(const std::filesystem::path& folder) {
    for (;;) {
        struct stat st;
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        struct timespec now;
        ::clock_gettime(CLOCK_REALTIME, &now);
        auto ns = [](const struct timespec& t) {
            return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
        };
        if (ns(now) - std::max(ns(st.st_mtim), ns(st.st_ctim)) > 300'000'000) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Case-insensitive look-ups may answer from a listing read before, but
// never from one that a change in the folder, by this or any other
// process, has made stale: a name made, removed, or replaced by a link that
// leads out of the device is seen at once.
TEST(DevicePath, LookUpsSeeEveryChangeMadeInTheFolder) {
    kxtest::TempDevice device{kxtest::kBare};
    const std::filesystem::path card = device.addFolder("Storage Card");
    device.addFile("Storage Card/Other.txt");
    const std::filesystem::path outside = device.folder().parent_path() / "outside";
    std::filesystem::create_directory(outside);
    waitUntilFolderSettles(card);
    waitUntilFolderSettles(device.root());

    auto lookUp = [](const char16_t* path) {
        kx::Result<kx::ResolvedPath> r = kx::resolveDevicePath(path);
        EXPECT_TRUE(r.ok()) << r.error();
        return r ? r.value() : kx::ResolvedPath{};
    };
    // Listed, then kept.
    EXPECT_FALSE(lookUp(u"storage card\\entry.txt").exists);
    EXPECT_FALSE(lookUp(u"STORAGE CARD\\ENTRY.TXT").exists);

    device.addFile("Storage Card/Entry.txt", "x");
    kx::ResolvedPath made = lookUp(u"storage card\\entry.txt");
    EXPECT_TRUE(made.exists);
    EXPECT_EQ(made.devicePath, u"Storage Card\\Entry.txt");

    waitUntilFolderSettles(card);
    EXPECT_TRUE(lookUp(u"storage card\\ENTRY.txt").exists);
    std::filesystem::remove(card / "Entry.txt");
    EXPECT_FALSE(lookUp(u"storage card\\entry.TXT").exists);

    // A folder replaced by a link out of the device, after it was listed.
    device.addFolder("Windows");
    waitUntilFolderSettles(device.root());
    EXPECT_TRUE(lookUp(u"windows").isDirectory);
    EXPECT_FALSE(lookUp(u"windows\\x.exe").exists);
    std::filesystem::remove(device.root() / "Windows");
    std::filesystem::create_directory_symlink(outside, device.root() / "Windows");
    kx::Result<kx::ResolvedPath> replaced = kx::resolveDevicePath(u"windows\\x.exe");
    EXPECT_EQ(replaced.code(), uint32_t(ERROR_PATH_NOT_FOUND));
    kx::Result<kx::ResolvedPath> link = kx::resolveDevicePath(u"WINDOWS");
    EXPECT_FALSE(link.ok());
    EXPECT_EQ(link.code(), uint32_t(ERROR_FILE_NOT_FOUND));
    EXPECT_NE(link.error().find("leads outside"), std::string::npos) << link.error();
}

// A look-up made at once after a change, in the same tick of the file
// system's clock, answers from the folder as it is now: a name made,
// renamed or removed, here or by another process, is seen the moment the
// change has returned.
TEST(DevicePath, ALookUpRightAfterAChangeSeesIt) {
    kxtest::TempDevice device{kxtest::kBare};
    const std::filesystem::path card = device.addFolder("Storage Card");
    auto lookUp = [](const std::u16string& path) {
        kx::Result<kx::ResolvedPath> r = kx::resolveDevicePath(path);
        EXPECT_TRUE(r.ok()) << r.error();
        return r ? r.value() : kx::ResolvedPath{};
    };
    for (int round = 0; round < 20; ++round) {
        const std::string n = std::to_string(round);
        const std::u16string entry = u"storage card\\entry" + kx::fromUtf8(n) + u".txt";
        const std::u16string moved = u"STORAGE CARD\\MOVED" + kx::fromUtf8(n) + u".TXT";
        EXPECT_FALSE(lookUp(entry).exists);
        device.addFile("Storage Card/Entry" + n + ".TXT", "x");
        kx::ResolvedPath made = lookUp(entry);
        EXPECT_TRUE(made.exists) << n;
        EXPECT_EQ(made.devicePath, u"Storage Card\\Entry" + kx::fromUtf8(n) + u".TXT");
        std::filesystem::rename(card / ("Entry" + n + ".TXT"), card / ("Moved" + n + ".txt"));
        EXPECT_FALSE(lookUp(entry).exists) << n;
        EXPECT_TRUE(lookUp(moved).exists) << n;
        std::filesystem::remove(card / ("Moved" + n + ".txt"));
        EXPECT_FALSE(lookUp(moved).exists) << n;
    }
    EXPECT_FALSE(lookUp(u"storage card\\from shell.txt").exists);
    kxtest::CommandResult touched =
        kxtest::runCommand("touch " + kxtest::shellQuote((card / "From Shell.TXT").string()));
    ASSERT_EQ(touched.exitCode, 0) << touched.err;
    EXPECT_TRUE(lookUp(u"storage card\\from shell.txt").exists);
}

// The look-ups of a thread other than the one that began watching, which
// the kernel's signal of a queued notice does not reach, see what another
// process changed just as that one does, also while the watching thread
// has not yet been told (here: it holds the signal back).
TEST(DevicePath, AnotherThreadSeesAChangeMadeElsewhere) {
    kxtest::TempDevice device{kxtest::kBare};
    const std::filesystem::path card = device.addFolder("Storage Card");
    EXPECT_FALSE(kx::resolveDevicePath(u"storage card\\from shell.txt").value().exists);
    sigset_t notices;
    sigemptyset(&notices);
    sigaddset(&notices, SIGIO);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &notices, nullptr), 0);
    std::thread other([&] {
        for (const char* command : {"touch", "rm"}) {
            kxtest::CommandResult done =
                kxtest::runCommand(std::string(command) + " " +
                                   kxtest::shellQuote((card / "From Shell.TXT").string()));
            ASSERT_EQ(done.exitCode, 0) << done.err;
            kx::Result<kx::ResolvedPath> r = kx::resolveDevicePath(u"storage card\\from shell.txt");
            ASSERT_TRUE(r.ok()) << r.error();
            EXPECT_EQ(r.value().exists, std::string(command) == "touch") << command;
        }
    });
    other.join();
    ASSERT_EQ(::pthread_sigmask(SIG_UNBLOCK, &notices, nullptr), 0);
    EXPECT_FALSE(kx::resolveDevicePath(u"storage card\\from shell.txt").value().exists);
}

int s_othersSigio = 0;
void countOthersSigio(int) {
    ++s_othersSigio;
}

// Whether `check` holds in a child made by fork, which begins watching
// afresh whatever its parent did.
bool holdsInForkedChild(const std::function<bool()>& check) {
    pid_t child = ::fork();
    if (child == 0) {
        ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// A program that handles SIGIO itself keeps its handler, and its look-ups
// still see every change.
TEST(DevicePath, AHandlerOfSigioIsLeftAlone) {
    kxtest::TempDevice device{kxtest::kBare};
    const std::filesystem::path card = device.addFolder("Storage Card");
    EXPECT_TRUE(holdsInForkedChild([&] {
        struct sigaction mine = {};
        mine.sa_handler = &countOthersSigio;
        sigemptyset(&mine.sa_mask);
        if (::sigaction(SIGIO, &mine, nullptr) != 0 ||
            kx::resolveDevicePath(u"storage card\\from shell.txt").value().exists) {
            return false;
        }
        const std::string touch = "touch " + kxtest::shellQuote((card / "From Shell.TXT").string());
        if (std::system(touch.c_str()) != 0 ||
            !kx::resolveDevicePath(u"storage card\\from shell.txt").value().exists) {
            return false;
        }
        struct sigaction now = {};
        return ::sigaction(SIGIO, nullptr, &now) == 0 && now.sa_handler == &countOthersSigio &&
               s_othersSigio == 0;
    }));
}

// A child made by fork, which shares its parent's descriptors, looks up on
// its own: it takes none of the parent's change notices, and both see the
// folder as it is.
TEST(DevicePath, AForkedChildLeavesItsParentsNoticesAlone) {
    kxtest::TempDevice device{kxtest::kBare};
    const std::filesystem::path card = device.addFolder("Storage Card");
    EXPECT_FALSE(kx::resolveDevicePath(u"storage card\\parent.txt").value().exists);
    // Made, and its notice queued, but not yet read by the parent.
    kxtest::writeFile(card / "Parent.TXT", "x");
    EXPECT_TRUE(holdsInForkedChild([&] {
        kx::Result<kx::ResolvedPath> made = kx::resolveDevicePath(u"storage card\\parent.txt");
        kxtest::writeFile(card / "Child.TXT", "x");
        kx::Result<kx::ResolvedPath> own = kx::resolveDevicePath(u"storage card\\child.txt");
        return made.ok() && made.value().exists && own.ok() && own.value().exists;
    }));
    EXPECT_TRUE(kx::resolveDevicePath(u"storage card\\parent.txt").value().exists);
    EXPECT_TRUE(kx::resolveDevicePath(u"storage card\\child.txt").value().exists);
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
