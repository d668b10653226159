// The drop-down item: the nearest entry for a value, "current" out of range, the menu through
// the scripted toolkit driver (a new entry, the same entry, nothing chosen), the button masks,
// entries from a description (bad labels and values included) and the drawn prefix.
#include <gtest/gtest.h>

#include <picojson.h>

#include <string>

#include "engine/gui/panels/CustomDropDownMenu.h"
#include "framework/gui/toolkit/CFrame.h"
#include "tests/engine/gui/panels/PanelFixture.h"
#include "tests/support/gui/ScriptedToolkitDriver.h"

namespace {

using namespace zorv::gui;
using Halvern::CustomDropDownMenu;

// Drives drop-down items from both sides: scripts run through js() create them and set their
// properties, while native() reaches the C++ object behind the same script variable.
// makeThreeEntries builds an item whose callbacks append to a script array, so a test can check
// which callbacks ran and in what order. fromDescription builds an item from JSON text instead.
// Where a click should open the menu, the answer is queued in the toolkit driver beforehand,
// because the click uses it at once.
class DropDown : public zorv::test::PanelFixture {
protected:
    // A drop-down "d" on parameter 4 with the entries a = 0, b = 0.5, c = 1 and a log of its
    // menu callbacks.
    void makeThreeEntries() {
        js("var d = new DropDown('Drop', 4); window.addView(d); var log = [];"
           "d.addEntry('a', 0); d.addEntry('b', 0.5); d.addEntry('c', 1);"
           "d.whenShowing = function () { log.push('showing'); };"
           "d.onMenuClosed = function () { log.push('closed'); };"
           "d.whenChanged = function (v) { log.push('changed ' + v); };"
           "d.whenClick = function () { log.push('click'); };");
    }
    // picojson::parse returns an error text, so an empty result means the JSON was read. The view
    // that init() returns goes to the root, and the test does not delete the item itself. The tag
    // -1 binds it to no parameter.
    CustomDropDownMenu* fromDescription(const std::string& text) {
        picojson::value json;
        EXPECT_TRUE(picojson::parse(json, text).empty()) << text;
        auto* menu = new CustomDropDownMenu("Described", -1);
        root->addView(menu->init(json, "", "Described", root));
        return menu;
    }
};

TEST_F(DropDown, AValueSelectsTheNearestEntryAndTheLowerOnATie) {
    makeThreeEntries();
    js("d.value = 0.3;");
    EXPECT_EQ(js("d.current + ' ' + d.text"), "1 b");
    js("d.value = 0.25;");
    EXPECT_EQ(js("d.current + ' ' + d.text"), "0 a");
    js("d.value = 7;");
    EXPECT_EQ(js("d.current + ' ' + d.currentValue"), "2 1");
}

TEST_F(DropDown, CurrentOutOfRangeIsStoredWithoutShowingAnything) {
    makeThreeEntries();
    js("d.current = 1;");
    EXPECT_EQ(js("d.text"), "b");
    js("d.current = 5;");
    // The script expression is evaluated from left to right, so numEntries is read after
    // currentValue has already put a key 5 into the values map. It is still 3, so that key does
    // not count as an entry.
    EXPECT_EQ(js("d.current + ' ' + d.text + ' ' + d.currentValue + ' ' + d.numEntries"), "5 b 0 3");
    EXPECT_EQ(native<CustomDropDownMenu>("d")->values.count(5), 1u) << "reading the value stored one";
    js("d.value = 0.9;");
    EXPECT_EQ(js("d.current + ' ' + d.text"), "2 c") << "index 5 holds no entry, so it is never shown";
    js("d.current = -1;");
    EXPECT_EQ(js("d.currentValue"), "0");
    EXPECT_EQ(js("d.getEntry(-1) + '|' + d.getEntry(3) + '|' + d.getEntry(2)"), "||c");
}

TEST_F(DropDown, TheMenuSetsAnotherEntryAndTellsTheListenerOnce) {
    zorv::test::ScriptedToolkitDriver driver;
    makeThreeEntries();
    js("d.menuButton = 2; d.current = 0;");
    // Each queued answer stands for one menu: {2} picks entry c, and {} further down closes the
    // menu without a choice. In the outline the star marks the current entry.
    driver.menuAnswers.push_back({2});
    js("d.click();");
    ASSERT_EQ(driver.shownMenus.size(), 1u);
    EXPECT_EQ(driver.shownMenus[0].outline, "a#0* | b#1 | c#2");
    EXPECT_EQ(js("d.current + ' ' + d.text + ' ' + d.value"), "2 c 1");
    EXPECT_EQ(listener.changes, 1);
    EXPECT_EQ(listener.lastTag, 4);
    // A real change ends in whenChanged with the new value and leaves onMenuClosed uncalled;
    // choosing the current entry again does the reverse. The listener stays at one change through
    // both later clicks.
    EXPECT_EQ(js("log.join(',')"), "showing,changed 1");

    js("log = [];");
    driver.menuAnswers.push_back({2});
    js("d.click();");
    EXPECT_EQ(js("log.join(',')"), "showing,closed") << "the same entry again";
    driver.menuAnswers.push_back({});
    js("log = []; d.click();");
    EXPECT_EQ(js("log.join(',')"), "showing") << "nothing chosen";
    EXPECT_EQ(listener.changes, 1);
}

TEST_F(DropDown, TheButtonMasksChooseMenuEditorOrNothing) {
    zorv::test::ScriptedToolkitDriver driver;
    // The text field opens over a frame, so the root is put in one before the click that edits.
    auto frame = makeOwned<CFrame>(CRect(0, 0, 300, 200), nullptr);
    frame->addView(root);
    makeThreeEntries();
    js("d.click();");
    EXPECT_EQ(js("log.join(',')"), "closed") << "both masks 0";
    // Mask value 2 covers the left button.
    js("log = []; d.editButton = 2; d.click();");
    EXPECT_EQ(js("log.join(',')"), "click");
    EXPECT_TRUE(driver.shownMenus.empty());
    EXPECT_NE(native<CustomDropDownMenu>("d")->getEditor(), nullptr) << "a left click edits";
    js("log = []; d.menuButton = 2; d.rightClick();");
    EXPECT_EQ(js("log.join(',')"), "closed") << "the right button is in neither mask";
    frame->setFocusView(nullptr);  // closes the field before its frame goes
    frame->removeView(root, false);
}

TEST_F(DropDown, EntriesFromADescription) {
    CustomDropDownMenu* two = fromDescription(R"({"labels": ["Low", "High"], "values": [0, 1]})");
    ASSERT_EQ(two->getNumEntries(), 2);
    EXPECT_EQ(two->getEntry(0) + "," + two->getEntry(1), "Low,High");
    EXPECT_EQ(two->values.at(0), 0.0f);
    EXPECT_EQ(two->values.at(1), 1.0f);

    // Values pair with labels by position in the description, not by entry index. Entry 1 is "c"
    // from position 2, so it meets "x" and becomes 0; the 0.5 belongs to the skipped label 5.
    CustomDropDownMenu* odd =
        fromDescription(R"({"labels": ["a", 5, "c", "d", ""], "values": [0.25, 0.5, "x"]})");
    ASSERT_EQ(odd->getNumEntries(), 3) << "the number label and the empty one make no entry";
    EXPECT_EQ(odd->getEntry(1) + odd->getEntry(2), "cd");
    EXPECT_EQ(odd->values.at(0), 0.25f);
    EXPECT_EQ(odd->values.at(1), 0.0f) << "a value that is no number";
    EXPECT_EQ(odd->values.at(2), 0.0f) << "a missing value";

    EXPECT_EQ(fromDescription(R"({"labels": ["a"]})")->getNumEntries(), 0) << "labels without values";
    EXPECT_EQ(fromDescription(R"({"labels": "a", "values": [1]})")->getNumEntries(), 0);
}

TEST_F(DropDown, PrefixFlagsAndTextBoxMembers) {
    js("var d = new DropDown('Prefixed', -1); window.addView(d); d.prefix = 'Mode: ';"
       "d.addEntry('\\u0001* Sine', 0); d.addEntry('Saw', 1); d.addEntry('', 2);");
    EXPECT_EQ(js("d.numEntries"), "2") << "an empty text is no entry";
    js("d.current = 0;");
    EXPECT_EQ(js("d.text"), "Sine") << "current shows the label without its flags";
    js("d.value = 0.1;");
    EXPECT_EQ(js("d.text"), "\x01* Sine") << "a value shows the stored text";
    auto* menu = native<CustomDropDownMenu>("d");
    std::string shown = "Saw";
    // adjustText changes the string it is given, in place.
    menu->adjustText(shown);
    EXPECT_EQ(shown, "Mode: Saw");
    js("d.value = 1;");
    EXPECT_EQ(menu->getVariantName(), std::string(Halvern::VARIANT_NONE)) << "never a selected look";
    js("d.separators = '/'; d.numItemsPerColumn = 4; d.text = 'typed';");
    EXPECT_EQ(js("d.separators + ' ' + d.numItemsPerColumn + ' ' + d.text"), "/ 4 typed");
    EXPECT_EQ(js("(d instanceof TextBox) + ' ' + typeof d.editText"), "true function");
    // Clearing removes the entries but leaves current at 1, where value = 1 put it, and the typed
    // text as it was.
    js("d.clearEntries();");
    EXPECT_EQ(js("d.numEntries + ' ' + d.current + ' ' + d.text"), "0 1 typed");
    EXPECT_EQ(errorOf("d.currentValue = 2"), "TypeError: Property does not have getter or setter.");
}

} // namespace
