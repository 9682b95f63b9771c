/*
 * Reads a dialog's state for a script and resolves the control and command names its lines give.
 * dumpDialog walks the dialog's children through the WindowManager, recording each control's id,
 * IDC_ name, class, text, style, dialog-unit and screen rectangles, font and visibility;
 * listControls keeps only that control list. findControl and commandId turn argument text into a
 * window or a command id, and their failures carry a near-name suggestion from didYouMean.
 */
#include "script/script_actions.h"

#include <algorithm>

#include "common/near_miss.h"
#include "windowing/backend/backend.h"
#include "common/utf.h"
#include "windowing/font_table.h"
#include "script/control_names.h"
#include "windowing/window_manager.h"

namespace kx {

namespace {

// The whole point size that CreatePointFont turns into this height on the
// screen (the smallest, since it truncates), else the size in tenths.
double pointsForHeight(LONG height, int dpi) {
    long pixels = height < 0 ? -long(height) : long(height);
    // A zero height or an unusable dpi gives 0 points.
    if (pixels == 0 || dpi <= 0) {
        return 0;
    }
    long guess = pixels * 72 / dpi;
    // Searches guess-1 to guess+2 (never below 1) for the first whole size whose truncated height
    // points*10*dpi/720 equals pixels: height -13 at 96 dpi gives guess 9; sizes 8 and 9 give 10
    // and 12 pixels, and 10 gives 13, so the result is 10.
    for (long points = std::max(1L, guess - 1); points <= guess + 2; ++points) {
        if (points * 10 * dpi / 720 == pixels) {
            return double(points);
        }
    }
    // No whole size matches: the size in tenths, rounded up.
    return double((pixels * 720 + dpi - 1) / dpi) / 10.0;
}

FontState fontState(const Window& control, const Window& dialog) {
    FontState state;
    // The dialog's own font: the state stays as default-constructed.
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
    state.points = pointsForHeight(font->logFont.lfHeight, backend().logPixelsY());
    return state;
}

PixelRect screenRect(HWND hwnd) {
    RECT r{};
    // The rectangle is zeroed first, so a failed call gives an empty rectangle at 0,0.
    GetWindowRect(hwnd, &r);
    return PixelRect{r.left, r.top, r.right - r.left, r.bottom - r.top};
}

} // namespace

std::optional<DialogDumped> dumpDialog(HWND dialog) {
    WindowManager& wm = WindowManager::instance();
    Window* d = wm.find(dialog);
    if (!d) {
        return std::nullopt;
    }
    DialogDumped dump;
    // Children keep the dialog's order; one the manager does not know is skipped.
    for (HWND child : d->children) {
        Window* c = wm.find(child);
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

ControlsListed listControls(HWND dialog) {
    ControlsListed list;
    if (std::optional<DialogDumped> dump = dumpDialog(dialog)) {
        // A dialog the manager does not know gives an empty list, not a failure.
        list.controls = std::move(dump->controls);
    }
    return list;
}

Result<HWND> findControl(HWND dialog, const std::string& text) {
    std::optional<int> id = controlIdFromText(text);
    HWND control = id ? GetDlgItem(dialog, *id) : nullptr;
    if (control) {
        return Result<HWND>::success(control);
    }
    // A number absent from this dialog gets a plain message; an absent IDC_ name, or text that is
    // no name at all, goes on to a suggestion.
    if (id && text.rfind("IDC_", 0) != 0) {
        return Failure("the dialog has no control " + text);
    }
    // Suggestions come only from this dialog's controls that have IDC_ names.
    std::vector<std::string> names;
    if (Window* d = WindowManager::instance().find(dialog)) {
        for (HWND child : d->children) {
            if (Window* c = WindowManager::instance().find(child)) {
                if (std::string name = controlNameForId(c->id); !name.empty()) {
                    names.push_back(name);
                }
            }
        }
    }
    std::string suggestion = didYouMean(text, names);
    // When no near name is found, the message points to the controls line instead.
    return Failure(text + ": no such control" +
                   (suggestion.empty() ? " (the names: see controls)" : suggestion));
}

Result<int> commandId(const std::string& text) {
    if (text == "IDOK") {
        return Result<int>::success(IDOK);
    }
    if (text == "IDCANCEL") {
        return Result<int>::success(IDCANCEL);
    }
    if (std::optional<int> id = controlIdFromText(text)) {
        return Result<int>::success(*id);
    }
    // The suggestion is sought among IDOK and IDCANCEL alone.
    return Failure("unknown command id '" + text + "'" + didYouMean(text, {"IDOK", "IDCANCEL"}) +
                   " (IDOK, IDCANCEL or a number)");
}

} // namespace kx
