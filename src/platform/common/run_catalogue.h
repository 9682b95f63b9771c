// The one list of what a scripted run understands and what it reports:
// the commands of the script language and the events of the stream. Help
// texts, the script reader's messages and the documentation come from here.
#pragma once

#include <string>
#include <vector>

namespace kx {

struct CommandInfo {
    const char* verb;    // the first word of the line
    const char* usage;   // as written, with its arguments
    std::string meaning; // one line
};

struct EventInfo {
    const char* name;   // the "event" member of its JSON line
    const char* fields; // its other members
    const char* meaning;
};

const std::vector<CommandInfo>& commandCatalogue();
// Every event the stream can carry, in the order of kx::Event.
const std::vector<EventInfo>& eventCatalogue();

// The verbs, for messages and suggestions.
std::vector<std::string> commandVerbs();
// "  click CONTROL        a tap on ..." one command a line.
std::string commandHelpText();
// "  dump        {title, ...}: the dialog's state" one event a line or two.
std::string eventHelpText();

} // namespace kx
