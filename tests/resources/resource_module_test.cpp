// The program's resources as the program carries them: embedded by the build
// and found through ResourceModule::current().
#include <gtest/gtest.h>

#include "resources/resource_module.h"

namespace kx {
namespace {

// Reads the resources embedded by the build: dialog 102 and its 28 items, group 128 with nine
// images numbered 1 to 9, and the version strings. Here bestFor(16) must pick the 16-pixel, 24-bit
// image.
TEST(ResourceModule, EmbeddedSectionIsTheProgramsResources) {
    const ResourceModule& module = ResourceModule::current();
    ASSERT_EQ(module.sectionError(), "");
    ASSERT_FALSE(module.empty());

    auto dialog = module.findDialog(102);
    ASSERT_TRUE(dialog.ok()) << dialog.error();
    EXPECT_EQ(dialog->title, u"Kestrix");
    EXPECT_EQ(dialog->items.size(), 28u);

    auto icon = module.findGroupIcon(128);
    ASSERT_TRUE(icon.ok()) << icon.error();
    EXPECT_TRUE(module.checkGroupIcon(128).ok());
    ASSERT_EQ(icon->images.size(), 9u);
    EXPECT_EQ(icon->images[0].id, 1);
    EXPECT_EQ(icon->images[8].id, 9);
    const IconImage* small = icon->bestFor(16);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->width, 16);
    EXPECT_EQ(small->bitCount, 24);

    auto version = module.findVersion();
    ASSERT_TRUE(version.ok()) << version.error();
    EXPECT_EQ(version->findString(u"OriginalFilename"), u"Kestrix.exe");

    EXPECT_FALSE(module.findDialog(103).ok());
    // Id 1 exists only as an icon image of type 3, not as a group. Looking it up as a group fails,
    // and checkGroupIcon must refuse it with the same text.
    EXPECT_FALSE(module.findGroupIcon(1).ok()) << "1 is an image, not a group";
    EXPECT_EQ(module.checkGroupIcon(1).error(), module.findGroupIcon(1).error());
}

TEST(ResourceModule, EmbeddedSymbolsNameTheControls) {
    const ResourceSymbols& symbols = ResourceModule::current().symbols();
    EXPECT_EQ(symbols.idOf("IDC_SAVE"), 1028);
    EXPECT_EQ(symbols.idOf("IDD_MAIN_DIALOG"), 102);
    EXPECT_EQ(symbols.nameOf(1000), "IDC_DIGIT1");
    // A prefix picks which kind of name to give for an id. Without one, 1000 resolves to a control
    // name.
    EXPECT_EQ(symbols.nameOf(128, "IDR_"), "IDR_MAINFRAME");

    // Every control of the dialog has a name.
    auto dialog = ResourceModule::current().findDialog(102);
    ASSERT_TRUE(dialog.ok()) << dialog.error();
    // Every control id in the dialog must resolve to a name through the embedded symbol table.
    for (const DialogItem& item : dialog->items) {
        EXPECT_TRUE(symbols.nameOf(item.controlId()).has_value()) << item.controlId();
    }
}

} // namespace
} // namespace kx
