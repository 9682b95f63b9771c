// Mutexes: creating, waiting, releasing and closing, and the handle values
// the kernel takes for one.
#include "conformance.h"

namespace kxc {
namespace {

// ORs bits into a handle's value; the cases below expect calls given such a value to act on the
// same object as the plain handle.
HANDLE withLowBits(HANDLE h, UINT_PTR bits) {
    return reinterpret_cast<HANDLE>(reinterpret_cast<UINT_PTR>(h) | bits);
}

KXC_GROUP(mutexes) {
    {
        Case c("mutexes", "owned from the start, then released");
        SetLastError(kMarker);
        HANDLE m = CreateMutexW(nullptr, TRUE, nullptr);
        // An unnamed create replaces the marker with ERROR_SUCCESS.
        c.outcome({1, ERROR_SUCCESS}, {m != nullptr, GetLastError()});
        SetLastError(kMarker);
        // A successful release leaves the last error alone, so kMarker comes back.
        c.outcome({TRUE, kMarker}, {ReleaseMutex(m), GetLastError()});
        SetLastError(kMarker);
        // The creator owned it once, so a second release finds no ownership left.
        c.outcome({FALSE, ERROR_NOT_OWNER}, {ReleaseMutex(m), GetLastError()});
        c.equal("close", TRUE, CloseHandle(m));
    }
    {
        Case c("mutexes", "waited for again by its owner");
        HANDLE m = CreateMutexW(nullptr, FALSE, nullptr);
        SetLastError(kMarker);
        c.outcome({WAIT_OBJECT_0, kMarker}, {WaitForSingleObject(m, 0), GetLastError()});
        // The owner's waits return at once and each counts again, so the two releases below
        // succeed and the third fails.
        c.outcome({WAIT_OBJECT_0, kMarker}, {WaitForSingleObject(m, INFINITE), GetLastError()});
        c.equal("first release", TRUE, ReleaseMutex(m));
        c.equal("second release", TRUE, ReleaseMutex(m));
        c.equal("third release", FALSE, ReleaseMutex(m));
        CloseHandle(m);
    }
    {
        Case c("mutexes", "a name opened twice");
        const TCHAR* name = _T("KestrixConformanceMutex");
        HANDLE first = CreateMutexW(nullptr, FALSE, name);
        SetLastError(kMarker);
        HANDLE second = CreateMutexW(nullptr, TRUE, name);
        // Opening an existing name still succeeds, even with initial ownership asked for, and
        // reports ERROR_ALREADY_EXISTS.
        c.outcome({1, ERROR_ALREADY_EXISTS}, {second != nullptr, GetLastError()});
        c.isTrue("a handle of its own", second != first);
        CloseHandle(second);
        CloseHandle(first);
    }
    // Each low bit alone, then both.
    for (UINT_PTR bits : {UINT_PTR(1), UINT_PTR(2), UINT_PTR(3)}) {
        Case c("mutexes", "a handle with its low bits set (" + std::to_string(bits) + ")");
        HANDLE m = CreateMutexW(nullptr, FALSE, nullptr);
        SetLastError(kMarker);
        c.outcome({WAIT_OBJECT_0, kMarker},
                  {WaitForSingleObject(withLowBits(m, bits), 0), GetLastError()});
        SetLastError(kMarker);
        c.outcome({TRUE, kMarker}, {ReleaseMutex(withLowBits(m, bits)), GetLastError()});
        SetLastError(kMarker);
        c.outcome({TRUE, kMarker}, {CloseHandle(withLowBits(m, bits)), GetLastError()});
        SetLastError(kMarker);
        // The close through the altered value closed the real object, so the plain handle is now
        // invalid.
        c.outcome({WAIT_FAILED, ERROR_INVALID_HANDLE}, {WaitForSingleObject(m, 0), GetLastError()});
    }
    {
        Case c("mutexes", "handles that are not mutexes");
        SetLastError(kMarker);
        // A made-up handle value that no create call returned.
        c.outcome(
            {WAIT_FAILED, ERROR_INVALID_HANDLE},
            {WaitForSingleObject(reinterpret_cast<HANDLE>(UINT_PTR(0x7650)), 0), GetLastError()});
        SetLastError(kMarker);
        c.outcome({FALSE, ERROR_INVALID_HANDLE}, {ReleaseMutex(nullptr), GetLastError()});
    }
}

KXC_GROUP(file_handles) {
    resetScratch();
    writeFile("f", "abc");
    Case c("file_handles", "a file handle with its low bits set");
    HANDLE h = CreateFileW(path(_T("f")).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    char buf[4] = {};
    DWORD got = 0;
    SetLastError(kMarker);
    // A file handle takes the same low bits for reading; three bytes come back, the ones writeFile
    // wrote.
    c.outcome({TRUE, kMarker},
              {ReadFile(withLowBits(h, 3), buf, 3, &got, nullptr), GetLastError()});
    c.equal("data", "abc", std::string(buf, got));
    // Closed through bit 1 alone, a different value from the one used to read.
    c.equal("close", TRUE, CloseHandle(withLowBits(h, 1)));
}

} // namespace
} // namespace kxc
