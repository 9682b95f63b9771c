#include "registry/registry_admin.h"

#include <sqlite3.h>
#include <unistd.h>

#include <string>
#include <vector>
#include <utility>

#include "common/device.h"
#include "common/invariant.h"
#include "common/utf.h"
#include "registry/key_path.h"
#include "registry/registry_copies.h"
#include "registry/registry_error.h"
#include "registry/registry_session.h"

namespace kx {

namespace {

// Makes one copy of the registry ("live" or "saved") equal to the other.
// Ids are copied unchanged, so after a restart open handles to keys that
// survive keep working; keys created since the save are gone. Only the rows
// changed since the copies were last equal differ, so only those are
// replaced (`whole`: every row, for a copy that holds nothing yet); then
// none differ.
std::string makeCopyEqualSql(const std::string& from, const std::string& to, bool whole = false) {
    std::string sql;
    const std::pair<const char*, const char*> copies[] = {
        {"keys", "id, parent, name, folded"},
        {"values", "id, key, name, folded, type, data"},
    };
    for (auto [table, columns] : copies) {
        std::string changed =
            whole ? "" : std::string(" WHERE id IN (SELECT id FROM changed_") + table + ")";
        sql += "DELETE FROM " + to + "_" + table + changed + ";\n";
        sql += "INSERT INTO " + to + "_" + table + "(" + columns + ") SELECT " + columns +
               " FROM " + from + "_" + table + changed + ";\n";
    }
    sql += "DELETE FROM changed_keys;\nDELETE FROM changed_values;\n";
    return sql;
}

// Whether the live and saved copies hold the same rows, as they must once
// one was made equal to the other. Reads both copies whole.
bool copiesEqual(RegistryDatabase& db) {
    for (const char* table : {"keys", "values"}) {
        std::string live = std::string("live_") + table;
        std::string saved = std::string("saved_") + table;
        Statement differing(db, ("SELECT 1 FROM (SELECT * FROM " + live + " EXCEPT SELECT * FROM " +
                                 saved + ") UNION ALL SELECT 1 FROM (SELECT * FROM " + saved +
                                 " EXCEPT SELECT * FROM " + live + ") LIMIT 1")
                                    .c_str());
        if (differing.step()) {
            return false;
        }
    }
    return true;
}

SaveRun readRun(Statement& query) {
    return SaveRun{query.integer(0), query.text(1), query.integer(2), query.text(3), query.text(4)};
}

std::string lineText(int line) {
    return line > 0 ? "line " + std::to_string(line) + ": " : "";
}

} // namespace

void selectDevice(const std::filesystem::path& folder) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        throw RegistryError(ERROR_PATH_NOT_FOUND,
                            "the device folder " + folder.string() + " does not exist");
    }
    if (!Device(folder).exists()) {
        throw RegistryError(ERROR_PATH_NOT_FOUND, folder.string() +
                                                      " is not an emulated device (it has no "
                                                      "root folder)");
    }
    setCurrentDevice(folder);
}

namespace {

// Records a run of `program` in the list of saves; `failure` is empty for a
// save that was made, else why it failed. Inside a write transaction.
SaveRun recordRun(RegistryDatabase& db, const std::string& program, const std::string& failure) {
    Statement record(db, "INSERT INTO save_runs(time, pid, program, failure) VALUES("
                         "strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), ?, ?, ?) "
                         "RETURNING id, time, pid, program, failure");
    record.bind(1, int64_t(getpid())).bind(2, program);
    if (!failure.empty()) {
        record.bind(3, failure);
    }
    record.step();
    SaveRun run = readRun(record);
    record.reset();
    return run;
}

// Makes the live registry the saved one and records it; inside a write
// transaction.
SaveRun saveInTransaction(RegistryDatabase& db, const std::string& program) {
    db.exec(makeCopyEqualSql("live", "saved").c_str());
    KX_ASSERT(copiesEqual(db), "a save leaves the saved copy equal to the live one");
    SaveRun run = recordRun(db, program, "");
    recordDriverValues(db, run.id);
    return run;
}

} // namespace

void createRegistry(const std::filesystem::path& folder) {
    RegistryDatabase::create(Device(folder).registryFile());
}

SaveRun saveRegistry(const std::string& program) {
    SaveRun run;
    withRegistry([&](RegistryDatabase& db, RegistryHandles&) {
        db.write([&] { run = saveInTransaction(db, program); });
        db.makeDurable();
    });
    return run;
}

