// File search: FindFirstFileW, FindNextFileW and FindClose on names and
// patterns, the find record they fill, and their search handles.
#include "conformance.h"

#include <algorithm>
#include <cstring>

namespace kxc {
namespace {

// Reason passed to targetOnly by the two find_handles cases that give FindNextFileW and FindClose
// a handle that is not an open search; their bodies run only when targetOnly returns false.
constexpr const char* kSearchHandleIsAnAddress =
    "the desktop takes a search handle for the address of its own record: a file's handle or a "
    "closed search's is read as one, with no telling what follows";
// Reason for the Differs answers of find_pattern rows marked dotEntries: the target's expected
// listing has no dot entries, the desktop's adds "." and "..".
constexpr const char* kNoDotEntries =
    "the target has no current or parent folder: a folder's listing holds no \".\" and \"..\"";

// Reason given to skipOnDesktop for every find_pattern row marked wineDiffers, so those rows are
// not run against Wine's matching.
constexpr const char* kWineQuestionMarks =
    "Wine matches '?' as any one character, a dot included, and does not know the wildcards "
    "'<', '>' and '\"', where the platform's rules let a question mark match nothing at a dot or "
    "the end of a name";

// The folder the cases search: a file "f" of three bytes, a read-only file,
// and a folder "d" with three files and an empty folder.
void layOut() {
    // Starting from an emptied folder matters because each group counts exact listings: "d\\*"
    // must give a.txt, B.TXT, c.bin and e and nothing left by an earlier group, such as the z.txt
    // that find_handles adds.
    resetScratch();
    writeFile("f", "abc");
    writeFile("ro", "x");
    // Removing write permission is what the "a read-only file" row checks for, expecting
    // FILE_ATTRIBUTE_READONLY beside FILE_ATTRIBUTE_ARCHIVE.
    makeReadOnly("ro");
    writeFile("d/a.txt", "a");
    // Stored in upper case so that the rows that ignore case, such as "d\\*.TxT", have a name
    // whose case differs from both the pattern and a.txt.
    writeFile("d/B.TXT", "bb");
    writeFile("d/c.bin", "ccc");
    // The empty folder: "d\\e\\*" finds no file in it, and as the one entry without an extension
    // it is all that "d\\?." and "d\\e.*" match.
    makeFolder("d/e");
}

// Folds only ASCII a to z; any other character compares as it is, which covers the names that
// layOut makes.
TCHAR upper(TCHAR c) {
    return c >= 'a' && c <= 'z' ? TCHAR(c - 'a' + 'A') : c;
}

// Names in the order that ignores case, joined by '|': the systems list a
// folder in different orders.
Text sortedNames(std::vector<Text> names) {
    // Case is ignored so the order does not depend on the listing: a.txt, B.TXT, c.bin, e. "." and
    // ".." come first because '.' is below every letter, and "." is a prefix of "..".
    std::sort(names.begin(), names.end(), [](const Text& a, const Text& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [](TCHAR x, TCHAR y) { return upper(x) < upper(y); });
    });
    Text joined;
    for (const Text& n : names) {
        // A bar only between names: {"a.txt"} gives "a.txt", {"a","b"} gives "a|b", and an empty
        // vector gives empty text, which find_pattern reads as nothing found.
        joined += (joined.empty() ? _T("") : _T("|")) + n;
    }
    return joined;
}

// A record filled with a pattern, so that what a call writes is seen.
WIN32_FIND_DATAW blankRecord() {
    WIN32_FIND_DATAW data;
    // Every byte is 0xEF, so a 32-bit field no call wrote reads 0xEFEFEFEF and an unwritten name
    // character reads 0xEFEF.
    std::memset(&data, 0xEF, sizeof data);
    return data;
}

bool untouched(const WIN32_FIND_DATAW& data) {
    // Only the attributes and the first name character are checked, so a call that wrote neither
    // counts as untouched.
    return data.dwFileAttributes == 0xEFEFEFEF && data.cFileName[0] == 0xEFEF;
}

KXC_GROUP(find_first) {
    // One entry found: its name as stored, its attributes and its size.
    struct Row {
        const char* name;
        const TCHAR* query; // below the scratch folder
        // Whether a handle comes back (1 or 0) and the last error; a success must leave the last
        // error at kMarker.
        Outcome expected;
        // Expected cFileName, the name as stored and not as queried; nullptr on rows that fail.
        const TCHAR* found;
        DWORD attributes;
        DWORD size;
    };
    // A parent step is resolved before the lookup: "d\\e\\..\\c.bin" finds c.bin of 3 bytes, and
    // "d\\." finds d itself. A trailing backslash fails with ERROR_FILE_NOT_FOUND even on an
    // existing folder or file.
    const Row rows[] = {
        {"a file", _T("f"), {1, kMarker}, _T("f"), FILE_ATTRIBUTE_ARCHIVE, 3},
        {"a file, case ignored",
         _T("D\\A.TXT"),
         {1, kMarker},
         _T("a.txt"),
         FILE_ATTRIBUTE_ARCHIVE,
         1},
        {"a read-only file",
         _T("ro"),
         {1, kMarker},
         _T("ro"),
         FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY,
         1},
        {"a folder", _T("d"), {1, kMarker}, _T("d"), FILE_ATTRIBUTE_DIRECTORY, 0},
        {"a folder in a folder", _T("d\\e"), {1, kMarker}, _T("e"), FILE_ATTRIBUTE_DIRECTORY, 0},
        {"through a parent step",
         _T("d\\e\\..\\c.bin"),
         {1, kMarker},
         _T("c.bin"),
         FILE_ATTRIBUTE_ARCHIVE,
         3},
        {"a missing file", _T("none"), {0, ERROR_FILE_NOT_FOUND}, nullptr, 0, 0},
        {"in a missing folder", _T("none\\f"), {0, ERROR_PATH_NOT_FOUND}, nullptr, 0, 0},
        {"a folder with a trailing backslash", _T("d\\"), {0, ERROR_FILE_NOT_FOUND}, nullptr, 0, 0},
        {"a file with a trailing backslash", _T("f\\"), {0, ERROR_FILE_NOT_FOUND}, nullptr, 0, 0},
        {"nothing with a trailing backslash",
         _T("none\\"),
         {0, ERROR_FILE_NOT_FOUND},
         nullptr,
         0,
         0},
        {"a pattern in a folder's name", _T("d*\\a.txt"), {0, ERROR_INVALID_NAME}, nullptr, 0, 0},
        {"a character no name may hold", _T("a|b"), {0, ERROR_FILE_NOT_FOUND}, nullptr, 0, 0},
        {"a character no name may hold, in a folder's name",
         _T("a|b\\f"),
         {0, ERROR_INVALID_NAME},
         nullptr,
         0,
         0},
        {"a missing folder with a trailing backslash",
         _T("none\\e\\"),
         {0, ERROR_FILE_NOT_FOUND},
         nullptr,
         0,
         0},
        {"a folder through its own step",
         _T("d\\."),
         {1, kMarker},
         _T("d"),
         FILE_ATTRIBUTE_DIRECTORY,
         0},
    };
    layOut();
    for (const Row& row : rows) {
        Case c("find_first", row.name);
        // A fresh record for each row, so the untouched check after a failure cannot see data left
        // by an earlier row.
        WIN32_FIND_DATAW data = blankRecord();
        // Set before the call so that the outcome shows whether the call changed the last error:
        // success must leave kMarker in place.
        SetLastError(kMarker);
        HANDLE h = FindFirstFileW(path(row.query).c_str(), &data);
        c.outcome(row.expected, {h != INVALID_HANDLE_VALUE, GetLastError()});
        if (h == INVALID_HANDLE_VALUE) {
            c.isTrue("record untouched", untouched(data));
            continue;
        }
        // row.found is null only on failing rows, which have already continued, so the empty
        // fallback keeps Text from being built from a null pointer.
        c.equal("name", Text(row.found ? row.found : _T("")), Text(data.cFileName));
        c.equal("attributes", row.attributes, data.dwFileAttributes);
        c.equal("size high", 0, data.nFileSizeHigh);
        c.equal("size low", row.size, data.nFileSizeLow);
        // Only the high halves of the times are checked: a value that is neither zero nor the fill
        // pattern shows that the call wrote a real time.
        c.isTrue("write time", data.ftLastWriteTime.dwHighDateTime != 0 &&
                                   data.ftLastWriteTime.dwHighDateTime != 0xEFEFEFEF);
        c.isTrue("creation time", data.ftCreationTime.dwHighDateTime != 0 &&
                                      data.ftCreationTime.dwHighDateTime != 0xEFEFEFEF);
        SetLastError(kMarker);
        // A name without wildcards matches one entry, so the first FindNextFileW already has to
        // report ERROR_NO_MORE_FILES.
        c.outcome({FALSE, ERROR_NO_MORE_FILES}, {FindNextFileW(h, &data), GetLastError()});
        SetLastError(kMarker);
        c.outcome({TRUE, kMarker}, {FindClose(h), GetLastError()});
    }
    {
        Case c("find_first", "an empty path");
        WIN32_FIND_DATAW data = blankRecord();
        SetLastError(kMarker);
        // An empty path fails with ERROR_PATH_NOT_FOUND rather than ERROR_FILE_NOT_FOUND, and the
        // record is left as it was filled.
        HANDLE h = FindFirstFileW(_T(""), &data);
        c.outcome({0, ERROR_PATH_NOT_FOUND}, {h != INVALID_HANDLE_VALUE, GetLastError()});
        c.isTrue("record untouched", untouched(data));
    }
}

KXC_GROUP(find_pattern) {
    // Every entry a pattern matches, through FindFirstFileW and then
    // FindNextFileW until it reports that there are no more.
    struct Row {
        const char* name;
        const TCHAR* pattern; // below the scratch folder
        const TCHAR* names;   // sorted, '|' between; empty: nothing found
        DWORD error;          // of FindFirstFileW when nothing is found
        bool dotEntries;      // the desktop lists "." and ".." too
        // Rows that Wine answers differently; they are skipped on the desktop with
        // kWineQuestionMarks as the reason.
        bool wineDiffers = false;
    };
    // Extensions match without case: "d\\*.TxT" gives a.txt and B.TXT. After dropping its trailing
    // dot, "d\\?." matches only e, the one-character name without an extension.
    const Row rows[] = {
        {"every entry", _T("d\\*"), _T("a.txt|B.TXT|c.bin|e"), 0, true},
        {"star dot star", _T("d\\*.*"), _T("a.txt|B.TXT|c.bin|e"), 0, true},
        {"an extension, case ignored", _T("d\\*.TxT"), _T("a.txt|B.TXT"), 0, false},
        {"one character", _T("d\\?.txt"), _T("a.txt|B.TXT"), 0, false},
        {"a prefix", _T("d\\c*"), _T("c.bin"), 0, false},
        {"no match", _T("d\\x*"), _T(""), ERROR_FILE_NOT_FOUND, false},
        {"an empty folder", _T("d\\e\\*"), _T(""), ERROR_FILE_NOT_FOUND, true},
        {"in a missing folder", _T("none\\*"), _T(""), ERROR_PATH_NOT_FOUND, false},
        // Trailing dots and blanks are dropped from a pattern.
        {"star dot", _T("d\\*."), _T("a.txt|B.TXT|c.bin|e"), 0, true},
        {"star dot star dot", _T("d\\*.*."), _T("a.txt|B.TXT|c.bin|e"), 0, true},
        {"star dot blank", _T("d\\*. "), _T("a.txt|B.TXT|c.bin|e"), 0, true},
        {"one character and a dot", _T("d\\?."), _T("e"), 0, false, true},
        // A star before a dot stops at the name's last dot; a dot before a
        // wildcard may match the end of a name.
        {"star dot star dot star", _T("d\\*.*.*"), _T("a.txt|B.TXT|c.bin|e"), 0, true},
        {"a star before an extension", _T("d\\*.bin"), _T("c.bin"), 0, false},
        {"a stem and any extension", _T("d\\c.*"), _T("c.bin"), 0, false},
        {"a stem and any extension, of a name without one", _T("d\\e.*"), _T("e"), 0, false},
        // A question mark may match nothing at a dot or at the end.
        {"question marks for an extension", _T("d\\c.???"), _T("c.bin"), 0, false},
        {"more question marks than the extension", _T("d\\c.?????"), _T("c.bin"), 0, false, true},
        {"a question mark past the end", _T("d\\a.txt?"), _T("a.txt"), 0, false, true},
        {"question marks for a stem", _T("d\\??.txt"), _T("a.txt|B.TXT"), 0, false, true},
        {"a question mark that must match", _T("d\\a?txt"), _T(""), ERROR_FILE_NOT_FOUND, false,
         true},
        // The wildcards that keep the old rules, given as they are.
        {"a star that stops at the last dot", _T("d\\<.bin"), _T("c.bin"), 0, false, true},
        {"a question mark that keeps to the stem", _T("d\\>.txt"), _T("a.txt|B.TXT"), 0, false,
         true},
        {"a dot that may match the end", _T("d\\e\"*"), _T("e"), 0, false, true},
    };
    layOut();
    for (const Row& row : rows) {
        Case c("find_pattern", row.name);
        // skipOnDesktop is called only for rows marked wineDiffers, so the other rows run on every
        // host.
        if (row.wineDiffers && c.skipOnDesktop(kWineQuestionMarks)) {
            continue;
        }
        Text expected = row.names;
        DWORD error = row.error;
        // For "d\\*" the desktop expects ".|..|a.txt|B.TXT|c.bin|e". For the empty folder the
        // desktop expects ".|.." with error 0, because it does find something, while the target
        // expects an empty listing and ERROR_FILE_NOT_FOUND.
        if (row.dotEntries) {
            // The bar after ".|.." is added only when names follow, so an empty folder gives
            // ".|.." and not ".|..|".
            Text withDots =
                sortedNames({_T("."), _T("..")}) + (expected.empty() ? _T("") : _T("|"));
            expected = c.answer(Differs<Text>{expected, withDots + expected, kNoDotEntries});
            error = c.answer(Differs<DWORD>{error, 0, kNoDotEntries});
        }
        WIN32_FIND_DATAW data = blankRecord();
        SetLastError(kMarker);
        HANDLE h = FindFirstFileW(path(row.pattern).c_str(), &data);
        // An empty expectation means FindFirstFileW must fail with the row's error. A handle that
        // comes back anyway is closed so it does not stay open through the later rows.
        if (expected.empty()) {
            c.outcome({0, error}, {h != INVALID_HANDLE_VALUE, GetLastError()});
            c.isTrue("record untouched", untouched(data));
            if (h != INVALID_HANDLE_VALUE) {
                FindClose(h);
            }
            continue;
        }
        c.outcome({1, kMarker}, {h != INVALID_HANDLE_VALUE, GetLastError()});
        if (h == INVALID_HANDLE_VALUE) {
            continue;
        }
        // The entry from FindFirstFileW comes first; the loop adds one name for each successful
        // FindNextFileW.
        std::vector<Text> names{data.cFileName};
        for (;;) {
            // Refilled before each call so that after the final, failing call the untouched check
            // shows that the end of the listing wrote nothing.
            data = blankRecord();
            SetLastError(kMarker);
            if (!FindNextFileW(h, &data)) {
                break;
            }
            c.equal("last error after a next entry", kMarker, GetLastError());
            names.emplace_back(data.cFileName);
        }
        c.equal("last error at the end", ERROR_NO_MORE_FILES, GetLastError());
        c.isTrue("record untouched at the end", untouched(data));
        // The collected names are sorted before comparing, since the hosts return a folder's
        // entries in different orders.
        c.equal("names", expected, sortedNames(names));
        c.isTrue("close", FindClose(h));
    }
}

KXC_GROUP(find_handles) {
    layOut();
    // One record shared by every case in this group; its contents are not checked here.
    WIN32_FIND_DATAW data = blankRecord();
    {
        Case c("find_handles", "a search is not closed by CloseHandle");
        // d holds several entries, so after the refused CloseHandle the same search must still
        // give a next entry with the last error unchanged.
        HANDLE h = FindFirstFileW(path(_T("d\\*")).c_str(), &data);
        SetLastError(kMarker);
        c.outcome({FALSE, ERROR_INVALID_HANDLE}, {CloseHandle(h), GetLastError()});
        SetLastError(kMarker);
        c.outcome({TRUE, kMarker}, {FindNextFileW(h, &data), GetLastError()});
        c.isTrue("close", FindClose(h));
    }
    {
        Case c("find_handles", "a file's handle");
        if (!c.targetOnly(kSearchHandleIsAnAddress)) {
            HANDLE file = CreateFileW(path(_T("f")).c_str(), GENERIC_READ, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            SetLastError(kMarker);
            c.outcome({FALSE, ERROR_INVALID_HANDLE}, {FindNextFileW(file, &data), GetLastError()});
            SetLastError(kMarker);
            c.outcome({FALSE, ERROR_INVALID_HANDLE}, {FindClose(file), GetLastError()});
            // FindClose refused the file's handle without closing it, so CloseHandle on the file
            // still succeeds.
            c.isTrue("the file stays open", CloseHandle(file));
        }
    }
    {
        Case c("find_handles", "the invalid handle value");
        SetLastError(kMarker);
        c.outcome({FALSE, ERROR_INVALID_HANDLE},
                  {FindNextFileW(INVALID_HANDLE_VALUE, &data), GetLastError()});
        SetLastError(kMarker);
        c.outcome({FALSE, ERROR_INVALID_HANDLE}, {FindClose(INVALID_HANDLE_VALUE), GetLastError()});
    }
    {
        Case c("find_handles", "a closed search");
        if (!c.targetOnly(kSearchHandleIsAnAddress)) {
            HANDLE h = FindFirstFileW(path(_T("d\\*")).c_str(), &data);
            // After this close, h no longer names a search, and both calls below must refuse it
            // with ERROR_INVALID_HANDLE.
            c.isTrue("close", FindClose(h));
            SetLastError(kMarker);
            c.outcome({FALSE, ERROR_INVALID_HANDLE}, {FindNextFileW(h, &data), GetLastError()});
            SetLastError(kMarker);
            c.outcome({FALSE, ERROR_INVALID_HANDLE}, {FindClose(h), GetLastError()});
        }
    }
    {
        // The listing is taken when the search starts.
        Case c("find_handles", "entries added during a search");
        // "d\\*.txt" matches a.txt and B.TXT. z.txt is written after the search starts, and count
        // starts at 1 for FindFirstFileW's entry, so a total of 2 shows that z.txt was not listed.
        HANDLE h = FindFirstFileW(path(_T("d\\*.txt")).c_str(), &data);
        writeFile("d/z.txt", "z");
        int count = 1;
        while (FindNextFileW(h, &data)) {
            ++count;
        }
        c.equal("entries", 2, count);
        FindClose(h);
    }
}

} // namespace
} // namespace kxc
