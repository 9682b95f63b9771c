// Save, restart and import of the whole registry: what a restart keeps, and
// imports that apply all or nothing.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <windows.h>

#include "common/utf.h"
#include "registry/registry_admin.h"
#include "temp_device.h"
#include "must.h"

namespace {

using kx::RegistryChange;

// Creates or opens the key. A failure is recorded without stopping the test, which then goes on
// with a null handle.
HKEY createKeyOrFail(const char16_t* path) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    EXPECT_EQ(
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, 0, nullptr, &key, &disposition),
        ERROR_SUCCESS);
    return key;
}

// Sets a one-byte REG_BINARY value and flushes it. A failed ASSERT here returns only from this
// helper, not from the calling test.
void setByte(HKEY key, const char16_t* name, BYTE value) {
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_BINARY, &value, 1), ERROR_SUCCESS);
    ASSERT_EQ(RegFlushKey(key), ERROR_SUCCESS);
}

// Null data and size ask only whether the value exists. The result is ERROR_SUCCESS,
// ERROR_FILE_NOT_FOUND, or ERROR_KEY_DELETED for a handle whose key is gone.
LONG query(HKEY key, const char16_t* name) {
    return RegQueryValueExW(key, name, nullptr, nullptr, nullptr, nullptr);
}

// A UTC time such as 2026-12-12T18:38:04.123Z: digits where the form has 0.
bool isUtcTimeInMilliseconds(const std::string& time) {
    // Each 0 in the form is a digit slot, and every other character must match exactly. A time
    // without milliseconds fails on length alone.
    const std::string_view form = "0000-00-00T00:00:00.000Z";
    if (time.size() != form.size()) {
        return false;
    }
    for (size_t i = 0; i < form.size(); ++i) {
        bool digit = time[i] >= '0' && time[i] <= '9';
        if (form[i] == '0' ? !digit : time[i] != form[i]) {
            return false;
        }
    }
    return true;
}

TEST(RegistryRestart, GoesBackToTheLastSave) {
    kxtest::TempDevice device{kxtest::kBare};
    HKEY cs8900 = createKeyOrFail(u"Drivers\\CS8900");
    setByte(cs8900, u"MACADD", 1);
    // saveRegistry returns the run it recorded: the caller's process id, the program name given,
    // and a UTC time in milliseconds.
    kx::SaveRun run = kxtest::must(kx::saveRegistry("SaveRegs.exe"));
    EXPECT_EQ(run.pid, getpid());
    EXPECT_EQ(run.program, "SaveRegs.exe");
    EXPECT_TRUE(isUtcTimeInMilliseconds(run.time)) << run.time;

    setByte(cs8900, u"MACADD", 2);              // changed after the save
    setByte(cs8900, u"Later", 3);               // new value after the save
    HKEY added = createKeyOrFail(u"Comm\\New"); // new key after the save

    // restartRegistry reports the save it went back to, which must be the one just made.
    auto restored = kxtest::must(kx::restartRegistry()).lastSave;
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->id, run.id);

    BYTE value = 0;
    DWORD size = 1;
    // A handle opened before the restart still reads, and it reads 1, the saved byte, not the
    // later 2.
    EXPECT_EQ(RegQueryValueExW(cs8900, u"MACADD", nullptr, nullptr, &value, &size), ERROR_SUCCESS)
        << "a handle to a key that survived keeps working";
    EXPECT_EQ(value, 1);
    EXPECT_EQ(query(cs8900, u"Later"), ERROR_FILE_NOT_FOUND);
    // Comm\New did not exist at the save, so the restart removes it, along with Comm itself; its
    // open handle then reports ERROR_KEY_DELETED.
    EXPECT_EQ(query(added, u"x"), ERROR_KEY_DELETED);
    HKEY reopened = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Comm", 0, 0, &reopened), ERROR_FILE_NOT_FOUND);
    RegCloseKey(added);
    RegCloseKey(cs8900);

    // A second save replaces the first, whole.
    HKEY key = createKeyOrFail(u"Drivers\\CS8900");
    setByte(key, u"MACADD", 5);
    // MACADD is set and then deleted before the second save, so that save holds only Other and
    // replaces the first save entirely.
    RegDeleteValueW(key, u"MACADD");
    setByte(key, u"Other", 6);
    kxtest::must(kx::saveRegistry("kestrix-device"));
    kxtest::must(kx::restartRegistry());
    EXPECT_EQ(query(key, u"MACADD"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(query(key, u"Other"), ERROR_SUCCESS);
    RegCloseKey(key);
    auto runs = kxtest::must(kx::saveRuns());
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].program, "kestrix-device");
}

