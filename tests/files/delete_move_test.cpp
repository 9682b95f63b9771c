// DeleteFileW and MoveFileW.
#include <windows.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "temp_device.h"

namespace {

namespace fs = std::filesystem;

// Every case starts from this device: Windows/a.txt ("a"), Windows/b.txt
// ("b"), Windows/Sub/, Windows/ro.txt (read-only), Windows/open.txt (held
// open to read), Windows/query.txt (held open with access 0, as to ask for
// its attributes), Windows/out.txt (a link to a file outside the root), and
// outside/secret.txt beside the root. A handle that reads or writes keeps
// its file's name; one opened with access 0 does not, as on the desktop
// system (the conformance suite holds both to Wine).
struct Layout {
    // Every case gets a new device: each folder it makes holds the root, with the files the cases
    // use, and the outside folder beside the root.
    kxtest::TempDevice device{kxtest::kBare};
    // Opened for reading by the constructor and left open for the whole case, so deleting or
    // moving open.txt meets a reader that shares reading and writing but not deletion.
    HANDLE held = INVALID_HANDLE_VALUE;
    // Opened with access 0, so deleting or moving query.txt must still go through while this
    // handle is open.
    HANDLE query = INVALID_HANDLE_VALUE;

    Layout() {
        device.addFile("Windows/a.txt", "a");
        device.addFile("Windows/b.txt", "b");
        device.addFolder("Windows/Sub");
        fs::path ro = device.addFile("Windows/ro.txt", "ro");
        // Only the owner's read bit stays set, which is what makes DeleteFileW answer
        // ERROR_ACCESS_DENIED for ro.txt.
        fs::permissions(ro, fs::perms::owner_read);
        device.addFile("Windows/open.txt", "open");
        fs::create_directories(device.folder() / "outside");
        std::ofstream(device.folder() / "outside" / "secret.txt") << "secret";
        // The link lies inside the root but leads to secret.txt outside it; look-ups through it
        // must report the file as not found rather than reach the outside file.
        fs::create_symlink(device.folder() / "outside" / "secret.txt",
                           device.root() / "Windows" / "out.txt");
        // Made after the files it names exist; the test asserts this did not fail before any case
        // relies on the sharing violation.
        held = CreateFileW(u"Windows\\open.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        device.addFile("Windows/query.txt", "query");
        // Access 0 opens the file without reading or writing, so the handle does not keep the name
        // from being deleted or moved.
        query = CreateFileW(u"Windows\\query.txt", 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    // Both handles are closed when the layout goes, so each case's handles are gone before the
    // next case builds its own layout.
    ~Layout() {
        CloseHandle(held);
        CloseHandle(query);
    }
    // True only while secret.txt is still there and no moved.txt has appeared, so no delete or
    // move through "..", or through the link, touched the folder beside the root.
    bool outsideIntact() const {
        return fs::exists(device.folder() / "outside" / "secret.txt") &&
               !fs::exists(device.folder() / "outside" / "moved.txt");
    }
};

// A new Layout is built for each case because a successful delete changes the device that later
// cases would see.
TEST(DeleteFile, RemovesOnlyWhatItMay) {
    struct Case {
        const char* name;
        const char16_t* path;
        // A nonzero error is also the value GetLastError must give after the call fails.
        DWORD error; // 0: deleted
        // Host path below the root of the one entry the case removes; null means every entry of
        // the layout must survive.
        const char* gone;
    };
    const Case cases[] = {
        {"a file", u"Windows\\a.txt", 0, "Windows/a.txt"},
        {"another case", u"\\WINDOWS\\A.TXT", 0, "Windows/a.txt"},
        {"missing", u"Windows\\c.txt", ERROR_FILE_NOT_FOUND, nullptr},
        {"missing folder", u"Nope\\a.txt", ERROR_PATH_NOT_FOUND, nullptr},
        {"a folder", u"Windows\\Sub", ERROR_ACCESS_DENIED, nullptr},
        {"read-only", u"Windows\\ro.txt", ERROR_ACCESS_DENIED, nullptr},
        {"held open", u"Windows\\open.txt", ERROR_SHARING_VIOLATION, nullptr},
        {"held open with access 0", u"Windows\\query.txt", 0, "Windows/query.txt"},
        {"above the root", u"..\\outside\\secret.txt", ERROR_PATH_NOT_FOUND, nullptr},
        {"link leading out", u"Windows\\out.txt", ERROR_FILE_NOT_FOUND, nullptr},
        {"no name", nullptr, ERROR_PATH_NOT_FOUND, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layout layout;
        ASSERT_NE(layout.held, INVALID_HANDLE_VALUE);
        ASSERT_NE(layout.query, INVALID_HANDLE_VALUE);
        // A marker set before the call shows whether a failing call really set its own error.
        SetLastError(0xdeadbeef);
        // The second case reaches a.txt through a leading backslash and another case, so the name
        // look-up must ignore case.
        EXPECT_EQ(DeleteFileW(c.path) != 0, c.error == 0);
        if (c.error != 0) {
            EXPECT_EQ(GetLastError(), c.error);
        }
        for (const char* kept : {"Windows/a.txt", "Windows/b.txt", "Windows/Sub", "Windows/ro.txt",
                                 "Windows/open.txt", "Windows/query.txt", "Windows/out.txt"}) {
            // Example: for "a file" gone is "Windows/a.txt", so only that entry must be missing;
            // for "link leading out" gone is null, so out.txt itself must still exist.
            bool shouldExist = !(c.gone && std::string(c.gone) == kept);
            EXPECT_EQ(layout.device.exists(kept), shouldExist) << kept;
        }
        EXPECT_TRUE(layout.outsideIntact());
    }
}

TEST(MoveFile, RenamesWithoutReplacing) {
    struct Case {
        const char* name;
        const char16_t* from;
        const char16_t* to;
        DWORD error;         // 0: moved
        // Checked only on success, as a host path joined to the root; the stored case matters,
        // e.g. "Windows/A.TXT" after a change of case.
        const char* movedTo; // host path below the root after a move
    };
    const Case cases[] = {
        {"rename", u"Windows\\a.txt", u"Windows\\c.txt", 0, "Windows/c.txt"},
        {"into a folder", u"windows\\a.txt", u"WINDOWS\\SUB\\a.txt", 0, "Windows/Sub/a.txt"},
        {"a folder", u"Windows\\Sub", u"Sub2", 0, "Sub2"},
        {"change of case", u"Windows\\a.txt", u"windows\\A.TXT", 0, "Windows/A.TXT"},
        {"onto an existing file", u"Windows\\a.txt", u"Windows\\B.txt", ERROR_ALREADY_EXISTS,
         nullptr},
        {"missing source", u"Windows\\c.txt", u"Windows\\d.txt", ERROR_FILE_NOT_FOUND, nullptr},
        {"missing target folder", u"Windows\\a.txt", u"Nope\\a.txt", ERROR_PATH_NOT_FOUND, nullptr},
        {"held open", u"Windows\\open.txt", u"Windows\\c.txt", ERROR_SHARING_VIOLATION, nullptr},
        {"held open with access 0", u"Windows\\query.txt", u"Windows\\c.txt", 0, "Windows/c.txt"},
        {"out of the root", u"Windows\\a.txt", u"..\\outside\\moved.txt", ERROR_PATH_NOT_FOUND,
         nullptr},
        {"folder into itself", u"Windows", u"Windows\\Sub\\Windows", ERROR_ACCESS_DENIED, nullptr},
        {"no target", u"Windows\\a.txt", nullptr, ERROR_INVALID_PARAMETER, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layout layout;
        SetLastError(0xdeadbeef);
        // "no target" passes a null destination and expects ERROR_INVALID_PARAMETER, not a path
        // error.
        EXPECT_EQ(MoveFileW(c.from, c.to) != 0, c.error == 0);
        // On failure nothing may have moved: a.txt, b.txt and query.txt keep their contents and no
        // c.txt was made, which covers every failing case's source or target.
        if (c.error != 0) {
            EXPECT_EQ(GetLastError(), c.error);
            EXPECT_EQ(layout.device.read("Windows/a.txt"), "a");
            EXPECT_EQ(layout.device.read("Windows/b.txt"), "b");
            EXPECT_EQ(layout.device.read("Windows/query.txt"), "query");
            EXPECT_FALSE(layout.device.exists("Windows/c.txt"));
        } else {
            // On success only the destination is checked; "held open with access 0" moves
            // query.txt to c.txt despite the open handle.
            EXPECT_TRUE(fs::exists(layout.device.root() / c.movedTo));
        }
        EXPECT_TRUE(layout.outsideIntact());
    }
}

// Another process's handle holds an advisory lock on the file (shared when it
// shares, exclusive when it does not); a second descriptor of the test
// stands for that process.
TEST(DeleteFile, AFileOpenInAnotherProcessIsNeitherDeletedNorReplaced) {
    struct Case {
        const char* name;
        // LOCK_SH or LOCK_EX, taken on the host file as another process's handle would hold it.
        int lock;
        // A lambda without captures, so it converts to this plain function pointer; it returns
        // whether the service reported success.
        bool (*change)();
    };
    const Case cases[] = {
        {"delete, held sharing", LOCK_SH, [] { return DeleteFileW(u"Windows\\a.txt") != 0; }},
        {"delete, held exclusively", LOCK_EX, [] { return DeleteFileW(u"WINDOWS\\A.TXT") != 0; }},
        {"rename", LOCK_SH, [] { return MoveFileW(u"Windows\\a.txt", u"Windows\\c.txt") != 0; }},
        {"change of case", LOCK_SH,
         [] { return MoveFileW(u"Windows\\a.txt", u"Windows\\A.txt") != 0; }},
        {"move into a folder", LOCK_EX,
         [] { return MoveFileW(u"Windows\\a.txt", u"Windows\\Sub\\a.txt") != 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kxtest::TempDevice device{kxtest::kBare};
        fs::path host = device.addFile("Windows/a.txt", "a");
        device.addFolder("Windows/Sub");
        // Opened straight on the host, not through CreateFileW, so the lock stands for a holder
        // outside this program's own handles.
        int other = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(other, 0);
        // LOCK_NB makes a lock that cannot be taken fail at once instead of blocking the test.
        ASSERT_EQ(::flock(other, c.lock | LOCK_NB), 0);
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(c.change());
        // A held lock of either kind must fail every change with ERROR_SHARING_VIOLATION.
        EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(device.root() / "Windows")) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        // Sorted because directory order is not fixed; exactly "Sub" and "a.txt" shows no new
        // name, not even a case variant, was left behind.
        EXPECT_EQ(names, (std::vector<std::string>{"Sub", "a.txt"}));
        EXPECT_EQ(device.read("Windows/a.txt"), "a");
        // Once the other process lets go, the change goes through.
        ::close(other);
        // The same call as before now succeeds, so the earlier failure came from the lock alone.
        EXPECT_TRUE(c.change());
    }
}

TEST(MoveFile, ChangeOfCaseKeepsOneEntry) {
    kxtest::TempDevice device{kxtest::kBare};
    device.addFile("Windows/a.txt", "a");
    ASSERT_TRUE(MoveFileW(u"Windows\\a.txt", u"Windows\\A.txt"));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(device.root() / "Windows")) {
        names.push_back(entry.path().filename().string());
    }
    // No sort is needed because exactly one entry must remain: the new name "A.txt", with no
    // "a.txt" beside it.
    EXPECT_EQ(names, std::vector<std::string>{"A.txt"});
}

} // namespace
