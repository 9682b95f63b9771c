// The JSON rendering of events: one object a line, "event" first, members
// in a fixed order. People's scripts read these names; keep them.
#include <nlohmann/json.hpp>

#include <cmath>

#include "common/event_sink.h"
#include "common/run_catalogue.h"
#include "common/utf.h"

namespace kx {

namespace {

using Json = nlohmann::ordered_json;

Json rect(const PixelRect& r) {
    return Json::array({r.x, r.y, r.w, r.h});
}

Json number(double value) {
    double whole = 0;
    if (std::modf(value, &whole) == 0.0 && std::fabs(whole) < 1e15) {
        return int64_t(whole);
    }
    return value;
}

Json font(const FontState& f) {
    switch (f.kind) {
    case FontState::Kind::DialogFont:
        return nullptr;
    case FontState::Kind::System:
        return "system";
    case FontState::Kind::Font:
        break;
    }
    return {{"face", f.face}, {"points", number(f.points)}, {"height", f.height}};
}

Json nameOrNull(const std::string& name) {
    return name.empty() ? Json(nullptr) : Json(name);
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

struct ToJson {
    Json operator()(const DialogDumped& e) const {
        Json controls = Json::array();
        for (const ControlState& c : e.controls) {
            controls.push_back({{"id", c.id},
                                {"name", nameOrNull(c.name)},
                                {"class", c.className},
                                {"text", c.text},
                                {"style", c.style},
                                {"rect", rect(c.units)},
                                {"font", font(c.font)},
                                {"visible", c.visible},
                                {"pixels", rect(c.pixels)}});
        }
        return {{"event", e.kName},     {"title", e.title},     {"style", e.style},
                {"exstyle", e.exStyle}, {"controls", controls}, {"pixels", rect(e.pixels)}};
    }
    Json operator()(const ControlsListed& e) const {
        Json controls = Json::array();
        for (const ControlState& c : e.controls) {
            controls.push_back({{"id", c.id}, {"name", nameOrNull(c.name)}, {"text", c.text}});
        }
        return {{"event", e.kName}, {"controls", controls}};
    }
    Json operator()(const HelpShown& e) const {
        Json commands = Json::array();
        for (const CommandInfo& c : commandCatalogue()) {
            commands.push_back({{"usage", c.usage}, {"meaning", c.meaning}});
        }
        return {{"event", e.kName}, {"commands", commands}};
    }
    Json operator()(const MessageBoxShown& e) const {
        return {{"event", e.kName},
                {"caption", e.caption},
                {"text", e.text},
                {"type", e.type},
                {"answer", e.answer}};
    }
    Json operator()(const ProgramLaunched& e) const {
        return {
            {"event", e.kName}, {"file", e.file}, {"parameters", e.parameters}, {"found", e.found}};
    }
    Json operator()(const RegistryValueSet& e) const {
        Json j = {{"event", e.kName}, {"key", e.key},          {"value", e.name},
                  {"type", e.type},   {"size", e.data.size()}, {"data", hex(e.data)}};
        if (isTextType(e.type)) {
            j["text"] = textOfValue(e.data);
        }
        return j;
    }
    Json operator()(const FileWritten& e) const {
        return {{"event", e.kName},
                {"file", e.file},
                {"offset", e.offset},
                {"size", e.data.size()},
                {"data", hex(e.data)}};
    }
    Json operator()(const FileDeleted& e) const { return {{"event", e.kName}, {"file", e.file}}; }
    Json operator()(const FileRenamed& e) const {
        return {{"event", e.kName}, {"from", e.from}, {"to", e.to}};
    }
    Json operator()(const FaultInjected& e) const {
        if (!e.key.empty()) {
            return {{"event", e.kName}, {"kind", e.kind}, {"key", e.key}};
        }
        return {{"event", e.kName}, {"kind", e.kind}, {"file", e.file}};
    }
    Json operator()(const ScreenshotSaved& e) const {
        return {{"event", e.kName}, {"file", e.file}};
    }
    Json operator()(const DialogEnded& e) const {
        return {{"event", e.kName}, {"result", e.result}};
    }
    Json operator()(const ScriptError& e) const {
        Json j = {{"event", e.kName}, {"line", e.line}};
        if (e.column > 0) {
            j["column"] = e.column;
        }
        j["message"] = e.message;
        return j;
    }
    Json operator()(const FrameDrawn& e) const {
        Json j = {{"event", e.kName}, {"drawMs", e.drawMs}};
        if (e.sinceTapMs >= 0) {
            j["sinceTapMs"] = e.sinceTapMs;
        }
        return j;
    }
};

} // namespace

std::string renderJson(const Event& event) {
    Json j = std::visit(ToJson{}, event);
    return j.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

} // namespace kx
