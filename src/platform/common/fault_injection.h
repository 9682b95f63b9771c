// Storage and registry faults switched on from outside, so that tests and
// rehearsals can see what the program does when the storage fails after a
// file was opened, or when the registry fails.
//
// The environment variable KESTRIX_FAULTS holds a list of faults separated by
// ';', each "kind" or "kind:path". For a file kind the path is a device path
// (backslashes or slashes, leading backslash optional, case ignored); for a
// registry kind it is a key path from its root (HKEY_LOCAL_MACHINE\Comm or
// HKLM\Comm, backslashes, case ignored). A path matches itself and
// everything below it; without a path the fault applies to every file or
// key. Kinds:
//   write-full     WriteFile writes nothing and fails with ERROR_DISK_FULL
//   write-short    WriteFile writes the first half of the bytes and succeeds
//   read-error     ReadFile reads nothing and fails with ERROR_READ_FAULT
//   write-protect  opening for writing, creating, deleting and moving fail
//                  with ERROR_ACCESS_DENIED, as on a write-protected card
//   reg-open       RegOpenKeyExW fails with ERROR_CANTOPEN
//   reg-create     RegCreateKeyExW creates and opens nothing and fails with
//                  ERROR_CANTWRITE
//   reg-set        RegSetValueExW writes nothing and fails with
//                  ERROR_CANTWRITE
//   reg-flush      RegFlushKey fails with ERROR_CANTWRITE (what was written
//                  stays in the live registry)
// Example: KESTRIX_FAULTS="write-full:Storage Card;reg-set:HKLM\Comm"
//
// Programs check the variable at start (checkFaultsVariable) and refuse to
// run with a value they cannot understand. It is read again at every
// operation, so it may change while a file is open; a bad value met there is
// reported once on standard error and its good entries still apply. Every
// fault that takes effect is reported in the run's event stream.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace kx {

enum class FaultKind {
    WriteFull,
    WriteShort,
    ReadError,
    WriteProtect,
    RegOpen,
    RegCreate,
    RegSet,
    RegFlush
};

// What the path of a fault names.
enum class FaultTarget { DeviceFile, RegistryKey };

struct FaultKindInfo {
    const char* name; // as written in KESTRIX_FAULTS
    FaultKind kind;
    FaultTarget target;
    const char* meaning; // one line, for help texts
};

// Every kind, in the order help texts list them.
const std::vector<FaultKindInfo>& faultKinds();
const FaultKindInfo& faultKindInfo(FaultKind kind);

struct Fault {
    FaultKind kind;
    // Empty for every file or key; else the canonical form of its target's
    // rule: a device path as ResolvedPath gives it, or a key path whose root
    // has its long name ("HKEY_LOCAL_MACHINE\Comm").
    std::u16string prefix;
};

// How the module that owns a kind of path reads the path of a fault: the
// canonical form that faultApplies compares the paths it is given with, or
// why no path of that kind can be it. The files module gives
// canonicalDevicePath (files/device_path.h), the registry canonicalKeyPath
// (registry/key_path.h).
using FaultPathRule = Result<std::u16string> (*)(std::u16string_view path);
struct FaultPathRules {
    FaultPathRule deviceFile = nullptr;
    FaultPathRule registryKey = nullptr;
};

// The faults of a KESTRIX_FAULTS text. Each entry that cannot be used is
// described in `problems` (naming the entry) and left out; so is an entry of
// a target without a rule, without a problem.
std::vector<Fault> parseFaults(std::string_view text, const FaultPathRules& rules,
                               std::vector<std::string>* problems);

// Fails with the first problem of the current KESTRIX_FAULTS, prefixed with
// the variable's name; succeeds when it is unset or usable.
Result<> checkFaultsVariable(const FaultPathRules& rules);

// Whether a fault of this kind applies to a path in the canonical form that
// `rule` gives (the rule of the kind's target), by the current
// KESTRIX_FAULTS. A caller that gets true makes the operation fail as the
// kind says; the fault is then reported as a "fault" event.
bool faultApplies(FaultKind kind, std::u16string_view path, FaultPathRule rule);

// Whether KESTRIX_FAULTS asks for any fault of this target, so that a caller
// can skip working out a path that no fault could match.
bool faultsRequested(FaultTarget target);

} // namespace kx
