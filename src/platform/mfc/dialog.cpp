// CDialog: a dialog made from its template, run modally.
#include <afxwin.h>

#include "common/event_sink.h"
#include "mfc/handle_map.h"

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_MESSAGE(WM_INITDIALOG, HandleInitDialog)
    ON_COMMAND(IDOK, OnOK)
    ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog() : m_nIDTemplate(0), m_pParentWnd(NULL) {}

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

CDialog::~CDialog() {
    if (m_hWnd) {
        DestroyWindow();
    }
}

// this is passed as the creation parameter so AfxDlgProc can find the object. DialogBoxParamW
// returns once EndDialog has been called. The window is destroyed here if the object still holds
// it, and then the result is reported.
INT_PTR CDialog::DoModal() {
    HWND parent = m_pParentWnd ? m_pParentWnd->m_hWnd : NULL;
    INT_PTR result = ::DialogBoxParamW(AfxGetResourceHandle(), MAKEINTRESOURCEW(m_nIDTemplate),
                                       parent, AfxDlgProc, reinterpret_cast<LPARAM>(this));
    if (m_hWnd) {
        DestroyWindow();
    }
    kx::reportEvent(kx::DialogEnded{result});
    return result;
}

INT_PTR CALLBACK AfxDlgProc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam) {
    // Only WM_INITDIALOG is handled here. Any other message that reaches this procedure gets the
    // dialog manager's default handling.
    if (nMsg != WM_INITDIALOG) {
        return FALSE;
    }
    auto* dialog = reinterpret_cast<CDialog*>(lParam);
    // Once the window is subclassed, WM_INITDIALOG that the message map leaves unhandled comes
    // back here through DefWindowProc; finding the object already attached stops the loop.
    if (!dialog || kx::HandleMap::instance().permanent(hWnd)) {
        // Already the object's: its message map has the message.
        return TRUE;
    }
    if (!dialog->SubclassWindow(hWnd)) {
        ::DestroyWindow(hWnd);
        return FALSE;
    }
    // The message is sent again, now through AfxWndProc, so the message map's HandleInitDialog
    // runs OnInitDialog and supplies the result.
    return ::SendMessageW(hWnd, WM_INITDIALOG, wParam, lParam);
}

void CDialog::EndDialog(int nResult) {
    ::EndDialog(m_hWnd, nResult);
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM) {
    return OnInitDialog();
}

void CDialog::OnOK() {
    // The dialog stays open when saving the data fails.
    if (!UpdateData(TRUE)) {
        return;
    }
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}
