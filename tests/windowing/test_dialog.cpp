/*
 * Test support for dialogs: a small template with two buttons and a label, and RecordingDialog,
 * which appends to calls a word for each handler it reaches and notes what it finds at destroy.
 * useScriptedHeadless installs a headless backend with a script driver as input source, and
 * endScriptedHeadless clears both. runModal chains them: clear, reset, install, create and
 * subclass, init, run, destroy, clear.
 */
#include "test_dialog.h"

#include "text_lines.h"
#include "windowing/backend/headless_backend.h"
#include "script/script_driver.h"
#include "windowing/dialog_builder.h"
#include "windowing/window_manager.h"

namespace kxtest {

namespace {
// Each control sits in one row at y 10, 30 by 14 units; only x differs.
kx::DialogItem item(int id, const char16_t* cls, const char16_t* text, int16_t x) {
    kx::DialogItem i;
    i.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    i.x = x;
    i.y = 10;
    i.cx = 30;
    i.cy = 14;
    i.id = uint16_t(id);
    i.windowClass = kx::SzOrOrdinal::fromText(cls);
    i.text = kx::SzOrOrdinal::fromText(text);
    return i;
}
} // namespace

kx::DialogTemplate smallTemplate() {
    kx::DialogTemplate t;
    t.style = WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_SETFONT;
    t.cx = 120;
    t.cy = 60;
    t.title = u"Test";
    t.hasFont = true;
    t.pointSize = 8;
    t.faceName = u"Sans";
    t.items = {item(kButtonA, u"BUTTON", u"A", 5), item(kButtonB, u"BUTTON", u"B", 40),
               item(kLabel, u"STATIC", u"label", 80)};
    return t;
}

// Routes clicks on A and B, timer messages and WM_DESTROY to the handlers below.
BEGIN_MESSAGE_MAP(RecordingDialog, CDialog)
    ON_BN_CLICKED(kButtonA, OnButtonA)
    ON_BN_CLICKED(kButtonB, OnButtonB)
    ON_WM_TIMER()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

BOOL RecordingDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    calls.push_back("init");
    return TRUE;
}

void RecordingDialog::OnButtonA() {
    calls.push_back("A");
}

void RecordingDialog::OnButtonB() {
    calls.push_back("B");
    // B also ends the dialog, with 7 as its result.
    EndDialog(7);
}

void RecordingDialog::OnTimer(UINT_PTR nIDEvent) {
    // The tick count in each entry lets tests compare when timers fired, as in "timer 1 at 300".
    calls.push_back("timer " + std::to_string(nIDEvent) + " at " +
                    std::to_string(::GetTickCount()));
    CDialog::OnTimer(nIDEvent);
}

void RecordingDialog::OnDestroy() {
    // Records whether the label and button A still exist, and the label's text, when the dialog
    // gets WM_DESTROY.
    CDialog::OnDestroy();
    calls.push_back("destroy");
    CWnd* label = GetDlgItem(kLabel);
    childrenAliveAtDestroy = label != nullptr && GetDlgItem(kButtonA) != nullptr;
    if (label) {
        CString text;
        label->GetWindowText(text);
        labelAtDestroy = text.str();
    }
}

void useScriptedHeadless(const std::string& script) {
    kx::setBackend(std::make_unique<kx::HeadlessBackend>());
    kx::WindowManager::instance().setInputSource(
        std::make_unique<kx::ScriptDriver>(kxtest::textLines(script), 0));
}

void endScriptedHeadless() {
    kx::WindowManager::instance().setInputSource(nullptr);
    kx::setBackend(nullptr);
}

INT_PTR runModal(RecordingDialog& dialog, const std::string& script) {
    // Clears any earlier backend and input source and resets the manager, so nothing from a
    // previous run carries over.
    endScriptedHeadless();
    kx::WindowManager::instance().reset();
    useScriptedHeadless(script);
    HWND hwnd = kx::createDialogFromTemplate(smallTemplate(), nullptr);
    // Returns -1 if the dialog cannot be created or subclassed.
    if (!hwnd || !dialog.SubclassWindow(hwnd)) {
        return -1;
    }
    // Sent explicitly after subclassing so that OnInitDialog runs and records "init".
    dialog.SendMessage(WM_INITDIALOG, 0, 0);
    INT_PTR result = kx::WindowManager::instance().runModal(hwnd);
    dialog.DestroyWindow();
    endScriptedHeadless();
    return result;
}

} // namespace kxtest