void recordFailedSave(const std::string& program, const std::string& cause) {
    withRegistry([&](RegistryDatabase& db, RegistryHandles&) {
        db.write([&] { recordRun(db, program, cause.empty() ? "unknown cause" : cause); });
        db.makeDurable();
    });
}

std::vector<SaveRun> saveRuns() {
    std::vector<SaveRun> runs;
    withRegistry([&](RegistryDatabase& db, RegistryHandles&) {
        db.read([&] {
            runs.clear();
            Statement query(db, "SELECT id, time, pid, program, failure FROM save_runs "
                                "ORDER BY id");
            while (query.step()) {
                runs.push_back(readRun(query));
            }
        });
    });
    return runs;
}

namespace {

namespace fs = std::filesystem;

// A free name beside the file: file.damaged, file.damaged-2, ...
fs::path freeNameBeside(const fs::path& file, const std::string& suffix) {
    fs::path candidate = file.string() + suffix;
    for (int n = 2; fs::exists(fs::symlink_status(candidate)); ++n) {
        candidate = file.string() + suffix + "-" + std::to_string(n);
    }
    return candidate;
}

void removeDatabaseFiles(const fs::path& file) {
    std::error_code ec;
    for (const char* part : {"", "-wal", "-shm", "-journal"}) {
        fs::remove(file.string() + part, ec);
    }
}

// Copies a database file with its log, so that reading the copy can never
// change the original.
void copyDatabase(const fs::path& from, const fs::path& to) {
    removeDatabaseFiles(to);
    fs::copy_file(from, to);
    if (fs::exists(from.string() + "-wal")) {
        fs::copy_file(from.string() + "-wal", to.string() + "-wal");
    }
}

// Rebuilds a damaged database from its saved registry (see restartRegistry);
// returns where the damaged file was kept.
fs::path rebuildFromSavedRegistry(const fs::path& file, const std::string& damage) {
    // Unpredictable names, each made exclusively.
    fs::path scratch = makeFileBeside(file, ".salvage-");
    fs::path rebuilt = makeFileBeside(file, ".rebuilt-");
    std::error_code removed;
    fs::remove(rebuilt, removed);
    try {
        copyDatabase(file, scratch);
        RegistryDatabase::create(rebuilt);
        RegistryDatabase db(rebuilt);
        char* attach = sqlite3_mprintf("ATTACH %Q AS old", scratch.c_str());
        std::string attachSql = attach;
        sqlite3_free(attach);
        db.exec(attachSql.c_str());
        // Files made before the saves recorded their driver values lack
        // that table.
        bool driverValues = false;
        {
            Statement has(db, "SELECT 1 FROM old.sqlite_master WHERE type = 'table' AND "
                              "name = 'save_driver_values'");
            driverValues = has.step();
        }
        std::vector<const char*> tables = {"saved_keys", "saved_values", "save_runs"};
        if (driverValues) {
            tables.push_back("save_driver_values");
        }
        for (const char* table : tables) {
            Statement check(db, (std::string("PRAGMA old.integrity_check(") + table + ")").c_str());
            while (check.step()) {
                if (check.text(0) != "ok") {
                    throw RegistryError(ERROR_BADDB, check.text(0));
                }
            }
        }
        db.write([&] {
            db.exec("DELETE FROM saved_keys;"
                    "INSERT INTO saved_keys(id, parent, name, folded) "
                    "SELECT id, parent, name, folded FROM old.saved_keys;"
                    "INSERT INTO saved_values(id, key, name, folded, type, data) "
                    "SELECT id, key, name, folded, type, data FROM old.saved_values;"
                    "INSERT INTO save_runs(id, time, pid, program, failure) "
                    "SELECT id, time, pid, program, failure FROM old.save_runs;");
            if (driverValues) {
                db.exec("INSERT INTO save_driver_values(save, key, name, type, data) "
                        "SELECT save, key, name, type, data FROM old.save_driver_values;");
            }
            db.exec(makeCopyEqualSql("saved", "live", true).c_str());
            KX_ASSERT(copiesEqual(db), "a rebuilt registry's live copy is its saved one");
        });
        db.exec("DETACH old");
        // The rebuilt file is to hold the registry by itself.
        db.foldLog();
    } catch (const std::exception& e) {
        removeDatabaseFiles(rebuilt);
        removeDatabaseFiles(scratch);
        const auto* damaged = dynamic_cast<const RegistryDamaged*>(&e);
        throw RegistryError(ERROR_BADDB, "the registry database " + file.string() +
                                             " is damaged (" + damage +
                                             ") and its saved registry cannot be read either (" +
                                             (damaged ? damaged->problem() : e.what()) +
                                             "); nothing was changed. `kestrix-device --device " +
                                             file.parent_path().string() +
                                             " init --force` lays the device out anew");
    }
    removeDatabaseFiles(scratch);
    // The damaged file and its log are kept as they are; the rebuilt file
    // (its log folded into it) takes the name.
    fs::path kept = freeNameBeside(file, ".damaged");
    copyDatabase(file, kept);
    std::error_code ec;
    for (const char* part : {"-wal", "-shm"}) {
        fs::remove(file.string() + part, ec);
        fs::remove(rebuilt.string() + part, ec);
    }
    fs::rename(rebuilt, file);
    return kept;
}

std::optional<SaveRun> restartLive() {
    std::optional<SaveRun> last;
    withRegistry([&](RegistryDatabase& db, RegistryHandles&) {
        db.write([&] {
            db.exec(makeCopyEqualSql("saved", "live").c_str());
            KX_ASSERT(copiesEqual(db), "a restart leaves the live copy equal to the saved one");
            Statement query(db, "SELECT id, time, pid, program, failure FROM save_runs "
                                "WHERE failure IS NULL ORDER BY id DESC LIMIT 1");
            last.reset();
            if (query.step()) {
                last = readRun(query);
            }
        });
        db.makeDurable();
    });
    return last;
}

} // namespace

