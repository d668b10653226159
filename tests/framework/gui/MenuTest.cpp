// Pop-up menus from trees through the scripted toolkit driver: sub-menus by path (keys made by
// concatenation), flags, checks and separators, the chosen item's tree index, and an empty
// context afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/gui/Menu.h"
#include "framework/gui/TreeStructure.h"
#include "tests/support/gui/ScriptedToolkitDriver.h"

namespace {

using namespace Halvern;

const std::string kSlash = "/";

// Items are added in the order of the texts, so a text's position is the tree index that the tests
// expect.
TreeStructure treeOf(const std::string& separators, const std::vector<std::string>& texts) {
    TreeStructure tree(separators, texts.size());
    for (const auto& text : texts)
        tree.addItem(text);
    return tree;
}

// In the outline, entries are joined by " | " and a sub-menu's entries stand in braces after its
// label. An item shows its label, `#` with its tree index, and then marks for its flags, such as
// `*` for checked.
struct MenuCase {
    const char* name;
    std::string separators;
    std::vector<std::string> items;
    int32_t current;
    std::string outline;
};

class MenuOutline : public ::testing::TestWithParam<MenuCase> {};

TEST_P(MenuOutline, BuildsTheMenuAsShown) {
    const MenuCase& c = GetParam();
    zorv::test::ScriptedToolkitDriver driver;
    Menu::MenuContext context(-1);
    const TreeStructure tree = treeOf(c.separators, c.items);
    // No answer is queued in the driver, which counts as dismissing the menu. A menu is shown even
    // for an empty tree, and afterwards the context must hold neither a root nor sub-menus.
    EXPECT_EQ(Menu::popup(context, nullptr, {3, 4}, tree, c.current), -1);  // dismissed
    ASSERT_EQ(driver.shownMenus.size(), 1u);
    EXPECT_EQ(driver.shownMenus[0].outline, c.outline);
    EXPECT_EQ(context.root, nullptr);
    EXPECT_TRUE(context.subMenus.empty());
}

// This byte opens a flag prefix, and only as the very first character of a text; after a space or
// a letter it is ordinary label text.
const std::string kFlag = "\x01";

// "A/B/x" stores its inner sub-menu under the joined path "AB". "AB/y" looks up the same key, so y
// joins x inside A's sub-menu B instead of opening a new one. "Group/" has an empty last part: it
// adds no entry but uses up index 0, so z is 1. In the flags case, a prefix without a closing
// space leaves an empty label, "#2*".
INSTANTIATE_TEST_SUITE_P(
    Menu, MenuOutline,
    ::testing::Values(
        MenuCase{"Empty", kSlash, {}, -1, ""},
        MenuCase{"NoSeparatorsNoSubMenus", "", {"A/b", "c"}, -1, "A/b#0 | c#1"},
        MenuCase{"GroupSharesOneSubMenu", kSlash, {"first", "Group/a", "Group/b", "last"}, -1,
                 "first#0 | Group{a#1 | b#2} | last#3"},
        MenuCase{"ConcatenatedKeysShare", kSlash, {"A/B/x", "AB/y"}, -1, "A{B{x#0 | y#1}}"},
        MenuCase{"EmptyLabelMakesOnlyTheSubMenu", kSlash, {"Group/", "z"}, -1, "Group{} | z#1"},
        MenuCase{"CurrentIsChecked", kSlash, {"a", "b"}, 1, "a#0 | b#1*"},
        MenuCase{"Flags", kSlash,
                 {kFlag + "- ", kFlag + "!* both", kFlag + "*", kFlag + "T Title", " \x01* spaced", "x" + kFlag + "*"},
                 -1, "--- | both#1!* | #2* | Title#3T |  \x01* spaced#4 | x\x01*#5"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Menu, ChoosingInASubMenuAnswersTheTreeIndex) {
    zorv::test::ScriptedToolkitDriver driver;
    Menu::MenuContext context(12);
    const TreeStructure tree = treeOf(kSlash, {"top", "Group/a", "Group/b"});
    // An answer is the path of entry positions, one per menu level. Entry 1 is Group and entry 1
    // inside it is b, whose tree index is 2. The same context then serves a second pop-up.
    driver.menuAnswers.push_back({1, 1});  // Group, then b
    EXPECT_EQ(Menu::popup(context, nullptr, {0, 0}, tree, -1), 2);
    driver.menuAnswers.push_back({0});
    EXPECT_EQ(Menu::popup(context, nullptr, {0, 0}, tree, -1), 0);
}

TEST(Menu, MenusCarryTheContextsColumnsAndStyle) {
    struct Probe final : zorv::gui::ToolkitDriver {
        uint64_t getMilliseconds() override { return 0; }
        void startTimer(zorv::gui::CVSTGUITimer*, uint32_t) override {}
        void stopTimer(zorv::gui::CVSTGUITimer*) override {}
        std::string getClipboardText() override { return {}; }
        void setClipboardText(const std::string&) override {}
        void setCursor(zorv::gui::CFrame*, zorv::gui::CCursorType) override {}
        // The values are read during the call, while the menus exist; after the pop-up the context
        // no longer holds them. The empty result means that nothing was chosen.
        std::vector<int32_t> popupMenu(zorv::gui::COptionMenu& menu, zorv::gui::CFrame*, const zorv::gui::CPoint&) override {
            columns = menu.getNbItemsPerColumn();
            style = menu.getStyle();
            subColumns = menu.getEntry(0)->getSubmenu()->getNbItemsPerColumn();
            return {};
        }
        std::vector<std::string> runFileSelector(const zorv::gui::CNewFileSelector&) override { return {}; }
        int32_t columns = 0, style = 0, subColumns = 0;
    } probe;
    zorv::gui::setToolkitDriver(&probe);
    Menu::MenuContext context(7);
    Menu::popup(context, nullptr, {0, 0}, treeOf(kSlash, {"G/a"}), -1);
    // The driver is a local object, so it has to be unset before it goes out of scope.
    zorv::gui::setToolkitDriver(nullptr);
    EXPECT_EQ(probe.columns, 7);
    EXPECT_EQ(probe.subColumns, 7);
    EXPECT_EQ(probe.style, 0x401);
}

TEST(Menu, ParseItemFlagsNeedsAPopUpInProgress) {
    Menu::MenuContext context;
    const std::string text = std::string(Menu::kCheckedItemPrefix) + "label";
    const char* at = text.c_str();
    // Without a root menu in the context, the text is left unparsed: no flags, and the pointer
    // stays where it was.
    EXPECT_EQ(Menu::parseItemFlags(context, at), 0u);
    EXPECT_EQ(at, text.c_str());

    Menu::CrossPlatformMenu root(-1);
    context.root = &root;
    // With a root set, the call returns the flags and moves the pointer past the prefix, up to the
    // label.
    EXPECT_EQ(Menu::parseItemFlags(context, at), 4u);
    EXPECT_STREQ(at, "label");
    // The three known letters add up to 1 + 8 + 2 = 11, the unknown one adds nothing, and the
    // pointer stops at the end of the string.
    const std::string odd = "\x01!x-T";  // no space: the prefix runs to the end; 'x' skipped
    at = odd.c_str();
    EXPECT_EQ(Menu::parseItemFlags(context, at), 1u | 8u | 2u);
    EXPECT_STREQ(at, "");
    // The root menu was declared after the context and is destroyed first, so the context must not
    // keep pointing to it.
    context.root = nullptr;
}

} // namespace
