// The registry services: dispositions, names without regard to case, values
// stored byte for byte, and every kind of bad argument.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <windows.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/device.h"
#include "common/utf.h"
#include "registry/registry_admin.h"
#include "registry/registry_session.h"
#include "temp_device.h"
#include "utf16.h"
#include "must.h"

namespace {

// A marker handle the tests can tell apart from any handle a call returns. Finding it after a call
// shows that the out-parameter was not written.
const HKEY kMarkerKey = reinterpret_cast<HKEY>(uintptr_t(0xdeadbeef));
// The same marker serves for DWORD out-parameters such as disposition, type and size.
constexpr DWORD kMarker = 0xdeadbeef;

// Creates or opens a key with an access mask of 0, and the disposition is optional. It uses EXPECT
// rather than ASSERT because it returns a value, so a failed create lets the test go on with
// whatever handle the call left.
HKEY create(HKEY root, const char16_t* path, DWORD* disposition = nullptr) {
    HKEY key = kMarkerKey;
    DWORD ignored = 0;
    EXPECT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, 0, nullptr, &key,
                              disposition ? disposition : &ignored),
              ERROR_SUCCESS);
    return key;
}

TEST(RegCreateKeyExW, ReportsDispositionAndCreatesParents) {
    kxtest::TempDevice device{kxtest::kBare};
    struct Case {
        const char* name;
        HKEY root;
        std::u16string path;
        LONG result;
        DWORD disposition;
    };
    // The cases run in order and build on one another. The first creates Drivers\CS8900 together
    // with its missing parent Drivers, so later cases open them as existing keys. A disposition of
    // kMarker means the failed call must leave the disposition untouched. Key names of 255
    // characters are accepted and 256 are refused.
    const Case cases[] = {
        {"new key with missing parent", HKEY_LOCAL_MACHINE, u"Drivers\\CS8900", ERROR_SUCCESS,
         REG_CREATED_NEW_KEY},
        {"same key again", HKEY_LOCAL_MACHINE, u"Drivers\\CS8900", ERROR_SUCCESS,
         REG_OPENED_EXISTING_KEY},
        {"other case", HKEY_LOCAL_MACHINE, u"DRIVERS\\cs8900", ERROR_SUCCESS,
         REG_OPENED_EXISTING_KEY},
        {"leading backslash", HKEY_LOCAL_MACHINE, u"\\Drivers\\CS8900", ERROR_BAD_PATHNAME,
         kMarker},
        {"parent made on the way", HKEY_LOCAL_MACHINE, u"Drivers", ERROR_SUCCESS,
         REG_OPENED_EXISTING_KEY},
        {"three levels at once", HKEY_LOCAL_MACHINE, u"Comm\\EMACB1\\Parms", ERROR_SUCCESS,
         REG_CREATED_NEW_KEY},
        {"other root is separate", HKEY_CURRENT_USER, u"Drivers\\CS8900", ERROR_SUCCESS,
         REG_CREATED_NEW_KEY},
        {"classes root", HKEY_CLASSES_ROOT, u"x", ERROR_SUCCESS, REG_CREATED_NEW_KEY},
        {"users", HKEY_USERS, u"x", ERROR_SUCCESS, REG_CREATED_NEW_KEY},
        {"empty path opens the key itself", HKEY_LOCAL_MACHINE, u"", ERROR_SUCCESS,
         REG_OPENED_EXISTING_KEY},
        {"longest name", HKEY_LOCAL_MACHINE, std::u16string(255, u'k'), ERROR_SUCCESS,
         REG_CREATED_NEW_KEY},
        {"name too long", HKEY_LOCAL_MACHINE, std::u16string(256, u'k'), ERROR_INVALID_PARAMETER,
         kMarker},
        {"empty element", HKEY_LOCAL_MACHINE, u"Comm\\\\EMACB1", ERROR_INVALID_PARAMETER, kMarker},
        {"unpaired surrogate", HKEY_LOCAL_MACHINE, u"a\xD800z", ERROR_INVALID_PARAMETER, kMarker},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HKEY key = kMarkerKey;
        DWORD disposition = kMarker;
        // KEY_ALL_ACCESS is passed here, while the create helper passes 0; both masks are
        // accepted.
        EXPECT_EQ(RegCreateKeyExW(c.root, c.path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &key, &disposition),
                  c.result);
        EXPECT_EQ(disposition, c.disposition);
        if (c.result == ERROR_SUCCESS) {
            EXPECT_NE(key, kMarkerKey);
            EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
        } else {
            // On failure the key out-parameter is set to nullptr, not left at the marker.
            EXPECT_EQ(key, nullptr) << "a failed create clears the handle";
        }
    }
    // Names keep the spelling they were created with.
    auto keys = kxtest::must(kx::listRegistry(u"HKEY_LOCAL_MACHINE\\drivers"));
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].path, u"HKEY_LOCAL_MACHINE\\Drivers");
    EXPECT_EQ(keys[1].path, u"HKEY_LOCAL_MACHINE\\Drivers\\CS8900");
}

