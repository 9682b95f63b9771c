// The file layer under the registry's database: the host's own (SQLite's
// "unix"), except that a write-ahead log that already exists is opened
// without asking for it to be created. SQLite syncs the folder after the
// first write to a log it may have created, which for a log that stays
// between processes (see registry_database.h) would be one more sync in
// every process. Instead the folder is synced as soon as a log is made, by
// whichever process makes it (a reader too), so that a log that exists has
// a durable name.
#pragma once

namespace kx {

// The name to open the registry's databases with; registered on first use.
const char* registryVfs();

} // namespace kx
