/*
 * Shows a modal message box as a borderless FLTK window that draws its own frame, caption, icon,
 * wrapped text and a row of buttons. The constructor picks the buttons from the type, and layout
 * sizes the window around the measured text and centres it over the owner's rectangle or the first
 * screen. A press and release on the same button, the caption's close button, the host's close
 * request or Enter answers the box. run shows it and keeps the window manager's messages flowing,
 * so the program's timers and windows keep working until the box is answered or no longer shown.
 */
#include "windowing/fltk/message_box_view.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <algorithm>

#include "common/utf.h"
#include "windowing/dialog_builder.h"
#include "windowing/fltk/control_painter.h"
#include "windowing/fltk/message_box_icon.h"
#include "windowing/window_manager.h"

namespace kx {

namespace {

// The type's low four bits pick the buttons: MB_OKCANCEL and MB_YESNO give two, and any other
// value gives a single OK.
constexpr UINT kButtonMask = 0x0F;
constexpr int kMargin = 12;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kButtonGap = 8;
// Text wider than this is wrapped at this width, so a long message grows the box downward rather
// than sideways.
constexpr int kMaxTextWidth = 420;
constexpr int kMinClientWidth = 180;
constexpr Fl_Fontsize kTextPixels = 13;
// Messages dispatched in a row before the box looks at its own input again.
constexpr int kPumpBurst = 64;

// The style decides the frame offsets from clientOffset and the caption's buttons from
// layoutCaption, so the box's size and its close button both follow from it.
DWORD boxStyle(UINT type) {
    DWORD style = WS_CAPTION | DS_MODALFRAME;
    // A Yes/No box has no close button: it must be answered.
    if ((type & kButtonMask) != MB_YESNO) {
        style |= WS_SYSMENU;
    }
    return style;
}

} // namespace

MessageBoxView::MessageBoxView(const RECT* owner, const std::u16string& text,
                               const std::u16string& caption, UINT type, FontResolver& fonts)
    : Fl_Double_Window(0, 0, 1, 1), m_text(toUtf8(text)), m_caption(toUtf8(caption)), m_type(type),
      m_fonts(fonts) {
    // No child widgets are added: every part is drawn and hit-tested by hand, and border(0) leaves
    // the frame and caption to draw().
    end();
    border(0);
    set_modal();
    callback(closeRequested);
    copy_label(m_caption.c_str());
    switch (type & kButtonMask) {
    case MB_OKCANCEL:
        m_buttons = {{"OK", IDOK, {}}, {"Cancel", IDCANCEL, {}}};
        m_closeResult = IDCANCEL;
        break;
    case MB_YESNO:
        m_buttons = {{"Yes", IDYES, {}}, {"No", IDNO, {}}};
        // A close result of 0 makes closeRequested ignore the host's close request, so a Yes/No
        // box stays open until a button is chosen.
        m_closeResult = 0;
        break;
    default:
        m_buttons = {{"OK", IDOK, {}}};
        m_closeResult = IDOK;
        break;
    }
    layout(owner);
}

void MessageBoxView::layout(const RECT* owner) {
    ResolvedFont font = m_fonts.named("Tahoma", kTextPixels, false);
    fl_font(font.face, font.size);
    int textW = 0;
    int textH = 0;
    // With a width of 0 fl_measure gives the unwrapped size; a second call with the width set to
    // 420 wraps there and returns the wrapped height. For example, a single 600-pixel line becomes
    // 420 wide and two lines high.
    fl_measure(m_text.c_str(), textW, textH, 0);
    if (textW > kMaxTextWidth) {
        textW = kMaxTextWidth;
        fl_measure(m_text.c_str(), textW, textH, 0);
    }
    bool icon = messageBoxHasIcon(m_type);
    int textX = kMargin + (icon ? kMessageBoxIconSize + kMargin : 0);
    // One button gives 75; two give 2 * 75 + 8 = 158.
    int buttonsW = int(m_buttons.size()) * kButtonWidth + int(m_buttons.size() - 1) * kButtonGap;
    // For example, with no icon, 100-pixel text and two buttons: max(12 + 100 + 12, 158 + 24, 180)
    // = 182.
    int clientW = std::max({textX + textW + kMargin, buttonsW + 2 * kMargin, kMinClientWidth});
    int bodyH = std::max(textH, icon ? kMessageBoxIconSize : 0);
    // Margins sit above the body, between the body and the buttons, and below the buttons.
    int clientH = kMargin + bodyH + kMargin + kButtonHeight + kMargin;

    DWORD style = boxStyle(m_type);
    POINT client = clientOffset(style);
    int width = clientW + 2 * client.x;
    // Side frames count on both sides; the height adds the caption and top offset plus a bottom
    // frame as thick as a side one.
    int height = clientH + client.y + client.x;
    m_captionLayout = layoutCaption(width, style, 0);
    m_icon = icon ? PixelBox{client.x + kMargin, client.y + kMargin, kMessageBoxIconSize,
                             kMessageBoxIconSize}
                  : PixelBox{};
    // Short text sits level with the middle of the icon.
    int textY = client.y + kMargin + std::max(0, (bodyH - textH) / 2);
    m_textBox = PixelBox{client.x + textX, textY, textW, textH};
    // The button row is centred in the client area, with each button 8 pixels after the one
    // before.
    int bx = client.x + (clientW - buttonsW) / 2;
    int by = client.y + kMargin + bodyH + kMargin;
    for (Button& b : m_buttons) {
        b.box = PixelBox{bx, by, kButtonWidth, kButtonHeight};
        bx += kButtonWidth + kButtonGap;
    }

    RECT area{};
    if (owner) {
        area = *owner;
    } else {
        int sx = 0, sy = 0, sw = 0, sh = 0;
        Fl::screen_xywh(sx, sy, sw, sh, 0);
        area = RECT{sx, sy, sx + sw, sy + sh};
    }
    int left = area.left + ((area.right - area.left) - width) / 2;
    int top = area.top + ((area.bottom - area.top) - height) / 2;
    resize(left, top, width, height);
}

// Only sets the result and the done flag; run's loop notices the flag and closes the box.
void MessageBoxView::answer(int result) {
    m_result = result;
    m_done = true;
}

void MessageBoxView::closeRequested(Fl_Widget* widget, void*) {
    auto* box = static_cast<MessageBoxView*>(widget);
    if (box->m_closeResult != 0) {
        box->answer(box->m_closeResult);
    }
}

int MessageBoxView::buttonAt(int px, int py) const {
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        if (m_buttons[i].box.contains(px, py)) {
            return int(i);
        }
    }
    return -1;
}

