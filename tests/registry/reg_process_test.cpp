// The registry across processes: a flushed write survives the writer being
// killed, and processes writing at the same time lose nothing.
#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <windows.h>

#include "common/device.h"
#include "registry/registry_admin.h"
#include "temp_device.h"
#include "must.h"

namespace {

// Runs `child` in a forked process; it ends with _exit, never returning into
// the test runner.
pid_t spawn(const std::function<int()>& child) {
    // fork copies the whole process, including any registry connection the parent already holds.
    // The child runs child() and leaves through _exit, so no test-runner teardown or static
    // destructors run in it.
    pid_t pid = fork();
    if (pid == 0) {
        // This is the exit code if child() throws: the catch swallows the exception and code keeps
        // 99, so the parent sees a failure rather than a crash.
        int code = 99;
        try {
            code = child();
        } catch (...) {
        }
        _exit(code);
    }
    return pid;
}

int waitExit(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A normal exit gives the status passed to _exit. A death by signal gives the negated signal
    // number, so a child ended by SIGKILL reports -SIGKILL, which the kill tests compare against.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// Creates or opens the key under HKEY_LOCAL_MACHINE and returns nullptr on any failure, so callers
// test the handle instead of an error code.
HKEY createKey(const char16_t* path) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, 0, nullptr, &key, &disposition) !=
        ERROR_SUCCESS) {
        return nullptr;
    }
    return key;
}

// Appends the decimal digits of n to prefix, each ASCII digit widened to one char16_t. For
// example, (u"v", 12) gives u"v12" and (u"a", 0) gives u"a0".
std::u16string numbered(const char16_t* prefix, int n) {
    std::u16string name = prefix;
    for (char c : std::to_string(n)) {
        name += char16_t(c);
    }
    return name;
}

LONG queryBinary(const char16_t* keyPath, const std::u16string& name, std::vector<BYTE>& data) {
    HKEY key = nullptr;
    LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, 0, &key);
    if (rc != ERROR_SUCCESS) {
        return rc;
    }
    // size goes in as the 64-byte capacity and comes back as the stored byte count, for example 34
    // for the address text. On a failed query data is emptied so no stale bytes remain.
    DWORD size = 64;
    data.assign(64, 0);
    rc = RegQueryValueExW(key, name.c_str(), nullptr, nullptr, data.data(), &size);
    data.resize(rc == ERROR_SUCCESS ? size : 0);
    RegCloseKey(key);
    return rc;
}

std::string integrityCheck(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    std::string result = "cannot open";
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr);
        if (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
            result = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return result;
}

TEST(RegistryProcesses, FlushedWriteSurvivesKill) {
    kxtest::TempDevice device{kxtest::kBare};
    // The parent has its own connection open before the fork.
    RegCloseKey(createKey(u"Drivers"));
    struct Case {
        const char* name;
        bool flush;
    };
    // Both cases must keep the value. The unflushed one shows that RegSetValueExW alone has
    // already committed to the database by the time the process dies.
    for (const Case c : {Case{"flushed", true}, Case{"committed, not flushed", false}}) {
        SCOPED_TRACE(c.name);
        pid_t child = spawn([&] {
            HKEY key = createKey(u"Comm\\EMACB1\\Parms");
            const std::u16string text = u"02-7D-E3-12-34-56";
            if (!key || RegSetValueExW(key, u"NetworkAddress", 0, REG_SZ,
                                       reinterpret_cast<const BYTE*>(text.data()),
                                       DWORD(text.size() * 2)) != ERROR_SUCCESS) {
                return 1;
            }
            if (c.flush && RegFlushKey(key) != ERROR_SUCCESS) {
                return 2;
            }
            // SIGKILL ends the process at once with no cleanup, so afterwards only what was
            // already durable in the database can be seen. return 3 runs only if the kill did not
            // take effect.
            kill(getpid(), SIGKILL);
            return 3;
        });
        ASSERT_EQ(waitExit(child), -SIGKILL);
        std::vector<BYTE> data;
        ASSERT_EQ(queryBinary(u"Comm\\EMACB1\\Parms", u"NetworkAddress", data), ERROR_SUCCESS);
        // 17 UTF-16 characters times 2 bytes is 34. The child passed no terminator, so the stored
        // data is exactly that long.
        EXPECT_EQ(data.size(), 34u);
        // The parent's own connection still works after the child's death.
        EXPECT_EQ(RegDeleteValueW(HKEY_LOCAL_MACHINE, u"x"), ERROR_FILE_NOT_FOUND);
    }
    EXPECT_EQ(integrityCheck(device.folder() / "registry.db"), "ok");
}