TEST(RegCreateKeyExW, WorksBelowAnOpenKeyAndWithoutDisposition) {
    kxtest::TempDevice device{kxtest::kBare};
    HKEY comm = create(HKEY_LOCAL_MACHINE, u"Comm");
    HKEY parms = kMarkerKey;
    // Creates relative to an open key, with a null disposition pointer, and makes two levels at
    // once.
    ASSERT_EQ(RegCreateKeyExW(comm, u"EMACB1\\Parms", 0, nullptr, 0, 0, nullptr, &parms, nullptr),
              ERROR_SUCCESS);
    HKEY again = kMarkerKey;
    // The same key is opened from the root, by a path in different case.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"comm\\emacb1\\PARMS", 0, 0, &again),
              ERROR_SUCCESS);
    EXPECT_NE(again, parms) << "each open gives its own handle";
    const BYTE data[] = {1, 2};
    ASSERT_EQ(RegSetValueExW(parms, u"v", 0, REG_BINARY, data, 2), ERROR_SUCCESS);
    DWORD size = 0;
    // A value set through one handle is seen through the other, and the value name matches
    // regardless of case. A null data pointer with a size pointer asks for the size only.
    EXPECT_EQ(RegQueryValueExW(again, u"V", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 2u);
    // Each of the three handles is closed exactly once.
    for (HKEY key : {comm, parms, again}) {
        EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    }
}

TEST(RegOpenKeyExW, OpensExistingKeysOnly) {
    kxtest::TempDevice device{kxtest::kBare};
    // The handle is closed at once, because only the key's existence is needed.
    RegCloseKey(create(HKEY_LOCAL_MACHINE, u"Drivers\\CS8900"));
    struct Case {
        const char* name;
        const char16_t* path;
        LONG result;
    };
    // A trailing backslash is accepted, but an empty element between two backslashes is an invalid
    // parameter. A null path opens HKEY_LOCAL_MACHINE itself, and a name must match whole, not as
    // a prefix.
    const Case cases[] = {
        {"exact", u"Drivers\\CS8900", ERROR_SUCCESS},
        {"other case", u"drivers\\cs8900", ERROR_SUCCESS},
        {"trailing backslash", u"Drivers\\CS8900\\", ERROR_SUCCESS},
        {"null path opens the root", nullptr, ERROR_SUCCESS},
        {"missing key", u"Comm\\SMSC91181", ERROR_FILE_NOT_FOUND},
        {"missing subkey of existing key", u"Drivers\\CS8900\\Parms", ERROR_FILE_NOT_FOUND},
        {"prefix of a name is not the key", u"Drivers\\CS89", ERROR_FILE_NOT_FOUND},
        {"empty element", u"Drivers\\\\CS8900", ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HKEY key = kMarkerKey;
        EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, c.path, 0, 0, &key), c.result);
        if (c.result == ERROR_SUCCESS) {
            EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
        } else {
            EXPECT_EQ(key, nullptr) << "a failed call clears the handle";
        }
    }
    // A failed open creates nothing.
    EXPECT_EQ(kxtest::must(kx::listRegistry()).size(), 2u);
}

