// Reads the command language of scripted runs, one command a line (the
// commands are listed in common/run_catalogue.cpp):
//   click CONTROL | command IDOK|IDCANCEL|N | tick [N] | dump | controls |
//   screenshot FILE.png | help | quit
// The input is UTF-8 text; a UTF-8 byte-order mark at its start is skipped.
// Blank lines and lines starting with '#' are skipped. Malformed lines come
// back as Invalid commands with a reason (and, for a bad byte or a line too
// long, its column), so the run can report them and go on; input that the
// line source had to cut off (see FileLines) ends with one that ends the
// input.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/timing.h"
#include "script/script_lines.h"

namespace kx {

struct ScriptCommand {
    enum class Kind { Click, Command, Tick, Dump, Controls, Screenshot, Help, Quit, Invalid };
    Kind kind = Kind::Invalid;
    std::string argument; // control, command or file
    uint32_t count = 1;   // tick periods
    int line = 0;
    std::string error; // for Invalid
    int column = 0;    // for Invalid: where the bad byte is (0: the whole line)
    // For Invalid: the rest of the input cannot be read as a script either.
    bool endsInput = false;
};

class ScriptReader {
public:
    explicit ScriptReader(std::unique_ptr<LineSource> lines) : m_lines(std::move(lines)) {}

    // The next command, or nothing at the end of the input.
    std::optional<ScriptCommand> next();
    bool interactive() const { return m_lines->interactive(); }
    bool mayWait() const { return m_lines->mayWait(); }
    void show(const std::string& line) { m_lines->show(line); }
    // The number of the line that the next command comes from, at least.
    int nextLine() const { return m_line + 1; }

    static ScriptCommand parse(const std::string& text, int line);

private:
    std::unique_ptr<LineSource> m_lines;
    int m_line = 0;
};

// Where a line stops being UTF-8 text without control characters (tabs
// aside): the byte offset of the first bad byte, or nothing when it is good.
std::optional<size_t> firstBadByte(const std::string& text);

} // namespace kx
