// Program start: ShellExecuteEx with programs that start and files that do
// not, its result, last error, hInstApp and hProcess, and the error box that
// the system shows unless the caller asks for none.
#include "conformance.h"

#include <cstring>

namespace kxc {
namespace {

// hInstApp of a failed start, as ShellExecute's codes have it.
constexpr long long kNotFound = 2;   // SE_ERR_FNF
constexpr long long kBadFormat = 11; // ERROR_BAD_FORMAT
constexpr long long kNoProgram = 31; // SE_ERR_NOASSOC

// Written into hProcess before each call so a check can tell a handle the call filled in from a
// field it never wrote; every case without SEE_MASK_NOCLOSEPROCESS, and every failure, expects the
// call to replace it with null.
HANDLE const kUntouchedProcess = reinterpret_cast<HANDLE>(UINT_PTR(0x5A5A));

// What is on disk: a program, a file with a program's name that is not one,
// and a document that no program opens.
void layOutPrograms() {
    // Resets the scratch folder before writing, so each group starts from the same three files,
    // whatever an earlier group left there.
    resetScratch();
    writeProgram("prog.exe");
    // The .exe name on text contents is what drives the bad-format cases; the ERROR_NO_ASSOCIATION
    // cases use notes.kxq below.
    writeFile("text.exe", "just text\n");
    writeFile("notes.kxq", "a document\n");
}

// The record is zeroed first, so verb, directory, class and window stay null unless a case sets
// them. lpFile points into file's buffer, so file must outlive the ShellExecuteEx call.
SHELLEXECUTEINFO request(const Text& file, const TCHAR* parameters, ULONG mask) {
    SHELLEXECUTEINFO info;
    std::memset(&info, 0, sizeof info);
    info.cbSize = sizeof info;
    info.fMask = mask;
    info.lpFile = file.c_str();
    info.lpParameters = parameters;
    info.nShow = SW_SHOW;
    // Starts at the sentinel rather than null, so leaving hProcess untouched is caught.
    info.hProcess = kUntouchedProcess;
    return info;
}

// hInstApp is a handle type that carries a small code; converting through UINT_PTR gives a number
// to compare with the codes above, or with 32 on success.
long long instance(const SHELLEXECUTEINFO& info) {
    return static_cast<long long>(reinterpret_cast<UINT_PTR>(info.hInstApp));
}

// What one request gave: its result, its last error, and the boxes shown.
struct Outcomes {
    BOOL ok = FALSE;
    DWORD error = 0;
    BoxesShown boxes;
};

// kMarker is set just before the call, so a call that leaves the last error alone reads back as
// kMarker. The call and the read sit inside the lambda, so the boxes reported are those of this
// one request. info is passed by reference, so hInstApp and hProcess come back to the caller.
Outcomes start(SHELLEXECUTEINFO& info) {
    Outcomes o;
    o.boxes = boxesShownDuring([&] {
        SetLastError(kMarker);
        o.ok = ShellExecuteEx(&info);
        o.error = GetLastError();
    });
    return o;
}

// A start that fails, with the box it shows when the caller allows one.
struct Failure {
    const char* name;
    const TCHAR* file; // below the scratch folder
    ULONG mask;
    // The last error expected after the failed start.
    DWORD error;
    // The hInstApp code expected, which for a bad format differs from the last error.
    long long hInstApp;
};

KXC_GROUP(shell_start) {
    layOutPrograms();
    // No mask, a handle asked for, and no error UI; a successful start must show no box under
    // each.
    for (ULONG mask : {ULONG(0), ULONG(SEE_MASK_NOCLOSEPROCESS), ULONG(SEE_MASK_FLAG_NO_UI)}) {
        Case c("shell_start", "a program, fMask " + std::to_string(mask));
        std::string marker = "started" + std::to_string(mask);
        Text file = path(_T("prog.exe"));
        // Each mask gets its own marker, so one run's file cannot satisfy another's wait: with
        // SEE_MASK_NOCLOSEPROCESS (0x40) the parameters are "--started started64".
        Text parameters = Text(_T("--started ")) + Text(marker.begin(), marker.end());
        SHELLEXECUTEINFO info = request(file, parameters.c_str(), mask);
        auto [ok, error, boxes] = start(info);
        c.outcome({TRUE, ERROR_SUCCESS}, {ok, error});
        // Success is reported as hInstApp above 32; 32 and below are error codes.
        c.isTrue("hInstApp above 32", instance(info) > 32);
        c.equal("boxes", 0, boxes.count);
        if (mask & SEE_MASK_NOCLOSEPROCESS) {
            c.isTrue("process handle",
                     info.hProcess != nullptr && info.hProcess != kUntouchedProcess);
            // The mask leaves the handle for the caller to close, and CloseHandle succeeding also
            // shows it is a real handle.
            c.isTrue("process handle closes", CloseHandle(info.hProcess));
        } else {
            c.isTrue("no process handle asked for", info.hProcess == nullptr);
        }
        // Checked last, since the program runs on its own and the test waits for the file it
        // writes.
        c.isTrue("the program ran with its parameters", waitForFile(marker));
    }

    // Each failure appears with and without SEE_MASK_FLAG_NO_UI, so the codes are checked both
    // when a box is shown and when none is; the last row asks for a handle on a start that cannot
    // succeed.
    const Failure failures[] = {
        {"a missing file", _T("none.exe"), 0, ERROR_FILE_NOT_FOUND, kNotFound},
        {"a missing file, quietly", _T("none.exe"), SEE_MASK_FLAG_NO_UI, ERROR_FILE_NOT_FOUND,
         kNotFound},
        {"in a missing folder", _T("none\\prog.exe"), 0, ERROR_PATH_NOT_FOUND, kNotFound},
        {"in a missing folder, quietly", _T("none\\prog.exe"), SEE_MASK_FLAG_NO_UI,
         ERROR_PATH_NOT_FOUND, kNotFound},
        {"a program's name on a file that is not one", _T("text.exe"), 0, ERROR_BAD_EXE_FORMAT,
         kBadFormat},
        {"a program's name on a file that is not one, quietly", _T("text.exe"), SEE_MASK_FLAG_NO_UI,
         ERROR_BAD_EXE_FORMAT, kBadFormat},
        {"a document with no program for it", _T("notes.kxq"), 0, ERROR_NO_ASSOCIATION, kNoProgram},
        {"a document with no program for it, quietly", _T("notes.kxq"), SEE_MASK_FLAG_NO_UI,
         ERROR_NO_ASSOCIATION, kNoProgram},
        {"a missing file, with a process handle asked for", _T("none.exe"),
         SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI, ERROR_FILE_NOT_FOUND, kNotFound},
    };
    for (const Failure& f : failures) {
        Case c("shell_start", f.name);
        Text file = path(f.file);
        SHELLEXECUTEINFO info = request(file, _T(""), f.mask);
        auto [ok, error, boxes] = start(info);
        bool quiet = f.mask & SEE_MASK_FLAG_NO_UI;
        c.equal("result", FALSE, ok);
        // The last error is compared only where checkedHere, given the stated reason, lets it
        // count: for runs that show a box, and for the no-association case.
        if ((quiet || c.checkedHere("Wine's error box clears the last error that the failed "
                                    "start set")) &&
            (f.error != ERROR_NO_ASSOCIATION ||
             c.checkedHere("Wine leaves the last error of running a document as a program, not "
                           "ERROR_NO_ASSOCIATION"))) {
            c.equal("last error", f.error, error);
        }
        c.equal("hInstApp", f.hInstApp, instance(info));
        // Even with a handle asked for, a failed start must clear the sentinel to null.
        c.isTrue("no process handle", info.hProcess == nullptr);
        // Exactly one box when UI is allowed, none when quiet.
        c.equal("boxes", quiet ? 0 : 1, boxes.count);
        if (!quiet) {
            c.equal("the box's caption", Text(_T("Error")), boxes.caption);
            c.isTrue("the box says what went wrong", !boxes.text.empty());
        }
    }
}

KXC_GROUP(shell_request) {
    layOutPrograms();
    {
        Case c("shell_request", "a bare name in lpDirectory");
        // inner.exe exists only inside sub, so the start succeeds only if a bare lpFile is looked
        // for in lpDirectory.
        makeFolder("sub");
        writeProgram("sub/inner.exe");
        Text folder = path(_T("sub"));
        Text name = _T("inner.exe");
        SHELLEXECUTEINFO info = request(name, _T("--started fromfolder"), SEE_MASK_FLAG_NO_UI);
        info.lpDirectory = folder.c_str();
        auto [ok, error, boxes] = start(info);
        c.outcome({TRUE, ERROR_SUCCESS}, {ok, error});
        // The marker is looked for inside sub, the folder given as lpDirectory.
        c.isTrue("the program ran", waitForFile("sub/fromfolder"));
    }
    {
        Case c("shell_request", "a bare name not in lpDirectory");
        // Relies on the sub folder that the previous block made.
        Text folder = path(_T("sub"));
        Text name = _T("nothere.exe");
        SHELLEXECUTEINFO info = request(name, _T(""), SEE_MASK_FLAG_NO_UI);
        info.lpDirectory = folder.c_str();
        auto [ok, error, boxes] = start(info);
        c.outcome({FALSE, ERROR_FILE_NOT_FOUND}, {ok, error});
        c.equal("hInstApp", kNotFound, instance(info));
    }
    // A size of zero and one four bytes too large; "--started never" would only leave a file if
    // the program ran.
    for (DWORD size : {DWORD(0), DWORD(sizeof(SHELLEXECUTEINFO) + 4)}) {
        Case c("shell_request", "cbSize " + std::to_string(size));
        Text file = path(_T("prog.exe"));
        SHELLEXECUTEINFO info = request(file, _T("--started never"), SEE_MASK_FLAG_NO_UI);
        info.cbSize = size;
        if (c.skipOnDesktop("Wine starts the program whatever cbSize says; the stand-in refuses a "
                            "record of a size it does not know")) {
            continue;
        }
        // Called directly, not through start(), so no boxes are counted here.
        SetLastError(kMarker);
        BOOL ok = ShellExecuteEx(&info);
        c.outcome({FALSE, ERROR_INVALID_PARAMETER}, {ok, GetLastError()});
    }
    {
        // The program's own request: the target's record of 60 bytes, fMask
        // 1 with no class name, no verb, empty parameters.
        Case c("shell_request", "the program's own request");
        if (!c.targetOnly("the target ignores fMask's class name bit (it supports only "
                          "SEE_MASK_FLAG_NO_UI and SEE_MASK_NOCLOSEPROCESS); the desktop reads "
                          "lpClass for it and crashes on none")) {
            for (const TCHAR* name : {_T("prog.exe"), _T("none.exe")}) {
                Text file = path(name);
                SHELLEXECUTEINFO info = request(file, _T(""), 1);
                // 60 bytes is the record's size in a 32-bit build; in a 64-bit build it is smaller
                // than sizeof(SHELLEXECUTEINFO).
                info.cbSize = 60;
                // The program's own record holds null here, not the sentinel.
                info.hProcess = nullptr;
                auto [ok, error, boxes] = start(info);
                // Told apart by first letter: prog.exe exists, none.exe does not.
                bool exists = name[0] == 'p';
                c.equal("result", exists, ok);
                c.equal("last error", exists ? DWORD(ERROR_SUCCESS) : DWORD(ERROR_FILE_NOT_FOUND),
                        error);
                // Mask 1 lacks SEE_MASK_FLAG_NO_UI, so the missing file is expected to show one
                // box.
                c.equal("boxes", exists ? 0 : 1, boxes.count);
            }
        }
    }
}

} // namespace
} // namespace kxc