// The rows in which the live and the saved registry differ, counted in the
// database itself.
int differingRows(const std::filesystem::path& file) {
    // -1 means the file could not be opened or the query gave no row.
    sqlite3* db = nullptr;
    int rows = -1;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        // Each EXCEPT counts the rows of one table that are missing from the other, in both
        // directions for keys and for values. The sum is 0 exactly when the live and saved copies
        // hold the same rows.
        sqlite3_prepare_v2(db,
                           "SELECT (SELECT count(*) FROM (SELECT * FROM live_keys EXCEPT "
                           "SELECT * FROM saved_keys)) + (SELECT count(*) FROM (SELECT * FROM "
                           "saved_keys EXCEPT SELECT * FROM live_keys)) + (SELECT count(*) FROM "
                           "(SELECT * FROM live_values EXCEPT SELECT * FROM saved_values)) + "
                           "(SELECT count(*) FROM (SELECT * FROM saved_values EXCEPT SELECT * "
                           "FROM live_values))",
                           -1, &stmt, nullptr);
        if (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
            rows = sqlite3_column_int(stmt, 0);
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return rows;
}

// A save and a restart copy only the rows changed since the copies were last
// equal; whatever the changes were, the copies are equal afterwards, as a
// copy of every row would make them.
TEST(RegistrySaveAndRestart, LeaveTheTwoCopiesEqualWhateverChanged) {
    kxtest::TempDevice device{kxtest::kBare};
    std::filesystem::path file = device.folder() / "registry.db";
    auto import = [](RegistryChange::Kind kind, const char16_t* path,
                     kx::ImportMode mode = kx::ImportMode::Merge) {
        kxtest::must(kx::importRegistry({{kind, path, {}, 1}}, mode));
    };
    HKEY kept = createKeyOrFail(u"Software\\Kept");
    setByte(kept, u"a", 1);
    setByte(kept, u"b", 2);
    HKEY deeper = createKeyOrFail(u"Software\\Gone\\Deeper");
    setByte(deeper, u"c", 3);
    RegCloseKey(deeper);
    kxtest::must(kx::saveRegistry("test"));
    // Right after a save the two copies hold the same rows.
    EXPECT_EQ(differingRows(file), 0);

    using Kind = RegistryChange::Kind;
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"a value changed", [&] { setByte(kept, u"a", 9); }},
        {"a value deleted", [&] { RegDeleteValueW(kept, u"b"); }},
        {"a value deleted and set again",
         [&] {
             RegDeleteValueW(kept, u"a");
             setByte(kept, u"a", 7);
         }},
        {"a key deleted with its subkey",
         [&] { import(Kind::DeleteKey, u"HKEY_LOCAL_MACHINE\\Software\\Gone"); }},
        {"a key deleted and made again",
         [&] {
             import(Kind::DeleteKey, u"HKEY_LOCAL_MACHINE\\Software\\Gone");
             import(Kind::CreateKey, u"HKEY_LOCAL_MACHINE\\Software\\Gone\\Deeper");
         }},
        {"the registry replaced by an import",
         [&] { import(Kind::CreateKey, u"HKEY_LOCAL_MACHINE\\Other", kx::ImportMode::Replace); }},
    };
    for (const auto& [name, change] : changes) {
        // Gone\Deeper is recreated at the start of each round because some changes delete it, so
        // every round starts from the same keys.
        SCOPED_TRACE(name);
        import(Kind::CreateKey, u"HKEY_LOCAL_MACHINE\\Software\\Gone\\Deeper");
        change();
        EXPECT_GT(differingRows(file), 0);
        kxtest::must(kx::saveRegistry("test"));
        EXPECT_EQ(differingRows(file), 0) << "after a save";
        // The change is applied again to the already-changed state, and Software\Later is added,
        // so the restart has differences of more than one kind to undo.
        change();
        HKEY later = createKeyOrFail(u"Software\\Later");
        setByte(later, u"v", 4);
        RegCloseKey(later);
        // The restart must undo both, leaving the live copy equal to the saved one again.
        kxtest::must(kx::restartRegistry());
        EXPECT_EQ(differingRows(file), 0) << "after a restart";
    }
    RegCloseKey(kept);
}

