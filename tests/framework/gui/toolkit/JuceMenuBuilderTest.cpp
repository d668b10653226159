// The JUCE menus that show option menus: every level of nesting, ids back to index paths, a
// column break after every "items per column" entries, check marks by the style word, a menu
// placed inside itself, and the golden picture of a three-level menu built from a tree.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/gui/Menu.h"
#include "framework/gui/TreeStructure.h"
#include "framework/gui/toolkit/COptionMenu.h"
#include "framework/gui/toolkit/JuceMenuBuilder.h"
#include "framework/gui/toolkit/ToolkitDriver.h"
#include "tests/framework/gui/toolkit/GuiTestSupport.h"

namespace {

using zorv::gui::COptionMenu;
using zorv::gui::JuceMenu;

// A JUCE menu as text: entries " | "-separated; an entry is its text, "#<path>" for an item
// (its id's index path, dots between levels), "*" when ticked, "!" when disabled; "---" a
// separator; "||" after an entry that ends a column; a sub-menu is its text and its entries in
// braces.
std::string outline(const juce::PopupMenu& menu, const JuceMenu& built) {
    std::string out;
    juce::PopupMenu::MenuItemIterator it(menu);
    while (it.next()) {
        const juce::PopupMenu::Item& item = it.getItem();
        if (!out.empty())
            out += " | ";
        if (item.isSeparator) {
            out += "---";
            continue;
        }
        out += item.text.toStdString();
        if (item.subMenu != nullptr) {
            out += "{" + outline(*item.subMenu, built) + "}";
        } else {
            out += "#";
            const std::vector<int32_t> path = built.pathOf(item.itemID);
            for (size_t i = 0; i < path.size(); ++i)
                out += (i > 0 ? "." : "") + std::to_string(path[i]);
        }
        if (item.isTicked)
            out += "*";
        if (!item.isEnabled)
            out += "!";
        if (item.shouldBreakAfter)
            out += " ||";
    }
    return out;
}

// A menu with `count` entries "e0", "e1", ... whose entry `checked` carries a check mark.
COptionMenu* flatMenu(int32_t count, int32_t style, int32_t checked) {
    auto* menu = new COptionMenu({}, nullptr, -1, style);
    for (int32_t i = 0; i < count; ++i)
        menu->addEntry("e" + std::to_string(i), -1, i == checked ? zorv::gui::CMenuItem::kChecked : 0);
    return menu;
}

TEST(JuceMenuBuilder, ShowsEveryLevelOfNestingAndMapsIdsBackToPaths) {
    // Four levels: top > A > B > C > leaf.
    auto* top = new COptionMenu();
    COptionMenu* parent = top;
    for (const char* name : {"A", "B", "C"}) {
        auto* sub = new COptionMenu();
        parent->addEntry("x" + std::string(name));
        parent->addEntry(sub, name);
        sub->forget();
        parent = sub;
    }
    parent->addEntry("leaf");
    const JuceMenu built = zorv::gui::buildJuceMenu(*top);
    EXPECT_EQ(outline(built.menu, built), "xA#0 | A{xB#1.0 | B{xC#1.1.0 | C{leaf#1.1.1.0}}}");
    EXPECT_EQ(built.paths.size(), 4u);
    EXPECT_TRUE(built.pathOf(0).empty());
    EXPECT_TRUE(built.pathOf(5).empty());
    // The deepest path chooses the deepest entry.
    ASSERT_TRUE(top->choose(built.pathOf(4)));
    int32_t index = -1;
    EXPECT_EQ(top->getLastItemMenu(index), parent);
    EXPECT_EQ(index, 0);
    top->forget();
}

struct ColumnCase {
    const char* name;
    int32_t count;
    int32_t perColumn;
    std::string outline;
};

class JuceMenuColumns : public ::testing::TestWithParam<ColumnCase> {};

TEST_P(JuceMenuColumns, BreaksAfterEveryItemsPerColumn) {
    COptionMenu* menu = flatMenu(GetParam().count, zorv::gui::kMultipleCheckStyle, -1);
    menu->setNbItemsPerColumn(GetParam().perColumn);
    const JuceMenu built = zorv::gui::buildJuceMenu(*menu);
    EXPECT_EQ(outline(built.menu, built), GetParam().outline);
    menu->forget();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JuceMenuColumns,
    ::testing::Values(ColumnCase{"Unset", 3, -1, "e0#0 | e1#1 | e2#2"},
                      ColumnCase{"TwoOfFive", 5, 2, "e0#0 | e1#1 || | e2#2 | e3#3 || | e4#4"},
                      // No empty column after the last entry.
                      ColumnCase{"ExactFit", 4, 2, "e0#0 | e1#1 || | e2#2 | e3#3"},
                      ColumnCase{"MoreThanEntries", 2, 5, "e0#0 | e1#1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JuceMenuBuilder, SubMenusKeepTheirOwnItemsPerColumn) {
    auto* top = new COptionMenu();
    COptionMenu* sub = flatMenu(3, zorv::gui::kMultipleCheckStyle, -1);
    sub->setNbItemsPerColumn(1);
    top->addEntry(sub, "S");
    top->addEntry("t");
    sub->forget();
    const JuceMenu built = zorv::gui::buildJuceMenu(*top);
    EXPECT_EQ(outline(built.menu, built), "S{e0#0.0 || | e1#0.1 || | e2#0.2} | t#1");
    top->forget();
}

struct CheckCase {
    const char* name;
    int32_t style;
    float value;
    std::string outline;
};

class JuceMenuChecks : public ::testing::TestWithParam<CheckCase> {};

TEST_P(JuceMenuChecks, FollowTheStyleWord) {
    // Entry 0 carries its own check mark; the menu's value names entry 2.
    COptionMenu* menu = flatMenu(3, GetParam().style, 0);
    menu->setValue(GetParam().value);
    const JuceMenu built = zorv::gui::buildJuceMenu(*menu);
    EXPECT_EQ(outline(built.menu, built), GetParam().outline);
    menu->forget();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JuceMenuChecks,
    ::testing::Values(CheckCase{"EntriesOwnMarks", zorv::gui::kMultipleCheckStyle, 2.0f, "e0#0* | e1#1 | e2#2"},
                      CheckCase{"CurrentValue", zorv::gui::kCheckStyle, 2.0f, "e0#0 | e1#1 | e2#2*"},
                      CheckCase{"NoCheckStyle", 0, 2.0f, "e0#0 | e1#1 | e2#2"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JuceMenuBuilder, AMenuInsideItselfIsShownOnceAsADisabledEntry) {
    auto* menu = new COptionMenu();
    menu->addEntry("a");
    menu->addEntry(menu, "Self");
    const JuceMenu built = zorv::gui::buildJuceMenu(*menu);
    EXPECT_EQ(outline(built.menu, built), "a#0 | Self#1!");
    // The entry holds a reference of the menu: take the entry out before the last release.
    menu->removeEntry(1);
    menu->forget();
}

// ---- the golden picture ------------------------------------------------------------------------

// The look of the picture: JUCE's default look with DejaVu Sans as the menu font, so the picture
// does not depend on the system's choice of font.
class MenuLook : public juce::LookAndFeel_V4 {
public:
    MenuLook() {
        const auto bytes = zorv::test::readFileBytes(zorv::test::kDejaVuSansPath);
        typeface = juce::Typeface::createSystemTypefaceFor(bytes.data(), bytes.size());
    }
    juce::Font getPopupMenuFont() override { return juce::Font(typeface).withHeight(15.0f); }
    bool valid() const { return typeface != nullptr; }

private:
    juce::Typeface::Ptr typeface;
};

// Draws a JUCE menu cascaded open: each level with the look's background and item sizes, its
// columns side by side at the column breaks, and the level's first sub-menu entry highlighted
// with its sub-menu drawn beside it at the entry's height, down to the last level.
class CascadePainter {
public:
    explicit CascadePainter(MenuLook& look) : look(look) {}

    juce::Image paint(const juce::PopupMenu& menu) {
        levels.clear();
        place(menu, 0, 0);
        juce::Rectangle<int> all;
        for (const Level& level : levels)
            all = all.getUnion(level.bounds);
        juce::Image image(juce::Image::ARGB, all.getRight() + 1, all.getBottom() + 1, true);
        juce::Graphics g(image);
        g.fillAll(juce::Colours::white);
        for (const Level& level : levels) {
            juce::Graphics::ScopedSaveState saved(g);
            g.setOrigin(level.bounds.getPosition());
            // The look fills its whole clip region as the background.
            g.reduceClipRegion(level.bounds.withZeroOrigin());
            look.drawPopupMenuBackground(g, level.bounds.getWidth(), level.bounds.getHeight());
            for (const Entry& entry : level.entries) {
                const juce::PopupMenu::Item& item = *entry.item;
                look.drawPopupMenuItem(g, entry.area, item.isSeparator, item.isEnabled, entry.open, item.isTicked,
                                       item.subMenu != nullptr, item.text, item.shortcutKeyDescription, nullptr,
                                       nullptr);
            }
        }
        return image;
    }

private:
    struct Entry {
        const juce::PopupMenu::Item* item;
        juce::Rectangle<int> area;
        bool open;
    };
    struct Level {
        juce::Rectangle<int> bounds;
        std::vector<Entry> entries;
    };

    void place(const juce::PopupMenu& menu, int x, int y) {
        const size_t self = levels.size();
        levels.push_back({});
        std::vector<Entry> entries;
        int columnX = 0, rowY = 0, columnWidth = 0, height = 0;
        size_t columnStart = 0;
        const juce::PopupMenu* opened = nullptr;
        int openedY = 0;
        juce::PopupMenu::MenuItemIterator it(menu);
        auto endColumn = [&] {
            for (size_t i = columnStart; i < entries.size(); ++i)
                entries[i].area.setWidth(columnWidth);
            columnX += columnWidth;
            columnWidth = 0;
            rowY = 0;
            columnStart = entries.size();
        };
        while (it.next()) {
            const juce::PopupMenu::Item& item = it.getItem();
            int width = 0, itemHeight = 0;
            look.getIdealPopupMenuItemSize(item.text, item.isSeparator, 0, width, itemHeight);
            const bool open = opened == nullptr && item.subMenu != nullptr;
            if (open) {
                opened = item.subMenu.get();
                openedY = rowY;
            }
            entries.push_back({&item, {columnX, rowY, 0, itemHeight}, open});
            columnWidth = std::max(columnWidth, width + 8);
            rowY += itemHeight;
            height = std::max(height, rowY);
            if (item.shouldBreakAfter)
                endColumn();
        }
        endColumn();
        levels[self].bounds = {x, y, std::max(columnX, 20), std::max(height, 8)};
        levels[self].entries = std::move(entries);
        if (opened != nullptr)
            place(*opened, x + levels[self].bounds.getWidth() + 2, y + openedY);
    }

    MenuLook& look;
    std::vector<Level> levels;
};

// A driver that paints the menu it is asked to show, then dismisses it.
class PaintingDriver final : public zorv::gui::ToolkitDriver {
public:
    explicit PaintingDriver(MenuLook& look) : painter(look) {}
    uint64_t getMilliseconds() override { return 0; }
    void startTimer(zorv::gui::CVSTGUITimer*, uint32_t) override {}
    void stopTimer(zorv::gui::CVSTGUITimer*) override {}
    std::string getClipboardText() override { return {}; }
    void setClipboardText(const std::string&) override {}
    void setCursor(zorv::gui::CFrame*, zorv::gui::CCursorType) override {}
    std::vector<int32_t> popupMenu(COptionMenu& menu, zorv::gui::CFrame*, const zorv::gui::CPoint&) override {
        picture = painter.paint(zorv::gui::buildJuceMenu(menu).menu);
        return {};
    }
    std::vector<std::string> runFileSelector(const zorv::gui::CNewFileSelector&) override { return {}; }

    juce::Image picture;

private:
    CascadePainter painter;
};

TEST(JuceMenuBuilder, GoldenThreeLevelMenu) {
    MenuLook look;
    if (!look.valid())
        GTEST_SKIP() << "DejaVu Sans is not installed";
    PaintingDriver driver(look);
    zorv::gui::setToolkitDriver(&driver);
    const std::string separators = "/";  // the tree reads the caller's string
    Halvern::TreeStructure tree(separators, 9);
    for (const char* text : {"Init", "Bass/Mono/Sub", "Bass/Mono/Reese", "Bass/Poly/Stab", "Bass/Acid",
                             "Lead/Saw", "Pad/Warm/Strings", "Pad/Warm/Choir", "Keys"})
        tree.addItem(text);
    Halvern::Menu::MenuContext context(2);
    // "Bass/Mono/Reese" is the current item: checked in the third level.
    Halvern::Menu::popup(context, nullptr, {0, 0}, tree, 2);
    zorv::gui::setToolkitDriver(nullptr);
    ASSERT_TRUE(driver.picture.isValid());
    EXPECT_TRUE(zorv::test::goldens().matches(driver.picture, "menu-three-levels"));
}

} // namespace
