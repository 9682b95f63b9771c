/*
 * Paints the classic look with FLTK drawing calls. Colour functions feed the edge painters, edge
 * and text helpers build push buttons and static labels, and control picks the painter by class
 * name. drawText lays out lines itself from the resolved font's ascent and descent, falling back
 * to FLTK's metrics for the current font. It breaks lines with textLines, which measures with the
 * font drawText has just set. Every painter draws into the current FLTK surface and draws nothing
 * when its box is too small or empty.
 */
#include "windowing/fltk/control_painter.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <vector>

#include "common/utf.h"

namespace kx::paint {

namespace {

// BS_ types occupy the low four bits of a button style, and static alignment the low two bits of a
// static style.
constexpr DWORD kButtonTypeMask = 0x0F;
constexpr DWORD kStaticAlignMask = 0x03;

void edge(const PixelBox& b, Fl_Color outerTopLeft, Fl_Color outerBottomRight,
          Fl_Color innerTopLeft, Fl_Color innerBottomRight) {
    // Two rings need at least 4 pixels each way.
    if (b.w < 4 || b.h < 4) {
        return;
    }
    int right = b.x + b.w - 1;
    int bottom = b.y + b.h - 1;
    fl_color(outerTopLeft);
    // The top-left lines stop one short of the far corner, which the bottom-right colour owns; the
    // inner ring sits one pixel in.
    fl_xyline(b.x, b.y, right - 1);
    fl_yxline(b.x, b.y, bottom - 1);
    fl_color(outerBottomRight);
    fl_xyline(b.x, bottom, right);
    fl_yxline(right, b.y, bottom);
    fl_color(innerTopLeft);
    fl_xyline(b.x + 1, b.y + 1, right - 2);
    fl_yxline(b.x + 1, b.y + 1, bottom - 2);
    fl_color(innerBottomRight);
    fl_xyline(b.x + 1, bottom - 1, right - 1);
    fl_yxline(right - 1, b.y + 1, bottom - 1);
}

// The face inside a push button's edge, where its caption goes.
PixelBox buttonFace(const PixelBox& b) {
    return PixelBox{b.x + 2, b.y + 2, b.w - 4, b.h - 4};
}

void pushButton(const Window& c, const PixelBox& b, const ResolvedFont& font, bool pressed,
                bool focused) {
    fl_color(faceColour());
    fl_rectf(b.x, b.y, b.w, b.h);
    if (pressed) {
        sunkenEdge(b);
    } else {
        raisedEdge(b);
    }
    // The caption moves with the face when the button is down.
    PixelBox face = buttonFace(b);
    // The focus rectangle below uses the unshifted face, so it stays put when the button is
    // pressed.
    if (pressed) {
        face.x += 1;
        face.y += 1;
    }
    // A disabled button's caption is drawn in the shadow colour.
    Fl_Color colour = (c.style & WS_DISABLED) ? shadowColour() : textColour();
    drawText(toUtf8(c.text), face, kTextCenter | kTextVCenter | kTextSingleLine, font, colour);
    if (focused) {
        focusRect(buttonFace(b));
    }
}

void staticText(const Window& c, const PixelBox& b, const ResolvedFont& font) {
    fl_color(faceColour());
    fl_rectf(b.x, b.y, b.w, b.h);
    PixelBox inner = b;
    if (c.exStyle & WS_EX_STATICEDGE) {
        staticEdge(b);
        // The edge takes one pixel on each side away from the text area.
        inner = PixelBox{b.x + 1, b.y + 1, b.w - 2, b.h - 2};
    }
    unsigned format = kTextLeft;
    // Any value other than SS_CENTER or SS_RIGHT in the low two bits stays left-aligned.
    switch (c.style & kStaticAlignMask) {
    case SS_CENTER:
        format = kTextCenter;
        break;
    case SS_RIGHT:
        format = kTextRight;
        break;
    default:
        break;
    }
    // SS_CENTERIMAGE: one line, centred vertically; else lines from the top,
    // broken between words.
    format |= (c.style & SS_CENTERIMAGE) ? kTextSingleLine | kTextVCenter : kTextWordBreak;
    drawText(toUtf8(c.text), inner, format, font, textColour());
}

// The lines of a text drawn in `width` pixels with the current font: its own
// line breaks, and with `wordBreak` a break before a word that would go past
// the width (a word wider than the width keeps a line of its own).
std::vector<std::string> textLines(const std::string& utf8, int width, bool wordBreak) {
    std::vector<std::string> lines;
    size_t start = 0;
    // Looping while start equals the size makes a trailing newline end with an empty line; an
    // empty text gives one empty line.
    while (start <= utf8.size()) {
        size_t end = utf8.find('\n', start);
        std::string line = utf8.substr(start, end == std::string::npos ? end : end - start);
        // A CR before the LF is dropped, so CRLF text breaks the same way as LF text.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (wordBreak) {
            std::string current;
            size_t pos = 0;
            while (pos < line.size()) {
                size_t space = line.find(' ', pos);
                size_t wordEnd = space == std::string::npos ? line.size() : space;
                std::string word = line.substr(pos, wordEnd - pos);
                std::string joined = current.empty() ? word : current + " " + word;
                // A word moves down only when the line already holds something. With width 50 and
                // words 20 pixels each, "aa bb" at 45 fits, but "aa bb cc" at 70 does not, giving
                // lines "aa bb" and "cc".
                if (!current.empty() && fl_width(joined.c_str()) > width) {
                    lines.push_back(current);
                    current = word;
                } else {
                    current = joined;
                }
                // Skips the single space. With no space left, pos passes the line's end and the
                // loop stops.
                pos = wordEnd + 1;
            }
            // Pushed even when empty, so a blank source line keeps its height.
            lines.push_back(current);
        } else {
            lines.push_back(line);
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return lines;
}

} // namespace

Fl_Color faceColour() {
    return fl_rgb_color(212, 208, 200);
}
Fl_Color shadowColour() {
    return fl_rgb_color(128, 128, 128);
}
Fl_Color highlightColour() {
    return fl_rgb_color(255, 255, 255);
}
// Same value as faceColour, so the light ring of an edge blends into the face.
Fl_Color lightColour() {
    return fl_rgb_color(212, 208, 200);
}
Fl_Color darkShadowColour() {
    return fl_rgb_color(64, 64, 64);
}
Fl_Color textColour() {
    return fl_rgb_color(0, 0, 0);
}

void raisedEdge(const PixelBox& b) {
    edge(b, highlightColour(), darkShadowColour(), lightColour(), shadowColour());
}

void frameEdge(const PixelBox& b) {
    edge(b, lightColour(), darkShadowColour(), highlightColour(), shadowColour());
}

void sunkenEdge(const PixelBox& b) {
    edge(b, shadowColour(), highlightColour(), darkShadowColour(), lightColour());
}

void staticEdge(const PixelBox& b) {
    // A single ring, so 2 pixels each way are enough. It is shadow on top and left and highlight
    // on bottom and right: a sunken look.
    if (b.w < 2 || b.h < 2) {
        return;
    }
    int right = b.x + b.w - 1;
    int bottom = b.y + b.h - 1;
    fl_color(shadowColour());
    fl_xyline(b.x, b.y, right - 1);
    fl_yxline(b.x, b.y, bottom - 1);
    fl_color(highlightColour());
    fl_xyline(b.x, bottom, right);
    fl_yxline(right, b.y, bottom);
}

void text(const std::string& utf8, const PixelBox& box, Fl_Align align, const ResolvedFont& font,
          Fl_Color colour) {
    if (utf8.empty() || box.w <= 0 || box.h <= 0) {
        return;
    }
    fl_push_clip(box.x, box.y, box.w, box.h);
    fl_font(font.face, font.size);
    fl_color(colour);
    // The trailing 0 turns off FLTK symbol drawing.
    fl_draw(utf8.c_str(), box.x, box.y, box.w, box.h, Fl_Align(align | FL_ALIGN_CLIP), nullptr, 0);
    fl_pop_clip();
}

void drawText(const std::string& utf8, const PixelBox& box, unsigned format,
              const ResolvedFont& font, Fl_Color colour) {
    if (utf8.empty() || box.w <= 0 || box.h <= 0) {
        return;
    }
    fl_push_clip(box.x, box.y, box.w, box.h);
    fl_font(font.face, font.size);
    fl_color(colour);
    // A resolved font without an ascent falls back to FLTK's metrics for the font just set.
    int ascent = font.ascent > 0 ? font.ascent : fl_height() - fl_descent();
    int lineHeight = font.ascent > 0 ? font.ascent + font.descent : fl_height();
    std::vector<std::string> lines = (format & kTextSingleLine)
                                         ? std::vector<std::string>{utf8}
                                         : textLines(utf8, box.w, (format & kTextWordBreak) != 0);
    int top = box.y;
    // Example: box height 23 and line height 16 give top = y + 11 - 8 = y + 3.
    if ((format & kTextSingleLine) && (format & kTextVCenter)) {
        // The middles of the box and of the line, each truncated: an odd
        // pixel left over goes above the line.
        top = box.y + box.h / 2 - lineHeight / 2;
    }
    for (const std::string& line : lines) {
        // Widths are rounded to whole pixels. Text wider than the box gets a negative centring
        // offset and is clipped on both sides.
        int width = int(fl_width(line.c_str(), int(line.size())) + 0.5);
        int x = box.x;
        if (format & kTextCenter) {
            x = box.x + (box.w - width) / 2;
        } else if (format & kTextRight) {
            x = box.x + box.w - width;
        }
        // FLTK draws from the baseline, so the line's top is moved down by the ascent.
        fl_draw(line.c_str(), int(line.size()), x, top + ascent);
        top += lineHeight;
    }
    fl_pop_clip();
}

void focusRect(const PixelBox& b) {
    if (b.w <= 0 || b.h <= 0) {
        return;
    }
    // Drawn over the face, whose inverse the inverted pixels take.
    uchar r = 0, g = 0, bl = 0;
    // FLTK's colour table gives the face's components, and each is inverted to 255 minus itself.
    Fl::get_color(faceColour(), r, g, bl);
    fl_color(fl_rgb_color(uchar(255 - r), uchar(255 - g), uchar(255 - bl)));
    int right = b.x + b.w - 1;
    int bottom = b.y + b.h - 1;
    // A pixel is set when its offsets from the top left sum to an even number, so the dots keep
    // one checkerboard phase around the corners: a 5 by 4 box has top dots at offsets 0, 2 and 4,
    // and bottom dots at 1 and 3.
    for (int x = b.x; x <= right; ++x) {
        if ((x - b.x) % 2 == 0) {
            fl_point(x, b.y);
        }
        if ((x - b.x + bottom - b.y) % 2 == 0) {
            fl_point(x, bottom);
        }
    }
    // The columns skip the first and last rows, which the row loop already covered.
    for (int y = b.y + 1; y < bottom; ++y) {
        if ((y - b.y) % 2 == 0) {
            fl_point(b.x, y);
        }
        if ((right - b.x + y - b.y) % 2 == 0) {
            fl_point(right, y);
        }
    }
}

bool isPushButton(const Window& c) {
    // The class name must match exactly, in upper case.
    if (c.className != u"BUTTON") {
        return false;
    }
    DWORD type = c.style & kButtonTypeMask;
    return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
}

void control(const Window& c, const PixelBox& box, const ResolvedFont& font, bool pressed,
             bool focused) {
    // Hidden controls and empty boxes draw nothing.
    if (!c.visible() || box.w <= 0 || box.h <= 0) {
        return;
    }
    if (c.className == u"BUTTON") {
        bool push = isPushButton(c);
        // Every BUTTON-class control gets the push-button look, but only a push button is drawn
        // pressed or focused.
        pushButton(c, box, font, pressed && push, focused && push);
    } else if (c.className == u"STATIC") {
        staticText(c, box, font);
    }
    // Other classes have no look of their own here: the dialog's face shows.
}

} // namespace kx::paint
