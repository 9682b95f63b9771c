/*
 * Turns the bytes of a registry file into RegistryChange records, one per call. A source fills 64
 * KiB pieces, RegFileDecoder turns each into UTF-16 text, nextLine cuts that text into lines
 * checked for length and NUL, and next classifies each line as the header, a key line or a value
 * line; hex data may run over several lines. Only the current piece, the text not yet split and
 * the current line are held. After the first fault the parser reads on to the end for a fault of
 * higher rank, and from then on every call returns the kept fault. RegFileReader forwards to the
 * Parser it owns, and parseRegFile runs one over bytes already in memory.
 */
#include "registry/reg_file_reader.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "common/utf.h"
#include "registry/key_path.h"

namespace kx {

namespace {

// Both headers are compared exactly, case included, after blanks are trimmed from the first line.
constexpr std::u16string_view kVersion5Header = u"Windows Registry Editor Version 5.00";
constexpr std::u16string_view kRegedit4Header = u"REGEDIT4";
constexpr char kHeaders[] = "\"Windows Registry Editor Version 5.00\" or \"REGEDIT4\"";

// How much of the file is read at a time.
constexpr size_t kRegFilePiece = size_t(64) << 10;

// Only space and tab count as blanks; a line break never reaches m_line.
bool isBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

size_t skipBlanks(std::u16string_view s, size_t pos) {
    while (pos < s.size() && isBlank(s[pos])) {
        ++pos;
    }
    return pos;
}

bool onlyBlanksFrom(std::u16string_view s, size_t pos) {
    return skipBlanks(s, pos) == s.size();
}

// Lets dword: and hex be written in any case, such as DWORD: or HEX(2):.
bool startsWithNoCase(std::u16string_view s, std::u16string_view prefix) {
    return s.size() >= prefix.size() && equalsNoCase(s.substr(0, prefix.size()), prefix);
}

// 1 to `maxDigits` hexadecimal digits and nothing else.
bool parseHexNumber(std::u16string_view s, size_t maxDigits, uint32_t& number) {
    // Length is checked before any digit, so with maxDigits 8 the number fits uint32_t; for
    // example "1f" gives 0x1F, while "" and "123456789" fail.
    if (s.empty() || s.size() > maxDigits) {
        return false;
    }
    number = 0;
    for (char16_t c : s) {
        int digit = digitValue(c);
        if (digit < 0 || digit >= 16) {
            return false;
        }
        number = number << 4 | uint32_t(digit);
    }
    return true;
}

// Text from the file, quoted for a message: control characters and unpaired
// surrogates as escapes, cut after 40 characters.
std::string shown(std::u16string_view text) {
    constexpr size_t kLimit = 40;
    std::string out = "\"";
    std::u16string plain;
    auto flush = [&] {
        out += toUtf8(plain);
        plain.clear();
    };
    for (size_t i = 0; i < text.size() && i < kLimit; ++i) {
        char16_t c = text[i];
        // A surrogate counts as paired only when its partner stands beside it, so a whole pair
        // passes as text while a lone half is escaped.
        bool high = c >= 0xD800 && c <= 0xDBFF;
        bool low = c >= 0xDC00 && c <= 0xDFFF;
        bool paired =
            (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) ||
            (low && i > 0 && text[i - 1] >= 0xD800 && text[i - 1] <= 0xDBFF);
        // Control characters, DEL and lone surrogates are escaped; for example a tab becomes \x09.
        // Plain text is flushed first so the order stays as in the file.
        if (c < 0x20 || c == 0x7F || ((high || low) && !paired)) {
            char escape[8];
            std::snprintf(escape, sizeof escape, c < 0x100 ? "\\x%02X" : "\\u%04X", unsigned(c));
            flush();
            out += escape;
        } else {
            plain += c;
        }
    }
    flush();
    return out + (text.size() > kLimit ? "...\"" : "\"");
}

// Low byte first (UTF-16LE): u"A" gives 41 00, and `terminated` appends 00 00.
std::vector<uint8_t> utf16Bytes(std::u16string_view text, bool terminated) {
    std::vector<uint8_t> data;
    data.reserve(text.size() * 2 + 2);
    for (char16_t c : text) {
        data.push_back(uint8_t(c & 0xFF));
        data.push_back(uint8_t(c >> 8));
    }
    if (terminated) {
        data.insert(data.end(), {0, 0});
    }
    return data;
}

// The column of the character at `pos`: characters counted from 1, the two
// halves of a surrogate pair as one.
int columnOf(std::u16string_view line, size_t pos) {
    // Counts the code units before `pos`, skipping each low half that follows a high half. For a,
    // high, low, b and pos 3, the column is 3.
    int column = 1;
    for (size_t i = 0; i < pos && i < line.size(); ++i) {
        bool secondHalf = line[i] >= 0xDC00 && line[i] <= 0xDFFF && i > 0 &&
                          line[i - 1] >= 0xD800 && line[i - 1] <= 0xDBFF;
        column += secondHalf ? 0 : 1;
    }
    return column;
}

std::string faultText(size_t line, int column, const std::string& reason) {
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + reason;
}

} // namespace

// The kinds of fault, in the order in which a reading of the whole file
// meets them: the higher wins, and within one kind the first in the file.
// Outside the unnamed namespace, as the parser keeps one.
enum class RegFileFaultRank { None, Syntax, Line, Encoding, Source };

// Holds the reading state of one file: the source and its raw piece, the decoded text, the current
// line, the current key and the fault kept so far.
class RegFileReader::Parser {
    using FaultRank = RegFileFaultRank;

public:
    explicit Parser(RegFileSource source) : m_source(std::move(source)) {}