TEST(RegSetValueExW, StoresTypeAndBytesExactly) {
    kxtest::TempDevice device{kxtest::kBare};
    HKEY key = create(HKEY_LOCAL_MACHINE, u"Comm\\EMACB1\\Parms");
    struct Case {
        const char* name;
        std::u16string valueName;
        DWORD type;
        std::vector<BYTE> data;
    };
    // The data is never checked against its type. Text without a terminator, text of odd length,
    // an arbitrary type number and empty data are all stored as given. 16383 characters is the
    // longest value name accepted; a later test refuses 16384.
    const Case cases[] = {
        {"six-byte binary", u"MACADD", REG_BINARY, {0x02, 0x7d, 0xe3, 0x12, 0x34, 0x56}},
        {"text without terminator", u"NetworkAddress", REG_SZ,
         kxtest::utf16Bytes(u"02-7D-E3-12-34-56", false)},
        {"terminated text", u"Name", REG_SZ, kxtest::utf16Bytes(u"abc", true)},
        {"odd-sized text", u"Odd", REG_SZ, {0x41, 0x00, 0x42}},
        {"dword", u"Count", REG_DWORD, {10, 0, 0, 0}},
        {"multi-string", u"List", REG_MULTI_SZ,
         kxtest::utf16Bytes(std::u16string(u"a\0b\0", 4), true)},
        {"empty data", u"Nothing", REG_NONE, {}},
        {"default value", u"", REG_SZ, kxtest::utf16Bytes(u"default", true)},
        {"any type number", u"Odd type", 0x12345678, {0xff}},
        {"non-ASCII name", u"Grüße", REG_BINARY, {0}},
        {"longest name", std::u16string(16383, u'n'), REG_BINARY, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(RegSetValueExW(key, c.valueName.c_str(), 0, c.type, c.data.data(),
                                 DWORD(c.data.size())),
                  ERROR_SUCCESS);
    }
    // Read back through a fresh handle, with the name in another case.
    HKEY reader = kMarkerKey;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"COMM\\emacb1\\parms", 0, 0, &reader),
              ERROR_SUCCESS);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only ASCII letters are changed, so "Grüße" is looked up with its ü and ß as written.
        std::u16string upper = c.valueName;
        for (auto& ch : upper) {
            // Subtracting 32 maps 'a'..'z' onto 'A'..'Z', so "Count" becomes "COUNT".
            ch = ch >= u'a' && ch <= u'z' ? char16_t(ch - 32) : ch;
        }
        DWORD type = kMarker;
        // The size starts at the exact data length, so a buffer of exactly the stored size must be
        // enough.
        DWORD size = DWORD(c.data.size());
        // The buffer is one byte longer than the size passed in. For empty data it is only the
        // guard byte.
        std::vector<BYTE> buffer(c.data.size() + 1, 0xCC); // one guard byte
        EXPECT_EQ(RegQueryValueExW(reader, upper.c_str(), nullptr, &type, buffer.data(), &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(type, c.type);
        // On return, size holds the number of bytes stored.
        EXPECT_EQ(size, c.data.size());
        EXPECT_EQ(std::vector<BYTE>(buffer.begin(), buffer.end() - 1), c.data);
        EXPECT_EQ(buffer.back(), 0xCC) << "guard byte overwritten";
    }
    // Setting a value again replaces type and data and keeps one value.
    const BYTE dword[] = {1, 0, 0, 0};
    // The lower-case name matches the existing "MACADD", so this call replaces that value rather
    // than adding a new one.
    ASSERT_EQ(RegSetValueExW(key, u"macadd", 0, REG_DWORD, dword, 4), ERROR_SUCCESS);
    auto keys = kxtest::must(kx::listRegistry(u"HKEY_LOCAL_MACHINE\\Comm\\EMACB1\\Parms"));
    ASSERT_EQ(keys.size(), 1u);
    // The value count still equals the number of cases, so no second value was added.
    ASSERT_EQ(keys[0].values.size(), std::size(cases));
    EXPECT_EQ(keys[0].values[0].name, u"MACADD") << "first spelling and place are kept";
    EXPECT_EQ(keys[0].values[0].type, DWORD(REG_DWORD));
    RegCloseKey(reader);
    RegCloseKey(key);
}

