/*
 * Feeds script lines from one of two sources behind LineSource: a terminal session run by libedit,
 * or FileLines, which reads a descriptor in 64 KiB pieces through nextByte and splits them at '\n'
 * in next. FileLines can start from the bytes that opening a ScriptFile already read, so none is
 * read twice. Once a line or the whole input grows past its bound, it stops for good and keeps the
 * part read for takeCut.
 */
#include "script/script_lines.h"

#include <histedit.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <utility>

namespace kx {

namespace {

class TerminalLines : public LineSource {
public:
    TerminalLines(const char* prompt, std::FILE* out) : m_prompt(prompt), m_out(out) {
        m_editor = el_init("kestrix", stdin, out, stderr);
        m_history = history_init();
        HistEvent event;
        history(m_history, &event, H_SETSIZE, 500);
        // Stored so that the static promptOf, which libedit calls with only the EditLine, can
        // reach m_prompt.
        el_set(m_editor, EL_CLIENTDATA, this);
        el_set(m_editor, EL_PROMPT, &TerminalLines::promptOf);
        el_set(m_editor, EL_EDITOR, "emacs");
        el_set(m_editor, EL_HIST, history, m_history);
        el_set(m_editor, EL_SIGNAL, 1);
    }
    ~TerminalLines() override {
        el_end(m_editor);
        history_end(m_history);
    }
    TerminalLines(const TerminalLines&) = delete;
    TerminalLines& operator=(const TerminalLines&) = delete;

    std::optional<std::string> next() override {
        int count = 0;
        const char* text = el_gets(m_editor, &count);
        if (!text || count <= 0) {
            // Ctrl-D leaves the cursor after the prompt: what follows
            // starts on a line of its own.
            std::fputs("\n", m_out);
            std::fflush(m_out);
            return std::nullopt;
        }
        std::string line(text, size_t(count));
        // Strips every trailing '\n' and '\r', so "quit\r\n" comes back as "quit".
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.pop_back();
        }
        // Only lines with something besides spaces and tabs enter the history, so blank entries
        // are never recalled.
        if (line.find_first_not_of(" \t") != std::string::npos) {
            HistEvent event;
            history(m_history, &event, H_ENTER, line.c_str());
        }
        return line;
    }
    bool interactive() const override { return true; }
    void show(const std::string& line) override {
        std::fputs((line + "\n").c_str(), m_out);
        std::fflush(m_out);
    }

private:
    static const char* promptOf(EditLine* editor) {
        void* self = nullptr;
        el_get(editor, EL_CLIENTDATA, &self);
        return static_cast<TerminalLines*>(self)->m_prompt;
    }

    const char* m_prompt;
    std::FILE* m_out;
    EditLine* m_editor = nullptr;
    History* m_history = nullptr;
};

} // namespace

namespace {
// What one read asks for.
constexpr size_t kReadPiece = 64 * 1024;
} // namespace

FileLines::FileLines(int fd) : m_fd(fd) {
    struct stat st;
    m_regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

FileLines::FileLines(std::shared_ptr<ScriptFile> script)
    : m_script(std::move(script)), m_fd(m_script->fd()), m_regular(m_script->regular()),
      m_buffer(m_script->takeReadAhead()), m_atEnd(m_script->readAll()) {}

int FileLines::nextByte() {
    // Refills only once every buffered byte is handed out; the first buffer may be the
    // ScriptFile's read-ahead.
    if (m_at == m_buffer.size()) {
        // Set from readAll when the read-ahead was the whole file, so no read is made at all.
        if (m_atEnd) {
            return EOF;
        }
        // Example: a 100 KiB regular file gives a full 65536-byte read, then a short 36864-byte
        // one that sets m_atEnd, so there is no third read; a pipe ends only on a read of 0.
        m_buffer.resize(kReadPiece);
        m_at = 0;
        ssize_t n;
        do {
            n = ::read(m_fd, m_buffer.data(), m_buffer.size());
        } while (n < 0 && errno == EINTR);
        // On an error or the end the buffer empties, so m_at equals its size again.
        m_buffer.resize(n > 0 ? size_t(n) : 0);
        // A regular file gives all that a read asks for, up to its end.
        m_atEnd = n <= 0 || (m_regular && size_t(n) < kReadPiece);
        if (n <= 0) {
            return EOF;
        }
    }
    // The cast keeps bytes 0x80 to 0xFF positive, so none of them equals EOF.
    return static_cast<unsigned char>(m_buffer[m_at++]);
}

std::optional<std::string> FileLines::next() {
    // After any end, cut or not, later calls give nothing without reading.
    if (m_ended) {
        return std::nullopt;
    }
    std::string line;
    bool any = false;
    for (int c = nextByte(); c != EOF; c = nextByte()) {
        any = true;
        // m_total counts every byte of every line, newlines included; the byte that passes
        // kMaxInputBytes ends the input, and the line so far goes to m_cut instead of being
        // returned.
        if (++m_total > kMaxInputBytes) {
            m_ended = true;
            m_cut = Cut{std::move(line), "the input is longer than " +
                                             std::to_string(kMaxInputBytes >> 20) +
                                             " MiB; the rest was not read"};
            return std::nullopt;
        }
        if (c == '\n') {
            return line;
        }
        // Checked before appending, so a line of exactly kMaxLineBytes followed by '\n' comes back
        // whole; its next byte is appended and then the input is cut.
        if (line.size() == kMaxLineBytes) {
            // Where this line ends cannot be known without reading on,
            // perhaps forever.
            line += char(c);
            m_ended = true;
            m_cut =
                Cut{std::move(line), "the line is longer than " + std::to_string(kMaxLineBytes) +
                                         " bytes; the rest of the input was not read"};
            return std::nullopt;
        }
        line += char(c);
    }
    m_ended = true;
    // Input that ends just after a '\n' gives nothing more, not an empty line; a last line without
    // '\n' is still returned.
    if (!any) {
        return std::nullopt;
    }
    return line;
}

std::optional<LineSource::Cut> FileLines::takeCut() {
    // The cut is given once; later calls give nothing.
    return std::exchange(m_cut, std::nullopt);
}

std::unique_ptr<LineSource> makeTerminalLines(const char* prompt, std::FILE* out) {
    return std::make_unique<TerminalLines>(prompt, out);
}

} // namespace kx
