// CWnd: the window object, its dispatch through message maps and the
// wrappers around the window services.
#include <afxwin.h>

#include <algorithm>

#include "mfc/handle_map.h"

using kx::HandleMap;

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::CWnd() : m_hWnd(NULL), m_pfnSuper(NULL) {}

// Only a permanent object detaches here. Temporary objects have their handle cleared by HandleMap
// before deletion.
CWnd::~CWnd() {
    if (m_hWnd && HandleMap::instance().permanent(m_hWnd) == this) {
        // The object goes before its window: the window falls back to the
        // default processing of its class.
        Detach();
    }
}

// A permanent object is preferred. Otherwise a temporary one is returned, and a later FromHandle
// deletes it once its window is destroyed, so the pointer is not to be kept.
CWnd* PASCAL CWnd::FromHandle(HWND hWnd) {
    if (!hWnd || !::IsWindow(hWnd)) {
        return NULL;
    }
    if (CWnd* wnd = HandleMap::instance().permanent(hWnd)) {
        return wnd;
    }
    return HandleMap::instance().temporary(hWnd);
}

BOOL CWnd::Attach(HWND hWndNew) {
    // Attach refuses a null handle, an object that already holds a window, and a window that
    // already has a permanent object.
    if (!hWndNew || m_hWnd || HandleMap::instance().permanent(hWndNew)) {
        return FALSE;
    }
    // Dropping any temporary object first means the two maps never hold the same window.
    HandleMap::instance().removeTemporary(hWndNew);
    m_hWnd = hWndNew;
    HandleMap::instance().setPermanent(hWndNew, this);
    return TRUE;
}

HWND CWnd::Detach() {
    HWND hWnd = m_hWnd;
    if (hWnd) {
        HandleMap::instance().removePermanent(hWnd);
        if (m_pfnSuper) {
            // The window gets back the procedure it had before it was
            // subclassed.
            ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
            m_pfnSuper = NULL;
        }
    }
    m_hWnd = NULL;
    return hWnd;
}

BOOL CWnd::SubclassWindow(HWND hWnd) {
    if (!::IsWindow(hWnd) || !Attach(hWnd)) {
        return FALSE;
    }
    // Attach comes before the swap, so AfxWndProc can find the object for any message that arrives
    // right after it.
    WNDPROC previous = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(AfxWndProc)));
    // A null previous procedure is treated as failure, and the attachment is undone.
    if (!previous) {
        Detach();
        return FALSE;
    }
    // If the previous procedure is already AfxWndProc, keeping it as m_pfnSuper would make
    // DefWindowProc call back into itself.
    if (previous != AfxWndProc) {
        m_pfnSuper = previous;
    }
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent) {
    // A null parent or a missing control gives FALSE.
    HWND control = pParent ? ::GetDlgItem(pParent->m_hWnd, int(nID)) : NULL;
    return control ? SubclassWindow(control) : FALSE;
}

CWnd* CWnd::GetDlgItem(int nID) const {
    return FromHandle(::GetDlgItem(m_hWnd, nID));
}

void CWnd::SetWindowText(LPCTSTR lpszString) {
    ::SetWindowTextW(m_hWnd, lpszString);
}

void CWnd::GetWindowText(CString& rString) const {
    int length = ::GetWindowTextLengthW(m_hWnd);
    // The buffer holds length characters. ReleaseBuffer then cuts the text at the first NUL, in
    // case fewer characters were copied.
    LPTSTR buffer = rString.GetBuffer(length);
    ::GetWindowTextW(m_hWnd, buffer, length + 1);
    rString.ReleaseBuffer();
}

void CWnd::CenterWindow(CWnd* pAlternateOwner) {
    RECT self;
    RECT area;
    HWND against = pAlternateOwner ? pAlternateOwner->m_hWnd : ::GetParent(m_hWnd);
    if (!against) {
        against = ::GetDesktopWindow();
    }
    if (!::GetWindowRect(m_hWnd, &self) || !::GetWindowRect(against, &area)) {
        return;
    }
    int width = self.right - self.left;
    int height = self.bottom - self.top;
    // The window is centred on the target rectangle. For example, an area from 0 to 1000 and a
    // width of 200 give x = 400.
    int x = area.left + ((area.right - area.left) - width) / 2;
    int y = area.top + ((area.bottom - area.top) - height) / 2;
    // Keep the window on the screen.
    RECT screen;
    ::GetWindowRect(::GetDesktopWindow(), &screen);
    // The window is then clamped to the screen: with x = 900, width 200 and a screen right edge of
    // 1024, x becomes 824.
    x = std::max<int>(screen.left, std::min<int>(x, screen.right - width));
    y = std::max<int>(screen.top, std::min<int>(y, screen.bottom - height));
    ::MoveWindow(m_hWnd, x, y, width, height, FALSE);
}

