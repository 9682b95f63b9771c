/*
 * Keeps one registry connection and one handle table for the process behind a mutex. withRegistry
 * opens the connection on first use, opens it again after a fork or when the current device's
 * registry file has changed, and runs the caller's work with both while the lock is held.
 * reportRegistryFailure prints each distinct database failure message to stderr once.
 */
#include "registry/registry_session.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "common/device.h"

namespace kx {

namespace {

struct Session {
    std::mutex lock;
    std::unique_ptr<RegistryDatabase> database;
    pid_t owner = 0;
    RegistryHandles handles;
};

Session& session() {
    static Session instance;
    return instance;
}

} // namespace

Result<> withRegistry(const std::function<Result<>(RegistryDatabase&, RegistryHandles&)>& work) {
    Session& s = session();
    std::lock_guard<std::mutex> guard(s.lock);
    std::filesystem::path file = currentDevice().registryFile();
    // A forked child inherits the parent's connection; it is abandoned rather than closed, so that
    // the parent's locks stay undisturbed.
    if (s.database && s.owner != getpid()) {
        s.database->abandon();
        s.database.reset();
    }
    // Handles hold key ids of the old file, so they are dropped together with its connection.
    if (s.database && s.database->file() != file) {
        s.database.reset();
        s.handles.clear();
    }
    if (!s.database) {
        s.database = KX_TRY(RegistryDatabase::open(file));
        s.owner = getpid();
    }
    return work(*s.database, s.handles);
}

void reportRegistryFailure(const Failure& failure) {
    switch (failure.code) {
    case ERROR_ACCESS_DENIED:
    case ERROR_BADDB:
    case ERROR_CANTOPEN:
    case ERROR_CANTREAD:
    case ERROR_CANTWRITE:
    case ERROR_DISK_FULL:
        break;
    default:
        return;
    }
    static std::mutex lock;
    static std::set<std::string> reported;
    std::lock_guard<std::mutex> guard(lock);
    if (reported.insert(failure.error).second) {
        std::fprintf(stderr, "kestrix: registry: %s\n", failure.error.c_str());
    }
}

void closeRegistry() {
    Session& s = session();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.database && s.owner != getpid()) {
        s.database->abandon();
    }
    s.database.reset();
    s.handles.clear();
}

} // namespace kx
