/*
 * Turns a dialog template into window-manager windows. The template's font is created, its base
 * units are measured, and every position is converted from dialog units to pixels with those
 * units. The dialog window is registered first, hidden, with its frame and caption added around
 * the client rectangle. Each item then becomes a child control, placed relative to the client area
 * and sharing the same font handle. clientOffset and clientArea give the frame and border sizes
 * that the builder and the view both rely on.
 */
#include "windowing/dialog_builder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "common/device.h"
#include "common/utf.h"
#include "resources/resource_module.h"
#include "windowing/backend/backend.h"
#include "windowing/font_files.h"
#include "windowing/font_metrics.h"
#include "windowing/font_metrics_cache.h"
#include "windowing/window_manager.h"

namespace kx {

namespace {

HFONT createTemplateFont(const DialogTemplate& t) {
    // No font when the template has none; baseUnitsFor then falls back to the system font's units.
    if (!t.hasFont) {
        return nullptr;
    }
    LOGFONTW logFont = {};
    // Points to pixels, rounded: the way dialog creation sizes its font.
    int dpi = backend().logPixelsY();
    // Rounded to nearest: 8 points at 96 dpi gives (768 + 36) / 72 = 11, so lfHeight is -11, a
    // character height rather than a cell height.
    logFont.lfHeight = -LONG((int(t.pointSize) * dpi + 36) / 72);
    logFont.lfWeight = FW_NORMAL;
    logFont.lfCharSet = DEFAULT_CHARSET;
    // Stops one short of LF_FACESIZE, so the zeroed last slot always ends the name.
    for (size_t i = 0; i < t.faceName.size() && i < LF_FACESIZE - 1; ++i) {
        logFont.lfFaceName[i] = t.faceName[i];
    }
    return CreateFontIndirectW(&logFont);
}

// Dialog units to pixels: a quarter of the base width, an eighth of the base
// height, each rounded; the size is scaled on its own, not the far edge.
RECT toPixels(int x, int y, int cx, int cy, SIZE base) {
    // MulDiv rounds: with base 6 by 13, x = 10 gives 15, and y = 10 gives 130 / 8 = 16.25, so 16.
    int left = MulDiv(x, base.cx, 4);
    int top = MulDiv(y, base.cy, 8);
    return RECT{left, top, left + MulDiv(cx, base.cx, 4), top + MulDiv(cy, base.cy, 8)};
}

// The base units of a dialog with this font, from the metrics of the font
// file the backend draws it with, kept in the device's font cache between
// runs. Without a font, or when no file can be measured, the classic 6 by 13
// of the system font, scaled by the height.
SIZE baseUnitsFor(HFONT font, const LOGFONTW& logFont) {
    if (font) {
        size_t length = 0;
        // The face name may fill the whole array with no terminator, so the scan is bounded by its
        // size.
        while (length < LF_FACESIZE && logFont.lfFaceName[length] != 0) {
            ++length;
        }
        std::string face = toUtf8(std::u16string_view(logFont.lfFaceName, length));
        // An empty file name means the backend has no file for this family, which leads to the
        // fallback below.
        std::string file = backend().fontFile(hostFamily(face), logFont.lfWeight >= FW_BOLD);
        if (!file.empty()) {
            const Device& device = currentDevice();
            // With a device the metrics come through its font cache file; without one, the font
            // file is measured directly each time.
            std::optional<FontMetrics> metrics =
                device.exists()
                    ? cachedFontMetrics(device.fontMetricsFile(), file, logFont.lfHeight)
                    : measureFontFile(file, logFont.lfHeight);
            if (metrics) {
                SIZE base = dialogBaseUnits(*metrics);
                // Nonpositive units are rejected so that later MulDiv scaling cannot collapse
                // every size to zero.
                if (base.cx > 0 && base.cy > 0) {
                    return base;
                }
            }
        }
    }
    // An em of 11 gives exactly 6 by 13. A 16-pixel font gives (96 + 5) / 11 = 9 by (208 + 5) / 11
    // = 19, each rounded and at least 1.
    int em = font ? std::abs(int(logFont.lfHeight)) : 11;
    return SIZE{std::max(1, (em * 6 + 5) / 11), std::max(1, (em * 13 + 5) / 11)};
}

} // namespace

RECT clientArea(const RECT& windowRect, DWORD style, DWORD exStyle, bool child) {
    RECT edges{0, 0, 0, 0};
    if (!child) {
        POINT offset = clientOffset(style);
        // A top-level window has its frame on the left, right and bottom, and frame plus caption
        // on top, so the bottom edge is the frame width too.
        edges = RECT{offset.x, offset.y, offset.x, offset.x};
    } else {
        int border = 0;
        // Child borders add up: WS_EX_CLIENTEDGE with WS_BORDER gives 3 on every side.
        if (exStyle & WS_EX_CLIENTEDGE) {
            border += 2;
        }
        if (exStyle & WS_EX_STATICEDGE) {
            border += 1;
        }
        if (style & WS_BORDER) {
            border += 1;
        }
        edges = RECT{border, border, border, border};
    }
    LONG width = windowRect.right - windowRect.left;
    LONG height = windowRect.bottom - windowRect.top;
    // Clamped so a window smaller than its edges yields an empty client area rather than an
    // inverted one: width 4 with edges 3 gives right = max(3, 1) = 3.
    LONG right = std::max<LONG>(edges.left, width - edges.right);
    LONG bottom = std::max<LONG>(edges.top, height - edges.bottom);
    return RECT{edges.left, edges.top, right, bottom};
}

POINT clientOffset(DWORD style) {
    // WS_CAPTION is two bits. Either one, or DS_MODALFRAME, gives a frame, but only both together
    // give a caption bar; a full caption yields (3, 29).
    int frame = (style & (WS_CAPTION | DS_MODALFRAME)) ? kFrameWidth : 0;
    int caption = (style & WS_CAPTION) == WS_CAPTION ? kCaptionHeight : 0;
    return POINT{frame, frame + caption};
}

HWND createDialogFromTemplate(const DialogTemplate& t, HWND parent) {
    WindowManager& wm = WindowManager::instance();
    HFONT font = createTemplateFont(t);
    LOGFONTW logFont = {};
    if (font) {
        GetObjectW(font, sizeof(logFont), &logFont);
    }
    // The base units are stored on the dialog so that later conversions of its dialog units agree
    // with this layout.
    SIZE base = baseUnitsFor(font, logFont);

    Window dialog;
    // A missing or numeric class name falls back to the platform's dialog class.
    dialog.className = t.windowClass.empty() || t.windowClass.isOrdinal()
                           ? std::u16string(kDialogClass)
                           : t.windowClass.text;
    dialog.proc = dialogWindowProc;
    dialog.text = t.title;
    // Shown only once the dialog has been initialised.
    dialog.style = t.style & ~DWORD(WS_VISIBLE);
    // The template's full style, WS_VISIBLE included, is kept apart from the live style.
    dialog.templateStyle = t.style;
    dialog.exStyle = t.exStyle;
    dialog.parent = nullptr; // dialogs are top-level windows, owned by `parent`
    dialog.unitRect = DialogUnits{t.x, t.y, t.cx, t.cy};
    dialog.isDialog = true;
    dialog.dialogFont = font;
    dialog.font = font;
    dialog.baseUnitX = int(base.cx);
    dialog.baseUnitY = int(base.cy);
    // The template's x and y place the window itself, and the frame and caption are wrapped around
    // the client size: a 100-pixel-wide client with frame 3 becomes 106 wide, and its height grows
    // by 3 + 29 with a caption.
    RECT client = toPixels(t.x, t.y, t.cx, t.cy, base);
    POINT offset = clientOffset(t.style);
    int frame = offset.x;
    dialog.pixelRect =
        RECT{client.left, client.top, client.right + 2 * frame, client.bottom + frame + offset.y};
    (void)parent;
    HWND hwnd = wm.create(std::move(dialog));
    // If creation fails the font has no holder, so it is deleted here; on success the dialog
    // carries it as dialogFont.
    if (!hwnd) {
        if (font) {
            DeleteObject(font);
        }
        return nullptr;
    }
    // Controls are children of the dialog, with pixel rectangles relative to its client area, and
    // all share the dialog's font handle.
    for (const DialogItem& item : t.items) {
        Window control;
        control.className = item.className();
        control.text = item.text.isOrdinal() ? std::u16string() : item.text.text;
        control.style = item.style;
        control.exStyle = item.exStyle;
        control.id = item.controlId();
        control.parent = hwnd;
        control.unitRect = DialogUnits{item.x, item.y, item.cx, item.cy};
        control.pixelRect = toPixels(item.x, item.y, item.cx, item.cy, base);
        control.font = font;
        wm.create(std::move(control));
    }
    return hwnd;
}

HWND createDialogFromResource(UINT templateId, HWND parent) {
    const ResourceModule& module = ResourceModule::current();
    // The id is narrowed to 16 bits, the width of a resource ordinal.
    Result<DialogTemplate> t = module.findDialog(uint16_t(templateId));
    if (!t) {
        std::fprintf(stderr, "kestrix: cannot create dialog %u: %s\n", templateId,
                     t.error().c_str());
        // The reason is both printed and left as the thread's last error.
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return createDialogFromTemplate(t.value(), parent);
}

} // namespace kx
