// Writing registry files: each kind of value in the editor's text form, the
// two encodings, what the format cannot carry, and an export that an import
// turns back into the same registry.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <windows.h>

#include "registry/reg_file_reader.h"
#include "registry/reg_file_writer.h"
#include "reg_file_fixture.h"
#include "temp_device.h"
#include "must.h"

namespace {

using kx::RegistryKey;
using kx::RegistryValue;
using kxtest::utf16Bytes;

// Formats a key holding only `value` and returns just that value's lines, each ending in a
// newline, after checking the header, the key line and the closing blank line.
std::string formatOne(const RegistryValue& value) {
    std::string text =
        kxtest::must(kx::formatRegFile({RegistryKey{u"HKEY_LOCAL_MACHINE\\K", {value}}}));
    const std::string head = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\K]\n";
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
    // Stopping one character short of the end drops the key's closing blank line but keeps the
    // value line's own newline: text ending in hex:, newline, newline gives hex: and one newline.
    return text.substr(head.size(), text.size() - head.size() - 1);
}

TEST(RegFileWrite, WritesEachKindOfValue) {
    struct Case {
        const char* name;
        RegistryValue value;
        std::string line;
    };
    // Text is quoted only when it has an even number of bytes, ends in one terminating zero, and
    // holds no other zero, no line break and no unpaired surrogate. Anything else, even empty
    // data, becomes hex(1) so its bytes survive. A dword needs exactly four bytes, shown as a
    // little-endian number, so ef,be,ad,de reads deadbeef. Other types write hex(N), with N in
    // lowercase hex and no leading zeros, except binary, which is plain hex:.
    const Case cases[] = {
        {"terminated text", {u"Name", REG_SZ, utf16Bytes(u"abc", true)}, "\"Name\"=\"abc\"\n"},
        {"escapes",
         {u"a\"b\\c", REG_SZ, utf16Bytes(u"C:\\x \"y\"", true)},
         "\"a\\\"b\\\\c\"=\"C:\\\\x \\\"y\\\"\"\n"},
        {"non-ASCII text as UTF-8",
         {u"n", REG_SZ, utf16Bytes(u"Grüße", true)},
         "\"n\"=\"Gr\xC3\xBC\xC3\x9F"
         "e\"\n"},
        {"empty terminated text", {u"n", REG_SZ, {0, 0}}, "\"n\"=\"\"\n"},
        {"default value", {u"", REG_SZ, utf16Bytes(u"d", true)}, "@=\"d\"\n"},
        {"text without terminator",
         {u"N", REG_SZ, utf16Bytes(u"02-7D", false)},
         "\"N\"=hex(1):30,00,32,00,2d,00,37,00,44,00\n"},
        {"text with embedded null",
         {u"n", REG_SZ, {0x41, 0, 0, 0, 0x42, 0, 0, 0}},
         "\"n\"=hex(1):41,00,00,00,42,00,00,00\n"},
        {"text with a line break",
         {u"n", REG_SZ, utf16Bytes(u"a\nb", true)},
         "\"n\"=hex(1):61,00,0a,00,62,00,00,00\n"},
        {"odd-sized text", {u"n", REG_SZ, {0x41}}, "\"n\"=hex(1):41\n"},
        {"text outside the BMP",
         {u"n", REG_SZ, utf16Bytes(u"a\U0001F600", true)},
         "\"n\"=\"a\xF0\x9F\x98\x80\"\n"},
        {"text with an unpaired surrogate",
         {u"n", REG_SZ, {0x41, 0, 0x00, 0xD8, 0x42, 0, 0, 0}},
         "\"n\"=hex(1):41,00,00,d8,42,00,00,00\n"},
        {"text with a low surrogate first",
         {u"n", REG_SZ, {0x00, 0xDC, 0x00, 0xD8, 0, 0}},
         "\"n\"=hex(1):00,dc,00,d8,00,00\n"},
        {"empty text data", {u"n", REG_SZ, {}}, "\"n\"=hex(1):\n"},
        {"dword", {u"n", REG_DWORD, {10, 0, 0, 0}}, "\"n\"=dword:0000000a\n"},
        {"dword high bit", {u"n", REG_DWORD, {0xef, 0xbe, 0xad, 0xde}}, "\"n\"=dword:deadbeef\n"},
        {"dword of 3 bytes", {u"n", REG_DWORD, {1, 2, 3}}, "\"n\"=hex(4):01,02,03\n"},
        {"binary",
         {u"MACADD", REG_BINARY, {0x02, 0x7d, 0xe3, 0, 0, 0xff}},
         "\"MACADD\"=hex:02,7d,e3,00,00,ff\n"},
        {"empty binary", {u"n", REG_BINARY, {}}, "\"n\"=hex:\n"},
        {"none", {u"n", REG_NONE, {}}, "\"n\"=hex(0):\n"},
        {"expandable text",
         {u"n", REG_EXPAND_SZ, utf16Bytes(u"%A%", true)},
         "\"n\"=hex(2):25,00,41,00,25,00,00,00\n"},
        {"qword",
         {u"n", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0}},
         "\"n\"=hex(b):01,00,00,00,00,00,00,00\n"},
        {"large type number", {u"n", 0x12345678, {7}}, "\"n\"=hex(12345678):07\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formatOne(c.value), c.line);
    }
}

