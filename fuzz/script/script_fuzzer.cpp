// Scripts of scripted runs: the bytes of a script file through the reader,
// then through the script driver that carries them out on the program's
// main dialog (built from the program's own resources) in the headless
// backend, as `kestrix-device run --script` does, with every event rendered
// as the run would print it.
//
// Promises checked:
//  * every line that is neither blank nor a comment gives one command, with
//    its line number, in order; a refused line says why (and where, within
//    the line);
//  * an accepted command written out again reads as the same command;
//  * the driver reports an error for a line exactly when the run counts as
//    failed, each naming a line of the script;
//  * every event renders as one line of JSON that parses, and as text.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/event_sink.h"
#include "fuzz_check.h"
#include "scratch_device.h"
#include "text_lines.h"
#include "windowing/backend/backend.h"
#include "windowing/backend/headless_backend.h"
#include "windowing/dialog_builder.h"
#include "script/script_driver.h"
#include "script/script_reader.h"
#include "windowing/window_manager.h"

namespace {

using kx::ScriptCommand;
using Kind = ScriptCommand::Kind;

constexpr UINT kMainDialog = 102;

// Renders every event both ways and keeps the lines that errors name.
class CheckingSink : public kx::EventSink {
public:
    std::vector<int> errorLines;

    void report(const kx::Event& event) override {
        const std::string json = kx::renderJson(event);
        FUZZ_CHECK(!json.empty() && json.back() == '\n' && json.find('\n') == json.size() - 1,
                   "an event is not one line of JSON: " + json);
        FUZZ_CHECK(nlohmann::json::accept(json), "an event is not JSON: " + json);
        const std::string text = kx::renderText(event);
        FUZZ_CHECK(!text.empty() && text.back() == '\n');
        if (const auto* error = std::get_if<kx::ScriptError>(&event)) {
            errorLines.push_back(error->line);
        }
    }
};

// The command as a script line, in its plainest spelling.
std::string lineFor(const ScriptCommand& c) {
    switch (c.kind) {
    case Kind::Click:
        return "click " + c.argument;
    case Kind::Command:
        return "command " + c.argument;
    case Kind::Tick:
        return "tick " + std::to_string(c.count);
    case Kind::Dump:
        return "dump";
    case Kind::Controls:
        return "controls";
    case Kind::Screenshot:
        return "screenshot " + c.argument;
    case Kind::Help:
        return "help";
    case Kind::Quit:
        return "quit";
    default:
        return "";
    }
}

int lineCount(const std::string& text) {
    int lines = 1;
    for (char c : text) {
        lines += c == '\n';
    }
    return lines;
}

// Reads the whole script and checks each command; returns how many lines
// the reader gave commands for.
void checkReader(const std::string& script) {
    kx::ScriptReader reader(kxtest::textLines(script));
    const int lines = lineCount(script);
    int previous = 0;
    while (std::optional<ScriptCommand> c = reader.next()) {
        FUZZ_CHECK(c->line > previous && c->line <= lines, "line " + std::to_string(c->line));
        previous = c->line;
        if (c->kind == Kind::Invalid) {
            FUZZ_CHECK(!c->error.empty() && c->column >= 0);
            if (c->endsInput) {
                return;
            }
            continue;
        }
        FUZZ_CHECK(!kx::firstBadByte(c->argument), "a bad byte got through: " + c->argument);
        if (c->kind == Kind::Click || c->kind == Kind::Command) {
            FUZZ_CHECK(!c->argument.empty() &&
                       c->argument.find_first_of(" \t") == std::string::npos);
        }
        if (c->kind == Kind::Tick) {
            FUZZ_CHECK(c->count >= 1 && c->count <= kx::kMaxTicks);
        }
        const ScriptCommand again = kx::ScriptReader::parse(lineFor(*c), c->line);
        FUZZ_CHECK(again.kind == c->kind && again.argument == c->argument &&
                       again.count == c->count,
                   "\"" + lineFor(*c) + "\" reads as another command");
    }
}

void checkDriver(const std::string& script, CheckingSink& sink) {
    sink.errorLines.clear();
    kx::setBackend(nullptr);
    kx::WindowManager::instance().reset();
    auto owned = std::make_unique<kx::ScriptDriver>(kxtest::textLines(script), 0);
    kx::ScriptDriver* driver = owned.get();
    kx::WindowManager::instance().setInputSource(std::move(owned));
    kx::setBackend(std::make_unique<kx::HeadlessBackend>());

    HWND dialog = kx::createDialogFromResource(kMainDialog, nullptr);
    FUZZ_CHECK(dialog != nullptr, "the program's dialog cannot be built");
    kx::WindowManager::instance().runModal(dialog);
    driver->finish();
    DestroyWindow(dialog);

    FUZZ_CHECK(driver->failed() == !sink.errorLines.empty(),
               std::to_string(sink.errorLines.size()) + " errors");
    const int lines = lineCount(script);
    for (int line : sink.errorLines) {
        FUZZ_CHECK(line >= 1 && line <= lines, "an error names line " + std::to_string(line));
    }
    kx::WindowManager::instance().setInputSource(nullptr);
    kx::setBackend(nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The dialog's font cache goes to a scratch device, not the user's.
    static kxfuzz::ScratchDevice device;
    static CheckingSink* sink = [] {
        auto owned = std::make_unique<CheckingSink>();
        CheckingSink* raw = owned.get();
        kx::setEventSink(std::move(owned));
        return raw;
    }();
    const std::string script(reinterpret_cast<const char*>(data), size);
    checkReader(script);
    checkDriver(script, *sink);
    return 0;
}
