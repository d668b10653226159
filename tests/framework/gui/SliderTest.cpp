// Sliders: the handle, strip and fill laid out from the style (plain, reversed, bipolar,
// vertical), absolute pointer positions with steps, fine mode and reset, presses outside, the
// unused wheel, no layout for an unchanged value, and goldens with text.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "framework/gui/Slider.h"
#include "tests/framework/gui/BoxStyleFixture.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using namespace zorv::gui;
using zorv::test::pixelAt;

// Builds sliders from short style texts, feeds them values and mouse events, and compares the
// resulting rectangles, values and listener calls. Each name below is both a template argument and
// the prefix of the style keys for that slider, so the two spellings have to agree. They are named
// arrays because a string literal cannot be a template argument. Every test loads its style text
// first and then constructs the sliders that depend on it.
constexpr char SliderH[] = "SliderH";
constexpr char SliderRev[] = "SliderRev";
constexpr char SliderBip[] = "SliderBip";
constexpr char SliderVRev[] = "SliderVRev";
constexpr char SliderStep[] = "SliderStep";
constexpr char SliderOne[] = "SliderOne";
constexpr char SliderPic[] = "SliderPic";
constexpr char SliderPicV[] = "SliderPicV";

// Equal begin and end counts mean that a slider left no edit open.
struct Listener : CControlListener {
    std::vector<float> values;
    int begins = 0, ends = 0;
    void valueChanged(CControl* c) override { values.push_back(c->getValue()); }
    void controlBeginEdit(CControl*) override { ++begins; }
    void controlEndEdit(CControl*) override { ++ends; }
};

class Sliders : public zorv::test::BoxStyleFixture {};

// The final newline matters: tests append further style lines straight after this text.
const char* const kHorizontal = "SliderH.size=[100, 20]\nSliderH.handleSize=[10, 20]\nSliderH.fillColor=#FF0000\n";

TEST_F(Sliders, LaysTheHandleAndFillOutFromTheValue) {
    // The template key lets SliderRev and SliderBip take the sizes of SliderH and change one
    // property. SliderVRev spells out its own sizes because its width and height are swapped.
    useStyle(std::string(kHorizontal) +
             "SliderRev.template=SliderH\nSliderRev.isReversed=true\n"
             "SliderBip.template=SliderH\nSliderBip.bipolar=true\n"
             "SliderVRev.size=[20, 100]\nSliderVRev.handleSize=[20, 10]\nSliderVRev.isHorizontal=false\n"
             "SliderVRev.isReversed=true\n");
    Halvern::Slider<SliderH> plain(nullptr, 0, 0);
    plain.setValue(0.5f);
    // The handle travels 100 - 10 = 90 pixels, so 0.5 puts its left edge at 45. The strip is 4
    // high and centred in 20, giving 8 to 12. The fill ends at 0.5 * (100 - 5) = 47.5, expected as
    // 47.
    EXPECT_EQ(plain.getHandleRect(), CRect(45, 0, 55, 20));
    EXPECT_EQ(plain.getStripRect(), CRect(0, 8, 100, 12));
    EXPECT_EQ(plain.getFillRect(), CRect(0, 8, 47, 12)) << "up to the value of the strip less half a handle";

    Halvern::Slider<SliderRev> reversed(nullptr, 0, 0);
    reversed.setValue(0.0f);
    EXPECT_EQ(reversed.getHandleRect().right, 100) << "value 0 at the right end";
    EXPECT_EQ(reversed.getFillRect().getWidth(), 0) << "empty fill";

    Halvern::Slider<SliderVRev> vertical(nullptr, 0, 0);
    vertical.setValue(0.0f);
    EXPECT_EQ(vertical.getHandleRect().top, 0) << "value 0 at the top";
    EXPECT_EQ(vertical.getFillRect().getHeight(), 0);

    Halvern::Slider<SliderBip> bipolar(nullptr, 0, 0);
    EXPECT_TRUE(bipolar.isBipolar());
    bipolar.setValue(0.25f);
    // Strip 5..95 (half a handle in from each end), fill from its centre (50) towards the left.
    EXPECT_EQ(bipolar.getStripRect(), CRect(5, 8, 95, 12));
    // The value 0.25 lies at 5 + 0.25 * 90 = 27.5, expected as 27.
    EXPECT_EQ(bipolar.getFillRect(), CRect(27, 8, 50, 12));
}

