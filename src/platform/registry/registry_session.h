// The registry state of this process: the connection to the current device's
// registry database and the table of open key handles. The connection is
// opened on first use and again whenever the current device changes (the
// handles of the previous device are then dropped) or the process has forked
// (a child never uses its parent's connection).
//
// Calls are serialised by one lock, so the services may be used from any
// thread.
#pragma once

#include <functional>

#include "common/result.h"
#include "registry/registry_database.h"
#include "registry/registry_handles.h"

namespace kx {

// Runs `work` under the session lock with the current device's database and
// the handle table, and gives its result; fails without running it when the
// database cannot be opened.
Result<> withRegistry(const std::function<Result<>(RegistryDatabase&, RegistryHandles&)>& work);

// Tells the person running the program, on standard error and once per
// distinct message, why the registry itself failed (a damaged or unusable
// database); the service only returns its error code. Failures that concern
// one call (a missing key, a bad handle) are not reported.
void reportRegistryFailure(const Failure& failure);

// Drops this process's connection and handles, so that the next call opens
// the database file anew (after it was replaced).
void closeRegistry();

} // namespace kx
