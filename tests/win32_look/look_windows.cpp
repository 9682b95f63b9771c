// A Windows program of the look test: shows the program's main dialog from
// its own compiled resources, as the real window system draws it, in the
// state that a state file describes, and saves the dialog's client area.
//
//   look_windows.exe STATE OUT.ppm
//
// STATE is UTF-8, one item a line, fields separated by tabs:
//   title  TEXT
//   control  ID  HEIGHT  FACE  TEXT    (HEIGHT 0: the control keeps its font)
//   tap  ID                             (a click on the control, in order)
// The client area is written as a binary PPM (P6). Exit status 0 on
// success, 1 with a message on standard error otherwise.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kMainDialog = 102;

struct LookControl {
    int id = 0;
    int height = 0;
    std::wstring face;
    std::wstring text;
};

struct LookState {
    std::wstring title;
    std::vector<LookControl> controls;
    std::vector<int> taps;
};

std::wstring wideOf(const std::string& utf8) {
    if (utf8.empty()) {
        return std::wstring();
    }
    int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring out(size_t(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), length);
    return out;
}

std::vector<std::string> tabFields(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
        if (tab == std::string::npos) {
            return fields;
        }
        start = tab + 1;
    }
}

bool readLookState(const char* file, LookState& state) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "look_windows: cannot read %s\n", file);
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::vector<std::string> f = tabFields(line);
        if (f[0] == "title" && f.size() == 2) {
            state.title = wideOf(f[1]);
        } else if (f[0] == "control" && f.size() == 5) {
            state.controls.push_back(
                LookControl{std::stoi(f[1]), std::stoi(f[2]), wideOf(f[3]), wideOf(f[4])});
        } else if (f[0] == "tap" && f.size() == 2) {
            state.taps.push_back(std::stoi(f[1]));
        } else if (!line.empty()) {
            std::fprintf(stderr, "look_windows: cannot read the line \"%s\"\n", line.c_str());
            return false;
        }
    }
    return true;
}

// The Windows classic colours of the elements a dialog of push buttons and
// labels is drawn with (Wine's own default is a lighter theme).
void useClassicColours() {
    const INT elements[] = {COLOR_3DFACE,
                            COLOR_3DSHADOW,
                            COLOR_3DDKSHADOW,
                            COLOR_3DHILIGHT,
                            COLOR_3DLIGHT,
                            COLOR_BTNTEXT,
                            COLOR_WINDOWTEXT,
                            COLOR_GRAYTEXT,
                            COLOR_WINDOW,
                            COLOR_ACTIVECAPTION,
                            COLOR_GRADIENTACTIVECAPTION,
                            COLOR_CAPTIONTEXT};
    const COLORREF colours[] = {RGB(212, 208, 200), RGB(128, 128, 128), RGB(64, 64, 64),
                                RGB(255, 255, 255), RGB(212, 208, 200), RGB(0, 0, 0),
                                RGB(0, 0, 0),       RGB(128, 128, 128), RGB(255, 255, 255),
                                RGB(10, 36, 106),   RGB(166, 202, 240), RGB(255, 255, 255)};
    SetSysColors(int(sizeof(elements) / sizeof(elements[0])), elements, colours);
}

INT_PTR CALLBACK lookDialogProc(HWND, UINT msg, WPARAM, LPARAM) {
    return msg == WM_INITDIALOG ? TRUE : FALSE;
}

void pumpMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

bool writePpm(const char* file, const std::vector<unsigned char>& rgb, int width, int height) {
    FILE* out = std::fopen(file, "wb");
    if (!out) {
        std::fprintf(stderr, "look_windows: cannot write %s\n", file);
        return false;
    }
    std::fprintf(out, "P6\n%d %d\n255\n", width, height);
    bool written = std::fwrite(rgb.data(), 1, rgb.size(), out) == rgb.size();
    return std::fclose(out) == 0 && written;
}

