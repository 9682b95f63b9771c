#include "common/caller_memory.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace kx {

namespace {

// Pages looked at by one system call; the kernel takes up to IOV_MAX
// vectors a call.
constexpr size_t kPagesPerCall = 256;

size_t pageSize() {
    static const size_t size = size_t(::sysconf(_SC_PAGESIZE));
    return size;
}

// Reads (and with `write`, writes back) one byte of each page of
// [begin, begin + size) through the process's own memory interface, which
// reports a fault as an error instead of raising it.
bool probe(uintptr_t begin, size_t size, bool write) {
    if (size == 0) {
        return true;
    }
    if (begin == 0 || begin + size < begin) {
        return false;
    }
    const size_t page = pageSize();
    const uintptr_t last = begin + size - 1;
    const pid_t self = ::getpid();
    uintptr_t at = begin;
    while (at <= last) {
        unsigned char bytes[kPagesPerCall];
        struct iovec local[kPagesPerCall];
        struct iovec remote[kPagesPerCall];
        size_t count = 0;
        while (count < kPagesPerCall && at <= last) {
            local[count] = {&bytes[count], 1};
            remote[count] = {reinterpret_cast<void*>(at), 1};
            ++count;
            uintptr_t next = (at / page + 1) * page;
            if (next <= at) {
                at = last + 1; // the top of the address space
            } else {
                at = next;
            }
        }
        ssize_t got;
        do {
            got = ::process_vm_readv(self, local, count, remote, count, 0);
        } while (got < 0 && errno == EINTR);
        if (got < 0 && (errno == ENOSYS || errno == EPERM)) {
            return true; // no way to ask: the buffer is taken as given
        }
        if (got != ssize_t(count)) {
            return false;
        }
        if (write) {
            ssize_t put;
            do {
                put = ::process_vm_writev(self, local, count, remote, count, 0);
            } while (put < 0 && errno == EINTR);
            if (put != ssize_t(count)) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

bool callerMemoryReadable(const void* buffer, size_t size) {
    return probe(reinterpret_cast<uintptr_t>(buffer), size, false);
}

bool callerMemoryWritable(void* buffer, size_t size) {
    return probe(reinterpret_cast<uintptr_t>(buffer), size, true);
}

} // namespace kx
