// The last-entry file on the storage card.
//
// The card cannot put one file in place of another in one step (a move onto
// an existing name fails), so a store writes the new entry whole into a
// temporary file beside the real one, flushes it, deletes the real file and
// renames the temporary one into its place. Between the delete and the
// rename only the temporary file holds the entry: a read that finds the real
// file missing takes the entry from there, and the next store puts that file
// in place first. Whatever cuts a store short, the next start shows the old
// entry or the new one.
//
// The Kestrix runs of a device take turns through one named mutex, so that a
// read never finds another run's store half done and two stores never mix.
#include "device/LastEntryFile.h"

#include <vector>

CString g_strLastEntryPath;

namespace {

// Whether a text is exactly six characters depends only on the first seven
// code units, so no more than 14 bytes are ever read, however large the file.
const UINT kMaxBytesRead = 14;

// The temporary names beside the real file, in the order they are tried. A
// name taken by something a store cannot remove (a folder, a read-only file,
// a link leading off the card) is passed over.
const LPCTSTR kTempSuffixes[] = {_T(".new"), _T(".new1"), _T(".new2"), _T(".new3")};
const int kTempNames = sizeof(kTempSuffixes) / sizeof(kTempSuffixes[0]);

// How long a read or a store waits for another run's to end before it goes
// ahead on its own.
const DWORD kLockWaitMs = 5000;

// Holds the device-wide turn of the last-entry file for one routine.
class CLastEntryLock {
public:
    CLastEntryLock()
        : m_hMutex(::CreateMutex(NULL, FALSE, _T("Kestrix LastMacSetEx.txt"))), m_bOwned(FALSE) {
        if (m_hMutex != NULL) {
            m_bOwned = ::WaitForSingleObject(m_hMutex, kLockWaitMs) == WAIT_OBJECT_0;
        }
    }
    ~CLastEntryLock() {
        if (m_bOwned) {
            ::ReleaseMutex(m_hMutex);
        }
        if (m_hMutex != NULL) {
            ::CloseHandle(m_hMutex);
        }
    }

private:
    HANDLE m_hMutex;
    BOOL m_bOwned;
};

// A temporary file that has not become the entry: closed and removed when the
// store ends, also when a file exception ends it, unless it is kept.
class CTempFileGuard {
public:
    CTempFileGuard(CFile& file, const CString& strPath)
        : m_file(file), m_strPath(strPath), m_bKeep(FALSE) {}
    ~CTempFileGuard() {
        m_file.Abort();
        if (!m_bKeep) {
            ::DeleteFile(m_strPath);
        }
    }
    void Keep() { m_bKeep = TRUE; }

private:
    CFile& m_file;
    CString m_strPath;
    BOOL m_bKeep;
};

enum EntryKind {
    entryMissing, // nothing at the name
    entryFile,    // a file that can be written and deleted
    entryOther,   // a folder, a read-only file, or a name that cannot be looked at
};

// What stands at a path; for a file, also its name as stored.
EntryKind FindEntry(const CString& strPath, CString* pStoredName) {
    WIN32_FIND_DATA findData;
    HANDLE hFind = ::FindFirstFile(strPath, &findData);
    if (hFind == INVALID_HANDLE_VALUE) {
        return ::GetLastError() == ERROR_FILE_NOT_FOUND ? entryMissing : entryOther;
    }
    ::FindClose(hFind);
    if (findData.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) {
        return entryOther;
    }
    if (pStoredName != NULL) {
        *pStoredName = findData.cFileName;
    }
    return entryFile;
}

CString TempName(const CString& strPath, int nIndex) {
    return strPath + kTempSuffixes[nIndex];
}

// The path up to and including its last backslash.
CString FolderOf(const CString& strPath) {
    int nCut = strPath.GetLength();
    while (nCut > 0 && strPath.GetAt(nCut - 1) != _T('\\')) {
        nCut--;
    }
    return strPath.Left(nCut);
}

// The temporary file that holds the entry while the real file is missing:
// the first file among the temporary names. A store deletes every other such
// file before it deletes the real one, so there is at most one. -1: none.
int FindRecoverable(const CString& strPath) {
    for (int i = 0; i < kTempNames; i++) {
        if (FindEntry(TempName(strPath, i), NULL) == entryFile) {
            return i;
        }
    }
    return -1;
}

} // namespace

