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

std::u16string escapedText(std::u16string_view text) {
    std::u16string out = u"\"";
    for (char16_t c : text) {
        if (c == u'\\' || c == u'"') {
            out += u'\\';
        }
        out += c;
    }
    return out + u"\"";
}

std::u16string ascii(const char* text) {
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

// The data as text when it is exactly one terminated string that the text
// form carries unchanged.
bool singleString(const std::vector<uint8_t>& data, std::u16string& text) {
    if (data.size() < 2 || data.size() % 2 != 0) {
        return false;
    }
    text.clear();
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
        text += char16_t(data[i] | (data[i + 1] << 8));
    }
    if (text.back() != 0) {
        return false;
    }
    text.pop_back();
    if (text.find_first_of(std::u16string_view(u"\0\r\n", 3)) != text.npos) {
        return false;
    }
    // An unpaired surrogate would not survive a UTF-8 file.
    return fromUtf8(toUtf8(text)) == text;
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
    start();
    line(u"[" + key.path + u"]");
    for (const auto& entry : key.values) {
        value(entry);
    }
    for (const auto& name : deletedValues) {
        line((name.empty() ? u"@" : escapedText(name)) + u"=-");
    }
    line(u"");
    flush();
    return Result<>::success();
}

Result<> RegFileWriter::writeDeletedKey(const std::u16string& path) {
    KX_TRY(checkName(path, path));
    start();
    line(u"[-" + path + u"]");
    line(u"");
    flush();
    return Result<>::success();
}

void RegFileWriter::finish() {
    start();
    flush();
}

void RegFileWriter::start() {
    if (!m_started) {
        m_buffer = byteOrderMark(m_encoding);
        line(kHeader);
        line(u"");
        m_started = true;
    }
}

void RegFileWriter::flush() {
    m_out << m_buffer;
    m_buffer.clear();
}

void RegFileWriter::line(std::u16string_view text) {
    appendEncodedLine(m_buffer, text, m_encoding);
}

void RegFileWriter::value(const RegistryValue& value) {
    std::u16string name = value.name.empty() ? u"@" : escapedText(value.name);
    std::u16string text;
    if (value.type == REG_SZ && singleString(value.data, text)) {
        line(name + u"=" + escapedText(text));
    } else if (value.type == REG_DWORD && value.data.size() == 4) {
        char digits[16];
        uint32_t number = uint32_t(value.data[0]) | uint32_t(value.data[1]) << 8 |
                          uint32_t(value.data[2]) << 16 | uint32_t(value.data[3]) << 24;
        std::snprintf(digits, sizeof digits, "%08x", unsigned(number));
        line(name + u"=dword:" + ascii(digits));
    } else if (value.type == REG_BINARY) {
        hexData(name + u"=hex:", value.data);
    } else {
        char type[24];
        std::snprintf(type, sizeof type, "=hex(%x):", unsigned(value.type));
        hexData(name + ascii(type), value.data);
    }
}

void RegFileWriter::hexData(std::u16string start, const std::vector<uint8_t>& data) {
    static const char16_t kDigits[] = u"0123456789abcdef";
    std::u16string text = std::move(start);
    for (size_t i = 0; i < data.size(); ++i) {
        text += kDigits[data[i] >> 4];
        text += kDigits[data[i] & 0xF];
        if (i + 1 == data.size()) {
            break;
        }
        text += u',';
        if (text.size() >= kHexLineLimit) {
            line(text + u"\\");
            text = u"  ";
        }
    }
    line(text);
}

Result<std::string> formatRegFile(const std::vector<RegistryKey>& keys, RegFileEncoding encoding) {
    std::ostringstream out;
    RegFileWriter writer(out, encoding);
    for (const auto& key : keys) {
        KX_TRY(writer.writeKey(key));
    }
    writer.finish();
    return Result<std::string>::success(out.str());
}

} // namespace kx
