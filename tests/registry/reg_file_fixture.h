// Shared by the registry-file tests: value data as the registry stores it,
// file bytes in the encodings the desktop editor uses, and a registry that
// holds every kind of value and awkward name.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

#include "common/utf.h"
#include "registry/reg_file_reader.h"
#include "registry/registry_admin.h"
#include "utf16.h"
#include "must.h"

namespace kxtest {

// UTF-8 text as UTF-16LE file bytes, with or without a byte-order mark.
inline std::string utf16File(const std::string& utf8, bool byteOrderMark = true) {
    return (byteOrderMark ? "\xFF\xFE" : "") + utf16(utf8);
}

// The changes of a file that must read; none, and a test failure, when it
// does not.
inline std::vector<kx::RegistryChange> changesOf(std::string_view file) {
    kx::Result<kx::RegFileContents> contents = kx::parseRegFile(file);
    EXPECT_TRUE(contents.ok()) << contents.error();
    return contents.ok() ? contents->changes : std::vector<kx::RegistryChange>{};
}

inline std::string withCrlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    return out;
}

// Replaces the live registry of the current device with one that holds
// every kind of value and awkward names.
inline void fillRegistry() {
    using K = kx::RegistryChange::Kind;
    std::vector<kx::RegistryChange> changes;
    auto set = [&](std::u16string key, std::u16string name, DWORD type, std::vector<uint8_t> data) {
        changes.push_back({K::SetValue, key, {name, type, data}, 0});
    };
    const std::u16string parms = u"HKEY_LOCAL_MACHINE\\Comm\\EMACB1\\Parms";
    set(parms, u"NetworkAddress", REG_SZ, utf16Bytes(u"02-7D-E3-12-34-56", false));
    set(parms, u"", REG_SZ, utf16Bytes(u"default", true));
    set(parms, u"Quote\"Back\\slash", REG_SZ, utf16Bytes(u"C:\\Windows\\\"q\"", true));
    set(parms, u"Unicode Ω €", REG_SZ, utf16Bytes(u"日本 \U0001F600", true));
    set(parms, u"Ends with backslash", REG_SZ, utf16Bytes(u"C:\\", true));
    set(parms, u"Embedded null", REG_SZ, {0x41, 0, 0, 0, 0x42, 0, 0, 0});
    set(parms, u"Line break", REG_SZ, utf16Bytes(u"a\r\nb", true));
    set(parms, u"Lone surrogate", REG_SZ, utf16Bytes(std::u16string(1, char16_t(0xD800)), true));
    set(parms, u"Odd", REG_SZ, {0x41});
    set(parms, u"Dword", REG_DWORD, {0x78, 0x56, 0x34, 0x12});
    set(parms, u"Short dword", REG_DWORD, {1});
    set(parms, u"Multi", REG_MULTI_SZ, utf16Bytes(std::u16string(u"a\0b\0", 4), true));
    set(parms, u"Multi without terminator", REG_MULTI_SZ, utf16Bytes(u"a", false));
    set(parms, u"Expand", REG_EXPAND_SZ, utf16Bytes(u"%WINDIR%", true));
    set(parms, u"Odd expand", REG_EXPAND_SZ, {0x25, 0, 0x41});
    set(parms, u"Qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8});
    set(parms, u"None", REG_NONE, {});
    set(parms, u"Big", REG_BINARY, std::vector<uint8_t>(300, 0x5a));
    set(parms, u"Type 0x1234", 0x1234, {1, 2});
    set(u"HKEY_LOCAL_MACHINE\\Drivers\\CS8900", u"MACADD", REG_BINARY,
        {0x02, 0x7d, 0xe3, 0x12, 0x34, 0x56});
    set(u"HKEY_LOCAL_MACHINE", u"RootValue", REG_DWORD, {1, 0, 0, 0});
    set(u"HKEY_CURRENT_USER\\Key [with] brackets]", u"v", REG_BINARY, {1});
    set(u"HKEY_CURRENT_USER\\Größe \U0001F600", u"Schlüssel", REG_SZ, utf16Bytes(u"ü", true));
    changes.push_back({K::CreateKey, u"HKEY_USERS\\Empty\\Key", {}, 0});
    changes.push_back({K::CreateKey, u"HKEY_CLASSES_ROOT\\MixedCase", {}, 0});
    kxtest::must(kx::importRegistry(changes, kx::ImportMode::Replace));
}

// Every key and value, type and data, of two listings.
inline void expectSameRegistry(const std::vector<kx::RegistryKey>& actual,
                               const std::vector<kx::RegistryKey>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t k = 0; k < actual.size(); ++k) {
        SCOPED_TRACE(kx::toUtf8(expected[k].path));
        EXPECT_EQ(actual[k].path, expected[k].path);
        ASSERT_EQ(actual[k].values.size(), expected[k].values.size());
        for (size_t v = 0; v < actual[k].values.size(); ++v) {
            SCOPED_TRACE(kx::toUtf8(expected[k].values[v].name));
            EXPECT_EQ(actual[k].values[v].name, expected[k].values[v].name);
            EXPECT_EQ(actual[k].values[v].type, expected[k].values[v].type);
            EXPECT_EQ(actual[k].values[v].data, expected[k].values[v].data);
        }
    }
}

} // namespace kxtest