TEST(RegQueryValueExW, ReportsSizesAndMissingValues) {
    kxtest::TempDevice device{kxtest::kBare};
    HKEY key = create(HKEY_LOCAL_MACHINE, u"Drivers\\CS8900");
    const BYTE mac[] = {0x02, 0x7d, 0xe3, 0, 0, 1};
    ASSERT_EQ(RegSetValueExW(key, u"MACADD", 0, REG_BINARY, mac, 6), ERROR_SUCCESS);
    struct Case {
        const char* name;
        const char16_t* valueName;
        bool reserved;
        bool withType;
        DWORD bufferSize; // kMarker: no buffer
        bool withSize;
        LONG result;
        DWORD type;
        DWORD size;
        bool copied;
    };
    // A bufferSize of kMarker means no buffer is passed, and withSize false means the size pointer
    // is null. Take "buffer too small": with a 5-byte buffer the call returns ERROR_MORE_DATA and
    // sets size to the 6 bytes needed, but copies nothing. A missing value sets size to 0 and
    // leaves type untouched. "reserved not null" leaves size at its input of 6.
    const Case cases[] = {
        {"size only", u"MACADD", false, true, kMarker, true, ERROR_SUCCESS, REG_BINARY, 6, false},
        {"exact buffer", u"MACADD", false, true, 6, true, ERROR_SUCCESS, REG_BINARY, 6, true},
        {"larger buffer", u"MACADD", false, true, 10, true, ERROR_SUCCESS, REG_BINARY, 6, true},
        {"buffer too small", u"MACADD", false, true, 5, true, ERROR_MORE_DATA, REG_BINARY, 6,
         false},
        {"no type asked", u"MACADD", false, false, 6, true, ERROR_SUCCESS, kMarker, 6, true},
        {"existence only", u"MACADD", false, true, kMarker, false, ERROR_SUCCESS, REG_BINARY,
         kMarker, false},
        {"missing value", u"NetworkAddress", false, true, 6, true, ERROR_FILE_NOT_FOUND, kMarker, 0,
         false},
        {"missing default value", nullptr, false, true, 6, true, ERROR_FILE_NOT_FOUND, kMarker, 0,
         false},
        {"buffer without size", u"MACADD", false, true, 6, false, ERROR_INVALID_PARAMETER, kMarker,
         kMarker, false},
        {"reserved not null", u"MACADD", true, true, 6, true, ERROR_INVALID_PARAMETER, kMarker, 6,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DWORD reserved = 0;
        DWORD type = kMarker;
        // Size tells the call the buffer's capacity. It is 0 when no buffer is passed, so "size
        // only" gets back 6, and kMarker when no size pointer is passed.
        DWORD size = c.bufferSize == kMarker ? 0 : c.bufferSize;
        if (!c.withSize) {
            size = kMarker;
        }
        // The buffer holds one byte more than the capacity given to the call, as a guard. With no
        // buffer there is a single byte, which must stay 0xCC.
        std::vector<BYTE> buffer(c.bufferSize == kMarker ? 1 : c.bufferSize + 1, 0xCC);
        LONG result = RegQueryValueExW(
            key, c.valueName, c.reserved ? &reserved : nullptr, c.withType ? &type : nullptr,
            c.bufferSize == kMarker ? nullptr : buffer.data(), c.withSize ? &size : nullptr);
        EXPECT_EQ(result, c.result);
        // Type stays kMarker when it was not asked for or the call failed.
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(size, c.size);
        if (c.copied) {
            EXPECT_EQ(std::memcmp(buffer.data(), mac, 6), 0);
            // buffer[6] is the byte just past the data. In "larger buffer" it lies inside the
            // 10-byte capacity, so this also shows the call writes no more than the stored length.
            EXPECT_EQ(buffer[6], 0xCC) << "guard byte overwritten";
        } else {
            // Every byte, the guard included, must still be 0xCC.
            for (BYTE b : buffer) {
                EXPECT_EQ(b, 0xCC) << "buffer written although nothing was returned";
            }
        }
    }
    RegCloseKey(key);
}

TEST(RegDeleteValueW, RemovesOneValue) {
    kxtest::TempDevice device{kxtest::kBare};
    HKEY key = create(HKEY_LOCAL_MACHINE, u"Drivers\\CS8900");
    const BYTE one[] = {1};
    RegSetValueExW(key, u"MACADD", 0, REG_BINARY, one, 1);
    RegSetValueExW(key, u"Other", 0, REG_BINARY, one, 1);
    // The delete matches the name regardless of case, so deleting it a second time finds nothing.
    EXPECT_EQ(RegDeleteValueW(key, u"macadd"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(key, u"MACADD"), ERROR_FILE_NOT_FOUND);
    // With every out-pointer null, the query only tests whether the value exists.
    EXPECT_EQ(RegQueryValueExW(key, u"MACADD", nullptr, nullptr, nullptr, nullptr),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegQueryValueExW(key, u"Other", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST(RegistryServices, RefuseBadHandlesAndArguments) {
    kxtest::TempDevice device{kxtest::kBare};
    HKEY open = create(HKEY_LOCAL_MACHINE, u"Drivers\\CS8900");
    HKEY closed = create(HKEY_LOCAL_MACHINE, u"Drivers\\Closed");
    ASSERT_EQ(RegCloseKey(closed), ERROR_SUCCESS);
    const HKEY garbage = reinterpret_cast<HKEY>(uintptr_t(0x1234567));
    const BYTE data[] = {1, 2, 3};
    // One character longer than the 16383-character value name accepted earlier.
    const std::u16string longValueName(16384, u'v');

    struct Case {
        const char* name;
        // Each case receives the two marker out-parameters; a call that does not use them ignores
        // them.
        std::function<LONG(HKEY*, DWORD*)> call;
        LONG result;
    };
    const std::vector<Case> cases = {
        {"create under null",
         [](HKEY* k, DWORD* d) {
             return RegCreateKeyExW(nullptr, u"a", 0, nullptr, 0, 0, nullptr, k, d);
         },
         ERROR_INVALID_HANDLE},
        {"create under closed",
         [&](HKEY* k, DWORD* d) {
             return RegCreateKeyExW(closed, u"a", 0, nullptr, 0, 0, nullptr, k, d);
         },
         ERROR_INVALID_HANDLE},
        {"create under garbage",
         [&](HKEY* k, DWORD* d) {
             return RegCreateKeyExW(garbage, u"a", 0, nullptr, 0, 0, nullptr, k, d);
         },
         ERROR_INVALID_HANDLE},
        {"create without result",
         [](HKEY*, DWORD* d) {
             return RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"a", 0, nullptr, 0, 0, nullptr, nullptr,
                                    d);
         },
         ERROR_INVALID_PARAMETER},
        {"open under closed", [&](HKEY* k, DWORD*) { return RegOpenKeyExW(closed, u"a", 0, 0, k); },
         ERROR_INVALID_HANDLE},
        {"open without result",
         [](HKEY*, DWORD*) { return RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Drivers", 0, 0, nullptr); },
         ERROR_INVALID_PARAMETER},
        {"set on closed",
         [&](HKEY*, DWORD*) { return RegSetValueExW(closed, u"v", 0, REG_BINARY, data, 3); },
         ERROR_INVALID_HANDLE},
        {"set on null",
         [&](HKEY*, DWORD*) { return RegSetValueExW(nullptr, u"v", 0, REG_BINARY, data, 3); },
         ERROR_INVALID_HANDLE},
        {"set without data but a size",
         [&](HKEY*, DWORD*) { return RegSetValueExW(open, u"v", 0, REG_BINARY, nullptr, 3); },
         ERROR_NOACCESS},
        {"set with too long a name",
         [&](HKEY*, DWORD*) {
             return RegSetValueExW(open, longValueName.c_str(), 0, REG_BINARY, data, 3);
         },
         ERROR_INVALID_PARAMETER},
        {"query on garbage",
         [&](HKEY*, DWORD* d) {
             return RegQueryValueExW(garbage, u"v", nullptr, d, nullptr, nullptr);
         },
         ERROR_INVALID_HANDLE},
        {"delete on closed", [&](HKEY*, DWORD*) { return RegDeleteValueW(closed, u"v"); },
         ERROR_INVALID_HANDLE},
        {"flush closed", [&](HKEY*, DWORD*) { return RegFlushKey(closed); }, ERROR_INVALID_HANDLE},
        {"flush null", [](HKEY*, DWORD*) { return RegFlushKey(nullptr); }, ERROR_INVALID_HANDLE},
        {"close twice", [&](HKEY*, DWORD*) { return RegCloseKey(closed); }, ERROR_INVALID_HANDLE},
        {"close garbage", [&](HKEY*, DWORD*) { return RegCloseKey(garbage); },
         ERROR_INVALID_HANDLE},
        {"close null", [](HKEY*, DWORD*) { return RegCloseKey(nullptr); }, ERROR_INVALID_HANDLE},
        {"close a root", [](HKEY*, DWORD*) { return RegCloseKey(HKEY_LOCAL_MACHINE); },
         ERROR_SUCCESS},
        {"flush a root", [](HKEY*, DWORD*) { return RegFlushKey(HKEY_LOCAL_MACHINE); },
         ERROR_SUCCESS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HKEY key = kMarkerKey;
        DWORD dword = kMarker;
        EXPECT_EQ(c.call(&key, &dword), c.result);
        // A failed open or create clears its handle; nothing hands one out.
        EXPECT_TRUE(key == kMarkerKey || key == nullptr) << "out-parameter written";
        // On success any value is allowed, since the comparison is with itself. On failure the
        // DWORD must still be kMarker.
        EXPECT_EQ(dword, c.result == ERROR_SUCCESS ? dword : kMarker) << "out-parameter written";
    }
    // Nothing was created or stored by the failed calls.
    auto keys = kxtest::must(kx::listRegistry(u"HKEY_LOCAL_MACHINE"));
    // The "create without result" case used HKLM and "a" but failed, so no key "a" appears among
    // the four.
    EXPECT_EQ(keys.size(), 4u) << "HKLM, Drivers, Closed, CS8900";
    for (const auto& k : keys) {
        // None of the set calls stored anything, so every key has no values.
        EXPECT_TRUE(k.values.empty()) << kx::toUtf8(k.path);
    }
    RegCloseKey(open);
}

TEST(RegistryServices, HandlesBelongToTheirDevice) {
    kxtest::TempDevice first{kxtest::kBare};
    // The key is opened while the first device is current.
    HKEY key = create(HKEY_LOCAL_MACHINE, u"Drivers");
    kxtest::TempDevice second{kxtest::kBare}; // now current
    const BYTE one[] = {1};
    // The second device refuses a handle opened under the first.
    EXPECT_EQ(RegSetValueExW(key, u"v", 0, REG_BINARY, one, 1), ERROR_INVALID_HANDLE);
    first.makeCurrent();
    // Even after the first device is current again, the handle is refused, so switching devices
    // ends the handles opened before the switch.
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
}

TEST(RegistryServices, MissingDeviceFolderIsAnErrorNotAFolder) {
    auto missing = std::filesystem::temp_directory_path() / "kx-reg-missing-device";
    // Removes any folder left by an earlier run, so the path is sure to be absent.
    std::filesystem::remove_all(missing);
    kx::setCurrentDevice(missing);
    HKEY key = kMarkerKey;
    DWORD disposition = kMarker;
    // The call fails with ERROR_CANTOPEN instead of creating the device folder.
    EXPECT_EQ(
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"a", 0, nullptr, 0, 0, nullptr, &key, &disposition),
        ERROR_CANTOPEN);
    // On that failure the key is cleared and the disposition is left at the marker.
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(disposition, kMarker);
    EXPECT_FALSE(std::filesystem::exists(missing));
}

// A registry file that is a database but holds none of the registry's
// tables is damaged: a call that only reads says so (ERROR_BADDB) as one
// that writes does, and nothing is written to the file.
TEST(RegistryServices, ADatabaseWithoutTheRegistrysTablesIsDamagedForEveryCall) {
    kxtest::TempDevice device{kxtest::kBare};
    // Closes the registry before the file is replaced, so no open connection still refers to the
    // old file.
    kx::closeRegistry();
    std::filesystem::path db = device.folder() / "registry.db";
    std::filesystem::remove(db);
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
    // This builds a valid database with a user_version set and one unrelated table, but none of
    // the registry's tables.
    ASSERT_EQ(sqlite3_exec(handle, "PRAGMA user_version = 3; CREATE TABLE other(x);", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(handle);
    // Reads the whole file as bytes for the before-and-after comparison.
    auto contents = [&db] {
        std::ifstream in(db, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string before = contents();
    const BYTE one[] = {1};
    struct Call {
        const char* name;
        // A plain function pointer is used; the lambdas capture nothing and convert to it, and the
        // data is passed in as an argument.
        LONG (*call)(const BYTE* data);
    } calls[] = {
        {"open",
         [](const BYTE*) {
             HKEY key = nullptr;
             return RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Drivers", 0, 0, &key);
         }},
        {"query",
         [](const BYTE*) {
             DWORD size = 0;
             return RegQueryValueExW(HKEY_LOCAL_MACHINE, u"v", nullptr, nullptr, nullptr, &size);
         }},
        {"flush", [](const BYTE*) { return RegFlushKey(HKEY_LOCAL_MACHINE); }},
        {"create",
         [](const BYTE*) {
             HKEY key = nullptr;
             return RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Drivers", 0, nullptr, 0, 0, nullptr, &key,
                                    nullptr);
         }},
        {"set",
         [](const BYTE* data) {
             return RegSetValueExW(HKEY_LOCAL_MACHINE, u"v", 0, REG_BINARY, data, 1);
         }},
        {"delete", [](const BYTE*) { return RegDeleteValueW(HKEY_LOCAL_MACHINE, u"v"); }},
    };
    for (const Call& c : calls) {
        SCOPED_TRACE(c.name);
        // Every call returns ERROR_BADDB, including those that only read.
        EXPECT_EQ(c.call(one), ERROR_BADDB);
    }
    // The registry is closed again before comparing, so any write would have reached the file.
    // Equal bytes show that nothing was written.
    kx::closeRegistry();
    EXPECT_EQ(contents(), before);
}

} // namespace
