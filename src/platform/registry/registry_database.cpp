#include "registry/registry_database.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "registry/registry_vfs.h"

namespace kx {

namespace {

// How long one call waits inside SQLite for another process's lock, and how
// long the retries around a whole transaction go on before giving up.
constexpr int kBusyTimeoutMs = 5000;
constexpr auto kRetryLimit = std::chrono::seconds(30);
// How long the write-ahead log grows before it is folded into the file.
constexpr uintmax_t kLogFoldBytes = 1024 * 1024;

const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS live_keys(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    parent INTEGER NOT NULL,
    name TEXT NOT NULL,
    folded TEXT NOT NULL,
    UNIQUE(parent, folded));
CREATE TABLE IF NOT EXISTS live_values(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    key INTEGER NOT NULL,
    name TEXT NOT NULL,
    folded TEXT NOT NULL,
    type INTEGER NOT NULL,
    data BLOB NOT NULL,
    UNIQUE(key, folded));
CREATE TABLE IF NOT EXISTS saved_keys(
    id INTEGER PRIMARY KEY,
    parent INTEGER NOT NULL,
    name TEXT NOT NULL,
    folded TEXT NOT NULL,
    UNIQUE(parent, folded));
CREATE TABLE IF NOT EXISTS saved_values(
    id INTEGER PRIMARY KEY,
    key INTEGER NOT NULL,
    name TEXT NOT NULL,
    folded TEXT NOT NULL,
    type INTEGER NOT NULL,
    data BLOB NOT NULL,
    UNIQUE(key, folded));
CREATE TABLE IF NOT EXISTS save_runs(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    time TEXT NOT NULL,
    pid INTEGER NOT NULL,
    program TEXT NOT NULL,
    failure TEXT);
CREATE TABLE IF NOT EXISTS save_driver_values(
    save INTEGER NOT NULL,
    key TEXT NOT NULL,
    name TEXT NOT NULL,
    type INTEGER NOT NULL,
    data BLOB NOT NULL);
)sql";

// The rows of the live registry that may differ from the saved registry:
// those changed since the two were last made equal (by a save or a
// restart), by id, kept by triggers on every change to the live copy. A
// save or a restart then copies only these rows, so it costs what changed
// rather than what the registry holds. (The triggers test for the id rather
// than ignore a conflict: a statement's own conflict clause, such as an
// upsert's, would take the place of theirs.)
const char* const kChangedRowsSql = R"sql(
CREATE TABLE IF NOT EXISTS changed_keys(id INTEGER PRIMARY KEY);
CREATE TABLE IF NOT EXISTS changed_values(id INTEGER PRIMARY KEY);
CREATE TRIGGER IF NOT EXISTS live_key_added AFTER INSERT ON live_keys BEGIN
    INSERT INTO changed_keys SELECT new.id
        WHERE NOT EXISTS (SELECT 1 FROM changed_keys WHERE id = new.id);
END;
CREATE TRIGGER IF NOT EXISTS live_key_changed AFTER UPDATE ON live_keys BEGIN
    INSERT INTO changed_keys SELECT old.id
        WHERE NOT EXISTS (SELECT 1 FROM changed_keys WHERE id = old.id);
    INSERT INTO changed_keys SELECT new.id
        WHERE NOT EXISTS (SELECT 1 FROM changed_keys WHERE id = new.id);
END;
CREATE TRIGGER IF NOT EXISTS live_key_removed AFTER DELETE ON live_keys BEGIN
    INSERT INTO changed_keys SELECT old.id
        WHERE NOT EXISTS (SELECT 1 FROM changed_keys WHERE id = old.id);
END;
CREATE TRIGGER IF NOT EXISTS live_value_added AFTER INSERT ON live_values BEGIN
    INSERT INTO changed_values SELECT new.id
        WHERE NOT EXISTS (SELECT 1 FROM changed_values WHERE id = new.id);
END;
CREATE TRIGGER IF NOT EXISTS live_value_changed AFTER UPDATE ON live_values BEGIN
    INSERT INTO changed_values SELECT old.id
        WHERE NOT EXISTS (SELECT 1 FROM changed_values WHERE id = old.id);
    INSERT INTO changed_values SELECT new.id
        WHERE NOT EXISTS (SELECT 1 FROM changed_values WHERE id = new.id);
END;
CREATE TRIGGER IF NOT EXISTS live_value_removed AFTER DELETE ON live_values BEGIN
    INSERT INTO changed_values SELECT old.id
        WHERE NOT EXISTS (SELECT 1 FROM changed_values WHERE id = old.id);
END;
)sql";

