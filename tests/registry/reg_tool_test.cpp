// The tools around the registry, run as users run them: kestrix-device
// reg export/import and reboot, and the registry-saving program installed on
// a device.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <windows.h>

#include <sqlite3.h>

#include "registry/registry_admin.h"
#include "registry/registry_saver.h"
#include "reg_file_fixture.h"
#include "registry/registry_session.h"
#include "command_run.h"
#include "temp_device.h"
#include "must.h"

namespace {

namespace fs = std::filesystem;

using Result = kxtest::CommandResult;

std::string quote(const std::string& s) {
    return kxtest::shellQuote(s);
}

std::string binDir() {
    return kxtest::binDir().string();
}

// Runs a shell command line with KESTRIX_DEVICE unset, capturing its output.
Result run(const std::string& commandLine, const fs::path&) {
    // env -u removes KESTRIX_DEVICE, so the tool finds its device only from the --device argument
    // and not from anything inherited from the test run.
    return kxtest::runCommand("env -u KESTRIX_DEVICE " + commandLine);
}

// The command prefix: the kestrix-device binary from the build's bin folder plus --device naming
// the folder. Both parts are shell-quoted, so paths with spaces stay single words.
std::string tool(const fs::path& device) {
    return quote(binDir() + "/kestrix-device") + " --device " + quote(device.string());
}

using kxtest::writeFile;

// Writes a 6-byte MACADD value whose last byte is `last`, so tests can tell which write survived
// by that byte alone. The flush makes the value durable before another process reads the database.
void setMac(const char16_t* keyPath, BYTE last) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, nullptr, 0, 0, nullptr, &key, &disposition),
        ERROR_SUCCESS);
    const BYTE mac[] = {0x02, 0x7d, 0xe3, 0x00, 0x00, last};
    ASSERT_EQ(RegSetValueExW(key, u"MACADD", 0, REG_BINARY, mac, 6), ERROR_SUCCESS);
    RegFlushKey(key);
    RegCloseKey(key);
}

class RegistryTools : public ::testing::Test {
protected:
    void SetUp() override {
        // The tests need built binaries, so an empty bin folder skips every test of the fixture
        // instead of failing them.
        if (binDir().empty()) {
            GTEST_SKIP() << "KESTRIX_BIN_DIR is not set";
        }
    }
    // Output files go into a separate bare device folder, so they never land inside the device
    // under test.
    kxtest::TempDevice scratch{kxtest::kBare}; // for output files
};

