// Where the lines of a scripted run come from: a file or pipe read as it
// is, or a person at a terminal, who gets a prompt, line editing and a
// history (libedit).
#pragma once

#include <cstdio>
#include <istream>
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

// Lines of a stream, which must outlive the source.
class StreamLines : public LineSource {
public:
    explicit StreamLines(std::istream& in) : m_in(in) {}
    std::optional<std::string> next() override;

private:
    std::istream& m_in;
};

// Lines typed at the terminal of standard input, after `prompt`, which is
// written to `out`.
std::unique_ptr<LineSource> makeTerminalLines(const char* prompt, std::FILE* out);

} // namespace kx
