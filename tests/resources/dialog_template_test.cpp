// The dialog template reader: the program's main dialog as compiled, and
// hand-made templates for the forms and faults the compiled one lacks.
#include <gtest/gtest.h>

#include "common/utf.h"
#include "compiled_resources.h"
#include "resources/dialog_template.h"
#include "resources/res_file.h"

namespace kx {
namespace {

// Ordinal id of the main dialog among the compiled file's dialog resources.
constexpr uint16_t kMainDialog = 102;
// kPushButton has the kTabStop bit and neither kLabel nor kSeparator does, which
// FirstTabStopIsFirstDigit relies on.
constexpr uint32_t kPushButton = 0x50010000;
constexpr uint32_t kLabel = 0x50020000;
constexpr uint32_t kSeparator = 0x50020201;
// Used only as an extended style, on the two separators.
constexpr uint32_t kStaticEdge = 0x00020000;
constexpr uint32_t kTabStop = 0x00010000;

// One expected control; className is compared as the reader's name for the class even though the
// compiled file stores it as an ordinal.
struct ExpectedControl {
    int id;
    const char16_t* className;
    uint32_t style;
    uint32_t exStyle;
    const char16_t* text;
    int x, y, cx, cy;
};

// Template order, which is also creation, stacking and tab order.
const ExpectedControl kControls[] = {
    {1024, u"STATIC", kLabel, 0, u"MAC Address : 02 - 7D- E3 -", 7, 20, 124, 8},
    {1000, u"BUTTON", kPushButton, 0, u"0", 7, 34, 22, 22},
    {1001, u"BUTTON", kPushButton, 0, u"0", 32, 34, 22, 22},
    {1002, u"BUTTON", kPushButton, 0, u"1", 7, 61, 22, 22},
    {1003, u"BUTTON", kPushButton, 0, u"4", 7, 88, 22, 22},
    {1004, u"BUTTON", kPushButton, 0, u"2", 32, 61, 22, 22},
    {1005, u"BUTTON", kPushButton, 0, u"5", 32, 88, 22, 22},
    {1006, u"BUTTON", kPushButton, 0, u"7", 7, 115, 22, 22},
    {1007, u"BUTTON", kPushButton, 0, u"8", 32, 115, 22, 22},
    {1008, u"BUTTON", kPushButton, 0, u"3", 57, 61, 22, 22},
    {1009, u"BUTTON", kPushButton, 0, u"6", 57, 88, 22, 22},
    {1010, u"BUTTON", kPushButton, 0, u"9", 57, 115, 22, 22},
    {1011, u"BUTTON", kPushButton, 0, u"A", 90, 61, 22, 22},
    {1012, u"BUTTON", kPushButton, 0, u"B", 115, 61, 22, 22},
    {1014, u"BUTTON", kPushButton, 0, u"D", 90, 88, 22, 22},
    {1015, u"BUTTON", kPushButton, 0, u"E", 115, 88, 22, 22},
    {1016, u"BUTTON", kPushButton, 0, u"F", 140, 88, 22, 22},
    {1017, u"BUTTON", kPushButton, 0, u"0", 90, 115, 22, 22},
    {1019, u"BUTTON", kPushButton, 0, u"0", 82, 34, 22, 22},
    {1020, u"BUTTON", kPushButton, 0, u"0", 107, 34, 22, 22},
    {1021, u"BUTTON", kPushButton, 0, u"C", 140, 61, 22, 22},
    {1022, u"BUTTON", kPushButton, 0, u"0", 157, 34, 22, 22},
    {1023, u"BUTTON", kPushButton, 0, u"0", 182, 34, 22, 22},
    {1025, u"STATIC", kLabel, 0, u"Auto Detected HW Type :", 7, 7, 197, 8},
    {1026, u"STATIC", kSeparator, kStaticEdge, u"-", 57, 34, 22, 22},
    {1027, u"STATIC", kSeparator, kStaticEdge, u"-", 131, 34, 22, 22},
    {1028, u"BUTTON", kPushButton, 0, u"Save", 170, 87, 34, 22},
    {1029, u"BUTTON", kPushButton, 0, u"Close", 170, 115, 34, 22},
};

// Parses the resource afresh on each call, so every test gets its own DialogTemplate.
Result<DialogTemplate> compiledMainDialog() {
    return parseDialogTemplate(kxtest::compiledResource(kResourceTypeDialog, kMainDialog));
}

TEST(DialogTemplate, MainDialogHeaderAsCompiled) {
    auto dlg = compiledMainDialog();
    ASSERT_TRUE(dlg.ok()) << dlg.error();
    // Exact header values of the compiled dialog; a change to the resource script must change
    // these too.
    EXPECT_EQ(dlg->style, 0x90C800C0u);
    EXPECT_EQ(dlg->exStyle, 0x80040000u);
    EXPECT_EQ(dlg->x, 0);
    EXPECT_EQ(dlg->y, 0);
    EXPECT_EQ(dlg->cx, 211);
    EXPECT_EQ(dlg->cy, 143);
    EXPECT_TRUE(dlg->menu.empty());
    EXPECT_TRUE(dlg->windowClass.empty());
    EXPECT_EQ(toUtf8(dlg->title), "Kestrix");
    EXPECT_TRUE(dlg->hasFont);
    EXPECT_EQ(dlg->pointSize, 8);
    EXPECT_EQ(dlg->faceName, u"돋움");
    // The item count must equal kControls, whose order the next test checks one by one.
    EXPECT_EQ(dlg->items.size(), std::size(kControls));
}

TEST(DialogTemplate, MainDialogControlsInTemplateOrder) {
    auto dlg = compiledMainDialog();
    ASSERT_TRUE(dlg.ok()) << dlg.error();
    ASSERT_EQ(dlg->items.size(), std::size(kControls));
    for (size_t i = 0; i < std::size(kControls); ++i) {
        const ExpectedControl& want = kControls[i];
        const DialogItem& got = dlg->items[i];
        // Numbering from 1 and naming the id makes a failure point at the control in kControls.
        SCOPED_TRACE("control " + std::to_string(i + 1) + " (id " + std::to_string(want.id) + ")");
        EXPECT_EQ(got.controlId(), want.id);
        EXPECT_EQ(toUtf8(got.className()), toUtf8(want.className));
        EXPECT_TRUE(got.windowClass.isOrdinal()) << "predefined classes are stored as ordinals";
        EXPECT_EQ(got.style, want.style);
        EXPECT_EQ(got.exStyle, want.exStyle);
        EXPECT_FALSE(got.text.isOrdinal());
        EXPECT_EQ(toUtf8(got.text.text), toUtf8(want.text));
        EXPECT_EQ(got.x, want.x);
        EXPECT_EQ(got.y, want.y);
        EXPECT_EQ(got.cx, want.cx);
        EXPECT_EQ(got.cy, want.cy);
        // No compiled control carries creation data; the hand-made ItemForms cases cover that
        // path.
        EXPECT_TRUE(got.creationData.empty());
    }
}

// Takes the first item in template order whose style has kTabStop; the first item, 1024, is a
// label without the bit, so the answer is 1000.
TEST(DialogTemplate, FirstTabStopIsFirstDigit) {
    auto dlg = compiledMainDialog();
    ASSERT_TRUE(dlg.ok()) << dlg.error();
    const DialogItem* first = nullptr;
    for (const DialogItem& item : dlg->items) {
        if (item.style & kTabStop) {
            first = &item;
            break;
        }
    }
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->controlId(), 1000); // IDC_DIGIT1
}

// Every proper prefix, from zero bytes to one short of the whole, must be rejected with an error
// that names an offset.
TEST(DialogTemplate, EveryTruncationFails) {
    const std::vector<uint8_t> full = kxtest::compiledResource(kResourceTypeDialog, kMainDialog);
    ASSERT_FALSE(full.empty());
    for (size_t len = 0; len < full.size(); ++len) {
        SCOPED_TRACE("length " + std::to_string(len));
        // An exact-size copy, so that a read past its end is caught.
        const std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<long>(len));
        auto dlg = parseDialogTemplate(cut);
        ASSERT_FALSE(dlg.ok());
        EXPECT_NE(dlg.error().find("offset 0x"), std::string::npos) << dlg.error();
    }
}

