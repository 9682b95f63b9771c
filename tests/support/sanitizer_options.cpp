// The leak checker's options for the sanitized test build: suppressions for
// the font and display libraries (lsan.supp), whose caches live as long as
// the process, and no list of the suppressions used. A test program takes
// them from here; the programs it starts (Kestrix, its window build, the
// tools) inherit them through LSAN_OPTIONS, set here unless the run sets it.
#include <cstdlib>

extern "C" const char* __lsan_default_options();

extern "C" const char* __lsan_default_options() {
    return "suppressions=" KX_LSAN_SUPPRESSIONS ":print_suppressions=0";
}

namespace {

[[maybe_unused]] const bool kChildrenInherit = [] {
    setenv("LSAN_OPTIONS", __lsan_default_options(), 0);
    return true;
}();

} // namespace