    // The header is read on the first call only, while m_lineNumber is still 0. Blank lines and
    // lines whose first non-blank is ; or # are skipped. Every other line gives one change or a
    // fault, and a hex value may consume more lines.
    Result<bool> next(RegistryChange& change) {
        if (m_rank != FaultRank::None) {
            return Result<bool>::failure(m_fault);
        }
        if (m_lineNumber == 0 && !header()) {
            return failed();
        }
        for (;;) {
            if (!nextLine()) {
                return m_rank == FaultRank::None ? Result<bool>::success(false) : failed();
            }
            std::u16string_view line = m_line;
            size_t pos = skipBlanks(line, 0);
            if (pos == line.size() || line[pos] == u';' || line[pos] == u'#') {
                continue;
            }
            bool ok = false;
            if (line[pos] == u'[') {
                ok = keyLine(pos, change);
            } else if (line[pos] == u'"' || line[pos] == u'@') {
                ok = valueLine(pos, change);
            } else {
                ok = fail(pos, "expected a [KEY] line, a value line (\"name\"=... or @=...) or a "
                               "comment (;)");
            }
            return ok ? Result<bool>::success(true) : failed();
        }
    }

    bool hasFailed() const { return m_rank != FaultRank::None; }
    RegFileVersion version() const { return m_version; }
    RegFileCharset charset() const { return m_decoder.charset(); }
    bool byteOrderMark() const { return m_decoder.byteOrderMark(); }

private:
    enum class Quoted { Name, Text };

    // Keeps `fault` unless one that wins over it is kept already.
    void record(FaultRank rank, std::string fault) {
        // Strictly greater, so a later fault of the same rank never replaces an earlier one, and
        // within a rank the first in the file wins.
        if (rank > m_rank) {
            m_rank = rank;
            m_fault = std::move(fault);
        }
    }

    // Reads the rest of the file for a fault that wins over the one kept,
    // then fails with the winner.
    Result<bool> failed() {
        // Each stage runs only while no fault of its rank or higher is known. Lines are only
        // checked for length and NUL here, not parsed. The rest is then decoded with m_text
        // cleared each time, since no line is needed. Last, raw pieces are read to bring out a
        // failed read.
        while (m_rank < FaultRank::Line && nextLine()) {
        }
        while (m_rank < FaultRank::Encoding && !m_decodedAll) {
            m_text.clear();
            m_textPos = 0;
            decodeMore();
        }
        while (m_rank < FaultRank::Source && !m_sourceEnded) {
            readPiece();
        }
        return Result<bool>::failure(m_fault);
    }

