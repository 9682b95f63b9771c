// Writing a complete Ethernet address into the registry settings of the
// driver that belongs to the detected board.
#include "device/ParseHexText.h"
#include "device/TextBuffer.h"
#include "ui/MacSetDlg.h"

namespace {

// Size, in characters with the terminator, of the buffer the text value is
// built in.
const int kTextBufferChars = 1024;

// Size, in characters with the terminator, of the buffer for the system's
// text of an error.
const int kMessageChars = 256;

// Writes the address as six bytes into "MACADD" of an existing driver key,
// then flushes the key. A key that did not exist is created and left empty.
// Returns the first registry error, or ERROR_SUCCESS.
LONG WriteBinaryAddress(LPCTSTR lpszKey, const BYTE abAddress[6]) {
    HKEY hKey;
    DWORD dwDisposition;
    LONG lResult =
        ::RegCreateKeyEx(HKEY_LOCAL_MACHINE, lpszKey, 0, NULL, 0, 0, NULL, &hKey, &dwDisposition);
    if (lResult != ERROR_SUCCESS) {
        return lResult;
    }
    if (dwDisposition == REG_OPENED_EXISTING_KEY) {
        lResult = ::RegSetValueEx(hKey, _T("MACADD"), 0, REG_BINARY, abAddress, 6);
        if (lResult == ERROR_SUCCESS) {
            lResult = ::RegFlushKey(hKey);
        }
    }
    ::RegCloseKey(hKey);
    return lResult;
}

// Writes the address texts, joined by dashes, into "NetworkAddress", then
// flushes the key; the stored data keeps no terminator. Returns the first
// registry error (of the create when the open failed), or ERROR_SUCCESS.
LONG WriteTextAddress(const CString& strAddress) {
    TCHAR szBuffer[kTextBufferChars];
    int nLength = CopyTextToBuffer(szBuffer, kTextBufferChars, strAddress);
    DWORD cbData = (DWORD)(nLength * sizeof(TCHAR));

    HKEY hKey;
    if (::RegOpenKeyEx(HKEY_LOCAL_MACHINE, _T("Comm\\EMACB1\\Parms"), 0, 0, &hKey) !=
        ERROR_SUCCESS) {
        DWORD dwDisposition;
        LONG lCreated = ::RegCreateKeyEx(HKEY_LOCAL_MACHINE, _T("Comm\\EMACB1\\Parms"), 0, NULL, 0,
                                         0, NULL, &hKey, &dwDisposition);
        if (lCreated != ERROR_SUCCESS) {
            return lCreated;
        }
    }
    LONG lResult =
        ::RegSetValueEx(hKey, _T("NetworkAddress"), 0, REG_SZ, (const BYTE*)szBuffer, cbData);
    if (lResult == ERROR_SUCCESS) {
        lResult = ::RegFlushKey(hKey);
    }
    ::RegCloseKey(hKey);
    return lResult;
}

// Shows the system's text for a registry error, so that the operator knows
// that the address was not set.
void ShowRegistryError(LONG lError) {
    TCHAR szText[kMessageChars];
    DWORD nLength = ::FormatMessage(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                    NULL, (DWORD)lError, 0, szText, kMessageChars, NULL);
    // The system's text ends with a line break that the box does not need.
    while (nLength > 0 && (szText[nLength - 1] == _T('\r') || szText[nLength - 1] == _T('\n'))) {
        szText[--nLength] = 0;
    }
    if (nLength == 0) {
        AfxMessageBox(_T("The address could not be written to the registry."), MB_OK | MB_ICONSTOP,
                      0);
        return;
    }
    AfxMessageBox(szText, MB_OK | MB_ICONSTOP, 0);
}

} // namespace

BOOL CMacSetDlg::CommitAddress(CString strAddr1, CString strAddr2, CString strAddr3,
                               CString strAddr4, CString strAddr5, CString strAddr6) {
    if (m_strHwType == _T("RDX")) {
        AfxMessageBox(_T("You cannot use this utility for RDX series"), MB_OK, 0);
        return FALSE;
    }

    BYTE abAddress[6];
    abAddress[0] = (BYTE)(ParseHexText(strAddr1) & 0xFF);
    abAddress[1] = (BYTE)(ParseHexText(strAddr2) & 0xFF);
    abAddress[2] = (BYTE)(ParseHexText(strAddr3) & 0xFF);
    abAddress[3] = (BYTE)(ParseHexText(strAddr4) & 0xFF);
    abAddress[4] = (BYTE)(ParseHexText(strAddr5) & 0xFF);
    abAddress[5] = (BYTE)(ParseHexText(strAddr6) & 0xFF);

    UpdateData(TRUE);

    LONG lResult = ERROR_SUCCESS;
    if (m_strHwType == _T("2410")) {
        lResult = WriteBinaryAddress(_T("Drivers\\CS8900"), abAddress);
    } else if (m_strHwType == _T("2450")) {
        lResult = WriteBinaryAddress(_T("Comm\\SMSC91181"), abAddress);
    } else if (m_strHwType == _T("RDM")) {
        lResult = WriteTextAddress(strAddr1 + _T("-") + strAddr2 + _T("-") + strAddr3 + _T("-") +
                                   strAddr4 + _T("-") + strAddr5 + _T("-") + strAddr6);
    }
    // A registry that failed is said so, and nothing is saved after it.
    if (lResult != ERROR_SUCCESS) {
        ShowRegistryError(lResult);
        return FALSE;
    }
    return TRUE;
}
