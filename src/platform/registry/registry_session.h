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

#include "registry/registry_handles.h"
#include "registry/registry_database.h"
#include "registry/registry_error.h"

namespace kx {

// Runs `work` under the session lock with the current device's database and
// the handle table. Throws RegistryError when the database cannot be opened.
void withRegistry(const std::function<void(RegistryDatabase&, RegistryHandles&)>& work);

// Tells the person running the program, on standard error and once per
// distinct message, why the registry itself failed (a damaged or unusable
// database); the service only returns its error code. Failures that concern
// one call (a missing key, a bad handle) are not reported.
void reportRegistryFailure(const RegistryError& error);

// Drops this process's connection and handles, so that the next call opens
// the database file anew (after it was replaced).
void closeRegistry();

} // namespace kx