std::optional<SaveRun> restartRegistry(std::filesystem::path* damagedKeptAs) {
    try {
        // The device's start reads the whole registry, so that damage
        // anywhere in it is found before anything is built on it.
        withRegistry([](RegistryDatabase& db, RegistryHandles&) { db.checkWhole(); });
        return restartLive();
    } catch (const RegistryDamaged& e) {
        closeRegistry();
        fs::path kept = rebuildFromSavedRegistry(currentDevice().registryFile(), e.problem());
        if (damagedKeptAs) {
            *damagedKeptAs = kept;
        }
        return restartLive();
    }
}

void visitRegistry(std::u16string_view keyPath,
                   const std::function<void(const RegistryKey&)>& visit) {
    withRegistry([&](RegistryDatabase& db, RegistryHandles&) {
        RegistryTree tree(db);
        bool started = false;
        db.read([&] {
            // A busy database makes the read start over; keys already handed
            // out cannot be taken back, so that is reported instead.
            if (started) {
                throw RegistryError(ERROR_CANTREAD, "the registry was busy part-way through; "
                                                    "try again");
            }
            if (!keyPath.empty()) {
                auto [root, names] = splitFullKeyPath(keyPath, true);
                auto key = tree.findPath(root, names);
                if (!key) {
                    throw RegistryError(ERROR_FILE_NOT_FOUND,
                                        "no key " + toUtf8(keyPath) + " in the registry");
                }
                tree.forEachKey(*key, [&](const RegistryKey& entry) {
                    started = true;
                    visit(entry);
                });
                return;
            }
            for (int64_t root = 1; root <= kLastRootId; ++root) {
                tree.forEachKey(root, [&](const RegistryKey& entry) {
                    bool isRoot = entry.path.find(u'\\') == entry.path.npos;
                    if (!isRoot || !entry.values.empty()) {
                        started = true;
                        visit(entry);
                    }
                });
            }
        });
    });
}

std::vector<RegistryKey> listRegistry(std::u16string_view keyPath) {
    std::vector<RegistryKey> keys;
    visitRegistry(keyPath, [&](const RegistryKey& key) { keys.push_back(key); });
    return keys;
}

