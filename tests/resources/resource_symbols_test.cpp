// The table of resource names read from a resource header.
#include <gtest/gtest.h>

#include "compiled_resources.h"
#include "resources/resource_symbols.h"

namespace kx {
namespace {

TEST(ResourceSymbols, ProgramHeader) {
    // Parses the program's resource header text as the build compiled it.
    const ResourceSymbols symbols = ResourceSymbols::parse(kxtest::symbolsHeaderText());
    struct Case {
        const char* name;
        int id;
    };
    const Case cases[] = {
        {"IDD_MAIN_DIALOG", 102}, {"IDR_MAINFRAME", 128}, {"IDC_DIGIT1", 1000},
        {"IDC_DIGIT3", 1019},     {"IDC_KEY_C", 1021},    {"IDC_SAVE", 1028},
        {"IDC_CLOSE", 1029},      {"IDC_STATIC", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(symbols.idOf(c.name), c.id);
        // The first four characters of each name serve as the prefix for the reverse lookup, for
        // example "IDD_" for IDD_MAIN_DIALOG. Each id must map back to exactly its own name.
        const std::string_view prefix = std::string_view(c.name).substr(0, 4);
        EXPECT_EQ(symbols.nameOf(c.id, prefix), std::string(c.name));
    }
    // 2 resources, 28 controls and IDC_STATIC.
    EXPECT_EQ(symbols.all().size(), 31u);
    // A plain nameOf(102) finds nothing even though IDD_MAIN_DIALOG has that id.
    EXPECT_EQ(symbols.nameOf(102), std::nullopt) << "102 names a dialog, not a control";
    EXPECT_EQ(symbols.idOf("IDC_NOPE"), std::nullopt);
}

// Accepted forms: hex, a negative in parentheses, an L suffix, tabs after the #, CRLF, a trailing
// comment, and a last line without a newline. Refused forms give nullopt: an expression, the _APS_
// name, a lower-case name, a commented-out line, a value too large for 32 bits, and a define
// without a value. When a name is defined twice, the first value is kept.
TEST(ResourceSymbols, LineForms) {
    struct Case {
        const char* name;
        const char* text;
        const char* symbol;
        std::optional<int> want;
    };
    const Case cases[] = {
        {"plain", "#define IDC_A 5\n", "IDC_A", 5},
        {"hex", "#define IDC_A 0x10\n", "IDC_A", 16},
        {"negative in parentheses", "#define IDC_A (-1)\n", "IDC_A", -1},
        {"long suffix", "#define IDC_A 7L\n", "IDC_A", 7},
        {"tabs, CRLF and a comment", "#\tdefine\tIDC_A\t9 // nine\r\n", "IDC_A", 9},
        {"no newline at the end", "#define IDD_X 3", "IDD_X", 3},
        {"expression is not a number", "#define IDC_A (IDC_B + 1)\n", "IDC_A", std::nullopt},
        {"not a resource name", "#define _APS_NEXT_CONTROL_VALUE 1030\n", "_APS_NEXT_CONTROL_VALUE",
         std::nullopt},
        {"lower-case prefix", "#define idc_a 1\n", "idc_a", std::nullopt},
        {"commented out", "// #define IDC_A 1\n", "IDC_A", std::nullopt},
        {"first definition wins", "#define IDC_A 1\n#define IDC_A 2\n", "IDC_A", 1},
        {"too large", "#define IDC_A 99999999999\n", "IDC_A", std::nullopt},
        {"no value", "#define IDC_A\n", "IDC_A", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ResourceSymbols::parse(c.text).idOf(c.symbol), c.want);
    }
}

} // namespace
} // namespace kx