BOOL CWnd::DestroyWindow() {
    return m_hWnd ? ::DestroyWindow(m_hWnd) : FALSE;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::SendMessageW(m_hWnd, message, wParam, lParam);
}

UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer) {
    return ::SetTimer(m_hWnd, nIDEvent, nElapse, lpfnTimer);
}

BOOL CWnd::KillTimer(UINT_PTR nIDEvent) {
    return ::KillTimer(m_hWnd, nIDEvent);
}

// The result is always TRUE, so CDialog::OnOK always closes the dialog.
BOOL CWnd::UpdateData(BOOL bSaveAndValidate) {
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

void CWnd::DoDataExchange(CDataExchange*) {}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // A subclassed window passes unhandled messages to the procedure it had before; any other
    // window gets the system's default.
    if (m_pfnSuper) {
        return ::CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
    }
    return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default() {
    const kx::CurrentMessage* msg = kx::currentMessage();
    // Default works only while this window's own message is being dispatched; anywhere else it
    // returns 0.
    if (!msg || msg->hwnd != m_hWnd) {
        return 0;
    }
    return DefWindowProc(msg->message, msg->wParam, msg->lParam);
}

void CWnd::PostNcDestroy() {}

void CWnd::OnDestroy() {
    Default();
}

void CWnd::OnTimer(UINT_PTR) {
    Default();
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result)) {
        result = DefWindowProc(message, wParam, lParam);
    }
    return result;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM) {
    // The low word is the command id and the high word is the notification code.
    return OnCmdMsg(LOWORD(wParam), HIWORD(wParam));
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    LRESULT result = 0;
    BOOL handled = FALSE;
    // WM_COMMAND goes through the command routing. Other messages are looked up in the message map
    // by message alone, with 0 for the id range.
    if (message == WM_COMMAND) {
        handled = OnCommand(wParam, lParam);
    } else if (const AFX_MSGMAP_ENTRY* e = FindMessageEntry(GetMessageMap(), message, 0, 0)) {
        handled = TRUE;
        // The signature decides which member pointer is called and what it receives: vv takes
        // nothing, vw takes wParam, and lwl takes both parameters and supplies the result. An
        // unknown signature counts as unhandled, so the default processing runs.
        switch (e->nSig) {
        case AfxSig_vv:
            (this->*e->fn.pfn)();
            break;
        case AfxSig_vw:
            (this->*e->fn.pfn_v_u)(UINT_PTR(wParam));
            break;
        case AfxSig_lwl:
            result = (this->*e->fn.pfn_l_wl)(wParam, lParam);
            break;
        default:
            handled = FALSE;
            break;
        }
    }
    if (pResult) {
        *pResult = result;
    }
    return handled;
}

// The window procedure of every window that has a window object. An
// exception of the class library that escapes a handler is reported in a
// message box and ends that handler; the message loop goes on.
LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam) {
    // A window with no permanent object gets the system's default processing.
    CWnd* pWnd = HandleMap::instance().permanent(hWnd);
    if (!pWnd) {
        return ::DefWindowProcW(hWnd, nMsg, wParam, lParam);
    }
    // The scope lasts for the whole dispatch, so Default inside a handler sees this message.
    // Nested dispatch restores the outer message on return.
    kx::CurrentMessageScope scope({hWnd, nMsg, wParam, lParam});
    LRESULT result = 0;
    try {
        result = pWnd->WindowProc(nMsg, wParam, lParam);
    } catch (CException* e) {
        e->ReportError(MB_ICONSTOP);
        e->Delete();
    }
    // After WM_NCDESTROY the handle is no longer valid, so the map entry is dropped. PostNcDestroy
    // runs last, when the object no longer refers to the window.
    if (nMsg == WM_NCDESTROY) {
        // The window is gone: the object lets go of it.
        pWnd->Detach();
        pWnd->PostNcDestroy();
    }
    return result;
}