// A template with one item; the pieces vary per case.
struct ItemForm {
    const char* name;
    // Raw bytes of the item's class, written either as an ordinal or as UTF-16 text with its NUL.
    kxtest::Bytes itemClass;
    kxtest::Bytes itemText;
    std::vector<uint8_t> creationData;
    std::u16string wantClassName;
    // The item text the reader should give back, text or ordinal.
    SzOrOrdinal wantText;
};

// Header: style, extended style 0, item count 1, x 1, y 2, cx 30, cy 40, then menu, class and
// title "T"; then point size 9 and face "Face" when the style has 0x40. After padding to four
// bytes comes the item: style, extended style 0, x 0xFFFF, y 0xFFFE, cx 5, cy 6, id 0xFFFF, its
// class and text, and a 16-bit creation data size followed by those bytes. With font and empty
// menu and class the header is 38 bytes and the item starts at 40.
kxtest::Bytes oneItemTemplate(uint32_t style, const kxtest::Bytes& menu, const kxtest::Bytes& cls,
                              const ItemForm& item) {
    kxtest::Bytes b;
    b.u32(style).u32(0).u16(1).u16(1).u16(2).u16(30).u16(40);
    b.raw(menu.bytes()).raw(cls.bytes()).sz(u"T");
    // The reader takes 0x40 as the bit that announces a font, as wantFont in HeaderForms shows.
    if (style & 0x40) {
        b.u16(9).sz(u"Face");
    }
    // 0xFFFF and 0xFFFE read as signed words give x -1 and y -2, and the id 0xFFFF gives controlId
    // -1, which ItemForms checks.
    b.align4().u32(0x50000000).u32(0).u16(0xFFFF).u16(0xFFFE).u16(5).u16(6).u16(0xFFFF);
    b.raw(item.itemClass.bytes()).raw(item.itemText.bytes());
    b.u16(static_cast<uint16_t>(item.creationData.size())).raw(item.creationData);
    return b;
}

