// The code that a short run executes, mapped in one request at start.
//
// The static programs' link places the functions that such a run executes
// side by side, between the two markers below (cmake/startup-functions.txt).
// Each page of code is otherwise mapped by a page fault at its first use,
// which costs more than mapping all of them at once, the page cache holding
// them already. Where the link did not order the code the markers stand next
// to each other, and nothing is asked for.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22 // Linux 5.14; older kernels refuse it, which is harmless
#endif

extern "C" {
__attribute__((noinline, used)) void kx_startup_code_begin() {
    asm volatile("");
}
__attribute__((noinline, used)) void kx_startup_code_end() {
    asm volatile("");
}
}

namespace {

// The ordered code is at most a few megabytes; anything else means that
// the markers were not placed around it.
constexpr uintptr_t kMaxStartupCode = uintptr_t(8) << 20;

// Runs before the other constructors of the program, which are among the
// code it maps.
__attribute__((constructor(101))) void mapStartupCode() {
    const auto begin = reinterpret_cast<uintptr_t>(&kx_startup_code_begin);
    const auto end = reinterpret_cast<uintptr_t>(&kx_startup_code_end);
    const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    const uintptr_t first = begin & ~(page - 1);
    const uintptr_t last = (end + page - 1) & ~(page - 1);
    if (end <= begin || end - begin > kMaxStartupCode || last - first <= page) {
        return;
    }
    ::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_READ);
}

} // namespace
