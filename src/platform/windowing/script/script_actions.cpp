/*
 * Carries out script commands against the active modal dialog and builds dumps of its state.
 * Commands are checked in a fixed order: an invalid command is reported first, then a missing
 * dialog, then an unknown control or id. Clicks and commands are posted rather than sent, so they
 * take effect when the message loop dispatches them. A dump reads each child's window record, its
 * font and its screen rectangle, and a control whose font matches the dialog's reports the default
 * FontState.
 */
#include "windowing/script/script_actions.h"

#include <algorithm>

#include "common/event_sink.h"
#include "windowing/backend/backend.h"
#include "common/utf.h"
#include "windowing/font_table.h"
#include "windowing/script/control_names.h"
#include "windowing/window_manager.h"

namespace kx {

namespace {

// The whole point size that CreatePointFont turns into this height on the
// screen (the smallest, since it truncates), else the size in tenths.
double pointsForHeight(LONG height, int dpi) {
    long pixels = height < 0 ? -long(height) : long(height);
    if (pixels == 0 || dpi <= 0) {
        return 0;
    }
    // For example, -13 at 96 dpi: the guess is 13 × 72 / 96 = 9, and of the points 8 to 11, only
    // 10 gives 10 × 10 × 96 / 720 = 13 (integer), so 10 is returned.
    long guess = pixels * 72 / dpi;
    for (long points = std::max(1L, guess - 1); points <= guess + 2; ++points) {
        if (points * 10 * dpi / 720 == pixels) {
            return double(points);
        }
    }
    // When no whole size maps back exactly, the size is given in tenths of a point, rounded up.
    return double((pixels * 720 + dpi - 1) / dpi) / 10.0;
}

FontState fontState(const Window& control, const Window& dialog) {
    FontState state;
    // A control sharing the dialog's font reports the default state, so only fonts that differ are
    // named in a dump.
    if (control.font == dialog.dialogFont) {
        return state;
    }
    const FontObject* font = FontTable::instance().find(control.font);
    if (!font) {
        // A null or deleted font: the control draws with the system font.
        state.kind = FontState::Kind::System;
        return state;
    }
    state.kind = FontState::Kind::Font;
    state.face = toUtf8(font->logFont.lfFaceName);
    state.height = font->logFont.lfHeight;
    // The face and raw height are reported alongside the points, which depend on the backend's
    // vertical dpi.
    state.points = pointsForHeight(font->logFont.lfHeight, backend().logPixelsY());
    return state;
}

PixelRect screenRect(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    // The rectangle is in screen pixels, with its size taken from the right and bottom edges; if
    // GetWindowRect fails, it stays all zeros.
    return PixelRect{r.left, r.top, r.right - r.left, r.bottom - r.top};
}

} // namespace

void reportScriptError(int line, const std::string& message) {
    // Script errors carry only a line; the column is always 0.
    reportEvent(ScriptError{line, 0, message});
}

std::optional<DialogDumped> dumpDialog(HWND dialog) {
    WindowManager& wm = WindowManager::instance();
    Window* d = wm.find(dialog);
    if (!d) {
        return std::nullopt;
    }
    DialogDumped dump;
    for (HWND child : d->children) {
        Window* c = wm.find(child);
        // A child handle with no window record is left out of the dump rather than failing the
        // whole dump.
        if (!c) {
            continue;
        }
        ControlState state;
        state.id = c->id;
        state.name = controlNameForId(c->id);
        state.className = toUtf8(c->className);
        state.text = toUtf8(c->text);
        state.style = c->style;
        state.units = PixelRect{c->unitRect.x, c->unitRect.y, c->unitRect.cx, c->unitRect.cy};
        state.font = fontState(*c, *d);
        state.visible = c->visible();
        state.pixels = screenRect(child);
        dump.controls.push_back(std::move(state));
    }
    dump.title = toUtf8(d->text);
    dump.style = d->style;
    dump.exStyle = d->exStyle;
    dump.pixels = screenRect(dialog);
    return dump;
}

void performScriptCommand(const ScriptCommand& command) {
    WindowManager& wm = WindowManager::instance();
    HWND dialog = wm.activeModal();
    // An invalid command is reported even when no dialog is open, because its own parse error is
    // more useful than "no dialog".
    if (command.kind == ScriptCommand::Kind::Invalid) {
        reportScriptError(command.line, command.error);
        return;
    }
    if (!dialog) {
        reportScriptError(command.line, "no dialog is open");
        return;
    }
    switch (command.kind) {
    case ScriptCommand::Kind::Click: {
        std::optional<int> id = controlIdFromText(command.argument);
        if (!id) {
            reportScriptError(command.line, "unknown control '" + command.argument + "'");
            return;
        }
        HWND control = GetDlgItem(dialog, *id);
        if (!control) {
            reportScriptError(command.line, "the dialog has no control " + command.argument);
            return;
        }
        // Posting BM_CLICK lets the button's own handling produce the dialog's notification later
        // in the loop.
        wm.post(control, BM_CLICK, 0, 0);
        return;
    }
    case ScriptCommand::Kind::Command: {
        int id = 0;
        // The two names are matched literally first; anything else goes through controlIdFromText.
        if (command.argument == "IDOK") {
            id = IDOK;
        } else if (command.argument == "IDCANCEL") {
            id = IDCANCEL;
        } else if (auto numeric = controlIdFromText(command.argument)) {
            id = *numeric;
        } else {
            reportScriptError(command.line, "unknown command id '" + command.argument + "'");
            return;
        }
        // The command is sent as BN_CLICKED with a null lParam, so it reaches the dialog as if no
        // control had sent it.
        wm.post(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
        return;
    }
    case ScriptCommand::Kind::Dump:
        if (std::optional<DialogDumped> dump = dumpDialog(dialog)) {
            reportEvent(*dump);
        }
        return;
    // This backend has no script clock and no capture, so Tick and Screenshot only produce an
    // error here.
    case ScriptCommand::Kind::Tick:
    case ScriptCommand::Kind::Screenshot:
    case ScriptCommand::Kind::Invalid:
        reportScriptError(command.line, "this backend cannot carry out that command");
        return;
    }
}

} // namespace kx
