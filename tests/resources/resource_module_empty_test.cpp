// A program built without resources, and resources that cannot be read.
#include <gtest/gtest.h>

#include "compiled_resources.h"
#include "resources/resource_module.h"

namespace kx {
namespace {

// With no embedded section the module is empty, and sectionError stays empty because a missing
// section is not a fault. Every lookup fails; the dialog error names the id that was asked for.
TEST(ResourceModuleWithout, NoEmbeddedSectionMeansNoResources) {
    // This test program carries no resource section.
    const ResourceModule& module = ResourceModule::current();
    EXPECT_TRUE(module.empty());
    EXPECT_EQ(module.sectionError(), "");
    EXPECT_TRUE(module.symbols().empty());
    auto dialog = module.findDialog(102);
    ASSERT_FALSE(dialog.ok());
    EXPECT_EQ(dialog.error(), "no dialog template 102 among the resources");
    EXPECT_FALSE(module.findGroupIcon(128).ok());
    EXPECT_FALSE(module.findVersion().ok());
}

TEST(ResourceModuleWithout, MalformedFileIsTreatedAsAbsent) {
    std::vector<uint8_t> bytes = kxtest::compiledResFile();
    // One byte short is not an entry boundary, so the .res parse fails. Compare ResFile's
    // truncation test.
    bytes.resize(bytes.size() - 1);
    const ResourceModule module(bytes, "#define IDC_A 1\n");
    EXPECT_TRUE(module.empty());
    // The parse error is kept with a "resource file:" prefix, and the module holds no resources.
    EXPECT_NE(module.sectionError().find("resource file:"), std::string::npos)
        << module.sectionError();
    EXPECT_FALSE(module.findDialog(102).ok());
    EXPECT_EQ(module.symbols().idOf("IDC_A"), 1) << "the names stay usable";
}

TEST(ResourceModuleWithout, BrokenResourceIsReportedAtLookup) {
    // A well-formed file whose icon group names an image it lacks, and whose
    // dialog data is cut short.
    kxtest::Bytes b;
    // The leading empty entry a .res file starts with.
    b.u32(0).u32(32).ordinal(0).ordinal(0).u32(0).u16(0).u16(0).u32(0).u32(0);
    // Group icon 128 with 20 bytes of data: a 6-byte directory header and one 14-byte entry.
    b.u32(20).u32(32).ordinal(14).ordinal(128).u32(0).u16(0).u16(0x412).u32(0).u32(0);
    // Reserved 0, type 1, count 1. The entry is 16x16 at 8 bits, 100 bytes, image id 5, and the
    // file holds no type 3 resource with that id.
    b.u16(0).u16(1).u16(1).u8(16).u8(16).u8(0).u8(0).u16(1).u16(8).u32(100).u16(5).align4();
    // Dialog 102 claims 4 bytes of data, and only those 4 bytes follow. The file parses, but the
    // template inside cannot.
    b.u32(4).u32(32).ordinal(5).ordinal(102).u32(0).u16(0).u16(0x412).u32(0).u32(0);
    b.u32(0x90C800C0);
    const ResourceModule module(b.bytes(), "");
    ASSERT_TRUE(module.sectionError().empty()) << module.sectionError();

    auto icon = module.findGroupIcon(128);
    ASSERT_FALSE(icon.ok());
    EXPECT_EQ(icon.error(), "icon 128: its image type 3 id 5 is missing");
    EXPECT_EQ(module.checkGroupIcon(128).error(), icon.error());
    auto dialog = module.findDialog(102);
    ASSERT_FALSE(dialog.ok());
    // The error must begin with the dialog id and then the template parser's own message.
    EXPECT_EQ(dialog.error().rfind("dialog 102: dialog template: ", 0), 0u) << dialog.error();
}

} // namespace
} // namespace kx