TEST(RegFileWrite, BreaksLongHexLinesLikeTheEditor) {
    // A byte joins a line only while that line, with its comma and the closing backslash, stays
    // within 80 characters. Here the 24 characters up to hex(1):, plus 18 bytes at 3 characters
    // each, plus the backslash make 79; a 19th byte would make 82.
    std::string text =
        formatOne({u"NetworkAddress", REG_SZ, utf16Bytes(u"02-7D-E3-12-34-56", false)});
    EXPECT_EQ(text, "\"NetworkAddress\"=hex(1):30,00,32,00,2d,00,37,00,44,00,2d,00,45,00,33,00,"
                    "2d,00,\\\n"
                    "  31,00,32,00,2d,00,33,00,34,00,2d,00,35,00,36,00\n");
    // The limit counts characters, not the bytes of their UTF-8 form.
    text = formatOne({u"Größenänderungsdatüm", REG_BINARY, std::vector<uint8_t>(30, 0)});
    // The name is 20 characters but 24 UTF-8 bytes. With its quotes, = and hex: the prefix is 27
    // characters, so 17 bytes fit (27 + 51 + 1 = 79), and the backslash falls 51 bytes after hex:.
    EXPECT_EQ(text.find("\\\n"), text.find("=hex:") + 5 + 17 * 3);

    // With the 8-character prefix "b"=hex: the first line takes 23 bytes (8 + 69 + 1 = 78). Each
    // full continuation line takes 25 (2 + 75 + 1 = 78), and the last line takes the 2 that
    // remain.
    std::vector<uint8_t> big(100, 0xab);
    text = formatOne({u"b", REG_BINARY, big});
    size_t start = 0;
    int lines = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        SCOPED_TRACE(line);
        EXPECT_LE(line.size(), 80u);
        // Only the line whose newline is the final character is the last; every other line must
        // end in the continuation backslash.
        bool last = end + 1 == text.size();
        EXPECT_EQ(line.back() == '\\', !last);
        if (lines > 0) {
            EXPECT_EQ(line.substr(0, 2), "  ");
        }
        if (lines > 0 && !last) {
            EXPECT_EQ(line.size(), 2u + 25 * 3 + 1) << "25 bytes on a full continuation line";
        }
        ++lines;
        start = end + 1;
    }
    EXPECT_EQ(lines, 5) << "23 bytes after the name, then 25, 25, 25 and 2";
}

