// The outcome of an operation inside the stand-in and its tools: a value, or
// an error that says what is wrong and where, for a person to read, with the
// platform's error code (ERROR_...) when one fits.
//
// Nothing here throws; a caller checks ok() before it looks at value(), or
// passes a failure on with KX_TRY. Where an error leaves the stand-in it is
// converted once: at a system service into the return value and the
// thread's last error, in a tool into a message on standard error and an
// exit status.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace kx {

template <typename T> class Result;

// A failure on its way out of a function, whatever the function's result
// type: `return Failure("what went wrong", ERROR_...)` in a function that
// returns any Result.
struct Failure {
    Failure(std::string error, uint32_t code = 0) : error(std::move(error)), code(code) {}
    template <typename U>
    Failure(const Result<U>& failed) : error(failed.error()), code(failed.code()) {}
    std::string error;
    uint32_t code;
};

template <typename T = void> class [[nodiscard]] Result {
public:
    Result(Failure failed) : Result(failure(std::move(failed.error), failed.code)) {}

    static Result success(T value) {
        Result r;
        r.m_value = std::move(value);
        return r;
    }
    static Result failure(std::string error, uint32_t code = 0) {
        Result r;
        r.m_error = error.empty() ? std::string("unknown error") : std::move(error);
        r.m_code = code;
        return r;
    }
    // The failure of another result, passed on with a text in front.
    template <typename U> static Result failure(const Result<U>& other, std::string prefix = {}) {
        return failure(std::move(prefix) + other.error(), other.code());
    }

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    // Only valid when ok().
    const T& value() const { return *m_value; }
    T& value() { return *m_value; }
    const T* operator->() const { return &*m_value; }
    T* operator->() { return &*m_value; }
    // Empty when ok().
    const std::string& error() const { return m_error; }
    // The platform's error code; 0 when ok() or when none fits.
    uint32_t code() const { return m_code; }

private:
    Result() = default;
    std::optional<T> m_value;
    std::string m_error;
    uint32_t m_code = 0;
};

// An operation that gives nothing back but success: Result<>. (Not named
// Status, which the X11 headers take as a macro.)
template <> class [[nodiscard]] Result<void> {
public:
    Result(Failure failed) : Result(failure(std::move(failed.error), failed.code)) {}

    static Result success() { return Result(); }
    static Result failure(std::string error, uint32_t code = 0) {
        Result r;
        r.m_failed = true;
        r.m_error = error.empty() ? std::string("unknown error") : std::move(error);
        r.m_code = code;
        return r;
    }
    template <typename U> static Result failure(const Result<U>& other, std::string prefix = {}) {
        return failure(std::move(prefix) + other.error(), other.code());
    }

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return m_error; }
    uint32_t code() const { return m_code; }

private:
    Result() = default;
    bool m_failed = false;
    std::string m_error;
    uint32_t m_code = 0;
};

namespace detail {

template <typename T> T takeValue(Result<T>&& result) {
    return std::move(result.value());
}
inline void takeValue(Result<void>&&) {}

} // namespace detail

} // namespace kx

// Evaluates `expr`, a Result. On failure it returns that failure from the
// enclosing function (which returns some Result); otherwise it gives the
// value (nothing for Result<>). The one way a failure is passed on.
#define KX_TRY(expr)                                                                               \
    __extension__({                                                                                \
        auto kx_try_result_ = (expr);                                                              \
        if (!kx_try_result_.ok()) {                                                                \
            return ::kx::Failure(kx_try_result_);                                                  \
        }                                                                                          \
        ::kx::detail::takeValue(std::move(kx_try_result_));                                        \
    })
