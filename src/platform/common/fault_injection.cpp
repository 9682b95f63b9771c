#include "common/fault_injection.h"

#include <windef.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "common/event_sink.h"
#include "common/near_miss.h"
#include "common/utf.h"

namespace kx {

namespace {

// The longest device path in characters, without the terminator.
constexpr size_t kMaxDevicePath = MAX_PATH - 1;

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

// "\Storage Card/" -> "Storage Card": the device form without outer
// separators and with backslashes only.
std::u16string devicePrefix(std::string_view text) {
    std::u16string prefix;
    for (char16_t c : fromUtf8(text)) {
        bool separator = c == u'\\' || c == u'/';
        if (separator && (prefix.empty() || prefix.back() == u'\\')) {
            continue;
        }
        prefix += separator ? u'\\' : c;
    }
    if (!prefix.empty() && prefix.back() == u'\\') {
        prefix.pop_back();
    }
    return prefix;
}

// Why a path can never name a file of the device; empty when it can.
std::string impossibleDevicePath(std::string_view path, const std::u16string& prefix) {
    for (unsigned char c : path) {
        if (c < 0x20) {
            return "the path holds a control character";
        }
        if (std::string_view("<>:\"|?*").find(char(c)) != std::string_view::npos) {
            return std::string("the path holds '") + char(c) +
                   "', which no device path has (a device path starts at the device's root, "
                   "with no drive letter, e.g. \"Storage Card\")";
        }
    }
    if (prefix.size() > kMaxDevicePath) {
        return "the path is longer than " + std::to_string(kMaxDevicePath) + " characters";
    }
    size_t start = 0;
    while (start <= prefix.size()) {
        size_t end = prefix.find(u'\\', start);
        std::u16string_view part(prefix.data() + start,
                                 (end == std::u16string::npos ? prefix.size() : end) - start);
        if (part == u"." || part == u"..") {
            return "the path holds \"" + toUtf8(part) +
                   "\"; name the folder or file itself, from the device's root";
        }
        if (end == std::u16string::npos) {
            break;
        }
        start = end + 1;
    }
    return {};
}

// The registry's roots by their long and short names.
constexpr std::array<std::pair<std::u16string_view, std::u16string_view>, 4> kRegistryRoots = {{
    {u"HKEY_CLASSES_ROOT", u"HKCR"},
    {u"HKEY_CURRENT_USER", u"HKCU"},
    {u"HKEY_LOCAL_MACHINE", u"HKLM"},
    {u"HKEY_USERS", u"HKU"},
}};

// "hklm\Comm\" -> "HKEY_LOCAL_MACHINE\Comm"; sets `why` when the text
// names no key.
std::u16string keyPrefix(std::string_view text, std::string& why) {
    std::u16string path = fromUtf8(text);
    while (!path.empty() && path.front() == u'\\') {
        path.erase(0, 1);
    }
    while (!path.empty() && path.back() == u'\\') {
        path.pop_back();
    }
    size_t cut = path.find(u'\\');
    std::u16string_view root = std::u16string_view(path).substr(0, cut);
    std::u16string rest = cut == std::u16string::npos ? u"" : path.substr(cut);
    if (rest.find(u"\\\\") != std::u16string::npos) {
        why = "the key path holds an empty key name (two backslashes in a row)";
        return {};
    }
    for (const auto& [longName, shortName] : kRegistryRoots) {
        if (equalsNoCase(root, longName) || equalsNoCase(root, shortName)) {
            return std::u16string(longName) + rest;
        }
    }
    why = "a registry fault names a key from its root, e.g. HKLM\\Comm or "
          "HKEY_LOCAL_MACHINE\\Drivers\\CS8900";
    return {};
}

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

// The parsed form of the variable, kept until its text changes, so that a
// bad entry is reported once and not at every operation.
struct Cache {
    std::mutex mutex;
    std::string text;
    std::vector<Fault> faults;
    bool valid = false;
};

Cache& cache() {
    static Cache c;
    return c;
}

void reportFault(const FaultKindInfo& kind, std::u16string_view path) {
    if (kind.target == FaultTarget::RegistryKey) {
        reportEvent(FaultInjected{kind.name, "", toUtf8(path)});
    } else {
        reportEvent(FaultInjected{kind.name, toUtf8(path), ""});
    }
}

// The faults of the current KESTRIX_FAULTS, parsed once for each text it
// takes; a bad entry is reported on standard error the first time.
std::vector<Fault> currentFaults(const char* env) {
    Cache& c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (!c.valid || c.text != env) {
        std::vector<std::string> problems;
        c.faults = parseFaults(env, &problems);
        c.text = env;
        c.valid = true;
        for (const std::string& problem : problems) {
            std::fprintf(stderr, "kestrix: KESTRIX_FAULTS: %s; ignored\n", problem.c_str());
        }
    }
    return c.faults;
}

} // namespace

const std::vector<FaultKindInfo>& faultKinds() {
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
    return faultKinds().front();
}

std::vector<Fault> parseFaults(std::string_view text, std::vector<std::string>* problems) {
    std::vector<Fault> faults;
    auto problem = [&](std::string_view entry, const std::string& why) {
        if (problems) {
            problems->push_back("\"" + std::string(entry) + "\": " + why);
        }
    };
    while (!text.empty()) {
        size_t cut = text.find(';');
        std::string_view entry = trim(text.substr(0, cut));
        text = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
        if (entry.empty()) {
            continue;
        }
        size_t colon = entry.find(':');
        std::string_view kindName = trim(entry.substr(0, colon));
        const FaultKindInfo* kind = nullptr;
        for (const FaultKindInfo& k : faultKinds()) {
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
        if (colon == std::string_view::npos) {
            faults.push_back(Fault{kind->kind, u""});
            continue;
        }
        std::string_view path = trim(entry.substr(colon + 1));
        if (path.empty()) {
            problem(entry, kind->target == FaultTarget::RegistryKey
                               ? "no key after ':' (leave out the ':' to make every key fail)"
                               : "no path after ':' (leave out the ':' to make every file fail)");
            continue;
        }
        if (kind->target == FaultTarget::RegistryKey) {
            std::string why;
            std::u16string prefix = keyPrefix(path, why);
            if (!why.empty()) {
                problem(entry, why);
                continue;
            }
            faults.push_back(Fault{kind->kind, prefix});
            continue;
        }
        std::u16string prefix = devicePrefix(path);
        if (std::string why = impossibleDevicePath(path, prefix); !why.empty()) {
            problem(entry, why);
            continue;
        }
        faults.push_back(Fault{kind->kind, prefix});
    }
    return faults;
}

Result<> checkFaultsVariable() {
    const char* env = std::getenv("KESTRIX_FAULTS");
    if (!env) {
        return Result<>::success();
    }
    std::vector<std::string> problems;
    parseFaults(env, &problems);
    return problems.empty() ? Result<>::success()
                            : Result<>::failure("KESTRIX_FAULTS: " + problems.front());
}

bool faultApplies(FaultKind kind, std::u16string_view path) {
    const char* env = std::getenv("KESTRIX_FAULTS");
    if (!env || !*env) {
        return false;
    }
    for (const Fault& fault : currentFaults(env)) {
        if (fault.kind == kind && prefixMatches(fault.prefix, path)) {
            reportFault(faultKindInfo(kind), path);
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
    for (const Fault& fault : currentFaults(env)) {
        if (faultKindInfo(fault.kind).target == target) {
            return true;
        }
    }
    return false;
}

} // namespace kx
