// CreateMutexW, ReleaseMutex and WaitForSingleObject: mutexes shared by the
// threads of a process and, by name, by the processes of the device.
#include <windows.h>

#include <string>

#include "files/handle_table.h"
#include "files/host_error.h"
#include "sync/mutex_object.h"

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCWSTR lpName) {
    // The target ignores security attributes.
    UNREFERENCED_PARAMETER(lpMutexAttributes);
    HANDLE result = NULL;
    kx::runService([&]() -> DWORD {
        std::shared_ptr<kx::MutexObject> mutex;
        bool existed = false;
        if (lpName) {
            std::u16string name(lpName);
            if (name.size() > MAX_PATH) {
                return ERROR_FILENAME_EXCED_RANGE;
            }
            kx::Result<kx::NamedMutex> named = kx::MutexObject::openNamed(name);
            if (!named) {
                return named.code();
            }
            mutex = named->object;
            existed = named->existed;
        } else {
            mutex = std::make_shared<kx::MutexObject>();
        }
        // Only the creator may own it from the start.
        if (bInitialOwner && !existed) {
            mutex->acquire(INFINITE);
        }
        result = kx::HandleTable::instance().insert(mutex);
        SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
        return ERROR_SUCCESS;
    });
    return result;
}

BOOL ReleaseMutex(HANDLE hMutex) {
    DWORD error = kx::runService([&]() -> DWORD {
        auto mutex = kx::HandleTable::instance().findAs<kx::MutexObject>(hMutex);
        if (!mutex) {
            return ERROR_INVALID_HANDLE;
        }
        return mutex->release() ? ERROR_SUCCESS : ERROR_NOT_OWNER;
    });
    return error == ERROR_SUCCESS;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    DWORD result = WAIT_FAILED;
    kx::runService([&]() -> DWORD {
        // Mutexes are the only objects that can be waited for here.
        auto mutex = kx::HandleTable::instance().findAs<kx::MutexObject>(hHandle);
        if (!mutex) {
            return ERROR_INVALID_HANDLE;
        }
        result = mutex->acquire(dwMilliseconds) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
        return ERROR_SUCCESS;
    });
    return result;
}
