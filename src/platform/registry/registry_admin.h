// Whole-registry operations of the current device, for the registry-saving
// program and the device tool: save, restart, listing for export, import,
// and the first save of a new device. Each operation is one transaction, so
// another process sees it whole or not at all.
//
// A failure says what went wrong, for the user, with its ERROR_ code. It does not read
// or write the text format of registry files (see reg_file_reader.h and
// reg_file_writer.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "registry/registry_tree.h"

namespace kx {

// Makes the device folder current for the registry, after checking that it
// is a laid-out device; fails saying what is missing, so that no registry is
// ever created in a stray folder.
Result<> selectDevice(const std::filesystem::path& folder);

// One run of the registry-saving program (or another save).
struct SaveRun {
    int64_t id = 0;
    std::string time; // UTC, "2024-05-01T12:00:00.123Z"
    int64_t pid = 0;
    std::string program; // who saved, e.g. "SaveRegs.exe"
    std::string failure; // empty for a save made, else why the attempt failed
};

// Makes an empty registry database in the device folder, unless it has one
// already. Only laying out a device does this: opening never makes one.
Result<> createRegistry(const std::filesystem::path& folder);

// Makes the live registry the saved one and records the run, atomically,
// then forces it to disk.
Result<SaveRun> saveRegistry(const std::string& program);
// Records an attempt of `program` to save that failed, and why, in the list
// of saves (a restart skips it).
Result<> recordFailedSave(const std::string& program, const std::string& cause);
// The saves so far, oldest first, failed attempts included.
Result<std::vector<SaveRun>> saveRuns();

// What a restart of the device does to the registry: the live registry
// becomes the last saved one (empty when it was never saved). Gives that
// save, or nothing when there was none.
//
// A damaged database is rebuilt from its saved registry when that can still
// be read: the damaged file is kept beside it (its path in damagedKeptAs)
// and a new one holds the saved registry as both copies, with the list of
// saves. When the saved registry cannot be read either, it fails with
// ERROR_BADDB and changes nothing.
struct RestartedRegistry {
    std::optional<SaveRun> lastSave;
    std::filesystem::path damagedKeptAs; // empty when the file was sound
};
Result<RestartedRegistry> restartRegistry();

// Calls `visit` for each key of the live registry, parents before subkeys,
// all read in one transaction so that they show one moment. With a full key
// path ("HKEY_LOCAL_MACHINE\Comm", or HKLM\Comm), that key and its subkeys;
// fails with ERROR_FILE_NOT_FOUND when it is missing. The whole registry
// leaves out the four roots unless they hold values. Only one key is held
// in memory at a time: the key handed to `visit` is valid during the call
// only. A failure of `visit` ends the walk and is passed on.
Result<> visitRegistry(std::u16string_view keyPath,
                       const std::function<Result<>(const RegistryKey&)>& visit);
// The same keys as a list.
Result<std::vector<RegistryKey>> listRegistry(std::u16string_view keyPath = {});

// One change read from a registry file; `line` is where it stands there.
struct RegistryChange {
    enum class Kind { CreateKey, DeleteKey, SetValue, DeleteValue };
    Kind kind = Kind::CreateKey;
    std::u16string keyPath; // full path
    RegistryValue value;    // name for SetValue/DeleteValue, type and data for SetValue
    int line = 0;
};

enum class ImportMode {
    Merge,   // changes are applied to the live registry as it is
    Replace, // the live registry is emptied first
};

// Applies the changes to the live registry in one transaction: all or
// nothing. Deleting a key or value that is missing is not an error. With
// `saveAs`, the live registry is saved in the same transaction, recorded
// under that program, and the save returned.
Result<std::optional<SaveRun>> importRegistry(const std::vector<RegistryChange>& changes,
                                              ImportMode mode, const std::string& saveAs = {});

// Where an import's changes come from, one at a time in order: fills
// `change` and returns true, returns false after the last, or fails, which
// ends the import with nothing changed.
using RegistryChangeSource = std::function<Result<bool>(RegistryChange& change)>;

// The same, with the changes read while they are applied, so that they need
// not all be held: `start` gives a source that begins at the first change
// (again, when the transaction has to be tried again because another
// process held the registry). A failure of the source is returned as it is;
// a change the registry refuses fails with its message and code.
Result<std::optional<SaveRun>>
importRegistryFrom(const std::function<RegistryChangeSource()>& start, ImportMode mode,
                   const std::string& saveAs = {});

// For a new device: creates the keys (full paths) in the live registry and
// saves it once, recorded under `program`.
Result<> initRegistry(const std::vector<std::u16string>& keyPaths, const std::string& program);

} // namespace kx
