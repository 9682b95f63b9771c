/*
 * Builds the one-line terminal status for the panel dialog by reading the dialog's child windows
 * through the WindowManager and naming each by its control id. tapped() keeps which of the six
 * digit buttons is selected. line() joins the prefix label's hex pairs, the six digit captions
 * with the selected one in brackets, and the board from the hardware label. m_selected is the only
 * state the two share, so every tap must reach tapped() for the mark to follow the panel.
 */
#include "script/panel_status.h"

#include <array>
#include <cctype>

#include "common/utf.h"
#include "script/control_names.h"
#include "windowing/window_manager.h"

namespace kx {

namespace {

// The six buttons IDC_DIGIT1 to IDC_DIGIT6, and the wrap of the selection in tapped().
constexpr int kPanelDigits = 6;

// The digit (0 to 5) that a control name is the button of; -1 for others.
int digitIndex(const std::string& name) {
    const std::string prefix = "IDC_DIGIT";
    // Exactly one character after the prefix, from '1' to '6': "IDC_DIGIT3" gives 2, while
    // "IDC_DIGIT7" or "IDC_DIGIT10" give -1.
    if (name.size() == prefix.size() + 1 && name.rfind(prefix, 0) == 0 && name.back() >= '1' &&
        name.back() <= '6') {
        return name.back() - '1';
    }
    return -1;
}

std::string panelControlName(HWND control) {
    Window* w = WindowManager::instance().find(control);
    // A control the manager does not know, or one without an IDC_ name, gives an empty name, which
    // tapped() ignores.
    return w ? controlNameForId(w->id) : std::string();
}

// The hexadecimal digits of a label's text after its colon, in pairs:
// "MAC Address : 02 - 7D- E3 -" gives "02-7D-E3".
std::string hexPairs(const std::string& text) {
    size_t colon = text.find(':');
    std::string hex;
    for (size_t i = colon == std::string::npos ? 0 : colon + 1; i < text.size(); ++i) {
        if (std::isxdigit(static_cast<unsigned char>(text[i]))) {
            hex += char(std::toupper(static_cast<unsigned char>(text[i])));
        }
    }
    std::string out;
    for (size_t i = 0; i < hex.size(); i += 2) {
        // An odd count leaves a single digit last: "02 7" gives "02-7".
        out += (out.empty() ? "" : "-") + hex.substr(i, 2);
    }
    return out;
}

// The words of a label after its last colon: "Auto detected H/W type : 2450"
// gives "2450".
std::string afterColon(const std::string& text) {
    size_t colon = text.rfind(':');
    std::string rest = colon == std::string::npos ? text : text.substr(colon + 1);
    size_t first = rest.find_first_not_of(' ');
    size_t last = rest.find_last_not_of(' ');
    // Only spaces are trimmed; a label with nothing after its colon gives an empty board, which
    // line() leaves out.
    return first == std::string::npos ? std::string() : rest.substr(first, last - first + 1);
}

} // namespace

void PanelStatus::tapped(HWND control) {
    std::string name = panelControlName(control);
    if (int digit = digitIndex(name); digit >= 0) {
        m_selected = digit;
    } else if (name.rfind("IDC_KEY_", 0) == 0) {
        // Any IDC_KEY_ control moves on, and from 5 it wraps to 0; other controls leave the
        // selection alone.
        m_selected = (m_selected + 1) % kPanelDigits;
    }
}

std::optional<std::string> PanelStatus::line(HWND dialog) {
    WindowManager& wm = WindowManager::instance();
    Window* d = wm.find(dialog);
    if (!d) {
        return std::nullopt;
    }
    std::array<const Window*, kPanelDigits> digits{};
    std::string prefix;
    std::string board;
    for (HWND child : d->children) {
        const Window* c = wm.find(child);
        if (!c) {
            continue;
        }
        std::string name = controlNameForId(c->id);
        if (int digit = digitIndex(name); digit >= 0) {
            digits[size_t(digit)] = c;
        } else if (name == "IDC_PREFIX_LABEL") {
            prefix = hexPairs(toUtf8(c->text));
        } else if (name == "IDC_HWTYPE_LABEL") {
            board = afterColon(toUtf8(c->text));
        }
    }
    for (const Window* digit : digits) {
        if (!digit) {
            // A missing digit button means the dialog is not the panel's.
            return std::nullopt;
        }
    }
    std::string out = prefix;
    for (int i = 0; i < kPanelDigits; ++i) {
        // A dash goes before digits 0, 2 and 4 unless nothing precedes them: prefix "02-7D-E3",
        // captions 1 A 2 B 3 C and m_selected 3 give "02-7D-E3-1A-2[B]-3C".
        if (i % 2 == 0 && !out.empty()) {
            out += "-";
        }
        std::string text = toUtf8(digits[size_t(i)]->text);
        out += i == m_selected ? "[" + text + "]" : text;
    }
    if (!board.empty()) {
        out += "  board " + board;
    }
    return out;
}

} // namespace kx