int MessageBoxView::handle(int event) {
    int ex = Fl::event_x();
    int ey = Fl::event_y();
    switch (event) {
    case FL_PUSH:
        // -1 when the press misses every button; the caption's close button counts only when no
        // button was hit.
        m_pressed = buttonAt(ex, ey);
        m_closePressed = m_pressed < 0 && hitCaption(m_captionLayout, ex, ey) == CaptionPart::Close;
        redraw();
        return 1;
    case FL_DRAG:
        return 1;
    case FL_RELEASE:
        // A button answers only when the release lands on the button the press started on, so
        // sliding off it before letting go cancels.
        if (m_pressed >= 0 && buttonAt(ex, ey) == m_pressed) {
            answer(m_buttons[size_t(m_pressed)].result);
        } else if (m_closePressed && hitCaption(m_captionLayout, ex, ey) == CaptionPart::Close) {
            answer(m_closeResult);
        }
        m_pressed = -1;
        m_closePressed = false;
        redraw();
        return 1;
    case FL_KEYBOARD:
        // Enter answers with the first button, the one drawn with the default outline.
        if (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter) {
            answer(m_buttons.front().result);
            return 1;
        }
        return Fl_Double_Window::handle(event);
    default:
        return Fl_Double_Window::handle(event);
    }
}

void MessageBoxView::draw() {
    // The face is filled first, then the frame, the caption (its close button sunk while pressed),
    // the icon, the text and the buttons on top.
    fl_color(paint::faceColour());
    fl_rectf(0, 0, w(), h());
    paint::frameEdge(PixelBox{0, 0, w(), h()});
    drawCaption(m_captionLayout, m_caption, m_fonts.named("Tahoma", kTextPixels, true),
                m_closePressed ? CaptionPart::Close : CaptionPart::Nowhere);
    drawMessageBoxIcon(m_type, m_icon);
    ResolvedFont font = m_fonts.named("Tahoma", kTextPixels, false);
    paint::text(m_text, m_textBox, Fl_Align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_WRAP), font,
                paint::textColour());
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        const Button& b = m_buttons[i];
        bool down = int(i) == m_pressed;
        fl_color(paint::faceColour());
        fl_rectf(b.box.x, b.box.y, b.box.w, b.box.h);
        if (down) {
            paint::sunkenEdge(b.box);
        } else {
            paint::raisedEdge(b.box);
        }
        // The first button is the default one: a black outline marks it.
        if (i == 0) {
            fl_color(paint::textColour());
            fl_rect(b.box.x - 1, b.box.y - 1, b.box.w + 2, b.box.h + 2);
        }
        // A pressed button's label moves one pixel right and down, along with its sunken edge.
        int shift = down ? 1 : 0;
        paint::drawText(
            b.label, PixelBox{b.box.x + 2 + shift, b.box.y + 2 + shift, b.box.w - 4, b.box.h - 4},
            paint::kTextCenter | paint::kTextVCenter | paint::kTextSingleLine, font,
            paint::textColour());
    }
}

int MessageBoxView::run(const Clock& clock) {
    show();
    WindowManager& wm = WindowManager::instance();
    // The loop also ends if the window stops being shown without an answer; the return value is
    // then whatever m_result holds.
    while (!m_done && shown()) {
        bool busy = false;
        // Up to 64 messages are dispatched per turn; busy is set only when all 64 ran, meaning the
        // queue may hold more.
        for (int i = 0; i < kPumpBurst; ++i) {
            if (!wm.pumpOne()) {
                break;
            }
            busy = i + 1 == kPumpBurst;
        }
        uint64_t due = wm.nextTimerDue();
        uint64_t now = clock.now();
        double seconds = 0.5;
        // While busy, FLTK is only polled (a wait of 0), so the box still takes input between
        // bursts. With no timer due, it waits half a second. For example, due = 1500 and now =
        // 1200 gives a wait of 0.3 s.
        if (busy) {
            seconds = 0.0;
        } else if (due != 0) {
            seconds = due > now ? double(due - now) / 1000.0 : 0.0;
        }
        Fl::wait(seconds);
    }
    hide();
    return m_result;
}

} // namespace kx
