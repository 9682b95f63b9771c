// Windows, dialogs and their layout, fonts, icons, and the small helpers
// (MulDiv, wcstoul) that the program and its class library call.
#include "conformance.h"

#include <cstring>

#include "resource.h"

namespace kxc {
namespace {

// Returns FALSE for every message, so the dialog manager's defaults handle all of them; the
// attribute tests put it back after swapping procedures.
INT_PTR CALLBACK quietDialogProc(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

// A modeless dialog from this module's template with no owner; callers destroy it themselves.
HWND createMainDialog() {
    return CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_MAIN_DIALOG), nullptr,
                              quietDialogProc, 0);
}

// The dialog's font as both systems resolve it (the Korean face drawn with
// NanumGothic) at 8 points and 96 dots per inch, an 11-pixel em: the 52
// letters side by side are 338 pixels wide, and the font is 13 pixels high
// (ascent 10, descent 3).
constexpr int kAlphabetWidth = 338;
constexpr int kFontHeight = 13;
// Average character width rounded half up: 338 / 26 = 13, then (13 + 1) / 2 = 7 pixels.
constexpr int kBaseX = (kAlphabetWidth / 26 + 1) / 2;
constexpr int kBaseY = kFontHeight;

// Dialog units to pixels, rounded to the nearest pixel (halves up).
constexpr int scaled(int units, int base, int divisor) {
    // Doubling both sides keeps it in integers: scaled(3, 7, 4) = 46 / 8 = 5 for 5.25 pixels, and
    // scaled(2, 7, 4) = 32 / 8 = 4 for exactly 3.5, a half rounded up.
    return (2 * units * base + divisor) / (2 * divisor);
}

// The controls of dialog 102 in dialog units.
struct Control {
    int id;
    const char* name;
    // Position and size in dialog units: x and cx are converted with divisor 4, y and cy with
    // divisor 8.
    int x, y, cx, cy;
};
constexpr Control kControls[] = {
    {1024, "prefix label", 7, 20, 124, 8}, {1000, "digit 1", 7, 34, 22, 22},
    {1001, "digit 2", 32, 34, 22, 22},     {1002, "key 1", 7, 61, 22, 22},
    {1003, "key 4", 7, 88, 22, 22},        {1004, "key 2", 32, 61, 22, 22},
    {1005, "key 5", 32, 88, 22, 22},       {1006, "key 7", 7, 115, 22, 22},
    {1007, "key 8", 32, 115, 22, 22},      {1008, "key 3", 57, 61, 22, 22},
    {1009, "key 6", 57, 88, 22, 22},       {1010, "key 9", 57, 115, 22, 22},
    {1011, "key A", 90, 61, 22, 22},       {1012, "key B", 115, 61, 22, 22},
    {1014, "key D", 90, 88, 22, 22},       {1015, "key E", 115, 88, 22, 22},
    {1016, "key F", 140, 88, 22, 22},      {1017, "key 0", 90, 115, 22, 22},
    {1019, "digit 3", 82, 34, 22, 22},     {1020, "digit 4", 107, 34, 22, 22},
    {1021, "key C", 140, 61, 22, 22},      {1022, "digit 5", 157, 34, 22, 22},
    {1023, "digit 6", 182, 34, 22, 22},    {1025, "hardware type label", 7, 7, 197, 8},
    {1026, "separator 1", 57, 34, 22, 22}, {1027, "separator 2", 131, 34, 22, 22},
    {1028, "save", 170, 87, 34, 22},       {1029, "close", 170, 115, 34, 22},
};

KXC_GROUP(dialog_layout) {
    HWND dialog = createMainDialog();
    {
        Case c("dialog_layout", "dialog 102 is made");
        c.isTrue("dialog", dialog != nullptr);
    }
    // Every later case needs the window, so the group stops here rather than pass null on.
    if (!dialog) {
        return;
    }
#ifdef KX_DESKTOP_WINDOWS
    {
        // What the expected rectangles are computed from, as GDI measures
        // the dialog's own font.
        Case c("dialog_layout", "the dialog font's metrics");
        // The font from WM_GETFONT is selected into the DC to measure, and the old object is put
        // back before the DC is released.
        HDC dc = GetDC(dialog);
        HGDIOBJ old =
            SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(dialog, WM_GETFONT, 0, 0)));
        TEXTMETRICW tm;
        GetTextMetricsW(dc, &tm);
        SIZE size;
        GetTextExtentPoint32W(dc, L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52,
                              &size);
        SelectObject(dc, old);
        ReleaseDC(dialog, dc);
        // If these fail, mismatches in the layout cases come from the font, not the layout code.
        c.equal("letters' width", kAlphabetWidth, size.cx);
        c.equal("height", kFontHeight, tm.tmHeight);
    }
