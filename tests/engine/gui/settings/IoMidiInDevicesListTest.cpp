// The MIDI input box: the chosen name, the menu of the host's inputs with the stored one
// checked, the integer sent on a choice, the "Select Midi device" cases, a name with a
// backslash as a sub-menu path, names of other types, and the presses that open nothing.
#include <gtest/gtest.h>

#include "tests/engine/gui/settings/SettingsPanelFixture.h"

namespace {

using namespace zorv::gui;

class MidiInputs : public zorv::test::SettingsPanelFixture {
protected:
    Dvk::IoMidiInDevicesList* open(const std::string& settings, const std::string& names) {
        hostSettings(settings);
        hostMidi(names);
        openPanel();
        return child<Dvk::IoMidiInDevicesList>();
    }
};

TEST_F(MidiInputs, TheStoredInputIsShownCheckedAndAChoiceSendsItsPosition) {
    Dvk::IoMidiInDevicesList* list = open(R"({"internalMidiIn": 1, "sampleRate": 44100})", R"(["A", "B"])");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->getText(), "B");
    dvk.clear();
    driver.menuAnswers.push_back({0});
    click(kBoxLeft + 5, kMidiY);
    EXPECT_EQ(lastMenu(), "A#0 | B#1*");
    EXPECT_EQ(list->getText(), "A");
    EXPECT_EQ(dvk.log(), "dvk1 dvk5") << "the list is asked again at the click";
    const picojson::value sent = lastSent();
    EXPECT_TRUE(sent.get("internalMidiIn").is<int64_t>());
    EXPECT_EQ(sent.get("internalMidiIn").get<int64_t>(), 0);
    EXPECT_EQ(sent.get("sampleRate").get<int64_t>(), 44100) << "the other keys unchanged";
}

TEST_F(MidiInputs, StoredPositionsThatNameNoInputAskForOne) {
    struct Row {
        const char* settings;
        const char* names;
        const char* menu;
    };
    for (const Row& row : {Row{R"({"internalMidiIn": 5})", R"(["A"])", "A#0"},
                           Row{R"({"internalMidiIn": 1.0})", R"(["A", "B"])", "A#0 | B#1"},
                           Row{R"({"internalMidiIn": -1})", R"(["A"])", "A#0"},
                           Row{R"({"internalMidiIn": 1})", R"(["A", 7, "C"])", "A#0 | C#1"},
                           Row{R"({"internalMidiIn": 0})", "[]", ""}}) {
        Dvk::IoMidiInDevicesList* list = open(row.settings, row.names);
        ASSERT_NE(list, nullptr) << row.settings;
        EXPECT_EQ(list->getText(), "Select Midi device") << row.settings << " " << row.names;
        click(kBoxLeft + 5, kMidiY);
        EXPECT_EQ(lastMenu(), row.menu) << row.names << ": nothing checked";
        EXPECT_TRUE(dvk.applied().empty());
        click(kCloseX, kCloseY);
    }
}

TEST_F(MidiInputs, NamesOfOtherTypesAreSkippedAndLaterOnesKeepTheirPositions) {
    Dvk::IoMidiInDevicesList* list = open(R"({"internalMidiIn": 2})", R"([{"n": 1}, null, "C"])");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->getText(), "C");
    driver.menuAnswers.push_back({0});
    click(kBoxLeft + 5, kMidiY);
    EXPECT_EQ(lastMenu(), "C#0*");
    EXPECT_EQ(lastSent().get("internalMidiIn").get<int64_t>(), 2);
}

TEST_F(MidiInputs, ABackslashNameIsASubMenuPathAndIsShownWhole) {
    Dvk::IoMidiInDevicesList* list = open("{}", R"(["A", "USB\\Port 1"])");
    ASSERT_NE(list, nullptr);
    driver.menuAnswers.push_back({1, 0});
    click(kBoxLeft + 5, kMidiY);
    EXPECT_EQ(lastMenu(), "A#0 | USB{Port 1#1}");
    EXPECT_EQ(list->getText(), "USB\\Port 1");
    EXPECT_EQ(lastSent().get("internalMidiIn").get<int64_t>(), 1);
}

TEST_F(MidiInputs, WithoutAnAnswerTheStyleTextStaysAndTheMenuIsEmpty) {
    useSkin("ioConfigPanel.midiInDevicesList.text=MIDI\n");
    dvk.replies[kDvkListMidiInputs] = zorv::test::DvkScriptedHost::Reply::Silent;
    Dvk::IoMidiInDevicesList* list = open(R"({"internalMidiIn": 0})", R"(["A"])");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->getText(), "MIDI");
    click(kBoxLeft + 5, kMidiY);
    EXPECT_EQ(lastMenu(), "");
    EXPECT_TRUE(dvk.applied().empty());
}

TEST_F(MidiInputs, OnlyTheLeftButtonAloneOpensTheMenu) {
    ASSERT_NE(open("{}", R"(["A"])"), nullptr);
    click(kBoxLeft + 5, kMidiY, kRButton);
    click(kBoxLeft + 5, kMidiY, kLButton | kRButton);
    EXPECT_TRUE(driver.shownMenus.empty());
    click(kBoxLeft + 5, kMidiY, kLButton | kControl);
    EXPECT_EQ(driver.shownMenus.size(), 1u);
}

} // namespace