BOOL ReadLastEntry(CString strPath, CString& strText) {
    CLastEntryLock lock;
    CFile file;
    if (!file.Open(strPath, CFile::modeRead | CFile::shareDenyNone)) {
        // A store cut short between its delete and its rename left the entry
        // in a temporary file.
        int nTemp = FindEntry(strPath, NULL) == entryMissing ? FindRecoverable(strPath) : -1;
        if (nTemp < 0 ||
            !file.Open(TempName(strPath, nTemp), CFile::modeRead | CFile::shareDenyNone)) {
            strText.Empty();
            return FALSE;
        }
        file.SetFilePath(strPath);
    }
    DWORD dwLength = file.GetLength();
    UINT nToRead = dwLength < kMaxBytesRead ? (UINT)dwLength : kMaxBytesRead;
    BYTE abData[kMaxBytesRead + 1] = {0};
    file.Seek(0, CFile::begin);
    UINT nRead = file.Read(abData, nToRead);

    CString strRead;
    for (UINT i = 0; i < nRead; i += 2) {
        // An odd last byte is a code unit whose high byte is zero.
        TCHAR ch = (TCHAR)(abData[i] | (abData[i + 1] << 8));
        if (ch == 0) {
            break;
        }
        strRead += ch;
    }
    strText = strRead;
    file.Close();
    return TRUE;
}

BOOL WriteLastEntry(CString strPath, CString strText) {
    CLastEntryLock lock;

    // The file keeps its name as stored, in whatever case it was made.
    CString strTarget = strPath;
    CString strStored;
    switch (FindEntry(strPath, &strStored)) {
    case entryFile:
        strTarget = FolderOf(strPath) + strStored;
        break;
    case entryMissing: {
        // Finish a store that was cut short before anything else.
        int nTemp = FindRecoverable(strPath);
        if (nTemp >= 0 && !::MoveFile(TempName(strPath, nTemp), strPath)) {
            return FALSE;
        }
        break;
    }
    default:
        // No card, or the name is taken by what cannot be written.
        return FALSE;
    }

    // What earlier stores left behind goes. A temporary file that another
    // program holds stops the store: it must never be taken for the entry.
    for (int i = 0; i < kTempNames; i++) {
        CString strTemp = TempName(strPath, i);
        if (FindEntry(strTemp, NULL) == entryFile && !::DeleteFile(strTemp)) {
            return FALSE;
        }
    }

    // Created new and for this store alone, so that whatever stands at a
    // name is neither written through nor reused. A name that is taken is
    // passed over; any other failure (a write-protected or missing card) is
    // the card's and ends the store.
    HANDLE hFile = INVALID_HANDLE_VALUE;
    CString strTemp;
    for (int i = 0; i < kTempNames && hFile == INVALID_HANDLE_VALUE; i++) {
        strTemp = TempName(strPath, i);
        if (FindEntry(strTemp, NULL) == entryOther) {
            continue;
        }
        hFile =
            ::CreateFile(strTemp, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
        DWORD dwError = ::GetLastError();
        if (hFile == INVALID_HANDLE_VALUE && dwError != ERROR_FILE_EXISTS &&
            dwError != ERROR_ALREADY_EXISTS && dwError != ERROR_FILE_NOT_FOUND) {
            return FALSE;
        }
    }
    if (hFile == INVALID_HANDLE_VALUE) {
        return FALSE;
    }
    CFile file(hFile);
    // A file exception names the file the operator knows.
    file.SetFilePath(strPath);
    CTempFileGuard guard(file, strTemp);

    std::vector<BYTE> data;
    for (int i = 0; i < strText.GetLength(); i++) {
        TCHAR ch = strText.GetAt(i);
        data.push_back((BYTE)(ch & 0xFF));
        data.push_back((BYTE)(ch >> 8));
    }
    file.Write(data.data(), (UINT)data.size());
    // The new entry is whole on the card before the old one goes.
    file.Flush();
    file.Close();

    if (!::DeleteFile(strTarget) && ::GetLastError() != ERROR_FILE_NOT_FOUND) {
        // Another program holds the file, or it is read-only: it keeps the
        // old entry.
        return FALSE;
    }
    // From here the temporary file holds the only copy of the entry.
    guard.Keep();
    return ::MoveFile(strTemp, strTarget);
}