    // The next piece of the file into m_piece; false at its end or on a
    // failure, which is kept.
    bool readPiece() {
        // The buffer is sized to a full piece before each read and cut to the count returned; a
        // count of 0 marks the end.
        m_piece.resize(kRegFilePiece);
        Result<size_t> read = m_source(m_piece.data(), m_piece.size());
        if (!read) {
            record(FaultRank::Source, read.error());
            m_sourceEnded = true;
            m_piece.clear();
            return false;
        }
        m_piece.resize(read.value());
        m_sourceEnded = read.value() == 0;
        return !m_sourceEnded;
    }

    // Decodes the next piece onto m_text; false when the text has ended or a
    // fault stopped it.
    bool decodeMore() {
        if (m_decodedAll) {
            return false;
        }
        // `more` false tells the decoder this is the last input, so it can fault a sequence cut at
        // the end; an empty piece is still passed to it for that.
        bool more = readPiece();
        if (m_rank == FaultRank::Source) {
            m_decodedAll = true;
            return false;
        }
        if (Result<> decoded = m_decoder.decode(m_piece, !more, m_text); !decoded) {
            record(FaultRank::Encoding, decoded.error());
            m_decodedAll = true;
            return false;
        }
        m_decodedAll = !more;
        return true;
    }

    // The next line into m_line: lines end in CRLF, LF or a lone CR, and the
    // text after the last line break is a line too. Each is checked for its
    // length and NUL characters. False after the last line, or when a fault
    // that wins over a syntax fault stopped the reading.
    bool nextLine() {
        // A Line or higher fault stops all splitting, so failed() moves on to decoding.
        if (m_noMoreLines || m_rank >= FaultRank::Line) {
            return false;
        }
        m_line.clear();
        size_t length = 0; // of the whole line; m_line stops one past the limit
        for (;;) {
            std::u16string_view text = std::u16string_view(m_text).substr(m_textPos);
            size_t end = 0;
            while (end < text.size() && text[end] != u'\n' && text[end] != u'\r') {
                ++end;
            }
            // At most kMaxRegFileLine + 1 characters are stored, which is enough to place the
            // length fault, while `length` counts them all, so a very long line does not grow
            // m_line.
            if (m_line.size() <= kMaxRegFileLine) {
                m_line.append(text.substr(0, std::min(end, kMaxRegFileLine + 1 - m_line.size())));
            }
            length += end;
            bool broken = end < text.size();
            // A break ends the line now when it is a line feed, when a character follows the
            // carriage return so CRLF can be told from a lone CR, or when nothing more will be
            // decoded.
            if (broken && (text[end] == u'\n' || end + 1 < text.size() || m_decodedAll)) {
                bool crlf = text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n';
                m_lineEndsWithLoneCr = text[end] == u'\r' && !crlf;
                m_textPos += end + (crlf ? 2 : 1);
                m_lineTerminated = true;
                break;
            }
            // A carriage return at the end of the text so far waits for the
            // next character.
            m_textPos += end;
            // Consumed text is dropped before decoding more, so m_text holds at most a pending
            // carriage return plus the new piece.
            m_text.erase(0, m_textPos);
            m_textPos = 0;
            if (!decodeMore()) {
                if (m_rank >= FaultRank::Encoding) {
                    return false;
                }
                if (!m_text.empty()) {
                    continue; // a carriage return at the very end
                }
                // Text after the last line break is a final line with no break, even when empty.
                // For example, a file ending in a line feed yields one more empty line, which next
                // skips.
                m_lineEndsWithLoneCr = false;
                m_lineTerminated = false;
                m_noMoreLines = true;
                break;
            }
        }
        ++m_lineNumber;
        // The column given is that of position kMaxRegFileLine, the first character past the
        // limit.
        if (length > kMaxRegFileLine) {
            record(FaultRank::Line, faultText(m_lineNumber, columnOf(m_line, kMaxRegFileLine),
                                              "the line is longer than " +
                                                  std::to_string(kMaxRegFileLine) + " characters"));
        } else if (size_t nul = m_line.find(u'\0'); nul != m_line.npos) {
            record(FaultRank::Line,
                   faultText(m_lineNumber, columnOf(m_line, nul),
                             "a NUL byte (zero character); a registry file holds text only"));
        }
        // A syntax fault kept earlier does not stop the lines, so failed() can go on checking
        // them.
        return m_rank < FaultRank::Line;
    }

