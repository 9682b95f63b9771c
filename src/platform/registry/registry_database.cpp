#include "registry/registry_database.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "registry/registry_error.h"

namespace kx {

namespace {

// How long one call waits inside SQLite for another process's lock, and how
// long the retries around a whole transaction go on before giving up.
constexpr int kBusyTimeoutMs = 5000;
constexpr auto kRetryLimit = std::chrono::seconds(30);

// Another process holds the database; the transaction is tried again.
class DatabaseBusy : public RegistryError {
public:
    explicit DatabaseBusy(const std::string& message) : RegistryError(ERROR_CANTWRITE, message) {}
};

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
    program TEXT NOT NULL);
)sql";

// The predefined roots have fixed ids in both copies; their parent is 0.
const char* const kRoots = R"sql(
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

std::string damagedMessage(const std::filesystem::path& file, const std::string& problem) {
    std::string device = file.parent_path().string();
    return "the registry database " + file.string() + " is damaged (" + problem +
           "); nothing was written to it. To recover, `kestrix-device --device " + device +
           " reboot` goes back to the last saved registry if that can still be read, and "
           "`kestrix-device --device " +
           device + " init --force` lays the device out anew";
}

} // namespace

RegistryDamaged::RegistryDamaged(const std::filesystem::path& file, const std::string& problem)
    : RegistryError(ERROR_BADDB, damagedMessage(file, problem)), m_problem(problem) {}

RegistryDatabase::RegistryDatabase(const std::filesystem::path& file) : m_file(file) {
    std::error_code ec;
    if (!std::filesystem::is_directory(file.parent_path(), ec)) {
        throw RegistryError(ERROR_CANTOPEN,
                            "the device folder " + file.parent_path().string() + " does not exist");
    }
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) {
        createFile(file);
    }
    // An empty file is a database to SQLite, and an empty registry would
    // quietly take the place of the device's own.
    if (sizeOf(file) == 0 && sizeOf(file.string() + "-wal") == 0) {
        throw RegistryDamaged(file, "the file is empty");
    }
    openConnection(SQLITE_OPEN_READWRITE);
    try {
        checkExisting();
        runWithRetry([this] {
            exec("PRAGMA journal_mode=WAL");
            exec("PRAGMA synchronous=NORMAL");
        });
        createSchema();
    } catch (...) {
        close();
        throw;
    }
}

RegistryDatabase::RegistryDatabase(const std::filesystem::path& file, NewFile) : m_file(file) {
    openConnection(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    try {
        exec("PRAGMA journal_mode=WAL");
        createSchema();
    } catch (...) {
        close();
        throw;
    }
}

void RegistryDatabase::openConnection(int flags) {
    int rc = sqlite3_open_v2(m_file.c_str(), &m_db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = "cannot open the registry database " + m_file.string() + ": " +
                              (m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc));
        sqlite3_close(m_db);
        m_db = nullptr;
        throw RegistryError(ERROR_CANTOPEN, message);
    }
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
}

void RegistryDatabase::createFile(const std::filesystem::path& file) {
    // Made whole under a name of its own and then given the real name, so
    // that no process ever finds a registry file half made.
    std::filesystem::path made = file.string() + ".new-" + std::to_string(::getpid());
    std::error_code ec;
    for (const char* part : {"", "-wal", "-shm"}) {
        std::filesystem::remove(made.string() + part, ec);
    }
    { RegistryDatabase fresh(made, NewFile{}); }
    if (::renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, file.c_str(), RENAME_NOREPLACE) != 0) {
        int err = errno;
        std::filesystem::remove(made, ec);
        // Another process made it first: that one is used.
        if (err != EEXIST) {
            throw RegistryError(ERROR_CANTOPEN, "cannot make the registry database " +
                                                    file.string() + ": " + std::strerror(err));
        }
    }
}

void RegistryDatabase::close() {
    if (!m_db) {
        return;
    }
    if (!m_damage.empty()) {
        // Closing the last connection would copy the log into the file.
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    }
    sqlite3_close(m_db);
    m_db = nullptr;
}

