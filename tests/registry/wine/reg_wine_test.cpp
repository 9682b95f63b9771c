// Registry files against an independent registry editor, Wine's regedit:
// a real branch of Wine's registry goes through a device and back, a device
// after a Save on each board family goes through Wine and back, and values
// that the text form cannot hold reach Wine as the format lets them. The
// registries are compared through registry_dump.exe (under Wine) and the
// device's registry itself, never through the files being tested.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <windows.h>

#include "command_run.h"
#include "common/utf.h"
#include "reg_file_fixture.h"
#include "registry/registry_admin.h"
#include "scripted_run.h"
#include "must.h"

namespace {

namespace fs = std::filesystem;
using kxtest::CommandResult;
using kxtest::shellQuote;
using kxtest::TempDevice;

struct Value {
    DWORD type = REG_NONE;
    std::vector<uint8_t> data;
    bool operator==(const Value&) const = default;
};
using Key = std::map<std::u16string, Value>; // by value name
using Tree = std::map<std::u16string, Key>;  // by full key path

const char* const kEnter123456 = "click IDC_KEY_1\nclick IDC_KEY_2\nclick IDC_KEY_3\n"
                                 "click IDC_KEY_4\nclick IDC_KEY_5\nclick IDC_KEY_6\n";

std::string utf8(std::u16string_view text) {
    return kx::toUtf8(text);
}

std::vector<uint8_t> fromHex(const std::string& hex) {
    std::vector<uint8_t> bytes;
    if (hex == "-") {
        return bytes;
    }
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

std::u16string textFromHex(const std::string& hex) {
    std::vector<uint8_t> bytes = fromHex(hex);
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        text += char16_t(bytes[i] | bytes[i + 1] << 8);
    }
    return text;
}

std::string hexOf(const std::vector<uint8_t>& data) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < data.size() && i < 48; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return data.size() > 48 ? out + "... (" + std::to_string(data.size()) + " bytes)" : out;
}

// The output of registry_dump.exe.
Tree parseDump(const std::string& dump) {
    Tree tree;
    std::u16string current;
    size_t start = 0;
    while (start < dump.size()) {
        size_t end = dump.find('\n', start);
        std::string line = dump.substr(start, end - start);
        start = end == std::string::npos ? dump.size() : end + 1;
        if (line.size() < 2) {
            continue;
        }
        std::vector<std::string> fields;
        for (size_t at = 2; at <= line.size();) {
            size_t space = line.find(' ', at);
            fields.push_back(line.substr(at, space - at));
            at = space == std::string::npos ? line.size() + 1 : space + 1;
        }
        if (line[0] == 'K') {
            current = textFromHex(fields.at(0));
            tree[current];
        } else if (line[0] == 'V' && fields.size() == 3) {
            tree[current][textFromHex(fields[0])] =
                Value{DWORD(std::stoul(fields[1], nullptr, 16)), fromHex(fields[2])};
        } else {
            ADD_FAILURE() << "registry_dump.exe: " << line;
        }
    }
    return tree;
}

// The keys of the device's live registry, with their subkeys (the whole
// registry for an empty path).
Tree deviceTree(const fs::path& device, std::u16string_view keyPath = {}) {
    kxtest::must(kx::selectDevice(device));
    Tree tree;
    for (const auto& key : kxtest::must(kx::listRegistry(keyPath))) {
        Key& values = tree[key.path];
        for (const auto& value : key.values) {
            values[value.name] = Value{value.type, value.data};
        }
    }
    return tree;
}

// The keys at or below `from`, moved to `to`.
Tree moved(const Tree& tree, const std::u16string& from, const std::u16string& to) {
    Tree out;
    for (const auto& [path, values] : tree) {
        if (path == from || path.rfind(from + u"\\", 0) == 0) {
            out[to + path.substr(from.size())] = values;
        }
    }
    return out;
}