    // Keeps a syntax fault at `pos` in the current line; returns false.
    bool fail(size_t pos, const std::string& reason) {
        record(FaultRank::Syntax, faultText(m_lineNumber, columnOf(m_line, pos), reason));
        return false;
    }
    // What to add to a message about a line that a lone carriage return cut.
    std::string cutByCarriageReturn() const {
        return m_lineEndsWithLoneCr
                   ? " (a carriage return ends this line; names and text cannot hold a raw "
                     "line break)"
                   : "";
    }

    // The header line is trimmed at both ends. An empty line with no line break is the whole text,
    // so it is reported as an empty file, while a line holding only blanks reports an empty first
    // line.
    bool header() {
        if (!nextLine()) {
            return false;
        }
        std::u16string_view line = m_line;
        size_t start = skipBlanks(line, 0);
        size_t end = line.size();
        while (end > start && isBlank(line[end - 1])) {
            --end;
        }
        std::u16string_view header = line.substr(start, end - start);
        if (header == kVersion5Header) {
            m_version = RegFileVersion::Version5;
        } else if (header == kRegedit4Header) {
            m_version = RegFileVersion::Regedit4;
        } else if (header.empty()) {
            bool empty = line.empty() && !m_lineTerminated;
            return fail(start,
                        std::string(empty ? "the file is empty" : "the first line is empty") +
                            "; the first line must be " + kHeaders);
        } else {
            return fail(start,
                        "unknown header " + shown(header) + "; the first line must be " + kHeaders);
        }
        return true;
    }

    // Trailing blanks are ignored, and the text between [ and ], less one leading -, is the path.
    // For example [-HKEY_USERS] fails as a root, and [] and [-] fail as an empty key name.
    bool keyLine(size_t open, RegistryChange& change) {
        std::u16string_view line = m_line;
        size_t end = line.size();
        while (end > open && isBlank(line[end - 1])) {
            --end;
        }
        if (line[end - 1] != u']' || end - 1 == open) {
            return fail(end, "a key line must end with ]" + cutByCarriageReturn());
        }
        size_t start = open + 1;
        bool remove = line[start] == u'-';
        if (remove) {
            ++start;
        }
        std::u16string_view path = line.substr(start, end - 1 - start);
        if (path.empty()) {
            return fail(start, "empty key name");
        }
        std::optional<size_t> depth = checkKeyPath(path, start);
        if (!depth) {
            return false;
        }
        if (remove && *depth == 0) {
            return fail(start, "a root key cannot be deleted");
        }
        // The key is kept for the value lines that follow; after a deletion it is marked so that
        // they are refused.
        m_key.assign(path);
        m_keyDeleted = remove;
        change.kind = remove ? RegistryChange::Kind::DeleteKey : RegistryChange::Kind::CreateKey;
        change.keyPath = m_key;
        change.value = {};
        change.line = lineNumber();
        return true;
    }

    // Checks a full key path that starts at `offset` in the line; the
    // number of keys below the root, or nothing after a fault.
    std::optional<size_t> checkKeyPath(std::u16string_view path, size_t offset) {
        size_t slash = path.find(u'\\');
        std::u16string_view rootName = path.substr(0, slash);
        if (!rootByName(rootName)) {
            fail(offset, shown(rootName) +
                             " is not a registry root (HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, "
                             "HKEY_CLASSES_ROOT or HKEY_USERS)");
            return std::nullopt;
        }
        size_t depth = 0;
        for (size_t start = slash + 1; slash != path.npos;) {
            size_t next = path.find(u'\\', start);
            std::u16string_view name =
                path.substr(start, next == path.npos ? path.npos : next - start);
            if (name.empty()) {
                if (next == path.npos) {
                    break; // one trailing backslash
                }
                fail(offset + start, "empty key name (two backslashes in a row)");
                return std::nullopt;
            }
            if (size_t zero = name.find(u'\0'); zero != name.npos) {
                fail(offset + start + zero, "a key name cannot hold a zero character");
                return std::nullopt;
            }
            if (Result<> checked = checkKeyName(name); !checked) {
                fail(offset + start, checked.error());
                return std::nullopt;
            }
            ++depth;
            if (next == path.npos) {
                break;
            }
            start = next + 1;
        }
        return depth;
    }

