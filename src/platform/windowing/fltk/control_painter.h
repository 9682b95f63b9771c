// Draws the target's look with FLTK: the classic three-dimensional edges, the
// dialog's face, and the controls of the window system (push buttons, static
// text with or without a static edge) the way their styles ask for. Text is
// placed as GDI's DrawText places it, from the font's text metrics: push
// buttons centre one line in the face inside their edge, labels start at the
// top left and wrap at word breaks. The colours are the classic scheme's
// (the target documents the elements but gives no values of its own).
//
// It draws one thing where it is told to; it keeps no state and knows
// nothing of windows' positions or of input.
#pragma once

#include <FL/Enumerations.H>

#include <string>

#include "windowing/fltk/font_resolver.h"
#include "windowing/fltk/pixel_box.h"
#include "windowing/window.h"

namespace kx::paint {

// The colours of the standard scheme: COLOR_3DFACE, COLOR_3DSHADOW,
// COLOR_3DHILIGHT, COLOR_3DLIGHT, COLOR_3DDKSHADOW and COLOR_BTNTEXT (which
// is also COLOR_WINDOWTEXT).
Fl_Color faceColour();
Fl_Color shadowColour();
Fl_Color highlightColour();
Fl_Color lightColour();
Fl_Color darkShadowColour();
Fl_Color textColour();

// A raised edge two pixels wide, as a push button's: highlight and dark
// shadow outside, light and shadow inside.
void raisedEdge(const PixelBox& box);
// A window's raised frame edge, two pixels wide: light and dark shadow
// outside, highlight and shadow inside.
void frameEdge(const PixelBox& box);
// A sunken edge two pixels wide (a pressed push button).
void sunkenEdge(const PixelBox& box);
// The one-pixel edge of WS_EX_STATICEDGE.
void staticEdge(const PixelBox& box);

// Text in a box, clipped to it, laid out by FLTK; its '@' symbols are not
// interpreted.
void text(const std::string& utf8, const PixelBox& box, Fl_Align align, const ResolvedFont& font,
          Fl_Color colour);

// How drawText places text, as DrawText's flags of the same names do.
enum TextFormat : unsigned {
    kTextLeft = 0,
    kTextCenter = 1,
    kTextRight = 2,
    kTextVCenter = 4,    // with kTextSingleLine only
    kTextSingleLine = 8, // one line, line breaks not honoured
    kTextWordBreak = 16, // lines broken between words to fit the width
};

// Text in a box as GDI's DrawText draws it, clipped to the box: lines of the
// font's height (ascent + descent) from the top, or one line centred in the
// box's height; each line left, centred or right in the box's width.
void drawText(const std::string& utf8, const PixelBox& box, unsigned format,
              const ResolvedFont& font, Fl_Color colour);

// The dotted focus rectangle: every other pixel of the outline inverted,
// starting at the top left corner.
void focusRect(const PixelBox& box);

// One control at `box` (its place in the window), with its font; a push
// button that has the focus shows the focus rectangle.
void control(const Window& control, const PixelBox& box, const ResolvedFont& font, bool pressed,
             bool focused);

// Whether a control is a push button that takes taps.
bool isPushButton(const Window& control);

} // namespace kx::paint
