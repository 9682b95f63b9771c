/*
 * Checks a whole script before it runs: the lines are parsed again by a ScriptReader, and each
 * command is tested. Invalid lines get the reader's error, clicks are checked against the controls
 * of every dialog, commands go through commandId, and screenshots are checked against the window
 * flag. StoredLines hands the vector out in order, and readAllLines fills one from any source.
 * Checking stops at quit, or at an invalid line that ends the input.
 */
#include "script/script_check.h"

#include <algorithm>

#include "common/near_miss.h"
#include "script/control_names.h"
#include "script/script_actions.h"
#include "script/script_reader.h"

namespace kx {

namespace {

// Characters before the second word of the line, plus one.
int argumentColumn(const std::string& text) {
    // Counts UTF-8 characters, not bytes, up to the second word: "click  IDC_SAVE" gives 8.
    constexpr const char* kBlanks = " \t";
    size_t verb = text.find_first_not_of(kBlanks);
    size_t gap = verb == std::string::npos ? verb : text.find_first_of(kBlanks, verb);
    size_t argument = gap == std::string::npos ? gap : text.find_first_not_of(kBlanks, gap);
    if (argument == std::string::npos) {
        // With no second word, the verb's column (in bytes), or 1 for a blank line.
        return verb == std::string::npos ? 1 : int(verb) + 1;
    }
    int column = 1;
    for (size_t i = 0; i < argument; ++i) {
        // Only bytes that are not continuation bytes (10xxxxxx) start a character.
        column += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    }
    return column;
}

int verbColumn(const std::string& text) {
    size_t verb = text.find_first_not_of(" \t");
    return verb == std::string::npos ? 1 : int(verb) + 1;
}

} // namespace

std::optional<std::string> StoredLines::next() {
    // Once every line is handed out, each later call gives nothing.
    if (m_next >= m_lines.size()) {
        return std::nullopt;
    }
    return m_lines[m_next++];
}

std::vector<std::string> readAllLines(LineSource& source) {
    std::vector<std::string> lines;
    while (std::optional<std::string> line = source.next()) {
        lines.push_back(std::move(*line));
    }
    return lines;
}

std::vector<ScriptError> checkScript(const std::vector<std::string>& lines, bool window) {
    // The dialog's controls are read from its template at the first line
    // that names one: most scripts of one line name none.
    std::optional<std::vector<int>> ids;
    std::vector<ScriptError> errors;
    ScriptReader reader(std::make_unique<StoredLines>(lines));
    while (std::optional<ScriptCommand> command = reader.next()) {
        // command->line is 1-based, so it indexes lines after subtracting one.
        const std::string& text = lines[size_t(command->line - 1)];
        using Kind = ScriptCommand::Kind;
        switch (command->kind) {
        case Kind::Invalid:
            // The reader's column when it gives one, else where the verb starts.
            errors.push_back({command->line,
                              command->column > 0 ? command->column : verbColumn(text),
                              command->error});
            if (command->endsInput) {
                return errors;
            }
            break;
        case Kind::Click: {
            std::optional<int> id = controlIdFromText(command->argument);
            // Read once, on the first click, from every dialog the program carries, so a control
            // of any of them passes.
            if (!ids) {
                ids = dialogControlIds();
            }
            if (id && std::find(ids->begin(), ids->end(), *id) != ids->end()) {
                break;
            }
            // As in findControl, a number gets a plain message and anything else a suggestion,
            // here among the names of every dialog.
            std::string message = id && command->argument.rfind("IDC_", 0) != 0
                                      ? "the dialog has no control " + command->argument
                                      : command->argument + ": no such control" +
                                            didYouMean(command->argument, dialogControlNames());
            errors.push_back({command->line, argumentColumn(text), message});
            break;
        }
        case Kind::Command: {
            if (Result<int> id = commandId(command->argument); !id) {
                errors.push_back({command->line, argumentColumn(text), id.error()});
            }
            break;
        }
        case Kind::Screenshot:
            if (!window) {
                errors.push_back({command->line, verbColumn(text),
                                  "screenshot needs the window backend (kestrix-device run "
                                  "--window)"});
            }
            break;
        case Kind::Quit:
            return errors; // nothing after it is read
        // Other kinds need nothing looked up before the run.
        default:
            break;
        }
    }
    return errors;
}

} // namespace kx
