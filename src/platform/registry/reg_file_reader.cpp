#include "registry/reg_file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/utf.h"
#include "registry/key_path.h"

namespace kx {

namespace {

constexpr std::u16string_view kVersion5Header = u"Windows Registry Editor Version 5.00";
constexpr std::u16string_view kRegedit4Header = u"REGEDIT4";
constexpr char kHeaders[] = "\"Windows Registry Editor Version 5.00\" or \"REGEDIT4\"";

struct Line {
    std::u16string_view text;
    bool endsWithLoneCr = false; // a carriage return without a line feed ended it
};

std::vector<Line> splitLines(std::u16string_view text) {
    std::vector<Line> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n' || text[i] == u'\r') {
            bool crlf = text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n';
            lines.push_back({text.substr(start, i - start), text[i] == u'\r' && !crlf});
            i += crlf ? 1 : 0;
            start = i + 1;
        }
    }
    lines.push_back({text.substr(start), false});
    return lines;
}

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

bool startsWithNoCase(std::u16string_view s, std::u16string_view prefix) {
    return s.size() >= prefix.size() && equalsNoCase(s.substr(0, prefix.size()), prefix);
}

// 1 to `maxDigits` hexadecimal digits and nothing else.
bool parseHexNumber(std::u16string_view s, size_t maxDigits, uint32_t& number) {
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
        bool high = c >= 0xD800 && c <= 0xDBFF;
        bool low = c >= 0xDC00 && c <= 0xDFFF;
        bool paired =
            (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) ||
            (low && i > 0 && text[i - 1] >= 0xD800 && text[i - 1] <= 0xDBFF);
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

class Parser {
public:
    explicit Parser(std::string_view bytes) {
        RegFileText decoded = decodeRegFile(bytes);
        m_contents.charset = decoded.charset;
        m_contents.byteOrderMark = decoded.byteOrderMark;
        m_text = std::move(decoded.text);
        m_lines = splitLines(m_text);
        for (size_t i = 0; i < m_lines.size(); ++i) {
            std::u16string_view line = m_lines[i].text;
            if (line.size() > kMaxRegFileLine) {
                failOn(i, kMaxRegFileLine,
                       "the line is longer than " + std::to_string(kMaxRegFileLine) +
                           " characters");
            }
            if (size_t nul = line.find(u'\0'); nul != line.npos) {
                failOn(i, nul, "a NUL byte (zero character); a registry file holds text only");
            }
        }
    }

    RegFileContents run() {
        header();
        for (m_index = 1; m_index < m_lines.size(); ++m_index) {
            std::u16string_view line = m_lines[m_index].text;
            size_t pos = skipBlanks(line, 0);
            if (pos == line.size() || line[pos] == u';' || line[pos] == u'#') {
                continue;
            }
            if (line[pos] == u'[') {
                keyLine(pos);
            } else if (line[pos] == u'"' || line[pos] == u'@') {
                valueLine(pos);
            } else {
                fail(pos, "expected a [KEY] line, a value line (\"name\"=... or @=...) or a "
                          "comment (;)");
            }
        }
        return std::move(m_contents);
    }

private:
    enum class Quoted { Name, Text };

    [[noreturn]] void failOn(size_t lineIndex, size_t pos, const std::string& reason) const {
        std::u16string_view line = m_lines[lineIndex].text;
        int column = 1;
        for (size_t i = 0; i < pos && i < line.size(); ++i) {
            bool secondHalf = line[i] >= 0xDC00 && line[i] <= 0xDFFF && i > 0 &&
                              line[i - 1] >= 0xD800 && line[i - 1] <= 0xDBFF;
            column += secondHalf ? 0 : 1;
        }
        throw RegFileError(int(lineIndex) + 1, column, reason);
    }
    [[noreturn]] void fail(size_t pos, const std::string& reason) const {
        failOn(m_index, pos, reason);
    }
    // What to add to a message about a line that a lone carriage return cut.
    std::string cutByCarriageReturn() const {
        return m_lines[m_index].endsWithLoneCr
                   ? " (a carriage return ends this line; names and text cannot hold a raw "
                     "line break)"
                   : "";
    }

    void header() {
        std::u16string_view line = m_lines[0].text;
        size_t start = skipBlanks(line, 0);
        size_t end = line.size();
        while (end > start && isBlank(line[end - 1])) {
            --end;
        }
        std::u16string_view header = line.substr(start, end - start);
        if (header == kVersion5Header) {
            m_contents.version = RegFileVersion::Version5;
        } else if (header == kRegedit4Header) {
            m_contents.version = RegFileVersion::Regedit4;
        } else if (header.empty()) {
            fail(start,
                 std::string(m_text.empty() ? "the file is empty" : "the first line is empty") +
                     "; the first line must be " + kHeaders);
        } else {
            fail(start, "unknown header " + shown(header) + "; the first line must be " + kHeaders);
        }
    }

    void keyLine(size_t open) {
        std::u16string_view line = m_lines[m_index].text;
        size_t end = line.size();
        while (end > open && isBlank(line[end - 1])) {
            --end;
        }
        if (line[end - 1] != u']' || end - 1 == open) {
            fail(end, "a key line must end with ]" + cutByCarriageReturn());
        }
        size_t start = open + 1;
        bool remove = line[start] == u'-';
        if (remove) {
            ++start;
        }
        std::u16string_view path = line.substr(start, end - 1 - start);
        if (path.empty()) {
            fail(start, "empty key name");
        }
        size_t depth = checkKeyPath(path, start);
        if (remove && depth == 0) {
            fail(start, "a root key cannot be deleted");
        }
        m_key = std::u16string(path);
        m_keyDeleted = remove;
        m_contents.changes.push_back(
            {remove ? RegistryChange::Kind::DeleteKey : RegistryChange::Kind::CreateKey,
             m_key,
             {},
             lineNumber()});
    }

    // Checks a full key path that starts at `offset` in the line; returns the
    // number of keys below the root.
    size_t checkKeyPath(std::u16string_view path, size_t offset) {
        size_t slash = path.find(u'\\');
        std::u16string_view rootName = path.substr(0, slash);
        if (!rootByName(rootName)) {
            fail(offset, shown(rootName) +
                             " is not a registry root (HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, "
                             "HKEY_CLASSES_ROOT or HKEY_USERS)");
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
            }
            if (size_t zero = name.find(u'\0'); zero != name.npos) {
                fail(offset + start + zero, "a key name cannot hold a zero character");
            }
            if (Result<> checked = checkKeyName(name); !checked) {
                fail(offset + start, checked.error());
            }
            ++depth;
            if (next == path.npos) {
                break;
            }
            start = next + 1;
        }
        return depth;
    }

    // Reads the quoted text that starts at `pos` and moves `pos` past it.
    std::u16string quoted(size_t& pos, Quoted what) {
        std::u16string_view line = m_lines[m_index].text;
        const char* noun = what == Quoted::Name ? "value name" : "text";
        std::u16string text;
        size_t i = pos + 1;
        for (; i < line.size() && line[i] != u'"'; ++i) {
            char16_t c = line[i];
            if (c == u'\\' && i + 1 < line.size()) {
                char16_t escaped = line[++i];
                if (escaped == u'\\' || escaped == u'"') {
                    c = escaped;
                } else if ((escaped == u'n' || escaped == u'r') && what == Quoted::Text) {
                    c = escaped == u'n' ? u'\n' : u'\r';
                } else if (escaped == u'n' || escaped == u'r') {
                    fail(i - 1, "a value name cannot hold a line break");
                } else {
                    fail(i - 1, std::string("unknown escape in the ") + noun +
                                    (what == Quoted::Name ? " (only \\\\ and \\\" are allowed)"
                                                          : " (only \\\\, \\\", \\n and \\r are "
                                                            "allowed)"));
                }
            } else if (c == u'\0' && what == Quoted::Name) {
                fail(i, "a value name cannot hold a zero character");
            }
            text += c;
        }
        if (i >= line.size()) {
            fail(i, std::string("the ") + noun + " has no closing quote" + cutByCarriageReturn());
        }
        pos = i + 1;
        return text;
    }

    void valueLine(size_t pos) {
        std::u16string_view line = m_lines[m_index].text;
        if (m_key.empty() || m_keyDeleted) {
            fail(pos, "a value must follow a [KEY] line");
        }
        RegistryChange change{RegistryChange::Kind::SetValue, m_key, {}, lineNumber()};
        if (line[pos] == u'@') {
            ++pos;
        } else {
            size_t nameStart = pos;
            // "" names the default value, as @ does.
            change.value.name = quoted(pos, Quoted::Name);
            if (Result<> checked = checkValueName(change.value.name); !checked) {
                fail(nameStart, checked.error());
            }
        }
        pos = skipBlanks(line, pos);
        if (pos >= line.size() || line[pos] != u'=') {
            fail(pos, "expected = after the value name");
        }
        pos = skipBlanks(line, pos + 1);
        std::u16string_view data = line.substr(pos);
        if (!data.empty() && data[0] == u'-' && onlyBlanksFrom(line, pos + 1)) {
            change.kind = RegistryChange::Kind::DeleteValue;
        } else if (!data.empty() && data[0] == u'"') {
            std::u16string text = quoted(pos, Quoted::Text);
            pos = skipBlanks(line, pos);
            if (pos < line.size()) {
                fail(pos, "unexpected characters after the closing quote");
            }
            change.value.type = REG_SZ;
            change.value.data = utf16Bytes(text, true);
        } else if (startsWithNoCase(data, u"dword:")) {
            size_t digits = pos + 6;
            size_t end = line.size();
            while (end > digits && isBlank(line[end - 1])) {
                --end;
            }
            uint32_t number = 0;
            if (!parseHexNumber(line.substr(digits, end - digits), 8, number)) {
                fail(digits, "dword: needs 1 to 8 hexadecimal digits");
            }
            change.value.type = REG_DWORD;
            change.value.data = {uint8_t(number), uint8_t(number >> 8), uint8_t(number >> 16),
                                 uint8_t(number >> 24)};
        } else if (startsWithNoCase(data, u"hex")) {
            hexValue(pos, change.value);
        } else {
            fail(pos, "unknown value data (expected \"text\", dword:, hex:, hex(N): or -)");
        }
        m_contents.changes.push_back(std::move(change));
    }

    void hexValue(size_t pos, RegistryValue& value) {
        const size_t firstLine = m_index;
        const size_t typeStart = pos;
        std::u16string_view line = m_lines[m_index].text;
        pos += 3;
        value.type = REG_BINARY;
        if (pos < line.size() && line[pos] == u'(') {
            size_t close = line.find(u')', pos);
            uint32_t type = 0;
            if (close == line.npos ||
                !parseHexNumber(line.substr(pos + 1, close - pos - 1), 8, type)) {
                fail(pos, "hex(N): needs a type of 1 to 8 hexadecimal digits");
            }
            value.type = type;
            pos = close + 1;
        }
        if (pos >= line.size() || line[pos] != u':') {
            fail(pos, "expected : after hex");
        }
        value.data = hexBytes(pos + 1);
        if (m_contents.version == RegFileVersion::Version5) {
            if (value.type == REG_MULTI_SZ && value.data.size() % 2 != 0) {
                failOn(firstLine, typeStart,
                       "hex(7) data has an odd number of bytes (" +
                           std::to_string(value.data.size()) +
                           "); multi-strings in a version 5.00 file are UTF-16, two bytes a "
                           "character (8-bit multi-strings belong in a REGEDIT4 file)");
            }
        } else if (value.type == REG_EXPAND_SZ || value.type == REG_MULTI_SZ) {
            // 8-bit text, widened; like the desktop editor, a missing
            // terminator is added.
            std::u16string text;
            for (uint8_t byte : value.data) {
                text += fromWindows1252(byte);
            }
            value.data = utf16Bytes(text, !text.empty() && text.back() != 0);
        }
    }

    // The comma-separated bytes from `pos` on; a backslash at the end of a
    // line continues them on the next, and ; starts a comment.
    std::vector<uint8_t> hexBytes(size_t pos) {
        std::vector<uint8_t> data;
        for (;;) {
            std::u16string_view line = m_lines[m_index].text;
            bool continues = false;
            for (;;) {
                pos = skipBlanks(line, pos);
                if (pos == line.size() || line[pos] == u';') {
                    break;
                }
                if (line[pos] == u'\\') {
                    size_t after = skipBlanks(line, pos + 1);
                    if (after < line.size() && line[after] != u';') {
                        fail(after, "only a comment (;) may follow the \\ that continues hex "
                                    "data on the next line");
                    }
                    if (m_index + 1 >= m_lines.size()) {
                        fail(pos, "the hex data continues past the end of the file");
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
                    fail(start, "a byte is missing between two commas in the hex data");
                }
                uint32_t byte = 0;
                std::u16string_view item = line.substr(start, pos - start);
                if (!parseHexNumber(item, 2, byte)) {
                    fail(start,
                         shown(item) + " is not a byte (two hexadecimal digits) in the hex data");
                }
                data.push_back(uint8_t(byte));
                pos = skipBlanks(line, pos);
                if (pos < line.size() && line[pos] == u',') {
                    ++pos;
                } else if (pos < line.size() && line[pos] != u'\\' && line[pos] != u';') {
                    fail(pos, "expected , between the bytes of the hex data");
                }
            }
            if (!continues) {
                return data;
            }
            ++m_index;
            pos = 0;
        }
    }

    int lineNumber() const { return int(m_index) + 1; }

    std::u16string m_text;
    std::vector<Line> m_lines;
    size_t m_index = 0;
    std::u16string m_key;
    bool m_keyDeleted = false;
    RegFileContents m_contents;
};

} // namespace