TEST_F(Sliders, PointerPositionsStepsFineModeAndReset) {
    useStyle(std::string(kHorizontal) + "SliderStep.template=SliderH\nSliderStep.numSteps=5\n"
                                        "SliderOne.template=SliderH\nSliderOne.numSteps=1\n");
    // Active area: 2..98 across (96 wide).
    const auto at = [](double fraction) { return CPoint(2 + 96 * fraction, 10); };
    struct Case {
        double fraction;
        float expected;
    };
    // Five steps give the values 0, 0.25, 0.5, 0.75 and 1. A press at 0.6 is 2.4 intervals along
    // and lands on 0.5; one at 0.65 is 2.6 intervals along and lands on 0.75.
    for (const Case& c : {Case{0.6, 0.5f}, Case{0.65, 0.75f}}) {
        Listener listener;
        Halvern::Slider<SliderStep> stepped(&listener, 0, 0);
        EXPECT_EQ(stepped.getNumSteps(), 5);
        stepped.setValue(0.0f);
        CPoint p = at(c.fraction);
        EXPECT_EQ(stepped.onMouseDown(p, kLButton), kMouseEventHandled);
        EXPECT_FLOAT_EQ(stepped.getValue(), c.expected) << c.fraction;
        stepped.onMouseUp(p, kLButton);
        EXPECT_EQ(listener.begins, 1);
        EXPECT_EQ(listener.ends, 1);
    }

    Listener listener;
    Halvern::Slider<SliderH> fine(&listener, 0, 0);
    fine.setValue(0.2f);
    CPoint onValue = at(0.2);  // the press puts the value under the pointer: 0.2 again
    fine.onMouseDown(onValue, kLButton);
    EXPECT_NEAR(fine.getValue(), 0.2f, 1e-6);
    CPoint farEnd = at(1.0);
    fine.onMouseMoved(farEnd, CButtonState(kLButton | kShift));
    // Shift takes a tenth of the movement: 0.2 + (1.0 - 0.2) * 0.1 = 0.28.
    EXPECT_NEAR(fine.getValue(), 0.28f, 1e-6);
    fine.onMouseUp(farEnd, kLButton);

    // A grid of numSteps values has numSteps - 1 intervals, which is zero here, so nothing may be
    // divided by it. The listener is shared with the drag above and is emptied before the press.
    Halvern::Slider<SliderOne> single(&listener, 0, 3);
    single.setValue(0.0f);
    listener.values.clear();
    CPoint mid = at(0.5);
    single.onMouseDown(mid, kLButton);
    single.onMouseUp(mid, kLButton);
    ASSERT_EQ(listener.values.size(), 1u);
    EXPECT_FLOAT_EQ(listener.values[0], 0.5f) << "one step is continuous, no NaN";

    Listener resetListener;
    Halvern::Slider<SliderH> reset(&resetListener, 0, 0);
    reset.setValue(0.7f);
    CPoint anywhere(50, 10);
    // A control press ignores the pointer, which at x 50 would mean 0.5, and goes back to 0. The
    // returned code says that no move or release is wanted, so the edit has to begin and end
    // inside this one call.
    EXPECT_EQ(reset.onMouseDown(anywhere, CButtonState(kLButton | kControl)),
              kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    EXPECT_EQ(reset.getValue(), 0.0f);
    EXPECT_EQ(resetListener.values, std::vector<float>{0.0f});
    EXPECT_EQ(resetListener.begins, 1);
    EXPECT_EQ(resetListener.ends, 1);
}

TEST_F(Sliders, OutsidePressesWheelAndUnchangedValues) {
    useStyle("SliderH.size=[100, 40]\nSliderH.handleSize=[10, 10]\nSliderH.handleRange.position=[0, 10]\n"
             "SliderH.handleRange.size=[100, 20]\n");
    Listener listener;
    Halvern::Slider<SliderH> slider(&listener, 0, 0);
    slider.setValue(0.5f);
    // y 38 is inside the 40 pixel high view but below the handle range, which spans y 10 to 30.
    CPoint below(50, 38);
    EXPECT_EQ(slider.onMouseDown(below, kLButton), kMouseEventNotHandled);
    EXPECT_FALSE(slider.isEditing());
    EXPECT_EQ(listener.begins, listener.ends);
    EXPECT_TRUE(listener.values.empty());

    EXPECT_FALSE(slider.onWheel(CPoint(50, 20), kMouseWheelAxisY, 1.0f, 0));
    EXPECT_EQ(slider.getValue(), 0.5f);

    const int32_t layouts = slider.getLayoutCount();
    slider.setValue(0.5f);
    EXPECT_EQ(slider.getLayoutCount(), layouts);
    slider.setValue(0.6f);
    EXPECT_EQ(slider.getLayoutCount(), layouts + 1);
}

TEST_F(Sliders, GoldenHorizontalAndVerticalWithText) {
    useStyle("SliderPic.size=[120, 24]\nSliderPic.handleSize=[12, 24]\nSliderPic.borderColor=#303030\n"
             "SliderPic.backgroundColor=#D0D0D0\nSliderPic.fillColor=#2060D0\nSliderPic.stripWidth=6\n"
             "SliderPic.handleBorderColor=#000000\nSliderPic.handleBackgroundColor=#F0F0F0\n"
             "SliderPic.font=DejaVuSans-11\nSliderPic.textColor=#000000\nSliderPic.textPosition=[4, 0]\n"
             "SliderPicV.position=[130, 0]\nSliderPicV.size=[30, 100]\nSliderPicV.handleSize=[30, 12]\n"
             "SliderPicV.isHorizontal=false\nSliderPicV.borderColor=#303030\nSliderPicV.backgroundColor=#D0D0D0\n"
             "SliderPicV.fillColor=#20A040\nSliderPicV.stripWidth=8\nSliderPicV.handleBorderColor=#000000\n"
             "SliderPicV.handleBackgroundColor=#F0F0F0\nSliderPicV.font=DejaVuSans-10\n"
             "SliderPicV.textColor=#000000\nSliderPicV.textAlign=center\n");
    ASSERT_TRUE(zorv::test::registerDejaVuSans());
    Halvern::Slider<SliderPic> horizontal(nullptr, 0, 0);
    horizontal.setValue(0.7f);
    horizontal.setText("Level");
    Halvern::Slider<SliderPicV> vertical(nullptr, 0, 0);
    vertical.setValue(0.3f);
    vertical.setText("30");
    // The picture is wide enough for both side by side: the first covers x 0 to 120, the second x
    // 130 to 160.
    auto picture = render(170, 100, [&](CDrawContext* context) {
        horizontal.draw(context);
        vertical.draw(context);
    });
    EXPECT_TRUE(zorv::test::goldens().matches(*picture, "sliders"));
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
