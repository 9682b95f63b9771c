// The value of a result that a test needs in order to go on. A failure ends
// the test, with the failure's message, as an exception thrown in the test
// body does.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

#include "common/result.h"

namespace kxtest {

template <typename T> T must(kx::Result<T> result) {
    if (!result) {
        throw std::runtime_error("unexpected failure: " + result.error());
    }
    return std::move(result.value());
}

inline void must(kx::Result<> result) {
    if (!result) {
        throw std::runtime_error("unexpected failure: " + result.error());
    }
}

} // namespace kxtest
