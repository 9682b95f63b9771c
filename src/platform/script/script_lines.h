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
    // Whether reading a line may wait for a writer (a pipe, a terminal),
    // rather than only for the storage (a regular file).
    virtual bool mayWait() const { return true; }
    // Shows a line to the person who types the lines, above the next
    // prompt; nothing for other sources.
    virtual void show(const std::string&) {}
    // Why the input ended before its end, once, after next() gave nothing:
    // what was read of the line that could not be read whole, and why; or
    // nothing when the input simply ended.
    struct Cut {
        std::string partial;
        std::string reason;
    };
    virtual std::optional<Cut> takeCut() { return std::nullopt; }
};

// Lines of an open C stream (a file, a pipe, standard input), which must
// stay open while the source is used. C streams, not C++ ones: a headless
// run uses none of the latter, whose first use sets up a locale.
//
// The input is bounded, so that endless input (a device that never ends,
// a line that never does) ends the run instead of being read forever: a
// line of more than kMaxLineBytes, or input of more than kMaxInputBytes in
// all, ends the input there (see takeCut).
class FileLines : public LineSource {
public:
    static constexpr size_t kMaxLineBytes = 65536;
    static constexpr size_t kMaxInputBytes = size_t(64) << 20;

    explicit FileLines(std::FILE* in);
    std::optional<std::string> next() override;
    std::optional<Cut> takeCut() override;
    bool mayWait() const override { return m_mayWait; }

private:
    std::FILE* m_in;
    bool m_mayWait = true;
    size_t m_total = 0;
    bool m_ended = false;
    std::optional<Cut> m_cut;
};

// Lines typed at the terminal of standard input, after `prompt`, which is
// written to `out`.
std::unique_ptr<LineSource> makeTerminalLines(const char* prompt, std::FILE* out);

} // namespace kx