TEST(RegistryRestart, WithoutASaveEmptiesTheRegistry) {
    kxtest::TempDevice device{kxtest::kBare};
    HKEY key = createKeyOrFail(u"Drivers\\CS8900");
    setByte(key, u"MACADD", 1);
    // With no save yet, the restart reports no last save and removes every key.
    EXPECT_FALSE(kxtest::must(kx::restartRegistry()).lastSave);
    EXPECT_TRUE(kxtest::must(kx::listRegistry()).empty());
    // New keys after the restart get fresh handles and work as before.
    HKEY again = createKeyOrFail(u"Drivers\\CS8900");
    setByte(again, u"MACADD", 1);
    // The old handle's key was removed by the restart. The new key at the same path is a different
    // key to it.
    EXPECT_EQ(query(key, u"MACADD"), ERROR_KEY_DELETED) << "old handle must not see the new key";
    RegCloseKey(key);
    RegCloseKey(again);
}

TEST(RegistryInit, CreatesKeysAndSavesOnce) {
    kxtest::TempDevice device{kxtest::kBare};
    kxtest::must(
        kx::initRegistry({u"HKEY_LOCAL_MACHINE\\Drivers\\CS8900", u"HKEY_LOCAL_MACHINE\\Comm"},
                         "kestrix-device init"));
    // initRegistry creates the listed keys and records one save under the given name. After a
    // restart, 3 keys remain in name order: Comm, Drivers and Drivers\CS8900, with the implied
    // parent Drivers included.
    kxtest::must(kx::restartRegistry());
    auto keys = kxtest::must(kx::listRegistry());
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[2].path, u"HKEY_LOCAL_MACHINE\\Drivers\\CS8900");
    ASSERT_EQ(kxtest::must(kx::saveRuns()).size(), 1u);
    EXPECT_EQ(kxtest::must(kx::saveRuns())[0].program, "kestrix-device init");
}

