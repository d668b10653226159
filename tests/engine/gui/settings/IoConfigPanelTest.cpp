// The settings panel and its settings object: every key kept and sent whole (integers stay
// integers, the tempo a double), the replies that give only the close button, the empty
// object, trailing characters, and a result other than 'DVK!'.
#include <gtest/gtest.h>

#include "tests/engine/gui/settings/SettingsPanelFixture.h"

namespace {

using namespace zorv::gui;
using zorv::test::DvkScriptedHost;

class SettingsPanel : public zorv::test::SettingsPanelFixture {};

TEST_F(SettingsPanel, AChoiceSendsTheWholeObjectWithUnknownKeysAndTypesKept) {
    hostSettings(R"({"tempo": 99.5, "hostKey": {"deep": [1, 2.5, "x"]}, "bufferSize": 256})");
    hostMidi(R"(["A", "B"])");
    openPanel();
    ASSERT_NE(child<Dvk::IoMidiInDevicesList>(), nullptr);
    dvk.clear();
    driver.menuAnswers.push_back({1});
    click(kBoxLeft + 10, kMidiY);
    ASSERT_EQ(dvk.applied().size(), 1u);
    const std::string text = dvk.applied().front();
    EXPECT_NE(text.find("\"internalMidiIn\":1"), std::string::npos) << text;
    EXPECT_NE(text.find("\"tempo\":99.5"), std::string::npos) << text;
    EXPECT_NE(text.find("\"bufferSize\":256"), std::string::npos) << "an integer stays an integer: " << text;
    const picojson::value sent = lastSent();
    EXPECT_TRUE(sent.get("internalMidiIn").is<int64_t>());
    EXPECT_EQ(sent.get("hostKey").serialize(), R"({"deep":[1,2.5,"x"]})");
    EXPECT_EQ(Halvern::jsonKind(sent.get("tempo")), Halvern::JsonKind::Number);
    EXPECT_EQ(sent.get<picojson::object>().size(), 4u);
}

TEST_F(SettingsPanel, WithoutAnObjectOnlyTheBackgroundAndTheCloseButtonShow) {
    struct Row {
        DvkScriptedHost::Reply reply;
        const char* text;
    };
    for (const Row& row : {Row{DvkScriptedHost::Reply::Silent, "{}"}, Row{DvkScriptedHost::Reply::NullText, "{}"},
                           Row{DvkScriptedHost::Reply::WrongResult, R"({"tempo": 99.5})"},
                           Row{DvkScriptedHost::Reply::Answer, "not json"}, Row{DvkScriptedHost::Reply::Answer, ""},
                           Row{DvkScriptedHost::Reply::Answer, "[1, 2]"},
                           Row{DvkScriptedHost::Reply::Answer, "\"text\""},
                           Row{DvkScriptedHost::Reply::Answer, R"({"tempo": 1e999})"}}) {
        dvk.replies[kDvkGetSettings] = row.reply;
        hostSettings(row.text);
        dvk.clear();
        Dvk::IoConfigPanel* open = openPanel();
        ASSERT_NE(open, nullptr) << row.text;
        EXPECT_EQ(open->getNbViews(), 1) << row.text;
        EXPECT_NE(dynamic_cast<Halvern::CloseModalPanelButton<Dvk::ioConfigCloseButton>*>(open->getView(0)), nullptr);
        EXPECT_EQ(dvk.log(), "dvk4 dvk4") << row.text;
        click(kCloseX, kCloseY);
        EXPECT_EQ(panel(), nullptr);
    }
}

TEST_F(SettingsPanel, AnEmptyObjectGivesAllFiveWidgetsAtTheirAbsentValues) {
    hostSettings("{}  trailing characters");
    Dvk::IoConfigPanel* open = openPanel();
    ASSERT_NE(open, nullptr);
    ASSERT_EQ(open->getNbViews(), 6);
    auto* midi = dynamic_cast<Dvk::IoMidiInDevicesList*>(open->getView(1));
    auto* rate = dynamic_cast<Dvk::IoAudioSampleRateSelector*>(open->getView(2));
    auto* devices = dynamic_cast<Dvk::IoAudioDevicesList*>(open->getView(3));
    auto* slider = dynamic_cast<Dvk::ioAudioBufferSizeSlider*>(open->getView(4));
    auto* tempo = dynamic_cast<Dvk::ioTempoEditor*>(open->getView(5));
    ASSERT_TRUE(midi && rate && devices && slider && tempo) << "in this order";
    EXPECT_EQ(midi->selectedIndex(), -1);
    EXPECT_EQ(midi->getText(), "") << "no device list: the style's text";
    EXPECT_EQ(rate->getText(), "44100");
    EXPECT_EQ(devices->currentDeviceId(), -1);
    EXPECT_EQ(devices->currentFirstChannel(), 0);
    EXPECT_EQ(slider->getText(), "512");
    EXPECT_FLOAT_EQ(slider->getValue(), 0.6f);
    EXPECT_EQ(tempo->getText(), "120.00");
    EXPECT_TRUE(dvk.applied().empty()) << "nothing is written before a change";
    EXPECT_EQ(open->getSettings(), picojson::value(picojson::object()));
}

} // namespace
