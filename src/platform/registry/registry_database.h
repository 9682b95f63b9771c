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
// read or a write reaches it, and from then on nothing is written either.
//
// It does not know about keys, values or handles: callers write SQL.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "registry/registry_error.h"

namespace kx {

class RegistryDatabase {
public:
    // Opens the database file, or creates a new empty registry when there is
    // no file; its folder must exist. Throws RegistryError (ERROR_CANTOPEN,
    // ERROR_BADDB) on failure.
    explicit RegistryDatabase(const std::filesystem::path& file);
    ~RegistryDatabase();
    RegistryDatabase(const RegistryDatabase&) = delete;
    RegistryDatabase& operator=(const RegistryDatabase&) = delete;

    // Leaves the connection open without closing it. Used in a forked child,
    // where closing the parent's connection could disturb the parent's locks.
    void abandon();

    const std::filesystem::path& file() const { return m_file; }
    sqlite3* handle() const { return m_db; }

    // Runs `work` inside one write transaction (BEGIN IMMEDIATE), retrying
    // the whole transaction while another process holds the database. Any
    // exception from `work` rolls it back and propagates.
    void write(const std::function<void()>& work);
    // Runs `work` inside one read transaction, so that it sees one state.
    void read(const std::function<void()>& work);
    // Forces committed changes to disk.
    void makeDurable();
    // Copies the log into the file, syncs it and empties the log.
    void foldLog();

    // Runs statements without results (schema, pragmas).
    void exec(const char* sql);

    // Throws RegistryError for an SQLite result code other than OK/ROW/DONE.
    void check(int rc, const char* what) const;

private:
    struct NewFile {};
    // Makes a new registry in a file that does not exist yet.
    RegistryDatabase(const std::filesystem::path& file, NewFile);
    // Makes a new registry file at `file` unless another process was first.
    static void createFile(const std::filesystem::path& file);
    void openConnection(int flags);
    // Refuses a file that is not a sound registry, before anything is written.
    void checkExisting();
    void close();
    void runWithRetry(const std::function<void()>& attempt);
    // Runs `work` between `begin` and COMMIT, rolled back on any exception.
    void transaction(const char* begin, const std::function<void()>& work);
    void createSchema();

    std::filesystem::path m_file;
    sqlite3* m_db = nullptr;
    // Set once the file was found damaged: every later call is refused.
    mutable std::string m_damage;
};

// A damaged registry database (ERROR_BADDB). Its message says what is wrong,
// that nothing was written to the file, and how to recover the device.
class RegistryDamaged : public RegistryError {
public:
    RegistryDamaged(const std::filesystem::path& file, const std::string& problem);
    // What is wrong with the file, in a few words.
    const std::string& problem() const { return m_problem; }

private:
    std::string m_problem;
};

// A prepared statement with binding helpers; finalised on destruction.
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
    bool step();
    // Steps to the end, for statements without rows.
    void run();
    void reset();

    int64_t integer(int column) const;
    std::string text(int column) const;
    std::vector<uint8_t> blob(int column) const;
    bool isNull(int column) const;

private:
    RegistryDatabase& m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

} // namespace kx