#endif
    {
        Case c("dialog_layout", "base units");
        // 4 horizontal and 8 vertical dialog units are one base unit each, so right should be 7
        // and bottom 13.
        RECT r{0, 0, 4, 8};
        SetLastError(kMarker);
        c.outcome({TRUE, kMarker}, {MapDialogRect(dialog, &r), GetLastError()});
        c.equal("x", kBaseX, r.right);
        c.equal("y", kBaseY, r.bottom);
        // Odd units test the rounding: left 1 gives 2 (1.75), right 3 gives 5 (5.25), bottom 5
        // gives 8 (8.125).
        RECT odd{1, 1, 3, 5};
        MapDialogRect(dialog, &odd);
        c.equal("left, rounded", scaled(1, kBaseX, 4), odd.left);
        c.equal("right, rounded", scaled(3, kBaseX, 4), odd.right);
        c.equal("bottom, rounded", scaled(5, kBaseY, 8), odd.bottom);
    }
    {
        Case c("dialog_layout", "client area");
        // Filled with -1, so a call that writes nothing cannot pass as zeros.
        RECT client{-1, -1, -1, -1};
        SetLastError(kMarker);
        c.outcome({TRUE, kMarker}, {GetClientRect(dialog, &client), GetLastError()});
        c.equal("left", 0, client.left);
        c.equal("top", 0, client.top);
        // 211 units across give (2954 + 4) / 8 = 369 pixels; 143 down give (3718 + 8) / 16 = 232.
        c.equal("width", scaled(211, kBaseX, 4), client.right);
        c.equal("height", scaled(143, kBaseY, 8), client.bottom);
        RECT window;
        GetWindowRect(dialog, &window);
        POINT origin{0, 0};
        ClientToScreen(dialog, &origin);
        c.equal("frame", 3, origin.x - window.left);
        // answer picks the value for the system under test: 3 of frame plus a 26-pixel caption
        // gives 29, plus 19 gives 22.
        c.equal("frame and caption",
                c.answer(Differs<long long>{29, 22,
                                            "the target's caption bar is 26 pixels high, for "
                                            "touch; the desktop's 19"}),
                origin.y - window.top);
        // A 3-pixel frame on each side.
        c.equal("window width", client.right + 6, window.right - window.left);
    }
    // Digit 1 at 7,34, size 22x22, should land at 12,55 with size 39x36, each within a pixel.
    for (const Control& control : kControls) {
        Case c("dialog_layout", control.name);
        HWND item = GetDlgItem(dialog, control.id);
        c.isTrue("control", item != nullptr);
        // Zeroed, so a missing control fails the position checks too instead of comparing garbage.
        RECT r{};
        GetWindowRect(item, &r);
        POINT topLeft{r.left, r.top};
        ScreenToClient(dialog, &topLeft);
        c.within("left", scaled(control.x, kBaseX, 4), topLeft.x, 1);
        c.within("top", scaled(control.y, kBaseY, 8), topLeft.y, 1);
        c.within("width", scaled(control.cx, kBaseX, 4), r.right - r.left, 1);
        c.within("height", scaled(control.cy, kBaseY, 8), r.bottom - r.top, 1);
    }
    {
        // The separators' static edge is a border of one pixel.
        Case c("dialog_layout", "separator's client area");
        RECT window, client;
        HWND separator = GetDlgItem(dialog, 1026);
        GetWindowRect(separator, &window);
        GetClientRect(separator, &client);
        // One pixel of border on each side makes the client area 2 smaller than the window.
        c.equal("width", window.right - window.left - 2, client.right);
        c.equal("height", window.bottom - window.top - 2, client.bottom);
        RECT button;
        GetClientRect(GetDlgItem(dialog, 1000), &button);
        GetWindowRect(GetDlgItem(dialog, 1000), &window);
        // A digit button, for contrast, has a client as wide as its window.
        c.equal("a button has no border", window.right - window.left, button.right);
    }
    DestroyWindow(dialog);
}