TEST(RegistryImport, AppliesAllOrNothing) {
    kxtest::TempDevice device{kxtest::kBare};
    HKEY key = createKeyOrFail(u"Drivers\\CS8900");
    setByte(key, u"MACADD", 1);
    RegCloseKey(key);
    const auto before = kxtest::must(kx::listRegistry());

    // Builds a one-byte SetValue change carrying its source line, which the error message must
    // cite.
    auto set = [](std::u16string path, std::u16string name, int line) {
        return RegistryChange{RegistryChange::Kind::SetValue, path, {name, REG_BINARY, {9}}, line};
    };
    struct Case {
        const char* name;
        std::vector<RegistryChange> changes;
        std::string message;
    };
    // 256 characters, one past the limit of 255 named in the message.
    const std::u16string tooLong(256, u'k');
    // Each case puts a good change before the bad one. Replace mode would also wipe existing keys,
    // so an unchanged registry afterwards shows that nothing was applied.
    const Case cases[] = {
        {"bad root after good changes",
         {set(u"HKEY_LOCAL_MACHINE\\A", u"v", 2), set(u"HKEY_NOWHERE\\B", u"v", 7)},
         "line 7: \"HKEY_NOWHERE\" is not a registry root"},
        {"key name too long",
         {set(u"HKEY_LOCAL_MACHINE\\A", u"v", 3), set(u"HKEY_LOCAL_MACHINE\\" + tooLong, u"v", 9)},
         "line 9: key name longer than 255"},
        {"root deletion",
         {set(u"HKEY_LOCAL_MACHINE\\A", u"v", 3),
          {RegistryChange::Kind::DeleteKey, u"HKEY_LOCAL_MACHINE", {}, 4}},
         "line 4: a root key cannot be deleted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto imported = kx::importRegistry(c.changes, kx::ImportMode::Replace);
        EXPECT_FALSE(imported) << "import did not fail";
        EXPECT_NE(imported.error().find(c.message), std::string::npos) << imported.error();
        auto after = kxtest::must(kx::listRegistry());
        ASSERT_EQ(after.size(), before.size());
        // after[1] is Drivers\CS8900, since Drivers comes first, and it must still hold its one
        // MACADD value.
        EXPECT_EQ(after[1].values.size(), 1u);
    }
}

TEST(RegistryImport, MergesOrReplaces) {
    kxtest::TempDevice device{kxtest::kBare};
    HKEY key = createKeyOrFail(u"Drivers\\CS8900");
    setByte(key, u"MACADD", 1);
    setByte(key, u"Keep", 1);
    RegCloseKey(key);
    RegCloseKey(createKeyOrFail(u"Comm\\Gone\\Deep"));

    using K = RegistryChange::Kind;
    // In Merge mode, names match regardless of case, so macadd deletes MACADD. Deleting a key
    // takes its subkeys, a missing key or value is no error, and a set creates its key under
    // HKEY_CURRENT_USER, which lists first. That leaves 4 keys, with CS8900 holding only Keep.
    kxtest::must(kx::importRegistry(
        {
            {K::DeleteValue, u"HKEY_LOCAL_MACHINE\\drivers\\cs8900", {u"macadd", 0, {}}, 1},
            {K::DeleteKey, u"HKEY_LOCAL_MACHINE\\Comm\\Gone", {}, 2},
            {K::DeleteKey, u"HKEY_LOCAL_MACHINE\\Never\\There", {}, 3},
            {K::DeleteValue, u"HKEY_LOCAL_MACHINE\\Never", {u"x", 0, {}}, 4},
            {K::SetValue, u"HKEY_CURRENT_USER\\Fresh", {u"", REG_DWORD, {1, 0, 0, 0}}, 5},
        },
        kx::ImportMode::Merge));
    auto keys = kxtest::must(kx::listRegistry());
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[0].path, u"HKEY_CURRENT_USER\\Fresh");
    EXPECT_EQ(keys[1].path, u"HKEY_LOCAL_MACHINE\\Comm");
    ASSERT_EQ(keys[3].values.size(), 1u);
    EXPECT_EQ(keys[3].values[0].name, u"Keep");
    EXPECT_TRUE(kxtest::must(kx::saveRuns()).empty()) << "an import does not save";

    kxtest::must(
        kx::importRegistry({{K::CreateKey, u"HKEY_USERS\\Only", {}, 1}}, kx::ImportMode::Replace));
    // Replace drops every existing key, so only the imported one remains.
    keys = kxtest::must(kx::listRegistry());
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].path, u"HKEY_USERS\\Only");
}

TEST(RegistryList, ReportsAMissingKey) {
    kxtest::TempDevice device{kxtest::kBare};
    // Both a missing key under a real root and an unknown root fail. A bare root, even in the
    // short form HKLM, lists as one key.
    EXPECT_FALSE(kx::listRegistry(u"HKEY_LOCAL_MACHINE\\Missing"));
    EXPECT_FALSE(kx::listRegistry(u"HKEY_NOWHERE"));
    EXPECT_EQ(kxtest::must(kx::listRegistry(u"HKLM")).size(), 1u) << "a root exists always";
}

