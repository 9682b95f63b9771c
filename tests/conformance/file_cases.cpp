// Files: creation and opening, sharing, reading and writing, size and
// position, delete and move.
#include "conformance.h"

#include <cstring>

namespace kxc {
namespace {

// Shorthands for the access masks the tables combine; with the Win32 values GENERIC_READ is
// 0x80000000 and GENERIC_WRITE 0x40000000, so RW sets both top bits.
constexpr DWORD R = GENERIC_READ;
constexpr DWORD W = GENERIC_WRITE;
constexpr DWORD RW = GENERIC_READ | GENERIC_WRITE;
// Read and write sharing only; FILE_SHARE_DELETE is never part of it, so no share mode used by
// these cases lets another handle delete or rename the file.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Turns a handle into the 1 or 0 that an Outcome's result compares, so a failed CreateFileW shows
// as result 0.
long long opened(HANDLE h) {
    return h != INVALID_HANDLE_VALUE ? 1 : 0;
}

// What is on disk before an open.
enum class Before { Nothing, File, ReadOnlyFile, Folder };

// Puts the named entry in the scratch folder as the row asks; the scratch folder must already be
// reset, since Nothing leaves whatever is there.
void prepare(Before before, const std::string& name) {
    switch (before) {
    case Before::Nothing:
        break;
    case Before::File:
        writeFile(name, "old content");
        break;
    case Before::ReadOnlyFile:
        writeFile(name, "old content");
        // Written first and only then marked read-only, because writing the content after the mark
        // would be refused.
        makeReadOnly(name);
        break;
    case Before::Folder:
        makeFolder(name);
        break;
    }
}

// Each row starts from an emptied scratch folder, so no row sees what an earlier one left.
KXC_GROUP(create_file) {
    // After a successful open: whether the file exists and what it holds.
    struct Row {
        const char* name;
        Before before;
        const TCHAR* file;
        DWORD access;
        DWORD disposition;
        Outcome expected;
        // Used only when the expected open succeeds; a refused open is checked against the state
        // prepare left instead.
        bool existsAfter;
        const char* contentAfter;
        const char* differs = nullptr; // the target's reason when `target` holds
        Outcome target{};
        const char* wineDiffers = nullptr; // why the desktop run cannot check it
    };
    // Every row opens with share mode 0 and FILE_ATTRIBUTE_NORMAL, so only the access, the
    // disposition and the prior state vary between rows.
    const Row rows[] = {
        {"create_new on nothing",
         Before::Nothing,
         _T("f"),
         W,
         CREATE_NEW,
         {1, ERROR_SUCCESS},
         true,
         ""},
        {"create_new on a file",
         Before::File,
         _T("f"),
         W,
         CREATE_NEW,
         {0, ERROR_FILE_EXISTS},
         true,
         "old content"},
        {"create_always on nothing",
         Before::Nothing,
         _T("f"),
         W,
         CREATE_ALWAYS,
         {1, ERROR_SUCCESS},
         true,
         ""},
        {"create_always on a file",
         Before::File,
         _T("f"),
         W,
         CREATE_ALWAYS,
         {1, ERROR_ALREADY_EXISTS},
         true,
         ""},
        {"open_existing on nothing",
         Before::Nothing,
         _T("f"),
         R,
         OPEN_EXISTING,
         {0, ERROR_FILE_NOT_FOUND},
         false,
         ""},
        {"open_existing on a file",
         Before::File,
         _T("f"),
         R,
         OPEN_EXISTING,
         {1, ERROR_SUCCESS},
         true,
         "old content"},
        {"open_always on nothing",
         Before::Nothing,
         _T("f"),
         RW,
         OPEN_ALWAYS,
         {1, ERROR_SUCCESS},
         true,
         ""},
        {"open_always on a file",
         Before::File,
         _T("f"),
         RW,
         OPEN_ALWAYS,
         {1, ERROR_ALREADY_EXISTS},
         true,
         "old content"},
        {"truncate_existing on nothing",
         Before::Nothing,
         _T("f"),
         W,
         TRUNCATE_EXISTING,
         {0, ERROR_FILE_NOT_FOUND},
         false,
         ""},
        {"truncate_existing on a file",
         Before::File,
         _T("f"),
         W,
         TRUNCATE_EXISTING,
         {1, ERROR_SUCCESS},
         true,
         ""},
        {"truncate_existing with read access",
         Before::File,
         _T("f"),
         R,
         TRUNCATE_EXISTING,
         {0, ERROR_INVALID_PARAMETER},
         true,
         "old content",
         nullptr,
         {},
         "Wine truncates with read access alone, where Windows refuses the open (a known "
         "difference of Wine's)"},
        {"no access on a file",
         Before::File,
         _T("f"),
         0,
         OPEN_EXISTING,
         {1, ERROR_SUCCESS},
         true,
         "old content"},
        {"no access creates",
         Before::Nothing,
         _T("f"),
         0,
         CREATE_ALWAYS,
         {1, ERROR_SUCCESS},
         true,
         ""},
        {"in a missing folder",
         Before::Nothing,
         _T("none\\f"),
         R,
         OPEN_EXISTING,
         {0, ERROR_PATH_NOT_FOUND},
         false,
         ""},
        {"create in a missing folder",
         Before::Nothing,
         _T("none\\f"),
         W,
         CREATE_ALWAYS,
         {0, ERROR_PATH_NOT_FOUND},
         false,
         ""},
        {"a folder", Before::Folder, _T("f"), R, OPEN_EXISTING, {0, ERROR_ACCESS_DENIED}, true, ""},
        {"read-only file for reading",
         Before::ReadOnlyFile,
         _T("f"),
         R,
         OPEN_EXISTING,
         {1, ERROR_SUCCESS},
         true,
         "old content"},
        {"read-only file for writing",
         Before::ReadOnlyFile,
         _T("f"),
         W,
         OPEN_EXISTING,
         {0, ERROR_ACCESS_DENIED},
         true,
         "old content"},
        {"read-only file replaced",
         Before::ReadOnlyFile,
         _T("f"),
         W,
         CREATE_ALWAYS,
         {0, ERROR_ACCESS_DENIED},
         true,
         "old content"},
        {"bad disposition",
         Before::Nothing,
         _T("f"),
         R,
         0,
         {0, ERROR_INVALID_PARAMETER},
         false,
         ""},
    };
    for (const Row& row : rows) {
        resetScratch();
        prepare(row.before, "f");
        Case c("create_file", row.name);
        // The row's own reason is checked first, so a row that Wine answers differently is skipped
        // before the read-only rule below is tried.
        if (row.wineDiffers && c.skipOnDesktop(row.wineDiffers)) {
            continue;
        }
        // Read-only rows that ask for write access are skipped on the desktop; the reading row
        // still runs there, since read access passes either way.
        if (row.before == Before::ReadOnlyFile && row.access != R &&
            c.skipOnDesktop("Wine maps the read-only attribute to permission bits, which root "
                            "passes by")) {
            continue;
        }
        // With a reason set, the target expects row.target and the desktop run expects
        // row.expected; without one, both expect row.expected.
        Outcome expected = row.differs
                               ? c.answer(Differs<Outcome>{row.target, row.expected, row.differs})
                               : row.expected;
        SetLastError(kMarker);
        HANDLE h = CreateFileW(path(row.file).c_str(), row.access, 0, nullptr, row.disposition,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        // The last error is read before CloseHandle, so the close cannot change what the open
        // left.
        Outcome actual{opened(h), GetLastError()};
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
        }
        c.outcome(expected, actual);
        // A refused open leaves everything as it was.
        bool refused = expected.result == 0;
        // For example "a folder" is refused, so existsAfter becomes true because something was
        // there before; "bad disposition" is refused on Nothing, so it becomes false.
        bool existsAfter = refused ? row.before != Before::Nothing : row.existsAfter;
        std::string contentAfter = refused ? "old content" : row.contentAfter;
        c.equal("exists after", existsAfter, fileExists("f"));
        // A folder has no content to read, so only its existence is checked.
        if (existsAfter && row.before != Before::Folder) {
            c.equal("content after", contentAfter, readFile("f"));
        }
    }
}

// Every pair of (access, share) for an open handle and a second open of the
// same file: the second is refused exactly when one's access is not shared
// by the other.
KXC_GROUP(sharing) {
    // Access 0 is included here as a first handle; the holder group below treats it in a case of
    // its own.
    const DWORD accesses[] = {R, W, RW, 0};
    const DWORD shares[] = {0, FILE_SHARE_READ, FILE_SHARE_WRITE, kShareAll};
    // One file serves every pair, since no open in this group writes or truncates it.
    resetScratch();
    writeFile("f", "x");
    auto allows = [](DWORD access, DWORD share) {
        return (!(access & R) || (share & FILE_SHARE_READ)) &&
               (!(access & W) || (share & FILE_SHARE_WRITE));
    };
    // Indexed by access >> 30: GENERIC_READ gives 2 ("r"), GENERIC_WRITE 1 ("w"), both 3 ("rw"), 0
    // gives 0 ("-"). The share names are indexed by the share value itself, 1 read, 2 write, 3
    // both.
    const char* accessNames[] = {"-", "w", "r", "rw"}; // by the access's top two bits
    const char* shareNames[] = {"-", "r", "w", "rw"};
    for (DWORD a1 : accesses) {
        for (DWORD s1 : shares) {
            // The second open always shares read and write, so only its access, the first handle's
            // share and the first handle's access decide the result.
            for (DWORD a2 : {R, W, DWORD(0)}) {
                std::string name = std::string("a") + accessNames[a1 >> 30] + "/s" +
                                   shareNames[s1] + " then a" + accessNames[a2 >> 30] + "/shared";
                Case c("sharing", name);
                HANDLE first = CreateFileW(path(_T("f")).c_str(), a1, s1, nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL, nullptr);
                // No other handle is open at this point, so the first open is expected to succeed
                // for every pair.
                c.isTrue("first open", first != INVALID_HANDLE_VALUE);
                // Handles without read or write access take no part in sharing.
                bool ok = a1 == 0 || a2 == 0 || (allows(a2, s1) && allows(a1, kShareAll));
                SetLastError(kMarker);
                HANDLE second = CreateFileW(path(_T("f")).c_str(), a2, kShareAll, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
                DWORD error = GetLastError();
                // Closing second before first keeps the next pair's first open free of any
                // leftover handle.
                c.outcome({ok, ok ? DWORD(ERROR_SUCCESS) : DWORD(ERROR_SHARING_VIOLATION)},
                          {opened(second), error});
                if (second != INVALID_HANDLE_VALUE) {
                    CloseHandle(second);
                }
                if (first != INVALID_HANDLE_VALUE) {
                    CloseHandle(first);
                }
            }
        }
    }
}

// The same pairs as above with the first handle held by another process:
// sharing between processes is exactly the sharing within one.
KXC_GROUP(sharing_between_processes) {
    // Access 0 is left out of the loop because a holder with no access blocks nothing; it is
    // tested in its own case below.
    const DWORD accesses[] = {R, W, RW};
    const DWORD shares[] = {0, FILE_SHARE_READ, FILE_SHARE_WRITE, kShareAll};
    resetScratch();
    writeFile("f", "x");
    auto allows = [](DWORD access, DWORD share) {
        return (!(access & R) || (share & FILE_SHARE_READ)) &&
               (!(access & W) || (share & FILE_SHARE_WRITE));
    };
    const char* accessNames[] = {"-", "w", "r", "rw"};
    const char* shareNames[] = {"-", "r", "w", "rw"};
    for (DWORD a1 : accesses) {
        for (DWORD s1 : shares) {
            // One case per held pair, so all twelve second opens for that pair report under the
            // same name.
            Case c("sharing_between_processes",
                   std::string("held a") + accessNames[a1 >> 30] + "/s" + shareNames[s1]);
            c.isTrue("the other process opens", startHolder(_T("f"), a1, s1));
            for (DWORD a2 : {R, W, RW}) {
                for (DWORD s2 : shares) {
                    // Both directions matter here, since the second open varies its share too:
                    // held RW sharing read, then R sharing read and write, passes; then R sharing
                    // only read fails, because the holder's write is not shared.
                    bool ok = allows(a2, s1) && allows(a1, s2);
                    SetLastError(kMarker);
                    HANDLE second = CreateFileW(path(_T("f")).c_str(), a2, s2, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
                    DWORD error = GetLastError();
                    std::string what =
                        std::string("then a") + accessNames[a2 >> 30] + "/s" + shareNames[s2];
                    // Opened and last error are compared separately so that each failing pair
                    // names which of the two differs.
                    c.equal((what + ": opened").c_str(), ok, opened(second));
                    c.equal((what + ": last error").c_str(),
                            ok ? DWORD(ERROR_SUCCESS) : DWORD(ERROR_SHARING_VIOLATION), error);
                    if (second != INVALID_HANDLE_VALUE) {
                        CloseHandle(second);
                    }
                }
            }
            // A file open in another process keeps its name.
            SetLastError(kMarker);
            // Every held access in this loop is non-zero and no share mode includes delete, so the
            // rename and the delete are both expected to fail.
            c.outcome({FALSE, ERROR_SHARING_VIOLATION},
                      {MoveFileW(path(_T("f")).c_str(), path(_T("g")).c_str()), GetLastError()});
            SetLastError(kMarker);
            c.outcome({FALSE, ERROR_SHARING_VIOLATION},
                      {DeleteFileW(path(_T("f")).c_str()), GetLastError()});
            // Ended after the move and delete checks, so the file is still held when they run.
            endHolder();
        }
    }
    {
        Case c("sharing_between_processes", "held with no access");
        // A holder with no access and no sharing.
        c.isTrue("the other process opens", startHolder(_T("f"), 0, 0));
        HANDLE second = CreateFileW(path(_T("f")).c_str(), RW, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        // Opening with RW and no sharing still succeeds, which shows that the no-access holder
        // takes no part in sharing.
        c.equal("opened for reading and writing, sharing nothing", 1, opened(second));
        CloseHandle(second);
        SetLastError(kMarker);
        // The move succeeds while the holder still has the file open, and it leaves the last error
        // at the marker.
        c.outcome({TRUE, kMarker},
                  {MoveFileW(path(_T("f")).c_str(), path(_T("g")).c_str()), GetLastError()});
        endHolder();
        // Checked after endHolder, so the result does not depend on when the holder's handle is
        // closed.
        c.isTrue("moved", fileExists("g") && !fileExists("f"));
    }
    {
        Case c("sharing_between_processes", "an open here keeps another process out");
        // The file is written again because the case above moved it to g.
        writeFile("f", "x");
        HANDLE mine = CreateFileW(path(_T("f")).c_str(), R, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        // The holder wants write access, which mine's read-only share does not grant, so
        // startHolder returns false; endHolder is still called so that the next start begins from
        // no holder.
        c.equal("a writer elsewhere is refused", 0, startHolder(_T("f"), W, kShareAll));
        endHolder();
        // The reader asks for read access, which mine shares, and it shares everything itself,
        // which covers mine's read access.
        c.equal("a reader elsewhere is let in", 1, startHolder(_T("f"), R, kShareAll));
        endHolder();
        CloseHandle(mine);
    }
}

// Opens with share mode 0, so each handle from here is exclusive while it is open.
HANDLE openFile(const TCHAR* name, DWORD access, DWORD disposition) {
    return CreateFileW(path(name).c_str(), access, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

KXC_GROUP(read_write) {
    resetScratch();
    writeFile("f", "0123456789");
    {
        Case c("read_write", "read all, then at the end");
        HANDLE h = openFile(_T("f"), R, OPEN_EXISTING);
        char buf[32] = {};
        // 99 is set before each call so that a count the service never writes shows up as 99 and
        // not as a matching zero.
        DWORD got = 99;
        SetLastError(kMarker);
        BOOL ok = ReadFile(h, buf, sizeof buf, &got, nullptr);
        c.outcome({TRUE, kMarker}, {ok, GetLastError()});
        c.equal("bytes read", 10, got);
        c.equal("data", "0123456789", std::string(buf, got));
        got = 99;
        SetLastError(kMarker);
        // The second read starts at the end of the file; it succeeds and reads zero bytes, not an
        // error.
        ok = ReadFile(h, buf, sizeof buf, &got, nullptr);
        c.outcome({TRUE, kMarker}, {ok, GetLastError()});
        c.equal("bytes read at the end", 0, got);
        CloseHandle(h);
    }
    {
        Case c("read_write", "write on a read handle");
        HANDLE h = openFile(_T("f"), R, OPEN_EXISTING);
        DWORD put = 99;
        SetLastError(kMarker);
        BOOL ok = WriteFile(h, "ab", 2, &put, nullptr);
        c.outcome({FALSE, ERROR_ACCESS_DENIED}, {ok, GetLastError()});
        // A refused write must still set the count to 0, which the sentinel 99 makes visible.
        c.equal("bytes written", 0, put);
        CloseHandle(h);
        c.equal("content after", "0123456789", readFile("f"));
    }
    {
        Case c("read_write", "read on a write handle");
        HANDLE h = openFile(_T("f"), W, OPEN_EXISTING);
        char buf[4];
        DWORD got = 99;
        SetLastError(kMarker);
        BOOL ok = ReadFile(h, buf, sizeof buf, &got, nullptr);
        c.outcome({FALSE, ERROR_ACCESS_DENIED}, {ok, GetLastError()});
        c.equal("bytes read", 0, got);
        CloseHandle(h);
    }
    {
        // The steps run in this order: after writing "abcdef", size 6; the pointer goes to 2;
        // SetEndOfFile cuts the file to "ab"; -1 from the end gives 1; +8 from there gives 9, past
        // the end; -20 from 9 would be -11 and is refused; the pointer stays at 9.
        Case c("read_write", "write, seek, size, truncate, flush");
        HANDLE h = openFile(_T("g"), RW, CREATE_ALWAYS);
        DWORD put = 0;
        SetLastError(kMarker);
        c.outcome({TRUE, kMarker}, {WriteFile(h, "abcdef", 6, &put, nullptr), GetLastError()});
        c.equal("bytes written", 6, put);
        DWORD high = 99;
        SetLastError(kMarker);
        c.outcome({6, kMarker}, {GetFileSize(h, &high), GetLastError()});
        c.equal("size high", 0, high);
        SetLastError(kMarker);
        c.outcome({2, kMarker}, {SetFilePointer(h, 2, nullptr, FILE_BEGIN), GetLastError()});
        SetLastError(kMarker);
        c.outcome({TRUE, kMarker}, {SetEndOfFile(h), GetLastError()});
        SetLastError(kMarker);
        c.outcome({TRUE, kMarker}, {FlushFileBuffers(h), GetLastError()});
        SetLastError(kMarker);
        // After the truncate the file has 2 bytes, so FILE_END with -1 lands on offset 1.
        c.outcome({1, kMarker}, {SetFilePointer(h, -1, nullptr, FILE_END), GetLastError()});
        SetLastError(kMarker);
        c.outcome({9, kMarker}, {SetFilePointer(h, 8, nullptr, FILE_CURRENT), GetLastError()});
        SetLastError(kMarker);
        c.outcome({(long long)INVALID_SET_FILE_POINTER, ERROR_NEGATIVE_SEEK},
                  {SetFilePointer(h, -20, nullptr, FILE_CURRENT), GetLastError()});
        SetLastError(kMarker);
        c.outcome({9, kMarker}, {SetFilePointer(h, 0, nullptr, FILE_CURRENT), GetLastError()});
        CloseHandle(h);
        c.equal("content after", "ab", readFile("g"));
    }
    {
        Case c("read_write", "changes through a read handle");
        HANDLE h = openFile(_T("f"), R, OPEN_EXISTING);
        SetLastError(kMarker);
        // The result and error are captured first, so the same truncate call is judged by two
        // checks and only the error check depends on the build.
        BOOL truncated = SetEndOfFile(h);
        DWORD error = GetLastError();
        c.equal("truncated", FALSE, truncated);
        if (c.checkedHere("Wine refuses SetEndOfFile through a read handle with "
                          "ERROR_INVALID_PARAMETER, Windows with ERROR_ACCESS_DENIED")) {
            c.equal("last error of SetEndOfFile", ERROR_ACCESS_DENIED, error);
        }
        SetLastError(kMarker);
        // The flush through a read handle is expected to fail alike on both systems, so it needs
        // no checkedHere.
        c.outcome({FALSE, ERROR_ACCESS_DENIED}, {FlushFileBuffers(h), GetLastError()});
        CloseHandle(h);
        c.equal("content after", "0123456789", readFile("f"));
    }
    {
        Case c("read_write", "a move method that is not one");
        HANDLE h = openFile(_T("f"), R, OPEN_EXISTING);
        SetLastError(kMarker);
        c.outcome({(long long)INVALID_SET_FILE_POINTER, ERROR_INVALID_PARAMETER},
                  {SetFilePointer(h, 1, nullptr, 7), GetLastError()});
        c.equal("position kept", 0, SetFilePointer(h, 0, nullptr, FILE_CURRENT));
        CloseHandle(h);
    }
    {
        Case c("read_write", "handles that are not open files");
        SetLastError(kMarker);
        c.outcome({(long long)INVALID_FILE_SIZE, ERROR_INVALID_HANDLE},
                  {GetFileSize(INVALID_HANDLE_VALUE, nullptr), GetLastError()});
        DWORD n = 0;
        char buf[1];
        SetLastError(kMarker);
        c.outcome({FALSE, ERROR_INVALID_HANDLE},
                  {ReadFile(INVALID_HANDLE_VALUE, buf, 1, &n, nullptr), GetLastError()});
        SetLastError(kMarker);
        c.outcome({FALSE, ERROR_INVALID_HANDLE},
                  {CloseHandle(reinterpret_cast<HANDLE>(UINT_PTR(0x7654))), GetLastError()});
        // A handle that was valid and then closed: the second close of the same value must fail
        // with ERROR_INVALID_HANDLE.
        HANDLE h = openFile(_T("f"), R, OPEN_EXISTING);
        CloseHandle(h);
        SetLastError(kMarker);
        c.outcome({FALSE, ERROR_INVALID_HANDLE}, {CloseHandle(h), GetLastError()});
    }
}

// Buffers that cannot be read or written: the transfer fails as a whole,
// with nothing read or written and the file pointer where it was.
KXC_GROUP(file_buffers) {
    // Both pages are made once and reused by every row, so a row must not leave state in them that
    // a later row depends on.
    unsigned char* bad = pageAfterGood();
    unsigned char* readOnly = readOnlyPage();
    struct Row {
        const char* name;
        bool write;
        unsigned char* buffer;
        DWORD size;
        Outcome expected;
    };
    // Each bad-page row asks for 20 bytes at bad - 10: the first 10 lie on the good page and the
    // last 10 on the page with no access.
    const Row rows[] = {
        {"write from a null pointer", true, nullptr, 10, {FALSE, ERROR_INVALID_USER_BUFFER}},
        {"read into a null pointer", false, nullptr, 10, {FALSE, ERROR_NOACCESS}},
        {"write from a buffer running into a page that cannot be read",
         true,
         bad - 10,
         20,
         {FALSE, ERROR_INVALID_USER_BUFFER}},
        {"read into a buffer running into a page that cannot be written, past the file's end",
         false,
         bad - 10,
         20,
         {FALSE, ERROR_NOACCESS}},
        {"read into a page that cannot be written", false, readOnly, 4, {FALSE, ERROR_NOACCESS}},
        {"write from a page that can only be read", true, readOnly, 4, {TRUE, kMarker}},
        {"write nothing from a null pointer", true, nullptr, 0, {TRUE, kMarker}},
        {"read nothing into a null pointer", false, nullptr, 0, {TRUE, kMarker}},
    };
    for (const Row& row : rows) {
        resetScratch();
        writeFile("f", "0123456789");
        Case c("file_buffers", row.name);
        // The good 10 bytes are filled with 0xEE before the call, so a read that copied part of
        // the file before failing is caught by the check at the end.
        if (row.buffer == bad - 10) {
            std::memset(bad - 10, 0xEE, 10);
        }
        HANDLE h = CreateFileW(path(_T("f")).c_str(), RW, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD count = 99;
        SetLastError(kMarker);
        BOOL ok = row.write ? WriteFile(h, row.buffer, row.size, &count, nullptr)
                            : ReadFile(h, row.buffer, row.size, &count, nullptr);
        c.outcome(row.expected, {ok, GetLastError()});
        // Only a successful transfer of a non-zero size moves anything; for example "write from a
        // page that can only be read" expects count 4, pointer 4, and its content is left
        // unchecked because it changed.
        bool moved = row.expected.result && row.size != 0;
        c.equal("count", moved ? row.size : 0, count);
        c.equal("file pointer", moved ? row.size : 0, SetFilePointer(h, 0, nullptr, FILE_CURRENT));
        CloseHandle(h);
        // Any row that moved nothing must leave the file's ten bytes as they were.
        if (!moved) {
            c.equal("content after", "0123456789", readFile("f"));
        }
        if (row.buffer == bad - 10) {
            // Only the first and last bytes of the good part are compared with 0xEE.
            c.isTrue("the good part untouched", bad[-10] == 0xEE && bad[-1] == 0xEE);
        }
    }
}

// Marks a row with no handle held; 0 cannot serve as the sentinel, since access 0 is itself a
// case.
constexpr DWORD kNotHeld = 0xFFFFFFFF;

KXC_GROUP(delete_move) {
    struct Row {
        const char* name;
        const char* existing; // files there before, separated by '|'
        const TCHAR* from;
        const TCHAR* to; // null: DeleteFileW
        Outcome expected;
        const char* present; // files there after
        const char* absent;
        DWORD heldWith = kNotHeld; // a handle of this access has `from` open
    };
    const Row rows[] = {
        {"delete a file", "a", _T("a"), nullptr, {TRUE, kMarker}, "", "a"},
        {"delete nothing", "", _T("a"), nullptr, {FALSE, ERROR_FILE_NOT_FOUND}, "", "a"},
        {"delete with no name", "", nullptr, nullptr, {FALSE, ERROR_PATH_NOT_FOUND}, "", ""},
        {"delete in a missing folder",
         "",
         _T("none\\a"),
         nullptr,
         {FALSE, ERROR_PATH_NOT_FOUND},
         "",
         ""},
        {"move a file", "a", _T("a"), _T("b"), {TRUE, kMarker}, "b", "a"},
        {"move onto a file", "a|b", _T("a"), _T("b"), {FALSE, ERROR_ALREADY_EXISTS}, "a|b", ""},
        {"move nothing", "", _T("a"), _T("b"), {FALSE, ERROR_FILE_NOT_FOUND}, "", "b"},
        {"move a file open with no access", "a", _T("a"), _T("b"), {TRUE, kMarker}, "b", "a", 0},
        {"delete a file open with no access", "a", _T("a"), nullptr, {TRUE, kMarker}, "", "a", 0},
        {"move a file open for reading",
         "a",
         _T("a"),
         _T("b"),
         {FALSE, ERROR_SHARING_VIOLATION},
         "a",
         "b",
         R},
        {"delete a file open for writing",
         "a",
         _T("a"),
         nullptr,
         {FALSE, ERROR_SHARING_VIOLATION},
         "a",
         "",
         W},
        {"move into a missing folder",
         "a",
         _T("a"),
         _T("none\\b"),
         {FALSE, ERROR_PATH_NOT_FOUND},
         "a",
         ""},
    };
    // Calls f once per '|'-separated name, and never for an empty list: for "a|b", end is 1, so
    // "a", then start 2 and end 3, so "b", then start 4 ends the loop.
    auto each = [](const char* list, auto&& f) {
        std::string s(list);
        size_t start = 0;
        while (start < s.size()) {
            size_t end = s.find('|', start);
            end = end == std::string::npos ? s.size() : end;
            f(s.substr(start, end - start));
            start = end + 1;
        }
    };
    for (const Row& row : rows) {
        resetScratch();
        // Each file is written with its own name as content; only presence is checked later.
        each(row.existing, [](const std::string& f) { writeFile(f, f); });
        Case c("delete_move", row.name);
        HANDLE held = INVALID_HANDLE_VALUE;
        if (row.heldWith != kNotHeld) {
            // The handle is held with share mode 0, so its access alone decides whether the move
            // or delete is refused: access 0 lets them through, R or W gives
            // ERROR_SHARING_VIOLATION.
            held = CreateFileW(path(row.from).c_str(), row.heldWith, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
            c.isTrue("held open", held != INVALID_HANDLE_VALUE);
        }
        SetLastError(kMarker);
        // A null `to` means a delete; a null `from` as well passes nullptr itself to DeleteFileW
        // rather than a path built from it.
        BOOL ok = row.to     ? MoveFileW(path(row.from).c_str(), path(row.to).c_str())
                  : row.from ? DeleteFileW(path(row.from).c_str())
                             : DeleteFileW(nullptr);
        c.outcome(row.expected, {ok, GetLastError()});
        if (held != INVALID_HANDLE_VALUE) {
            // The desktop removes a deleted file's name once its last handle
            // is closed; the target at once. Both are seen after the close.
            CloseHandle(held);
        }
        each(row.present,
             [&](const std::string& f) { c.isTrue(("present: " + f).c_str(), fileExists(f)); });
        // Absence is checked after the held handle is closed, when both systems agree on the name.
        each(row.absent,
             [&](const std::string& f) { c.isTrue(("absent: " + f).c_str(), !fileExists(f)); });
    }
}

} // namespace
} // namespace kxc
