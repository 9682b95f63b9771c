// How a failed program start is told: the last error, the request's
// hInstApp, and the error box that the shell shows unless the request asks
// for silence.
#pragma once

#include <windows.h>

#include <string>

namespace kx {

struct StartFailure {
    DWORD error;       // the last error
    UINT_PTR instance; // hInstApp: 32 or less, in ShellExecute's codes
};

// hInstApp's codes for a failed start.
constexpr UINT_PTR kStartFileNotFound = 2; // the file, or a folder on its way
constexpr UINT_PTR kStartPathNotFound = 3; // the working folder
constexpr UINT_PTR kStartAccessDenied = 5;
constexpr UINT_PTR kStartOutOfMemory = 8;
constexpr UINT_PTR kStartBadFormat = 11;
constexpr UINT_PTR kStartNoAssociation = 31;

// The system's wording for an error of a start, as the error box shows it.
std::u16string startErrorText(DWORD error);

// Shows the error box through the window system: owned by `owner`, with the
// system's default caption and the error icon.
void showStartError(HWND owner, DWORD error);

} // namespace kx
