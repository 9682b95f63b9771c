#include "common/caller_memory.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/auxv.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "common/own_process.h"

namespace kx {

namespace {

// Pages looked at by one system call; the kernel takes up to IOV_MAX
// vectors a call.
constexpr size_t kPagesPerCall = 256;

// How far below the top of the main thread's stack its stack pointer may be
// for the memory in between to count as that stack's. The kernel keeps every
// other mapping (thread stacks, alternate signal stacks, the heap) at least
// 128 MiB below that top, so a stack pointer this close cannot be on one.
constexpr uintptr_t kMainStackReach = uintptr_t(8) << 20;

size_t pageSize() {
    static const size_t size = size_t(::sysconf(_SC_PAGESIZE));
    return size;
}

// The thread that ran the process's static initialisers: the main thread.
const pthread_t s_probeMainThread = pthread_self();

// An address at the top of the main thread's stack: the program's file name,
// which the kernel puts there when it starts the process, above every frame.
uintptr_t mainStackTop() {
    static const uintptr_t top = uintptr_t(::getauxval(AT_EXECFN));
    return top;
}

// Whether [begin, begin + size) lies on the calling thread's stack between
// its current frame and the stack's top: memory in use by the frames that
// called this one, mapped and writable, so that it needs no probe. Known only
// for the main thread running on its own stack (not on an alternate signal
// stack); any other buffer is probed.
__attribute__((noinline)) bool withinCallersFrames(uintptr_t begin, size_t size) {
    const uintptr_t top = mainStackTop();
    const auto frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (top == 0 || frame >= top || top - frame > kMainStackReach ||
        !pthread_equal(pthread_self(), s_probeMainThread)) {
        return false;
    }
    return begin >= frame && size <= top - begin;
}

// Where the main heap began: the lowest address of the memory that the
// allocator took by moving the program's break, as far as it is known when
// the process's static initialisers run; 0 when unknown. Then only the
// allocator's main arena exists, and it has taken its memory by moving the
// break (it maps memory elsewhere only when the break cannot move, which at
// a process's start it can), so its size lies right below the break.
// Reading the break costs no system call once the C library knows it,
// which it does from the first allocation on.
const uintptr_t s_probeHeapStart = [] {
    void* end = ::sbrk(0);
    const size_t taken = ::mallinfo2().arena;
    if (end == reinterpret_cast<void*>(-1) || reinterpret_cast<uintptr_t>(end) < taken) {
        return uintptr_t(0);
    }
    return reinterpret_cast<uintptr_t>(end) - taken;
}();

// Whether [begin, begin + size) lies in the main heap between where it
// began and the break now: memory that the kernel maps readable and
// writable as one, that the allocator hands out from and never unmaps but
// by moving the break down (which sbrk then shows). An allocator that does
// not use the break (the sanitizers' own) leaves its buffers to the probe.
bool withinMainHeap(uintptr_t begin, size_t size) {
    if (s_probeHeapStart == 0) {
        return false;
    }
    const auto end = reinterpret_cast<uintptr_t>(::sbrk(0));
    return end != uintptr_t(-1) && begin >= s_probeHeapStart && begin < end && size <= end - begin;
}

// Reads (and with `write`, writes back) one byte of each page of
// [begin, begin + size) through the process's own memory interface, which
// reports a fault as an error instead of raising it. Writing back takes one
// call: process_vm_writev copies each byte from its own address to itself,
// so the read of the local side and the write of the remote side check the
// page together.
bool probe(uintptr_t begin, size_t size, bool write) {
    if (size == 0) {
        return true;
    }
    if (begin == 0 || begin + size < begin) {
        return false;
    }
    if (withinCallersFrames(begin, size) || withinMainHeap(begin, size)) {
        return true;
    }
    const size_t page = pageSize();
    const uintptr_t last = begin + size - 1;
    const pid_t self = ownProcessId();
    uintptr_t at = begin;
    while (at <= last) {
        unsigned char bytes[kPagesPerCall];
        struct iovec local[kPagesPerCall];
        struct iovec remote[kPagesPerCall];
        size_t count = 0;
        while (count < kPagesPerCall && at <= last) {
            remote[count] = {reinterpret_cast<void*>(at), 1};
            local[count] = write ? remote[count] : iovec{&bytes[count], 1};
            ++count;
            uintptr_t next = (at / page + 1) * page;
            if (next <= at) {
                at = last + 1; // the top of the address space
            } else {
                at = next;
            }
        }
        ssize_t done;
        do {
            done = write ? ::process_vm_writev(self, local, count, remote, count, 0)
                         : ::process_vm_readv(self, local, count, remote, count, 0);
        } while (done < 0 && errno == EINTR);
        if (done < 0 && (errno == ENOSYS || errno == EPERM)) {
            return true; // no way to ask: the buffer is taken as given
        }
        if (done != ssize_t(count)) {
            return false;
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
