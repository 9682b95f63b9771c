// Window services of the system interface, on the emulated window system.
#include <windows.h>

#include <algorithm>
#include <optional>

#include "common/caller_memory.h"
#include "common/event_sink.h"
#include "common/utf.h"

#include "windowing/backend/backend.h"
#include "windowing/clock.h"
#include "windowing/dialog_builder.h"
#include "windowing/window_manager.h"

using kx::Window;
using kx::WindowManager;

namespace {
WindowManager& wm() {
    return WindowManager::instance();
}

// Sets ERROR_INVALID_WINDOW_HANDLE for an unknown handle and leaves the return value to the
// caller.
Window* findOrFail(HWND hWnd) {
    Window* w = wm().find(hWnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    }
    return w;
}
} // namespace

LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    return wm().send(hWnd, Msg, wParam, lParam);
}

LRESULT DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    return kx::defaultWindowProc(hWnd, Msg, wParam, lParam);
}

UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
    return wm().setTimer(hWnd, nIDEvent, uElapse, lpTimerFunc);
}

BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
    return wm().killTimer(hWnd, uIDEvent);
}

HWND GetDesktopWindow() {
    return wm().desktop();
}

HWND GetDlgItem(HWND hDlg, int nIDDlgItem) {
    Window* dialog = findOrFail(hDlg);
    if (!dialog) {
        return nullptr;
    }
    // Only the direct children are searched, in creation order, so when ids are duplicated the
    // first control made wins.
    for (HWND child : dialog->children) {
        Window* w = wm().find(child);
        if (w && w->id == nIDDlgItem) {
            return child;
        }
    }
    SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
    return nullptr;
}

int GetDlgCtrlID(HWND hWnd) {
    Window* w = findOrFail(hWnd);
    return w ? w->id : 0;
}

HWND GetParent(HWND hWnd) {
    Window* w = findOrFail(hWnd);
    return w ? w->parent : nullptr;
}

// The desktop is a window too: the screen that top-level windows are
// centred on.
BOOL IsWindow(HWND hWnd) {
    return hWnd == wm().desktop() || wm().find(hWnd) != nullptr;
}

BOOL IsWindowVisible(HWND hWnd) {
    Window* w = wm().find(hWnd);
    // A window is visible only if it and every ancestor up to a top-level window have WS_VISIBLE.
    // An ancestor handle that is not found ends the walk with FALSE.
    while (w) {
        if (!w->visible()) {
            return FALSE;
        }
        if (!w->parent) {
            return TRUE;
        }
        w = wm().find(w->parent);
    }
    return FALSE;
}

BOOL ShowWindow(HWND hWnd, int nCmdShow) {
    Window* w = findOrFail(hWnd);
    if (!w) {
        return FALSE;
    }
    // The previous visibility is returned, not success. Every nCmdShow other than SW_HIDE shows
    // the window.
    BOOL wasVisible = w->visible();
    if (nCmdShow == SW_HIDE) {
        w->style &= ~DWORD(WS_VISIBLE);
    } else {
        w->style |= WS_VISIBLE;
    }
    // The backend is told on every call, even when the style did not change.
    kx::backend().windowChanged(hWnd);
    return wasVisible;
}

BOOL DestroyWindow(HWND hWnd) {
    return wm().destroy(hWnd);
}

BOOL SetWindowTextW(HWND hWnd, LPCWSTR lpString) {
    if (!findOrFail(hWnd)) {
        return FALSE;
    }
    // The text is set through WM_SETTEXT so the window procedure, and any procedure that replaced
    // it, sees the change.
    return BOOL(wm().send(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString)));
}

int GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount) {
    // The whole buffer of nMaxCount characters is checked before anything is written, including
    // the desktop's empty text.
    if (lpString && nMaxCount > 0 &&
        !kx::callerMemoryWritable(lpString, size_t(nMaxCount) * sizeof *lpString)) {
        SetLastError(ERROR_NOACCESS);
        return 0;
    }
    if (hWnd == wm().desktop()) {
        // The desktop has no text.
        if (lpString && nMaxCount > 0) {
            lpString[0] = 0;
        }
        return 0;
    }
    // A null buffer or a count of zero or less returns 0 without sending a message.
    if (!findOrFail(hWnd) || !lpString || nMaxCount <= 0) {
        return 0;
    }
    // WM_GETTEXT receives the buffer size in characters in wParam; the window procedure does the
    // truncating and returns the length copied.
    return int(wm().send(hWnd, WM_GETTEXT, WPARAM(nMaxCount), reinterpret_cast<LPARAM>(lpString)));
}

