// One connection to a device's registry database (SQLite). The database holds
// two copies of the registry, "live" (what the services read and write) and
// "saved" (what a restart goes back to), and the list of saves.
//
// Durability: every change is committed at once in its own transaction, so a
// change survives the writing process being killed right after the call and
// no other process ever sees half of it. `makeDurable` additionally forces
// the write-ahead log to disk with one sync, so that what was committed also
// survives the host itself going down. The log stays between processes: a
// connection neither copies it into the file nor removes it when it closes,
// so a process that writes one change syncs once, not four times (create the
// log, sync its folder, sync the log, copy it into the file and sync that).
// Every process that opens the database reads the log through, so
// `makeDurable` folds it into the file (two more syncs) once it has grown
// past a few saves' worth; `foldLog` does it at once. The database is in
// WAL mode and waits for another process's lock (busy timeout plus retries)
// instead of failing.
//
// A damaged file (empty, not a database, a table or index whose first page
// cannot be read, or without the registry's tables) is refused with
// ERROR_BADDB and a message that says what is wrong and how to recover. The
// check on opening reads the first page of each table and index, so that it
// costs the same for any size of registry; damage further in is found when a
// read or a write reaches it, or by `checkWhole`, and from then on nothing
// is written either.
//
// The file and its companions (log, index, journal) are opened through
// registry_vfs.h: a link, a FIFO, a device node or a hard link at one of
// their names is refused with a message naming it. A missing file is never
// made on opening: only `create` makes one.
//
// It does not know about keys, values or handles: callers write SQL.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <memory>
#include <optional>

#include "common/result.h"

#include <windows.h>

namespace kx {

class RegistryDatabase {
public:
    // Opens the database file. Fails with ERROR_CANTOPEN when it is missing
    // or cannot be used, ERROR_BADDB when it is damaged.
    static Result<std::unique_ptr<RegistryDatabase>> open(const std::filesystem::path& file);
    // Makes a new empty registry file at `file` unless one is there already
    // (another process was first); its folder must exist.
    static Result<> create(const std::filesystem::path& file);
    ~RegistryDatabase();
    RegistryDatabase(const RegistryDatabase&) = delete;
    RegistryDatabase& operator=(const RegistryDatabase&) = delete;

    // Leaves the connection open without closing it. Used in a forked child,
    // where closing the parent's connection could disturb the parent's locks.
    void abandon();

    const std::filesystem::path& file() const { return m_file; }
    sqlite3* handle() const { return m_db; }

    // Runs `work` inside one write transaction (BEGIN IMMEDIATE), retrying
    // the whole transaction while another process holds the database. A
    // failure of `work` rolls it back and is passed on. A failure of the
    // database itself is ERROR_CANTWRITE unless a code fits better.
    Result<> write(const std::function<Result<>()>& work);
    // Runs `work` inside one read transaction, so that it sees one state. A
    // failure of the database itself is ERROR_CANTREAD unless a code fits
    // better.
    Result<> read(const std::function<Result<>()>& work);
    // Forces committed changes to disk.
    Result<> makeDurable();
    // Copies the log into the file, syncs it and empties the log.
    Result<> foldLog();
    // Reads the whole database and checks every page, table and index;
    // fails with ERROR_BADDB (damagedMessage) when anything is wrong. A file
    // that passed and was changed since only by the registry's own
    // connections is not read again (see the check stamp in
    // registry_database.cpp).
    Result<> checkWhole();

    // Runs statements without results (schema, pragmas).
    Result<> exec(const char* sql);