// Predefined class ordinals map to their names; an unknown one is named by its decimal value, so
// 0x99 becomes "#153".
TEST(DialogTemplate, ItemForms) {
    const ItemForm cases[] = {
        {"edit ordinal",
         kxtest::Bytes().ordinal(0x81),
         kxtest::Bytes().sz(u"abc"),
         {},
         u"EDIT",
         SzOrOrdinal::fromText(u"abc")},
        {"listbox ordinal",
         kxtest::Bytes().ordinal(0x83),
         kxtest::Bytes().sz(u""),
         {},
         u"LISTBOX",
         SzOrOrdinal::fromText(u"")},
        {"scrollbar ordinal",
         kxtest::Bytes().ordinal(0x84),
         kxtest::Bytes().sz(u""),
         {},
         u"SCROLLBAR",
         SzOrOrdinal::fromText(u"")},
        {"combobox ordinal",
         kxtest::Bytes().ordinal(0x85),
         kxtest::Bytes().sz(u""),
         {},
         u"COMBOBOX",
         SzOrOrdinal::fromText(u"")},
        {"unknown ordinal",
         kxtest::Bytes().ordinal(0x99),
         kxtest::Bytes().sz(u""),
         {},
         u"#153",
         SzOrOrdinal::fromText(u"")},
        {"inline class",
         kxtest::Bytes().sz(u"MyClass"),
         kxtest::Bytes().sz(u"x"),
         {},
         u"MyClass",
         SzOrOrdinal::fromText(u"x")},
        {"ordinal text (icon id)",
         kxtest::Bytes().ordinal(0x82),
         kxtest::Bytes().ordinal(128),
         {},
         u"STATIC",
         SzOrOrdinal::fromOrdinal(128)},
        {"creation data",
         kxtest::Bytes().ordinal(0x80),
         kxtest::Bytes().sz(u"ok"),
         {1, 2, 3},
         u"BUTTON",
         SzOrOrdinal::fromText(u"ok")},
    };
    for (const ItemForm& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case uses a font and an empty menu and class, written as a single zero word each,
        // so only the item varies.
        const kxtest::Bytes t =
            oneItemTemplate(0x40, kxtest::Bytes().u16(0), kxtest::Bytes().u16(0), c);
        auto dlg = parseDialogTemplate(t.bytes());
        ASSERT_TRUE(dlg.ok()) << dlg.error();
        ASSERT_EQ(dlg->items.size(), 1u);
        const DialogItem& item = dlg->items[0];
        EXPECT_EQ(toUtf8(item.className()), toUtf8(c.wantClassName));
        EXPECT_EQ(item.text, c.wantText);
        EXPECT_EQ(item.creationData, c.creationData);
        EXPECT_EQ(item.controlId(), -1);
        EXPECT_EQ(item.x, -1);
        EXPECT_EQ(item.y, -2);
    }
}

