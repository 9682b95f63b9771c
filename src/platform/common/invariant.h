// Checks of the stand-in's own invariants, where a broken one would corrupt
// state without a sign (a handle naming two objects, a registry key without
// its parent, copies that differ after a save). In builds without NDEBUG,
// the test build among them, a broken invariant is reported on standard
// error with the condition and where it is checked, and the process aborts;
// release builds leave the checks out. Not for input from outside, which is
// answered with an error.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace kx {

[[noreturn]] inline void invariantBroken(const char* condition, const char* why, const char* file,
                                         int line) {
    std::fprintf(stderr, "kestrix: invariant broken at %s:%d: %s (%s)\n", file, line, why,
                 condition);
    std::fflush(stderr);
    std::abort();
}

} // namespace kx

#ifdef NDEBUG
// The condition is compiled, so that what it names stays in use, and never
// evaluated.
#define KX_ASSERT(condition, why)                                                                  \
    do {                                                                                           \
        if (false) {                                                                               \
            (void)(condition);                                                                     \
        }                                                                                          \
    } while (false)
#else
#define KX_ASSERT(condition, why)                                                                  \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            ::kx::invariantBroken(#condition, why, __FILE__, __LINE__);                            \
        }                                                                                          \
    } while (false)
#endif