KXC_GROUP(windows) {
    HWND dialog = createMainDialog();
    // The hardware type label is the control the text, font and attribute cases work on.
    HWND label = GetDlgItem(dialog, 1025);
    {
        Case c("windows", "a control that is not there");
        SetLastError(kMarker);
        HWND none = GetDlgItem(dialog, 4242);
        DWORD error = GetLastError();
        // 0 stands for a null result.
        c.equal("result", 0, none != nullptr);
        // Windows sets ERROR_CONTROL_ID_NOT_FOUND; Wine leaves the last
        // error alone. Nothing relies on it.
        c.isTrue("last error", error == ERROR_CONTROL_ID_NOT_FOUND || error == kMarker);
        c.equal("its id", 1025, GetDlgCtrlID(label));
        c.isTrue("its parent", GetParent(label) == dialog);
    }
    {
        Case c("windows", "text in and out");
        c.equal("set", TRUE, SetWindowTextW(label, _T("Auto detected")));
        // "Auto detected" is 13 characters.
        c.equal("length", 13, GetWindowTextLengthW(label));
        // No terminator in the buffer, so the text check only passes if the call wrote its own:
        // six slots hold five characters, "Auto ", and a null.
        TCHAR buffer[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
        SetLastError(kMarker);
        int n = GetWindowTextW(label, buffer, 6);
        c.equal("copied, cut to the buffer", 5, n);
        c.equal("text", Text(_T("Auto ")), Text(buffer));
    }
    {
        Case c("windows", "the desktop's text");
        // Starts as "xxx", so an empty result shows only if the call wrote a null at the start.
        TCHAR buffer[32] = {'x', 'x', 'x', 0};
        c.equal("length", 0, GetWindowTextW(GetDesktopWindow(), buffer, 32));
        c.equal("text", Text(), Text(buffer));
    }
    // do and while (false) let break leave the case early on the desktop.
    do {
        Case c("windows", "text into a buffer running into a page that cannot be written");
        if (c.skipOnDesktop("Wine copies a window's text into the caller's buffer unchecked, up "
                            "to the page that cannot be written")) {
            break;
        }
        unsigned char* bad = pageAfterGood();
        // The four writable bytes before the page, two wide characters, are set to 0xEE; a
        // 32-character copy there would run into the page, so the call must fail before writing
        // anything.
        std::memset(bad - 4, 0xEE, 4);
        SetLastError(kMarker);
        int n = GetWindowTextW(label, reinterpret_cast<LPWSTR>(bad - 4), 32);
        c.equal("length", 0, n);
        c.equal("last error", ERROR_NOACCESS, GetLastError());
        c.isTrue("the good part untouched", bad[-4] == 0xEE && bad[-1] == 0xEE);
    } while (false);
    {
        Case c("windows", "font and icon messages");
        LOGFONTW lf = {};
        // A negative height asks for a character height of 29 pixels rather than a cell height.
        lf.lfHeight = -29;
        lf.lfCharSet = DEFAULT_CHARSET;
        const TCHAR face[] = _T("Tahoma");
        // lf is zeroed, so the face name is already terminated after "Tahoma".
        for (size_t i = 0; face[i]; ++i) {
            lf.lfFaceName[i] = face[i];
        }
        SetLastError(kMarker);
        HFONT font = CreateFontIndirectW(&lf);
        c.outcome({1, kMarker}, {font != nullptr, GetLastError()});
        LOGFONTW back = {};
        // GetObjectW returns the bytes it wrote, the whole LOGFONTW.
        c.equal("object size", sizeof(LOGFONTW), GetObjectW(font, sizeof back, &back));
        c.equal("height kept", -29, back.lfHeight);
        c.equal("face kept", Text(_T("Tahoma")), Text(back.lfFaceName));
        // The test keeps ownership of the font; it is taken off the label before DeleteObject, so
        // the label never holds a deleted font.
        SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        c.isTrue("font set",
                 reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)) == font);
        HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME));
        c.isTrue("icon loaded", icon != nullptr);
        // WM_SETICON returns the icon it replaced: none the first time, this same icon the second.
        LRESULT before = SendMessageW(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
        c.equal("no icon before", 0, before);
        LRESULT previous =
            SendMessageW(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
        c.isTrue("the previous icon comes back", reinterpret_cast<HICON>(previous) == icon);
        SetLastError(kMarker);
        // An id expected to have no icon resource.
        HICON missing = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(999));
        DWORD error = GetLastError();
        c.equal("missing icon", 0, missing != nullptr);
        // A resource error: Windows names the missing resource (1814), Wine
        // the missing type (1813).
        c.isTrue("last error",
                 error == ERROR_RESOURCE_NAME_NOT_FOUND || error == ERROR_RESOURCE_TYPE_NOT_FOUND);
        SendMessageW(label, WM_SETFONT, 0, FALSE);
        SetLastError(kMarker);
        c.outcome({TRUE, kMarker}, {DeleteObject(font), GetLastError()});
    }
    {
        Case c("windows", "timers");
        SetLastError(kMarker);
        // Expected to return the id given, 1, since a window was passed.
        c.outcome({1, kMarker}, {(long long)SetTimer(dialog, 1, 300, nullptr), GetLastError()});
        c.equal("stopped", TRUE, KillTimer(dialog, 1));
        // The timer is already gone, so the second kill fails.
        c.equal("not running", FALSE, KillTimer(dialog, 1));
    }
    {
        Case c("windows", "screen, placing and showing");
        RECT screen;
        GetWindowRect(GetDesktopWindow(), &screen);
        c.equal("screen width", GetSystemMetrics(SM_CXSCREEN), screen.right - screen.left);
        c.equal("screen height", GetSystemMetrics(SM_CYSCREEN), screen.bottom - screen.top);
        HDC dc = GetDC(nullptr);
        // 96 dots per inch is what the font constants above assume.
        c.equal("dots per inch", 96, GetDeviceCaps(dc, LOGPIXELSY));
        c.equal("release", 1, ReleaseDC(nullptr, dc));
        RECT before;
        GetWindowRect(dialog, &before);
        // The dialog has no parent, so 10 and 20 are screen coordinates; the size is kept and no
        // repaint asked for.
        c.equal("moved", TRUE,
                MoveWindow(dialog, 10, 20, before.right - before.left, before.bottom - before.top,
                           FALSE));
        RECT after;
        GetWindowRect(dialog, &after);
        c.equal("left", 10, after.left);
        c.equal("top", 20, after.top);
        // ShowWindow returns whether the window was visible before; this expects the dialog to be
        // visible from creation.
        c.equal("was visible", TRUE, ShowWindow(dialog, SW_HIDE) != 0);
        // A child counts as not visible once its parent is hidden.
        c.equal("hidden", FALSE, IsWindowVisible(label));
        c.equal("was hidden", FALSE, ShowWindow(dialog, SW_SHOW) != 0);
    }
    {
        Case c("windows", "destroyed");
        c.equal("destroy", TRUE, DestroyWindow(dialog));
        c.equal("no longer a window", FALSE, IsWindow(dialog));
        // Destroying the dialog destroys its controls as well.
        c.equal("its controls went with it", FALSE, IsWindow(label));
        SetLastError(kMarker);
        c.equal("destroy again", FALSE, DestroyWindow(dialog));
        // Windows says ERROR_INVALID_WINDOW_HANDLE, Wine ERROR_ACCESS_DENIED.
        c.isTrue("an error is set", GetLastError() != kMarker);
    }
}

