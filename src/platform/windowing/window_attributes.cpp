// GetWindowLong and SetWindowLong: a window's style, id, procedure and user
// value, and a dialog's message result, procedure and user value.
#include <windows.h>

#include "windowing/backend/backend.h"
#include "windowing/window_manager.h"

namespace {

bool pointerAttribute(const kx::Window& w, int index) {
    return index == GWLP_WNDPROC || (w.isDialog && index == int(DWLP_DLGPROC));
}

// Reads one attribute of a window into `old` and, given a `value`, replaces
// it. False (with the last error set) when the window has no such attribute
// or the value cannot be taken.
bool exchangeAttribute(HWND hWnd, int index, const LONG_PTR* value, bool narrow, LONG_PTR* old) {
    kx::Window* w = kx::WindowManager::instance().find(hWnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    if (narrow && pointerAttribute(*w, index)) {
        SetLastError(ERROR_INVALID_INDEX);
        return false;
    }
    if (pointerAttribute(*w, index)) {
        if (index == GWLP_WNDPROC && value && *value == 0) {
            // A window always has a procedure.
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        if (index == GWLP_WNDPROC) {
            *old = reinterpret_cast<LONG_PTR>(w->proc);
            if (value) {
                w->proc = reinterpret_cast<WNDPROC>(*value);
            }
        } else {
            *old = reinterpret_cast<LONG_PTR>(w->dialogProc);
            if (value) {
                w->dialogProc = reinterpret_cast<DLGPROC>(*value);
            }
        }
        return true;
    }
    LONG_PTR* slot = nullptr;
    switch (index) {
    case GWL_STYLE:
    case GWL_EXSTYLE: {
        DWORD& style = index == GWL_STYLE ? w->style : w->exStyle;
        *old = LONG_PTR(LONG(style));
        if (value) {
            style = DWORD(*value);
            kx::backend().windowChanged(hWnd);
        }
        return true;
    }
    case GWL_ID:
        *old = w->id;
        if (value) {
            w->id = int(*value);
        }
        return true;
    case GWL_USERDATA:
        slot = &w->userData;
        break;
    default:
        if (w->isDialog && index == DWLP_MSGRESULT) {
            slot = &w->msgResult;
        } else if (w->isDialog && index == int(DWLP_USER)) {
            slot = &w->dialogUser;
        }
        break;
    }
    if (!slot) {
        SetLastError(ERROR_INVALID_INDEX);
        return false;
    }
    *old = *slot;
    if (value) {
        *slot = *value;
    }
    return true;
}

} // namespace

LONG_PTR GetWindowLongPtrW(HWND hWnd, int nIndex) {
    LONG_PTR old = 0;
    return exchangeAttribute(hWnd, nIndex, nullptr, false, &old) ? old : 0;
}

LONG_PTR SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
    LONG_PTR old = 0;
    return exchangeAttribute(hWnd, nIndex, &dwNewLong, false, &old) ? old : 0;
}

LONG GetWindowLongW(HWND hWnd, int nIndex) {
    LONG_PTR old = 0;
    return exchangeAttribute(hWnd, nIndex, nullptr, true, &old) ? LONG(old) : 0;
}

LONG SetWindowLongW(HWND hWnd, int nIndex, LONG dwNewLong) {
    LONG_PTR old = 0;
    LONG_PTR value = dwNewLong;
    return exchangeAttribute(hWnd, nIndex, &value, true, &old) ? LONG(old) : 0;
}

LRESULT CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    return lpPrevWndFunc ? lpPrevWndFunc(hWnd, Msg, wParam, lParam) : 0;
}