TEST_F(RegistryTools, ExportImportAndReboot) {
    kxtest::TempDevice source{kxtest::kBare};
    setMac(u"Drivers\\CS8900", 0x11);
    const std::u16string text = u"02-7D-E3-12-34-56";
    HKEY parms = nullptr;
    DWORD disposition = 0;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Comm\\EMACB1\\Parms", 0, nullptr, 0, 0, nullptr, &parms,
                    &disposition);
    RegSetValueExW(parms, u"NetworkAddress", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                   DWORD(text.size() * 2));
    RegCloseKey(parms);

    // The whole registry as .reg text on standard output. The check needs the CS8900 key header
    // followed directly by its value, with hex bytes in lower case.
    Result exported = run(tool(source.folder()) + " reg export", scratch.folder());
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    EXPECT_NE(exported.out.find("[HKEY_LOCAL_MACHINE\\Drivers\\CS8900]\n"
                                "\"MACADD\"=hex:02,7d,e3,00,00,11\n"),
              std::string::npos)
        << exported.out;
    // Export is limited to the Comm\EMACB1 subtree, so nothing from Drivers may appear. The REG_SZ
    // value is written as hex(1) bytes in UTF-16LE, starting with the address text's first
    // characters.
    Result one = run(tool(source.folder()) + " reg export 'HKEY_LOCAL_MACHINE\\Comm\\EMACB1'",
                     scratch.folder());
    ASSERT_EQ(one.exitCode, 0) << one.err;
    EXPECT_EQ(one.out.find("CS8900"), std::string::npos);
    EXPECT_NE(one.out.find("\"NetworkAddress\"=hex(1):30,00,32,00"), std::string::npos);

    fs::path file = scratch.folder() / "export.reg";
    // The round trip runs export, file, import into a device with no keys, then export again; the
    // two exports must match byte for byte.
    writeFile(file, exported.out);
    kxtest::TempDevice target("--bare"); // a device, with no keys
    Result imported =
        run(tool(target.folder()) + " reg import " + quote(file.string()), scratch.folder());
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    EXPECT_EQ(run(tool(target.folder()) + " reg export", scratch.folder()).out, exported.out);

    // Without --save a reboot undoes the import; with it, the import stays.
    Result reboot = run(tool(target.folder()) + " reboot", scratch.folder());
    // The reboot returns to the save made when the device was created, named "kestrix-device
    // init", which holds no keys. The import made without --save is therefore gone, as the empty
    // listing below shows.
    ASSERT_EQ(reboot.exitCode, 0) << reboot.err;
    EXPECT_NE(reboot.out.find("saved at"), std::string::npos) << reboot.out;
    EXPECT_NE(reboot.out.find("by kestrix-device init"), std::string::npos) << reboot.out;
    // This process's own registry calls now read the target device, so listRegistry sees what the
    // reboot left there.
    target.makeCurrent();
    EXPECT_TRUE(kxtest::must(kx::listRegistry()).empty());
    // With --save the import is also recorded as a save, so the next reboot returns to the
    // imported keys and the export matches the original again.
    ASSERT_EQ(
        run(tool(target.folder()) + " reg import --save " + quote(file.string()), scratch.folder())
            .exitCode,
        0);
    reboot = run(tool(target.folder()) + " reboot", scratch.folder());
    EXPECT_NE(reboot.out.find("saved at"), std::string::npos) << reboot.out;
    EXPECT_EQ(run(tool(target.folder()) + " reg export", scratch.folder()).out, exported.out);
}

TEST_F(RegistryTools, OutputFileIsInTheDesktopEditorsEncoding) {
    kxtest::TempDevice device{kxtest::kBare};
    setMac(u"Drivers\\CS8900", 0x55);
    const std::string text = run(tool(device.folder()) + " reg export", scratch.folder()).out;
    // rfind with position 0 is a prefix test. Plain standard output starts with the header line
    // and a blank line, in UTF-8 with LF line ends.
    ASSERT_EQ(text.rfind("Windows Registry Editor Version 5.00\n\n", 0), 0u) << text;
    // The file form: the same text with CRLF line ends, converted to UTF-16LE with a byte-order
    // mark.
    const std::string wide = kxtest::utf16File(kxtest::withCrlf(text));
    const fs::path file = scratch.folder() / "out.reg";
    const std::string output = " --output " + quote(file.string());
    struct Case {
        const char* name;
        std::string options;
        std::string bytes;
    };
    // --output alone writes the UTF-16LE form. Adding --encoding utf-8 writes the same bytes as
    // plain standard output. --encoding utf-16 without --output sends the UTF-16LE form to
    // standard output.
    const Case cases[] = {
        {"file: UTF-16LE, byte-order mark, CRLF", output, wide},
        {"file in UTF-8", output + " --encoding utf-8", text},
        {"standard output in UTF-16LE", " --encoding utf-16", wide},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the file first keeps a file left by the previous case from passing this case's
        // check.
        fs::remove(file);
        Result result = run(tool(device.folder()) + " reg export" + c.options, scratch.folder());
        ASSERT_EQ(result.exitCode, 0) << result.err;
        // The bytes are compared in the file when --output was given, otherwise on standard
        // output. A file export also prints a summary on standard output: 2 keys here, Drivers and
        // Drivers\CS8900.
        bool toFile = c.options.find("--output") != std::string::npos;
        EXPECT_EQ(toFile ? kxtest::readFile(file) : result.out, c.bytes);
        if (toFile) {
            EXPECT_NE(result.out.find("exported 2 keys to " + file.string()), std::string::npos)
                << result.out;
        }
    }

    // The file goes back in, and a UTF-16 file without its mark is read with
    // a note that the desktop editor needs one.
    ASSERT_EQ(run(tool(device.folder()) + " reg export" + output, scratch.folder()).exitCode, 0);
    kxtest::TempDevice target("--bare"); // a device, with no keys
    Result imported =
        run(tool(target.folder()) + " reg import" + output.substr(9), scratch.folder());
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    // A file that has its byte-order mark imports with nothing at all on standard error.
    EXPECT_TRUE(imported.err.empty()) << imported.err;
    EXPECT_EQ(run(tool(target.folder()) + " reg export", scratch.folder()).out, text);
    // substr(2) drops the 2-byte UTF-16LE mark. The import must still succeed, but it warns on
    // standard error.
    writeFile(file, wide.substr(2));
    imported = run(tool(target.folder()) + " reg import" + output.substr(9), scratch.folder());
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    EXPECT_NE(imported.err.find("is UTF-16LE without a byte-order mark"), std::string::npos)
        << imported.err;
}