namespace {

struct CheckedChange {
    int64_t root = 0;
    std::vector<std::u16string> names;
};

// Checks a change before it is applied; its path split into root and names.
CheckedChange checkChange(const RegistryChange& change) {
    try {
        auto [root, names] = splitFullKeyPath(change.keyPath);
        if (change.kind == RegistryChange::Kind::DeleteKey && names.empty()) {
            throw RegistryError(ERROR_INVALID_PARAMETER, "a root key cannot be deleted");
        }
        if (change.kind == RegistryChange::Kind::SetValue ||
            change.kind == RegistryChange::Kind::DeleteValue) {
            checkValueName(change.value.name);
        }
        return {root, std::move(names)};
    } catch (const RegistryError& e) {
        throw RegistryError(e.code(), lineText(change.line) + e.what());
    }
}

// The key that the last change made or set a value in, so that the values
// that follow under it need not look its path up again; forgotten when a
// key is deleted.
struct LastKey {
    std::u16string path;
    int64_t id = 0;
    bool known = false;
};

void applyChange(RegistryTree& tree, const RegistryChange& change, LastKey& last) {
    if (change.kind == RegistryChange::Kind::SetValue && last.known &&
        change.keyPath == last.path) {
        try {
            checkValueName(change.value.name);
        } catch (const RegistryError& e) {
            throw RegistryError(e.code(), lineText(change.line) + e.what());
        }
        tree.setValue(last.id, change.value.name, change.value.type, change.value.data);
        return;
    }
    const auto [root, names] = checkChange(change);
    switch (change.kind) {
    case RegistryChange::Kind::CreateKey:
    case RegistryChange::Kind::SetValue:
        last.id = tree.createPath(root, names, nullptr);
        last.path = change.keyPath;
        last.known = true;
        if (change.kind == RegistryChange::Kind::SetValue) {
            tree.setValue(last.id, change.value.name, change.value.type, change.value.data);
        }
        break;
    case RegistryChange::Kind::DeleteKey:
        last.known = false;
        if (auto key = tree.findPath(root, names)) {
            tree.deleteKey(*key);
        }
        break;
    case RegistryChange::Kind::DeleteValue:
        if (auto key = tree.findPath(root, names)) {
            tree.deleteValue(*key, change.value.name);
        }
        break;
    }
}

// Applies what `apply` gives in one write transaction, saved with it under
// `saveAs` when that is given, then made durable.
std::optional<SaveRun> importInTransaction(ImportMode mode, const std::string& saveAs,
                                           const std::function<void(RegistryTree&)>& apply) {
    std::optional<SaveRun> saved;
    withRegistry([&](RegistryDatabase& db, RegistryHandles&) {
        RegistryTree tree(db);
        db.write([&] {
            if (mode == ImportMode::Replace) {
                tree.clear();
            }
            apply(tree);
            // Saved in the same transaction, so that a restart in between
            // cannot undo the import before it is saved.
            saved.reset();
            if (!saveAs.empty()) {
                saved = saveInTransaction(db, saveAs);
            }
        });
        db.makeDurable();
    });
    return saved;
}

} // namespace

std::optional<SaveRun> importRegistry(const std::vector<RegistryChange>& changes, ImportMode mode,
                                      const std::string& saveAs) {
    // Check every change before anything is written.
    for (const auto& change : changes) {
        checkChange(change);
    }
    return importInTransaction(mode, saveAs, [&](RegistryTree& tree) {
        LastKey last;
        for (const auto& change : changes) {
            applyChange(tree, change, last);
        }
    });
}

Result<std::optional<SaveRun>>
importRegistryFrom(const std::function<RegistryChangeSource()>& start, ImportMode mode,
                   const std::string& saveAs) {
    using Outcome = Result<std::optional<SaveRun>>;
    // Leaving the transaction's work by an exception rolls it back; this one
    // carries nothing, the source's failure is kept beside it.
    struct SourceFailed {};
    std::optional<Outcome> sourceFailure;
    try {
        std::optional<SaveRun> saved = importInTransaction(mode, saveAs, [&](RegistryTree& tree) {
            RegistryChangeSource next = start();
            RegistryChange change;
            LastKey last;
            for (;;) {
                Result<bool> more = next(change);
                if (!more) {
                    sourceFailure = Outcome::failure(more);
                    throw SourceFailed{};
                }
                if (!more.value()) {
                    return;
                }
                applyChange(tree, change, last);
            }
        });
        return Outcome::success(std::move(saved));
    } catch (const SourceFailed&) {
        return *sourceFailure;
    } catch (const RegistryError& e) {
        return Outcome::failure(e.what(), e.code());
    }
}

void initRegistry(const std::vector<std::u16string>& keyPaths, const std::string& program) {
    std::vector<RegistryChange> changes;
    for (const auto& path : keyPaths) {
        changes.push_back({RegistryChange::Kind::CreateKey, path, {}, 0});
    }
    createRegistry(currentDevice().folder());
    importRegistry(changes, ImportMode::Merge, program);
    // A new device's file holds its whole registry, the log nothing.
    withRegistry([](RegistryDatabase& db, RegistryHandles&) { db.foldLog(); });
}

} // namespace kx
