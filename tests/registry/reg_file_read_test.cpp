// Reading registry files: the editor's features, the older REGEDIT4 format,
// the encodings told apart, and malformed files refused at their line and
// column with nothing changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <windows.h>

#include "registry/reg_file_import.h"
#include "registry/reg_file_reader.h"
#include "registry/reg_file_writer.h"
#include "reg_file_fixture.h"
#include "temp_device.h"
#include "must.h"

namespace {

using kxtest::utf16Bytes;
using Bytes = std::vector<uint8_t>;

// The changes of `file` read `piece` bytes at a time.
kx::Result<std::vector<kx::RegistryChange>> readInPieces(std::string_view file, size_t piece) {
    using Changes = kx::Result<std::vector<kx::RegistryChange>>;
    // Bytes already handed to the reader; each copy is bounded by what is left, so it never passes
    // file.size().
    size_t offset = 0;
    // The reader pulls its input through this callback. It copies at most `piece` bytes per call,
    // even when the reader offers a larger buffer, so the edges fall where the piece size puts
    // them. Once the file is used up it reports zero bytes.
    kx::RegFileReader reader([&](char* buffer, size_t size) {
        // This takes the smallest of the buffer size, the piece size and what is left: a 10-byte
        // file read 3 at a time is copied as 3, 3, 3, 1 and then 0.
        size_t n = std::min({size, piece, file.size() - offset});
        std::copy_n(file.data() + offset, n, buffer);
        offset += n;
        return kx::Result<size_t>::success(n);
    });
    std::vector<kx::RegistryChange> changes;
    // One change object is reused for every call, so each change is copied into the list rather
    // than kept.
    for (kx::RegistryChange change;;) {
        // A failed result carries the reader's error, true means `change` was filled, and false
        // means the file ended without a fault.
        kx::Result<bool> more = reader.next(change);
        if (!more) {
            return Changes::failure(more);
        }
        if (!more.value()) {
            return Changes::success(std::move(changes));
        }
        changes.push_back(change);
    }
}

// The values of one key after importing `file` into an empty registry.
std::vector<kx::RegistryValue> importedValues(const std::string& file, const char16_t* key) {
    // Replace mode leaves only what the file sets, so the listing holds nothing from earlier
    // tests; changesOf has already failed the test if the file did not parse.
    kxtest::must(kx::importRegistry(kxtest::changesOf(file), kx::ImportMode::Replace));
    auto keys = kxtest::must(kx::listRegistry(key));
    EXPECT_FALSE(keys.empty());
    return keys.empty() ? std::vector<kx::RegistryValue>{} : keys[0].values;
}

TEST(RegFileRead, ReadsTheEditorsFeatures) {
    kxtest::TempDevice device{kxtest::kBare};
    // A filled registry gives the file's deletions something to remove: the Comm subtree and the
    // MACADD value both come from fillRegistry.
    kxtest::fillRegistry();
    // Line ends mixed as editors leave them: CRLF, LF and lone CR.
    const std::string file = "Windows Registry Editor Version 5.00\r\n"
                             "\r\n"
                             "; a comment\r\n"
                             "# another\n"
                             "[-HKEY_LOCAL_MACHINE\\Comm]\r\n"
                             "[HKEY_LOCAL_MACHINE\\Drivers\\CS8900\\]\r\n"
                             "\"MACADD\"=-\r\n"
                             "  \"New\" = hex:01,02,\\ ; continued\r\n"
                             "     03 , 04,\r\n"
                             "\"Upper\"=HEX(7):00,00\r"
                             "@=DWORD:ff\r\n"
                             "\t;indented comment\r\n"
                             "\"Lines\"=\"a\\nb\\rc\"\n"
                             "\"\"=\"the default again\"\n"
                             "[HKEY_USERS\\Made [1]]\r\n";
    // Merge applies the file over the filled registry instead of clearing it, so only the deletion
    // lines remove keys and values.
    kxtest::must(kx::importRegistry(kxtest::changesOf(file), kx::ImportMode::Merge));
    // Deleting Comm took its subkeys with it, so Parms and all its values are gone along with it.
    EXPECT_EQ(kx::listRegistry(u"HKLM\\Comm").code(), uint32_t(ERROR_FILE_NOT_FOUND));
    // The key line with a trailing backslash names this same key, so the file's values land here.
    auto keys = kxtest::must(kx::listRegistry(u"HKLM\\Drivers\\CS8900"));
    ASSERT_EQ(keys.size(), 1u);
    // MACADD is gone through its =- line. New joins two lines across a continuation with a comment
    // after the backslash. Upper reads HEX(7) in capitals and ends at a lone CR, which leaves
    // @=DWORD:ff a line of its own. @ and "" both name the default value, so the later text
    // replaces the dword. The \n and \r escapes become real line-feed and carriage-return
    // characters.
    const std::vector<kx::RegistryValue> expected = {
        {u"New", REG_BINARY, {1, 2, 3, 4}},
        {u"Upper", REG_MULTI_SZ, {0, 0}},
        {u"", REG_SZ, utf16Bytes(u"the default again", true)},
        {u"Lines", REG_SZ, utf16Bytes(u"a\nb\rc", true)},
    };
    kxtest::expectSameRegistry({{keys[0].path, keys[0].values}}, {{keys[0].path, expected}});
    // The key made from [HKEY_USERS\Made [1]] is Made [1], so the last ] on the line is the one
    // that closes it. listRegistry takes the short root here, though a file's key line must spell
    // the root in full.
    EXPECT_TRUE(kx::listRegistry(u"HKU\\Made [1]").ok());
}

TEST(RegFileRead, Regedit4HoldsEightBitText) {
    kxtest::TempDevice device{kxtest::kBare};
    // REGEDIT4 text is 8-bit: the Windows-1252 bytes E9 and 80 become é and €, in the key name as
    // well as in quoted names and text.
    const std::string body = "[HKEY_LOCAL_MACHINE\\Caf\xE9]\r\n"
                             "\"Name \x80\"=\"caf\xE9\"\r\n"
                             "\"Expand\"=hex(2):25,41,25,00\r\n"
                             "\"Multi\"=hex(7):61,00,e9,80,00,00\r\n"
                             "\"No terminator\"=hex(7):61\r\n"
                             "\"Empty\"=hex(2):\r\n"
                             "\"Binary\"=hex:e9\r\n"
                             "\"Text bytes\"=hex(1):41,00\r\n";
    // Under REGEDIT4, hex(2) and hex(7) hold 8-bit characters, each byte widened to one UTF-16
    // unit. So 25,41,25,00 becomes %A% with its terminator, and a multi-string without a final
    // zero gains one. An empty hex(2) stays empty, and hex and hex(1) bytes are kept exactly as
    // written.
    const std::vector<kx::RegistryValue> expected = {
        {u"Name €", REG_SZ, utf16Bytes(u"café", true)},
        {u"Expand", REG_EXPAND_SZ, utf16Bytes(u"%A%", true)},
        {u"Multi", REG_MULTI_SZ, utf16Bytes(std::u16string(u"a\0é€\0", 5), true)},
        {u"No terminator", REG_MULTI_SZ, utf16Bytes(u"a", true)},
        {u"Empty", REG_EXPAND_SZ, {}},
        {u"Binary", REG_BINARY, {0xe9}},
        {u"Text bytes", REG_SZ, {0x41, 0}},
    };
    auto values = importedValues("REGEDIT4\r\n\r\n" + body, u"HKLM\\Café");
    kxtest::expectSameRegistry({{u"k", values}}, {{u"k", expected}});

    // The header, not the file's encoding, decides how hex(2) and hex(7)
    // are read.
    std::string utf8Body;
    // Every unit here is in the BMP, so converting one unit at a time gives the same UTF-8 as
    // converting the whole string.
    for (char16_t c : std::u16string(u"[HKEY_LOCAL_MACHINE\\Café]\r\n\"M\"=hex(7):e9,00\r\n")) {
        utf8Body += kx::toUtf8(std::u16string(1, c));
    }
    // utf16File turns that UTF-8 into UTF-16LE with a byte-order mark, so é arrives as one UTF-16
    // unit while the header still says REGEDIT4.
    values = importedValues(kxtest::utf16File("REGEDIT4\r\n" + utf8Body), u"HKLM\\Café");
    ASSERT_EQ(values.size(), 1u);
    // The bytes e9,00 are read as two 8-bit characters, é and NUL, giving four bytes, rather than
    // being kept as the two bytes written.
    EXPECT_EQ(values[0].data, utf16Bytes(std::u16string(u"é\0", 2), false));
}

TEST(RegFileRead, TellsTheEncoding) {
    // \xC3\xA9 is é in UTF-8, so every case below must yield the same key path whatever its
    // encoding.
    const std::string v5 = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_USERS\\\xC3\xA9]\r\n";
    struct Case {
        const char* name;
        std::string file;
        kx::RegFileCharset charset;
        bool byteOrderMark;
        kx::RegFileVersion version;
    };
    using C = kx::RegFileCharset;
    using V = kx::RegFileVersion;
    // REGEDIT4 without a byte-order mark reads as Windows-1252, so there é is the single byte E9.
    // The UTF-16LE REGEDIT4 file keeps the UTF-16LE charset, with the header deciding only the
    // version.
    const Case cases[] = {
        {"UTF-16LE", kxtest::utf16File(v5), C::Utf16Le, true, V::Version5},
        {"UTF-16LE without mark", kxtest::utf16File(v5, false), C::Utf16Le, false, V::Version5},
        {"UTF-8 with mark", "\xEF\xBB\xBF" + v5, C::Utf8, true, V::Version5},
        {"UTF-8", v5, C::Utf8, false, V::Version5},
        {"REGEDIT4, 8-bit", "REGEDIT4\n[HKEY_USERS\\\xE9]\n", C::Windows1252, false, V::Regedit4},
        {"REGEDIT4 in UTF-16LE", kxtest::utf16File("REGEDIT4\r\n[HKEY_USERS\\\xC3\xA9]\r\n"),
         C::Utf16Le, true, V::Regedit4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kx::Result<kx::RegFileContents> contents = kx::parseRegFile(c.file);
        ASSERT_TRUE(contents.ok()) << contents.error();
        EXPECT_EQ(contents->charset, c.charset);
        EXPECT_EQ(contents->byteOrderMark, c.byteOrderMark);
        EXPECT_EQ(contents->version, c.version);
        ASSERT_EQ(contents->changes.size(), 1u);
        EXPECT_EQ(contents->changes[0].keyPath, u"HKEY_USERS\\é");
    }
}

// Read a few bytes at a time, a file gives the changes it gives read whole,
// whatever falls at the edge of a piece: a CRLF, a UTF-8 sequence, half a
// UTF-16 character, the REGEDIT4 header, a carriage return at the end.
TEST(RegFileRead, ReadsTheSameInPieces) {
    // The key name mixes a two-byte and a four-byte UTF-8 sequence, and the lines end in CRLF, a
    // continuation, a lone CR and a bare LF, so piece edges land inside each of them.
    const std::string body = "[HKEY_LOCAL_MACHINE\\Caf\xC3\xA9 \xF0\x9F\x98\x80]\r\n"
                             "\"a\"=hex:01,02,\\\r\n  03\r"
                             "\"b\"=\"x\"\n\"c\"=dword:1\r\n";
    const std::string v5 = "Windows Registry Editor Version 5.00\r\n";
    // The fifth file puts spaces around REGEDIT4 and has an 8-bit character in a hex(7) value. The
    // last file ends with a CR and no LF, so the reader must finish that line at the end of input.
    const std::string files[] = {
        v5 + body,
        "\xEF\xBB\xBF" + v5 + body,
        kxtest::utf16File(v5 + body),
        kxtest::utf16File(v5 + body, false),
        "  REGEDIT4 \r\n[HKEY_USERS\\\xE9]\r\n\"m\"=hex(7):e9,00\r\n",
        v5 + "[HKEY_USERS\\X]\r",
    };
    // The line number is compared too, so the line count must not depend on where a piece splits a
    // CRLF.
    auto same = [](const kx::RegistryChange& a, const kx::RegistryChange& b) {
        return a.kind == b.kind && a.keyPath == b.keyPath && a.line == b.line &&
               a.value.name == b.value.name && a.value.type == b.value.type &&
               a.value.data == b.value.data;
    };
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const std::vector<kx::RegistryChange> whole = kxtest::changesOf(file);
        // changesOf gives no changes on a failed parse, and an empty list would let the piecewise
        // comparison pass with nothing checked.
        ASSERT_FALSE(whole.empty());
        // Pieces of 1 to 5 bytes put an edge at every offset inside a four-byte UTF-8 sequence,
        // and the odd sizes split UTF-16 units in half.
        for (size_t piece = 1; piece <= 5; ++piece) {
            kx::Result<std::vector<kx::RegistryChange>> read = readInPieces(file, piece);
            ASSERT_TRUE(read.ok()) << piece << ": " << read.error();
            ASSERT_EQ(read->size(), whole.size()) << piece;
            for (size_t i = 0; i < whole.size(); ++i) {
                EXPECT_TRUE(same(read.value()[i], whole[i])) << piece << ", change " << i;
            }
        }
    }
}