// Every difference between two registries, one a line; empty when none.
std::string differences(const Tree& actual, const Tree& expected) {
    std::string out;
    int shown = 0;
    auto note = [&](const std::string& line) {
        if (++shown <= 20) {
            out += line + "\n";
        }
    };
    std::set<std::u16string> paths;
    for (const auto& [path, values] : actual) {
        paths.insert(path);
    }
    for (const auto& [path, values] : expected) {
        paths.insert(path);
    }
    for (const auto& path : paths) {
        auto a = actual.find(path);
        auto e = expected.find(path);
        if (a == actual.end() || e == expected.end()) {
            note((a == actual.end() ? "missing key " : "extra key ") + utf8(path));
            continue;
        }
        std::set<std::u16string> names;
        for (const auto& [name, value] : a->second) {
            names.insert(name);
        }
        for (const auto& [name, value] : e->second) {
            names.insert(name);
        }
        for (const auto& name : names) {
            auto av = a->second.find(name);
            auto ev = e->second.find(name);
            std::string where = utf8(path) + " \"" + utf8(name) + "\"";
            if (av == a->second.end() || ev == e->second.end()) {
                note((av == a->second.end() ? "missing value " : "extra value ") + where);
            } else if (!(av->second == ev->second)) {
                note("different value " + where + ": type " + std::to_string(av->second.type) +
                     " " + hexOf(av->second.data) + ", expected type " +
                     std::to_string(ev->second.type) + " " + hexOf(ev->second.data));
            }
        }
    }
    if (shown > 20) {
        out += "... " + std::to_string(shown - 20) + " more\n";
    }
    return out;
}

// The desktop editor, Wine's too, gives string data that it imports from hex
// bytes a terminator when it has none.
Value terminated(Value value) {
    value.data.insert(value.data.end(), {0, 0});
    return value;
}

// Replaces the key paths under `from` with `to` in a UTF-16LE registry file.
std::string moveKeysInFile(const std::string& file, const std::u16string& from,
                           const std::u16string& to) {
    std::u16string text;
    for (size_t i = 2; i + 1 < file.size(); i += 2) {
        text += char16_t(uint8_t(file[i]) | uint8_t(file[i + 1]) << 8);
    }
    std::u16string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(u'\n', start);
        std::u16string line = text.substr(start, end == text.npos ? text.npos : end + 1 - start);
        start = end == text.npos ? text.size() : end + 1;
        for (std::u16string open : {u"[", u"[-"}) {
            std::u16string prefix = open + from;
            if (line.rfind(prefix, 0) == 0 &&
                (line[prefix.size()] == u']' || line[prefix.size()] == u'\\')) {
                line = open + to + line.substr(prefix.size());
                break;
            }
        }
        out += line;
    }
    std::string bytes = "\xFF\xFE";
    for (char16_t c : out) {
        bytes += char(c & 0xFF);
        bytes += char(c >> 8);
    }
    return bytes;
}

class WineRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(KX_REGISTRY_DUMP)) {
            const char* ci = std::getenv("CI");
            if (ci && std::string(ci) == "true") {
                FAIL() << KX_REGISTRY_DUMP << " was not built (mingw-w64 missing); CI must run "
                       << "the Wine tests";
            }
            GTEST_SKIP() << "mingw-w64 is not installed";
        }
        m_scratch = kxtest::makeTempFolder();
    }
    void TearDown() override {
        if (!m_scratch.empty()) {
            std::error_code ignored;
            fs::remove_all(m_scratch, ignored);
        }
    }

    // Runs a Windows program under Wine in the tests' prefix, in the scratch
    // folder (so that relative file names are files there). Exit status 77:
    // Wine cannot run here, and the test is skipped.
    CommandResult wine(const std::string& arguments) {
        return kxtest::runCommand("cd " + shellQuote(m_scratch.string()) + " && " +
                                  shellQuote(KX_WINE_SCRIPT) + " run " +
                                  shellQuote(KX_WINE_PREFIX) + " " + arguments);
    }
    Tree wineTree(const std::vector<std::u16string>& keys) {
        std::string arguments = shellQuote(KX_REGISTRY_DUMP);
        for (const auto& key : keys) {
            arguments += " " + shellQuote(utf8(key));
        }
        CommandResult dump = wine(arguments);
        EXPECT_EQ(dump.exitCode, 0) << dump.err;
        return parseDump(dump.out);
    }
    std::string file(const std::string& name) const { return (m_scratch / name).string(); }

    fs::path m_scratch;
};

