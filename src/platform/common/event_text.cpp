// The rendering of events for a person: one short line for each event (a
// dump, the controls and the help take a few), a label in the first ten
// columns, texts in quotes.
#include <cstdio>

#include "common/event_sink.h"
#include "common/registry_roots.h"
#include "common/run_catalogue.h"
#include "common/utf.h"

namespace kx {

namespace {

// A label takes ten columns; kIndent lines up the continuation lines of a multi-line event under
// the text after the label.
constexpr size_t kLabelWidth = 10;
const std::string kIndent(kLabelWidth, ' ');

std::string label(const char* name) {
    std::string out = name;
    // A name of ten or more characters gets one space, so "save_failed" (11) pushes its text one
    // column right, while "registry" (8) gets two spaces.
    out += std::string(out.size() < kLabelWidth ? kLabelWidth - out.size() : 1, ' ');
    return out;
}

std::string padded(const std::string& text, size_t width) {
    // Text already at or past the width still gets one space, so adjacent columns never run
    // together.
    return text.size() < width ? text + std::string(width - text.size(), ' ') : text + " ";
}

// A text in double quotes, with control characters made visible.
std::string inQuotes(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c == '\n') {
            // Bytes of 0x80 and above pass through unchanged, so UTF-8 text stays readable; only
            // ASCII control bytes and DEL become "\xHH".
            out += "\\n";
        } else if (c < 0x20 || c == 0x7F) {
            char buffer[8];
            // "\x1F" and its terminator take five bytes, which fits the eight-byte buffer.
            std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
            out += buffer;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// A device path as the target writes it: from the root, with a backslash.
std::string devicePath(const std::string& path) {
    // An empty path becomes a lone backslash.
    return !path.empty() && (path[0] == '\\' || path[0] == '/') ? path : "\\" + path;
}

// Bytes as uppercase two-digit hex separated by spaces, at most limit of them, with " ..." when
// some were left out; empty data gives an empty string.
std::string hexBytes(const std::vector<uint8_t>& data, size_t limit) {
    std::string out;
    char buffer[4];
    for (size_t i = 0; i < data.size() && i < limit; ++i) {
        std::snprintf(buffer, sizeof buffer, "%02X", data[i]);
        out += (i ? " " : "") + std::string(buffer);
    }
    if (data.size() > limit) {
        out += " ...";
    }
    return out;
}

// Bytes that are printable ASCII in UTF-16LE, as that text; else nothing.
bool asUtf16Text(const std::vector<uint8_t>& data, std::string& text) {
    // A terminating zero pair fails the printable test, so a NUL-terminated string is shown as
    // hex, not as text; 41 00 42 00 gives "AB".
    if (data.empty() || data.size() % 2 != 0) {
        return false;
    }
    text.clear();
    for (size_t i = 0; i < data.size(); i += 2) {
        if (data[i + 1] != 0 || data[i] < 0x20 || data[i] > 0x7E) {
            return false;
        }
        text += char(data[i]);
    }
    return true;
}

std::string shortKey(const std::string& key) {
    for (const RegistryRoot& root : kRegistryRoots) {
        std::string prefix = toUtf8(root.name);
        // The prefix must match the whole key or be followed by a backslash, so a key that merely
        // starts with the same letters keeps its full name; the comparison is case-sensitive and
        // the first matching root wins.
        if (key == prefix || key.rfind(prefix + "\\", 0) == 0) {
            return toUtf8(root.shortName) + key.substr(prefix.size());
        }
    }
    return key;
}

std::string valueText(const RegistryValueSet& e) {
    switch (e.type) {
    case 1:
    case 2: {
        std::u16string text;
        size_t i = 0;
        // Little-endian UTF-16 up to the first zero unit; an odd last byte is never read.
        for (; i + 1 < e.data.size(); i += 2) {
            char16_t unit = char16_t(e.data[i] | (e.data[i + 1] << 8));
            if (unit == 0) {
                break;
            }
            text += unit;
        }
        // True only when the loop stopped at a zero unit: 41 00 42 00 00 00 gives "AB" (text, 6
        // bytes); 41 00 42 00 runs to the end and adds ", no terminator".
        bool terminated = i + 1 < e.data.size();
        return inQuotes(toUtf8(text)) + " (" + (e.type == 1 ? "text" : "expandable text") + ", " +
               std::to_string(e.data.size()) + " bytes" + (terminated ? "" : ", no terminator") +
               ")";
    }
    case 4:
        // Only exactly four bytes are read as a little-endian number; any other size is shown as
        // hex with its size.
        if (e.data.size() == 4) {
            uint32_t v = uint32_t(e.data[0]) | uint32_t(e.data[1]) << 8 |
                         uint32_t(e.data[2]) << 16 | uint32_t(e.data[3]) << 24;
            return std::to_string(v) + " (number)";
        }
        // Hex output in every non-text case is capped at 64 bytes.
        return hexBytes(e.data, 64) + " (number, " + std::to_string(e.data.size()) + " bytes)";
    case 3:
        return hexBytes(e.data, 64) + " (binary)";
    default:
        return hexBytes(e.data, 64) + " (type " + std::to_string(e.type) + ")";
    }
}

std::string buttonsOf(uint32_t type) {
    static const char* const kButtons[] = {
        "OK", "OK, Cancel", "Abort, Retry, Ignore", "Yes, No, Cancel", "Yes, No", "Retry, Cancel"};
    // The low four bits pick the buttons and the next four the icon; higher bits are ignored, so
    // 0x24 gives "Yes, No; question icon".
    uint32_t buttons = type & 0xF;
    std::string out = buttons < 6 ? kButtons[buttons] : "buttons " + std::to_string(buttons);
    switch (type & 0xF0) {
    case 0x10:
        return out + "; stop icon";
    case 0x20:
        return out + "; question icon";
    case 0x30:
        return out + "; exclamation icon";
    case 0x40:
        return out + "; information icon";
    default:
        return out;
    }
}

std::string answerOf(int answer) {
    static const char* const kAnswers[] = {"",      "OK",     "Cancel", "Abort",
                                           "Retry", "Ignore", "Yes",    "No"};
    // Zero, negative and values of 8 or more are printed as numbers.
    return answer > 0 && answer < 8 ? kAnswers[answer] : std::to_string(answer);
}

std::string fontOf(const FontState& f) {
    char points[32];
    switch (f.kind) {
    case FontState::Kind::DialogFont:
        // An empty string tells the callers to leave the font out of the line.
        return "";
    case FontState::Kind::System:
        return "system font";
    case FontState::Kind::Font:
        break;
    }
    // %g drops trailing zeros: 8 prints as "8", 7.5 as "7.5".
    std::snprintf(points, sizeof points, "%g", f.points);
    return f.face + " " + points + " pt";
}

std::string controlName(const ControlState& c) {
    return c.name.empty() ? "(no name)" : c.name;
}

// One overload for each Event alternative; std::visit needs every alternative handled with one
// return type, so a new record in Event without an overload here does not compile.
struct ToText {
    std::string operator()(const DialogDumped& e) const {
        // The title line shows size and position; style, exStyle and each control's dialog units
        // go only to the JSON form.
        std::string out = label(e.kName) + inQuotes(e.title) + "  " + std::to_string(e.pixels.w) +
                          "x" + std::to_string(e.pixels.h) + " at " + std::to_string(e.pixels.x) +
                          "," + std::to_string(e.pixels.y) + "\n";
        for (const ControlState& c : e.controls) {
            // Columns of 18 for the name, 6 for the id and 8 for the class; longer values shift
            // the rest of that line.
            std::string line = kIndent + padded(controlName(c), 18) +
                               padded(std::to_string(c.id), 6) + padded(c.className, 8) +
                               inQuotes(c.text);
            std::string font = fontOf(c.font);
            if (!font.empty()) {
                line += "  " + font;
            }
            if (!c.visible) {
                line += "  hidden";
            }
            out += line + "\n";
        }
        return out;
    }
    std::string operator()(const ControlsListed& e) const {
        std::string out;
        bool first = true;
        for (const ControlState& c : e.controls) {
            out += (first ? label(e.kName) : kIndent) + padded(controlName(c), 18) +
                   padded(std::to_string(c.id), 6) + inQuotes(c.text) + "\n";
            first = false;
        }
        // No controls means no dialog, shown as one line rather than nothing.
        return first ? label(e.kName) + "(no dialog)\n" : out;
    }
    std::string operator()(const HelpShown& e) const {
        return label(e.kName) + "commands, one a line:\n" + commandHelpText();
    }
    std::string operator()(const MessageBoxShown& e) const {
        // A fixed label instead of kName ("messagebox"), which, at ten characters, would leave
        // only one space before the text.
        return label("message") + inQuotes(e.text) + "  [" + e.caption + ": " + buttonsOf(e.type) +
               "] answered " + answerOf(e.answer) + "\n";
    }
    std::string operator()(const ProgramLaunched& e) const {
        std::string out = label(e.kName) + devicePath(e.file);
        if (!e.parameters.empty()) {
            out += " " + e.parameters;
        }
        return out + (e.found ? "" : "  (not on the device)") + "\n";
    }
    std::string operator()(const RegistryValueSet& e) const {
        return label("registry") + shortKey(e.key) + "  " + e.name + " = " + valueText(e) + "\n";
    }
    std::string operator()(const FileWritten& e) const {
        std::string text;
        std::string bytes =
            asUtf16Text(e.data, text) ? inQuotes(text) + " (UTF-16LE)" : hexBytes(e.data, 32);
        return label("file") + devicePath(e.file) + "  " + std::to_string(e.data.size()) +
               " bytes at " + std::to_string(e.offset) + ": " + bytes + "\n";
    }
    std::string operator()(const FileDeleted& e) const {
        return label("file") + devicePath(e.file) + "  deleted\n";
    }
    std::string operator()(const FileRenamed& e) const {
        return label("file") + devicePath(e.from) + "  renamed to " + devicePath(e.to) + "\n";
    }
    std::string operator()(const FaultInjected& e) const {
        // A non-empty key means a registry fault; otherwise the file is shown as a device path.
        return label(e.kName) + e.kind + "  " + (e.key.empty() ? devicePath(e.file) : e.key) + "\n";
    }
    std::string operator()(const ScreenshotSaved& e) const {
        return label(e.kName) + e.file + "\n";
    }
    std::string operator()(const DialogEnded& e) const {
        // 1 and 2 are named and negative results mean the dialog could not be made; the number
        // follows in every case.
        std::string how = e.result == 1   ? "OK"
                          : e.result == 2 ? "cancel"
                          : e.result < 0  ? "it could not be made"
                                          : "result";
        return label(e.kName) + "the dialog ended: " + how + " (" + std::to_string(e.result) +
               ")\n";
    }
    std::string operator()(const ScriptError& e) const {
        std::string where;
        if (e.line > 0) {
            where = "line " + std::to_string(e.line);
            if (e.column > 0) {
                where += ", column " + std::to_string(e.column);
            }
            where += ": ";
        }
        return label(e.kName) + where + e.message + "\n";
    }
    std::string operator()(const SaveFailed& e) const {
        return label(e.kName) + e.program + " (pid " + std::to_string(e.pid) + ") at " + e.time +
               ": " + e.cause + "\n";
    }
    std::string operator()(const RunSummary& e) const {
        auto count = [](uint64_t n, const char* one, const char* many) {
            // Only exactly 1 takes the singular, so zero reads "0 values".
            return std::to_string(n) + " " + (n == 1 ? one : many);
        };
        // An empty optional means the dialog never ended; 1 and 2 are named, other results printed
        // as numbers.
        std::string result = !e.result        ? "never ended"
                             : *e.result == 1 ? "OK"
                             : *e.result == 2 ? "cancel"
                                              : std::to_string(*e.result);
        return label(e.kName) + count(e.valuesWritten, "value", "values") + " written, " +
               count(e.programsStarted, "program", "programs") + " started, " +
               count(e.messageBoxes, "message box", "message boxes") + "; dialog " + result +
               "; exit status " + std::to_string(e.status) + "\n";
    }
    std::string operator()(const FrameDrawn& e) const {
        char buffer[96];
        // A negative sinceTapMs marks a frame with no tap, so only the draw time is shown.
        if (e.sinceTapMs >= 0) {
            std::snprintf(buffer, sizeof buffer, "drawn in %.2f ms, %.2f ms after the tap",
                          e.drawMs, e.sinceTapMs);
        } else {
            std::snprintf(buffer, sizeof buffer, "drawn in %.2f ms", e.drawMs);
        }
        return label(e.kName) + buffer + "\n";
    }
};

} // namespace

std::string renderText(const Event& event) {
    // Returns the string of whichever overload of ToText matches the held record.
    return std::visit(ToText{}, event);
}

} // namespace kx