TEST(RegFileWrite, Utf16IsTheUtf8TextWithByteOrderMarkAndCrlf) {
    kxtest::TempDevice device{kxtest::kBare};
    kxtest::fillRegistry();
    const auto keys = kxtest::must(kx::listRegistry());
    const std::string utf8 = kxtest::must(kx::formatRegFile(keys, kx::RegFileEncoding::Utf8));
    const std::string wide = kxtest::must(kx::formatRegFile(keys, kx::RegFileEncoding::Utf16));
    // The UTF-8 export has no byte-order mark and uses bare LF. The UTF-16 export must be exactly
    // that text with CRLF and a mark, so the two encodings cannot differ in content.
    EXPECT_EQ(utf8.substr(0, 3), "Win") << "no byte-order mark in UTF-8";
    EXPECT_EQ(utf8.find('\r'), std::string::npos);
    EXPECT_EQ(wide, kxtest::utf16File(kxtest::withCrlf(utf8)));
    // The fixture's U+1F600 appears as the pair D83D DE00, low byte first.
    EXPECT_NE(wide.find(std::string("\x3D\xD8\x00\xDE", 4)), std::string::npos)
        << "a character outside the BMP as its surrogate pair";
    EXPECT_EQ(kxtest::must(kx::formatRegFile({}, kx::RegFileEncoding::Utf16)),
              kxtest::utf16File("Windows Registry Editor Version 5.00\r\n\r\n"))
        << "an empty listing is the header alone";
}

TEST(RegFileWrite, RefusesWhatTheFormatCannotCarryBeforeWritingTheKey) {
    const RegistryKey good{u"HKEY_USERS\\Good", {{u"v", REG_BINARY, {1}}}};
    struct Case {
        const char* name;
        RegistryKey key;
        std::string message;
    };
    // In two cases the faulty value follows a valid one, so the whole key must be checked before
    // its first line is written.
    const Case cases[] = {
        {"key name with a line feed", {u"HKEY_USERS\\a\nb", {}}, "holds a line break"},
        {"value name with a carriage return",
         {u"HKEY_USERS\\a", {{u"x", REG_NONE, {}}, {u"x\ry", REG_NONE, {}}}},
         "holds a line break"},
        {"multi-string of an odd size",
         {u"HKEY_USERS\\a", {{u"x", REG_NONE, {}}, {u"m", REG_MULTI_SZ, {0x61, 0, 0}}}},
         "odd number of bytes (3)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream out;
        kx::RegFileWriter writer(out, kx::RegFileEncoding::Utf8);
        // The good key is written first so the stream already holds output; anything the refused
        // key wrote would show as a change to this text.
        kxtest::must(writer.writeKey(good));
        const std::string before = out.str();
        kx::Result<> written = writer.writeKey(c.key);
        EXPECT_FALSE(written) << "written";
        EXPECT_NE(written.error().find(c.message), std::string::npos) << written.error();
        EXPECT_EQ(out.str(), before) << "nothing of the refused key";
    }
}

TEST(RegFileRoundTrip, ImportOfAnExportGivesTheSameRegistry) {
    kxtest::TempDevice source{kxtest::kBare};
    kxtest::fillRegistry();
    const auto original = kxtest::must(kx::listRegistry());
    const std::string exported = kxtest::must(kx::formatRegFile(original));
    const std::string exportedUtf16 =
        kxtest::must(kx::formatRegFile(original, kx::RegFileEncoding::Utf16));

    struct Case {
        const char* name;
        std::string file;
    };
    // Each variant, with or without a byte-order mark and with CRLF or LF, must read back to the
    // same registry. Re-exporting each copy must reproduce both exports byte for byte.
    const Case cases[] = {
        {"UTF-8", exported},
        {"UTF-8 with BOM and CRLF", "\xEF\xBB\xBF" + kxtest::withCrlf(exported)},
        {"UTF-16LE as written", exportedUtf16},
        {"UTF-16LE without BOM, LF", kxtest::utf16File(exported, false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case imports into a fresh empty device, so values left by an earlier case cannot
        // hide a missing one.
        kxtest::TempDevice target{kxtest::kBare};
        kxtest::must(kx::importRegistry(kxtest::changesOf(c.file), kx::ImportMode::Merge));
        auto copy = kxtest::must(kx::listRegistry());
        kxtest::expectSameRegistry(copy, original);
        EXPECT_EQ(kxtest::must(kx::formatRegFile(copy)), exported);
        EXPECT_EQ(kxtest::must(kx::formatRegFile(copy, kx::RegFileEncoding::Utf16)), exportedUtf16);
        // Source is made current again before the next case creates its own target.
        source.makeCurrent();
    }
}

} // namespace
