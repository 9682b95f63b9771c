// Checks of a reader's promises inside fuzz targets. A broken promise prints
// what was expected and aborts, so that the fuzzer keeps the input as a crash
// and the corpus replay fails on it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "common/result.h"

namespace kxfuzz {

[[noreturn]] inline void brokenPromise(const char* file, int line, const std::string& what,
                                       const std::string& detail) {
    std::fprintf(stderr, "%s:%d: broken promise: %s\n", file, line, what.c_str());
    if (!detail.empty()) {
        std::fprintf(stderr, "  %s\n", detail.c_str());
    }
    std::fflush(stderr);
    std::abort();
}

// The value of a result that the target needs in order to go on; a failure
// is a broken promise.
template <typename T> T mustSucceed(kx::Result<T> result, const char* what) {
    if (!result) {
        brokenPromise(__FILE__, __LINE__, what, result.error());
    }
    return std::move(result.value());
}

inline void mustSucceed(kx::Result<> result, const char* what) {
    if (!result) {
        brokenPromise(__FILE__, __LINE__, what, result.error());
    }
}

} // namespace kxfuzz

// FUZZ_CHECK(condition) or FUZZ_CHECK(condition, detail): detail is a
// std::string expression, evaluated only when the condition fails.
#define FUZZ_CHECK(condition, ...)                                                                 \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            ::kxfuzz::brokenPromise(__FILE__, __LINE__, #condition, std::string(__VA_ARGS__));     \
        }                                                                                          \
    } while (0)

// FUZZ_FAIL(what): a promise broken in a way no condition names.
#define FUZZ_FAIL(what) ::kxfuzz::brokenPromise(__FILE__, __LINE__, (what), "")
