// FormatMessageW: the system's text for every error code the services
// return, and the failures of the call itself.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

// Every code defined in the public winerror.h has a text, so whatever a
// service returns can be shown to the operator.
TEST(FormatMessage, EveryErrorCodeHasAText) {
    std::ifstream header(KX_WINERROR_H);
    ASSERT_TRUE(header) << KX_WINERROR_H;
    int codes = 0;
    for (std::string line; std::getline(header, line);) {
        // #define ERROR_NAME 123L
        std::istringstream words(line);
        std::string directive, name, value;
        words >> directive >> name >> value;
        bool isCode = directive == "#define" && (name.starts_with("ERROR_") || name == "NO_ERROR");
        if (!isCode || value.size() < 2 || value.back() != 'L' ||
            value.find_first_not_of("0123456789") != value.size() - 1) {
            continue;
        }
        SCOPED_TRACE(name);
        ++codes;
        WCHAR text[256];
        DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, DWORD(std::stoul(value)), 0, text, 256, nullptr);
        ASSERT_GT(length, 2u);
        EXPECT_EQ(text[length], 0);
        EXPECT_EQ(std::u16string(text + length - 2, 2), u"\r\n");
    }
    EXPECT_GT(codes, 30);
}

TEST(FormatMessage, FailsWithoutTouchingMoreThanTheBuffer) {
    struct Case {
        const char* name;
        DWORD flags, id, size;
        DWORD error;
    } cases[] = {
        {"unknown code", FORMAT_MESSAGE_FROM_SYSTEM, 4242, 64, ERROR_MR_MID_NOT_FOUND},
        {"buffer too small", FORMAT_MESSAGE_FROM_SYSTEM, ERROR_BADDB, 8, ERROR_INSUFFICIENT_BUFFER},
        {"no system table asked for", FORMAT_MESSAGE_IGNORE_INSERTS, ERROR_BADDB, 64,
         ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WCHAR text[65];
        std::fill(std::begin(text), std::end(text), WCHAR(0xfefe));
        SetLastError(0xdeadbeef);
        EXPECT_EQ(FormatMessageW(c.flags, nullptr, c.id, 0, text, c.size, nullptr), 0u);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(text[c.size], WCHAR(0xfefe)) << "written past the buffer";
    }
}

} // namespace