// The client area as the window shows it, rows top to bottom, RGB.
bool captureClient(HWND dialog, std::vector<unsigned char>& rgb, int& width, int& height) {
    RECT client{};
    GetClientRect(dialog, &client);
    width = client.right;
    height = client.bottom;
    HDC window = GetDC(dialog);
    HDC memory = CreateCompatibleDC(window);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BOOL copied = BitBlt(memory, 0, 0, width, height, window, 0, 0, SRCCOPY);
    GdiFlush();
    rgb.resize(size_t(width) * size_t(height) * 3);
    const unsigned char* bgrx = static_cast<const unsigned char*>(bits);
    for (size_t i = 0; i < size_t(width) * size_t(height); ++i) {
        rgb[i * 3] = bgrx[i * 4 + 2];
        rgb[i * 3 + 1] = bgrx[i * 4 + 1];
        rgb[i * 3 + 2] = bgrx[i * 4];
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(dialog, window);
    return copied != FALSE;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: look_windows STATE OUT.ppm\n");
        return 1;
    }
    LookState state;
    if (!readLookState(argv[1], state)) {
        return 1;
    }
    useClassicColours();
    HWND dialog = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kMainDialog),
                                     nullptr, lookDialogProc, 0);
    if (!dialog) {
        std::fprintf(stderr, "look_windows: cannot create dialog %d (error %lu)\n", kMainDialog,
                     GetLastError());
        return 1;
    }
    // The panel draws text of the default quality without antialiasing
    // (unless its registry asks for it): every font here asks for none,
    // the dialog's own font included.
    LOGFONTW dialogFont{};
    GetObjectW(HFONT(SendMessageW(dialog, WM_GETFONT, 0, 0)), sizeof dialogFont, &dialogFont);
    dialogFont.lfQuality = NONANTIALIASED_QUALITY;
    HFONT plainDialogFont = CreateFontIndirectW(&dialogFont);
    std::map<std::pair<int, std::wstring>, HFONT> fonts;
    for (const LookControl& c : state.controls) {
        HWND control = GetDlgItem(dialog, c.id);
        if (!control) {
            std::fprintf(stderr, "look_windows: the dialog has no control %d\n", c.id);
            return 1;
        }
        SetWindowTextW(control, c.text.c_str());
        if (c.height == 0) {
            SendMessageW(control, WM_SETFONT, WPARAM(plainDialogFont), TRUE);
        } else {
            HFONT& font = fonts[{c.height, c.face}];
            if (!font) {
                font = CreateFontW(c.height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                   DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                   NONANTIALIASED_QUALITY, DEFAULT_PITCH, c.face.c_str());
            }
            SendMessageW(control, WM_SETFONT, WPARAM(font), TRUE);
        }
    }
    SetWindowTextW(dialog, state.title.c_str());
    ShowWindow(dialog, SW_SHOW);
    // The panel has no keyboard cues to hide: the focus shows at once.
    SendMessageW(dialog, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
    pumpMessages();
    // A tap is a press and a release of the left button on the control.
    for (int id : state.taps) {
        HWND control = GetDlgItem(dialog, id);
        if (!control) {
            std::fprintf(stderr, "look_windows: the dialog has no control %d to tap\n", id);
            return 1;
        }
        SendMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
        SendMessageW(control, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
        pumpMessages();
    }
    pumpMessages();
    RedrawWindow(dialog, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    pumpMessages();
    std::vector<unsigned char> rgb;
    int width = 0;
    int height = 0;
    if (!captureClient(dialog, rgb, width, height)) {
        std::fprintf(stderr, "look_windows: cannot read the dialog's pixels\n");
        return 1;
    }
    DestroyWindow(dialog);
    for (auto& [key, font] : fonts) {
        DeleteObject(font);
    }
    DeleteObject(plainDialogFont);
    return writePpm(argv[2], rgb, width, height) ? 0 : 1;
}
