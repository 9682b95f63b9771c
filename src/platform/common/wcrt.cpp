/*
 * Parses an unsigned number from the platform's UTF-16 text as the C library's wcstoul does: it
 * skips leading space, takes a sign, detects a base prefix, and saturates at 32 bits on overflow.
 */
#include <wcrt.h>

#include <cstdint>

#include "common/utf.h"

namespace {

bool isSpace(WCHAR c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

bool isDigitOf(WCHAR c, int base) {
    int value = kx::digitValue(c);
    return value >= 0 && value < base;
}

} // namespace

// unsigned long is 32 bits on the target, so the range and the wrap of a
// negated value are those of 32 bits here too.
unsigned long wcstoul(const WCHAR* nptr, WCHAR** endptr, int base) {
    const uint32_t kMax = 0xFFFFFFFFu;
    const WCHAR* p = nptr;
    if (endptr) {
        *endptr = const_cast<WCHAR*>(nptr);
    }
    if (!p || base < 0 || base == 1 || base > 36) {
        return 0;
    }
    while (isSpace(*p)) {
        ++p;
    }
    bool negative = false;
    if (*p == u'+' || *p == u'-') {
        negative = *p == u'-';
        ++p;
    }
    // The prefix counts only when a hex digit follows, so "0xg" in base 16 reads just the "0".
    if ((base == 0 || base == 16) && p[0] == u'0' && (p[1] == u'x' || p[1] == u'X') &&
        isDigitOf(p[2], 16)) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        base = p[0] == u'0' ? 8 : 10;
    }
    const WCHAR* first = p;
    uint64_t value = 0;
    bool overflow = false;
    for (; isDigitOf(*p, base); ++p) {
        value = value * uint64_t(base) + uint64_t(kx::digitValue(*p));
        // Clamping keeps `value` bounded, so the next multiply by at most 36 stays within 64 bits.
        if (value > kMax) {
            overflow = true;
            value = kMax;
        }
    }
    // With no digits, `endptr` keeps pointing at `nptr`, as set at the start.
    if (p == first) {
        return 0;
    }
    if (endptr) {
        *endptr = const_cast<WCHAR*>(p);
    }
    if (overflow) {
        return kMax;
    }
    uint32_t result = uint32_t(value);
    // The negation wraps: "-1" gives 0xFFFFFFFF.
    return negative ? uint32_t(0u - result) : result;
}