TEST_F(RegistryTools, FailedExportLeavesThePreviousFile) {
    kxtest::TempDevice device{kxtest::kBare};
    setMac(u"Drivers\\CS8900", 0x66);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Drivers\\CS8900", 0, 0, &key), ERROR_SUCCESS);
    const BYTE one = 1;
    // A value name with a line break cannot be written on one .reg line, so the export below must
    // fail.
    ASSERT_EQ(RegSetValueExW(key, u"two\nlines", 0, REG_BINARY, &one, 1), ERROR_SUCCESS);
    RegCloseKey(key);
    const fs::path file = scratch.folder() / "kept.reg";
    // Known earlier contents, used to show that the failed export leaves the file untouched.
    writeFile(file, "previous");

    Result result = run(tool(device.folder()) + " reg export --output " + quote(file.string()),
                        scratch.folder());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("holds a line break"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("was not written"), std::string::npos) << result.err;
    EXPECT_EQ(kxtest::readFile(file), "previous");
    // No temporary file may remain either: only the kept file, the scratch device's root folder
    // and its registry.db files (with any -wal or -shm) are allowed.
    for (const auto& entry : fs::directory_iterator(scratch.folder())) {
        std::string name = entry.path().filename().string();
        EXPECT_TRUE(entry.path() == file || name == "root" || name.rfind("registry.db", 0) == 0)
            << "left behind: " << entry.path();
    }
}

