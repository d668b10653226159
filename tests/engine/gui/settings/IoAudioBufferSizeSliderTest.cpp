// The buffer-size slider: its start from the stored size (absent, 256, 1000, 1024.0, 0 and
// below), the size shown while dragging with nothing sent until the release, the far end, the
// control-click reset, and the step counts of the style.
#include <gtest/gtest.h>

#include <set>

#include "tests/engine/gui/settings/SettingsPanelFixture.h"

namespace {

using namespace zorv::gui;

// Positions and sizes are related by size = 64 * 2^(5 * position): 0 gives 64, 0.6 gives 64 * 2^3
// = 512, and 1 gives 2048. At 0.5 the result is about 362.04, shown as 362.
class BufferSize : public zorv::test::SettingsPanelFixture {
protected:
    // The settings go to the host before the panel opens, since the slider takes its start from
    // them. The log is cleared afterwards, so that it holds only what the slider itself causes and
    // not the requests of the opening.
    Dvk::ioAudioBufferSizeSlider* open(const std::string& settings) {
        hostSettings(settings);
        openPanel();
        dvk.clear();
        return child<Dvk::ioAudioBufferSizeSlider>();
    }
    // Turns a slider position into a mouse x. It does not clamp, so tests can add or subtract
    // pixels to aim beyond either end.
    static double at(double position) { return kSliderLeft + position * kSliderWidth; }
};

TEST_F(BufferSize, TheStartComesFromTheStoredSize) {
    struct Row {
        const char* settings;
        float position;
        const char* text;
    };
    // 1024.0 is read as a floating-point number, not an integer, so it counts like a missing key
    // and gives 512. A stored 4096 is not clamped: log2(4096 / 64) / 5 = 1.2, past the end of the
    // track. A stored 1000 is shown as 998.
    for (const Row& row : {Row{"{}", 0.6f, "512"}, Row{R"({"bufferSize": 256})", 0.4f, "256"},
                           Row{R"({"bufferSize": 1000})", 0.79315686f, "998"},
                           Row{R"({"bufferSize": 1024.0})", 0.6f, "512"}, Row{R"({"bufferSize": 0})", 0.6f, "512"},
                           Row{R"({"bufferSize": -64})", 0.6f, "512"}, Row{R"({"bufferSize": 4096})", 1.2f, "4096"}}) {
        Dvk::ioAudioBufferSizeSlider* slider = open(row.settings);
        ASSERT_NE(slider, nullptr) << row.settings;
        EXPECT_FLOAT_EQ(slider->getValue(), row.position) << row.settings;
        EXPECT_EQ(slider->getText(), row.text) << row.settings;
        // Closes the panel so that the next row opens a new one with its own settings.
        click(kCloseX, kCloseY);
    }
}

TEST_F(BufferSize, DraggingShowsEachSizeAndOnlyTheReleaseSends) {
    Dvk::ioAudioBufferSizeSlider* slider = open("{}");
    ASSERT_NE(slider, nullptr);
    press(at(0.6), kSliderY);
    EXPECT_EQ(slider->getText(), "512");
    move(at(0.5), kSliderY);
    EXPECT_EQ(slider->getText(), "362");
    move(at(0.0), kSliderY);
    EXPECT_EQ(slider->getText(), "64");
    // The mouse is 40 pixels past the end, and dragging stops at position 1, so 2048 is the
    // largest size it can reach, although a stored size may lie beyond it.
    move(at(1.0) + 40, kSliderY);
    EXPECT_EQ(slider->getText(), "2048");
    EXPECT_EQ(dvk.log(), "") << "nothing while the button is held";
    release(at(1.0) + 40, kSliderY);
    // One entry means that the release sent a single request, whatever the number of moves before
    // it. The assertion stops the test here if there is no such request to read below.
    ASSERT_EQ(dvk.log(), "dvk5");
    EXPECT_TRUE(lastSent().get("bufferSize").is<int64_t>());
    EXPECT_EQ(lastSent().get("bufferSize").get<int64_t>(), 2048);

    press(at(0.0) - 30, kSliderY + 8);
    EXPECT_EQ(dvk.log(), "dvk5") << "outside the active area: not handled";
    press(at(0.0), kSliderY);
    release(at(0.0), kSliderY);
    EXPECT_EQ(lastSent().get("bufferSize").get<int64_t>(), 64);
}

TEST_F(BufferSize, ReleasingOnTheStoredSizeSendsNothing) {
    ASSERT_NE(open("{}"), nullptr);
    // Position 0.6 is 512, the size assumed when none is stored, so there is no change to send
    // even though the settings are empty.
    click(at(0.6), kSliderY);
    EXPECT_EQ(dvk.log(), "");
    ASSERT_NE(open(R"({"bufferSize": 1000})"), nullptr);
    // The click lands where the slider already stands, but the comparison uses the size worked out
    // from the position, not the position itself.
    click(at(0.79315686), kSliderY);
    EXPECT_EQ(dvk.log(), "dvk5") << "998 differs from the stored 1000";
    EXPECT_EQ(lastSent().get("bufferSize").get<int64_t>(), 998);
}

TEST_F(BufferSize, AControlClickResetsTo64) {
    Dvk::ioAudioBufferSizeSlider* slider = open(R"({"bufferSize": 1024})");
    ASSERT_NE(slider, nullptr);
    // The place of the click does not matter: position 0.9 would otherwise give about 1448.
    click(at(0.9), kSliderY, kLButton | kControl);
    EXPECT_EQ(slider->getText(), "64");
    EXPECT_EQ(lastSent().get("bufferSize").get<int64_t>(), 64);
    dvk.clear();
    // The size sent by the first reset now counts as the stored one, so a second reset changes
    // nothing.
    click(at(0.9), kSliderY, kLButton | kControl);
    EXPECT_EQ(dvk.log(), "") << "64 is stored already";
    click(at(0.5), kSliderY, kRButton);
    EXPECT_EQ(slider->getText(), "64") << "a right press does nothing";
}

TEST_F(BufferSize, StepsFromTheStyle) {
    // Six steps place the stops 0.2 apart, from 0 to 1, and each stop doubles the size of the one
    // before it.
    useSkin("ioConfigPanel.bufferSize.numSteps=6\n");
    Dvk::ioAudioBufferSizeSlider* slider = open("{}");
    ASSERT_NE(slider, nullptr);
    press(at(0.6), kSliderY);
    // The set folds repeated texts together, so 41 mouse positions must leave exactly the six
    // stops. Any size between two stops would appear as an extra element.
    std::set<std::string> shown;
    for (int i = 0; i <= 40; ++i) {
        move(at(i / 40.0), kSliderY);
        shown.insert(slider->getText());
    }
    release(at(1.0), kSliderY);
    EXPECT_EQ(shown, (std::set<std::string>{"64", "128", "256", "512", "1024", "2048"}));
    click(kCloseX, kCloseY);

    useSkin("ioConfigPanel.bufferSize.numSteps=1\n");
    slider = open("{}");
    ASSERT_NE(slider, nullptr);
    // With a single step there is no spacing to snap to, so 0.5 keeps its in-between size, and the
    // release sends that size too.
    press(at(0.5), kSliderY);
    EXPECT_EQ(slider->getText(), "362") << "a single step moves freely";
    release(at(0.5), kSliderY);
    EXPECT_EQ(lastSent().get("bufferSize").get<int64_t>(), 362);
}

} // namespace
