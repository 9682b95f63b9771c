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
        Result<bool> row = differing.step();
        if (!row || row.value()) {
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

Result<> selectDevice(const std::filesystem::path& folder) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        return Failure("the device folder " + folder.string() + " does not exist",
                       ERROR_PATH_NOT_FOUND);
    }
    if (!Device(folder).exists()) {
        return Failure(folder.string() + " is not an emulated device (it has no root folder)",
                       ERROR_PATH_NOT_FOUND);
    }
    setCurrentDevice(folder);
    return Result<>::success();
}

namespace {

// Records a run of `program` in the list of saves; `failure` is empty for a
// save that was made, else why it failed. Inside a write transaction.
Result<SaveRun> recordRun(RegistryDatabase& db, const std::string& program,
                          const std::string& failure) {
    Statement record(db, "INSERT INTO save_runs(time, pid, program, failure) VALUES("
                         "strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), ?, ?, ?) "
                         "RETURNING id, time, pid, program, failure");
    record.bind(1, int64_t(getpid())).bind(2, program);
    if (!failure.empty()) {
        record.bind(3, failure);
    }
    KX_TRY(record.step());
    SaveRun run = readRun(record);
    record.reset();
    return Result<SaveRun>::success(run);
}

// Makes the live registry the saved one and records it; inside a write
// transaction.
Result<SaveRun> saveInTransaction(RegistryDatabase& db, const std::string& program) {
    KX_TRY(db.exec(makeCopyEqualSql("live", "saved").c_str()));
    KX_ASSERT(copiesEqual(db), "a save leaves the saved copy equal to the live one");
    SaveRun run = KX_TRY(recordRun(db, program, ""));
    KX_TRY(recordDriverValues(db, run.id));
    return Result<SaveRun>::success(run);
}

} // namespace

Result<> createRegistry(const std::filesystem::path& folder) {
    return RegistryDatabase::create(Device(folder).registryFile());
}

Result<SaveRun> saveRegistry(const std::string& program) {
    SaveRun run;
    KX_TRY(withRegistry([&](RegistryDatabase& db, RegistryHandles&) -> Result<> {
        KX_TRY(db.write([&]() -> Result<> {
            run = KX_TRY(saveInTransaction(db, program));
            return Result<>::success();
        }));
        return db.makeDurable();
    }));
    return Result<SaveRun>::success(run);
}

Result<> recordFailedSave(const std::string& program, const std::string& cause) {
    return withRegistry([&](RegistryDatabase& db, RegistryHandles&) -> Result<> {
        KX_TRY(db.write([&]() -> Result<> {
            KX_TRY(recordRun(db, program, cause.empty() ? "unknown cause" : cause));
            return Result<>::success();
        }));
        return db.makeDurable();
    });
}

Result<std::vector<SaveRun>> saveRuns() {
    std::vector<SaveRun> runs;
    KX_TRY(withRegistry([&](RegistryDatabase& db, RegistryHandles&) {
        return db.read([&]() -> Result<> {
            runs.clear();
            Statement query(db, "SELECT id, time, pid, program, failure FROM save_runs "
                                "ORDER BY id");
            while (KX_TRY(query.step())) {
                runs.push_back(readRun(query));
            }
            return Result<>::success();
        });
    }));
    return Result<std::vector<SaveRun>>::success(std::move(runs));
}

