// The class library and window system as the program relies on them:
// message maps, timers, the end of a modal dialog, fonts and strings.
#include <gtest/gtest.h>

#include <cstring>

#include "windowing/backend/headless_backend.h"
#include "windowing/dialog_builder.h"
#include "windowing/font_table.h"

#include "test_dialog.h"
#include "windowing/window_manager.h"

using kxtest::RecordingDialog;

TEST(MessageMap, CommandsReachTheirHandlersAndTheBaseClassEndsTheDialog) {
    struct Case {
        const char* name;
        const char* script;
        INT_PTR result;
        std::vector<std::string> calls;
    } cases[] = {
        {"own handler, then the caption's OK",
         "click 100\ncommand IDOK\n",
         IDOK,
         {"init", "A", "destroy"}},
        {"caption close", "command IDCANCEL\n", IDCANCEL, {"init", "destroy"}},
        {"a handler that ends the dialog", "click 101\nclick 100\n", 7, {"init", "B", "destroy"}},
        {"a control with no handler", "click 102\ncommand 555\n", IDCANCEL, {"init", "destroy"}},
        {"end of input cancels", "", IDCANCEL, {"init", "destroy"}},
    };
    // Clicking 101 ends the dialog with 7 before click 100 is read, so A never runs. The unknown
    // command 555 leaves the dialog open until the script ends, which cancels it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDialog dialog;
        EXPECT_EQ(kxtest::runModal(dialog, c.script), c.result);
        EXPECT_EQ(dialog.calls, c.calls);
    }
}

TEST(Teardown, OnDestroyRunsWhileTheControlsStillExistAndEverythingGoesAfter) {
    // The count is taken before the dialog exists, so fonts left alive by other tests do not count
    // against this one.
    const size_t fontsBefore = kx::FontTable::instance().liveCount();
    RecordingDialog dialog;
    kxtest::runModal(dialog, "click 100\ncommand IDOK\n");
    EXPECT_TRUE(dialog.childrenAliveAtDestroy);
    EXPECT_EQ(dialog.labelAtDestroy, u"label");
    EXPECT_EQ(dialog.m_hWnd, nullptr) << "the object lets go of its destroyed window";
    EXPECT_TRUE(kx::WindowManager::instance().allWindows().empty());
    EXPECT_EQ(kx::FontTable::instance().liveCount(), fontsBefore)
        << "the font made from the template goes with the dialog";
}