RegFileContents parseRegFile(std::string_view bytes) {
    return Parser(bytes).run();
}

Result<std::string> readRegFileBytes(const std::filesystem::path& file) {
    auto failure = [&](const std::string& what) {
        return Failure("cannot read " + file.string() + ": " + what, ERROR_FILE_NOT_FOUND);
    };
    // Not waiting for a FIFO's writer: it is refused below.
    int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return failure(std::strerror(errno));
    }
    struct stat st {};
    std::string problem;
    if (::fstat(fd, &st) != 0) {
        problem = std::strerror(errno);
    } else if (S_ISDIR(st.st_mode)) {
        problem = "it is a folder, not a registry file";
    } else if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
        problem = "it is a FIFO or socket, not a regular file";
    } else if (!S_ISREG(st.st_mode)) {
        problem = "it is a device node, not a regular file";
    } else if (uintmax_t(st.st_size) > kMaxRegFileBytes) {
        problem = "it is larger than " + std::to_string(kMaxRegFileBytes >> 20) +
                  " MiB, more than any registry file";
    }
    std::string bytes;
    if (problem.empty()) {
        bytes.resize(size_t(st.st_size));
        size_t done = 0;
        // What the file holds now, up to the bound, even if it grew since.
        for (;;) {
            if (done == bytes.size()) {
                if (bytes.size() > kMaxRegFileBytes) {
                    problem = "it grew past " + std::to_string(kMaxRegFileBytes >> 20) + " MiB";
                    break;
                }
                bytes.resize(bytes.size() + 4096);
            }
            ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                problem = std::strerror(errno);
                break;
            }
            if (n == 0) {
                break;
            }
            done += size_t(n);
        }
        bytes.resize(done);
    }
    ::close(fd);
    if (!problem.empty()) {
        return failure(problem);
    }
    return Result<std::string>::success(std::move(bytes));
}

} // namespace kx