    // Reads the quoted text that starts at `pos` into `text` and moves `pos`
    // past it.
    bool quoted(size_t& pos, Quoted what, std::u16string& text) {
        std::u16string_view line = m_line;
        const char* noun = what == Quoted::Name ? "value name" : "text";
        text.clear();
        // Scanning starts one past the opening quote at `pos`, and `pos` ends one past the closing
        // quote. A backslash that is the line's last character is kept as text, and the quote then
        // counts as unclosed.
        size_t i = pos + 1;
        for (; i < line.size() && line[i] != u'"'; ++i) {
            char16_t c = line[i];
            if (c == u'\\' && i + 1 < line.size()) {
                char16_t escaped = line[++i];
                // An escaped quote does not end the scan; for example the characters a\"b give
                // a"b.
                if (escaped == u'\\' || escaped == u'"') {
                    c = escaped;
                } else if ((escaped == u'n' || escaped == u'r') && what == Quoted::Text) {
                    c = escaped == u'n' ? u'\n' : u'\r';
                } else if (escaped == u'n' || escaped == u'r') {
                    // \n and \r in a value name get their own message rather than the
                    // unknown-escape one.
                    return fail(i - 1, "a value name cannot hold a line break");
                } else {
                    return fail(i - 1, std::string("unknown escape in the ") + noun +
                                           (what == Quoted::Name
                                                ? " (only \\\\ and \\\" are allowed)"
                                                : " (only \\\\, \\\", \\n and \\r are allowed)"));
                }
            } else if (c == u'\0' && what == Quoted::Name) {
                return fail(i, "a value name cannot hold a zero character");
            }
            text += c;
        }
        if (i >= line.size()) {
            return fail(i, std::string("the ") + noun + " has no closing quote" +
                               cutByCarriageReturn());
        }
        pos = i + 1;
        return true;
    }

    bool valueLine(size_t pos, RegistryChange& change) {
        std::u16string_view line = m_line;
        // m_key is empty before the first key line, so a value line there fails too.
        if (m_key.empty() || m_keyDeleted) {
            return fail(pos, "a value must follow a [KEY] line");
        }
        change.kind = RegistryChange::Kind::SetValue;
        change.keyPath = m_key;
        change.value = {};
        change.line = lineNumber();
        if (line[pos] == u'@') {
            ++pos;
        } else {
            size_t nameStart = pos;
            // "" names the default value, as @ does.
            if (!quoted(pos, Quoted::Name, change.value.name)) {
                return false;
            }
            if (Result<> checked = checkValueName(change.value.name); !checked) {
                return fail(nameStart, checked.error());
            }
        }
        pos = skipBlanks(line, pos);
        if (pos >= line.size() || line[pos] != u'=') {
            return fail(pos, "expected = after the value name");
        }
        pos = skipBlanks(line, pos + 1);
        std::u16string_view data = line.substr(pos);
        // A - with only blanks after it deletes the value; -1 falls through to the unknown-data
        // fault.
        if (!data.empty() && data[0] == u'-' && onlyBlanksFrom(line, pos + 1)) {
            change.kind = RegistryChange::Kind::DeleteValue;
        } else if (!data.empty() && data[0] == u'"') {
            std::u16string text;
            if (!quoted(pos, Quoted::Text, text)) {
                return false;
            }
            pos = skipBlanks(line, pos);
            if (pos < line.size()) {
                return fail(pos, "unexpected characters after the closing quote");
            }
            change.value.type = REG_SZ;
            // For example, "ab" is stored as 61 00 62 00 00 00.
            change.value.data = utf16Bytes(text, true);
        } else if (startsWithNoCase(data, u"dword:")) {
            // The digits start right after the six characters of dword:, so blanks before them
            // fail, while trailing blanks are trimmed. For example, dword:0000002a gives 2a 00 00
            // 00, low byte first.
            size_t digits = pos + 6;
            size_t end = line.size();
            while (end > digits && isBlank(line[end - 1])) {
                --end;
            }
            uint32_t number = 0;
            if (!parseHexNumber(line.substr(digits, end - digits), 8, number)) {
                return fail(digits, "dword: needs 1 to 8 hexadecimal digits");
            }
            change.value.type = REG_DWORD;
            change.value.data = {uint8_t(number), uint8_t(number >> 8), uint8_t(number >> 16),
                                 uint8_t(number >> 24)};
        } else if (startsWithNoCase(data, u"hex")) {
            return hexValue(pos, change.value);
        } else {
            return fail(pos, "unknown value data (expected \"text\", dword:, hex:, hex(N): or -)");
        }
        return true;
    }

