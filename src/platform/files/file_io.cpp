// Reading, writing and positioning through open file handles.
#include <windows.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>

#include "common/caller_memory.h"
#include "common/event_sink.h"
#include "common/utf.h"
#include "common/fault_injection.h"
#include "files/device_path.h"
#include "files/handle_table.h"
#include "files/host_error.h"
#include "files/open_file.h"

namespace {

std::shared_ptr<kx::OpenFile> openFile(HANDLE h) {
    return kx::HandleTable::instance().findAs<kx::OpenFile>(h);
}

// Reports the bytes that reached a file, where they went.
void reportWritten(const kx::OpenFile& file, off_t offset, const unsigned char* bytes,
                   DWORD count) {
    if (count == 0 || offset < 0 || !kx::reportingEvents()) {
        return;
    }
    kx::reportEvent(kx::FileWritten{kx::toUtf8(file.devicePath()), uint64_t(offset),
                                    std::vector<uint8_t>(bytes, bytes + count)});
}

enum class Transfer { Read, Write };

DWORD accessFor(const kx::OpenFile& file, Transfer transfer) {
    bool allowed = transfer == Transfer::Read ? file.canRead() : file.canWrite();
    return allowed ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// The open file behind `h`, if the handle was opened for `transfer`.
DWORD findFileFor(HANDLE h, Transfer transfer, std::shared_ptr<kx::OpenFile>& file) {
    file = openFile(h);
    return file ? accessFor(*file, transfer) : ERROR_INVALID_HANDLE;
}

// The checks that ReadFile and WriteFile share, in the order they report
// them: no overlapped transfer (the target has none) and a count to report
// into, an open file, the access the transfer needs, and a buffer whose
// every byte can be written (for a read: ERROR_NOACCESS) or read (for a
// write: ERROR_INVALID_USER_BUFFER), so that a bad one, a null one included,
// transfers nothing at all. On success `file` is the open file.
DWORD checkTransfer(HANDLE h, const void* buffer, DWORD size, const DWORD* count,
                    const OVERLAPPED* overlapped, Transfer transfer,
                    std::shared_ptr<kx::OpenFile>& file) {
    if (overlapped || !count) {
        return ERROR_INVALID_PARAMETER;
    }
    file = openFile(h);
    if (!file) {
        return ERROR_INVALID_HANDLE;
    }
    if (DWORD refused = accessFor(*file, transfer); refused != ERROR_SUCCESS) {
        return refused;
    }
    if (transfer == Transfer::Read) {
        return kx::callerMemoryWritable(const_cast<void*>(buffer), size) ? ERROR_SUCCESS
                                                                         : ERROR_NOACCESS;
    }
    return kx::callerMemoryReadable(buffer, size) ? ERROR_SUCCESS : ERROR_INVALID_USER_BUFFER;
}

// Reads or writes `count` bytes at `offset` of the file, as far as the file
// allows: `done` is what was moved, also when an error (returned as an
// errno value; 0 for none) ended it early. A read ends early at the end
// of the file, a write that the host takes none of fails with ENOSPC.
int transferAt(Transfer transfer, int fd, void* buffer, DWORD count, int64_t offset, DWORD* done) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    *done = 0;
    while (*done < count) {
        const off_t at = off_t(offset + *done);
        ssize_t n = transfer == Transfer::Read ? ::pread(fd, bytes + *done, count - *done, at)
                                               : ::pwrite(fd, bytes + *done, count - *done, at);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return errno;
        }
        if (n == 0) {
            return transfer == Transfer::Read ? 0 : ENOSPC;
        }
        *done += DWORD(n);
    }
    return 0;
}

} // namespace

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
              LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped) {
    if (lpNumberOfBytesRead) {
        *lpNumberOfBytesRead = 0;
    }
    DWORD error = kx::runService([&]() -> DWORD {
        std::shared_ptr<kx::OpenFile> file;
        if (DWORD refused = checkTransfer(hFile, lpBuffer, nNumberOfBytesToRead,
                                          lpNumberOfBytesRead, lpOverlapped, Transfer::Read, file);
            refused != ERROR_SUCCESS) {
            return refused;
        }
        if (kx::faultApplies(kx::FaultKind::ReadError, file->devicePath(),
                             kx::canonicalDevicePath)) {
            return ERROR_READ_FAULT;
        }
        std::lock_guard<std::mutex> atPointer(file->pointerGuard());
        DWORD done = 0;
        const int err = transferAt(Transfer::Read, file->fd(), lpBuffer, nNumberOfBytesToRead,
                                   file->pointer(), &done);
        file->pointer() += done;
        *lpNumberOfBytesRead = done;
        return err == 0 ? DWORD(ERROR_SUCCESS) : kx::errorFromErrno(err, ERROR_READ_FAULT);
    });
    return error == ERROR_SUCCESS;
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
               LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped) {
    if (lpNumberOfBytesWritten) {
        *lpNumberOfBytesWritten = 0;
    }
    DWORD error = kx::runService([&]() -> DWORD {
        std::shared_ptr<kx::OpenFile> file;
        if (DWORD refused =
                checkTransfer(hFile, lpBuffer, nNumberOfBytesToWrite, lpNumberOfBytesWritten,
                              lpOverlapped, Transfer::Write, file);
            refused != ERROR_SUCCESS) {
            return refused;
        }
        if (nNumberOfBytesToWrite != 0 &&
            kx::faultApplies(kx::FaultKind::WriteFull, file->devicePath(),
                             kx::canonicalDevicePath)) {
            return ERROR_DISK_FULL;
        }
        DWORD wanted = nNumberOfBytesToWrite;
        if (wanted != 0 && kx::faultApplies(kx::FaultKind::WriteShort, file->devicePath(),
                                            kx::canonicalDevicePath)) {
            wanted /= 2;
        }
        std::lock_guard<std::mutex> atPointer(file->pointerGuard());
        const int64_t offset = file->pointer();
        DWORD done = 0;
        const int err = transferAt(Transfer::Write, file->fd(), const_cast<void*>(lpBuffer), wanted,
                                   offset, &done);
        file->pointer() += done;
        *lpNumberOfBytesWritten = done;
        reportWritten(*file, offset, static_cast<const unsigned char*>(lpBuffer), done);
        return err == 0 ? DWORD(ERROR_SUCCESS) : kx::errorFromErrno(err, ERROR_WRITE_FAULT);
    });
    return error == ERROR_SUCCESS;
}

DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
    DWORD low = INVALID_FILE_SIZE;
    kx::runService([&]() -> DWORD {
        auto file = openFile(hFile);
        if (!file) {
            return ERROR_INVALID_HANDLE;
        }
        struct stat st;
        if (::fstat(file->fd(), &st) != 0) {
            return kx::errorFromErrno(errno, ERROR_READ_FAULT);
        }
        uint64_t size = uint64_t(st.st_size);
        low = DWORD(size & 0xFFFFFFFFu);
        if (lpFileSizeHigh) {
            *lpFileSizeHigh = DWORD(size >> 32);
        }
        // A size whose low part looks like the failure value is told apart
        // by a cleared last error, as the platform does.
        if (low == INVALID_FILE_SIZE) {
            SetLastError(NO_ERROR);
        }
        return ERROR_SUCCESS;
    });
    return low;
}

DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                     DWORD dwMoveMethod) {
    DWORD low = INVALID_SET_FILE_POINTER;
    kx::runService([&]() -> DWORD {
        auto file = openFile(hFile);
        if (!file) {
            return ERROR_INVALID_HANDLE;
        }
        int64_t distance = lDistanceToMove;
        if (lpDistanceToMoveHigh) {
            distance = int64_t((uint64_t(uint32_t(*lpDistanceToMoveHigh)) << 32) |
                               uint64_t(uint32_t(lDistanceToMove)));
        }
        std::lock_guard<std::mutex> atPointer(file->pointerGuard());
        int64_t base;
        switch (dwMoveMethod) {
        case FILE_BEGIN:
            base = 0;
            break;
        case FILE_CURRENT:
            base = file->pointer();
            break;
        case FILE_END: {
            struct stat st;
            base = ::fstat(file->fd(), &st) == 0 ? int64_t(st.st_size) : -1;
            break;
        }
        default:
            return ERROR_INVALID_PARAMETER;
        }
        if (base < 0) {
            return kx::errorFromErrno(errno, ERROR_INVALID_PARAMETER);
        }
        if ((distance > 0 && base > INT64_MAX - distance)) {
            return ERROR_INVALID_PARAMETER;
        }
        int64_t target = base + distance;
        if (target < 0) {
            return ERROR_NEGATIVE_SEEK;
        }
        // Without a high part the position must fit in the returned value.
        if (!lpDistanceToMoveHigh && target >= int64_t(INVALID_SET_FILE_POINTER)) {
            return ERROR_INVALID_PARAMETER;
        }
        file->pointer() = target;
        low = DWORD(uint64_t(target) & 0xFFFFFFFFu);
        if (lpDistanceToMoveHigh) {
            *lpDistanceToMoveHigh = LONG(uint64_t(target) >> 32);
        }
        if (low == INVALID_SET_FILE_POINTER) {
            SetLastError(NO_ERROR);
        }
        return ERROR_SUCCESS;
    });
    return low;
}

BOOL SetEndOfFile(HANDLE hFile) {
    DWORD error = kx::runService([&]() -> DWORD {
        std::shared_ptr<kx::OpenFile> file;
        if (DWORD refused = findFileFor(hFile, Transfer::Write, file); refused != ERROR_SUCCESS) {
            return refused;
        }
        std::lock_guard<std::mutex> atPointer(file->pointerGuard());
        if (::ftruncate(file->fd(), off_t(file->pointer())) != 0) {
            return kx::errorFromErrno(errno, ERROR_WRITE_FAULT);
        }
        return ERROR_SUCCESS;
    });
    return error == ERROR_SUCCESS;
}

BOOL FlushFileBuffers(HANDLE hFile) {
    DWORD error = kx::runService([&]() -> DWORD {
        std::shared_ptr<kx::OpenFile> file;
        if (DWORD refused = findFileFor(hFile, Transfer::Write, file); refused != ERROR_SUCCESS) {
            return refused;
        }
        if (::fsync(file->fd()) != 0 && errno != EINVAL) {
            return kx::errorFromErrno(errno, ERROR_WRITE_FAULT);
        }
        return ERROR_SUCCESS;
    });
    return error == ERROR_SUCCESS;
}
