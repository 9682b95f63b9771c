// The suite on desktop Windows (under Wine): a scratch folder in the temporary
// folder, named by full paths.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>

#include "conformance.h"

namespace kxc {

namespace {

// Full path of this executable, built from exactly the n characters GetModuleFileNameW reports.
// writeProgram copies it, and startHolder starts it again.
std::filesystem::path ownPath() {
    wchar_t buf[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
    return std::filesystem::path(std::wstring(buf, n));
}

// The visible message boxes (dialog class windows) of this process.
std::set<HWND> visibleBoxes() {
    std::set<HWND> boxes;
    // Visits every top-level window and passes the set through LPARAM. The callback always returns
    // TRUE, so the enumeration never stops early.
    EnumWindows(
        [](HWND w, LPARAM found) -> BOOL {
            DWORD pid = 0;
            wchar_t cls[16] = {};
            GetWindowThreadProcessId(w, &pid);
            GetClassNameW(w, cls, 16);
            // Keeps only visible windows of this process whose class is the standard dialog class
            // "#32770" that message boxes use.
            if (pid == GetCurrentProcessId() && IsWindowVisible(w) &&
                std::wcscmp(cls, L"#32770") == 0) {
                reinterpret_cast<std::set<HWND>*>(found)->insert(w);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&boxes));
    return boxes;
}

// The longest static text in a box: its message.
Text boxText(HWND box) {
    Text text;
    // Each child window is visited. A Static child, matched without case, replaces the best text
    // only when it is longer. Text is read into 1024-character buffers.
    EnumChildWindows(
        box,
        [](HWND child, LPARAM out) -> BOOL {
            wchar_t cls[16] = {};
            wchar_t buf[1024] = {};
            GetClassNameW(child, cls, 16);
            GetWindowTextW(child, buf, 1024);
            Text* best = reinterpret_cast<Text*>(out);
            if (_wcsicmp(cls, L"Static") == 0 && std::wcslen(buf) > best->size()) {
                *best = buf;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&text));
    return text;
}

// Shared between the calling thread and the watcher. before holds boxes already open, so they are
// not counted. stop is set with InterlockedExchange. shown is written only by the watcher and read
// after it has ended.
struct Watch {
    std::set<HWND> before;
    volatile LONG stop = 0;
    BoxesShown shown;
};

// Answers each new box with OK while the call runs on the first thread.
DWORD WINAPI watchBoxes(LPVOID param) {
    Watch& watch = *static_cast<Watch*>(param);
    while (!watch.stop) {
        for (HWND box : visibleBoxes()) {
            if (watch.before.count(box)) {
                continue;
            }
            wchar_t caption[256] = {};
            GetWindowTextW(box, caption, 256);
            ++watch.shown.count;
            watch.shown.caption = caption;
            watch.shown.text = boxText(box);
            // Posting presses OK without blocking the watcher. The wait that follows lets the box
            // disappear, so the next scan does not count it again.
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            while (IsWindow(box) && IsWindowVisible(box)) {
                Sleep(10);
            }
        }
        Sleep(10);
    }
    return 0;
}

} // namespace

const TCHAR* const kRegistryBase = _T("Software\\KestrixConformance");

std::filesystem::path scratchFolder() {
    return std::filesystem::temp_directory_path() / "kx-conformance";
}

Text path(const Text& relative) {
    // Desktop paths are full paths with a backslash between the scratch folder and the relative
    // name.
    return scratchFolder().wstring() + L"\\" + relative;
}

void resetRegistry() {
    // Removes the suite's key and everything below it under HKEY_LOCAL_MACHINE. The result is
    // ignored, so a missing key is no failure.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kRegistryBase);
}

// This program itself, which answers "--started NAME" (see main).
void writeProgram(const std::string& relative) {
    std::filesystem::copy_file(ownPath(), scratchFolder() / relative,
                               std::filesystem::copy_options::overwrite_existing);
}

unsigned char* pageAfterGood() {
    // Allocated once per process: two read-write pages, the second then made inaccessible. The
    // result is the first byte of the inaccessible page, so bad - 4 has exactly four usable bytes.
    static unsigned char* bad = [] {
        auto* start = static_cast<unsigned char*>(
            VirtualAlloc(nullptr, 2 * kGoodPageSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        DWORD old = 0;
        VirtualProtect(start + kGoodPageSize, kGoodPageSize, PAGE_NOACCESS, &old);
        return start + kGoodPageSize;
    }();
    return bad;
}

unsigned char* readOnlyPage() {
    static unsigned char* page = [] {
        auto* start = static_cast<unsigned char*>(
            VirtualAlloc(nullptr, kGoodPageSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        DWORD old = 0;
        VirtualProtect(start, kGoodPageSize, PAGE_READONLY, &old);
        return start;
    }();
    return page;
}

void pauseBriefly() {
    Sleep(20);
}

namespace {
PROCESS_INFORMATION g_holder = {};
std::string g_holderName;
} // namespace

bool startHolder(const Text& relative, DWORD access, DWORD share) {
    // Narrowed one character at a time, the same way holdFile's narrow name argument is used for
    // the .state, .release and .closed files.
    g_holderName = std::string(relative.begin(), relative.end());
    std::wstring command = L"\"" + ownPath().wstring() + L"\" --hold " + relative + L" " +
                           std::to_wstring(access) + L" " + std::to_wstring(share);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &g_holder)) {
        g_holder = {};
        return false;
    }
    // True only when the holder wrote "held". "refused", or an empty state after holderState gives
    // up waiting, both give false.
    return holderState(g_holderName) == "held";
}

void endHolder() {
    if (!g_holder.hProcess) {
        return;
    }
    writeFile(g_holderName + ".release", "");
    // Waits at most 60 seconds; the handles are closed whether or not the holder has ended by
    // then.
    WaitForSingleObject(g_holder.hProcess, 60000);
    CloseHandle(g_holder.hProcess);
    CloseHandle(g_holder.hThread);
    // Cleared so that a second endHolder returns at once.
    g_holder = {};
    // The process may be seen to end before its handles are gone.
    waitForFile(g_holderName + ".closed");
    std::filesystem::remove(scratchFolder() / (g_holderName + ".closed"));
    std::filesystem::remove(scratchFolder() / (g_holderName + ".state"));
    std::filesystem::remove(scratchFolder() / (g_holderName + ".release"));
}

BoxesShown boxesShownDuring(const std::function<void()>& call) {
    Watch watch;
    watch.before = visibleBoxes();
    // The watcher has to run on its own thread because call blocks for as long as a message box is
    // open.
    HANDLE thread = CreateThread(nullptr, 0, watchBoxes, &watch, 0, nullptr);
    call();
    InterlockedExchange(&watch.stop, 1);
    // Waiting for the watcher to end makes its last update to shown complete before shown is
    // copied out.
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return watch.shown;
}

} // namespace kxc

// Three modes: "--hold NAME ACCESS SHARE" runs holdFile, "--started NAME" is the mode
// writeProgram's copy answers, and anything else runs the suite with argv[1] or null.
int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--hold") == 0) {
        return kxc::holdFile(argv[2], argv[3], argv[4]);
    }
    if (argc == 3 && std::strcmp(argv[1], "--started") == 0) {
        // An empty file beside the executable, which is where writeProgram put the copy, so the
        // suite's waitForFile finds it in the scratch folder.
        std::ofstream(kxc::ownPath().parent_path() / argv[2]).close();
        return 0;
    }
    kxc::resetScratch();
    kxc::resetRegistry();
    return kxc::runAll(argc > 1 ? argv[1] : nullptr);
}