    bool hexValue(size_t pos, RegistryValue& value) {
        // The line and column of hex are taken now because hexBytes may move to later lines. The
        // odd-length fault is recorded with them directly, since fail would use the current line.
        const size_t firstLine = m_lineNumber;
        const int typeColumn = columnOf(m_line, pos);
        std::u16string_view line = m_line;
        pos += 3;
        value.type = REG_BINARY;
        // hex alone means REG_BINARY. hex(N) sets the type from up to 8 hexadecimal digits; for
        // example hex(7) gives 7.
        if (pos < line.size() && line[pos] == u'(') {
            size_t close = line.find(u')', pos);
            uint32_t type = 0;
            if (close == line.npos ||
                !parseHexNumber(line.substr(pos + 1, close - pos - 1), 8, type)) {
                return fail(pos, "hex(N): needs a type of 1 to 8 hexadecimal digits");
            }
            value.type = type;
            pos = close + 1;
        }
        if (pos >= line.size() || line[pos] != u':') {
            return fail(pos, "expected : after hex");
        }
        if (!hexBytes(pos + 1, value.data)) {
            return false;
        }
        if (m_version == RegFileVersion::Version5) {
            // In a version 5.00 file, multi-string bytes are UTF-16, so an odd count cannot be
            // whole characters.
            if (value.type == REG_MULTI_SZ && value.data.size() % 2 != 0) {
                record(FaultRank::Syntax,
                       faultText(firstLine, typeColumn,
                                 "hex(7) data has an odd number of bytes (" +
                                     std::to_string(value.data.size()) +
                                     "); multi-strings in a version 5.00 file are UTF-16, two "
                                     "bytes a character (8-bit multi-strings belong in a "
                                     "REGEDIT4 file)"));
                return false;
            }
        } else if (value.type == REG_EXPAND_SZ || value.type == REG_MULTI_SZ) {
            // 8-bit text, widened; like the desktop editor, a missing
            // terminator is added.
            std::u16string text;
            for (uint8_t byte : value.data) {
                text += fromWindows1252(byte);
            }
            // Empty data stays empty, with no terminator added.
            value.data = utf16Bytes(text, !text.empty() && text.back() != 0);
        }
        return true;
    }