// A zero word for menu or class must read as an empty SzOrOrdinal; an ordinal such as 0x8002 stays
// an ordinal and is not mapped to a name.
TEST(DialogTemplate, HeaderForms) {
    const ItemForm button{"button",  kxtest::Bytes().ordinal(0x80), kxtest::Bytes().sz(u"b"), {},
                          u"BUTTON", SzOrOrdinal::fromText(u"b")};
    struct Case {
        const char* name;
        uint32_t style;
        kxtest::Bytes menu;
        kxtest::Bytes cls;
        SzOrOrdinal wantMenu;
        SzOrOrdinal wantClass;
        bool wantFont;
    };
    const Case cases[] = {
        {"no font", 0, kxtest::Bytes().u16(0), kxtest::Bytes().u16(0), {}, {}, false},
        {"menu ordinal, class text", 0x40, kxtest::Bytes().ordinal(7), kxtest::Bytes().sz(u"Cls"),
         SzOrOrdinal::fromOrdinal(7), SzOrOrdinal::fromText(u"Cls"), true},
        {"menu text, class ordinal", 0x40, kxtest::Bytes().sz(u"M"),
         kxtest::Bytes().ordinal(0x8002), SzOrOrdinal::fromText(u"M"),
         SzOrOrdinal::fromOrdinal(0x8002), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const kxtest::Bytes t = oneItemTemplate(c.style, c.menu, c.cls, button);
        auto dlg = parseDialogTemplate(t.bytes());
        ASSERT_TRUE(dlg.ok()) << dlg.error();
        EXPECT_EQ(dlg->menu, c.wantMenu);
        EXPECT_EQ(dlg->windowClass, c.wantClass);
        EXPECT_EQ(dlg->title, u"T");
        EXPECT_EQ(dlg->hasFont, c.wantFont);
        // Without the font bit the face name stays empty.
        EXPECT_EQ(dlg->faceName, c.wantFont ? u"Face" : u"");
        ASSERT_EQ(dlg->items.size(), 1u);
        EXPECT_EQ(dlg->items[0].text, button.wantText);
    }
}

// Each case must fail, and its error must name both the part that failed and the offset.
TEST(DialogTemplate, MalformedTemplates) {
    const ItemForm button{"button",  kxtest::Bytes().ordinal(0x80), kxtest::Bytes().sz(u"b"), {},
                          u"BUTTON", SzOrOrdinal::fromText(u"b")};
    const std::vector<uint8_t> good =
        oneItemTemplate(0x40, kxtest::Bytes().u16(0), kxtest::Bytes().u16(0), button).bytes();
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* wantInError;
    };
    std::vector<Case> cases;
    // Items start on a four-byte boundary: the header with title "T" and
    // face "Face" is 38 bytes, so two padding bytes come before the item.
    {
        std::vector<uint8_t> b = good;
        // With the padding gone the item starts at 38, which is not a multiple of four, so the
        // first item is rejected.
        b.erase(b.begin() + 38, b.begin() + 40); // drop the padding
        cases.push_back({"item not aligned", b, "item 1"});
    }
    {
        std::vector<uint8_t> b = good;
        // With no creation data the last word of the template is its size, so cutting two bytes
        // removes exactly that.
        b.resize(good.size() - 2); // creation data size missing
        cases.push_back({"no creation data size", b, "creation data size"});
    }
    {
        kxtest::Bytes t;
        // The little-endian bytes 01 00 FF FF open this template; the reader must recognise the
        // extended form and reject it by name.
        t.u32(0xFFFF0001).u32(0).u32(0).u16(0).u16(0).u16(0).u16(0).u16(0).u16(0).u16(0).u16(0);
        cases.push_back({"extended template", t.bytes(), "DLGTEMPLATEEX"});
    }
    {
        kxtest::Bytes t =
            oneItemTemplate(0x40, kxtest::Bytes().u16(0), kxtest::Bytes().u16(0), button);
        // Offset 8, right after the two style words, holds the item count; raising it to 2 leaves
        // the second item absent.
        t.patch16(8, 2); // two items, one present
        cases.push_back({"fewer items than counted", t.bytes(), "item 2"});
    }
    {
        kxtest::Bytes t;
        // Style, extended style and five zero words (count, x, y, cx, cy), then 0xFFFF announces a
        // menu ordinal whose value word never comes.
        t.u32(0).u32(0).u16(0).u16(0).u16(0).u16(0).u16(0).u16(0xFFFF); // menu ordinal cut off
        cases.push_back({"ordinal cut off", t.bytes(), "menu ordinal"});
    }
    {
        kxtest::Bytes t;
        // Count, position, size, menu and class are zero words; the title "AB" then ends without
        // its NUL.
        t.u32(0).u32(0).u16(0).u16(0).u16(0).u16(0).u16(0).u16(0).u16(0).u16('A').u16('B');
        cases.push_back({"title without NUL", t.bytes(), "title"});
    }
    {
        const ItemForm big{"creation data past end",
                           kxtest::Bytes().ordinal(0x80),
                           kxtest::Bytes().sz(u""),
                           {1, 2},
                           u"BUTTON",
                           {}};
        // Style 0 leaves out the font; the size word says two bytes of creation data, and dropping
        // the last byte leaves only one.
        std::vector<uint8_t> b =
            oneItemTemplate(0, kxtest::Bytes().u16(0), kxtest::Bytes().u16(0), big).bytes();
        b.pop_back();
        cases.push_back({"creation data past end", b, "creation data"});
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        // The index goes into the trace with the name, so a failing case can be found in the
        // vector.
        SCOPED_TRACE("case " + std::to_string(i) + ": " + cases[i].name);
        auto dlg = parseDialogTemplate(cases[i].bytes);
        ASSERT_FALSE(dlg.ok());
        EXPECT_NE(dlg.error().find(cases[i].wantInError), std::string::npos) << dlg.error();
        EXPECT_NE(dlg.error().find("at offset 0x"), std::string::npos) << dlg.error();
    }
}

} // namespace
} // namespace kx
