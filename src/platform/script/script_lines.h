// Where the lines of a scripted run come from: a file or pipe read as it
// is, or a person at a terminal, who gets a prompt, line editing and a
// history (libedit).
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "script/script_file.h"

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

// Lines of an open file, pipe or standard input, read with plain system
// calls in large pieces: no C or C++ stream, whose set-up costs more system
// calls than a short script's whole reading.
//
// The input is bounded, so that endless input (a device that never ends,
// a line that never does) ends the run instead of being read forever: a
// line of more than kMaxLineBytes, or input of more than kMaxInputBytes in
// all, ends the input there (see takeCut).
class FileLines : public LineSource {
public:
    static constexpr size_t kMaxLineBytes = 65536;
    static constexpr size_t kMaxInputBytes = size_t(64) << 20;

    // The lines of `fd`, which must stay open while the source is used.
    explicit FileLines(int fd);
    // The lines of a script file opened for the run, from the bytes that
    // opening it read on.
    explicit FileLines(std::shared_ptr<ScriptFile> script);
    std::optional<std::string> next() override;
    std::optional<Cut> takeCut() override;
    bool mayWait() const override { return !m_regular; }

private:
    // The next byte, or EOF at the end of the input (or when it fails).
    int nextByte();

    std::shared_ptr<ScriptFile> m_script; // kept open while it is read
    int m_fd;
    // A regular file ends where a read comes back short; anything else
    // where a read gives nothing.
    bool m_regular = false;
    std::string m_buffer;
    size_t m_at = 0;
    bool m_atEnd = false; // no more reads
    size_t m_total = 0;
    bool m_ended = false;
    std::optional<Cut> m_cut;
};

// Lines typed at the terminal of standard input, after `prompt`, which is
// written to `out`.
std::unique_ptr<LineSource> makeTerminalLines(const char* prompt, std::FILE* out);

} // namespace kx