// A registry of the first schema has no list of changed rows: it is made
// from the rows in which the two copies differ.
const char* const kChangedRowsFromCopiesSql = R"sql(
INSERT OR IGNORE INTO changed_keys
    SELECT id FROM (SELECT * FROM live_keys EXCEPT SELECT * FROM saved_keys);
INSERT OR IGNORE INTO changed_keys
    SELECT id FROM (SELECT * FROM saved_keys EXCEPT SELECT * FROM live_keys);
INSERT OR IGNORE INTO changed_values
    SELECT id FROM (SELECT * FROM live_values EXCEPT SELECT * FROM saved_values);
INSERT OR IGNORE INTO changed_values
    SELECT id FROM (SELECT * FROM saved_values EXCEPT SELECT * FROM live_values);
)sql";

// 1: the two copies and the saves; 2: with the changed rows; 3: with failed
// attempts to save.
constexpr int64_t kSchemaVersion = 3;

// Reads the first page of every table and index of the registry (and the
// path down to its first row), so that a damaged one is found on opening
// without reading the whole file. Each table is asked for a column that no
// index holds, so that the table itself is read.
const char* const kStructureChecks[] = {
    "SELECT name FROM live_keys LIMIT 1",
    "SELECT 1 FROM live_keys WHERE parent = -1 AND folded = ''",
    "SELECT data FROM live_values LIMIT 1",
    "SELECT 1 FROM live_values WHERE key = -1 AND folded = ''",
    "SELECT name FROM saved_keys LIMIT 1",
    "SELECT 1 FROM saved_keys WHERE parent = -1 AND folded = ''",
    "SELECT data FROM saved_values LIMIT 1",
    "SELECT 1 FROM saved_values WHERE key = -1 AND folded = ''",
    "SELECT time FROM save_runs LIMIT 1",
    "SELECT seq FROM sqlite_sequence LIMIT 1",
};
const char* const kChangedRowsChecks[] = {
    "SELECT 1 FROM changed_keys LIMIT 1",
    "SELECT 1 FROM changed_values LIMIT 1",
};

// The predefined roots have fixed ids in both copies; their parent is 0.
const char* const kRootKeysSql = R"sql(
INSERT OR IGNORE INTO live_keys(id, parent, name, folded) VALUES
    (1, 0, 'HKEY_CLASSES_ROOT', 'hkey_classes_root'),
    (2, 0, 'HKEY_CURRENT_USER', 'hkey_current_user'),
    (3, 0, 'HKEY_LOCAL_MACHINE', 'hkey_local_machine'),
    (4, 0, 'HKEY_USERS', 'hkey_users');
INSERT OR IGNORE INTO saved_keys SELECT * FROM live_keys WHERE parent = 0;
)sql";

