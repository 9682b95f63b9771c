// FormatMessageW: the system's text for an error code. Only the system's
// own table is offered (FORMAT_MESSAGE_FROM_SYSTEM); there are no inserts in
// these texts. Each text ends with a line break, as the platform's do.
#include <windows.h>

#include <string_view>

namespace {

// An error code and the text FormatMessageW copies out for it, line break included.
struct MessageText {
    DWORD id;
    std::u16string_view text;
};

// Every code that the stand-in's services return has its text here.
constexpr MessageText kMessages[] = {
    {ERROR_SUCCESS, u"The operation completed successfully.\r\n"},
    {ERROR_FILE_NOT_FOUND, u"The file was not found.\r\n"},
    {ERROR_PATH_NOT_FOUND, u"The path was not found.\r\n"},
    {ERROR_TOO_MANY_OPEN_FILES, u"Too many files are open.\r\n"},
    {ERROR_ACCESS_DENIED, u"Access was denied.\r\n"},
    {ERROR_INVALID_HANDLE, u"The handle is not valid.\r\n"},
    {ERROR_NOT_ENOUGH_MEMORY, u"There is not enough memory for this operation.\r\n"},
    {ERROR_INVALID_DATA, u"The data is not valid.\r\n"},
    {ERROR_NO_MORE_FILES, u"No more files match.\r\n"},
    {ERROR_WRITE_FAULT, u"The storage could not be written.\r\n"},
    {ERROR_READ_FAULT, u"The storage could not be read.\r\n"},
    {ERROR_SHARING_VIOLATION, u"The file is in use by another program.\r\n"},
    {ERROR_HANDLE_DISK_FULL, u"The storage is full.\r\n"},
    {ERROR_FILE_EXISTS, u"The file already exists.\r\n"},
    {ERROR_INVALID_PARAMETER, u"A parameter is not valid.\r\n"},
    {ERROR_DISK_FULL, u"There is no space left on the storage.\r\n"},
    {ERROR_INSUFFICIENT_BUFFER, u"The buffer is too small for the data.\r\n"},
    {ERROR_INVALID_NAME, u"The file name or path is not valid.\r\n"},
    {ERROR_NEGATIVE_SEEK, u"The position would lie before the start of the file.\r\n"},
    {ERROR_BAD_PATHNAME, u"The path is not valid.\r\n"},
    {ERROR_ALREADY_EXISTS, u"The name already exists.\r\n"},
    {ERROR_BAD_EXE_FORMAT, u"The file is not a program that can run here.\r\n"},
    {ERROR_FILENAME_EXCED_RANGE, u"The file name or path is too long.\r\n"},
    {ERROR_BUSY, u"The resource is in use by another program.\r\n"},
    {ERROR_MORE_DATA, u"More data is available.\r\n"},
    {ERROR_NO_MORE_ITEMS, u"There are no more items.\r\n"},
    {ERROR_NOT_OWNER, u"The caller does not own the mutex.\r\n"},
    {ERROR_NOACCESS, u"The memory given cannot be read or written.\r\n"},
    {ERROR_MR_MID_NOT_FOUND, u"There is no text for this message number.\r\n"},
    {ERROR_BADDB, u"The registry database is damaged.\r\n"},
    {ERROR_BADKEY, u"The registry key is not valid.\r\n"},
    {ERROR_CANTOPEN, u"The registry key could not be opened.\r\n"},
    {ERROR_CANTREAD, u"The registry key could not be read.\r\n"},
    {ERROR_CANTWRITE, u"The registry key could not be written.\r\n"},
    {ERROR_KEY_DELETED, u"The registry key has been deleted.\r\n"},
    {ERROR_NO_ASSOCIATION, u"No program is associated with this file.\r\n"},
    {ERROR_INVALID_WINDOW_HANDLE, u"The window handle is not valid.\r\n"},
    {ERROR_INVALID_INDEX, u"The index is not valid.\r\n"},
    {ERROR_INVALID_USER_BUFFER, u"The buffer given is not valid.\r\n"},
    {ERROR_CONTROL_ID_NOT_FOUND, u"The dialog has no control with that id.\r\n"},
    {ERROR_RESOURCE_DATA_NOT_FOUND, u"The program file holds no resources.\r\n"},
    {ERROR_RESOURCE_TYPE_NOT_FOUND, u"The resource type is not in the program file.\r\n"},
    {ERROR_RESOURCE_NAME_NOT_FOUND, u"The resource name is not in the program file.\r\n"},
};

} // namespace

// Looks the code up in kMessages from the start and copies the first matching text into lpBuffer,
// followed by a zero. nSize counts characters, the zero included. ERROR_DISK_FULL's text is 40
// characters, so it needs an nSize of at least 41, and the call returns 40, the count without the
// zero. Every failure returns 0, sets the thread's last error and leaves lpBuffer unwritten.
DWORD FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                     LPWSTR lpBuffer, DWORD nSize, va_list* Arguments) {
    // There is no message source but the system's, and its texts take no
    // arguments; the one language is used for any language asked for.
    UNREFERENCED_PARAMETER(lpSource);
    UNREFERENCED_PARAMETER(dwLanguageId);
    UNREFERENCED_PARAMETER(Arguments);
    // Only these two flag sets are accepted. Any other flag fails before the buffer is touched,
    // such as one asking for an allocated buffer or a caller's message source.
    if (dwFlags != FORMAT_MESSAGE_FROM_SYSTEM &&
        dwFlags != (FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // No allocating mode is accepted, so a null lpBuffer can only be an error.
    if (!lpBuffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    for (const MessageText& message : kMessages) {
        if (message.id != dwMessageId) {
            continue;
        }
        // The text and its terminating zero must both fit. A buffer one character short fails with
        // ERROR_INSUFFICIENT_BUFFER rather than getting a cut-off text.
        if (message.text.size() + 1 > nSize) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        // copy writes no terminator, so the zero is stored separately after the last character.
        message.text.copy(lpBuffer, message.text.size());
        lpBuffer[message.text.size()] = 0;
        return DWORD(message.text.size());
    }
    // A code missing from kMessages fails with ERROR_MR_MID_NOT_FOUND. That code has its own text
    // in the table, so a caller can ask for the text of this failure too.
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return 0;
}
