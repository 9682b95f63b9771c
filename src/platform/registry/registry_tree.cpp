/*
 * Keeps the live registry as rows of two tables and answers each tree operation with one or a few
 * statements on them. live_keys holds id, parent, name and folded; live_values holds key, name,
 * folded, type and data. Names are matched through their folded form, while the stored form is
 * what paths and values give back. Roots are keys whose parent is 0: deleteKey and clear spare
 * their rows, and path stops climbing there. forEachKey walks a branch depth first through
 * visitFrom, reusing one RegistryKey and the Walk's id and order buffers for every key it visits.
 */
#include "registry/registry_tree.h"

#include <algorithm>
#include <numeric>
#include <span>

#include "common/invariant.h"
#include "common/utf.h"
#include "registry/key_path.h"

namespace kx {

Result<bool> RegistryTree::keyExists(int64_t key) {
    // A row comes back only when the id is a live key, so step() answering true means the key
    // exists.
    Statement query(m_db, "SELECT 1 FROM live_keys WHERE id = ?");
    return query.bind(1, key).step();
}

Result<std::optional<int64_t>> RegistryTree::findChild(int64_t parent, std::u16string_view name) {
    // Matching on the folded column lets two spellings that fold alike find the same child.
    Statement query(m_db, "SELECT id FROM live_keys WHERE parent = ? AND folded = ?");
    query.bind(1, parent).bind(2, foldedName(name));
    std::optional<int64_t> child;
    if (KX_TRY(query.step())) {
        child = query.integer(0);
    }
    return Result<std::optional<int64_t>>::success(child);
}

// Follows the names one level at a time from root. The first missing name ends the walk with an
// empty result, and an empty list of names gives root itself.
Result<std::optional<int64_t>> RegistryTree::findPath(int64_t root,
                                                      const std::vector<std::u16string>& names) {
    std::optional<int64_t> key = root;
    for (const auto& name : names) {
        key = KX_TRY(findChild(*key, name));
        if (!key) {
            break;
        }
    }
    return Result<std::optional<int64_t>>::success(key);
}

// Each name is looked up first and inserted only when missing, so a path that already exists is
// walked without writes. An empty list returns root with `created` false.
Result<int64_t> RegistryTree::createPath(int64_t root, const std::vector<std::u16string>& names,
                                         bool* created) {
    KX_ASSERT(keyExists(root).ok() && keyExists(root).value(),
              "a path is made below a key that exists");
    int64_t key = root;
    bool last = false;
    for (const auto& name : names) {
        std::optional<int64_t> child = KX_TRY(findChild(key, name));
        if (child) {
            key = *child;
            // Reset so that `created` reports only the final name: for A\B with A new and B
            // already there, it ends false.
            last = false;
            continue;
        }
        Statement insert(m_db, "INSERT INTO live_keys(parent, name, folded) VALUES(?, ?, ?)");
        KX_TRY(insert.bind(1, key).bind(2, storedName(name)).bind(3, foldedName(name)).run());
        // The new key's id is the row id SQLite just gave the insert on this connection.
        key = sqlite3_last_insert_rowid(m_db.handle());
        KX_ASSERT(key > kLastRootId, "a new key never takes a root's id");
        last = true;
    }
    if (created) {
        *created = last;
    }
    return Result<int64_t>::success(key);
}

Result<> RegistryTree::setValue(int64_t key, std::u16string_view name, DWORD type,
                                const std::vector<uint8_t>& data) {
    KX_ASSERT(keyExists(key).ok() && keyExists(key).value(),
              "a value is written under a key that exists");
    // On a clash of (key, folded) only type and data change. The row keeps its id, which fixes its
    // place in forEachKey's order, and it keeps the name it was stored with.
    Statement upsert(m_db, "INSERT INTO live_values(key, name, folded, type, data) "
                           "VALUES(?, ?, ?, ?, ?) ON CONFLICT(key, folded) DO UPDATE SET "
                           "type = excluded.type, data = excluded.data");
    upsert.bind(1, key).bind(2, storedName(name)).bind(3, foldedName(name)).bind(4, type);
    return upsert.bindBlob(5, data).run();
}

Result<std::optional<RegistryValue>> RegistryTree::value(int64_t key, std::u16string_view name) {
    Statement query(m_db, "SELECT name, type, data FROM live_values WHERE key = ? AND folded = ?");
    query.bind(1, key).bind(2, foldedName(name));
    std::optional<RegistryValue> found;
    if (KX_TRY(query.step())) {
        // The name comes from the row, so it is the spelling first stored, not the one asked for.
        found = RegistryValue{fromUtf8(query.text(0)), DWORD(query.integer(1)), query.blob(2)};
    }
    return Result<std::optional<RegistryValue>>::success(std::move(found));
}

Result<bool> RegistryTree::deleteValue(int64_t key, std::u16string_view name) {
    Statement remove(m_db, "DELETE FROM live_values WHERE key = ? AND folded = ?");
    KX_TRY(remove.bind(1, key).bind(2, foldedName(name)).run());
    // sqlite3_changes counts the rows the last statement on this connection changed: 1 when a
    // value of that name was there, 0 otherwise.
    return Result<bool>::success(sqlite3_changes(m_db.handle()) > 0);
}

Result<> RegistryTree::deleteKey(int64_t key) {
    // The recursive query gathers the key's id and every id below it. The values of all of them go
    // first, then the keys; `parent != 0` keeps a root's row even though its values are removed.
    const char* subtree = "WITH RECURSIVE sub(id) AS (SELECT ? UNION ALL "
                          "SELECT k.id FROM live_keys k JOIN sub ON k.parent = sub.id) ";
    Statement values(
        m_db, (std::string(subtree) + "DELETE FROM live_values WHERE key IN (SELECT id FROM sub)")
                  .c_str());
    KX_TRY(values.bind(1, key).run());
    Statement keys(m_db, (std::string(subtree) +
                          "DELETE FROM live_keys WHERE id IN (SELECT id FROM sub) AND parent != 0")
                             .c_str());
    return keys.bind(1, key).run();
}

Result<> RegistryTree::clear() {
    return m_db.exec("DELETE FROM live_values; DELETE FROM live_keys WHERE parent != 0");
}

Result<std::u16string> RegistryTree::path(int64_t key) {
    std::u16string result;
    Statement query(m_db, "SELECT parent, name FROM live_keys WHERE id = ?");
    // Climbs parent by parent until parent 0, putting each name in front. CS8900 under Drivers
    // under HKEY_LOCAL_MACHINE gives "HKEY_LOCAL_MACHINE\Drivers\CS8900". A missing row stops the
    // climb with the part built so far.
    while (key != 0) {
        query.bind(1, key);
        if (!KX_TRY(query.step())) {
            break;
        }
        std::u16string name = fromUtf8(query.text(1));
        key = query.integer(0);
        // reset lets the same statement be bound to the parent's id on the next pass.
        query.reset();
        result = result.empty() ? name : name + u"\\" + result;
    }
    return Result<std::u16string>::success(result);
}

// A walk over a branch. One key is held at a time, in storage kept from key
// to key, so that a branch of many values costs no allocation a value.
struct RegistryTree::Walk {
    // A reference to the caller's function, valid only while forEachKey runs.
    const std::function<Result<>(const RegistryKey&)>& visit;
    RegistryKey entry;         // the key being visited; its path grows and shrinks
    std::vector<int64_t> ids;  // the ids of entry.values, in the same order
    std::vector<size_t> order; // entry.values by id, when they came in another order
};

namespace {

// Puts the values in the order of their ids, the order they were first set.
// They come in the order of the index that finds a key's values (by name),
// which is often that order already.
void putInOrderOfIds(std::vector<RegistryValue>& values, const std::vector<int64_t>& ids,
                     std::vector<size_t>& order) {
    // Ids that are already ascending, the common case, leave the values untouched and allocate
    // nothing.
    if (std::is_sorted(ids.begin(), ids.end())) {
        return;
    }
    order.resize(ids.size());
    // order starts as 0, 1, 2 and is then sorted by the ids it points at. Ids {5, 2, 9} give order
    // {1, 0, 2}, so the value with id 2 comes first.
    std::iota(order.begin(), order.end(), size_t(0));
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return ids[a] < ids[b]; });
    std::vector<RegistryValue> sorted;
    sorted.reserve(values.size());
    for (size_t i : order) {
        sorted.push_back(std::move(values[i]));
    }
    values.swap(sorted);
}

} // namespace