bool isBusy(int rc) {
    int primary = rc & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

bool isDamage(int rc) {
    int primary = rc & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// The size of a file, 0 when it is missing.
uintmax_t sizeOf(const std::filesystem::path& file) {
    std::error_code ec;
    uintmax_t size = std::filesystem::file_size(file, ec);
    return ec ? 0 : size;
}

} // namespace

namespace {

const char kDamagedAt[] = " is damaged (";
const char kDamagedEnd[] = "); nothing was written to it.";

} // namespace

std::string damagedMessage(const std::filesystem::path& file, const std::string& problem) {
    std::string device = file.parent_path().string();
    return "the registry database " + file.string() + kDamagedAt + problem + kDamagedEnd +
           " To recover, `kestrix-device --device " + device +
           " reboot` goes back to the last saved registry if that can still be read, and "
           "`kestrix-device --device " +
           device + " init --force` lays the device out anew";
}

std::optional<std::string> damageProblem(const Failure& failed) {
    size_t from = failed.error.find(kDamagedAt);
    size_t to = failed.error.rfind(kDamagedEnd);
    if (failed.code != ERROR_BADDB || from == std::string::npos || to == std::string::npos ||
        to < from) {
        return std::nullopt;
    }
    from += sizeof kDamagedAt - 1;
    return failed.error.substr(from, to - from);
}

std::string missingRegistryMessage(const std::filesystem::path& deviceFolder) {
    std::string folder = deviceFolder.string();
    // The folder as one word for a shell, as the hint is meant to be pasted.
    std::string quoted;
    for (char c : folder) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    std::filesystem::path file = deviceFolder / "registry.db";
    std::error_code ec;
    bool logLeft =
        std::filesystem::exists(std::filesystem::symlink_status(file.string() + "-wal", ec));
    return "the device " + folder + " has no registry (" + file.string() + " is missing" +
           (logLeft ? "; its log registry.db-wal is there, but cannot be read without it" : "") +
           "); nothing was changed. Put the device's registry.db back from a copy, or lay the "
           "device out anew with: kestrix-device --device '" +
           quoted + "' init --force";
}

Result<std::filesystem::path> makeFileBeside(const std::filesystem::path& file,
                                             const std::string& tag) {
    std::string name = file.string() + tag + "XXXXXX";
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        return Failure("cannot make a file beside " + file.string() + ": " + std::strerror(errno),
                       ERROR_CANTWRITE);
    }
    // The permissions SQLite gives a database file it makes, not a
    // temporary file's.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0644 & ~mask);
    ::close(fd);
    return Result<std::filesystem::path>::success(name);
}

namespace {

// The check stamp: the file's identity (device, inode, size, modification
// time) when it was last known whole, kept in an extended attribute of the
// file. A connection that opened a file whose stamp fits it, or checked it
// whole, renews the stamp after folding its log into it; anything else that
// writes to the file (junk written into it, a copy put in its place) leaves
// a stamp that no longer fits, and the next whole check reads everything.
// Where the file system keeps no such attributes, every check reads
// everything.
constexpr const char* kCheckStampAttribute = "user.kestrix.checked";

std::string fileIdentity(const std::filesystem::path& file) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return "";
    }
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
           std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec);
}

bool checkStampFits(const std::filesystem::path& file) {
    char stamp[128];
    ssize_t size = ::lgetxattr(file.c_str(), kCheckStampAttribute, stamp, sizeof stamp);
    std::string identity = fileIdentity(file);
    return size > 0 && !identity.empty() && identity == std::string(stamp, size_t(size));
}

void renewCheckStamp(const std::filesystem::path& file) {
    std::string identity = fileIdentity(file);
    if (!identity.empty()) {
        ::lsetxattr(file.c_str(), kCheckStampAttribute, identity.data(), identity.size(), 0);
    }
}

