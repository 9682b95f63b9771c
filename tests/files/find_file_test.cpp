// FindFirstFileW as the marker probe uses it, and the find record and
// search handle life cycle.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/utf.h"
#include "temp_device.h"

namespace {

namespace fs = std::filesystem;

// One symbolic link to lay out: it is made at root()/link and points at folder()/target, so a
// target such as "outside/windowsce.bmp" can lead out of the root.
struct Link {
    const char* link;   // below the root
    const char* target; // below the device folder
};

// One lookup scenario: the host layout to build, the query, and the outcome. When error is 0 the
// search must succeed and cFileName must equal foundName; otherwise foundName is nullptr and
// unused.
struct LookupCase {
    const char* name;
    std::vector<const char*> files;   // below the root
    std::vector<const char*> folders; // below the root
    std::vector<Link> links;
    std::u16string query;
    DWORD error;               // 0: found
    const char16_t* foundName; // the name in the find record
};

// Builds a query of exactly length UTF-16 units by padding the 8-unit prefix "Windows\" with 'a',
// so length counts the prefix too. For example, longPath(259) is the prefix plus 251 'a's.
std::u16string longPath(size_t length) {
    std::u16string p = u"Windows\\";
    p.append(length - p.size(), u'a');
    return p;
}

// Each row runs in a fresh device. A folder named like the marker is found as well as a file.
// Links and ".." are followed only while they stay inside the root. A 259-unit query is still an
// ordinary miss, while 260 units (MAX_PATH) is ERROR_FILENAME_EXCED_RANGE. A trailing backslash or
// the root alone give ERROR_FILE_NOT_FOUND; an empty query gives ERROR_PATH_NOT_FOUND.
const LookupCase kLookups[] = {
    {"exact case",
     {"Windows/windowsce.bmp"},
     {},
     {},
     u"windows\\windowsce.bmp",
     0,
     u"windowsce.bmp"},
    {"stored case differs",
     {"Windows/WindowsCE.bmp"},
     {},
     {},
     u"windows\\windowsce.bmp",
     0,
     u"WindowsCE.bmp"},
    {"leading backslash",
     {"Windows/sgx_blit_test.exe"},
     {},
     {},
     u"\\windows\\sgx_blit_test.exe",
     0,
     u"sgx_blit_test.exe"},
    {"upper case query",
     {"windows/TouchCalibrate1.exe"},
     {},
     {},
     u"WINDOWS\\TOUCHCALIBRATE1.EXE",
     0,
     u"TouchCalibrate1.exe"},
    {"forward slashes",
     {"Windows/windowsce.bmp"},
     {},
     {},
     u"/Windows/windowsce.bmp",
     0,
     u"windowsce.bmp"},
    {"doubled separators",
     {"Windows/windowsce.bmp"},
     {},
     {},
     u"\\\\Windows\\\\windowsce.bmp",
     0,
     u"windowsce.bmp"},
    {"folder as marker",
     {},
     {"Windows/windowsce.bmp"},
     {},
     u"windows\\windowsce.bmp",
     0,
     u"windowsce.bmp"},
    {"dot dot inside root",
     {"Windows/windowsce.bmp"},
     {},
     {},
     u"Windows\\..\\Windows\\.\\windowsce.bmp",
     0,
     u"windowsce.bmp"},
    {"link inside root",
     {"Windows/real.bmp"},
     {},
     {{"Windows/windowsce.bmp", "root/Windows/real.bmp"}},
     u"windows\\windowsce.bmp",
     0,
     u"windowsce.bmp"},
    {"absent",
     {"Windows/other.bmp"},
     {},
     {},
     u"windows\\windowsce.bmp",
     ERROR_FILE_NOT_FOUND,
     nullptr},
    {"absent folder", {}, {}, {}, u"windows\\windowsce.bmp", ERROR_PATH_NOT_FOUND, nullptr},
    {"file used as folder",
     {"Windows"},
     {},
     {},
     u"windows\\windowsce.bmp",
     ERROR_PATH_NOT_FOUND,
     nullptr},
    {"dot dot past root", {}, {}, {}, u"..\\outside\\windowsce.bmp", ERROR_PATH_NOT_FOUND, nullptr},
    {"dot dot past root later",
     {"Windows/x"},
     {},
     {},
     u"Windows\\..\\..\\outside\\windowsce.bmp",
     ERROR_PATH_NOT_FOUND,
     nullptr},
    {"link to a file outside",
     {},
     {"Windows"},
     {{"Windows/windowsce.bmp", "outside/windowsce.bmp"}},
     u"windows\\windowsce.bmp",
     ERROR_FILE_NOT_FOUND,
     nullptr},
    {"link to a folder outside",
     {},
     {},
     {{"Windows", "outside"}},
     u"windows\\windowsce.bmp",
     ERROR_PATH_NOT_FOUND,
     nullptr},
    {"dangling link",
     {},
     {"Windows"},
     {{"Windows/windowsce.bmp", "nowhere/x.bmp"}},
     u"windows\\windowsce.bmp",
     ERROR_FILE_NOT_FOUND,
     nullptr},
    {"longest path", {}, {"Windows"}, {}, longPath(259), ERROR_FILE_NOT_FOUND, nullptr},
    {"over-long path", {}, {"Windows"}, {}, longPath(260), ERROR_FILENAME_EXCED_RANGE, nullptr},
    // The last component is a pattern: a character that no name may hold
    // matches nothing; in a folder's name it makes the path invalid.
    {"invalid character", {}, {"Windows"}, {}, u"Windows\\a<b.bmp", ERROR_FILE_NOT_FOUND, nullptr},
    {"invalid character in a folder",
     {"Windows/a.bmp"},
     {},
     {},
     u"Win|dows\\a.bmp",
     ERROR_INVALID_NAME,
     nullptr},
    {"trailing backslash", {}, {"Windows"}, {}, u"Windows\\", ERROR_FILE_NOT_FOUND, nullptr},
    {"the root itself", {}, {"Windows"}, {}, u"\\", ERROR_FILE_NOT_FOUND, nullptr},
    {"empty path", {}, {"Windows"}, {}, u"", ERROR_PATH_NOT_FOUND, nullptr},
    {"wildcard",
     {"Windows/TouchCalibrate1.exe"},
     {},
     {},
     u"windows\\touch*.EXE",
     0,
     u"TouchCalibrate1.exe"},
    {"wildcard without match",
     {"Windows/a.bmp"},
     {},
     {},
     u"windows\\*.exe",
     ERROR_FILE_NOT_FOUND,
     nullptr},
};

TEST(FindFirstFile, LooksUpMarkerPaths) {
    for (const LookupCase& c : kLookups) {
        SCOPED_TRACE(c.name);
        // A new device for each case, so files and links from one case never answer another's
        // query.
        kxtest::TempDevice device{kxtest::kBare};
        // Everything a test may try to reach outside the root.
        fs::create_directories(device.folder() / "outside");
        // A real file sits outside the root, so any query that escaped the root would find it. The
        // expected errors therefore show that no query escapes.
        std::ofstream(device.folder() / "outside" / "windowsce.bmp") << "outside";
        for (const char* f : c.folders) {
            device.addFolder(f);
        }
        for (const char* f : c.files) {
            device.addFile(f, "marker");
        }
        for (const Link& l : c.links) {
            // The link's parent folder may not have been made by the case's files or folders, so
            // it is created first.
            fs::create_directories((device.root() / l.link).parent_path());
            fs::create_symlink(device.folder() / l.target, device.root() / l.link);
        }

        WIN32_FIND_DATAW data;
        // Filling the record with 0xEF makes any field the call leaves unwritten visible.
        std::memset(&data, 0xEF, sizeof data);
        // The preset error value makes a failure that does not set the last error show up as a
        // mismatch.
        SetLastError(0xdeadbeef);
        HANDLE h = FindFirstFileW(c.query.c_str(), &data);
        if (c.error == 0) {
            // On an unexpected failure, the message shows the error code.
            ASSERT_NE(h, INVALID_HANDLE_VALUE) << "error " << GetLastError();
            // The record carries the name as stored on the host, not as queried. For example, the
            // "stored case differs" row queries windowsce.bmp and expects WindowsCE.bmp.
            EXPECT_EQ(std::u16string(data.cFileName), c.foundName);
            EXPECT_TRUE(FindClose(h));
        } else {
            EXPECT_EQ(h, INVALID_HANDLE_VALUE);
            EXPECT_EQ(GetLastError(), c.error);
        }
    }
}

// Checks every field a successful find writes, for one file and one folder, starting from the same
// 0xEF fill.
TEST(FindFirstFile, FillsTheWholeRecord) {
    kxtest::TempDevice device{kxtest::kBare};
    // Twelve bytes of content, so nFileSizeLow must be exactly 12 and the high half 0.
    device.addFile("Storage Card/LastMacSetEx.txt", std::string(12, 'x'));
    device.addFolder("Windows");

    struct Expect {
        const char16_t* query;
        DWORD attributes;
        DWORD size;
    };
    const Expect expects[] = {
        {u"storage card\\lastmacsetex.txt", FILE_ATTRIBUTE_ARCHIVE, 12},
        {u"WINDOWS", FILE_ATTRIBUTE_DIRECTORY, 0},
    };
    for (const Expect& e : expects) {
        SCOPED_TRACE(kx::toUtf8(e.query));
        WIN32_FIND_DATAW data;
        std::memset(&data, 0xEF, sizeof data);
        HANDLE h = FindFirstFileW(e.query, &data);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        EXPECT_EQ(data.dwFileAttributes, e.attributes);
        EXPECT_EQ(data.nFileSizeHigh, 0u);
        EXPECT_EQ(data.nFileSizeLow, e.size);
        EXPECT_EQ(data.dwOID, 0u);
        // The write time must be overwritten (not the fill pattern) and nonzero.
        EXPECT_NE(data.ftLastWriteTime.dwHighDateTime, 0xEFEFEFEFu);
        EXPECT_GT(data.ftLastWriteTime.dwHighDateTime, 0u);
        size_t length = std::char_traits<char16_t>::length(data.cFileName);
        // The rest of the name buffer is cleared, not left as it was.
        for (size_t i = length; i < MAX_PATH; ++i) {
            ASSERT_EQ(data.cFileName[i], 0) << "at " << i;
        }
        EXPECT_TRUE(FindClose(h));
    }
}

// A wildcard search returns every match in the root's folder, one per call, in name order. This
// includes the folder d.exe but never the link e.exe, which leads outside the root.
TEST(FindFirstFile, ListsWildcardMatchesInNameOrder) {
    kxtest::TempDevice device{kxtest::kBare};
    device.addFile("Windows/b.exe");
    device.addFile("Windows/A.exe");
    device.addFile("Windows/c.txt");
    device.addFolder("Windows/d.exe");
    fs::create_directories(device.folder() / "outside");
    // e.exe matches "*.exe" by name, but no expected list holds it, because its target lies
    // outside the root.
    fs::create_symlink(device.folder() / "outside", device.root() / "Windows" / "e.exe");

    struct Expect {
        const char16_t* pattern;
        std::vector<std::u16string> names;
    };
    const Expect expects[] = {
        {u"Windows\\*.exe", {u"A.exe", u"b.exe", u"d.exe"}},
        {u"Windows\\?.EXE", {u"A.exe", u"b.exe", u"d.exe"}},
        {u"Windows\\*", {u"A.exe", u"b.exe", u"c.txt", u"d.exe"}},
        {u"Windows\\*.*", {u"A.exe", u"b.exe", u"c.txt", u"d.exe"}},
        {u"Windows\\c*", {u"c.txt"}},
    };
    for (const Expect& e : expects) {
        SCOPED_TRACE(kx::toUtf8(e.pattern));
        WIN32_FIND_DATAW data;
        HANDLE h = FindFirstFileW(e.pattern, &data);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        // FindFirstFileW yields the first match; the loop collects the rest until FindNextFileW
        // returns false.
        std::vector<std::u16string> names{data.cFileName};
        while (FindNextFileW(h, &data)) {
            names.emplace_back(data.cFileName);
        }
        // The listing must end with ERROR_NO_MORE_FILES rather than some other failure.
        EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
        EXPECT_EQ(names, e.names);
        EXPECT_TRUE(FindClose(h));
    }
}

TEST(FindFirstFile, RejectsBadArgumentsAndHandles) {
    kxtest::TempDevice device{kxtest::kBare};
    device.addFile("a.txt");
    WIN32_FIND_DATAW data;

    SetLastError(0);
    // A null query or a null record is rejected with ERROR_INVALID_PARAMETER, and no handle is
    // returned.
    EXPECT_EQ(FindFirstFileW(nullptr, &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    SetLastError(0);
    EXPECT_EQ(FindFirstFileW(u"a.txt", nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

    HANDLE search = FindFirstFileW(u"a.txt", &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    // A search is released by FindClose only.
    SetLastError(0);
    // CloseHandle refuses a search handle and leaves it open, which is why the FindClose below
    // still succeeds.
    EXPECT_FALSE(CloseHandle(search));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    // With a live handle but a null record, the error is ERROR_INVALID_PARAMETER. The bad-handle
    // loop below instead passes a real record and expects ERROR_INVALID_HANDLE.
    EXPECT_FALSE(FindNextFileW(search, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(FindClose(search));

    HANDLE file = CreateFileW(u"a.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // These are the already-closed search, INVALID_HANDLE_VALUE, null, a literal cast to HANDLE,
    // and an open file handle. Both FindNextFileW and FindClose must refuse each one.
    const HANDLE bad[] = {search, INVALID_HANDLE_VALUE, nullptr, reinterpret_cast<HANDLE>(0x1234),
                          file};
    for (size_t i = 0; i < std::size(bad); ++i) {
        SCOPED_TRACE("handle " + std::to_string(i));
        SetLastError(0);
        EXPECT_FALSE(FindNextFileW(bad[i], &data));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
        SetLastError(0);
        EXPECT_FALSE(FindClose(bad[i]));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    }
    // The file handle survives being passed to the find calls and still closes normally.
    EXPECT_TRUE(CloseHandle(file));
}

} // namespace
