#include "shell/start_error.h"

namespace kx {

std::u16string startErrorText(DWORD error) {
    WCHAR text[256];
    DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                    nullptr, error, 0, text, 256, nullptr);
    if (length == 0) {
        return u"The program cannot be started.";
    }
    // A box shows the text without the line break that ends it.
    std::u16string shown(text, length);
    while (!shown.empty() && (shown.back() == u'\n' || shown.back() == u'\r')) {
        shown.pop_back();
    }
    return shown;
}

void showStartError(HWND owner, DWORD error) {
    DWORD lastError = ::GetLastError();
    // A null caption is the system's own, "Error".
    ::MessageBoxW(owner, startErrorText(error).c_str(), nullptr, MB_OK | MB_ICONERROR);
    ::SetLastError(lastError);
}

} // namespace kx