// Refuses a registry file that is not a regular file of its own, with what
// to do about it.
Result<> checkRegistryFileKind(const std::filesystem::path& file) {
    struct stat named {};
    if (::lstat(file.c_str(), &named) != 0) {
        if (errno == ENOENT) {
            return Failure(missingRegistryMessage(file.parent_path()), ERROR_CANTOPEN);
        }
        return Failure("cannot open the registry database " + file.string() + ": " +
                           std::strerror(errno),
                       ERROR_CANTOPEN);
    }
    std::string device = file.parent_path().string();
    std::string relayOut =
        "lay the device out anew with `kestrix-device --device " + device + " init --force`";
    if (S_ISLNK(named.st_mode)) {
        return Failure("the registry database " + file.string() +
                           " is a symbolic link; a device's registry is a file of its own, "
                           "so nothing was read or written through it. Replace the link "
                           "with a copy of the file it points to (cp --remove-destination "
                           "\"$(readlink -f " +
                           file.string() + ")\" " + file.string() + "), or " + relayOut,
                       ERROR_CANTOPEN);
    }
    if (!S_ISREG(named.st_mode)) {
        return Failure("the registry database " + file.string() +
                           " is not a regular file; nothing was read or written. Remove it and " +
                           relayOut,
                       ERROR_CANTOPEN);
    }
    if (named.st_nlink > 1) {
        return Failure("the registry database " + file.string() + " is a hard link (one of " +
                           std::to_string(named.st_nlink) +
                           " names of the same file, the others possibly outside the "
                           "device), so nothing was written to it. Give the device a copy "
                           "of its own (cp " +
                           file.string() + " " + file.string() + ".copy && mv " + file.string() +
                           ".copy " + file.string() + ")",
                       ERROR_CANTOPEN);
    }
    return Result<>::success();
}

} // namespace

Result<std::unique_ptr<RegistryDatabase>>
RegistryDatabase::open(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::is_directory(file.parent_path(), ec)) {
        return Failure("the device folder " + file.parent_path().string() + " does not exist",
                       ERROR_CANTOPEN);
    }
    KX_TRY(checkRegistryFileKind(file));
    // An empty file is a database to SQLite, and an empty registry would
    // quietly take the place of the device's own. A registry file is never
    // empty, even while its log holds changes: it is made whole before it
    // gets its name.
    if (sizeOf(file) == 0) {
        return Failure(damagedMessage(file, "the file is empty"), ERROR_BADDB);
    }
    std::unique_ptr<RegistryDatabase> db(new RegistryDatabase(file));
    db->m_checked = checkStampFits(file);
    KX_TRY(db->openConnection(SQLITE_OPEN_READWRITE));
    KX_TRY(db->checkExisting());
    KX_TRY(db->runWithRetry([&]() -> Result<> {
        KX_TRY(db->exec("PRAGMA journal_mode=WAL"));
        return db->exec("PRAGMA synchronous=NORMAL");
    }));
    KX_TRY(db->createSchema());
    return Result<std::unique_ptr<RegistryDatabase>>::success(std::move(db));
}

