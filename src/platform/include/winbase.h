// Kernel services: last error, files, file search and handles.
#pragma once

#include <stdarg.h>

#include "windef.h"
#include "winerror.h"

// An all-ones pointer, not null, so testing a handle result against NULL does not catch this
// value.
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)
// All ones, which the low 32 bits of a real size can also be, so this value alone does not prove
// failure.
#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)
// The same bits as INVALID_FILE_SIZE, so a new position whose low part is 0xFFFFFFFF looks the
// same as this result.
#define INVALID_SET_FILE_POINTER ((DWORD)-1)

// Access rights, share modes and creation dispositions of CreateFileW.
#define GENERIC_READ 0x80000000u
// ShareRegistry compares these access bits against FILE_SHARE_READ and FILE_SHARE_WRITE; an access
// with neither bit takes no part in sharing there.
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
// Dispositions are plain values from 1 to 5, not bits, so they are compared and never combined
// with OR.
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080

// These have the same values 0, 1 and 2 as CFile::begin, current and end.
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;

// An incomplete type, so code that sees only this header cannot build one and can pass only a null
// pointer.
struct OVERLAPPED;
typedef OVERLAPPED* LPOVERLAPPED;

// The find-data record. On the target it is 560 bytes; the layout here keeps
// the same fields in the same order.
struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwOID;
    WCHAR cFileName[MAX_PATH];
};
typedef WIN32_FIND_DATAW* LPWIN32_FIND_DATAW;
typedef WIN32_FIND_DATAW WIN32_FIND_DATA;

DWORD GetLastError();
void SetLastError(DWORD dwErrCode);

// The system's text for an error code, with a line break at its end.
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
DWORD FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                     LPWSTR lpBuffer, DWORD nSize, va_list* Arguments);
#define FormatMessage FormatMessageW

HANDLE FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData);
BOOL FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData);
BOOL FindClose(HANDLE hFindFile);
#define FindFirstFile FindFirstFileW
#define FindNextFile FindNextFileW

HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
              LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped);
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
               LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped);
// Returns the low 32 bits and puts the high 32 in *lpFileSizeHigh: a 5 GiB file (0x140000000
// bytes) gives 0x40000000 low and 1 high.
DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh);
// The distance is split like a size: lDistanceToMove holds the low part and *lpDistanceToMoveHigh
// the high part.
DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                     DWORD dwMoveMethod);
BOOL SetEndOfFile(HANDLE hFile);
BOOL FlushFileBuffers(HANDLE hFile);
BOOL CloseHandle(HANDLE hObject);
BOOL DeleteFileW(LPCWSTR lpFileName);
BOOL MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName);
#define CreateFile CreateFileW
#define DeleteFile DeleteFileW
#define MoveFile MoveFileW

// Waiting for objects, and mutexes (named ones are shared between processes).
#define INFINITE 0xFFFFFFFFu
// These are the results of WaitForSingleObject: the object was signalled, the time ran out, or the
// call failed.
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCWSTR lpName);
BOOL ReleaseMutex(HANDLE hMutex);
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
#define CreateMutex CreateMutexW

DWORD GetTickCount();
int MulDiv(int nNumber, int nNumerator, int nDenominator);
HMODULE GetModuleHandleW(LPCWSTR lpModuleName);
#define GetModuleHandle GetModuleHandleW
