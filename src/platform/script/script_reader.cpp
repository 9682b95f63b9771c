/*
 * Turns the lines of a LineSource into ScriptCommand values. next skips a UTF-8 byte-order mark on
 * the first line, stops on a UTF-16 one, drops a trailing '\r', skips blank and '#' lines and
 * passes the rest to parse. When the source ends with a cut, the partial line is parsed too and
 * becomes a last Invalid command that ends the input. parse checks the bytes with firstBadByte,
 * then the length, then splits the line into words and matches the verb; anything else comes back
 * Invalid with a reason, and a column for a bad byte or an overlong line.
 */
#include "script/script_reader.h"

#include <cstdio>
#include <vector>

#include "common/near_miss.h"
#include "common/run_catalogue.h"

namespace kx {

namespace {

// Compared with the line's size in bytes.
constexpr size_t kMaxLineLength = 4096;

// The words of a line, split at runs of blanks (space, tab and the other
// white-space characters of the C locale).
std::vector<std::string> words(const std::string& text) {
    constexpr const char* kBlanks = " \t\n\v\f\r";
    std::vector<std::string> out;
    size_t start = text.find_first_not_of(kBlanks);
    while (start != std::string::npos) {
        size_t end = text.find_first_of(kBlanks, start);
        // When no blank follows, npos is passed as the count, so the word runs to the end of the
        // text.
        out.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        start = end == std::string::npos ? end : text.find_first_not_of(kBlanks, end);
    }
    return out;
}

bool parseCount(const std::string& text, uint32_t& out) {
    // At most 7 digits, so value * 10 cannot overflow; leading zeros pass ("0005" gives 5), while
    // a sign or any other character fails.
    if (text.empty() || text.size() > 7) {
        return false;
    }
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + uint32_t(c - '0');
    }
    // A count of 0 is refused, as is one beyond kMaxTicks; out is written only on success.
    if (value == 0 || value > kMaxTicks) {
        return false;
    }
    out = value;
    return true;
}

std::string verbList() {
    std::string out;
    for (const std::string& verb : commandVerbs()) {
        out += (out.empty() ? "" : ", ") + verb;
    }
    return out;
}

// The length of the UTF-8 sequence that starts with `lead`; 0 when no
// sequence starts with it.
size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) {
        return 1;
    }
    // 0xC0 and 0xC1 could only start overlong forms, 0xF5 and above only values beyond U+10FFFF,
    // and 0x80 to 0xBF are continuation bytes, so all of these give 0.
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 0;
}

bool validSequence(const std::string& text, size_t at, size_t length) {
    // A sequence cut short by the end of the text is bad.
    if (at + length > text.size()) {
        return false;
    }
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return false;
        }
    }
    // No overlong forms, surrogates or values beyond U+10FFFF.
    if (length == 3) {
        // E0 followed by a byte below A0 is overlong; ED followed by A0 or more encodes a
        // surrogate. Likewise F0 below 90 is overlong and F4 at 90 or more passes U+10FFFF.
        return !(byte(0) == 0xE0 && byte(1) < 0xA0) && !(byte(0) == 0xED && byte(1) >= 0xA0);
    }
    if (length == 4) {
        return !(byte(0) == 0xF0 && byte(1) < 0x90) && !(byte(0) == 0xF4 && byte(1) >= 0x90);
    }
    return true;
}

// Characters (not bytes) before `offset`, plus one: the column a person counts.
int columnOf(const std::string& text, size_t offset) {
    int column = 1;
    for (size_t i = 0; i < offset; ++i) {
        // Counts each byte that is not a continuation byte; for "éx" (C3 A9 78) and offset 2, only
        // C3 counts, giving column 2, the x.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            ++column;
        }
    }
    return column;
}

} // namespace

std::optional<size_t> firstBadByte(const std::string& text) {
    for (size_t at = 0; at < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[at]);
        // Tested before the UTF-8 check, so a NUL or DEL is reported as a control character.
        if ((c < 0x20 && c != '\t') || c == 0x7F) {
            return at;
        }
        size_t length = sequenceLength(c);
        if (length == 0 || !validSequence(text, at, length)) {
            return at;
        }
        at += length;
    }
    return std::nullopt;
}