int GetWindowTextLengthW(HWND hWnd) {
    if (!findOrFail(hWnd)) {
        return 0;
    }
    return int(wm().send(hWnd, WM_GETTEXTLENGTH, 0, 0));
}

BOOL GetWindowRect(HWND hWnd, LPRECT lpRect) {
    if (!lpRect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (hWnd == wm().desktop()) {
        // The desktop's rectangle is the whole screen, with its origin at 0,0.
        SIZE screen = kx::backend().screenSize();
        *lpRect = RECT{0, 0, screen.cx, screen.cy};
        return TRUE;
    }
    Window* w = findOrFail(hWnd);
    if (!w) {
        return FALSE;
    }
    RECT r = w->pixelRect;
    // Children are kept relative to their parent's client area, which starts
    // past the parent's frame and caption; report screen coordinates.
    for (Window* p = w->parent ? wm().find(w->parent) : nullptr; p;
         p = p->parent ? wm().find(p->parent) : nullptr) {
        POINT client = kx::clientOffset(p->style);
        r.left += p->pixelRect.left + client.x;
        r.right += p->pixelRect.left + client.x;
        r.top += p->pixelRect.top + client.y;
        r.bottom += p->pixelRect.top + client.y;
    }
    *lpRect = r;
    return TRUE;
}

namespace {
// Where a window's client area lies on the screen.
bool clientOnScreen(HWND hWnd, RECT* client) {
    RECT window;
    if (!GetWindowRect(hWnd, &window)) {
        return false;
    }
    if (hWnd == wm().desktop()) {
        *client = window;
        return true;
    }
    Window* w = wm().find(hWnd);
    // clientArea gives the client rectangle relative to the window's own origin, which is then
    // moved onto the screen.
    RECT area = kx::clientArea(window, w->style, w->exStyle, w->parent != nullptr);
    *client = RECT{window.left + area.left, window.top + area.top, window.left + area.right,
                   window.top + area.bottom};
    return true;
}
} // namespace

BOOL GetClientRect(HWND hWnd, LPRECT lpRect) {
    RECT client;
    if (!lpRect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!clientOnScreen(hWnd, &client)) {
        return FALSE;
    }
    *lpRect = RECT{0, 0, client.right - client.left, client.bottom - client.top};
    return TRUE;
}

BOOL ClientToScreen(HWND hWnd, LPPOINT lpPoint) {
    RECT client;
    // A null point fails without setting the last error, as it does in ScreenToClient.
    if (!lpPoint || !clientOnScreen(hWnd, &client)) {
        return FALSE;
    }
    lpPoint->x += client.left;
    lpPoint->y += client.top;
    return TRUE;
}

BOOL ScreenToClient(HWND hWnd, LPPOINT lpPoint) {
    RECT client;
    if (!lpPoint || !clientOnScreen(hWnd, &client)) {
        return FALSE;
    }
    lpPoint->x -= client.left;
    lpPoint->y -= client.top;
    return TRUE;
}

BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint) {
    Window* w = findOrFail(hWnd);
    if (!w) {
        return FALSE;
    }
    w->pixelRect = RECT{X, Y, X + nWidth, Y + nHeight};
    if (bRepaint) {
        kx::backend().windowChanged(hWnd);
    }
    return TRUE;
}

BOOL MapDialogRect(HWND hDlg, LPRECT lpRect) {
    Window* w = findOrFail(hDlg);
    if (!w || !w->isDialog || !lpRect) {
        return FALSE;
    }
    // A horizontal dialog unit is a quarter of baseUnitX and a vertical one an eighth of
    // baseUnitY. For example, with baseUnitX 8, a left of 10 becomes MulDiv(10, 8, 4) = 20; MulDiv
    // rounds.
    lpRect->left = MulDiv(lpRect->left, w->baseUnitX, 4);
    lpRect->right = MulDiv(lpRect->right, w->baseUnitX, 4);
    lpRect->top = MulDiv(lpRect->top, w->baseUnitY, 8);
    lpRect->bottom = MulDiv(lpRect->bottom, w->baseUnitY, 8);
    return TRUE;
}