// Dialog units become pixels through the base units of the template's font.
// Extreme positions and sizes with the largest fonts give extreme windows,
// never an overflow, and a size keeps its sign.
TEST(DialogBuilder, LaysOutAnyTemplateWithoutOverflow) {
    // 0xFFFF is the largest point size, and the int16 limits are the farthest positions. Each case
    // multiplies the largest of both.
    struct Case {
        const char* name;
        uint16_t pointSize;
        int16_t x, y, cx, cy;
    } cases[] = {
        {"8-point font", 8, 10, 20, 30, 14},
        {"largest font at the far corner", 0xFFFF, 32767, 32767, 32767, 32767},
        {"largest font, most negative", 0xFFFF, -32768, -32768, -32768, -32768},
        {"found by fuzzing: a 65024-point font and y 28928", 65024, 0, 28928, 3328, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The manager is reset so each case looks up only the windows it creates.
        kx::WindowManager::instance().reset();
        kx::DialogTemplate t = kxtest::smallTemplate();
        t.pointSize = c.pointSize;
        t.x = c.x;
        t.y = c.y;
        t.cx = c.cx;
        t.cy = c.cy;
        t.items.resize(1);
        t.items[0].x = c.x;
        t.items[0].y = c.y;
        t.items[0].cx = c.cx;
        t.items[0].cy = c.cy;
        HWND hwnd = kx::createDialogFromTemplate(t, nullptr);
        ASSERT_NE(hwnd, nullptr);
        HWND control = GetDlgItem(hwnd, kxtest::kButtonA);
        ASSERT_NE(control, nullptr);
        const RECT r = kx::WindowManager::instance().find(control)->pixelRect;
        // A negative size has to stay negative in pixels. With cx = -32768 the right edge must not
        // lie right of the left edge.
        EXPECT_TRUE(c.cx >= 0 ? r.right >= r.left : r.right <= r.left);
        EXPECT_TRUE(c.cy >= 0 ? r.bottom >= r.top : r.bottom <= r.top);
        RECT screen;
        ASSERT_TRUE(GetWindowRect(hwnd, &screen));
        // The control's screen rectangle, which overwrites the dialog's, must be as wide and as
        // high as the laid-out pixelRect.
        ASSERT_TRUE(GetWindowRect(control, &screen));
        EXPECT_EQ(screen.right - screen.left, r.right - r.left);
        EXPECT_EQ(screen.bottom - screen.top, r.bottom - r.top);
        EXPECT_TRUE(DestroyWindow(hwnd));
    }
}

// Ticks deliver every timer message of the period, in the order the timers
// fall due; a killed timer sends nothing more.
TEST(Timers, TicksDeliverEachTimerWhenItFallsDue) {
    RecordingDialog dialog;
    kx::WindowManager::instance().reset();
    kxtest::useScriptedHeadless("tick 3\n");
    HWND hwnd = kx::createDialogFromTemplate(kxtest::smallTemplate(), nullptr);
    ASSERT_TRUE(dialog.SubclassWindow(hwnd));
    // Timer 1 falls due at 300, 600 and 900, and timer 2 at 700, so the messages interleave by due
    // time rather than by id.
    EXPECT_EQ(dialog.SetTimer(1, 300, nullptr), 1u);
    EXPECT_EQ(dialog.SetTimer(2, 700, nullptr), 2u);
    EXPECT_EQ(dialog.SetTimer(3, 100, nullptr), 3u);
    // Timer 3 (100) would fire first, but once killed it sends nothing; the second kill fails
    // because the id is gone.
    EXPECT_TRUE(dialog.KillTimer(3));
    EXPECT_FALSE(dialog.KillTimer(3));
    kx::WindowManager::instance().runModal(hwnd);
    // Destroying only after runModal returns makes "destroy" the last recorded call.
    dialog.DestroyWindow();
    kxtest::endScriptedHeadless();
    EXPECT_EQ(dialog.calls,
              (std::vector<std::string>{"timer 1 at 300", "timer 1 at 600", "timer 2 at 700",
                                        "timer 1 at 900", "destroy"}));
}

TEST(Fonts, CreatePointFontGivesTheHeightForTheScreen) {
    struct Case {
        int tenths;
        LONG height;
    } cases[] = {{220, -29}, {170, -22}, {100, -13}, {80, -10}, {95, -12}, {0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tenths);
        CFont font;
        ASSERT_TRUE(font.CreatePointFont(c.tenths, u"Tahoma"));
        LOGFONTW lf;
        // A nonzero fill makes each checked field prove that GetObjectW wrote it; a field left
        // untouched would not read as 0.
        std::memset(&lf, 0xA5, sizeof lf);
        ASSERT_EQ(GetObjectW(font.m_hObject, sizeof lf, &lf), int(sizeof lf));
        EXPECT_EQ(lf.lfHeight, c.height);
        EXPECT_EQ(lf.lfWidth, 0);
        EXPECT_EQ(lf.lfCharSet, DEFAULT_CHARSET);
        EXPECT_EQ(std::u16string(lf.lfFaceName), u"Tahoma");
    }
}

TEST(Fonts, ADeletedFontIsGoneAndDeletingAgainFails) {
    CFont font;
    ASSERT_TRUE(font.CreatePointFont(100, u"Tahoma"));
    HGDIOBJ handle = font.m_hObject;
    EXPECT_TRUE(font.DeleteObject());
    EXPECT_EQ(font.m_hObject, nullptr);
    EXPECT_FALSE(font.DeleteObject());
    LOGFONTW lf;
    // The old handle is stale after the delete, so both the lookup and a direct DeleteObject on it
    // fail.
    EXPECT_EQ(GetObjectW(handle, sizeof lf, &lf), 0);
    EXPECT_FALSE(DeleteObject(handle));
}

TEST(Strings, CStringOperationsClampAndReplaceEveryOccurrence) {
    CString s(u"0x0x1A");
    // Replace returns how many times it replaced: "0x0x1A" holds "0x" twice.
    EXPECT_EQ(s.Replace(u"0x", u""), 2);
    EXPECT_EQ(s, u"1A");
    EXPECT_EQ(CString(u"1A2B3C").Right(4), u"2B3C");
    EXPECT_EQ(CString(u"1A2B3C").Left(2), u"1A");
    // Right and Left clamp their counts to the string, so 5 gives all of "ab" and -1 gives
    // nothing; GetAt past the end gives 0.
    EXPECT_EQ(CString(u"ab").Right(5), u"ab");
    EXPECT_EQ(CString(u"ab").Left(-1), u"");
    EXPECT_EQ(CString(u"ab").GetAt(9), 0);
    CString buffer;
    LPTSTR raw = buffer.GetBuffer(8);
    raw[0] = u'x';
    raw[1] = 0;
    // ReleaseBuffer sets the length from the terminator written into the buffer, so it is 1 and
    // not 8.
    buffer.ReleaseBuffer();
    EXPECT_EQ(buffer.GetLength(), 1);
}

TEST(Strings, WcstoulFollowsTheStandardRulesIn32Bits) {
    struct Case {
        const char16_t* text;
        int base;
        unsigned long value;
        size_t consumed;
    } cases[] = {
        {u"1A", 16, 0x1A, 2},
        {u"  1a", 16, 0x1A, 4},
        {u"0x1A", 16, 0x1A, 4},
        {u"0X1A", 16, 0x1A, 4},
        {u"1G", 16, 1, 1},
        {u"G1", 16, 0, 0},
        {u"", 16, 0, 0},
        {u"0x", 16, 0, 1},
        {u"+F", 16, 0xF, 2},
        {u"-1", 16, 0xFFFFFFFF, 2},
        {u"FFFFFFFFF", 16, 0xFFFFFFFF, 9},
        {u"777", 8, 0777, 3},
        {u"019", 0, 01, 2},
        {u"0x1f", 0, 0x1F, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        // end starts at a pointer no case can produce, so a call that left it unset fails the
        // consumed check.
        WCHAR* end = reinterpret_cast<WCHAR*>(0xdeadbeef);
        EXPECT_EQ(wcstoul(c.text, &end, c.base), c.value);
        EXPECT_EQ(size_t(end - c.text), c.consumed);
    }
}
