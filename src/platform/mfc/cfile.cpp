// CFile and CFileException: the class library's file object over the file
// services, and the exception it throws when a file fails after its open.
//
// Open reports failure only by its result (and in the caller's exception
// object when one is given); every other operation that fails throws a
// CFileException pointer, as the class library does. Showing the error is
// the message dispatch's job, not this file's.
#include <afxwin.h>

namespace {

// CauseText pairs a cause code with a message that starts in lower case, so the message can follow
// a file name.
struct CauseText {
    int cause;
    const char16_t* text;
};

// Lookup does not depend on the order of the entries, except that entry 1 (genericException) is
// the fallback text.
const CauseText kCauseTexts[] = {
    {CFileException::none, u"no error was reported."},
    {CFileException::genericException, u"an unexpected error occurred."},
    {CFileException::fileNotFound, u"the file was not found."},
    {CFileException::badPath, u"all or part of the path is invalid."},
    {CFileException::tooManyOpenFiles, u"too many files are open."},
    {CFileException::accessDenied, u"access to the file was denied."},
    {CFileException::invalidFile, u"the file is not open."},
    {CFileException::removeCurrentDir, u"the current folder cannot be removed."},
    {CFileException::directoryFull, u"the folder is full."},
    {CFileException::badSeek, u"the position in the file could not be set."},
    {CFileException::hardIO, u"the storage reported a hardware error."},
    {CFileException::sharingViolation, u"the file is in use by another program."},
    {CFileException::lockViolation, u"part of the file is locked."},
    {CFileException::diskFull, u"the storage is full."},
    {CFileException::endOfFile, u"the end of the file was reached."},
};

// The search is linear. A cause found in no entry, such as 999, gets the text of genericException.
const char16_t* causeText(int cause) {
    for (const CauseText& entry : kCauseTexts) {
        if (entry.cause == cause) {
            return entry.text;
        }
    }
    return kCauseTexts[1].text;
}

// Copies as much of the text as fits, always terminated.
void copyTruncated(LPTSTR out, UINT nMax, const std::u16string& text) {
    // nMax counts the terminator. For example, nMax 5 with "abcdefg" copies "abcd" and writes 0 at
    // out[4]. out[0] is written even when nMax is 0, so callers must pass at least 1.
    UINT n = 0;
    for (; n + 1 < nMax && n < text.size(); ++n) {
        out[n] = text[n];
    }
    out[n] = 0;
}

// ThrowOsError throws only for a nonzero code, so this returns normally when the last error is 0.
void throwLastError(const CString& fileName) {
    CFileException::ThrowOsError(LONG(::GetLastError()), fileName);
}

} // namespace

// ---------------------------------------------------------------- CFileException

CFileException::CFileException(int cause, LONG lOsError, LPCTSTR lpszFileName)
    : m_cause(cause), m_lOsError(lOsError), m_strFileName(lpszFileName) {}

// The help context is always set to 0. Without a buffer, or with a zero size, the method returns
// FALSE and writes nothing.
BOOL CFileException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext) {
    if (pnHelpContext) {
        *pnHelpContext = 0;
    }
    if (!lpszError || nMaxError == 0) {
        return FALSE;
    }
    std::u16string text = causeText(m_cause);
    if (m_strFileName.IsEmpty()) {
        // With no file name the message stands alone, so its first letter is raised to a capital:
        // "the file was not found." becomes "The file was not found.". This relies on each entry
        // of the table starting with a lower-case letter.
        text[0] = char16_t(text[0] - u'a' + u'A');
    } else {
        // With a file name, the result reads, for example, "a.txt: access to the file was denied."
        text = m_strFileName.str() + u": " + text;
    }
    copyTruncated(lpszError, nMaxError, text);
    return TRUE;
}

