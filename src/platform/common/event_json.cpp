// The JSON rendering of events: one object a line, "event" first, members
// in a fixed order. People's scripts read these names; keep them.
//
// An event is written member by member rather than built as a document and
// then serialised: a dump holds dozens of controls, and building it as a
// tree cost more than the rest of a headless start. Strings and fractional
// numbers are still rendered by nlohmann/json, so escaping, the replacement
// of bad UTF-8 and the form of numbers are the library's.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "common/event_sink.h"
#include "common/run_catalogue.h"
#include "common/utf.h"

namespace kx {

namespace {

using Json = nlohmann::json;

// One line of JSON, written in order. Commas are placed by the writer: a
// member or an array element after another gets one.
class JsonLine {
public:
    JsonLine& open() { return begin('{'); }
    JsonLine& close() { return end('}'); }
    JsonLine& openArray() { return begin('['); }
    JsonLine& closeArray() { return end(']'); }

    // A member's name; its value follows. Names are plain ASCII words.
    JsonLine& key(std::string_view name) {
        separate();
        m_out += '"';
        m_out += name;
        m_out += "\":";
        m_needsComma = false;
        return *this;
    }
    JsonLine& text(const std::string& value) {
        separate();
        // Most texts are printable ASCII without a quote or a backslash,
        // which JSON takes as they are; any other goes through the library.
        if (std::all_of(value.begin(), value.end(),
                        [](char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; })) {
            m_out += '"';
            m_out += value;
            m_out += '"';
        } else {
            m_out += Json(value).dump(-1, ' ', false, Json::error_handler_t::replace);
        }
        m_needsComma = true;
        return *this;
    }
    JsonLine& textOrNull(const std::string& value) { return value.empty() ? null() : text(value); }
    template <typename Integer> JsonLine& integer(Integer value) {
        separate();
        char digits[24];
        auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        m_out.append(digits, end);
        m_needsComma = true;
        return *this;
    }
    // A fraction in the library's shortest form (a whole one keeps ".0").
    JsonLine& fraction(double value) {
        separate();
        m_out += Json(value).dump();
        m_needsComma = true;
        return *this;
    }
    // A whole number without a fraction, any other as a fraction.
    JsonLine& number(double value) {
        double whole = 0;
        if (std::modf(value, &whole) == 0.0 && std::fabs(whole) < 1e15) {
            return integer(int64_t(whole));
        }
        return fraction(value);
    }
    JsonLine& boolean(bool value) { return literal(value ? "true" : "false"); }
    JsonLine& null() { return literal("null"); }
    JsonLine& rect(const PixelRect& r) {
        return openArray().integer(r.x).integer(r.y).integer(r.w).integer(r.h).closeArray();
    }

    std::string finish() {
        m_out += '\n';
        return std::move(m_out);
    }

private:
    void separate() {
        if (m_needsComma) {
            m_out += ',';
        }
    }
    JsonLine& begin(char bracket) {
        separate();
        m_out += bracket;
        m_needsComma = false;
        return *this;
    }
    JsonLine& end(char bracket) {
        m_out += bracket;
        m_needsComma = true;
        return *this;
    }
    JsonLine& literal(const char* word) {
        separate();
        m_out += word;
        m_needsComma = true;
        return *this;
    }

    std::string m_out;
    bool m_needsComma = false;
};

void writeFont(JsonLine& out, const FontState& f) {
    switch (f.kind) {
    case FontState::Kind::DialogFont:
        out.null();
        return;
    case FontState::Kind::System:
        out.text("system");
        return;
    case FontState::Kind::Font:
        break;
    }
    out.open().key("face").text(f.face).key("points").number(f.points);
    out.key("height").integer(f.height).close();
}

std::string hex(const std::vector<uint8_t>& data) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(data.size() * 2);
    for (uint8_t b : data) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// The text of a text value: UTF-16LE code units up to the first zero one.
std::string textOfValue(const std::vector<uint8_t>& data) {
    std::u16string text;
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
        char16_t unit = char16_t(data[i] | (data[i + 1] << 8));
        if (unit == 0) {
            break;
        }
        text += unit;
    }
    return toUtf8(text);
}

bool isTextType(uint32_t type) {
    return type == 1 || type == 2; // REG_SZ, REG_EXPAND_SZ
}

// Writes each event's members after its "event" member.
struct Members {
    JsonLine& out;

