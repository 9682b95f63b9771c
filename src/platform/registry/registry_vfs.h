// The file layer under the registry's database: the host's own (SQLite's
// "unix"), with two changes.
//
// Every file SQLite opens for the registry (the database, its write-ahead
// log, the log's shared-memory index, a rollback journal, and copies made
// while rebuilding) is opened without following a link, must be a regular
// file, and must have no other name: a link, a FIFO, a device node or a
// hard link planted at one of these names is refused before a byte is read
// or written, and the refusal is kept for the caller to report
// (`takeRefusedFile`). Folders (opened to sync them) and the host's source
// of randomness are opened as before.
//
// A write-ahead log that already exists is opened without asking for it to
// be created. SQLite syncs the folder after the first write to a log it may
// have created, which for a log that stays between processes (see
// registry_database.h) would be one more sync in every process. Instead the
// folder is synced as soon as a log is made, by whichever process makes it
// (a reader too), so that a log that exists has a durable name.
#pragma once

#include <string>

namespace kx {

// The name to open the registry's databases with; registered on first use.
const char* registryVfs();

// Why this thread's last open of a registry file was refused ("FILE is a
// hard link ..."), and forgets it; empty when none was.
std::string takeRefusedFile();

} // namespace kx
