// A script read whole and checked before its first line runs, so that a
// typing error is found before it can commit anything: every line parsed,
// every control it names looked up among the controls of the program's
// dialogs, every command id and the screenshots a backend can take.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/events.h"
#include "script/script_lines.h"

namespace kx {

// Lines read ahead, handed out again in order: a checked script runs from
// the very lines that were checked.
class StoredLines : public LineSource {
public:
    explicit StoredLines(std::vector<std::string> lines) : m_lines(std::move(lines)) {}
    std::optional<std::string> next() override;
    bool mayWait() const override { return false; }

private:
    std::vector<std::string> m_lines;
    size_t m_next = 0;
};

// Every line of `source` up to its end.
std::vector<std::string> readAllLines(LineSource& source);

// The script's bad lines, each with its line, its column (where the bad
// byte or the bad argument starts) and what is wrong; empty when every line
// can be carried out. `window`: whether the run has a window (screenshots).
std::vector<ScriptError> checkScript(const std::vector<std::string>& lines, bool window);

} // namespace kx