// A window procedure put in front of a control's: counts what it sees and
// passes everything on to the procedure it replaced.
WNDPROC g_replacedProc = nullptr;
// Reset to zero before each count, so only the messages of the following calls are seen.
int g_subclassCalls = 0;

LRESULT CALLBACK countingSubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    ++g_subclassCalls;
    // CallWindowProcW is needed because the value read back from GWLP_WNDPROC need not be directly
    // callable.
    return CallWindowProcW(g_replacedProc, hwnd, msg, wParam, lParam);
}

// Answers two private messages: one with a result left in DWLP_MSGRESULT,
// one handled without it.
INT_PTR CALLBACK resultDialogProc(HWND hwnd, UINT msg, WPARAM, LPARAM) {
    // A dialog procedure's return only says whether it handled the message; a value for
    // SendMessage must go through DWLP_MSGRESULT, so WM_USER + 1 should return 42.
    if (msg == WM_USER + 1) {
        SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, 42);
        return TRUE;
    }
    // TRUE only for WM_USER + 2, a message handled without a result left behind.
    return msg == WM_USER + 2;
}

KXC_GROUP(window_attributes) {
    HWND dialog = createMainDialog();
    HWND label = GetDlgItem(dialog, 1025);
    {
        Case c("window_attributes", "subclassing a control");
        SetLastError(kMarker);
        // The old procedure is kept both for forwarding and for putting back afterwards.
        g_replacedProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
            label, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(countingSubclassProc)));
        c.outcome({1, kMarker}, {g_replacedProc != nullptr, GetLastError()});
        c.isTrue("the new procedure is read back",
                 GetWindowLongPtrW(label, GWLP_WNDPROC) ==
                     reinterpret_cast<LONG_PTR>(countingSubclassProc));
        g_subclassCalls = 0;
        SetWindowTextW(label, _T("abc"));
        c.equal("text through the old procedure", 3, GetWindowTextLengthW(label));
        // Setting the text and asking its length each send the control a message, so at least two
        // calls.
        c.isTrue("the subclass saw the messages", g_subclassCalls >= 2);
        SetWindowLongPtrW(label, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_replacedProc));
        g_subclassCalls = 0;
        GetWindowTextLengthW(label);
        // With the old procedure restored, messages no longer pass through the counter.
        c.equal("put back, the subclass sees nothing", 0, g_subclassCalls);
    }
    {
        Case c("window_attributes", "user data");
        c.equal("zero at first", 0, GetWindowLongPtrW(label, GWLP_USERDATA));
        c.equal("set returns the old value", 0, SetWindowLongPtrW(label, GWLP_USERDATA, 0x5A5A));
        SetLastError(kMarker);
        // Each set returns the value before it: 0x5A5A, set just above.
        c.outcome({0x5A5A, kMarker}, {SetWindowLongPtrW(label, GWLP_USERDATA, 7), GetLastError()});
        c.equal("read back", 7, GetWindowLongPtrW(label, GWLP_USERDATA));
        // 7 fits in 32 bits, so the narrower call reads the same value.
        c.equal("through the 32-bit call", 7, GetWindowLongW(label, GWLP_USERDATA));
    }
    {
        Case c("window_attributes", "style and id");
        c.isTrue("a control's style", (GetWindowLongW(label, GWL_STYLE) & WS_CHILD) != 0);
        c.equal("its id", 1025, GetWindowLongW(label, GWL_ID));
    }
    {
        Case c("window_attributes", "a dialog's message result");
        SetLastError(kMarker);
        LONG_PTR previous =
            SetWindowLongPtrW(dialog, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(resultDialogProc));
        c.outcome({1, kMarker}, {previous != 0, GetLastError()});
        c.equal("what the procedure left", 42, SendMessageW(dialog, WM_USER + 1, 0, 0));
        c.equal("handled without a result", 0, SendMessageW(dialog, WM_USER + 2, 0, 0));
        c.equal("user value", 0, SetWindowLongPtrW(dialog, DWLP_USER, 99));
        c.equal("user value read back", 99, GetWindowLongPtrW(dialog, DWLP_USER));
        // Restores the procedure the dialog was created with.
        SetWindowLongPtrW(dialog, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(quietDialogProc));
    }
    {
        Case c("window_attributes", "an index the window does not have");
        SetLastError(kMarker);
        c.outcome({0, ERROR_INVALID_INDEX}, {GetWindowLongPtrW(label, 4096), GetLastError()});
        SetLastError(kMarker);
        // DWLP_USER exists only for dialogs, so on a static control it is an index the window
        // lacks.
        c.outcome({0, ERROR_INVALID_INDEX},
                  {GetWindowLongPtrW(label, int(DWLP_USER)), GetLastError()});
        // A procedure does not fit the 32-bit call.
        SetLastError(kMarker);
        // A procedure pointer may not fit 32 bits, so GWLP_WNDPROC is refused through
        // GetWindowLongW.
        c.outcome({0, ERROR_INVALID_INDEX}, {GetWindowLongW(label, GWLP_WNDPROC), GetLastError()});
    }
    DestroyWindow(dialog);
    {
        Case c("window_attributes", "a destroyed window");
        SetLastError(kMarker);
        // The label was destroyed along with its parent, so both stale handles fail.
        c.outcome({0, ERROR_INVALID_WINDOW_HANDLE},
                  {GetWindowLongPtrW(label, GWLP_USERDATA), GetLastError()});
        SetLastError(kMarker);
        c.outcome({0, ERROR_INVALID_WINDOW_HANDLE},
                  {SetWindowLongPtrW(dialog, GWLP_USERDATA, 1), GetLastError()});
    }
}

