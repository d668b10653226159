// The settings button's protocol with a scripted stand-alone host: the left click's requests and
// the one modal panel, "Reset Audio Engine" (the host's value sent back, the empty object for
// a host without an answer or a text that does not parse), dismissing, the presses that do nothing, the click swallowed while
// the panel is open, the close button, and reopening.
#include <gtest/gtest.h>

#include "tests/engine/gui/settings/SettingsPanelFixture.h"

namespace {

using namespace zorv::gui;
using zorv::test::DvkScriptedHost;

class SettingsButton : public zorv::test::SettingsPanelFixture {
protected:
    void SetUp() override {
        SettingsPanelFixture::SetUp();
        hostSettings(R"({"audioOut": 3, "sampleRate": 44100, "zz": [1, "x"]})");
        hostMidi(R"(["A", "B"])");
        hostDevices(R"([{"id": 3, "name": "Card", "nout": 2, "sr": [44100, 48000]}])");
    }
};

TEST_F(SettingsButton, ALeftClickAsksTheSettingsTwiceAndOpensExactlyOnePanel) {
    addButton();
    EXPECT_EQ(button->getViewSize(), CRect(4, 4, 24, 24)) << "the strip's width by half its height";
    press(kButtonX, kButtonY);
    EXPECT_EQ(button->getFrame(), 1) << "pressed";
    EXPECT_EQ(dvk.log(), "") << "nothing before the release";
    release(kButtonX, kButtonY);
    EXPECT_EQ(button->getFrame(), 0);
    EXPECT_EQ(dvk.log(), "dvk4 dvk4 dvk1 dvk3") << "the button's, the panel's, the MIDI list's, the devices' on attach";
    ASSERT_NE(panel(), nullptr);
    EXPECT_EQ(frame->getModalViews().size(), 1u);
    EXPECT_EQ(panel()->getViewSize(), CRect(50, 50, 350, 250)) << "centred";
    EXPECT_TRUE(dvk.applied().empty()) << "the stored rate is offered: nothing sent";
    EXPECT_TRUE(driver.shownMenus.empty());
}

TEST_F(SettingsButton, ResetAudioEngineSendsTheHostsObjectBackAndOpensNothing) {
    addButton();
    driver.menuAnswers.push_back({0});
    click(kButtonX, kButtonY, kRButton);
    ASSERT_EQ(driver.shownMenus.size(), 1u);
    EXPECT_EQ(lastMenu(), "Reset Audio Engine#0");
    EXPECT_EQ(dvk.log(), "dvk4 dvk5");
    EXPECT_EQ(lastSent(), *Dvk::IoConfig::readSettingsReply(dvk.texts[kDvkGetSettings].c_str()));
    EXPECT_EQ(panel(), nullptr);
    EXPECT_EQ(button->getFrame(), 0) << "a menu click does not press the button";
}

TEST_F(SettingsButton, ResetWithoutAnAnswerSendsTheEmptyObjectAndAnyOtherValueBack) {
    addButton();
    struct Row {
        DvkScriptedHost::Reply reply;
        std::string text;
        std::string sent;
    };
    for (const Row& row :
         {Row{DvkScriptedHost::Reply::Silent, R"({"a": 1})", "{}"},
          Row{DvkScriptedHost::Reply::NullText, R"({"a": 1})", "{}"},
          Row{DvkScriptedHost::Reply::WrongResult, R"({"a": 1})", "{}"},
          Row{DvkScriptedHost::Reply::Answer, "{\"a\": ", "{}"}, Row{DvkScriptedHost::Reply::Answer, "[1, 2]", "[1,2]"},
          Row{DvkScriptedHost::Reply::Answer, "7 trailing", "7"}}) {
        dvk.clear();
        dvk.replies[kDvkGetSettings] = row.reply;
        hostSettings(row.text);
        driver.menuAnswers.push_back({0});
        click(kButtonX, kButtonY, kRButton);
        EXPECT_EQ(dvk.log(), "dvk4 dvk5") << row.text;
        ASSERT_EQ(dvk.applied().size(), 1u);
        EXPECT_EQ(lastSent(), *Dvk::IoConfig::parseReply(row.sent.c_str())) << row.text;
    }
}

TEST_F(SettingsButton, DismissingTheMenuAndOtherPressesSendNothing) {
    addButton();
    click(kButtonX, kButtonY, kRButton);  // no answer queued: dismissed
    EXPECT_EQ(driver.shownMenus.size(), 1u);
    click(kButtonX, kButtonY, kMButton);
    click(kButtonX, kButtonY, kLButton | kRButton);
    click(kButtonX, kButtonY, kButton4);
    EXPECT_EQ(driver.shownMenus.size(), 1u);
    EXPECT_EQ(dvk.log(), "");
    EXPECT_EQ(panel(), nullptr);
    click(kButtonX, kButtonY, kLButton | kShift | kDoubleClick);
    EXPECT_NE(panel(), nullptr) << "modifiers and double clicks do not matter";
}

TEST_F(SettingsButton, WhileThePanelIsOpenTheButtonIgnoresClicks) {
    openPanel();
    ASSERT_NE(panel(), nullptr);
    dvk.clear();
    click(kButtonX, kButtonY);
    click(kButtonX, kButtonY, kRButton);
    EXPECT_EQ(dvk.log(), "");
    EXPECT_TRUE(driver.shownMenus.empty());
    EXPECT_EQ(frame->getModalViews().size(), 1u);
}

TEST_F(SettingsButton, TheCloseButtonTakesOnlyTheLeftButtonSendsNothingAndDestroysThePanel) {
    openPanel();
    ASSERT_NE(panel(), nullptr);
    auto* close = dynamic_cast<Halvern::CloseModalPanelButton<Dvk::ioConfigCloseButton>*>(panel()->getView(0));
    ASSERT_NE(close, nullptr) << "the panel's first child";
    dvk.clear();
    click(kCloseX, kCloseY, kRButton);
    click(kCloseX, kCloseY, kMButton);
    click(kCloseX, kCloseY, kLButton | kRButton);
    ASSERT_NE(panel(), nullptr);

    // The panel is destroyed with its last reference; a reference of our own sees it go.
    SharedPointer<CView> watch(panel());
    click(kCloseX, kCloseY);
    EXPECT_EQ(panel(), nullptr);
    EXPECT_FALSE(frame->getObscurer()->isAttached());
    EXPECT_EQ(watch->getNbReference(), 1) << "only ours is left: the panel released itself";
    EXPECT_EQ(dvk.log(), "");

    openPanel();
    EXPECT_NE(panel(), nullptr);
    EXPECT_EQ(dvk.log(), "dvk4 dvk4 dvk1 dvk3") << "reopening asks again";
}

TEST_F(SettingsButton, ClosingTheEditorWithThePanelOpenReleasesItOnce) {
    openPanel();
    SharedPointer<CView> watch(panel());
    frame->close();
    frame = nullptr;
    EXPECT_EQ(watch->getNbReference(), 1) << "the frame's references are gone, no more";
    EXPECT_FALSE(watch->isAttached());
}

TEST_F(SettingsButton, TheButtonAndTheOpenPanelLookAsReviewed) {
    addButton();
    const auto closed = render();
    EXPECT_EQ(zorv::test::pixelAt(*closed, kButtonX, kButtonY), CColor(40, 160, 60, 255)) << "released frame";
    hostSettings(R"({"internalMidiIn": 1, "sampleRate": 48000, "audioOut": 3, "bufferSize": 256, "tempo": 99.5})");
    openPanel();
    const auto shown = render();
    EXPECT_EQ(zorv::test::pixelAt(*shown, kCloseX, kCloseY), CColor(200, 40, 40, 255)) << "the close button";
    EXPECT_TRUE(zorv::test::GoldenImages(std::string(ZORV_GOLDEN_DIR) + "/../../settings/goldens", ZORV_GOLDEN_OUTPUT_DIR)
                    .matches(*shown, "settings-panel"));
}

} // namespace
