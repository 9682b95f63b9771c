// The last-entry file on the storage card: the six address digits shown
// when the dialog last closed, as 12 bytes of UTF-16LE.
#pragma once

#include <afxwin.h>

// The path of the file; set when the dialog starts.
extern CString g_strLastEntryPath;

// Reads the file's text: the UTF-16LE code units before the first zero one
// (an odd last byte counts as a code unit with a zero high byte). When the
// file is missing, the text is read from the temporary file of a store that
// was cut short. FALSE, with the text empty, when neither can be opened.
BOOL ReadLastEntry(CString strPath, CString& strText);
// Replaces the file with the text's code units, low byte first, nothing
// before or after them, so that the file holds the old text or the new one
// whatever interrupts it. FALSE, with the file as it was, when it cannot be
// written (no card, a write-protected card, the file held by another
// program). An error after the new text's file was made raises the class
// library's file exception, naming strPath.
BOOL WriteLastEntry(CString strPath, CString strText);