// A modal dialog that ends while it is initialised: it is never shown, and
// the call returns the result once the window is gone.
HWND g_modalDialog = nullptr;
LPARAM g_modalInitParam = 0;
// Starts TRUE, so a procedure that never saw WM_INITDIALOG fails the visibility check.
BOOL g_modalVisibleAtInit = TRUE;

INT_PTR CALLBACK endAtOnceDialogProc(HWND hwnd, UINT msg, WPARAM, LPARAM lParam) {
    if (msg == WM_INITDIALOG) {
        g_modalDialog = hwnd;
        g_modalInitParam = lParam;
        g_modalVisibleAtInit = IsWindowVisible(hwnd);
        // Ending during WM_INITDIALOG makes the modal call return 77 without ever showing the
        // dialog.
        EndDialog(hwnd, 77);
        return TRUE;
    }
    return FALSE;
}

KXC_GROUP(modal_dialogs) {
    {
        Case c("modal_dialogs", "ended while initialised");
        SetLastError(kMarker);
        // 1234 should arrive as WM_INITDIALOG's lParam.
        INT_PTR result =
            DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_MAIN_DIALOG), nullptr,
                            endAtOnceDialogProc, 1234);
        c.equal("result", 77, result);
        c.equal("init parameter", 1234, g_modalInitParam);
        c.equal("not shown at WM_INITDIALOG", FALSE, g_modalVisibleAtInit);
        c.equal("destroyed on return", FALSE, IsWindow(g_modalDialog));
    }
    {
        Case c("modal_dialogs", "a template that is not there");
        SetLastError(kMarker);
        INT_PTR result = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(999), nullptr,
                                         endAtOnceDialogProc, 0);
        DWORD error = GetLastError();
        // -1 is the modal call's result when the dialog cannot be made.
        c.equal("result", -1, result);
        // Windows names the missing resource (1814), Wine the missing type
        // (1813).
        c.isTrue("last error",
                 error == ERROR_RESOURCE_NAME_NOT_FOUND || error == ERROR_RESOURCE_TYPE_NOT_FOUND);
    }
}