void RegistryDatabase::checkExisting() {
    runWithRetry([this] {
        Statement check(*this, "PRAGMA quick_check");
        std::string problems;
        while (check.step()) {
            std::string line = check.text(0);
            if (line != "ok") {
                problems += (problems.empty() ? "" : "; ") + line;
            }
        }
        if (!problems.empty()) {
            m_damage = problems;
            throw RegistryDamaged(m_file, problems);
        }
        Statement version(*this, "PRAGMA user_version");
        version.step();
        if (version.integer(0) == 0) {
            m_damage = "it holds no registry";
            throw RegistryDamaged(m_file, m_damage);
        }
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

void RegistryDatabase::createSchema() {
    // Another process closing its connection can hold the file for a moment
    // without the busy handler being asked, so the read is retried as well.
    int64_t current = 0;
    runWithRetry([&] {
        Statement version(*this, "PRAGMA user_version");
        version.step();
        current = version.integer(0);
    });
    if (current > 1) {
        throw RegistryError(ERROR_BADDB, "the registry database " + m_file.string() +
                                             " was written by a newer version");
    }
    if (current == 1) {
        return;
    }
    write([this] {
        exec(kSchema);
        exec(kRoots);
        exec("PRAGMA user_version = 1");
    });
}

void RegistryDatabase::check(int rc, const char* what) const {
    if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) {
        return;
    }
    std::string message =
        std::string(what) + ": " + sqlite3_errmsg(m_db) + " (" + m_file.string() + ")";
    if (isBusy(rc)) {
        throw DatabaseBusy(message);
    }
    if (isDamage(rc)) {
        // Remembered, so that nothing is written to the file afterwards.
        m_damage = sqlite3_errmsg(m_db);
        throw RegistryDamaged(m_file, m_damage);
    }
    int primary = rc & 0xff;
    if (primary == SQLITE_FULL) {
        throw RegistryError(ERROR_DISK_FULL, message);
    }
    if (primary == SQLITE_CANTOPEN) {
        throw RegistryError(ERROR_CANTOPEN, message);
    }
    throw RegistryError(ERROR_CANTWRITE, message);
}

void RegistryDatabase::exec(const char* sql) {
    char* error = nullptr;
    int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &error);
    sqlite3_free(error);
    check(rc, "registry database");
}

void RegistryDatabase::runWithRetry(const std::function<void()>& attempt) {
    auto deadline = std::chrono::steady_clock::now() + kRetryLimit;
    for (;;) {
        try {
            attempt();
            return;
        } catch (const DatabaseBusy&) {
            if (std::chrono::steady_clock::now() > deadline) {
                throw;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

void RegistryDatabase::transaction(const char* begin, const std::function<void()>& work) {
    if (!m_damage.empty()) {
        throw RegistryDamaged(m_file, m_damage);
    }
    runWithRetry([&] {
        exec(begin);
        try {
            work();
            exec("COMMIT");
        } catch (...) {
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    });
}

void RegistryDatabase::write(const std::function<void()>& work) {
    transaction("BEGIN IMMEDIATE", work);
}

void RegistryDatabase::read(const std::function<void()>& work) {
    transaction("BEGIN DEFERRED", work);
}

void RegistryDatabase::checkpoint() {
    // A passive checkpoint syncs the log and copies what no reader still
    // needs; it never waits for other processes.
    int rc = sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    if (!isBusy(rc)) {
        check(rc, "flush registry");
    }
}

Statement::Statement(RegistryDatabase& db, const char* sql) : m_db(db) {
    db.check(sqlite3_prepare_v2(db.handle(), sql, -1, &m_stmt, nullptr), "registry query");
}

Statement::~Statement() {
    sqlite3_finalize(m_stmt);
}

Statement& Statement::bind(int index, int64_t value) {
    m_db.check(sqlite3_bind_int64(m_stmt, index, value), "registry query");
    return *this;
}

Statement& Statement::bind(int index, const std::string& text) {
    m_db.check(sqlite3_bind_text(m_stmt, index, text.data(), int(text.size()), SQLITE_TRANSIENT),
               "registry query");
    return *this;
}

Statement& Statement::bindBlob(int index, const std::vector<uint8_t>& data) {
    // An empty blob must still be a blob, not NULL.
    int rc = data.empty() ? sqlite3_bind_zeroblob(m_stmt, index, 0)
                          : sqlite3_bind_blob(m_stmt, index, data.data(), int(data.size()),
                                              SQLITE_TRANSIENT);
    m_db.check(rc, "registry query");
    return *this;
}

bool Statement::step() {
    int rc = sqlite3_step(m_stmt);
    m_db.check(rc, "registry query");
    return rc == SQLITE_ROW;
}

void Statement::run() {
    while (step()) {
    }
    reset();
}

void Statement::reset() {
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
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

bool Statement::isNull(int column) const {
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

} // namespace kx