TEST_F(WineRegistry, ABranchOfWinesRegistryComesBackThroughADevice) {
    const std::u16string branch =
        u"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion";
    const std::u16string copy = u"HKEY_CURRENT_USER\\Software\\Kestrix round trip";

    // Wine's own services may still be adding to the branch (network cards,
    // at a prefix's first start), so the round trip starts from an export
    // that two readings of the branch around it agree with.
    CommandResult r;
    Tree exported;
    for (int attempt = 0; attempt < 5; ++attempt) {
        const Tree before = wineTree({branch});
        r = wine("regedit /e source.reg " + shellQuote(utf8(branch)));
        if (r.exitCode == 77) {
            GTEST_SKIP() << r.err;
        }
        ASSERT_EQ(r.exitCode, 0) << r.err;
        exported = wineTree({branch});
        if (differences(exported, before).empty()) {
            break;
        }
    }
    // Wine's file, with its keys moved, so that the copy lands beside the
    // original in Wine's registry; the device's own file reaches Wine as it is.
    const std::string source = kxtest::readFile(file("source.reg"));
    ASSERT_EQ(source.substr(0, 2), "\xFF\xFE");
    const std::string movedFile = moveKeysInFile(source, branch, copy);
    kxtest::writeFile(file("moved.reg"), movedFile);

    TempDevice device("--bare");
    r = device.tool("reg import " + shellQuote(file("moved.reg")));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = device.tool("reg export " + shellQuote(utf8(copy)) + " --output " +
                    shellQuote(file("copy.reg")));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = wine("regedit /s copy.reg");
    ASSERT_EQ(r.exitCode, 0) << r.err;

    const Tree original = moved(exported, branch, copy);
    size_t values = 0;
    std::set<DWORD> types;
    for (const auto& [path, key] : original) {
        values += key.size();
        for (const auto& [name, value] : key) {
            types.insert(value.type);
        }
    }
    EXPECT_GT(original.size(), 100u) << "a real branch, with many keys";
    EXPECT_GT(values, 1000u);
    for (DWORD type : {REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_DWORD, REG_MULTI_SZ}) {
        EXPECT_TRUE(types.count(type)) << "no value of type " << type << " in the branch";
    }
    EXPECT_EQ(differences(deviceTree(device.folder(), copy), original), "")
        << "the device holds what Wine exported";
    EXPECT_EQ(differences(wineTree({copy}), original), "") << "Wine holds what the device exported";

    // And Wine writes the copy back out as it wrote the original.
    r = wine("regedit /e again.reg " + shellQuote(utf8(copy)));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(kxtest::readFile(file("again.reg")) == movedFile)
        << "Wine's export of the copy differs from its export of the original";
}