Result<> RegistryDatabase::makeNew(const std::filesystem::path& file) {
    RegistryDatabase db(file);
    KX_TRY(db.openConnection(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
    KX_TRY(db.exec("PRAGMA journal_mode=WAL"));
    KX_TRY(db.createSchema());
    // The file is to hold the registry by itself when it gets its name.
    return db.foldLog();
}

Result<> RegistryDatabase::openConnection(int flags) {
    const char* vfs = registryVfs();
    takeRefusedFile();
    int rc = sqlite3_open_v2(m_file.c_str(), &m_db, flags | SQLITE_OPEN_NOMUTEX, vfs);
    if (rc != SQLITE_OK) {
        std::string refused = takeRefusedFile();
        std::string message = !refused.empty()
                                  ? refused
                                  : "cannot open the registry database " + m_file.string() + ": " +
                                        (m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc));
        sqlite3_close(m_db);
        m_db = nullptr;
        return Failure(message, ERROR_CANTOPEN);
    }
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    // The log file stays when the connection closes, so that the next
    // process need not make it anew. Its content is not copied into the file
    // after a commit once it has grown: a process that opens the database
    // reads the whole log again and takes none of it as copied, so a log
    // copied but not emptied would be copied again by every process from
    // then on. It is copied and emptied in one go, by makeDurable or when
    // the connection closes (foldOnClose), not by SQLite's own close.
    int persist = 1;
    sqlite3_file_control(m_db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_wal_autocheckpoint(m_db, 0);
    return Result<>::success();
}

Result<> RegistryDatabase::create(const std::filesystem::path& file) {
    // Made whole under a name of its own and then given the real name, so
    // that no process ever finds a registry file half made.
    std::filesystem::path made = KX_TRY(makeFileBeside(file, ".new-"));
    std::error_code ec;
    auto removeMade = [&] {
        for (const char* part : {"", "-wal", "-shm", "-journal"}) {
            std::filesystem::remove(made.string() + part, ec);
        }
    };
    if (Result<> fresh = makeNew(made); !fresh) {
        removeMade();
        return fresh;
    }
    // The log was folded into the file and is empty.
    for (const char* part : {"-wal", "-shm"}) {
        std::filesystem::remove(made.string() + part, ec);
    }
    if (::renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, file.c_str(), RENAME_NOREPLACE) != 0) {
        int err = errno;
        removeMade();
        // Another process made it first: that one is used.
        if (err != EEXIST) {
            return Failure("cannot make the registry database " + file.string() + ": " +
                               std::strerror(err),
                           ERROR_CANTOPEN);
        }
        return Result<>::success();
    }
    // Made here, whole: the first reboot need not read it all.
    renewCheckStamp(file);
    return Result<>::success();
}

void RegistryDatabase::foldOnClose() {
    // Between runs the file alone holds every completed change: a copy of it
    // is the whole registry, and damage to the log cannot undo a commit.
    // What fails to be folded stays in the log, where the next process reads
    // it and folds it when it closes.
    sqlite3_busy_timeout(m_db, 0);
    auto foldSynced = [this]() -> Result<> {
        // When everything in the log was made durable (by this connection,
        // with nothing committed by anyone since), the log need not be
        // synced again before it is copied: only the file is synced.
        int64_t version = -1;
        if (!m_unsyncedCommits && m_versionWhenDurable >= 0) {
            Statement query(*this, "PRAGMA data_version");
            version = KX_TRY(query.step()) ? query.integer(0) : -1;
        }
        if (version < 0 || version != m_versionWhenDurable) {
            return Result<>::success();
        }
        KX_TRY(exec("PRAGMA synchronous=OFF"));
        int copied = 0;
        int rc =
            sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, &copied);
        KX_TRY(exec("PRAGMA synchronous=NORMAL"));
        KX_TRY(check(rc, "fold the registry's log"));
        sqlite3_file* file = nullptr;
        KX_TRY(check(sqlite3_file_control(m_db, "main", SQLITE_FCNTL_FILE_POINTER, &file),
                     "fold the registry's log"));
        if (copied > 0 && file && file->pMethods) {
            KX_TRY(
                check(file->pMethods->xSync(file, SQLITE_SYNC_NORMAL), "fold the registry's log"));
        }
        return Result<>::success();
    };
    if (!foldSynced()) {
        return;
    }
    // Copies what is left (syncing the log and the file) and empties the
    // log; another process reading it keeps it as it is.
    sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

void RegistryDatabase::close() {
    if (!m_db) {
        return;
    }
    if (m_damage.empty()) {
        foldOnClose();
        if (m_checked) {
            renewCheckStamp(m_file);
        }
    }
    finalizeStatements();
    sqlite3_close(m_db);
    m_db = nullptr;
}

Result<sqlite3_stmt*> RegistryDatabase::takeStatement(const char* sql) {
    auto idle = m_idleStatements.find(sql);
    if (idle != m_idleStatements.end()) {
        sqlite3_stmt* stmt = idle->second;
        m_idleStatements.erase(idle);
        return Result<sqlite3_stmt*>::success(stmt);
    }
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return Failure(check(rc, "registry query"));
    }
    return Result<sqlite3_stmt*>::success(stmt);
}

void RegistryDatabase::returnStatement(sqlite3_stmt* stmt) {
    // The registry's statements are a few dozen fixed texts; a bound keeps
    // statements built with changing text from piling up.
    constexpr size_t kMostKept = 64;
    if (!m_db || m_idleStatements.size() >= kMostKept) {
        sqlite3_finalize(stmt);
        return;
    }
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    // Keyed by the statement's own copy of its text: the caller's may be
    // gone by now.
    m_idleStatements.emplace(sqlite3_sql(stmt), stmt);
}

