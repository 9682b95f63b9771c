// The one short line that a person typing at a terminal sees after each
// line: the address as the panel shows it, the selected digit marked, and
// the board family its label names, e.g.
//   02-7D-E3-1A-[2]B-3C  board 2450
// It is read from what the dialog shows: the prefix label, the captions of
// the six digit buttons and the hardware label. The digit marked is the one
// the taps have selected, as the panel selects it: the first at start, a
// tap on a digit selects it, a key moves on to the next digit (from the last
// to the first). The blink cannot say it: a digit keeps its small phase when
// a tap selects another.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace kx {

class PanelStatus {
public:
    // A tap was carried out on this control.
    void tapped(HWND control);
    // The line for the dialog; nothing when it is not the panel's dialog.
    std::optional<std::string> line(HWND dialog);

private:
    int m_selected = 0; // 0 to 5: which digit
};

} // namespace kx