TEST_F(WineRegistry, ADeviceAfterASaveOnEachBoardComesBackThroughWine) {
    const std::u16string parms = u"HKEY_LOCAL_MACHINE\\Comm\\EMACB1\\Parms";
    Tree expected;
    std::string files;
    for (const char* board : {"2410", "2450", "RDM", "RDX"}) {
        SCOPED_TRACE(board);
        TempDevice device(std::string("--board ") + board);
        kxtest::ScriptRun run =
            kxtest::runScript(device, std::string(kEnter123456) + "click IDC_SAVE\n");
        // RDX refuses the Save in a message box.
        ASSERT_EQ(run.exitCode, std::string(board) == "RDX" ? 3 : 0) << run.err;
        std::string name = std::string("device-") + board + ".reg";
        CommandResult r = device.tool("reg export --output " + shellQuote(file(name)));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        files += " " + name;
        for (auto& [path, key] : deviceTree(device.folder())) {
            for (auto& [valueName, value] : key) {
                expected[path][valueName] = value;
            }
            expected[path];
        }
    }
    ASSERT_EQ(expected[parms][u"NetworkAddress"].data,
              kxtest::utf16Bytes(u"02-7D-E3-12-34-56", false))
        << "34 bytes without a terminator";
    ASSERT_EQ(expected[u"HKEY_LOCAL_MACHINE\\Drivers\\CS8900"][u"MACADD"].type, DWORD(REG_BINARY));
    // What the format lets Wine hold: everything as it was, but the text that
    // has no terminator gets one.
    Tree inWine = expected;
    inWine[parms][u"NetworkAddress"] = terminated(expected[parms][u"NetworkAddress"]);

    CommandResult r = wine("regedit /s" + files);
    if (r.exitCode == 77) {
        GTEST_SKIP() << r.err;
    }
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::u16string> roots = {u"HKEY_LOCAL_MACHINE\\Comm",
                                               u"HKEY_LOCAL_MACHINE\\Drivers"};
    EXPECT_EQ(differences(wineTree(roots), inWine), "");

    // Wine's own export of those keys, read by a fresh device.
    TempDevice back("--bare");
    for (const auto& root : roots) {
        std::string name = root == roots[0] ? "comm.reg" : "drivers.reg";
        r = wine("regedit /e " + name + " " + shellQuote(utf8(root)));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        r = back.tool("reg import " + shellQuote(file(name)));
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    EXPECT_EQ(differences(deviceTree(back.folder()), inWine), "");
}

TEST_F(WineRegistry, ValuesTheTextFormCannotHoldReachWineAsTheFormatAllows) {
    const std::u16string key = u"HKEY_CURRENT_USER\\Software\\Kestrix values";
    using kxtest::utf16Bytes;
    struct Case {
        std::u16string name;
        Value value;
        bool gainsTerminator; // string data from hex bytes without a terminator
    };
    // An odd-sized REG_SZ is left out: Wine's regedit fails on odd hex(1)
    // data (Kestrix itself reads it back exactly).
    const Case cases[] = {
        {u"Text", {REG_SZ, utf16Bytes(u"Grüße \U0001F600", true)}, false},
        {u"No terminator", {REG_SZ, utf16Bytes(u"02-7D-E3-12-34-56", false)}, true},
        {u"Embedded zero", {REG_SZ, utf16Bytes(std::u16string(u"A\0B", 3), true)}, false},
        {u"Line break", {REG_SZ, utf16Bytes(u"a\r\nb", true)}, false},
        {u"Empty text", {REG_SZ, {}}, false},
        {u"Expand without terminator", {REG_EXPAND_SZ, utf16Bytes(u"%A%", false)}, true},
        {u"Multi without terminator",
         {REG_MULTI_SZ, utf16Bytes(std::u16string(u"a\0b", 3), false)},
         true},
        {u"Multi", {REG_MULTI_SZ, utf16Bytes(std::u16string(u"a\0b\0", 4), true)}, false},
        {u"Short dword", {REG_DWORD, {1, 2, 3}}, false},
        {u"Qword", {REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}}, false},
        {u"None", {REG_NONE, {}}, false},
        {u"Large type", {0xffff0007, {1}}, false},
        {u"Big binary", {REG_BINARY, std::vector<uint8_t>(300, 0xa5)}, false},
        {u"Quote \" and \\ backslash", {REG_SZ, utf16Bytes(u"\"C:\\\"", true)}, false},
        {u"", {REG_SZ, utf16Bytes(u"default", true)}, false},
    };
    TempDevice device("--bare");
    std::vector<kx::RegistryChange> changes;
    Tree inWine;
    for (const auto& c : cases) {
        changes.push_back(
            {kx::RegistryChange::Kind::SetValue, key, {c.name, c.value.type, c.value.data}, 0});
        inWine[key][c.name] = c.gainsTerminator ? terminated(c.value) : c.value;
    }
    kxtest::must(kx::selectDevice(device.folder()));
    kxtest::must(kx::importRegistry(changes, kx::ImportMode::Merge));
    CommandResult r = device.tool("reg export " + shellQuote(utf8(key)) + " --output " +
                                  shellQuote(file("values.reg")));
    ASSERT_EQ(r.exitCode, 0) << r.err;

    r = wine("regedit /s values.reg");
    if (r.exitCode == 77) {
        GTEST_SKIP() << r.err;
    }
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(differences(wineTree({key}), inWine), "");
}

} // namespace