void RegistryDatabase::finalizeStatements() {
    for (auto& [sql, stmt] : m_idleStatements) {
        sqlite3_finalize(stmt);
    }
    m_idleStatements.clear();
}

Failure RegistryDatabase::damaged(const std::string& problem) const {
    m_damage = problem;
    return Failure(damagedMessage(m_file, problem), ERROR_BADDB);
}

Result<> RegistryDatabase::checkExisting() {
    // A database without the registry's tables is damaged, not merely
    // unreadable.
    auto asDamage = [this](Result<bool> checked) -> Result<> {
        if (!checked && checked.code() == ERROR_CANTREAD &&
            (sqlite3_errcode(m_db) & 0xff) == SQLITE_ERROR) {
            return damaged(sqlite3_errmsg(m_db));
        }
        return checked ? Result<>::success() : Result<>(Failure(checked));
    };
    return runWithRetry([&]() -> Result<> {
        Statement version(*this, "PRAGMA user_version");
        KX_TRY(version.step());
        int64_t current = version.integer(0);
        if (current == 0) {
            return damaged("it holds no registry");
        }
        return read([&]() -> Result<> {
            for (const char* sql : kStructureChecks) {
                KX_TRY(asDamage(Statement(*this, sql).step()));
            }
            if (current >= 2) {
                for (const char* sql : kChangedRowsChecks) {
                    KX_TRY(asDamage(Statement(*this, sql).step()));
                }
            }
            return Result<>::success();
        });
    });
}

RegistryDatabase::~RegistryDatabase() {
    close();
}

void RegistryDatabase::abandon() {
    // Kept reachable on purpose: the connection is left as it is, not leaked.
    static std::vector<sqlite3*> abandoned;
    abandoned.push_back(m_db);
    m_db = nullptr;
}

Result<> RegistryDatabase::createSchema() {
    // Another process closing its connection can hold the file for a moment
    // without the busy handler being asked, so the read is retried as well.
    int64_t current = 0;
    KX_TRY(runWithRetry([&]() -> Result<> {
        Statement version(*this, "PRAGMA user_version");
        KX_TRY(version.step());
        current = version.integer(0);
        return Result<>::success();
    }));
    if (current > kSchemaVersion) {
        return Failure("the registry database " + m_file.string() +
                           " was written by a newer version",
                       ERROR_BADDB);
    }
    if (current == kSchemaVersion) {
        return Result<>::success();
    }
    // A new registry, or one of an earlier schema (whose copies are kept as
    // they are); each in one transaction, so that another process sees the
    // old schema or the new one.
    return write([&]() -> Result<> {
        Statement again(*this, "PRAGMA user_version");
        KX_TRY(again.step());
        int64_t now = again.integer(0);
        again.reset();
        if (now == kSchemaVersion) {
            return Result<>::success(); // another process was first
        }
        if (now == 0) {
            KX_TRY(exec(kSchema));
            KX_TRY(exec(kRootKeysSql));
            KX_TRY(exec(kChangedRowsSql));
            KX_TRY(exec("DELETE FROM changed_keys; DELETE FROM changed_values;"));
        } else {
            if (now < 2) {
                KX_TRY(exec(kChangedRowsSql));
                KX_TRY(exec(kChangedRowsFromCopiesSql));
            }
            KX_TRY(exec("ALTER TABLE save_runs ADD COLUMN failure TEXT"));
        }
        return exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
    });
}

Result<> RegistryDatabase::check(int rc, const char* what) const {
    if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) {
        return Result<>::success();
    }
    // A companion file (log, index, journal) refused when SQLite opened it.
    if (std::string refused = takeRefusedFile(); !refused.empty()) {
        return Failure(refused, ERROR_ACCESS_DENIED);
    }
    std::string message =
        std::string(what) + ": " + sqlite3_errmsg(m_db) + " (" + m_file.string() + ")";
    if (isBusy(rc)) {
        return Failure(message, ERROR_BUSY);
    }
    if (isDamage(rc)) {
        return damaged(sqlite3_errmsg(m_db));
    }
    int primary = rc & 0xff;
    if (primary == SQLITE_FULL) {
        return Failure(message, ERROR_DISK_FULL);
    }
    if (primary == SQLITE_CANTOPEN) {
        return Failure(message, ERROR_CANTOPEN);
    }
    return Failure(message, m_writing ? ERROR_CANTWRITE : ERROR_CANTREAD);
}