ScriptCommand ScriptReader::parse(const std::string& text, int line) {
    ScriptCommand cmd;
    cmd.line = line;
    auto invalid = [&](std::string why) {
        cmd.kind = ScriptCommand::Kind::Invalid;
        cmd.error = std::move(why);
        return cmd;
    };
    // The byte check comes first, so a bad byte gets its own column even on a line that is also
    // too long.
    if (std::optional<size_t> bad = firstBadByte(text)) {
        unsigned char c = static_cast<unsigned char>(text[*bad]);
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", c);
        cmd.column = columnOf(text, *bad);
        // A NUL is named because UTF-16 text of plain ASCII characters has a zero byte in every
        // pair.
        return invalid(
            c < 0x20 || c == 0x7F
                ? std::string("control character ") + hex +
                      (c == 0 ? " (a NUL byte: is the script UTF-16? save it as UTF-8)" : "")
                : std::string("byte ") + hex + " is not UTF-8 text (save the script as UTF-8)");
    }
    if (text.size() > kMaxLineLength) {
        // The column of the first byte past the limit, counted in characters.
        cmd.column = columnOf(text, kMaxLineLength);
        return invalid("line is longer than 4096 characters");
    }
    std::vector<std::string> w = words(text);
    // Reached only by a line of blanks passed straight to parse, such as a blank cut-off line.
    if (w.empty()) {
        return invalid("empty command");
    }
    const std::string& verb = w[0];
    if (verb == "click" || verb == "command") {
        if (w.size() != 2) {
            return invalid(verb + " takes one argument: " +
                           (verb == "click" ? "a control name or id" : "IDOK, IDCANCEL or an id"));
        }
        cmd.kind = verb == "click" ? ScriptCommand::Kind::Click : ScriptCommand::Kind::Command;
        cmd.argument = w[1];
        return cmd;
    }
    if (verb == "tick") {
        if (w.size() > 2) {
            return invalid("tick takes at most one argument: the number of periods");
        }
        cmd.kind = ScriptCommand::Kind::Tick;
        // Without an argument the count stays at its default of 1.
        if (w.size() == 2 && !parseCount(w[1], cmd.count)) {
            return invalid("tick count must be a whole number from 1 to 1000000, not '" + w[1] +
                           "'");
        }
        return cmd;
    }
    struct Bare {
        const char* verb;
        ScriptCommand::Kind kind;
    };
    for (const Bare& bare :
         {Bare{"dump", ScriptCommand::Kind::Dump}, Bare{"controls", ScriptCommand::Kind::Controls},
          Bare{"help", ScriptCommand::Kind::Help}, Bare{"quit", ScriptCommand::Kind::Quit}}) {
        if (verb == bare.verb) {
            if (w.size() != 1) {
                return invalid(verb + " takes no argument");
            }
            cmd.kind = bare.kind;
            return cmd;
        }
    }
    if (verb == "screenshot") {
        // The file name is the rest of the line, so it may contain blanks.
        std::string rest = text.substr(text.find("screenshot") + 10);
        size_t first = rest.find_first_not_of(" \t");
        size_t last = rest.find_last_not_of(" \t\r");
        // When first is found, last is too, so the substring below is never negative.
        if (first == std::string::npos) {
            return invalid("screenshot takes a file name");
        }
        cmd.kind = ScriptCommand::Kind::Screenshot;
        cmd.argument = rest.substr(first, last - first + 1);
        return cmd;
    }
    std::string suggestion = didYouMean(verb, commandVerbs());
    // didYouMean's text is appended as it is; when it is empty, the full list of verbs is given
    // instead.
    return invalid(
        "unknown command '" + verb + "'" +
        (suggestion.empty() ? " (the commands: " + verbList() + "; see help)" : suggestion));
}

std::optional<ScriptCommand> ScriptReader::next() {
    while (std::optional<std::string> read = m_lines->next()) {
        std::string text = std::move(*read);
        ++m_line;
        // A byte-order mark counts only at the very start of the input.
        if (m_line == 1) {
            if (text.rfind("\xEF\xBB\xBF", 0) == 0) {
                text.erase(0, 3); // a UTF-8 byte-order mark
            } else if (text.rfind("\xFF\xFE", 0) == 0 || text.rfind("\xFE\xFF", 0) == 0) {
                ScriptCommand cmd;
                cmd.line = 1;
                cmd.column = 1;
                cmd.error = "the script is UTF-16 text (it starts with a UTF-16 byte-order mark); "
                            "save it as UTF-8";
                cmd.endsInput = true;
                return cmd;
            }
        }
        // Drops one '\r', so a script with CRLF line ends reads like one with LF.
        if (!text.empty() && text.back() == '\r') {
            text.pop_back();
        }
        size_t first = text.find_first_not_of(" \t");
        // Only a '#' as the first non-blank makes a comment; "click a # b" is three words and
        // fails as click.
        if (first == std::string::npos || text[first] == '#') {
            continue;
        }
        return parse(text, m_line);
    }
    if (std::optional<LineSource::Cut> cut = m_lines->takeCut()) {
        // The line that could not be read whole: its own fault when it has
        // one, and the reason the input ended in any case.
        ScriptCommand cmd = parse(cut->partial, ++m_line);
        // A non-blank partial line that parses as Invalid keeps its own error and column, followed
        // by the reason; otherwise, even when it parses as a valid command, it becomes Invalid
        // with only the reason at column 0.
        bool ownFault = cmd.kind == ScriptCommand::Kind::Invalid &&
                        cut->partial.find_first_not_of(" \t") != std::string::npos;
        cmd.kind = ScriptCommand::Kind::Invalid;
        cmd.error = ownFault ? cmd.error + "; " + cut->reason : cut->reason;
        cmd.column = ownFault ? cmd.column : 0;
        cmd.endsInput = true;
        return cmd;
    }
    // Nothing after an input that ended without a cut.
    return std::nullopt;
}

} // namespace kx
