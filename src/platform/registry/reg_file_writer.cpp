/*
 * Turns registry keys into the text of a registry file, encoding each key's lines into a byte
 * buffer (UTF-8, or UTF-16 low byte first) and writing that buffer to the stream only when the key
 * is complete. writeKey and writeDeletedKey check every name and the multi-string sizes before
 * anything is buffered, so a refused key leaves no line behind. start() puts the byte order mark
 * and header in front of the first key only. value() picks each value's form, and hexData() breaks
 * long lines using m_column, which put, putAscii and endLine keep up to date.
 */
#include "registry/reg_file_writer.h"

#include <cstdio>
#include <sstream>

#include "common/utf.h"

namespace kx {

namespace {

constexpr std::u16string_view kHeader = u"Windows Registry Editor Version 5.00";
// The editor breaks hex lines once they reach this many characters, and
// indents continuation lines by two spaces.
constexpr size_t kHexLineLimit = 77;

// Refuses a CR or LF anywhere in the name; keyPath only serves to place the name in the message.
Result<> checkName(std::u16string_view name, const std::u16string& keyPath) {
    if (name.find_first_of(u"\r\n") != name.npos) {
        return Failure("the name \"" + toUtf8(name) + "\" under " + toUtf8(keyPath) +
                           " holds a line break and cannot be written to a registry file",
                       ERROR_INVALID_DATA);
    }
    return Result<>::success();
}

Result<> checkWritable(const RegistryKey& key) {
    KX_TRY(checkName(key.path, key.path));
    for (const auto& value : key.values) {
        KX_TRY(checkName(value.name, key.path));
        if (value.type == REG_MULTI_SZ && value.data.size() % 2 != 0) {
            return Failure("the multi-string value \"" + toUtf8(value.name) + "\" under " +
                               toUtf8(key.path) + " has an odd number of bytes (" +
                               std::to_string(value.data.size()) +
                               "), which no registry editor reads back as it is",
                           ERROR_INVALID_DATA);
        }
    }
    return Result<>::success();
}

bool isSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

// Whether the data is exactly one terminated string that the text form
// carries unchanged; if so, `text` is that string without its terminator.
bool singleString(const std::vector<uint8_t>& data, std::u16string& text) {
    // The data needs an even size of at least two bytes, ending in a zero UTF-16 unit; for example
    // 41 00 00 00 gives the text "A".
    if (data.size() < 2 || data.size() % 2 != 0 || data[data.size() - 2] != 0 || data.back() != 0) {
        return false;
    }
    text.resize(data.size() / 2 - 1);
    bool surrogates = false;
    for (size_t i = 0; i < text.size(); ++i) {
        // Each UTF-16 unit is stored low byte first.
        char16_t c = char16_t(data[2 * i] | (data[2 * i + 1] << 8));
        // An embedded zero or a line break sends the value to hex(1) instead.
        if (c == 0 || c == u'\r' || c == u'\n') {
            return false;
        }
        surrogates = surrogates || isSurrogate(c);
        text[i] = c;
    }
    if (!surrogates) {
        return true;
    }
    // An unpaired surrogate would not survive a UTF-8 file.
    for (size_t i = 0; i < text.size(); ++i) {
        // A high surrogate followed by a low one is skipped as a pair; any other surrogate, lone
        // or reversed, fails the check, so D83D DE00 passes but D83D by itself does not.
        if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() &&
            text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            ++i;
        } else if (isSurrogate(text[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

RegFileWriter::RegFileWriter(std::ostream& out, RegFileEncoding encoding)
    : m_out(out), m_encoding(encoding) {}

Result<> RegFileWriter::writeKey(const RegistryKey& key,
                                 const std::vector<std::u16string>& deletedValues) {
    KX_TRY(checkWritable(key));
    for (const auto& name : deletedValues) {
        KX_TRY(checkName(name, key.path));
    }
    // Only after the checks pass, so a refusal writes nothing, not even the header.
    start();
    put(u"[");
    put(key.path);
    put(u"]");
    endLine();
    for (const auto& entry : key.values) {
        value(entry);
    }
    for (const auto& name : deletedValues) {
        valueName(name);
        putAscii("=-");
        endLine();
    }
    endLine();
    // Flushing once per key keeps no more than one key in the buffer.
    flush();
    return Result<>::success();
}

Result<> RegFileWriter::writeDeletedKey(const std::u16string& path) {
    KX_TRY(checkName(path, path));
    start();
    put(u"[-");
    put(path);
    put(u"]");
    endLine();
    endLine();
    flush();
    return Result<>::success();
}

void RegFileWriter::finish() {
    start();
    flush();
}

void RegFileWriter::start() {
    if (!m_started) {
        // Assigning rather than appending is sound because the buffer is still empty before the
        // first output.
        m_buffer = byteOrderMark(m_encoding);
        put(kHeader);
        endLine();
        endLine();
        m_started = true;
    }
}

void RegFileWriter::flush() {
    m_out << m_buffer;
    m_buffer.clear();
}

void RegFileWriter::put(std::u16string_view text) {
    if (m_encoding == RegFileEncoding::Utf16) {
        size_t at = m_buffer.size();
        m_buffer.resize(at + 2 * text.size());
        for (char16_t c : text) {
            m_buffer[at++] = char(c & 0xFF);
            m_buffer[at++] = char(c >> 8);
        }
    } else {
        appendUtf8(m_buffer, text);
    }
    // The column counts UTF-16 units, not encoded bytes, in both encodings.
    m_column += text.size();
}

void RegFileWriter::putAscii(std::string_view text) {
    if (m_encoding == RegFileEncoding::Utf16) {
        size_t at = m_buffer.size();
        m_buffer.resize(at + 2 * text.size());
        for (char c : text) {
            // A zero high byte widens a character correctly only for ASCII input.
            m_buffer[at++] = c;
            m_buffer[at++] = '\0';
        }
    } else {
        m_buffer += text;
    }
    m_column += text.size();
}

void RegFileWriter::putQuoted(std::u16string_view text) {
    putAscii("\"");
    // Runs of plain text at once, each backslash or quote escaped.
    size_t from = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\\' || text[i] == u'"') {
            put(text.substr(from, i - from));
            // An empty run before a quote or backslash adds nothing.
            putAscii(text[i] == u'"' ? "\\\"" : "\\\\");
            from = i + 1;
        }
    }
    put(text.substr(from));
    putAscii("\"");
}

void RegFileWriter::endLine() {
    // UTF-16 output ends lines with CRLF, UTF-8 output with LF.
    putAscii(m_encoding == RegFileEncoding::Utf16 ? "\r\n" : "\n");
    m_column = 0;
}

void RegFileWriter::valueName(std::u16string_view name) {
    // An empty name is the key's default value.
    if (name.empty()) {
        putAscii("@");
    } else {
        putQuoted(name);
    }
}

void RegFileWriter::value(const RegistryValue& value) {
    valueName(value.name);
    // m_text keeps its storage from one string value to the next.
    if (value.type == REG_SZ && singleString(value.data, m_text)) {
        putAscii("=");
        putQuoted(m_text);
        endLine();
    } else if (value.type == REG_DWORD && value.data.size() == 4) {
        char digits[24];
        // The four bytes are read low byte first: 01 00 00 00 becomes dword:00000001.
        uint32_t number = uint32_t(value.data[0]) | uint32_t(value.data[1]) << 8 |
                          uint32_t(value.data[2]) << 16 | uint32_t(value.data[3]) << 24;
        int length = std::snprintf(digits, sizeof digits, "=dword:%08x", unsigned(number));
        putAscii(std::string_view(digits, size_t(length)));
        endLine();
    } else if (value.type == REG_BINARY) {
        putAscii("=hex:");
        hexData(value.data);
    } else {
        char type[24];
        // The type is written in hex, so REG_MULTI_SZ (7) becomes hex(7): and a REG_SZ that failed
        // singleString becomes hex(1):.
        int length = std::snprintf(type, sizeof type, "=hex(%x):", unsigned(value.type));
        putAscii(std::string_view(type, size_t(length)));
        hexData(value.data);
    }
}

void RegFileWriter::hexData(const std::vector<uint8_t>& data) {
    static const char kDigits[] = "0123456789abcdef";
    for (size_t i = 0; i < data.size(); ++i) {
        // Every byte but the last carries a comma.
        const char digits[] = {kDigits[data[i] >> 4], kDigits[data[i] & 0xF], ','};
        bool last = i + 1 == data.size();
        putAscii(std::string_view(digits, last ? 2 : 3));
        // The break comes after a comma once the column reaches the limit, never after the last
        // byte; the backslash can take a line to 78 characters, and the next line starts at column
        // 2.
        if (!last && m_column >= kHexLineLimit) {
            putAscii("\\");
            endLine();
            putAscii("  ");
        }
    }
    endLine();
}

Result<std::string> formatRegFile(const std::vector<RegistryKey>& keys, RegFileEncoding encoding) {
    std::ostringstream out;
    RegFileWriter writer(out, encoding);
    for (const auto& key : keys) {
        KX_TRY(writer.writeKey(key));
    }
    // finish() writes the header when the list was empty and otherwise just flushes an empty
    // buffer.
    writer.finish();
    return Result<std::string>::success(out.str());
}

} // namespace kx