// Several system codes share one cause: a name that is invalid, bad or too long counts as badPath,
// and a file that already exists counts as accessDenied. Any unlisted code, including
// ERROR_INVALID_PARAMETER, becomes genericException.
int PASCAL CFileException::OsErrorToException(LONG lOsError) {
    switch (lOsError) {
    case ERROR_SUCCESS:
        return none;
    case ERROR_FILE_NOT_FOUND:
        return fileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
        return badPath;
    case ERROR_TOO_MANY_OPEN_FILES:
        return tooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return accessDenied;
    case ERROR_INVALID_HANDLE:
        return invalidFile;
    case ERROR_NEGATIVE_SEEK:
        return badSeek;
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
        return hardIO;
    case ERROR_SHARING_VIOLATION:
        return sharingViolation;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return diskFull;
    default:
        return genericException;
    }
}

// Zero means success, and then nothing is thrown.
void PASCAL CFileException::ThrowOsError(LONG lOsError, LPCTSTR lpszFileName) {
    if (lOsError != 0) {
        AfxThrowFileException(OsErrorToException(lOsError), lOsError, lpszFileName);
    }
}

void AFXAPI AfxThrowFileException(int cause, LONG lOsError, LPCTSTR lpszFileName) {
    // The exception is thrown as a pointer made with new. The catcher releases it with Delete, as
    // AfxWndProc does.
    throw new CFileException(cause, lOsError, lpszFileName);
}

// ---------------------------------------------------------------- CFile

CFile::CFile() : m_hFile(INVALID_HANDLE_VALUE), m_bCloseOnDelete(FALSE) {}

// A handle wrapped this way is not closed by the destructor, because m_bCloseOnDelete stays FALSE.
CFile::CFile(HANDLE hFile) : m_hFile(hFile), m_bCloseOnDelete(FALSE) {}

CFile::~CFile() {
    // A destructor must not throw: a file it opened is closed quietly.
    if (m_hFile != INVALID_HANDLE_VALUE && m_bCloseOnDelete) {
        // Abort ignores the result of the close, so the destructor cannot throw.
        Abort();
    }
}

