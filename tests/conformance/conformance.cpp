/*
 * Keeps one shared tally for the conformance groups and prints its results. registerGroup appends
 * a group, and runAll runs every group whose name contains the filter. Each Case adds itself to
 * the tally when destroyed, as skipped, else failed, else passed. Failure messages, noted target
 * differences and reasons for unchecked cases gather in the tally, and runAll prints them once all
 * groups have run. kDesktop decides which cases skip and which answer a build expects.
 */
#include "conformance.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>

namespace kxc {

namespace {

// The counts change only in Case's destructor. The sets keep each text once and print in sorted
// order.
struct Tally {
    int passed = 0;
    int failed = 0;
    int skipped = 0;
    std::vector<std::string> failures;
    std::set<std::string> differences; // "reason" lines, each once
    std::set<std::string> unobserved;  // why cases were skipped on the desktop
};

// A function-local static is built on its first call, so a call made during another file's static
// initialization still finds it constructed.
Tally& tally() {
    static Tally t;
    return t;
}

std::vector<Group>& groups() {
    static std::vector<Group> g;
    return g;
}

std::string narrow(const Text& text) {
    std::string out;
    for (TCHAR c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            char buf[12];
            std::snprintf(buf, sizeof buf, "\\u%04X", unsigned(c));
            out += buf;
        }
    }
    return out;
}

} // namespace

// A null pointer gives 0.
size_t textLength(const TCHAR* text) {
    size_t n = 0;
    while (text && text[n]) {
        ++n;
    }
    return n;
}

bool registerGroup(const char* name, void (*run)()) {
    groups().push_back(Group{name, run});
    return true;
}

Case::Case(const char* group, const std::string& name) : m_name(std::string(group) + "/" + name) {}

// A skip outranks a failure: a skipped case that also failed counts only as skipped, though its
// failure messages still print.
Case::~Case() {
    if (m_skipped) {
        ++tally().skipped;
    } else if (m_failed) {
        ++tally().failed;
    } else {
        ++tally().passed;
    }
}

void Case::noteDifference(const char* why) {
    tally().differences.insert(std::string(why));
}

// The difference is recorded in every build, but the case is skipped only on the desktop.
bool Case::targetOnly(const char* why) {
    noteDifference(why);
    m_skipped = kDesktop;
    return m_skipped;
}

// On the target this returns the skip already set, for instance by targetOnly.
bool Case::skipOnDesktop(const char* why) {
    if (kDesktop) {
        tally().unobserved.insert(std::string(why));
        m_skipped = true;
    }
    return m_skipped;
}

// Never skips. The caller checks only when this returns true, which happens off the desktop; the
// desktop records why instead.
bool Case::checkedHere(const char* why) {
    if (kDesktop) {
        tally().unobserved.insert(std::string(why));
    }
    return !kDesktop;
}

void Case::fail(const std::string& message) {
    m_failed = true;
    tally().failures.push_back(m_name + ": " + message);
}

// Both values print in decimal and hex: 255 against 256 reads "expected 255 (0xff), got 256
// (0x100)".
void Case::equal(const char* what, long long expected, long long actual) {
    if (expected != actual) {
        std::ostringstream out;
        out << what << ": expected " << expected << " (0x" << std::hex << expected << "), got "
            << std::dec << actual << " (0x" << std::hex << actual << ")";
        fail(out.str());
    }
}

void Case::equal(const char* what, const Text& expected, const Text& actual) {
    if (expected != actual) {
        fail(std::string(what) + ": expected \"" + narrow(expected) + "\", got \"" +
             narrow(actual) + "\"");
    }
}

void Case::equal(const char* what, const std::string& expected, const std::string& actual) {
    if (expected != actual) {
        fail(std::string(what) + ": expected \"" + expected + "\", got \"" + actual + "\"");
    }
}

// Result and last error are compared separately, so both can add a message.
void Case::outcome(const Outcome& expected, const Outcome& actual) {
    equal("result", expected.result, actual.result);
    equal("last error", expected.error, actual.error);
}

void Case::isTrue(const char* what, bool value) {
    if (!value) {
        fail(std::string(what) + ": does not hold");
    }
}

// The tolerance is inclusive: expected 100 with tolerance 3 passes at 103 and fails at 104.
void Case::within(const char* what, long long expected, long long actual, long long tolerance) {
    long long d = expected > actual ? expected - actual : actual - expected;
    if (d > tolerance) {
        std::ostringstream out;
        out << what << ": expected " << expected << " within " << tolerance << ", got " << actual;
        fail(out.str());
    }
}

int runAll(const char* filter) {
    for (const Group& g : groups()) {
        // A null filter runs every group in order of registration.
        if (filter && !std::strstr(g.name, filter)) {
            continue;
        }
        g.run();
    }
    Tally& t = tally();
    for (const std::string& f : t.failures) {
        std::printf("FAIL %s\n", f.c_str());
    }
    if (!t.differences.empty()) {
        // The heading says whose answer this build expects.
        std::printf("Where the target differs from desktop Windows (%s expected here):\n",
                    kDesktop ? "the desktop's answer" : "the target's answer");
        for (const std::string& d : t.differences) {
            std::printf("  - %s\n", d.c_str());
        }
    }
    for (const std::string& u : t.unobserved) {
        std::printf("Not checked here: %s\n", u.c_str());
    }
    if (t.skipped > 0) {
        std::printf("%d cases skipped in this build\n", t.skipped);
    }
    std::printf("%d passed, %d failed\n", t.passed, t.failed);
    // Skipped cases do not affect the exit code; only a failure makes it 1.
    return t.failed == 0 ? 0 : 1;
}

} // namespace kxc
