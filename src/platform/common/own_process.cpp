#include "common/own_process.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>

namespace kx {

namespace {

// 0 until asked; a forked child forgets its parent's id before it runs on.
std::atomic<pid_t> s_knownId{0};

void forgetIdInChild() {
    s_knownId.store(0, std::memory_order_relaxed);
}

} // namespace

pid_t ownProcessId() {
    static const bool watchingForks = pthread_atfork(nullptr, nullptr, &forgetIdInChild) == 0;
    pid_t id = s_knownId.load(std::memory_order_relaxed);
    if (id == 0 || !watchingForks) {
        id = ::getpid();
        s_knownId.store(id, std::memory_order_relaxed);
    }
    return id;
}

} // namespace kx