TEST_F(RegistryTools, ErrorsSayWhatIsWrongAndChangeNothing) {
    kxtest::TempDevice device{kxtest::kBare};
    setMac(u"Drivers\\CS8900", 0x22);
    // One save is made first, so each case can check that no command added a save run and the
    // count stays at 1.
    kxtest::must(kx::saveRegistry("test"));
    const std::string before = run(tool(device.folder()) + " reg export", scratch.folder()).out;
    fs::path bad = scratch.folder() / "bad.reg";
    writeFile(bad, "Windows Registry Editor Version 5.00\n\n[-HKEY_LOCAL_MACHINE\\Drivers]\n"
                   "[HKEY_LOCAL_MACHINE\\X]\n\"v\"=dword:nothex\n");
    // This folder is never created, and the end of the test checks that no command created it.
    fs::path missingDevice = device.folder() / "no-such-device";
    struct Case {
        const char* name;
        std::string command;
        std::string message;
    };
    const Case cases[] = {
        {"malformed file", tool(device.folder()) + " reg import --save " + quote(bad.string()),
         "bad.reg: line 5, column 11: dword: needs 1 to 8 hexadecimal digits (nothing was "
         "imported)"},
        {"missing file", tool(device.folder()) + " reg import /nonexistent/x.reg",
         "cannot read /nonexistent/x.reg"},
        {"missing key", tool(device.folder()) + " reg export 'HKLM\\Nothing'",
         "no key HKLM\\Nothing"},
        {"bad root", tool(device.folder()) + " reg export HKEY_NOWHERE", "not a registry root"},
        {"backslashes eaten by the shell", tool(device.folder()) + " reg export HKLMCommEMACB1",
         "the shell seems to have removed its backslashes: put the path in single quotes"},
        {"slashes", tool(device.folder()) + " reg export HKLM/Drivers/CS8900",
         "registry paths use backslashes: 'HKLM\\Drivers\\CS8900'"},
        {"standard output that cannot be written", tool(device.folder()) + " reg export >/dev/full",
         "cannot write the standard output: No space left on device"},
        {"missing device, reboot", tool(missingDevice) + " reboot", "does not exist"},
        {"missing device, export", tool(missingDevice) + " reg export", "does not exist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Result result = run(c.command, scratch.folder());
        // No such device is a command given wrongly; the others failed.
        EXPECT_EQ(result.exitCode, std::string(c.name).rfind("missing device", 0) == 0 ? 2 : 1);
        EXPECT_TRUE(result.out.empty()) << result.out;
        // Every error text starts with the program name and a colon.
        EXPECT_EQ(result.err.rfind("kestrix-device: ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // After each failure the export equals the one taken before, and the save count is still
        // 1, so the failing command changed nothing.
        EXPECT_EQ(run(tool(device.folder()) + " reg export", scratch.folder()).out, before);
        EXPECT_EQ(kxtest::must(kx::saveRuns()).size(), 1u);
    }
    EXPECT_FALSE(fs::exists(missingDevice));
}

TEST_F(RegistryTools, InstalledSaverFindsItsDevice) {
    kxtest::TempDevice device{kxtest::kBare};
    setMac(u"Drivers\\CS8900", 0x33);
    kxtest::must(kx::installRegistrySaver(device.folder(), binDir() + "/saveregs"));
    // The saver is installed as root/Windows/SaveRegs.exe inside the device folder, and
    // registrySaverPath must report that same path.
    fs::path saver = device.folder() / "root" / "Windows" / "SaveRegs.exe";
    ASSERT_EQ(kx::registrySaverPath(device.folder()), saver);

    // Started as the program starts it: by path, from elsewhere, no variable.
    Result result = run("sh -c 'cd / && exec " + saver.string() + " \"\"'", scratch.folder());
    // Started from / with only its path and an empty argument, and with KESTRIX_DEVICE removed by
    // run, the saver must find its device from where it lies. It must succeed and print nothing.
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(result.out.empty() && result.err.empty()) << result.out << result.err;
    auto runs = kxtest::must(kx::saveRuns());
    ASSERT_EQ(runs.size(), 1u);
    // The run records the saver's file name and the saver's own process id, not the test's.
    EXPECT_EQ(runs[0].program, "SaveRegs.exe");
    EXPECT_NE(runs[0].pid, int64_t(getpid()));

    // 0x44 is written after the save, so the restart brings back 0x33.
    setMac(u"Drivers\\CS8900", 0x44); // not saved
    kxtest::must(kx::restartRegistry());
    auto keys = kxtest::must(kx::listRegistry(u"HKLM\\Drivers\\CS8900"));
    ASSERT_EQ(keys[0].values.size(), 1u);
    EXPECT_EQ(keys[0].values[0].data.back(), 0x33);

    // KESTRIX_DEVICE names another device.
    kxtest::TempDevice other{kxtest::kBare};
    // Here KESTRIX_DEVICE names the other device. The run count is 1 both before and after
    // switching back to device, so device gained no second run from this start.
    result = run("env KESTRIX_DEVICE=" + quote(other.folder().string()) + " " + saver.string(),
                 scratch.folder());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(kxtest::must(kx::saveRuns()).size(), 1u);
    device.makeCurrent();
    EXPECT_EQ(kxtest::must(kx::saveRuns()).size(), 1u);
}

TEST_F(RegistryTools, SaverOutsideADeviceFails) {
    // The build folder's copy lies in no device: it must say so and create
    // no registry anywhere.
    fs::path bin = binDir();
    // The saver lies at device/root/Windows/SaveRegs.exe. If the bin folder were such a
    // root/Windows folder, its grandparent would be the device, so that is where a wrongly created
    // registry.db would appear.
    fs::path wouldBeDevice = bin.parent_path().parent_path();
    // This records whether a registry.db already existed there, so the check compares against that
    // and not against absence.
    bool hadRegistry = fs::exists(wouldBeDevice / "registry.db");
    Result result = run(quote(binDir() + "/saveregs"), scratch.folder());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("is not an emulated device"), std::string::npos) << result.err;
    EXPECT_EQ(fs::exists(wouldBeDevice / "registry.db"), hadRegistry);
}

// Overwrites the first page of a table of the database with garbage, after
// folding the log into the file, so that the file alone holds the table.
void damageTable(const fs::path& db, const char* table) {
    // Closing first means this process's connection holds no pages or log that would later write
    // over the damage.
    kx::closeRegistry();
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // A TRUNCATE checkpoint copies the write-ahead log into the main file and empties the log. The
    // table's page in the file is then current, and no log frame replaces the garbage on the next
    // open.
    ASSERT_EQ(
        sqlite3_wal_checkpoint_v2(handle, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_stmt* query = nullptr;
    std::string sql =
        std::string("SELECT rootpage FROM sqlite_master WHERE name = '") + table + "'";
    ASSERT_EQ(sqlite3_prepare_v2(handle, sql.c_str(), -1, &query, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(query), SQLITE_ROW);
    // rootpage counts from 1, so the byte offset is (page-1)*4096; for example, page 3 starts at
    // byte 8192.
    int64_t page = sqlite3_column_int64(query, 0);
    sqlite3_finalize(query);
    sqlite3_close(handle);
    std::fstream file(db, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp((page - 1) * 4096);
    // One whole page of a fixed filler byte replaces the table's root page.
    std::string garbage(4096, '\xA5');
    file.write(garbage.data(), std::streamsize(garbage.size()));
}

TEST_F(RegistryTools, ADamagedDatabaseIsReportedWithItsRecoveryAndLeftAlone) {
    // The three damages: the file replaced by bytes that are not a database, the file emptied, or
    // the root page of live_values overwritten.
    struct Damage {
        const char* name;
        void (*apply)(const fs::path& db);
    } damages[] = {
        {"not a database", [](const fs::path& db) { writeFile(db, std::string(4096, 'x')); }},
        {"empty", [](const fs::path& db) { writeFile(db, ""); }},
        {"a damaged table", [](const fs::path& db) { damageTable(db, "live_values"); }},
    };
    for (const Damage& damage : damages) {
        kxtest::TempDevice device{kxtest::kBare};
        setMac(u"Drivers\\CS8900", 0x22);
        kxtest::must(kx::saveRegistry("test"));
        fs::path db = device.folder() / "registry.db";
        damage.apply(db);
        // Closed again so the commands meet the damaged file with no connection from this process.
        // before captures its bytes to show that no command writes to it.
        kx::closeRegistry();
        const std::string before = kxtest::readFile(db);
        fs::path file = scratch.folder() / "x.reg";
        writeFile(file, "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\X]\n");
        // Four ways into the registry: export, the list of saves, an import with --save, and the
        // saver started with KESTRIX_DEVICE. Each must exit 1, name the damaged file, and point to
        // reboot and init --force.
        const std::pair<const char*, std::string> commands[] = {
            {"export", tool(device.folder()) + " reg export"},
            {"saves", tool(device.folder()) + " reg saves"},
            {"import", tool(device.folder()) + " reg import --save " + quote(file.string())},
            {"registry-saving program", "env KESTRIX_DEVICE=" + quote(device.folder().string()) +
                                            " " + quote(binDir() + "/saveregs")},
        };
        for (const auto& [name, command] : commands) {
            SCOPED_TRACE(std::string(damage.name) + ", " + name);
            Result result = run(command, scratch.folder());
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_NE(result.err.find(db.string() + " is damaged ("), std::string::npos)
                << result.err;
            EXPECT_NE(result.err.find("nothing was written to it"), std::string::npos);
            EXPECT_NE(result.err.find("reboot"), std::string::npos);
            EXPECT_NE(result.err.find("init --force"), std::string::npos);
            EXPECT_EQ(kxtest::readFile(db), before);
        }
    }
}

// A device made before the registry kept its list of changed rows: its
// database is taken up as it is, the live and the saved registry unchanged,
// and a reboot or a save afterwards does exactly what it did before.
TEST_F(RegistryTools, ADeviceOfTheFirstSchemaKeepsBothRegistries) {
    // What the first-schema fixture's live registry exports as. saved below is what its saved
    // registry exports as.
    const std::string live = R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\Comm]

[HKEY_LOCAL_MACHINE\Comm\SMSC91181]
"MACADD"=hex:02,7d,e3,ab,cd,ef

[HKEY_LOCAL_MACHINE\Software]

[HKEY_LOCAL_MACHINE\Software\Kept]
"Text"="saved text"
"Changed"="after"
"Added"=hex(7):61,00,00,00,00,00

[HKEY_LOCAL_MACHINE\Software\New]

[HKEY_LOCAL_MACHINE\Software\New\Deeper]
@="unsaved"

)";
    const std::string saved = R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\Comm]

[HKEY_LOCAL_MACHINE\Comm\SMSC91181]
"MACADD"=hex:02,7d,e3,12,34,56

[HKEY_LOCAL_MACHINE\Software]

[HKEY_LOCAL_MACHINE\Software\Kept]
"Text"="saved text"
"Gone"=dword:00000007
"Changed"="before"

[HKEY_LOCAL_MACHINE\Software\Removed]
"Old"="removed after the save"

)";
    // expected refers to one of the two strings. In the last case, importing an empty file with
    // --save makes the live registry the save, so the reboot after it keeps live.
    struct Case {
        const char* name;
        const char* commands; // run before the export
        const std::string& expected;
    } cases[] = {
        {"as it was", "", live},
        {"after a reboot", "reboot", saved},
        {"after a save and a reboot", "reg import --save EMPTY; reboot", live},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kxtest::TempDevice device{kxtest::kBare};
        fs::path db = device.folder() / "registry.db";
        // The database and its -wal and -shm files are closed and removed, so the fixture SQL
        // builds a first-schema database from nothing.
        kx::closeRegistry();
        for (const char* part : {"", "-wal", "-shm"}) {
            fs::remove(db.string() + part);
        }
        sqlite3* handle = nullptr;
        ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(
                      handle,
                      kxtest::readFile(fs::path(KX_REGISTRY_FIXTURES) / "registry_v1.sql").c_str(),
                      nullptr, nullptr, nullptr),
                  SQLITE_OK)
            << sqlite3_errmsg(handle);
        sqlite3_close(handle);
        fs::path empty = scratch.folder() / "empty.reg";
        writeFile(empty, "Windows Registry Editor Version 5.00\n");
        std::string commands = c.commands;
        // Every EMPTY placeholder becomes the quoted path of the empty .reg file.
        for (size_t at; (at = commands.find("EMPTY")) != std::string::npos;) {
            commands.replace(at, 5, quote(empty.string()));
        }
        std::string script;
        // Splits at "; " into separate tool commands, each with output discarded and joined by &&.
        // For example, "reg import --save EMPTY; reboot" gives two commands before the export, and
        // "" gives none. At the last part find returns npos, so substr takes the rest.
        for (size_t start = 0; start < commands.size();) {
            size_t end = commands.find("; ", start);
            std::string command = commands.substr(start, end - start);
            script += tool(device.folder()) + " " + command + " >/dev/null && ";
            start = end == std::string::npos ? commands.size() : end + 2;
        }
        Result exported = run(script + tool(device.folder()) + " reg export", scratch.folder());
        ASSERT_EQ(exported.exitCode, 0) << exported.err;
        EXPECT_EQ(exported.out, c.expected);
    }
}

// A reboot goes back to the saved registry, also when the file is damaged
// but its saved copy can still be read; when it cannot, nothing changes.
TEST_F(RegistryTools, RebootRebuildsADamagedDatabaseFromItsSavedRegistry) {
    kxtest::TempDevice device{kxtest::kBare};
    setMac(u"Drivers\\CS8900", 0x22);
    kxtest::must(kx::saveRegistry("test"));
    setMac(u"Drivers\\CS8900", 0x33); // not saved
    fs::path db = device.folder() / "registry.db";
    damageTable(db, "live_values");
    // The damaged bytes are kept to compare with the copy the reboot sets aside.
    const std::string damaged = kxtest::readFile(db);

    Result reboot = run(tool(device.folder()) + " reboot", scratch.folder());
    ASSERT_EQ(reboot.exitCode, 0) << reboot.err;
    // The reboot moves the damaged file aside as registry.db.damaged and rebuilds from the saved
    // registry. The export then shows 0x22, the saved byte, not the unsaved 0x33.
    EXPECT_NE(reboot.out.find("kept as " + db.string() + ".damaged\n"), std::string::npos)
        << reboot.out;
    EXPECT_NE(reboot.out.find("saved at"), std::string::npos) << reboot.out;
    EXPECT_EQ(kxtest::readFile(db.string() + ".damaged"), damaged);
    Result exported = run(tool(device.folder()) + " reg export 'HKLM\\Drivers'", scratch.folder());
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    EXPECT_NE(exported.out.find("\"MACADD\"=hex:02,7d,e3,00,00,22\n"), std::string::npos)
        << exported.out;
    // The rebuild itself records no save run.
    EXPECT_EQ(kxtest::must(kx::saveRuns()).size(), 1u);
    // The rebuilt registry takes changes and saves again.
    setMac(u"Drivers\\CS8900", 0x44);
    kxtest::must(kx::saveRegistry("test"));
    EXPECT_EQ(kxtest::must(kx::saveRuns()).size(), 2u);

    // Nothing saved to go back to: the file stays as it is.
    kx::closeRegistry();
    writeFile(db, "");
    reboot = run(tool(device.folder()) + " reboot", scratch.folder());
    EXPECT_EQ(reboot.exitCode, 1);
    EXPECT_NE(reboot.err.find("saved registry cannot be read either"), std::string::npos)
        << reboot.err;
    EXPECT_NE(reboot.err.find("init --force"), std::string::npos) << reboot.err;
    EXPECT_EQ(kxtest::readFile(db), "");
    // The failed reboot makes no second copy; since .damaged is taken, it would be named
    // .damaged-2.
    EXPECT_FALSE(fs::exists(db.string() + ".damaged-2"));
}

// A failure to install the registry-saving program names its cause.
TEST_F(RegistryTools, AFailedInstallOfTheSaverSaysWhy) {
    kxtest::TempDevice device{kxtest::kBare};
    // A folder stands where SaveRegs.exe belongs, so the copy cannot write the file.
    fs::create_directories(device.folder() / "root" / "Windows" / "SaveRegs.exe" / "inside");
    kx::Result<> installed = kx::installRegistrySaver(device.folder(), binDir() + "/saveregs");
    EXPECT_FALSE(installed) << "installed over a folder";
    std::string message = installed.error();
    // The message must carry the real system error. "Success" is the C library's text for error
    // number 0.
    EXPECT_EQ(message.find("Success"), std::string::npos) << message;
    EXPECT_NE(message.find("Is a directory"), std::string::npos) << message;
    EXPECT_TRUE(fs::exists(device.folder() / "root" / "Windows" / "SaveRegs.exe" / "inside"));
}

} // namespace
