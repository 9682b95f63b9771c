// Storage faults switched on from outside, so that tests and rehearsals can
// see what the program does when the storage fails after a file was opened.
//
// The environment variable KESTRIX_FAULTS holds a list of faults separated by
// ';', each "kind" or "kind:device path". The path (backslashes or slashes,
// leading backslash optional, case ignored) matches itself and everything
// below it; without a path the fault applies to every file. Kinds:
//   write-full     WriteFile writes nothing and fails with ERROR_DISK_FULL
//   write-short    WriteFile writes the first half of the bytes and succeeds
//   read-error     ReadFile reads nothing and fails with ERROR_READ_FAULT
//   write-protect  opening for writing, creating, deleting and moving fail
//                  with ERROR_ACCESS_DENIED, as on a write-protected card
// Example: KESTRIX_FAULTS="write-full:Storage Card;read-error:Windows\a.txt"
//
// Programs check the variable at start (checkFaultsVariable) and refuse to
// run with a value they cannot understand. It is read again at every file
// operation, so it may change while a file is open; a bad value met there
// is reported once on standard error and its good entries still apply.
// Every fault that takes effect is reported in the run's event stream.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kx {

enum class FaultKind { WriteFull, WriteShort, ReadError, WriteProtect };

// What the path of a fault names.
enum class FaultTarget { DeviceFile };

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
    std::u16string prefix; // device form, no leading or trailing backslash
};

// The faults of a KESTRIX_FAULTS text. Each entry that cannot be used is
// described in `problems` (naming the entry) and left out.
std::vector<Fault> parseFaults(std::string_view text, std::vector<std::string>* problems);

// The first problem of the current KESTRIX_FAULTS, prefixed with the
// variable's name; empty when it is unset or usable.
std::string checkFaultsVariable();

// Whether a fault of this kind applies to a device path (in the device form
// of ResolvedPath::devicePath), by the current KESTRIX_FAULTS. A caller that
// gets true makes the operation fail as the kind says; the fault is then
// reported as a "fault" event.
bool faultApplies(FaultKind kind, std::u16string_view devicePath);

} // namespace kx