Result<> RegistryTree::forEachKey(int64_t top,
                                  const std::function<Result<>(const RegistryKey&)>& visit) {
    // The walk starts from the top key's full path, and visitFrom appends each child's name to it.
    Walk walk{visit, {KX_TRY(path(top)), {}}, {}, {}};
    return visitFrom(top, walk);
}

Result<> RegistryTree::visitFrom(int64_t key, Walk& walk) {
    RegistryKey& entry = walk.entry;
    size_t count = 0;
    walk.ids.clear();
    {
        // Sorted here rather than by the query: SQLite would copy every row
        // into a sorter first.
        Statement values(m_db, "SELECT id, name, type, data FROM live_values WHERE key = ?");
        values.bind(1, key);
        while (KX_TRY(values.step())) {
            // entry.values grows only when a key has more values than any key before it. Otherwise
            // an earlier key's element is overwritten in place, and its strings and vector keep
            // their capacity.
            if (count == entry.values.size()) {
                entry.values.emplace_back();
            }
            RegistryValue& value = entry.values[count++];
            walk.ids.push_back(values.integer(0));
            assignFromUtf8(value.name, values.textView(1));
            value.type = DWORD(values.integer(2));
            std::span<const uint8_t> data = values.blobView(3);
            value.data.assign(data.begin(), data.end());
        }
    }
    // Drops the elements left over from an earlier key that had more values.
    entry.values.resize(count);
    putInOrderOfIds(entry.values, walk.ids, walk.order);
    KX_TRY(walk.visit(entry));

    // The children are read into memory before descending, so this statement has finished before
    // the recursive calls open their own.
    std::vector<std::pair<int64_t, std::u16string>> children;
    {
        Statement query(m_db,
                        "SELECT id, name FROM live_keys WHERE parent = ? ORDER BY folded, id");
        query.bind(1, key);
        while (KX_TRY(query.step())) {
            children.emplace_back(query.integer(0), fromUtf8(query.textView(1)));
        }
    }
    // After each child the path is cut back to this key's length, so the next sibling's name lands
    // under the right parent.
    const size_t pathLength = entry.path.size();
    for (const auto& [child, name] : children) {
        entry.path.append(u"\\").append(name);
        KX_TRY(visitFrom(child, walk));
        entry.path.resize(pathLength);
    }
    return Result<>::success();
}

} // namespace kx
