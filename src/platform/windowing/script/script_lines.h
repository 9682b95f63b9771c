// Where the lines of a scripted run come from: a file or pipe read as it
// is, or a person at a terminal, who gets a prompt, line editing and a
// history (libedit).
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace kx {

class LineSource {
public:
    virtual ~LineSource() = default;
    // The next line without its line end; nothing at the end of the input.
    virtual std::optional<std::string> next() = 0;
    // Whether a person types the lines (then the end of the run must not
    // wait for more of them).
    virtual bool interactive() const { return false; }
};

// Lines of an open C stream (a file, a pipe, standard input), which must
// stay open while the source is used. C streams, not C++ ones: a headless
// run uses none of the latter, whose first use sets up a locale.
class FileLines : public LineSource {
public:
    explicit FileLines(std::FILE* in) : m_in(in) {}
    std::optional<std::string> next() override;

private:
    std::FILE* m_in;
};

// Lines typed at the terminal of standard input, after `prompt`, which is
// written to `out`.
std::unique_ptr<LineSource> makeTerminalLines(const char* prompt, std::FILE* out);

} // namespace kx