Result<> RegistryDatabase::exec(const char* sql) {
    char* error = nullptr;
    int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &error);
    sqlite3_free(error);
    return check(rc, "registry database");
}

Result<> RegistryDatabase::runWithRetry(const std::function<Result<>()>& attempt) {
    auto deadline = std::chrono::steady_clock::now() + kRetryLimit;
    for (;;) {
        Result<> done = attempt();
        if (done || done.code() != ERROR_BUSY) {
            return done;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            // Given up on: a failure of the read or write itself.
            return Failure(done.error(), m_writing ? ERROR_CANTWRITE : ERROR_CANTREAD);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

Result<> RegistryDatabase::transaction(const char* begin, bool writing,
                                       const std::function<Result<>()>& work) {
    if (!m_damage.empty()) {
        return Failure(damagedMessage(m_file, m_damage), ERROR_BADDB);
    }
    bool outer = m_writing;
    m_writing = writing;
    Result<> done = runWithRetry([&]() -> Result<> {
        KX_TRY(exec(begin));
        Result<> worked = Result<>::success();
        try {
            worked = work();
        } catch (...) {
            // An exception of a library (out of memory) leaves no
            // transaction open behind it.
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
        if (worked) {
            worked = exec("COMMIT");
        }
        if (!worked) {
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        return worked;
    });
    m_writing = outer;
    return done;
}

Result<> RegistryDatabase::write(const std::function<Result<>()>& work) {
    KX_TRY(transaction("BEGIN IMMEDIATE", true, work));
    m_unsyncedCommits = true;
    return Result<>::success();
}

Result<> RegistryDatabase::read(const std::function<Result<>()>& work) {
    return transaction("BEGIN DEFERRED", false, work);
}

Result<> RegistryDatabase::makeDurable() {
    if (!m_damage.empty()) {
        return Failure(damagedMessage(m_file, m_damage), ERROR_BADDB);
    }
    // Read before the sync: a commit of another process after it shows as a
    // new version when the connection closes (see foldOnClose).
    int64_t version = -1;
    {
        Statement query(*this, "PRAGMA data_version");
        version = KX_TRY(query.step()) ? query.integer(0) : -1;
    }
    // What was committed is in the log: syncing the log alone makes it
    // durable, and recovery on the next opening finds it there.
    sqlite3_file* log = nullptr;
    KX_TRY(check(sqlite3_file_control(m_db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log),
                 "flush registry"));
    if (log && log->pMethods) {
        KX_TRY(check(log->pMethods->xSync(log, SQLITE_SYNC_NORMAL), "flush registry"));
    }
    m_unsyncedCommits = false;
    m_versionWhenDurable = version;
    // Every process that opens the database reads the log through, so it is
    // kept short: once it holds more than a few saves' worth of pages, it is
    // folded into the file. Emptying the log has to wait for other processes
    // to stop reading it; rather than keep a Save waiting for them, the fold
    // is left to the next commit point then.
    if (sizeOf(m_file.string() + "-wal") > kLogFoldBytes) {
        sqlite3_busy_timeout(m_db, 0);
        Result<> folded = foldLog();
        sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
        return folded;
    }
    return Result<>::success();
}

Result<> RegistryDatabase::checkWhole() {
    if (!m_damage.empty()) {
        return Failure(damagedMessage(m_file, m_damage), ERROR_BADDB);
    }
    // Folded first, so that the stamp is of the file that holds everything.
    // A file whose stamp fit before the fold stays whole through it (the
    // fold only copies pages that the database itself wrote to its log), so
    // its stamp is renewed rather than the file read again.
    const bool wholeBeforeFold = m_checked && checkStampFits(m_file);
    KX_TRY(foldLog());
    if (wholeBeforeFold || (m_checked && checkStampFits(m_file))) {
        renewCheckStamp(m_file);
        return Result<>::success();
    }
    std::string problem;
    KX_TRY(read([&]() -> Result<> {
        Statement check(*this, "PRAGMA integrity_check(1)");
        problem = KX_TRY(check.step()) ? check.text(0) : "the check gave no answer";
        return Result<>::success();
    }));
    if (problem != "ok") {
        return damaged(problem);
    }
    m_checked = true;
    renewCheckStamp(m_file);
    return Result<>::success();
}

Result<> RegistryDatabase::foldLog() {
    if (!m_damage.empty()) {
        return Failure(damagedMessage(m_file, m_damage), ERROR_BADDB);
    }
    int rc = sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    if (isBusy(rc)) {
        return Result<>::success();
    }
    return check(rc, "flush registry");
}

Statement::Statement(RegistryDatabase& db, const char* sql) : m_db(db) {
    Result<sqlite3_stmt*> prepared = db.takeStatement(sql);
    if (prepared) {
        m_stmt = prepared.value();
    } else {
        m_failed = Failure(prepared);
    }
}

Statement::~Statement() {
    if (m_stmt) {
        m_db.returnStatement(m_stmt);
    }
}

Statement& Statement::bind(int index, int64_t value) {
    if (m_stmt && m_failed) {
        m_failed = m_db.check(sqlite3_bind_int64(m_stmt, index, value), "registry query");
    }
    return *this;
}

Statement& Statement::bind(int index, const std::string& text) {
    if (m_stmt && m_failed) {
        m_failed = m_db.check(
            sqlite3_bind_text(m_stmt, index, text.data(), int(text.size()), SQLITE_TRANSIENT),
            "registry query");
    }
    return *this;
}

Statement& Statement::bindBlob(int index, const std::vector<uint8_t>& data) {
    if (m_stmt && m_failed) {
        // An empty blob must still be a blob, not NULL.
        int rc = data.empty() ? sqlite3_bind_zeroblob(m_stmt, index, 0)
                              : sqlite3_bind_blob(m_stmt, index, data.data(), int(data.size()),
                                                  SQLITE_TRANSIENT);
        m_failed = m_db.check(rc, "registry query");
    }
    return *this;
}

Result<bool> Statement::step() {
    KX_TRY(m_failed);
    int rc = sqlite3_step(m_stmt);
    KX_TRY(m_db.check(rc, "registry query"));
    return Result<bool>::success(rc == SQLITE_ROW);
}

Result<> Statement::run() {
    while (KX_TRY(step())) {
    }
    reset();
    return Result<>::success();
}

void Statement::reset() {
    if (m_stmt) {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
}

int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(m_stmt, column);
}

std::string Statement::text(int column) const {
    const unsigned char* text = sqlite3_column_text(m_stmt, column);
    int size = sqlite3_column_bytes(m_stmt, column);
    return text ? std::string(reinterpret_cast<const char*>(text), size_t(size)) : std::string();
}

std::vector<uint8_t> Statement::blob(int column) const {
    const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(m_stmt, column));
    int size = sqlite3_column_bytes(m_stmt, column);
    return data ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>();
}

std::string_view Statement::textView(int column) const {
    const unsigned char* text = sqlite3_column_text(m_stmt, column);
    int size = sqlite3_column_bytes(m_stmt, column);
    return text ? std::string_view(reinterpret_cast<const char*>(text), size_t(size))
                : std::string_view();
}

std::span<const uint8_t> Statement::blobView(int column) const {
    const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(m_stmt, column));
    int size = sqlite3_column_bytes(m_stmt, column);
    return data ? std::span<const uint8_t>(data, size_t(size)) : std::span<const uint8_t>();
}

bool Statement::isNull(int column) const {
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

} // namespace kx
