// The conformance suite: tables of system-service calls, each checked for
// its result, its last error, its out parameters and the state it leaves.
// The same cases build against the stand-in (the target's answers) and, with
// mingw-w64, against the real Win32 headers to run under Wine (desktop
// Windows' answers). A case whose answer differs between the two systems
// gives both, with the reason once; every run prints those reasons.
//
// Each case sets the last error to kMarker before its call, so a service
// that leaves the last error alone is told apart from one that clears it.
#pragma once

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#include <tchar.h>

#include <cwchar>
#else
#include <windows.h>
#include <shellapi.h>
#endif

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kxc {

#ifdef KX_DESKTOP_WINDOWS
inline constexpr bool kDesktop = true;
#else
inline constexpr bool kDesktop = false;
#endif

typedef std::basic_string<TCHAR> Text;

inline constexpr DWORD kMarker = 0xC0FFEE42;

// The answer of each system where they differ, and why the target's is its
// own. The target's answer is expected natively, the desktop's under Wine.
template <class T> struct Differs {
    T target;
    T desktop;
    const char* why;
};

// A result and the last error that a call leaves; kMarker when it leaves the
// last error alone.
struct Outcome {
    long long result;
    DWORD error;
};

// Checks of one case, reported under "group/case" when one fails.
class Case {
public:
    Case(const char* group, const std::string& name);
    ~Case();
    Case(const Case&) = delete;
    Case& operator=(const Case&) = delete;

    // Where the target and the desktop differ: records the reason once and
    // returns the answer this build expects.
    template <class T> const T& answer(const Differs<T>& d) {
        noteDifference(d.why);
        return kDesktop ? d.desktop : d.target;
    }
    // A case the desktop cannot run (the reason says why): true when it
    // should be skipped in this build.
    bool targetOnly(const char* why);
    // A case that the desktop run cannot observe where it runs (the reason
    // says why): true when it should be skipped in this build.
    bool skipOnDesktop(const char* why);
    // A check that the desktop run cannot make (the reason says why): false
    // there, where the reason is printed; the rest of the case still runs.
    bool checkedHere(const char* why);

    void equal(const char* what, long long expected, long long actual);
    void equal(const char* what, const Text& expected, const Text& actual);
    void equal(const char* what, const std::string& expected, const std::string& actual);
    void outcome(const Outcome& expected, const Outcome& actual);
    void isTrue(const char* what, bool value);
    // Within `tolerance` of the expected value.
    void within(const char* what, long long expected, long long actual, long long tolerance);

private:
    void noteDifference(const char* why);
    void fail(const std::string& message);

    std::string m_name;
    bool m_failed = false;
    bool m_skipped = false;
};

// A group of cases, registered at start-up and run in registration order.
struct Group {
    const char* name;
    void (*run)();
};
bool registerGroup(const char* name, void (*run)());
#define KXC_GROUP(name)                                                                            \
    static void name##_run();                                                                      \
    static const bool name##_registered = ::kxc::registerGroup(#name, name##_run);                 \
    static void name##_run()

// Runs every group (or those whose names contain `filter`); prints failures,
// the differences from the desktop, and "N passed, N failed". Returns the
// process exit status.
int runAll(const char* filter);

// The environment each build provides (host_*.cpp).
//   scratch: a folder the suite may fill; emptied by resetScratch.
//   path:    the name that the system services take for a file in it.
std::filesystem::path scratchFolder();
Text path(const Text& relative);
void resetScratch();
// A key for the suite's registry cases below HKEY_LOCAL_MACHINE, removed
// with everything in it.
extern const TCHAR* const kRegistryBase;
void resetRegistry();

// The state left behind, seen on the host's side.
bool fileExists(const std::string& relative);
std::string readFile(const std::string& relative);
void writeFile(const std::string& relative, const std::string& content);
void makeFolder(const std::string& relative);
void makeReadOnly(const std::string& relative);

// A program that, started with the parameters "--started NAME", makes an
// empty file NAME in its own folder and ends. Made by each build its own way.
void writeProgram(const std::string& relative);
// Another process of this suite's own program that opens a file of the
// scratch folder with an access and a share mode and holds it open: started
// by startHolder, which returns once the open is done (true when it
// succeeded), and ended by endHolder. One at a time.
bool startHolder(const Text& relative, DWORD access, DWORD share);
void endHolder();
// What the holder's process does (each host's main calls it for
// "--hold NAME ACCESS SHARE"): the open, "held" or "refused" written to
// NAME.state, then a bounded wait for NAME.release, the handle closed, and
// NAME.closed written before it ends.
int holdFile(const char* name, const char* access, const char* share);
// What the holder of NAME wrote once it has (bounded wait); empty if never.
std::string holderState(const std::string& name);

// Waits, bounded, until a file appears; false when it never does.
bool waitForFile(const std::string& relative);
// A short pause between looks at something that another process changes.
void pauseBriefly();

// The message boxes that a call shows, each answered with OK as it appears:
// how many, and the caption and text of the last.
struct BoxesShown {
    int count = 0;
    Text caption;
    Text text;
};
BoxesShown boxesShownDuring(const std::function<void()>& call);

// Memory for the cases that hand a service a bad buffer: the start of a
// page that can be neither read nor written, right after one that can be
// both (so a buffer may begin on the good page and run into the bad one),
// and a page that can be read but not written. Each made once, never freed.
unsigned char* pageAfterGood();
unsigned char* readOnlyPage();
inline constexpr size_t kGoodPageSize = 4096;

// The length of a terminated text.
size_t textLength(const TCHAR* text);

} // namespace kxc