    // The failure for an SQLite result code other than OK/ROW/DONE: damage
    // is ERROR_BADDB, a full disk ERROR_DISK_FULL, another process holding
    // the database ERROR_BUSY (retried by read and write), anything else
    // ERROR_CANTREAD or ERROR_CANTWRITE as the transaction under way reads
    // or writes.
    Result<> check(int rc, const char* what) const;

private:
    explicit RegistryDatabase(const std::filesystem::path& file) : m_file(file) {}
    // Makes a new registry in a file that does not exist yet.
    static Result<> makeNew(const std::filesystem::path& file);
    Result<> openConnection(int flags);
    // Refuses a file that is not a sound registry, before anything is written.
    Result<> checkExisting();
    // The failure of a damaged file; remembered, so that nothing is written
    // to the file afterwards.
    Failure damaged(const std::string& problem) const;
    // Folds the log into the file and empties it, unless another process is
    // reading it (that one folds it when it closes). It reports no failure: what is not folded
    // stays in the log.
    void foldOnClose();
    void close();
    Result<> runWithRetry(const std::function<Result<>()>& attempt);
    // Runs `work` between `begin` and COMMIT, rolled back when it fails.
    Result<> transaction(const char* begin, bool writing, const std::function<Result<>()>& work);
    Result<> createSchema();
    friend class Statement;
    // A prepared statement of `sql`: an idle one prepared before, or a new
    // one. Preparing costs far more than running (an import runs the same
    // few statements for every value), so statements are kept for reuse.
    Result<sqlite3_stmt*> takeStatement(const char* sql);
    // Takes back a statement that is done (reset, bindings cleared).
    void returnStatement(sqlite3_stmt* stmt);
    void finalizeStatements();

    std::filesystem::path m_file;
    sqlite3* m_db = nullptr;
    // Idle prepared statements by their SQL text; a statement in use is not
    // here, so a statement used inside another's steps gets one of its own.
    std::unordered_multimap<std::string, sqlite3_stmt*> m_idleStatements;
    // Set once the file was found damaged: every later call is refused.
    mutable std::string m_damage;
    // Whether this connection committed since it last made the log durable,
    // and the database's data version just before that (-1: never), by
    // which a commit of another process since then shows.
    bool m_unsyncedCommits = false;
    int64_t m_versionWhenDurable = -1;
    // Whether the file was found whole when it was opened (its check stamp
    // still fits it) or checked whole since: what this connection folds
    // into it keeps it so.
    bool m_checked = false;
    // Whether the transaction under way writes, for the code of a failure.
    mutable bool m_writing = true;
};

// What a damaged registry database (ERROR_BADDB) is reported with: what is
// wrong, that nothing was written to the file, and how to recover the
// device.
std::string damagedMessage(const std::filesystem::path& file, const std::string& problem);
// What is wrong with the file, in a few words, when `failed` is a damaged
// file's failure (damagedMessage); nothing for any other failure.
std::optional<std::string> damageProblem(const Failure& failed);

// What the device tool and the services say when a device folder holds no
// registry database: what is missing, that nothing was changed, and how to
// lay the device out anew.
std::string missingRegistryMessage(const std::filesystem::path& deviceFolder);

// A new file beside `file`, named after it with `tag` and random letters,
// made exclusively (never an existing name, never through a link); empty.
Result<std::filesystem::path> makeFileBeside(const std::filesystem::path& file,
                                             const std::string& tag);

// A prepared statement with binding helpers; handed back to its connection
// for reuse on destruction. A failure to prepare or bind is kept and given
// by the next step or run, so that binding chains.
class Statement {
public:
    Statement(RegistryDatabase& db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, int64_t value);
    Statement& bind(int index, const std::string& text);
    Statement& bindBlob(int index, const std::vector<uint8_t>& data);
    // Steps once; true while a row is available.
    Result<bool> step();
    // Steps to the end, for statements without rows.
    Result<> run();
    void reset();

    int64_t integer(int column) const;
    std::string text(int column) const;
    std::vector<uint8_t> blob(int column) const;
    // The column's text or bytes where the statement holds them: valid until
    // the next step or reset.
    std::string_view textView(int column) const;
    std::span<const uint8_t> blobView(int column) const;
    bool isNull(int column) const;

private:
    RegistryDatabase& m_db;
    sqlite3_stmt* m_stmt = nullptr;
    Result<> m_failed = Result<>::success();
};

} // namespace kx