TEST(RegistryProcesses, KillDuringWritesLeavesASoundDatabase) {
    kxtest::TempDevice device{kxtest::kBare};
    // The writer says when it has written a number of values, and goes on
    // writing; it is killed at once then, in the middle of its writes.
    int written[2];
    // The parent keeps the read end and the child the write end, and each closes the end it does
    // not use. The parent's read therefore returns either the child's byte or end-of-file once no
    // writer remains.
    ASSERT_EQ(pipe(written), 0);
    pid_t child = spawn([&] {
        close(written[0]);
        HKEY key = createKey(u"Busy");
        for (int i = 0;; ++i) {
            // The low two bytes of i, little-endian. Only byte 0 is checked later; it wraps past
            // 255 in the same way BYTE(i) does in the check, for example i=300 gives 44 on both
            // sides.
            BYTE data[4] = {BYTE(i), BYTE(i >> 8), 0, 0};
            RegSetValueExW(key, numbered(u"v", i).c_str(), 0, REG_DWORD, data, 4);
            // The signal is sent once, after v50, and the child keeps writing. The kill therefore
            // lands at an unknown point in the stream of writes.
            if (i == 50 && write(written[1], "w", 1) != 1) {
                return 1;
            }
        }
        return 0;
    });
    close(written[1]);
    char word = 0;
    // Blocks until the child has written at least v0 through v50.
    ASSERT_EQ(read(written[0], &word, 1), 1);
    close(written[0]);
    kill(child, SIGKILL);
    ASSERT_EQ(waitExit(child), -SIGKILL);
    EXPECT_EQ(integrityCheck(device.folder() / "registry.db"), "ok");
    // Every value that made it is whole, and they were written in order.
    auto keys = kxtest::must(kx::listRegistry(u"HKEY_LOCAL_MACHINE\\Busy"));
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_GT(keys[0].values.size(), 0u);
    // The names must run v0, v1, v2 with no gap, so a value appears only if every earlier one did.
    // Each value must also hold all 4 bytes, with byte 0 matching its index.
    for (size_t i = 0; i < keys[0].values.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(keys[0].values[i].name, numbered(u"v", int(i)));
        ASSERT_EQ(keys[0].values[i].data.size(), 4u);
        EXPECT_EQ(keys[0].values[i].data[0], BYTE(i));
    }
}

TEST(RegistryProcesses, ConcurrentWritersLoseNothing) {
    kxtest::TempDevice device{kxtest::kBare};
    // 2 writers times 300 values gives 600 distinct names, because the prefixes a and b keep the
    // two writers' names apart.
    constexpr int kWriters = 2;
    constexpr int kValues = 300;
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        children.push_back(spawn([w] {
            int failures = 0;
            for (int i = 0; i < kValues; ++i) {
                // Both write into the same key, which each creates on its own.
                HKEY key = createKey(u"Shared\\Key");
                // The key is created or opened anew on every pass, so the two processes also race
                // on creating the same key, not only on setting values.
                BYTE data[2] = {BYTE(w), BYTE(i)};
                std::u16string name = numbered(w == 0 ? u"a" : u"b", i);
                failures += !key;
                failures +=
                    RegSetValueExW(key, name.c_str(), 0, REG_BINARY, data, 2) != ERROR_SUCCESS;
                // A flush at i = 0, 10, …, 290 gives 30 flushes per writer, interleaved with the
                // other writer's sets.
                if (i % 10 == 0) {
                    failures += RegFlushKey(key) != ERROR_SUCCESS;
                }
                failures += RegCloseKey(key) != ERROR_SUCCESS;
            }
            // Failures are counted rather than returned at once, so all 300 writes are attempted.
            // Any failure becomes exit code 1.
            return failures > 0 ? 1 : 0;
        }));
    }
    // A third process keeps saving the registry meanwhile, as the
    // registry-saving program does.
    children.push_back(spawn([] {
        // Each of these 20 saves is recorded as a save run, and the count is checked after all
        // three processes end.
        for (int i = 0; i < 20; ++i) {
            kxtest::must(kx::saveRegistry("test saver"));
        }
        return 0;
    }));
    for (pid_t child : children) {
        // Each child must exit with 0. A 1 means a registry call failed, and 99 means an exception
        // escaped child().
        EXPECT_EQ(waitExit(child), 0) << "a call failed in process " << child;
    }
    auto keys = kxtest::must(kx::listRegistry(u"HKEY_LOCAL_MACHINE\\Shared\\Key"));
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].values.size(), size_t(kWriters * kValues));
    // Exactly the saver's 20 runs exist; the writers record none.
    EXPECT_EQ(kxtest::must(kx::saveRuns()).size(), 20u);
    // A save followed by a restart must still give all 600 values. This shows they reached the
    // saved copy and not only the live one, and the short root form HKLM must find the same key.
    kxtest::must(kx::saveRegistry("test"));
    kxtest::must(kx::restartRegistry());
    EXPECT_EQ(kxtest::must(kx::listRegistry(u"HKLM\\Shared\\Key"))[0].values.size(),
              size_t(kWriters * kValues));
}

} // namespace
