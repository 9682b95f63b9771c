/*
 * Shows one dialog from the window manager as a borderless FLTK window that draws its own frame,
 * caption and controls and turns pointer input into window-manager events. sync copies the
 * dialog's rectangle, title, icons and visibility into the view and must run whenever those
 * change. draw and handle look up the dialog and its children by handle each time, so a destroyed
 * dialog or control is skipped. Presses on push buttons and caption boxes are tracked until
 * release and act only when released over the same target. A tap is timed until the next flushed
 * frame, which is reported with its draw time.
 */
#include "windowing/fltk/dialog_view.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include "common/event_sink.h"
#include "common/utf.h"
#include "windowing/dialog_builder.h"
#include "windowing/fltk/control_painter.h"
#include "windowing/window_manager.h"

namespace kx {

namespace {

// RECT's right and bottom are exclusive, so subtracting gives the width and height directly.
PixelBox boxOf(const RECT& r) {
    return PixelBox{r.left, r.top, r.right - r.left, r.bottom - r.top};
}

constexpr Fl_Fontsize kCaptionFontPixels = 13;

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

} // namespace

// Starts at 1 by 1 so the base class has a valid size; sync then sets the dialog's real rectangle.
DialogView::DialogView(HWND hwnd, FontResolver& fonts)
    : Fl_Double_Window(0, 0, 1, 1), m_hwnd(hwnd), m_fonts(fonts) {
    // end() closes the group at once, so no later widget is added to it as a child.
    end();
    // No host border, since draw() paints the frame and caption itself.
    border(0);
    callback(closeRequested);
    xclass("Kestrix");
    sync();
}

void DialogView::sync() {
    Window* w = WindowManager::instance().find(m_hwnd);
    if (!w) {
        return;
    }
    PixelBox r = boxOf(w->pixelRect);
    // Resizes only for a real size that differs from the current one.
    if (r.w > 0 && r.h > 0 && (r.x != x() || r.y != y() || r.w != this->w() || r.h != h())) {
        resize(r.x, r.y, r.w, r.h);
    }
    std::string title = toUtf8(w->text);
    if (title != m_title) {
        m_title = title;
        // copy_label makes FLTK keep its own copy of the text.
        copy_label(m_title.c_str());
    }
    // Icons are rebuilt only when the dialog's icon handles change; an empty image list leaves the
    // host's icons as they were.
    if (!m_icons.sameAs(w->bigIcon, w->smallIcon)) {
        m_icons.update(w->bigIcon, w->smallIcon);
        std::vector<const Fl_RGB_Image*> images = m_icons.images();
        if (!images.empty()) {
            icons(images.data(), int(images.size()));
        }
    }
    // The view's visibility follows the dialog's, in either direction.
    if (w->visible() && !shown()) {
        show();
    } else if (!w->visible() && shown()) {
        hide();
    }
    redraw();
}

PixelBox DialogView::controlBox(HWND control) const {
    WindowManager& wm = WindowManager::instance();
    Window* dialog = wm.find(m_hwnd);
    Window* c = wm.find(control);
    if (!dialog || !c) {
        return PixelBox{};
    }
    // Control rectangles are relative to the client area, and the client offset moves them into
    // view coordinates: (10, 20) under a full caption becomes (13, 49).
    POINT origin = clientOffset(dialog->style);
    PixelBox box = boxOf(c->pixelRect);
    box.x += origin.x;
    box.y += origin.y;
    return box;
}

HWND DialogView::controlAt(int px, int py) const {
    WindowManager& wm = WindowManager::instance();
    Window* dialog = wm.find(m_hwnd);
    if (!dialog) {
        return nullptr;
    }
    // The first child is the topmost.
    for (HWND child : dialog->children) {
        Window* c = wm.find(child);
        if (c && c->visible() && controlBox(child).contains(px, py)) {
            return child;
        }
    }
    return nullptr;
}

void DialogView::takeFocus(HWND control) {
    // Only a button that can be pressed takes the focus.
    Window* c = WindowManager::instance().find(control);
    // Statics, hidden and disabled controls are ignored; a change of focus repaints.
    if (!c || !c->visible() || (c->style & WS_DISABLED) || c->className != u"BUTTON") {
        return;
    }
    if (control != m_focus) {
        m_focus = control;
        redraw();
    }
}

// The control tapped last while it is still there; before any tap, the
// first control that is a tab stop, where a dialog puts the focus when it
// starts.
HWND DialogView::focusedControl() const {
    WindowManager& wm = WindowManager::instance();
    Window* dialog = wm.find(m_hwnd);
    if (!dialog) {
        return nullptr;
    }
    for (HWND child : dialog->children) {
        // m_focus counts only while it is still one of the dialog's children.
        if (child == m_focus) {
            return child;
        }
    }
    for (HWND child : dialog->children) {
        Window* c = wm.find(child);
        // Falls back to the first visible, enabled tab stop in child order.
        if (c && c->visible() && (c->style & WS_TABSTOP) && !(c->style & WS_DISABLED)) {
            return child;
        }
    }
    return nullptr;
}

void DialogView::postCommand(int id) {
    WindowManager::instance().personCommanded(m_hwnd, id);
}

void DialogView::closeRequested(Fl_Widget* widget, void*) {
    // The host's close request (and Escape) cancel the dialog, as its close
    // button does; the window goes when the dialog ends.
    static_cast<DialogView*>(widget)->postCommand(IDCANCEL);
}

int DialogView::handle(int event) {
    Window* dialog = WindowManager::instance().find(m_hwnd);
    if (!dialog) {
        return Fl_Double_Window::handle(event);
    }
    int ex = Fl::event_x();
    int ey = Fl::event_y();
    CaptionLayout caption = layoutCaption(w(), dialog->style, dialog->exStyle);
    switch (event) {
    case FL_PUSH: {
        // Other mouse buttons are swallowed, so the base class never acts on them.
        if (Fl::event_button() != FL_LEFT_MOUSE) {
            return 1;
        }
        CaptionPart part = hitCaption(caption, ex, ey);
        if (part == CaptionPart::Ok || part == CaptionPart::Close) {
            m_captionPressed = part;
            m_captionInside = true;
        } else if (part == CaptionPart::Title) {
            m_dragging = true;
            // The grab offset is taken in screen coordinates, which keeps the grab point under the
            // pointer while dragging.
            m_dragX = Fl::event_x_root() - x();
            m_dragY = Fl::event_y_root() - y();
        } else {
            HWND control = controlAt(ex, ey);
            Window* c = WindowManager::instance().find(control);
            if (c && paint::isPushButton(*c) && !(c->style & WS_DISABLED)) {
                m_pressed = control;
                m_pressedInside = true;
                // Pressing a push button moves the focus to it at once, without waiting for the
                // release.
                m_focus = control;
            }
        }
        redraw();
        return 1;
    }
    case FL_DRAG:
        if (m_dragging) {
            int nx = Fl::event_x_root() - m_dragX;
            int ny = Fl::event_y_root() - m_dragY;
            position(nx, ny);
            // The window manager is told of the move too; FALSE asks it not to repaint.
            MoveWindow(m_hwnd, nx, ny, w(), h(), FALSE);
        } else if (m_pressed) {
            bool inside = controlBox(m_pressed).contains(ex, ey);
            // Redraws only when the pointer crosses the button's edge, so the pressed look follows
            // the pointer.
            if (inside != m_pressedInside) {
                m_pressedInside = inside;
                redraw();
            }
        } else if (m_captionPressed != CaptionPart::Nowhere) {
            bool inside = hitCaption(caption, ex, ey) == m_captionPressed;
            if (inside != m_captionInside) {
                m_captionInside = inside;
                redraw();
            }
        }
        return 1;
    case FL_RELEASE: {
        // A tap counts only when released inside the pressed button while that button still
        // exists; its time starts the tap-to-frame measurement.
        if (m_pressed && controlBox(m_pressed).contains(ex, ey) &&
            WindowManager::instance().find(m_pressed)) {
            m_tapTime = std::chrono::steady_clock::now();
            m_tapHandled = false;
            WindowManager::instance().personTapped(m_pressed);
        }
        if (m_captionPressed != CaptionPart::Nowhere &&
            hitCaption(caption, ex, ey) == m_captionPressed) {
            // A caption box acts only when released over the same box that was pressed: OK posts
            // IDOK and close posts IDCANCEL.
            postCommand(m_captionPressed == CaptionPart::Ok ? IDOK : IDCANCEL);
        }
        // Every press and drag state is cleared on release, whatever happened.
        m_pressed = nullptr;
        m_pressedInside = false;
        m_captionPressed = CaptionPart::Nowhere;
        m_captionInside = false;
        m_dragging = false;
        redraw();
        return 1;
    }
    default:
        return Fl_Double_Window::handle(event);
    }
}

void DialogView::draw() {
    fl_color(paint::faceColour());
    fl_rectf(0, 0, w(), h());
    WindowManager& wm = WindowManager::instance();
    Window* dialog = wm.find(m_hwnd);
    if (!dialog) {
        return;
    }
    POINT origin = clientOffset(dialog->style);
    // A window with a frame gets the raised frame edge around its whole area.
    if (origin.x > 0) {
        paint::frameEdge(PixelBox{0, 0, w(), h()});
    }
    CaptionLayout caption = layoutCaption(w(), dialog->style, dialog->exStyle);
    // A caption box looks pressed only while the pointer is inside it.
    drawCaption(caption, m_title, m_fonts.named("Tahoma", kCaptionFontPixels, true),
                m_captionInside ? m_captionPressed : CaptionPart::Nowhere);
    // Worked out once per frame, so every control compares against the same focus.
    HWND focus = focusedControl();
    // Later children lie below earlier ones: draw from the bottom up.
    for (auto it = dialog->children.rbegin(); it != dialog->children.rend(); ++it) {
        Window* c = wm.find(*it);
        if (!c) {
            continue;
        }
        paint::control(*c, controlBox(*it), m_fonts.resolve(c->font),
                       *it == m_pressed && m_pressedInside, *it == focus);
    }
}

void DialogView::flush() {
    auto start = std::chrono::steady_clock::now();
    Fl_Double_Window::flush();
    double sinceTap = -1.0;
    // A tap's time is reported once, only after it has been marked handled; otherwise sinceTap
    // stays -1.
    if (m_tapTime && m_tapHandled) {
        sinceTap = millisecondsSince(*m_tapTime);
        m_tapTime.reset();
        m_tapHandled = false;
    }
    if (reportingEvents()) {
        // start was taken before the base flush, so the first figure is the time spent drawing.
        reportEvent(FrameDrawn{millisecondsSince(start), sinceTap});
    }
}

} // namespace kx
