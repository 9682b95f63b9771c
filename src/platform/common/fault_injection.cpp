/*
 * Reads KESTRIX_FAULTS, a list of entries "kind" or "kind:path" split by ';', and tells the file
 * and registry code whether an operation should fail. The variable's text is split and its kinds
 * are checked once per distinct text and cached under a mutex. Each target's paths are read only
 * when faultApplies first needs them, by the rule that call passes, and the result stays cached
 * until the text changes. Problems go to stderr once per text, and a fault that matches reports a
 * FaultInjected event.
 */
#include "common/fault_injection.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "common/event_sink.h"
#include "common/near_miss.h"
#include "common/utf.h"

namespace kx {

namespace {

// Only spaces and tabs are removed.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

// An empty prefix matches every path; otherwise a case-insensitive match that ends at the path's
// end or at a backslash, so "Temp" matches "temp\a" and "Temp" but not "Temporary".
bool prefixMatches(std::u16string_view prefix, std::u16string_view path) {
    if (prefix.empty()) {
        return true;
    }
    if (path.size() < prefix.size() || !equalsNoCase(path.substr(0, prefix.size()), prefix)) {
        return false;
    }
    return path.size() == prefix.size() || path[prefix.size()] == u'\\';
}

std::vector<std::string> kindNames() {
    std::vector<std::string> names;
    for (const FaultKindInfo& k : faultKinds()) {
        names.push_back(k.name);
    }
    return names;
}

std::string knownKinds() {
    std::string out;
    for (const std::string& name : kindNames()) {
        out += (out.empty() ? "" : ", ") + name;
    }
    return out;
}

// One entry of the variable with a known kind; its path not yet read.
struct FaultEntry {
    // Kept whole so that a problem found later, when the path is read, can quote the entry.
    std::string text; // the whole entry, for problems
    const FaultKindInfo* kind;
    // Taken as the text after the first ':', so a path may contain further colons.
    std::string path; // empty: every file or key
};

// The entries of a KESTRIX_FAULTS text whose kinds are known and whose paths
// are not empty after a ':'.
std::vector<FaultEntry> splitFaultEntries(std::string_view text,
                                          std::vector<std::string>* problems) {
    std::vector<FaultEntry> entries;
    // problems may be null, in which case bad entries are dropped silently.
    auto problem = [&](std::string_view entry, const std::string& why) {
        if (problems) {
            problems->push_back("\"" + std::string(entry) + "\": " + why);
        }
    };
    while (!text.empty()) {
        size_t cut = text.find(';');
        std::string_view entry = trim(text.substr(0, cut));
        text = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
        // Empty entries, as from ";;" or a trailing ';', are skipped without a problem.
        if (entry.empty()) {
            continue;
        }
        size_t colon = entry.find(':');
        std::string_view kindName = trim(entry.substr(0, colon));
        const FaultKindInfo* kind = nullptr;
        for (const FaultKindInfo& k : faultKinds()) {
            // Kind names are compared exactly, so case must match.
            if (kindName == k.name) {
                kind = &k;
            }
        }
        if (!kind) {
            problem(entry, kindName.empty()
                               ? "no fault kind before ':' (known: " + knownKinds() + ")"
                               : "unknown fault \"" + std::string(kindName) + "\" (known: " +
                                     knownKinds() + ")" + didYouMean(kindName, kindNames()));
            continue;
        }
        // No colon means the fault hits every file or key of its target.
        if (colon == std::string_view::npos) {
            entries.push_back(FaultEntry{std::string(entry), kind, ""});
            continue;
        }
        std::string_view path = trim(entry.substr(colon + 1));
        // A colon with nothing after it is a problem, not a request for every path.
        if (path.empty()) {
            problem(entry, kind->target == FaultTarget::RegistryKey
                               ? "no key after ':' (leave out the ':' to make every key fail)"
                               : "no path after ':' (leave out the ':' to make every file fail)");
            continue;
        }
        entries.push_back(FaultEntry{std::string(entry), kind, std::string(path)});
    }
    return entries;
}

FaultPathRule ruleFor(const FaultPathRules& rules, FaultTarget target) {
    return target == FaultTarget::RegistryKey ? rules.registryKey : rules.deviceFile;
}

// The entries of one target as faults, their paths read by the target's
// rule; an entry whose path the rule refuses is a problem.
std::vector<Fault> readFaultPaths(const std::vector<FaultEntry>& entries,
                                  const FaultPathRules& rules, std::vector<std::string>* problems) {
    std::vector<Fault> faults;
    for (const FaultEntry& entry : entries) {
        FaultPathRule rule = ruleFor(rules, entry.kind->target);
        // A target whose rule is null is skipped silently; faultApplies relies on this to read one
        // target at a time.
        if (!rule) {
            continue;
        }
        if (entry.path.empty()) {
            // An empty path becomes an empty prefix, which matches everything without asking the
            // rule.
            faults.push_back(Fault{entry.kind->kind, u""});
            continue;
        }
        std::u16string path = fromUtf8(entry.path);
        if (entry.kind->target == FaultTarget::RegistryKey) {
            // A key may be written with outer backslashes, as a device path may.
            size_t first = path.find_first_not_of(u'\\');
            // "\Comm\X\" becomes "Comm\X"; a key of only backslashes becomes empty and still goes
            // to the rule.
            path = first == std::u16string::npos
                       ? std::u16string()
                       : path.substr(first, path.find_last_not_of(u'\\') - first + 1);
        }
        Result<std::u16string> prefix = rule(path);
        if (!prefix) {
            if (problems) {
                // The rule's error is tied to the entry's full text.
                problems->push_back("\"" + entry.text + "\": " + prefix.error());
            }
            continue;
        }
        faults.push_back(Fault{entry.kind->kind, prefix.value()});
    }
    return faults;
}

// The variable's entries, kept until its text changes, and the faults of
// each target once a caller has given that target's rule; so that a bad
// entry is reported once and not at every operation.
struct Cache {
    std::mutex mutex;
    std::string text;
    // False until the first read, so an empty variable text is still parsed once.
    bool valid = false;
    std::vector<FaultEntry> entries;
    // Index 0 for device files, 1 for registry keys; an empty optional means that target's paths
    // have not been read yet.
    std::optional<std::vector<Fault>> faults[2];
};

Cache& cache() {
    static Cache c;
    return c;
}

void reportProblems(const std::vector<std::string>& problems) {
    for (const std::string& problem : problems) {
        std::fprintf(stderr, "kestrix: KESTRIX_FAULTS: %s; ignored\n", problem.c_str());
    }
}

// The cache for the current text of the variable; its lock is held.
Cache& currentEntries(const char* env) {
    // The caller must hold c.mutex.
    Cache& c = cache();
    if (!c.valid || c.text != env) {
        std::vector<std::string> problems;
        c.entries = splitFaultEntries(env, &problems);
        c.text = env;
        c.valid = true;
        // Both fault lists are dropped on a new text, so the next faultApplies rereads the paths
        // with its own rule.
        c.faults[0].reset();
        c.faults[1].reset();
        // Problems are printed only when the text is parsed, so repeated calls with the same text
        // stay silent.
        reportProblems(problems);
    }
    return c;
}

void reportFault(const FaultKindInfo& kind, std::u16string_view path) {
    // Exactly one of file and key is filled, which the text renderer uses to pick what to show.
    if (kind.target == FaultTarget::RegistryKey) {
        reportEvent(FaultInjected{kind.name, "", toUtf8(path)});
    } else {
        reportEvent(FaultInjected{kind.name, toUtf8(path), ""});
    }
}

} // namespace

const std::vector<FaultKindInfo>& faultKinds() {
    // This order is the order of the "known:" list in problems and of names suggested by
    // didYouMean.
    static const std::vector<FaultKindInfo> kinds = {
        {"write-full", FaultKind::WriteFull, FaultTarget::DeviceFile,
         "WriteFile writes nothing and fails: the storage is full"},
        {"write-short", FaultKind::WriteShort, FaultTarget::DeviceFile,
         "WriteFile writes half of the bytes and reports success"},
        {"read-error", FaultKind::ReadError, FaultTarget::DeviceFile,
         "ReadFile reads nothing and fails with a read fault"},
        {"write-protect", FaultKind::WriteProtect, FaultTarget::DeviceFile,
         "opening for writing, creating, deleting and moving are refused"},
        {"reg-open", FaultKind::RegOpen, FaultTarget::RegistryKey,
         "RegOpenKeyExW fails: the key cannot be opened"},
        {"reg-create", FaultKind::RegCreate, FaultTarget::RegistryKey,
         "RegCreateKeyExW creates and opens nothing and fails"},
        {"reg-set", FaultKind::RegSet, FaultTarget::RegistryKey,
         "RegSetValueExW writes nothing and fails"},
        {"reg-flush", FaultKind::RegFlush, FaultTarget::RegistryKey,
         "RegFlushKey fails (what was written stays in the live registry)"},
    };
    return kinds;
}

const FaultKindInfo& faultKindInfo(FaultKind kind) {
    for (const FaultKindInfo& k : faultKinds()) {
        if (k.kind == kind) {
            return k;
        }
    }
    // A kind missing from the table falls back to the first entry.
    return faultKinds().front();
}

std::vector<Fault> parseFaults(std::string_view text, const FaultPathRules& rules,
                               std::vector<std::string>* problems) {
    // Entry by entry, so that problems come in the order of the entries.
    std::vector<Fault> faults;
    while (!text.empty()) {
        size_t cut = text.find(';');
        std::string_view entry = text.substr(0, cut);
        text = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
        // Each entry is parsed and its path read on its own, so a kind problem and a path problem
        // come in entry order; doing the whole text in one pass would list every kind problem
        // first. Neither the cache nor stderr is used here.
        for (Fault& fault : readFaultPaths(splitFaultEntries(entry, problems), rules, problems)) {
            faults.push_back(std::move(fault));
        }
    }
    return faults;
}

Result<> checkFaultsVariable(const FaultPathRules& rules) {
    const char* env = std::getenv("KESTRIX_FAULTS");
    if (!env) {
        // An unset or empty variable asks for nothing and passes.
        return Result<>::success();
    }
    std::vector<std::string> problems;
    parseFaults(env, rules, &problems);
    // Only the first problem is returned, though all are collected.
    return problems.empty() ? Result<>::success()
                            : Result<>::failure("KESTRIX_FAULTS: " + problems.front());
}

bool faultApplies(FaultKind kind, std::u16string_view path, FaultPathRule rule) {
    // Read on every call, so a change to the variable takes effect at the next operation.
    const char* env = std::getenv("KESTRIX_FAULTS");
    if (!env || !*env) {
        return false;
    }
    const FaultKindInfo& info = faultKindInfo(kind);
    const size_t target = info.target == FaultTarget::RegistryKey ? 1 : 0;
    std::vector<Fault> faults;
    {
        Cache& c = cache();
        std::lock_guard<std::mutex> lock(c.mutex);
        currentEntries(env);
        if (!c.faults[target]) {
            FaultPathRules rules;
            (target == 1 ? rules.registryKey : rules.deviceFile) = rule;
            std::vector<std::string> problems;
            c.faults[target] = readFaultPaths(c.entries, rules, &problems);
            reportProblems(problems);
        }
        // Copied out so that matching and reporting the event run without the lock.
        faults = *c.faults[target];
    }
    for (const Fault& fault : faults) {
        if (fault.kind == kind && prefixMatches(fault.prefix, path)) {
            // The first matching fault reports once and ends the search, so one operation gives at
            // most one event.
            reportFault(info, path);
            return true;
        }
    }
    return false;
}

bool faultsRequested(FaultTarget target) {
    const char* env = std::getenv("KESTRIX_FAULTS");
    if (!env || !*env) {
        return false;
    }
    Cache& c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    // Only the kinds are looked at, so this is true even for an entry whose path a rule would
    // later refuse.
    for (const FaultEntry& entry : currentEntries(env).entries) {
        if (entry.kind->target == target) {
            return true;
        }
    }
    return false;
}

} // namespace kx
