// Option menus and file dialogs through the scripted driver: entries with their flags, tags,
// checks and sub-menus, the choice found through getLastItemMenu, dismissal; the file
// selector's request as the driver sees it and its answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/gui/toolkit/CFrame.h"
#include "framework/gui/toolkit/CNewFileSelector.h"
#include "framework/gui/toolkit/COptionMenu.h"
#include "tests/support/gui/ScriptedToolkitDriver.h"

namespace {

using namespace zorv::gui;
using zorv::test::ScriptedToolkitDriver;

// root: "a" (tag 0), separator, "Group" -> {"b" (tag 2), "c" disabled (tag 3)}, title "T", "d" checked (tag 5)
SharedPointer<COptionMenu> buildMenu() {
    auto root = makeOwned<COptionMenu>(CRect(), nullptr, -1, 0x401);
    root->setNbItemsPerColumn(12);
    root->addEntry("a")->setTag(0);
    root->addSeparator();
    // The entry takes its own reference to the sub-menu, so the forget() below gives up the one
    // from new and leaves the root's entry as owner. Calling forget() before addEntry would
    // destroy the menu too early.
    auto* group = new COptionMenu();
    group->addEntry("b")->setTag(2);
    group->addEntry("c", -1, CMenuItem::kDisabled)->setTag(3);
    root->addEntry(group, "Group");
    group->forget();
    root->addEntry("T", -1, CMenuItem::kTitle);
    CMenuItem* d = root->addEntry("d");
    // The tag differs from the entry's place on purpose: "d" is entry 4 with tag 5, so a test that
    // mixed up index and tag would fail.
    d->setTag(5);
    d->setChecked(true);
    return root;
}

// The tag of the chosen entry, walking getLastItemMenu until a menu answers itself.
int32_t chosenTag(COptionMenu* root) {
    // For the path {2, 0} the root answers the group with index 0, which gives tag 2. The group
    // then answers itself and the loop ends. For {0} the root answers itself at once and one round
    // is enough.
    int32_t result = -1;
    COptionMenu* menu = root;
    for (;;) {
        int32_t index = -1;
        // Null means that nothing was chosen, and index then names no entry, so the check has to
        // come before getEntry(index).
        COptionMenu* next = menu->getLastItemMenu(index);
        if (next == nullptr)
            return -1;
        result = next->getEntry(index)->getTag();
        if (next == menu)
            return result;
        menu = next;
    }
}

TEST(OptionMenu, EntriesCarryFlagsTagsChecksAndSubMenus) {
    auto menu = buildMenu();
    ASSERT_EQ(menu->getNbEntries(), 5);
    EXPECT_EQ(menu->getStyle(), 0x401);
    EXPECT_EQ(menu->getNbItemsPerColumn(), 12);
    EXPECT_TRUE(menu->getEntry(1)->isSeparator());
    // The raw flag values are pinned as numbers here: 8 for a separator, 1 for a disabled entry
    // and 4 for a checked one.
    EXPECT_EQ(menu->getEntry(1)->getFlags(), 8);
    EXPECT_EQ(menu->getEntry(2)->getSubmenu()->getNbEntries(), 2);
    EXPECT_FALSE(menu->getEntry(2)->getSubmenu()->getEntry(1)->isEnabled());
    EXPECT_EQ(menu->getEntry(2)->getSubmenu()->getEntry(1)->getFlags(), 1);
    EXPECT_TRUE(menu->getEntry(3)->isTitle());
    EXPECT_EQ(menu->getEntry(4)->getFlags(), 4);
    menu->getEntry(4)->setChecked(false);
    EXPECT_FALSE(menu->getEntry(4)->isChecked());
    // The five entries have places 0 to 4, so 5 is the first place past the end and gives null.
    EXPECT_EQ(menu->getEntry(5), nullptr);
    // A place of 0 inserts in front, while the -1 used in buildMenu appends.
    menu->addEntry("first", 0);
    EXPECT_EQ(menu->getEntry(0)->getTitle(), "first");
    EXPECT_TRUE(menu->removeEntry(0));
    EXPECT_FALSE(menu->removeEntry(9));
}

TEST(OptionMenu, PopupAnswersTheChoiceThroughTheInnermostMenu) {
    ScriptedToolkitDriver driver;
    auto menu = buildMenu();
    struct Case {
        std::vector<int32_t> path;
        bool chosen;
        int32_t tag;
    };
    // All cases run on the same menu, so a refused answer must also wipe the choice before it: {4}
    // leaves tag 5, and the dismissal after it has to give -1.
    const Case cases[] = {
        {{2, 0}, true, 2},   // "b" in the sub-menu: its tag, not its place
        {{0}, true, 0},      {{4}, true, 5},
        {{}, false, -1},     // dismissed (Escape)
        {{2, 1}, false, -1}, // disabled
        {{1}, false, -1},    // separator
        {{3}, false, -1},    // title
        {{2}, false, -1},    // a sub-menu entry itself
        {{9}, false, -1},
    };
    for (const auto& c : cases) {
        driver.menuAnswers.push_back(c.path);
        EXPECT_EQ(menu->popup(nullptr, CPoint(30, 40)), c.chosen) << c.path.size();
        EXPECT_EQ(chosenTag(menu.get()), c.tag) << (c.path.empty() ? -1 : c.path[0]);
    }
    // Refused and dismissed answers count too: every popup call reached the driver once, whatever
    // came back.
    ASSERT_EQ(driver.shownMenus.size(), std::size(cases));
    EXPECT_EQ(driver.shownMenus[0].menu, menu.get());
    EXPECT_EQ(driver.shownMenus[0].titles, (std::vector<std::string>{"a", "", "Group", "T", "d"}));
    EXPECT_EQ(driver.shownMenus[0].where, CPoint(30, 40));
    // Starts at 0 so that the -1 expected below can only come from the call. The last case, {9},
    // was refused, so no choice is left.
    int32_t index = 0;
    menu->getLastItemMenu(index);
    EXPECT_EQ(index, -1);
}

TEST(FileSelector, TheRequestReachesTheDriverAndItsAnswerComesBack) {
    ScriptedToolkitDriver driver;
    // Styles 0, 1 and 2 are the accepted range; the values just outside it on both sides give
    // null.
    EXPECT_EQ(CNewFileSelector::create(nullptr, 3), nullptr);
    EXPECT_EQ(CNewFileSelector::create(nullptr, -1), nullptr);
    for (int32_t style : {0, 1, 2}) {
        SharedPointer<CNewFileSelector> selector(CNewFileSelector::create(nullptr, style), true);
        ASSERT_TRUE(selector);
        selector->setTitle("Pick one");
        selector->setInitialDirectory("/data/presets");
        selector->setDefaultSaveName("mine.json");
        selector->setDefaultExtension(CFileExtension("Presets", "json", "application/json"));
        selector->addFileExtension(CFileExtension("Text", "txt"));
        // The driver offers two paths in each round. Style 0 keeps both, and the other styles keep
        // just the first.
        selector->setAllowMultiFileSelection(style == 0);
        driver.fileAnswers.push_back({"/data/presets/a.json", "/data/presets/b.json"});
        EXPECT_TRUE(selector->runModal());
        EXPECT_EQ(selector->getNumSelectedFiles(), style == 0 ? 2u : 1u) << "single selection keeps one";
        EXPECT_STREQ(selector->getSelectedFile(0), "/data/presets/a.json");
        EXPECT_EQ(selector->getSelectedFile(5), nullptr);
        const auto& shown = driver.shownDialogs.back();
        EXPECT_EQ(shown.style, style);
        EXPECT_EQ(shown.title, "Pick one");
        EXPECT_EQ(shown.initialDirectory, "/data/presets");
        EXPECT_EQ(shown.defaultSaveName, "mine.json");
        // The default extension is reported apart from the added ones, so "json" does not appear
        // in the list checked next.
        EXPECT_EQ(shown.defaultExtension, "json");
        EXPECT_EQ(shown.extensions, (std::vector<std::string>{"txt"}));
        EXPECT_EQ(shown.multiple, style == 0);
        // No second answer was queued, and the driver treats that as a cancel. The files of the
        // first run must be gone afterwards.
        EXPECT_FALSE(selector->runModal()) << "cancelled";
        EXPECT_EQ(selector->getNumSelectedFiles(), 0u);
    }
}

} // namespace