KXC_GROUP(helpers) {
    struct MulDivRow {
        int a, b, c, expected;
    };
    // MulDiv rounds halves away from zero: 22*7/4 = 38.5 gives 39, -5/2 gives -3 and 7/-2 gives
    // -4; a zero divisor and 4000000000, too big for an int, both give -1. The first three rows
    // match the dialog's own conversions.
    const MulDivRow mulDivs[] = {
        {22, 7, 4, 39}, {61, 13, 8, 99}, {143, 13, 8, 232}, {5, 1, 2, 3},           {-5, 1, 2, -3},
        {5, -1, 2, -3}, {7, 1, -2, -4},  {1, 1, 0, -1},     {2000000000, 2, 1, -1},
    };
    for (const MulDivRow& row : mulDivs) {
        Case c("helpers", "MulDiv " + std::to_string(row.a) + "*" + std::to_string(row.b) + "/" +
                              std::to_string(row.c));
        SetLastError(kMarker);
        c.outcome({row.expected, kMarker}, {MulDiv(row.a, row.b, row.c), GetLastError()});
    }
    struct ParseRow {
        const TCHAR* text;
        unsigned long expected;
        size_t consumed;
    };
    // Base 16: leading spaces, a "0x" prefix and a plus sign are accepted, and parsing stops at
    // the first non-hex character; with no digits, end stays at the start, so 0 characters are
    // used.
    const ParseRow parses[] = {
        {_T("7D"), 0x7D, 2},   {_T("e3"), 0xE3, 2}, {_T("  1A"), 0x1A, 4}, {_T("0x1F"), 0x1F, 4},
        {_T("12zz"), 0x12, 2}, {_T("zz"), 0, 0},    {_T(""), 0, 0},        {_T("+F"), 0xF, 2},
    };
    for (const ParseRow& row : parses) {
        Case c("helpers",
               "wcstoul \"" + std::string(row.text, row.text + textLength(row.text)) + "\"");
        TCHAR* end = nullptr;
        c.equal("value", (long long)row.expected, (long long)wcstoul(row.text, &end, 16));
        c.equal("characters used", (long long)row.consumed, end - row.text);
    }
    {
        Case c("helpers", "tick count moves forward");
        DWORD first = GetTickCount();
        DWORD second = GetTickCount();
        // Unsigned subtraction: even if the count wraps between the two reads the difference stays
        // small, while a step backwards would show as a huge value.
        c.isTrue("not backwards", second - first < 1000);
    }
}

} // namespace
} // namespace kxc
