// CreateFileW: dispositions, sharing between handles, argument checks.
#include <windows.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "temp_device.h"

namespace {

namespace fs = std::filesystem;

// Both access bits, used where a case needs reading and writing at once.
constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE;

struct DispositionCase {
    const char* name;
    DWORD disposition;
    bool exists;
    bool opens;
    // On success too: opening an existing file with CREATE_ALWAYS or OPEN_ALWAYS sets
    // ERROR_ALREADY_EXISTS.
    DWORD lastError;          // after the call, success or not
    const char* contentAfter; // nullptr: no file afterwards
};

// contentAfter "" means the call created or truncated the file to empty; "old" means the file was
// left unchanged.
const DispositionCase kDispositions[] = {
    {"CREATE_NEW on a file", CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
    {"CREATE_ALWAYS on a file", CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
    {"OPEN_EXISTING on a file", OPEN_EXISTING, true, true, 0, "old"},
    {"OPEN_ALWAYS on a file", OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
    {"TRUNCATE_EXISTING on a file", TRUNCATE_EXISTING, true, true, 0, ""},
    {"CREATE_NEW without file", CREATE_NEW, false, true, 0, ""},
    {"CREATE_ALWAYS without file", CREATE_ALWAYS, false, true, 0, ""},
    {"OPEN_EXISTING without file", OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
    {"OPEN_ALWAYS without file", OPEN_ALWAYS, false, true, 0, ""},
    {"TRUNCATE_EXISTING without file", TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND,
     nullptr},
};

TEST(CreateFile, AppliesEachDisposition) {
    for (const DispositionCase& c : kDispositions) {
        SCOPED_TRACE(c.name);
        kxtest::TempDevice device{kxtest::kBare};
        device.addFolder("Storage Card");
        if (c.exists) {
            device.addFile("Storage Card/LastMacSetEx.txt", "old");
        }
        // Preset so that the test can see the call set the last error, including to 0 on a plain
        // success.
        SetLastError(0xdeadbeef);
        // The lower-case "storage card" still finds the folder stored as "Storage Card": names are
        // matched without regard to case.
        HANDLE h = CreateFileW(u"storage card\\LastMacSetEx.txt", kReadWrite, 0, nullptr,
                               c.disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_EQ(GetLastError(), c.lastError);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
        if (h != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(CloseHandle(h));
        }
        if (c.contentAfter) {
            EXPECT_EQ(device.read("Storage Card/LastMacSetEx.txt"), c.contentAfter);
        } else {
            EXPECT_FALSE(device.exists("Storage Card/LastMacSetEx.txt"));
        }
    }
}

TEST(CreateFile, CreatesWithTheCaseGivenInsideTheStoredFolder) {
    kxtest::TempDevice device{kxtest::kBare};
    device.addFolder("storage card");
    // The leading backslash starts at the root. The existing folder keeps its stored case, while
    // the new file takes the case it was given.
    HANDLE h = CreateFileW(u"\\Storage Card\\LastMacSetEx.txt", GENERIC_WRITE, 0, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_TRUE(fs::exists(device.root() / "storage card" / "LastMacSetEx.txt"));
    EXPECT_FALSE(fs::exists(device.root() / "Storage Card"));
}

struct ShareCase {
    const char* name;
    DWORD firstAccess, firstShare;
    DWORD secondAccess, secondShare;
    bool secondOpens;
};

// The second open succeeds only if it shares the access the first holds and the first shares the
// access it asks for. Example: "crossed read and write" opens, but in "second denies first's
// write" the second shares only reading while the first holds writing, so it is refused. A handle
// with no access takes no part in this.
const ShareCase kShares[] = {
    {"two readers sharing all", GENERIC_READ, kShareAll, GENERIC_READ, kShareAll, true},
    {"writer after a sharing reader", GENERIC_READ, kShareAll, GENERIC_WRITE, 0, false},
    {"reader after an exclusive writer", GENERIC_WRITE, 0, GENERIC_READ, kShareAll, false},
    {"readers sharing read", GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, true},
    {"writer denied by deny-write", GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, kShareAll, false},
    {"crossed read and write", GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_WRITE,
     true},
    {"second denies first's write", GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ,
     false},
    {"no access takes no part in sharing", 0, 0, GENERIC_READ, kShareAll, true},
    {"no access after an exclusive writer", GENERIC_WRITE, 0, 0, kShareAll, true},
    {"no access after a sharing reader", GENERIC_READ, kShareAll, 0, kShareAll, true},
    {"read-write pair sharing all", kReadWrite, kShareAll, kReadWrite, kShareAll, true},
};

TEST(CreateFile, EnforcesShareModesBetweenHandles) {
    for (const ShareCase& c : kShares) {
        SCOPED_TRACE(c.name);
        kxtest::TempDevice device{kxtest::kBare};
        device.addFile("a.txt", "x");
        HANDLE first = CreateFileW(u"a.txt", c.firstAccess, c.firstShare, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        SetLastError(0xdeadbeef);
        // "A.TXT" shows that sharing applies to the one file whatever case names it.
        HANDLE second = CreateFileW(u"A.TXT", c.secondAccess, c.secondShare, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.secondOpens);
        if (second == INVALID_HANDLE_VALUE) {
            EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
        } else {
            EXPECT_TRUE(CloseHandle(second));
        }
        EXPECT_TRUE(CloseHandle(first));
        // Once the first handle is gone nothing stands in the way.
        HANDLE again = CreateFileW(u"a.txt", c.secondAccess, c.secondShare, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        // Opened alone, the second request always succeeds, so the refusals above came from
        // sharing.
        EXPECT_NE(again, INVALID_HANDLE_VALUE);
        CloseHandle(again);
    }
}

TEST(CreateFile, RefusedCreateAlwaysLeavesTheHeldFileIntact) {
    kxtest::TempDevice device{kxtest::kBare};
    device.addFile("a.txt", "kept");
    HANDLE reader = CreateFileW(u"a.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    // The refused CREATE_ALWAYS must not truncate the file before the sharing check fails.
    EXPECT_EQ(CreateFileW(u"a.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                          nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(device.read("a.txt"), "kept");
    CloseHandle(reader);
}

TEST(CreateFile, LocksAgainstOtherProcesses) {
    kxtest::TempDevice device{kxtest::kBare};
    fs::path host = device.addFile("a.txt", "x");

    // A handle that shares nothing keeps other processes out.
    HANDLE exclusive = CreateFileW(u"a.txt", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
    // flock locks belong to the open file description, so this separate open() in the same process
    // acts as another process would.
    int other = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    // Non-blocking, so the held lock makes the call fail instead of wait.
    EXPECT_NE(::flock(other, LOCK_SH | LOCK_NB), 0);
    CloseHandle(exclusive);
    // From here on, other holds a shared lock until the close at the end.
    EXPECT_EQ(::flock(other, LOCK_SH | LOCK_NB), 0);

    // Another process holding the file: no exclusive open, a sharing one is fine.
    EXPECT_EQ(CreateFileW(u"a.txt", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                          nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    HANDLE sharing = CreateFileW(u"a.txt", GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(sharing, INVALID_HANDLE_VALUE);
    CloseHandle(sharing);
    ::close(other);
}

// A file outside the device reached through a link: a symbolic link is not
// followed out of the root, and a file with a second hard link (which the
// target's file system cannot have, and which may lie anywhere) is never
// opened for writing. Reading it does no harm to the host.
TEST(CreateFile, NeverWritesThroughALinkToAFileOutsideTheRoot) {
    // hardLinkError 0 means the open succeeds.
    struct Case {
        const char* name;
        DWORD access, disposition;
        DWORD hardLinkError; // 0: opens
        DWORD symlinkError;
    };
    const Case cases[] = {
        {"open for writing", GENERIC_WRITE, OPEN_EXISTING, ERROR_ACCESS_DENIED,
         ERROR_FILE_NOT_FOUND},
        {"open for both", kReadWrite, OPEN_ALWAYS, ERROR_ACCESS_DENIED, ERROR_FILE_NOT_FOUND},
        {"replace", GENERIC_WRITE, CREATE_ALWAYS, ERROR_ACCESS_DENIED, ERROR_FILE_NOT_FOUND},
        {"truncate", GENERIC_WRITE, TRUNCATE_EXISTING, ERROR_ACCESS_DENIED, ERROR_FILE_NOT_FOUND},
        {"create new", GENERIC_WRITE, CREATE_NEW, ERROR_FILE_EXISTS, ERROR_FILE_NOT_FOUND},
        {"read", GENERIC_READ, OPEN_EXISTING, 0, ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        for (bool hard : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (hard ? ", hard link" : ", symbolic link"));
            kxtest::TempDevice device{kxtest::kBare};
            device.addFolder("Storage Card");
            // secret lies outside the root, and the link inside the root points at it.
            fs::path secret = device.folder() / "secret.txt";
            std::ofstream(secret) << "secret";
            fs::path link = device.root() / "Storage Card" / "x.txt";
            if (hard) {
                fs::create_hard_link(secret, link);
            } else {
                fs::create_symlink(secret, link);
            }
            SetLastError(0xdeadbeef);
            HANDLE h = CreateFileW(u"Storage Card\\x.txt", c.access, 0, nullptr, c.disposition,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
            // A symbolic link is never followed, so every request through one fails as file not
            // found. CREATE_NEW on a hard link meets an existing name instead.
            DWORD expected = hard ? c.hardLinkError : c.symlinkError;
            EXPECT_EQ(h != INVALID_HANDLE_VALUE, expected == 0);
            if (h != INVALID_HANDLE_VALUE) {
                CloseHandle(h);
            } else {
                EXPECT_EQ(GetLastError(), expected);
            }
            // Whatever the request, the outside file still holds "secret".
            std::ifstream in(secret);
            std::string content((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
            EXPECT_EQ(content, "secret");
        }
    }
}

// Entries that the target's file system cannot hold: a FIFO (whose open
// would wait for a writer or reader) and a device node. Every request is
// refused at once, and the entry is left as it was.
TEST(CreateFile, RefusesWhatIsNotARegularFileWithoutWaiting) {
    struct Case {
        const char* name;
        DWORD access, disposition;
        DWORD error;
    };
    const Case cases[] = {
        {"read", GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {"write", GENERIC_WRITE, OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {"both", kReadWrite, OPEN_ALWAYS, ERROR_ACCESS_DENIED},
        {"replace", GENERIC_WRITE, CREATE_ALWAYS, ERROR_ACCESS_DENIED},
        {"truncate", GENERIC_WRITE, TRUNCATE_EXISTING, ERROR_ACCESS_DENIED},
        {"create new", GENERIC_WRITE, CREATE_NEW, ERROR_FILE_EXISTS},
        {"attributes only", 0, OPEN_EXISTING, ERROR_ACCESS_DENIED},
    };
    for (mode_t kind : {mode_t(S_IFIFO), mode_t(S_IFCHR)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (kind == S_IFIFO ? ", FIFO" : ", device node"));
            kxtest::TempDevice device{kxtest::kBare};
            fs::path planted = device.root() / "x.txt";
            // A device node needs privileges; the null device's numbers.
            if (::mknod(planted.c_str(), kind | 0666, kind == S_IFCHR ? makedev(1, 3) : 0) != 0) {
                ASSERT_EQ(kind, mode_t(S_IFCHR)) << "mkfifo failed";
                continue;
            }
            SetLastError(0);
            // "X.TXT" reaches the planted "x.txt" through case-insensitive matching.
            EXPECT_EQ(CreateFileW(u"X.TXT", c.access, 0, nullptr, c.disposition,
                                  FILE_ATTRIBUTE_NORMAL, nullptr),
                      INVALID_HANDLE_VALUE);
            EXPECT_EQ(GetLastError(), c.error);
            struct stat st;
            ASSERT_EQ(::lstat(planted.c_str(), &st), 0);
            // The entry keeps its kind: it was neither replaced nor truncated into a regular file.
            EXPECT_EQ(st.st_mode & S_IFMT, kind);
        }
    }
}

TEST(CreateFile, RejectsBadRequestsWithoutChangingAnything) {
    struct Case {
        const char* name;
        const char16_t* path;
        DWORD access, share, disposition;
        DWORD error;
    };
    // 0x1 is no GENERIC access bit and 0x10 no share bit. Dispositions run from CREATE_NEW (1) to
    // TRUNCATE_EXISTING (5), so 0 and 6 are refused. "..\\a.txt" cannot leave the root and fails
    // as path not found.
    const Case cases[] = {
        {"no name", nullptr, GENERIC_READ, 0, OPEN_EXISTING, ERROR_INVALID_PARAMETER},
        {"unknown access bit", u"a.txt", 0x1, 0, OPEN_EXISTING, ERROR_INVALID_PARAMETER},
        {"unknown share bit", u"a.txt", GENERIC_READ, 0x10, OPEN_EXISTING, ERROR_INVALID_PARAMETER},
        {"disposition 0", u"a.txt", GENERIC_READ, 0, 0, ERROR_INVALID_PARAMETER},
        {"disposition 6", u"a.txt", GENERIC_READ, 0, 6, ERROR_INVALID_PARAMETER},
        {"truncate without write", u"a.txt", GENERIC_READ, 0, TRUNCATE_EXISTING,
         ERROR_INVALID_PARAMETER},
        {"a folder", u"Windows", GENERIC_READ, 0, OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {"the root", u"\\", GENERIC_READ, 0, OPEN_ALWAYS, ERROR_ACCESS_DENIED},
        {"missing folder", u"Nope\\a.txt", GENERIC_WRITE, 0, CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
        {"outside the root", u"..\\a.txt", GENERIC_WRITE, 0, CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
        {"wildcard in name", u"b*.txt", GENERIC_WRITE, 0, CREATE_ALWAYS, ERROR_INVALID_NAME},
        {"read-only file for writing", u"ro.txt", GENERIC_WRITE, 0, OPEN_EXISTING,
         ERROR_ACCESS_DENIED},
        {"read-only file replaced", u"ro.txt", GENERIC_READ, 0, CREATE_ALWAYS, ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kxtest::TempDevice device{kxtest::kBare};
        device.addFile("a.txt", "a");
        device.addFolder("Windows");
        fs::path ro = device.addFile("ro.txt", "ro");
        // Read-only on the host, so writing it, or replacing it with CREATE_ALWAYS even with read
        // access alone, is refused.
        fs::permissions(ro, fs::perms::owner_read | fs::perms::group_read);
        SetLastError(0);
        EXPECT_EQ(CreateFileW(c.path, c.access, c.share, nullptr, c.disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error);
        // Nothing changed: both files keep their content, no a.txt appears outside the root, and
        // no folder "Nope" is created.
        EXPECT_EQ(device.read("a.txt"), "a");
        EXPECT_EQ(device.read("ro.txt"), "ro");
        EXPECT_FALSE(fs::exists(device.folder() / "a.txt"));
        EXPECT_FALSE(device.exists("Nope"));
    }
}

} // namespace
