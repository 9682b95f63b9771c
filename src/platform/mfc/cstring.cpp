/*
 * CString keeps its text in a std::u16string, m_str. Indexes and counts are clamped to the text
 * rather than rejected, and a null pointer argument counts as empty text. GetBuffer and
 * ReleaseBuffer work as a pair: the first exposes the storage for writing, and the second sets the
 * length afterwards.
 */
#include <afxstr.h>

#include <algorithm>

// An index outside the text returns 0 instead of throwing, so GetAt(-1) and GetAt(GetLength())
// both give 0.
TCHAR CString::GetAt(int nIndex) const {
    if (nIndex < 0 || nIndex >= GetLength()) {
        return 0;
    }
    return m_str[size_t(nIndex)];
}

CString CString::Left(int nCount) const {
    // Counts are clamped to the text: on "abc", Left(-3) gives "" and Left(100) gives "abc".
    nCount = std::clamp(nCount, 0, GetLength());
    return CString(m_str.substr(0, size_t(nCount)));
}

CString CString::Right(int nCount) const {
    nCount = std::clamp(nCount, 0, GetLength());
    // After clamping, the tail starts at size minus count: Right(2) on "abcde" takes substr(3),
    // which is "de".
    return CString(m_str.substr(m_str.size() - size_t(nCount)));
}

int CString::Replace(LPCTSTR lpszOld, LPCTSTR lpszNew) {
    std::u16string_view oldText = lpszOld ? lpszOld : u"";
    std::u16string_view newText = lpszNew ? lpszNew : u"";
    // An empty search text would match at every position, so it replaces nothing and returns 0.
    if (oldText.empty()) {
        return 0;
    }
    int count = 0;
    std::u16string result;
    size_t pos = 0;
    while (true) {
        size_t hit = m_str.find(oldText, pos);
        if (hit == std::u16string::npos) {
            break;
        }
        result.append(m_str, pos, hit - pos);
        result.append(newText);
        // The search resumes after the replaced text, so inserted text is never scanned again:
        // replacing "a" with "aa" in "aa" gives "aaaa" and a count of 2.
        pos = hit + oldText.size();
        ++count;
    }
    // With no match, m_str is left untouched and result is thrown away.
    if (count > 0) {
        result.append(m_str, pos);
        m_str = std::move(result);
    }
    return count;
}

int CString::Compare(LPCTSTR lpsz) const {
    int c = m_str.compare(lpsz ? lpsz : u"");
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

CString& CString::operator=(LPCTSTR psz) {
    m_str = psz ? psz : u"";
    return *this;
}

CString& CString::operator+=(const CString& s) {
    m_str += s.m_str;
    return *this;
}

CString& CString::operator+=(LPCTSTR psz) {
    if (psz) {
        m_str += psz;
    }
    return *this;
}

CString& CString::operator+=(TCHAR ch) {
    m_str += ch;
    return *this;
}

// The buffer grows to the requested length but never shrinks; ReleaseBuffer must follow a write.
LPTSTR CString::GetBuffer(int nMinBufLength) {
    if (nMinBufLength > GetLength()) {
        m_str.resize(size_t(nMinBufLength));
    }
    return m_str.data();
}

void CString::ReleaseBuffer(int nNewLength) {
    if (nNewLength < 0) {
        // A negative length cuts the text at the first NUL. This removes the padding GetBuffer
        // added when fewer characters were written.
        size_t end = m_str.find(u'\0');
        if (end != std::u16string::npos) {
            m_str.resize(end);
        }
    } else if (nNewLength <= GetLength()) {
        // A length longer than the current text is ignored.
        m_str.resize(size_t(nNewLength));
    }
}

CString operator+(const CString& a, const CString& b) {
    return CString(a.m_str + b.m_str);
}

CString operator+(const CString& a, LPCTSTR b) {
    CString r(a);
    r += b;
    return r;
}

CString operator+(LPCTSTR a, const CString& b) {
    CString r(a);
    r += b;
    return r;
}