    void operator()(const DialogDumped& e) const {
        out.key("title").text(e.title).key("style").integer(e.style);
        out.key("exstyle").integer(e.exStyle).key("controls").openArray();
        for (const ControlState& c : e.controls) {
            out.open().key("id").integer(c.id).key("name").textOrNull(c.name);
            out.key("class").text(c.className).key("text").text(c.text);
            out.key("style").integer(c.style).key("rect").rect(c.units).key("font");
            writeFont(out, c.font);
            out.key("visible").boolean(c.visible).key("pixels").rect(c.pixels).close();
        }
        out.closeArray().key("pixels").rect(e.pixels);
    }
    void operator()(const ControlsListed& e) const {
        out.key("controls").openArray();
        for (const ControlState& c : e.controls) {
            out.open().key("id").integer(c.id).key("name").textOrNull(c.name);
            out.key("text").text(c.text).close();
        }
        out.closeArray();
    }
    void operator()(const HelpShown&) const {
        out.key("commands").openArray();
        for (const CommandInfo& c : commandCatalogue()) {
            out.open().key("usage").text(c.usage).key("meaning").text(c.meaning).close();
        }
        out.closeArray();
    }
    void operator()(const MessageBoxShown& e) const {
        out.key("caption").text(e.caption).key("text").text(e.text);
        out.key("type").integer(e.type).key("answer").integer(e.answer);
    }
    void operator()(const ProgramLaunched& e) const {
        out.key("file").text(e.file).key("parameters").text(e.parameters);
        out.key("found").boolean(e.found);
    }
    void operator()(const RegistryValueSet& e) const {
        out.key("key").text(e.key).key("value").text(e.name).key("type").integer(e.type);
        out.key("size").integer(e.data.size()).key("data").text(hex(e.data));
        if (isTextType(e.type)) {
            out.key("text").text(textOfValue(e.data));
        }
    }
    void operator()(const FileWritten& e) const {
        out.key("file").text(e.file).key("offset").integer(e.offset);
        out.key("size").integer(e.data.size()).key("data").text(hex(e.data));
    }
    void operator()(const FileDeleted& e) const { out.key("file").text(e.file); }
    void operator()(const FileRenamed& e) const {
        out.key("from").text(e.from).key("to").text(e.to);
    }
    void operator()(const FaultInjected& e) const {
        out.key("kind").text(e.kind);
        if (!e.key.empty()) {
            out.key("key").text(e.key);
        } else {
            out.key("file").text(e.file);
        }
    }
    void operator()(const ScreenshotSaved& e) const { out.key("file").text(e.file); }
    void operator()(const DialogEnded& e) const { out.key("result").integer(e.result); }
    void operator()(const ScriptError& e) const {
        out.key("line").integer(e.line);
        if (e.column > 0) {
            out.key("column").integer(e.column);
        }
        out.key("message").text(e.message);
    }
    void operator()(const SaveFailed& e) const {
        out.key("program").text(e.program).key("pid").integer(e.pid);
        out.key("time").text(e.time).key("cause").text(e.cause);
    }
    void operator()(const RunSummary& e) const {
        out.key("values_written").integer(e.valuesWritten);
        out.key("programs_started").integer(e.programsStarted);
        out.key("message_boxes").integer(e.messageBoxes).key("result");
        if (e.result) {
            out.integer(*e.result);
        } else {
            out.null();
        }
        out.key("status").integer(e.status);
    }
    void operator()(const FrameDrawn& e) const {
        out.key("drawMs").fraction(e.drawMs);
        if (e.sinceTapMs >= 0) {
            out.key("sinceTapMs").fraction(e.sinceTapMs);
        }
    }
};

} // namespace

std::string renderJson(const Event& event) {
    JsonLine out;
    out.open().key("event").text(std::visit([](const auto& e) { return e.kName; }, event));
    std::visit(Members{out}, event);
    return out.close().finish();
}

} // namespace kx