BOOL CFile::Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError) {
    // fail never throws. It fills the caller's exception, when there is one, with the mapped
    // cause, the system code and the name, then returns FALSE.
    auto fail = [&](LONG osError) {
        if (pError) {
            pError->m_cause = CFileException::OsErrorToException(osError);
            pError->m_lOsError = osError;
            pError->m_strFileName = CString(lpszFileName);
        }
        return FALSE;
    };
    // A file object opens one file at a time.
    if (m_hFile != INVALID_HANDLE_VALUE || !lpszFileName) {
        // An object that is already open, or a null name, fails with ERROR_INVALID_PARAMETER,
        // which OsErrorToException maps to genericException.
        return fail(ERROR_INVALID_PARAMETER);
    }

    DWORD access;
    // The two low bits select the access mode; a pattern that matches none of the three modes is
    // refused.
    switch (nOpenFlags & 3) {
    case modeRead:
        access = GENERIC_READ;
        break;
    case modeWrite:
        access = GENERIC_WRITE;
        break;
    case modeReadWrite:
        access = GENERIC_READ | GENERIC_WRITE;
        break;
    default:
        return fail(ERROR_INVALID_PARAMETER);
    }

    DWORD share;
    // Bits 0x70 hold the sharing mode. shareCompat and shareExclusive both deny any sharing to
    // others.
    switch (nOpenFlags & 0x70) {
    case shareCompat:
    case shareExclusive:
        share = 0;
        break;
    case shareDenyWrite:
        share = FILE_SHARE_READ;
        break;
    case shareDenyRead:
        share = FILE_SHARE_WRITE;
        break;
    case shareDenyNone:
        share = FILE_SHARE_READ | FILE_SHARE_WRITE;
        break;
    default:
        return fail(ERROR_INVALID_PARAMETER);
    }

    // Without modeCreate the file must already exist. modeCreate alone creates the file or
    // truncates an existing one, and modeNoTruncate with it keeps existing contents.
    DWORD disposition = OPEN_EXISTING;
    if (nOpenFlags & modeCreate) {
        disposition = (nOpenFlags & modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;
    }

    HANDLE h =
        ::CreateFileW(lpszFileName, access, share, NULL, disposition, FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE) {
        return fail(LONG(::GetLastError()));
    }
    // State is set only after a successful open, so a failed Open leaves the object closed and
    // able to try again.
    m_hFile = h;
    m_bCloseOnDelete = TRUE;
    m_strFileName = CString(lpszFileName);
    return TRUE;
}

DWORD CFile::GetLength() const {
    DWORD high = 0;
    // Only the low 32 bits are returned. INVALID_FILE_SIZE can also be a real low part, so the
    // last error decides whether the call failed.
    DWORD low = ::GetFileSize(m_hFile, &high);
    if (low == INVALID_FILE_SIZE && ::GetLastError() != NO_ERROR) {
        throwLastError(m_strFileName);
    }
    return low;
}

LONG CFile::Seek(LONG lOff, UINT nFrom) {
    DWORD position = ::SetFilePointer(m_hFile, lOff, NULL, DWORD(nFrom));
    // As with GetLength, INVALID_SET_FILE_POINTER can be a real position, so only a nonzero last
    // error counts as failure.
    if (position == INVALID_SET_FILE_POINTER && ::GetLastError() != NO_ERROR) {
        throwLastError(m_strFileName);
    }
    return LONG(position);
}

UINT CFile::Read(void* lpBuf, UINT nCount) {
    // A zero count returns 0 without calling the system.
    if (nCount == 0) {
        return 0;
    }
    DWORD read = 0;
    if (!::ReadFile(m_hFile, lpBuf, nCount, &read, NULL)) {
        throwLastError(m_strFileName);
    }
    // A short read is not an error: at the end of the file it returns fewer bytes than asked, or
    // 0.
    return UINT(read);
}

void CFile::Write(const void* lpBuf, UINT nCount) {
    if (nCount == 0) {
        return;
    }
    DWORD written = 0;
    if (!::WriteFile(m_hFile, lpBuf, nCount, &written, NULL)) {
        throwLastError(m_strFileName);
    }
    // A write that stops short means the storage is full.
    if (written != nCount) {
        // The system reported no code here, so -1 is passed as the system error.
        AfxThrowFileException(CFileException::diskFull, -1, m_strFileName);
    }
}

void CFile::SetLength(DWORD dwNewLen) {
    // Seek runs first and may throw on its own. After success the file position stays at the new
    // end.
    Seek(LONG(dwNewLen), begin);
    if (!::SetEndOfFile(m_hFile)) {
        throwLastError(m_strFileName);
    }
}

void CFile::Flush() {
    // Flushing a closed file does nothing.
    if (m_hFile == INVALID_HANDLE_VALUE) {
        return;
    }
    if (!::FlushFileBuffers(m_hFile)) {
        throwLastError(m_strFileName);
    }
}

void CFile::Close() {
    if (m_hFile == INVALID_HANDLE_VALUE) {
        return;
    }
    BOOL closed = ::CloseHandle(m_hFile);
    // The handle and name are cleared before any throw, so even a failed close leaves the object
    // closed. The exception still names the file through the saved copy.
    m_hFile = INVALID_HANDLE_VALUE;
    CString name = m_strFileName;
    m_strFileName.Empty();
    if (!closed) {
        throwLastError(name);
    }
}

void CFile::SetFilePath(LPCTSTR lpszNewName) {
    m_strFileName = CString(lpszNewName);
}

// Abort never throws and can be called on a closed object. It is what the destructor uses.
void CFile::Abort() {
    if (m_hFile != INVALID_HANDLE_VALUE) {
        ::CloseHandle(m_hFile);
        m_hFile = INVALID_HANDLE_VALUE;
    }
    m_strFileName.Empty();
}
