// Basic types, handles and helper macros of the system-service interface.
// Text is UTF-16: WCHAR is a 16-bit code unit on every host, as on the target.
#pragma once

#include <cstddef>
#include <cstdint>

// BOOL is int, so any nonzero value is true; compare with FALSE rather than with TRUE.
typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
// DWORD and LONG are 32 bits on every host, even where long is 64.
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef unsigned int UINT;
typedef int INT;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef ULONG_PTR DWORD_PTR;
typedef uint64_t ULONGLONG;
typedef int64_t LONGLONG;
// WPARAM, LPARAM and LRESULT are pointer-sized, so they can carry a pointer, as the lParam of
// WM_INITDIALOG carries the CDialog to AfxDlgProc.
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef BYTE* LPBYTE;
typedef const BYTE* LPCBYTE;
typedef DWORD* LPDWORD;
typedef LONG* PLONG;
typedef void* LPVOID;
typedef const void* LPCVOID;

// WCHAR is char16_t rather than wchar_t, whose width differs between hosts, so literals of this
// text are written u"...".
typedef char16_t WCHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef char CHAR;
typedef const char* LPCSTR;

#define TRUE 1
#define FALSE 0
#ifndef CALLBACK
#define CALLBACK
#endif
#define WINAPI
#define PASCAL

// Each handle type becomes a pointer to its own struct, so an HWND cannot go where an HICON is
// expected without a cast.
#define DECLARE_HANDLE(name)                                                                       \
    struct name##__ {                                                                              \
        int unused;                                                                                \
    };                                                                                             \
    typedef struct name##__* name

typedef void* HANDLE;
typedef HANDLE* PHANDLE;
DECLARE_HANDLE(HWND);
DECLARE_HANDLE(HKEY);
DECLARE_HANDLE(HICON);
DECLARE_HANDLE(HFONT);
DECLARE_HANDLE(HINSTANCE);
DECLARE_HANDLE(HMENU);
DECLARE_HANDLE(HDC);
typedef HKEY* PHKEY;
typedef HINSTANCE HMODULE;
typedef void* HGDIOBJ;
typedef HICON HCURSOR;

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
typedef RECT* LPRECT;
typedef const RECT* LPCRECT;

struct SIZE {
    LONG cx;
    LONG cy;
};

struct POINT {
    LONG x;
    LONG y;
};
typedef POINT* LPPOINT;

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

#define MAX_PATH 260

#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
// a is the low word and b the high one: MAKELONG(0x34, 0x12) is 0x00120034, and LOWORD and HIWORD
// of that give back 0x34 and 0x12.
#define MAKELONG(a, b)                                                                             \
    ((LONG)(((WORD)(((DWORD_PTR)(a)) & 0xffff)) | ((DWORD)((WORD)(((DWORD_PTR)(b)) & 0xffff)))     \
                                                      << 16))
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
// Stores the id in the pointer's own value. IS_INTRESOURCE tells it apart from a name because the
// bits above 16 are zero: id 101 gives the pointer value 0x65.
#define MAKEINTRESOURCEW(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEW
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)

#define UNREFERENCED_PARAMETER(P) ((void)(P))
