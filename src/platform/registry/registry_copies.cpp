/*
 * Reads the registry's two copies, and the driver values recorded with each save, from the
 * registry database. readCopy rebuilds one copy's tree from its key and value tables;
 * readRegistryCopies runs it for both copies inside one read transaction. recordDriverValues runs
 * inside a save's write transaction and takes the board families' driver values from the live
 * registry. savedDriverValues reads those records back, first checking that their table exists at
 * all.
 */
#include "registry/registry_copies.h"

#include <map>

#include "common/device_facts.h"
#include "common/utf.h"
#include "registry/key_path.h"
#include "registry/registry_session.h"

namespace kx {

namespace {

// The records are kept in a table of their own, which a new registry has
// from the start (registry_database.cpp's schema). A registry made before
// it gets it from the first save that records anything, and has no records
// of the saves before.
const char* const kDriverValuesTable = "CREATE TABLE IF NOT EXISTS save_driver_values("
                                       "save INTEGER NOT NULL, key TEXT NOT NULL, "
                                       "name TEXT NOT NULL, type INTEGER NOT NULL, "
                                       "data BLOB NOT NULL)";

// Every key of one copy ("live" or "saved") with its values. A recursive
// query builds each key's path; sorting by the folded names joined with a
// character below every other keeps parents before subkeys.
Result<std::vector<RegistryKey>> readCopy(RegistryDatabase& db, const std::string& copy) {
    // Each key row's id maps to its place in `keys`, so that the values read afterwards can find
    // their key.
    std::vector<RegistryKey> keys;
    std::map<int64_t, size_t> index;
    // Paths join names with a backslash, char(92). The sort key joins folded names with char(1),
    // so "comm" followed by char(1) and "x" (Comm\X) sorts before its sibling "comma". That keeps
    // each subtree right after its parent.
    Statement tree(db, ("WITH RECURSIVE tree(id, path, sorted) AS ("
                        "SELECT id, name, folded FROM " +
                        copy +
                        "_keys WHERE parent = 0 UNION ALL "
                        "SELECT k.id, tree.path || char(92) || k.name, "
                        "tree.sorted || char(1) || k.folded FROM " +
                        copy +
                        "_keys k JOIN tree ON k.parent = tree.id) "
                        "SELECT id, path FROM tree ORDER BY sorted, id")
                           .c_str());
    while (KX_TRY(tree.step())) {
        index[tree.integer(0)] = keys.size();
        keys.push_back(RegistryKey{fromUtf8(tree.text(1)), {}});
    }
    Statement values(db,
                     ("SELECT key, name, type, data FROM " + copy + "_values ORDER BY id").c_str());
    while (KX_TRY(values.step())) {
        // A value whose key id is not in the tree is skipped rather than failing the read.
        auto at = index.find(values.integer(0));
        if (at != index.end()) {
            keys[at->second].values.push_back(
                RegistryValue{fromUtf8(values.text(1)), DWORD(values.integer(2)), values.blob(3)});
        }
    }
    return Result<std::vector<RegistryKey>>::success(std::move(keys));
}

// Gives true when the query returns a row, false when no such table exists.
Result<bool> tableExists(RegistryDatabase& db, const char* name) {
    Statement query(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    return query.bind(1, std::string(name)).step();
}

} // namespace

Result<RegistryCopies> readRegistryCopies() {
    RegistryCopies copies;
    // The copies are assigned, not appended to, because a busy database makes the transaction run
    // its work again.
    KX_TRY(withRegistry([&](RegistryDatabase& db, RegistryHandles&) {
        return db.read([&]() -> Result<> {
            copies.live = KX_TRY(readCopy(db, "live"));
            copies.saved = KX_TRY(readCopy(db, "saved"));
            return Result<>::success();
        });
    }));
    return Result<RegistryCopies>::success(std::move(copies));
}

Result<> recordDriverValues(RegistryDatabase& db, int64_t saveId) {
    RegistryTree tree(db);
    bool made = false;
    for (const BoardFamily& family : kBoardFamilies) {
        // Families that name no driver key or no address value have nothing to record.
        if (family.driverKey.empty() || family.addressValue.empty()) {
            continue;
        }
        auto [root, names] = KX_TRY(splitFullKeyPath(family.driverKey));
        std::optional<int64_t> key = KX_TRY(tree.findPath(root, names));
        std::optional<RegistryValue> value;
        if (key) {
            value = KX_TRY(tree.value(*key, family.addressValue));
        }
        // A missing key and a missing value both mean there is nothing to record for that family.
        if (!value) {
            continue;
        }
        // The table is made at most once per call, and only when something is to be recorded. A
        // registry of an older layout whose saves found no value stays without the table.
        if (!made) {
            KX_TRY(db.exec(kDriverValuesTable));
            made = true;
        }
        // The text is fixed, so later loops reuse the prepared statement from the database's idle
        // statements.
        Statement record(db, "INSERT INTO save_driver_values(save, key, name, type, data) "
                             "VALUES(?, ?, ?, ?, ?)");
        record.bind(1, saveId).bind(2, toUtf8(family.driverKey)).bind(3, toUtf8(value->name));
        KX_TRY(record.bind(4, int64_t(value->type)).bindBlob(5, value->data).run());
    }
    return Result<>::success();
}

Result<SavedDriverValues> savedDriverValues() {
    SavedDriverValues result;
    KX_TRY(withRegistry([&](RegistryDatabase& db, RegistryHandles&) {
        return db.read([&]() -> Result<> {
            // Cleared because the read transaction can be retried after a busy database. Without
            // this, values from an earlier attempt would be left in the result.
            result = {};
            result.recorded = KX_TRY(tableExists(db, "save_driver_values"));
            if (!result.recorded) {
                return Result<>::success();
            }
            Statement query(db, "SELECT save, key, name, type, data FROM save_driver_values "
                                "ORDER BY save, rowid");
            while (KX_TRY(query.step())) {
                result.values.push_back(
                    SavedDriverValue{query.integer(0), fromUtf8(query.text(1)),
                                     RegistryValue{fromUtf8(query.text(2)), DWORD(query.integer(3)),
                                                   query.blob(4)}});
            }
            return Result<>::success();
        });
    }));
    return Result<SavedDriverValues>::success(std::move(result));
}

} // namespace kx
