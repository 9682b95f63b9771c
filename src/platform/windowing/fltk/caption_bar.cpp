/*
 * Lays out, hit-tests and paints the caption bar that the view draws itself. layoutCaption places
 * the bar inside the frame and right-aligns a close box and an OK box. hitCaption maps a point to
 * one of those parts. drawCaption paints the gradient, the title stopped short of the boxes, and
 * the boxes, sunk when pressed. The view computes the same layout for drawing and for input, so
 * what is drawn and what is hit agree.
 */
#include "windowing/fltk/caption_bar.h"

#include <FL/fl_draw.H>

#include <algorithm>

#include "windowing/dialog_builder.h"
#include "windowing/fltk/control_painter.h"

namespace kx {

namespace {

// The boxes are 20 pixels high, leaving 3 above and 3 below in a 26-pixel bar; the close box is 22
// wide and the OK box 30.
constexpr int kBoxHeight = kCaptionHeight - 6;
constexpr int kCloseWidth = kBoxHeight + 2;
constexpr int kOkWidth = kBoxHeight + 10;
constexpr int kBoxGap = 2;

Fl_Color captionStart() {
    return fl_rgb_color(10, 36, 106);
}
Fl_Color captionEnd() {
    return fl_rgb_color(166, 202, 240);
}

// A left-to-right blend of the two caption colours.
void gradient(const PixelBox& b) {
    // fl_color_average weights its first colour by i / w, so the left column is all captionStart
    // and the blend moves toward captionEnd on the right.
    for (int i = 0; i < b.w; ++i) {
        fl_color(fl_color_average(captionEnd(), captionStart(), float(i) / float(b.w)));
        fl_yxline(b.x + i, b.y, b.y + b.h - 1);
    }
}

void captionButton(const PixelBox& box, bool pressed) {
    fl_color(paint::faceColour());
    fl_rectf(box.x, box.y, box.w, box.h);
    if (pressed) {
        paint::sunkenEdge(box);
    } else {
        paint::raisedEdge(box);
    }
}

// The close button's cross, two pixels thick.
void cross(const PixelBox& box, int shift) {
    // For the 22 by 20 close box, size is 9 and half is 4, so each stroke spans 8 pixels about the
    // centre.
    int size = std::min(box.w, box.h) / 2 - 1;
    int cx = box.x + box.w / 2 + shift;
    int cy = box.y + box.h / 2 + shift;
    int half = size / 2;
    fl_color(paint::textColour());
    fl_line_style(FL_SOLID, 2);
    fl_line(cx - half, cy - half, cx + half, cy + half);
    fl_line(cx - half, cy + half, cx + half, cy - half);
    // Resets the line style so that later drawing is not two pixels thick.
    fl_line_style(0);
}

} // namespace

CaptionLayout layoutCaption(int width, DWORD style, DWORD exStyle) {
    CaptionLayout layout;
    // Without both caption bits there is no bar, and the layout is returned untouched.
    if ((style & WS_CAPTION) != WS_CAPTION) {
        return layout;
    }
    POINT client = clientOffset(style);
    int frame = client.x;
    layout.bar = PixelBox{frame, frame, width - 2 * frame, kCaptionHeight};
    int top = layout.bar.y + (kCaptionHeight - kBoxHeight) / 2;
    int right = layout.bar.x + layout.bar.w - kBoxGap;
    if (style & WS_SYSMENU) {
        // Width 200 with WS_SYSMENU gives bar {3, 3, 194, 26}, boxes at y 6, close at x 173, then
        // OK at x 141 if it is asked for.
        layout.close = PixelBox{right - kCloseWidth, top, kCloseWidth, kBoxHeight};
        right = layout.close.x - kBoxGap;
    }
    // Without a system menu, the OK box takes the rightmost place.
    if (exStyle & WS_EX_CAPTIONOKBTN) {
        layout.ok = PixelBox{right - kOkWidth, top, kOkWidth, kBoxHeight};
    }
    return layout;
}

CaptionPart hitCaption(const CaptionLayout& layout, int x, int y) {
    // The boxes lie inside the bar, so they are tested before it.
    if (layout.close.contains(x, y)) {
        return CaptionPart::Close;
    }
    if (layout.ok.contains(x, y)) {
        return CaptionPart::Ok;
    }
    if (layout.bar.contains(x, y)) {
        return CaptionPart::Title;
    }
    return CaptionPart::Nowhere;
}

void drawCaption(const CaptionLayout& layout, const std::string& title, const ResolvedFont& font,
                 CaptionPart pressed) {
    if (layout.bar.w <= 0) {
        return;
    }
    gradient(layout.bar);
    // The title ends at the leftmost box, with 4 pixels of margin on each side.
    int titleRight = layout.bar.x + layout.bar.w;
    if (layout.ok.w > 0) {
        titleRight = layout.ok.x;
    } else if (layout.close.w > 0) {
        titleRight = layout.close.x;
    }
    PixelBox titleBox{layout.bar.x + 4, layout.bar.y, titleRight - layout.bar.x - 8, layout.bar.h};
    paint::drawText(title, titleBox,
                    paint::kTextLeft | paint::kTextVCenter | paint::kTextSingleLine, font,
                    fl_rgb_color(255, 255, 255));
    if (layout.ok.w > 0) {
        bool down = pressed == CaptionPart::Ok;
        captionButton(layout.ok, down);
        int shift = down ? 1 : 0;
        // The label is inset 2 from the edge and moves one pixel down and right with the pressed
        // face.
        PixelBox label{layout.ok.x + 2 + shift, layout.ok.y + 2 + shift, layout.ok.w - 4,
                       layout.ok.h - 4};
        paint::drawText("OK", label,
                        paint::kTextCenter | paint::kTextVCenter | paint::kTextSingleLine, font,
                        paint::textColour());
    }
    if (layout.close.w > 0) {
        bool down = pressed == CaptionPart::Close;
        captionButton(layout.close, down);
        cross(layout.close, down ? 1 : 0);
    }
}

} // namespace kx