// The fault reported is the one a reading of the whole file meets first: a
// byte that does not decode anywhere before a bad line, a bad line (NUL or
// too long) anywhere before a fault of the syntax.
TEST(RegFileRead, ReportsTheFaultThatReadingTheWholeFileMeetsFirst) {
    const std::string head = "Windows Registry Editor Version 5.00\n[HKEY_USERS\\K]\n";
    const std::string syntax = "\"a\"=dword:xyz\n";
    // The explicit length keeps the NUL, which would otherwise end the literal. The NUL sits at
    // column 6, after the five characters "b"=".
    const std::string nul = std::string("\"b\"=\"\0\"\n", 8);
    const std::string badUtf8 = "\"c\"=\"\xFF\"\n";
    const std::string filler = "\"d\"=dword:1\n";
    struct Case {
        const char* name;
        std::string file;
        std::string error;
    };
    const Case cases[] = {
        {"syntax, then NUL", head + syntax + filler + nul, "line 5, column 6: a NUL byte"},
        {"syntax, then invalid UTF-8", head + syntax + badUtf8, "line 4, column 6: byte 0xFF"},
        {"NUL, then invalid UTF-8", head + nul + filler + badUtf8, "line 5, column 6: byte 0xFF"},
        {"two syntax faults", head + syntax + filler + "x\n", "line 3, column 11: dword:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kx::Result<kx::RegFileContents> read = kx::parseRegFile(c.file);
        ASSERT_FALSE(read.ok());
        // rfind with a start of 0 is a starts-with test: the message must begin with the expected
        // position and text.
        EXPECT_EQ(read.error().rfind(c.error, 0), 0u) << read.error();
    }
}

TEST(RegFileRead, RefusesMalformedFilesAtLineAndColumn) {
    kxtest::TempDevice device{kxtest::kBare};
    kxtest::fillRegistry();
    // This is the whole registry as export text; comparing it after each refused import shows that
    // even Replace mode changed nothing.
    const std::string before = kxtest::must(kx::formatRegFile(kxtest::must(kx::listRegistry())));
    const std::string head = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\K]\n";
    struct Case {
        const char* name;
        std::string file;
        int line;
        int column;
        std::string message;
    };
    const Case cases[] = {
        // Encodings and headers.
        {"empty file", "", 1, 1, "the file is empty"},
        {"unknown header", "Windows Registry Editor\n", 1, 1, "unknown header"},
        {"unknown header, indented", "  REGEDIT5\r\n", 1, 3, "unknown header \"REGEDIT5\""},
        {"empty first line", "\nREGEDIT4\n", 1, 1, "first line is empty"},
        {"binary garbage", std::string("\x01\x02\x03", 3), 1, 1, "unknown header \"\\x01\\x02"},
        {"big-endian UTF-16", "\xFE\xFF\0W", 1, 1, "big-endian"},
        {"big-endian UTF-16 without mark", std::string("\0W\0i", 4), 1, 1, "big-endian"},
        {"UTF-32", std::string("\xFF\xFE\0\0W\0\0\0", 8), 1, 1, "UTF-32"},
        {"odd UTF-16 length", std::string("\xFF\xFEW\0\n\0x\0y", 9), 2, 2, "odd number of bytes"},
        {"invalid UTF-8", head + "\"a\"=\"\xC3\x28\"\n", 4, 6, "byte 0xC3 is not valid UTF-8"},
        {"invalid UTF-8 after non-ASCII", head + "\"\xC3\xA9\xC3\xA9\"=\"\xFF\"\n", 4, 7,
         "byte 0xFF"},
        {"8-bit text under a version 5 header", head + "\"caf\xE9\"=dword:1\n", 4, 5,
         "starts with REGEDIT4"},
        // Keys.
        {"value before any key", "Windows Registry Editor Version 5.00\n\"a\"=dword:1\n", 2, 1,
         "must follow a [KEY]"},
        {"value after a key deletion", head + "[-HKEY_USERS\\X]\n\"a\"=dword:1\n", 5, 1,
         "must follow a [KEY]"},
        {"stray text", head + "  hello\n", 4, 3, "expected a [KEY] line"},
        {"key without ]", head + "[HKEY_USERS\\X\n", 4, 14, "must end with ]"},
        {"empty key", head + "[]\n", 4, 2, "empty key name"},
        {"unknown root", head + "[HKEY_NOWHERE\\X]\n", 4, 2,
         "\"HKEY_NOWHERE\" is not a registry root"},
        {"short root", head + "[HKLM\\X]\n", 4, 2, "not a registry root"},
        {"empty key element", head + "[HKEY_USERS\\a\\\\b]\n", 4, 15, "two backslashes"},
        {"root deletion", head + "[-HKEY_USERS]\n", 4, 3, "root key cannot be deleted"},
        {"key name too long", head + "[HKEY_USERS\\a\\" + std::string(256, 'k') + "]\n", 4, 15,
         "longer than 255"},
        {"unpaired surrogate in a key name",
         kxtest::utf16File(head) +
             std::string("[\0H\0K\0E\0Y\0_\0U\0S\0E\0R\0S\0\\\0\x00\xD8]\0", 28),
         4, 13, "unpaired surrogate"},
        {"zero in a key name", head + std::string("[HKEY_USERS\\a\0b]\n", 17), 4, 14,
         "zero character"},
        {"carriage return in a key name", head + "[HKEY_USERS\\a\rb]\n", 4, 14,
         "a carriage return ends this line"},
        // Value names.
        {"carriage return in a value name", head + "\"a\rb\"=dword:1\n", 4, 3,
         "a carriage return ends this line"},
        {"line-feed escape in a value name", head + "\"a\\nb\"=dword:1\n", 4, 3,
         "cannot hold a line break"},
        {"zero in a value name", head + std::string("\"a\0b\"=dword:1\n", 14), 4, 3,
         "zero character"},
        {"unterminated name", head + "\"abc=dword:1\n", 4, 13, "no closing quote"},
        {"zero in text data", head + std::string("\"a\"=\"x\0y\"\n", 10), 4, 7, "zero character"},
        {"line longer than the bound",
         head + "\"a\"=\"" + std::string(kx::kMaxRegFileLine, 'x') + "\"\n", 4,
         int(kx::kMaxRegFileLine) + 1, "longer than"},
        {"bad escape in a name", head + "\"a\\t\"=dword:1\n", 4, 3, "unknown escape"},
        {"value name too long", head + "\"" + std::string(16384, 'v') + "\"=dword:1\n", 4, 1,
         "value name longer"},
        {"no equals", head + "\"a\" dword:1\n", 4, 5, "expected ="},
        // Data.
        {"bad escape in text", head + "\"a\"=\"x\\ty\"\n", 4, 7, "unknown escape"},
        {"unterminated text", head + "\"a\"=\"abc\n", 4, 9, "no closing quote"},
        {"text after text", head + "\"a\"=\"abc\" x\n", 4, 11, "after the closing quote"},
        {"dword too long", head + "\"a\"=dword:123456789\n", 4, 11, "1 to 8 hexadecimal"},
        {"dword not hex", head + "\"a\"=dword:xyz\n", 4, 11, "1 to 8 hexadecimal"},
        {"unknown data", head + "\"a\"=str:abc\n", 4, 5, "unknown value data"},
        {"bad hex type", head + "\"a\"=hex(q):01\n", 4, 8, "hex(N)"},
        {"hex type too long", head + "\"a\"=hex(100000000):01\n", 4, 8, "hex(N)"},
        {"hex without colon", head + "\"a\"=hex 01\n", 4, 8, "expected : after hex"},
        {"bad byte", head + "\"a\"=hex:01,1g\n", 4, 12, "\"1g\" is not a byte"},
        {"three-digit byte", head + "\"a\"=hex:01,123\n", 4, 12, "\"123\" is not a byte"},
        {"missing comma", head + "\"a\"=hex:01 02\n", 4, 12, "expected , between"},
        {"two commas", head + "\"a\"=hex:01,,02\n", 4, 12, "missing between two commas"},
        {"text after the continuation", head + "\"a\"=hex:01,\\ 02\n", 4, 14, "only a comment"},
        {"bad byte on a continuation", head + "\"a\"=hex:01,\\\n  02,zz\n", 5, 6,
         "\"zz\" is not a byte"},
        {"continuation past the end", head + "\"a\"=hex:01,\\", 4, 12, "past the end"},
        {"odd hex(7)", head + "\"m\"=hex(7):61,00,\\\n  62,00,63\n", 4, 5,
         "odd number of bytes (5)"},
        {"error after good lines", head + "\"ok\"=dword:1\n[HKEY_USERS\\Y]\n\"b\"=hex:zz\n", 6, 9,
         "is not a byte"},
    };
    const std::filesystem::path regFile = device.folder().parent_path() / "malformed.reg";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // Binary mode writes the case's bytes unaltered, trunc drops a longer earlier case,
            // and the inner scope closes the stream before the import reads it.
            std::ofstream out(regFile, std::ios::binary | std::ios::trunc);
            out << c.file;
        }
        kx::Result<kx::RegFileImport> imported =
            kx::importRegFile(regFile, kx::ImportMode::Replace);
        ASSERT_FALSE(imported.ok()) << "the file was accepted";
        const std::string position = regFile.string() + ": line " + std::to_string(c.line) +
                                     ", column " + std::to_string(c.column) + ": ";
        // The error must start with the file path and the position, and hold the case's message
        // somewhere after.
        EXPECT_EQ(imported.error().rfind(position, 0), 0u) << imported.error();
        EXPECT_NE(imported.error().find(c.message), std::string::npos) << imported.error();
        // Read a few bytes at a time, the file fails the same way.
        // (Larger pieces for the file with the longest line, to keep it quick.)
        const bool small = c.file.size() < 4096;
        for (size_t piece : {small ? size_t(1) : size_t(4093), small ? size_t(3) : size_t(65537)}) {
            kx::Result<std::vector<kx::RegistryChange>> read = readInPieces(c.file, piece);
            ASSERT_FALSE(read.ok());
            // readInPieces reports the error without the path, so the path is prepended. The rest
            // must then match the whole-file import exactly, position included.
            EXPECT_EQ(regFile.string() + ": " + read.error(), imported.error()) << piece;
        }
        // Every refused case is compared with the snapshot, so a partial import from any of them
        // would show here.
        EXPECT_EQ(kxtest::must(kx::formatRegFile(kxtest::must(kx::listRegistry()))), before)
            << "the registry changed";
    }
}

} // namespace