    // The comma-separated bytes from `pos` on; a backslash at the end of a
    // line continues them on the next, and ; starts a comment.
    bool hexBytes(size_t pos, std::vector<uint8_t>& data) {
        // Blanks may surround bytes and commas. A comma right before the end, a comment or the
        // continuing backslash is accepted; for example "01, ff,\" followed by "  0a" gives 01 ff
        // 0a.
        for (;;) {
            std::u16string_view line = m_line;
            bool continues = false;
            for (;;) {
                pos = skipBlanks(line, pos);
                if (pos == line.size() || line[pos] == u';') {
                    break;
                }
                if (line[pos] == u'\\') {
                    size_t after = skipBlanks(line, pos + 1);
                    if (after < line.size() && line[after] != u';') {
                        return fail(after, "only a comment (;) may follow the \\ that continues "
                                           "hex data on the next line");
                    }
                    // With a line break, nextLine is sure to give another line, even an empty one,
                    // unless a fault stops it.
                    if (!m_lineTerminated) {
                        return fail(pos, "the hex data continues past the end of the file");
                    }
                    continues = true;
                    break;
                }
                size_t start = pos;
                while (pos < line.size() && !isBlank(line[pos]) && line[pos] != u',' &&
                       line[pos] != u'\\' && line[pos] != u';') {
                    ++pos;
                }
                if (pos == start) {
                    return fail(start, "a byte is missing between two commas in the hex data");
                }
                uint32_t byte = 0;
                std::u16string_view item = line.substr(start, pos - start);
                // Each item is 1 or 2 hexadecimal digits, so "1" gives 01 and "100" fails.
                if (!parseHexNumber(item, 2, byte)) {
                    return fail(start, shown(item) +
                                           " is not a byte (two hexadecimal digits) in the hex "
                                           "data");
                }
                data.push_back(uint8_t(byte));
                pos = skipBlanks(line, pos);
                if (pos < line.size() && line[pos] == u',') {
                    ++pos;
                } else if (pos < line.size() && line[pos] != u'\\' && line[pos] != u';') {
                    return fail(pos, "expected , between the bytes of the hex data");
                }
            }
            if (!continues) {
                return true;
            }
            // A Line, encoding or read fault returns false here with the fault already kept. The
            // continuation line gives no change of its own, and change.line stays the first line.
            if (!nextLine()) {
                return false;
            }
            pos = 0;
        }
    }

    int lineNumber() const { return int(m_lineNumber); }

    RegFileSource m_source;
    // The raw bytes of the last piece read, before decoding.
    std::string m_piece;
    bool m_sourceEnded = false;
    RegFileDecoder m_decoder;
    std::u16string m_text; // decoded, not yet split into lines from m_textPos on
    size_t m_textPos = 0;
    bool m_decodedAll = false;

    std::u16string m_line; // the current line, cut one character past the limit
    size_t m_lineNumber = 0;
    bool m_lineEndsWithLoneCr = false;
    bool m_lineTerminated = false; // a line break ends it, so another line follows
    bool m_noMoreLines = false;

    RegFileVersion m_version = RegFileVersion::Version5;
    // The path of the last key line as written, trailing backslash included.
    std::u16string m_key;
    bool m_keyDeleted = false;

    // The winning fault so far; None means no fault.
    FaultRank m_rank = FaultRank::None;
    std::string m_fault;
};

// Parser is defined in this file only, so the reader reaches it through a pointer.
RegFileReader::RegFileReader(RegFileSource source)
    : m_parser(std::make_unique<Parser>(std::move(source))) {}

RegFileReader::~RegFileReader() = default;

Result<bool> RegFileReader::next(RegistryChange& change) {
    return m_parser->next(change);
}

// True once any fault is kept, and from then on each next returns that fault.
bool RegFileReader::failed() const {
    return m_parser->hasFailed();
}

RegFileVersion RegFileReader::version() const {
    return m_parser->version();
}

RegFileCharset RegFileReader::charset() const {
    return m_parser->charset();
}

bool RegFileReader::byteOrderMark() const {
    return m_parser->byteOrderMark();
}

Result<RegFileContents> parseRegFile(std::string_view bytes) {
    size_t offset = 0;
    // The source copies at most `size` bytes from the current offset and returns 0 once all bytes
    // are given, which ends the input.
    RegFileReader reader([&](char* buffer, size_t size) {
        size_t n = std::min(size, bytes.size() - offset);
        std::copy_n(bytes.data() + offset, n, buffer);
        offset += n;
        return Result<size_t>::success(n);
    });
    RegFileContents contents;
    for (;;) {
        RegistryChange change;
        Result<bool> more = reader.next(change);
        // The reader has already read the rest, so this is the fault a whole reading would pick.
        if (!more) {
            return Result<RegFileContents>::failure(more);
        }
        if (!more.value()) {
            break;
        }
        contents.changes.push_back(std::move(change));
    }
    // The format is read after the end, when the decoder has seen the whole input.
    contents.version = reader.version();
    contents.charset = reader.charset();
    contents.byteOrderMark = reader.byteOrderMark();
    return Result<RegFileContents>::success(std::move(contents));
}

} // namespace kx