namespace {
// A dialog from the program's resources with its dialog procedure, after
// WM_INITDIALOG; null when it cannot be made (the last error says why) or
// its initialisation destroyed it.
HWND createInitialisedDialog(LPCWSTR templateName, HWND parent, DLGPROC dialogProc,
                             LPARAM initParam) {
    // Templates come from the program's own resources, by number: there are
    // no other modules to load them from.
    if (!IS_INTRESOURCE(templateName)) {
        // String template names are rejected with this error.
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // The template number is carried in the low word of the name pointer.
    HWND hwnd = kx::createDialogFromResource(UINT(LOWORD(templateName)), parent);
    Window* w = hwnd ? wm().find(hwnd) : nullptr;
    if (!w) {
        return nullptr;
    }
    // The dialog procedure is set before WM_INITDIALOG, so it handles that message.
    w->dialogProc = dialogProc;
    wm().send(hwnd, WM_INITDIALOG, 0, initParam);
    // The handler of WM_INITDIALOG may have destroyed the dialog.
    return IsWindow(hwnd) ? hwnd : nullptr;
}
} // namespace

HWND CreateDialogParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent,
                        DLGPROC lpDialogFunc, LPARAM dwInitParam) {
    UNREFERENCED_PARAMETER(hInstance);
    HWND hwnd = createInitialisedDialog(lpTemplateName, hWndParent, lpDialogFunc, dwInitParam);
    Window* w = hwnd ? wm().find(hwnd) : nullptr;
    // The dialog is shown only when its template asked for WS_VISIBLE, and only after
    // initialisation.
    if (w && (w->templateStyle & WS_VISIBLE)) {
        ShowWindow(hwnd, SW_SHOW);
    }
    return IsWindow(hwnd) ? hwnd : nullptr;
}

INT_PTR DialogBoxParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent,
                        DLGPROC lpDialogFunc, LPARAM dwInitParam) {
    UNREFERENCED_PARAMETER(hInstance);
    HWND hwnd = createInitialisedDialog(lpTemplateName, hWndParent, lpDialogFunc, dwInitParam);
    Window* w = hwnd ? wm().find(hwnd) : nullptr;
    if (!w) {
        // A dialog that could not be made, or that was destroyed during initialisation, gives -1.
        return -1;
    }
    // A dialog that ended while it was initialised is never shown.
    if (!w->endRequested && (w->templateStyle & WS_VISIBLE)) {
        ShowWindow(hwnd, SW_SHOW);
    }
    // runModal pumps messages until EndDialog marks the dialog or the dialog is gone.
    INT_PTR result = wm().runModal(hwnd);
    if (IsWindow(hwnd)) {
        // EndDialog only records the result, so the window is destroyed here, after the loop.
        DestroyWindow(hwnd);
    }
    return result;
}

BOOL EndDialog(HWND hDlg, INT_PTR nResult) {
    return wm().endDialog(hDlg, nResult);
}

int MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
    // A null text becomes empty and a null caption becomes "Error".
    std::u16string text = lpText ? lpText : u"";
    std::u16string caption = lpCaption ? lpCaption : u"Error";
    // A script answers at once; otherwise the person at the display does.
    std::optional<int> given;
    if (kx::InputSource* input = wm().inputSource()) {
        given = input->answerMessageBox(uType);
    }
    // An answer from the input source skips the backend's box entirely.
    int answer = given ? *given : kx::backend().showMessageBox(hWnd, text, caption, uType);
    // The event is reported with the answer either way.
    kx::reportEvent(kx::MessageBoxShown{kx::toUtf8(caption), kx::toUtf8(text), uType, answer});
    return answer;
}

int GetSystemMetrics(int nIndex) {
    SIZE screen = kx::backend().screenSize();
    // Only the screen's width and height are known; every other index gives 0.
    switch (nIndex) {
    case SM_CXSCREEN:
        return screen.cx;
    case SM_CYSCREEN:
        return screen.cy;
    default:
        return 0;
    }
}

DWORD GetTickCount() {
    // The clock counts milliseconds; truncating to 32 bits makes the count wrap after about 49.7
    // days.
    return DWORD(kx::backend().clock().now());
}