namespace {

namespace fs = std::filesystem;

// A free name beside the file: file.damaged, file.damaged-2, ...
fs::path freeNameBeside(const fs::path& file, const std::string& suffix) {
    fs::path candidate = file.string() + suffix;
    std::error_code ec;
    for (int n = 2; fs::exists(fs::symlink_status(candidate, ec)); ++n) {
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
Result<> copyDatabase(const fs::path& from, const fs::path& to) {
    removeDatabaseFiles(to);
    std::error_code ec;
    fs::copy_file(from, to, ec);
    if (!ec && fs::exists(from.string() + "-wal", ec)) {
        fs::copy_file(from.string() + "-wal", to.string() + "-wal", ec);
    }
    if (ec) {
        return Failure("cannot copy " + from.string() + " to " + to.string() + ": " + ec.message(),
                       ERROR_CANTWRITE);
    }
    return Result<>::success();
}

// Makes `rebuilt` a registry that holds the saved registry of `scratch` (a
// copy of the damaged file) as both copies, with the list of saves.
Result<> rebuildInto(const fs::path& scratch, const fs::path& rebuilt) {
    KX_TRY(RegistryDatabase::create(rebuilt));
    std::unique_ptr<RegistryDatabase> db = KX_TRY(RegistryDatabase::open(rebuilt));
    char* attach = sqlite3_mprintf("ATTACH %Q AS old", scratch.c_str());
    std::string attachSql = attach;
    sqlite3_free(attach);
    KX_TRY(db->exec(attachSql.c_str()));
    // Files made before the saves recorded their driver values lack that
    // table.
    bool driverValues = false;
    {
        Statement has(*db, "SELECT 1 FROM old.sqlite_master WHERE type = 'table' AND "
                           "name = 'save_driver_values'");
        driverValues = KX_TRY(has.step());
    }
    std::vector<const char*> tables = {"saved_keys", "saved_values", "save_runs"};
    if (driverValues) {
        tables.push_back("save_driver_values");
    }
    for (const char* table : tables) {
        Statement check(*db, (std::string("PRAGMA old.integrity_check(") + table + ")").c_str());
        while (KX_TRY(check.step())) {
            if (check.text(0) != "ok") {
                return Failure(check.text(0), ERROR_BADDB);
            }
        }
    }
    KX_TRY(db->write([&]() -> Result<> {
        KX_TRY(db->exec("DELETE FROM saved_keys;"
                        "INSERT INTO saved_keys(id, parent, name, folded) "
                        "SELECT id, parent, name, folded FROM old.saved_keys;"
                        "INSERT INTO saved_values(id, key, name, folded, type, data) "
                        "SELECT id, key, name, folded, type, data FROM old.saved_values;"
                        "INSERT INTO save_runs(id, time, pid, program, failure) "
                        "SELECT id, time, pid, program, failure FROM old.save_runs;"));
        if (driverValues) {
            KX_TRY(db->exec("INSERT INTO save_driver_values(save, key, name, type, data) "
                            "SELECT save, key, name, type, data FROM old.save_driver_values;"));
        }
        KX_TRY(db->exec(makeCopyEqualSql("saved", "live", true).c_str()));
        KX_ASSERT(copiesEqual(*db), "a rebuilt registry's live copy is its saved one");
        return Result<>::success();
    }));
    KX_TRY(db->exec("DETACH old"));
    // The rebuilt file is to hold the registry by itself.
    return db->foldLog();
}

// Rebuilds a damaged database from its saved registry (see restartRegistry);
// gives where the damaged file was kept.
Result<fs::path> rebuildFromSavedRegistry(const fs::path& file, const std::string& damage) {
    // Unpredictable names, each made exclusively.
    fs::path scratch = KX_TRY(makeFileBeside(file, ".salvage-"));
    Result<fs::path> rebuiltName = makeFileBeside(file, ".rebuilt-");
    if (!rebuiltName) {
        removeDatabaseFiles(scratch);
        return Failure(rebuiltName);
    }
    fs::path rebuilt = rebuiltName.value();
    std::error_code removed;
    fs::remove(rebuilt, removed);
    Result<> copied = copyDatabase(file, scratch);
    Result<> made = copied ? rebuildInto(scratch, rebuilt) : copied;
    removeDatabaseFiles(scratch);
    if (!made) {
        removeDatabaseFiles(rebuilt);
        return Failure("the registry database " + file.string() + " is damaged (" + damage +
                           ") and its saved registry cannot be read either (" +
                           damageProblem(Failure(made)).value_or(made.error()) +
                           "); nothing was changed. `kestrix-device --device " +
                           file.parent_path().string() + " init --force` lays the device out anew",
                       ERROR_BADDB);
    }
    // The damaged file and its log are kept as they are; the rebuilt file
    // (its log folded into it) takes the name.
    fs::path kept = freeNameBeside(file, ".damaged");
    if (Result<> keptCopy = copyDatabase(file, kept); !keptCopy) {
        removeDatabaseFiles(rebuilt);
        return Failure(keptCopy);
    }
    std::error_code ec;
    for (const char* part : {"-wal", "-shm"}) {
        fs::remove(file.string() + part, ec);
        fs::remove(rebuilt.string() + part, ec);
    }
    fs::rename(rebuilt, file, ec);
    if (ec) {
        return Failure("cannot put the rebuilt registry in place as " + file.string() + ": " +
                           ec.message(),
                       ERROR_CANTWRITE);
    }
    return Result<fs::path>::success(kept);
}

Result<std::optional<SaveRun>> restartLive() {
    std::optional<SaveRun> last;
    KX_TRY(withRegistry([&](RegistryDatabase& db, RegistryHandles&) -> Result<> {
        KX_TRY(db.write([&]() -> Result<> {
            KX_TRY(db.exec(makeCopyEqualSql("saved", "live").c_str()));
            KX_ASSERT(copiesEqual(db), "a restart leaves the live copy equal to the saved one");
            Statement query(db, "SELECT id, time, pid, program, failure FROM save_runs "
                                "WHERE failure IS NULL ORDER BY id DESC LIMIT 1");
            last.reset();
            if (KX_TRY(query.step())) {
                last = readRun(query);
            }
            return Result<>::success();
        }));
        return db.makeDurable();
    }));
    return Result<std::optional<SaveRun>>::success(last);
}

} // namespace

Result<RestartedRegistry> restartRegistry() {
    // The device's start reads the whole registry, so that damage anywhere
    // in it is found before anything is built on it.
    Result<> checked =
        withRegistry([](RegistryDatabase& db, RegistryHandles&) { return db.checkWhole(); });
    Result<std::optional<SaveRun>> last =
        checked ? restartLive() : Result<std::optional<SaveRun>>(Failure(checked));
    RestartedRegistry restarted;
    if (last) {
        restarted.lastSave = last.value();
        return Result<RestartedRegistry>::success(std::move(restarted));
    }
    std::optional<std::string> damage = damageProblem(Failure(last));
    if (!damage) {
        return Failure(last);
    }
    closeRegistry();
    restarted.damagedKeptAs =
        KX_TRY(rebuildFromSavedRegistry(currentDevice().registryFile(), *damage));
    restarted.lastSave = KX_TRY(restartLive());
    return Result<RestartedRegistry>::success(std::move(restarted));
}

Result<> visitRegistry(std::u16string_view keyPath,
                       const std::function<Result<>(const RegistryKey&)>& visit) {
    return withRegistry([&](RegistryDatabase& db, RegistryHandles&) {
        RegistryTree tree(db);
        bool started = false;
        return db.read([&]() -> Result<> {
            // A busy database makes the read start over; keys already handed
            // out cannot be taken back, so that is reported instead.
            if (started) {
                return Failure("the registry was busy part-way through; try again", ERROR_CANTREAD);
            }
            if (!keyPath.empty()) {
                auto [root, names] = KX_TRY(splitFullKeyPath(keyPath, true));
                std::optional<int64_t> key = KX_TRY(tree.findPath(root, names));
                if (!key) {
                    return Failure("no key " + toUtf8(keyPath) + " in the registry",
                                   ERROR_FILE_NOT_FOUND);
                }
                return tree.forEachKey(*key, [&](const RegistryKey& entry) {
                    started = true;
                    return visit(entry);
                });
            }
            for (int64_t root = 1; root <= kLastRootId; ++root) {
                KX_TRY(tree.forEachKey(root, [&](const RegistryKey& entry) -> Result<> {
                    bool isRoot = entry.path.find(u'\\') == entry.path.npos;
                    if (isRoot && entry.values.empty()) {
                        return Result<>::success();
                    }
                    started = true;
                    return visit(entry);
                }));
            }
            return Result<>::success();
        });
    });
}

Result<std::vector<RegistryKey>> listRegistry(std::u16string_view keyPath) {
    std::vector<RegistryKey> keys;
    KX_TRY(visitRegistry(keyPath, [&](const RegistryKey& key) {
        keys.push_back(key);
        return Result<>::success();
    }));
    return Result<std::vector<RegistryKey>>::success(std::move(keys));
}

namespace {

// Checks a change before it is applied; its path split into root and names.
Result<FullKeyPath> checkChange(const RegistryChange& change) {
    Result<FullKeyPath> checked = [&]() -> Result<FullKeyPath> {
        FullKeyPath path = KX_TRY(splitFullKeyPath(change.keyPath));
        if (change.kind == RegistryChange::Kind::DeleteKey && path.names.empty()) {
            return Failure("a root key cannot be deleted", ERROR_INVALID_PARAMETER);
        }
        if (change.kind == RegistryChange::Kind::SetValue ||
            change.kind == RegistryChange::Kind::DeleteValue) {
            KX_TRY(checkValueName(change.value.name));
        }
        return Result<FullKeyPath>::success(std::move(path));
    }();
    if (!checked) {
        return Failure(lineText(change.line) + checked.error(), checked.code());
    }
    return checked;
}

// The key that the last change made or set a value in, so that the values
// that follow under it need not look its path up again; forgotten when a
// key is deleted.
struct LastKey {
    std::u16string path;
    int64_t id = 0;
    bool known = false;
};

Result<> applyChange(RegistryTree& tree, const RegistryChange& change, LastKey& last) {
    if (change.kind == RegistryChange::Kind::SetValue && last.known &&
        change.keyPath == last.path) {
        if (Result<> name = checkValueName(change.value.name); !name) {
            return Failure(lineText(change.line) + name.error(), name.code());
        }
        return tree.setValue(last.id, change.value.name, change.value.type, change.value.data);
    }
    const FullKeyPath path = KX_TRY(checkChange(change));
    switch (change.kind) {
    case RegistryChange::Kind::CreateKey:
    case RegistryChange::Kind::SetValue:
        last.id = KX_TRY(tree.createPath(path.root, path.names, nullptr));
        last.path = change.keyPath;
        last.known = true;
        if (change.kind == RegistryChange::Kind::SetValue) {
            KX_TRY(tree.setValue(last.id, change.value.name, change.value.type, change.value.data));
        }
        break;
    case RegistryChange::Kind::DeleteKey:
        last.known = false;
        if (auto key = KX_TRY(tree.findPath(path.root, path.names))) {
            KX_TRY(tree.deleteKey(*key));
        }
        break;
    case RegistryChange::Kind::DeleteValue:
        if (auto key = KX_TRY(tree.findPath(path.root, path.names))) {
            KX_TRY(tree.deleteValue(*key, change.value.name));
        }
        break;
    }
    return Result<>::success();
}

// Applies what `apply` gives in one write transaction, saved with it under
// `saveAs` when that is given, then made durable. A failure of `apply`
// rolls the whole transaction back.
Result<std::optional<SaveRun>>
importInTransaction(ImportMode mode, const std::string& saveAs,
                    const std::function<Result<>(RegistryTree&)>& apply) {
    std::optional<SaveRun> saved;
    KX_TRY(withRegistry([&](RegistryDatabase& db, RegistryHandles&) -> Result<> {
        RegistryTree tree(db);
        KX_TRY(db.write([&]() -> Result<> {
            if (mode == ImportMode::Replace) {
                KX_TRY(tree.clear());
            }
            KX_TRY(apply(tree));
            // Saved in the same transaction, so that a restart in between
            // cannot undo the import before it is saved.
            saved.reset();
            if (!saveAs.empty()) {
                saved = KX_TRY(saveInTransaction(db, saveAs));
            }
            return Result<>::success();
        }));
        return db.makeDurable();
    }));
    return Result<std::optional<SaveRun>>::success(saved);
}

} // namespace

Result<std::optional<SaveRun>> importRegistry(const std::vector<RegistryChange>& changes,
                                              ImportMode mode, const std::string& saveAs) {
    // Check every change before anything is written.
    for (const auto& change : changes) {
        KX_TRY(checkChange(change));
    }
    return importInTransaction(mode, saveAs, [&](RegistryTree& tree) -> Result<> {
        LastKey last;
        for (const auto& change : changes) {
            KX_TRY(applyChange(tree, change, last));
        }
        return Result<>::success();
    });
}

Result<std::optional<SaveRun>>
importRegistryFrom(const std::function<RegistryChangeSource()>& start, ImportMode mode,
                   const std::string& saveAs) {
    return importInTransaction(mode, saveAs, [&](RegistryTree& tree) -> Result<> {
        RegistryChangeSource next = start();
        RegistryChange change;
        LastKey last;
        for (;;) {
            if (!KX_TRY(next(change))) {
                return Result<>::success();
            }
            KX_TRY(applyChange(tree, change, last));
        }
    });
}

Result<> initRegistry(const std::vector<std::u16string>& keyPaths, const std::string& program) {
    std::vector<RegistryChange> changes;
    for (const auto& path : keyPaths) {
        changes.push_back({RegistryChange::Kind::CreateKey, path, {}, 0});
    }
    KX_TRY(createRegistry(currentDevice().folder()));
    KX_TRY(importRegistry(changes, ImportMode::Merge, program));
    // A new device's file holds its whole registry, the log nothing.
    return withRegistry([](RegistryDatabase& db, RegistryHandles&) { return db.foldLog(); });
}

} // namespace kx