// A listing walks each branch parents first, subkeys in name order, each
// key's values in the order they were first set, whatever their names' order,
// and nothing of one key carried into the next.
TEST(RegistryList, GivesKeysInNameOrderAndValuesInTheOrderFirstSet) {
    kxtest::TempDevice device{kxtest::kBare};
    using K = RegistryChange::Kind;
    auto set = [](const char16_t* key, const char16_t* name, BYTE byte, int line) {
        return RegistryChange{K::SetValue, key, {name, REG_BINARY, {byte}}, line};
    };
    // zeta is set twice: the second set changes its data to 9 but keeps its first position. Deep
    // exists only because Deeper's set created it, and C is created with no values.
    kxtest::must(kx::importRegistry(
        {
            set(u"HKEY_USERS\\b", u"zeta", 1, 1),
            set(u"HKEY_USERS\\b", u"Alpha", 2, 2),
            set(u"HKEY_USERS\\b", u"mid", 3, 3),
            set(u"HKEY_USERS\\b\\Deep\\Deeper", u"d", 4, 4),
            set(u"HKEY_USERS\\a", u"one", 5, 5),
            {K::CreateKey, u"HKEY_USERS\\b\\C", {}, 6},
            set(u"HKEY_USERS\\b", u"Beta", 6, 7),
            set(u"HKEY_USERS\\b\\Deep", u"y", 7, 8),
            set(u"HKEY_USERS\\b\\Deep", u"x", 8, 9),
            set(u"HKEY_USERS\\b", u"zeta", 9, 10),
        },
        kx::ImportMode::Merge));
    struct Expected {
        std::u16string path;
        std::vector<std::pair<std::u16string, BYTE>> values;
    };
    // In b the order is zeta, Alpha, mid, Beta, the order first set rather than name order. In
    // Deep, y comes before x for the same reason.
    const std::vector<Expected> expected = {
        {u"HKEY_USERS\\a", {{u"one", 5}}},
        {u"HKEY_USERS\\b", {{u"zeta", 9}, {u"Alpha", 2}, {u"mid", 3}, {u"Beta", 6}}},
        {u"HKEY_USERS\\b\\C", {}},
        {u"HKEY_USERS\\b\\Deep", {{u"y", 7}, {u"x", 8}}},
        {u"HKEY_USERS\\b\\Deep\\Deeper", {{u"d", 4}}},
    };
    auto keys = kxtest::must(kx::listRegistry(u"HKEY_USERS"));
    // Listing a root gives the root itself first, then the five keys below it.
    ASSERT_EQ(keys.size(), expected.size() + 1);
    EXPECT_EQ(keys[0].path, u"HKEY_USERS");
    for (size_t i = 0; i < expected.size(); ++i) {
        const kx::RegistryKey& key = keys[i + 1];
        EXPECT_EQ(key.path, expected[i].path);
        std::vector<std::pair<std::u16string, BYTE>> values;
        for (const kx::RegistryValue& value : key.values) {
            ASSERT_EQ(value.data.size(), 1u) << kx::toUtf8(value.name);
            values.emplace_back(value.name, value.data[0]);
        }
        EXPECT_EQ(values, expected[i].values) << kx::toUtf8(key.path);
    }
}

TEST(RegistryDevice, SelectRefusesFoldersThatAreNoDevice) {
    kxtest::TempDevice device{kxtest::kBare};
    auto missing = device.folder() / "missing";
    auto plain = device.folder() / "plain";
    std::filesystem::create_directories(plain);
    for (const auto& folder : {missing, plain}) {
        SCOPED_TRACE(folder.string());
        // A missing folder and a plain empty folder are both refused, and neither gets a
        // registry.db. The TempDevice folder is accepted.
        EXPECT_FALSE(kx::selectDevice(folder));
        EXPECT_FALSE(std::filesystem::exists(folder / "registry.db"));
    }
    EXPECT_TRUE(kx::selectDevice(device.folder()));
}

} // namespace
