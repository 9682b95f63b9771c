#include <gtest/gtest.h>

#include "common/near_miss.h"

namespace {

TEST(NearMiss, SuggestsTheOneNearNameOrNone) {
    const std::vector<std::string> controls = {"IDC_KEY_0", "IDC_KEY_1", "IDC_KEY_6", "IDC_KEY_A",
                                               "IDC_KEY_C", "IDC_SAVE",  "IDC_CLOSE"};
    struct Case {
        const char* typed;
        const char* suggested; // "" for none
    } cases[] = {
        {"IDC_KEY_G", "IDC_KEY_6"}, // looks like it, where C is as far
        {"IDC_KEY_O", "IDC_KEY_0"},
        {"idc_save", "IDC_SAVE"},
        {"IDC_SVAE", "IDC_SAVE"},
        {"IDC_CLOS", "IDC_CLOSE"},
        {"IDC_KEY_Z", ""}, // as near to every key: no one of them
        {"SAVE", ""},
        {"", ""},
        {"IDC_SAVE", ""}, // a name itself needs no suggestion
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(kx::nearestName(c.typed, controls), c.suggested);
    }
    EXPECT_EQ(kx::didYouMean("clik", {"click", "command"}), "; did you mean click?");
    EXPECT_EQ(kx::didYouMean("zzz", {"click", "command"}), "");
}

} // namespace
