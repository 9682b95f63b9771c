/*
 * Builds the command and event catalogues once, as function-local statics, and renders them as
 * aligned help text. The event list comes from the alternatives of the Event variant. Each event
 * type's kName, kFields and kMeaning therefore appear in the variant's order, with no second list
 * to keep in step.
 */
#include "common/run_catalogue.h"

#include "common/events.h"
#include "common/timing.h"

namespace kx {

namespace {

// The null pointer only carries the variant's type so that its alternatives can be deduced as a
// pack; it is never read.
template <typename... Records> std::vector<EventInfo> infoOf(std::variant<Records...>*) {
    return {EventInfo{Records::kName, Records::kFields, Records::kMeaning}...};
}

std::string paddedTo(const std::string& text, size_t width) {
    // A text that already fills the width gets two spaces, so the next column never runs into it.
    return text.size() < width ? text + std::string(width - text.size(), ' ') : text + "  ";
}

} // namespace

const std::vector<CommandInfo>& commandCatalogue() {
    static const std::vector<CommandInfo> commands = {
        {"click", "click CONTROL",
         "a tap on a control: an IDC_ name or a numeric id (1028, 0x404)"},
        {"command", "command IDOK|IDCANCEL", "the caption's OK or close button (or a numeric id)"},
        {"tick", "tick [N]",
         "N periods of " + std::to_string(kTickPeriodMs) +
             " ms pass (default 1), with their timer messages"},
        {"dump", "dump", "the dialog's state: title and every control"},
        {"controls", "controls", "the controls' names, ids and texts"},
        {"screenshot", "screenshot FILE.png", "save what the window shows (--window only)"},
        {"help", "help", "this list of commands"},
        {"quit", "quit", "end the input: the dialog is cancelled as at the end of a script"},
    };
    return commands;
}

const std::vector<EventInfo>& eventCatalogue() {
    static const std::vector<EventInfo> events = infoOf(static_cast<Event*>(nullptr));
    return events;
}

std::vector<std::string> commandVerbs() {
    std::vector<std::string> verbs;
    for (const CommandInfo& c : commandCatalogue()) {
        verbs.push_back(c.verb);
    }
    return verbs;
}

std::string commandHelpText() {
    std::string text;
    for (const CommandInfo& c : commandCatalogue()) {
        text += "  " + paddedTo(c.usage, 23) + c.meaning + "\n";
    }
    return text;
}

std::string eventHelpText() {
    std::string text;
    for (const EventInfo& e : eventCatalogue()) {
        // The name column is 13 wide after a two-space indent, so the meaning's 15-space indent
        // lines it up under the brace.
        text += "  " + paddedTo(e.name, 13) + "{" + e.fields + "}\n" + std::string(15, ' ') +
                e.meaning + "\n";
    }
    return text;
}

} // namespace kx
