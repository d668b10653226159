// The deformable visualizer: a left press grabs the curve with the subclass's deformer and
// the drawn samples follow the gesture until the release; other presses never deform.
#include <gtest/gtest.h>

#include <vector>

#include "engine/gui/display/DeformableVisualizer.h"
#include "tests/framework/gui/BoxStyleFixture.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using namespace zorv::gui;

// The name is a template argument of the visualizer, which needs an array with static storage; a
// string literal can't be passed there directly.
constexpr char kVisualizerName[] = "Visualizer";

class Ramp : public Halvern::SampleProvider {
public:
    // 101 samples match the view's 101 columns, so the undeformed curve reads back its own
    // position: 0.75 falls on sample 75, which is 0.75.
    uint64_t getLength() override { return 101; }
    float getSample(uint64_t i) override { return static_cast<float>(i) / 100.0f; } // column / 100
};

class Visualizer : public Halvern::DeformableVisualizer<kVisualizerName> {
public:
    Visualizer() : DeformableVisualizer(CRect(0, 0, 101, 21)) {}
    std::unique_ptr<Halvern::ICurveDisplayer::Deformer> createDeformer(const CButtonState&) override {
        // Returning null stands for a subclass with nothing to grab with; the press is then still
        // handled, but no gesture starts.
        if (!offers)
            return nullptr;
        return std::make_unique<Halvern::ICurveDisplayer::SyncDeformer>();
    }
    // Counting the calls shows that one release ends the gesture exactly once.
    void onDeformEnded(const CPoint&, const CButtonState&) override { ++ended; }
    bool offers = true;
    int ended = 0;
};

using Deformable = zorv::test::BoxStyleFixture;

TEST_F(Deformable, ALeftDragBendsTheCurveUntilTheRelease) {
    useStyle("");
    auto view = makeOwned<Visualizer>();
    Ramp ramp;
    view->setProvider(&ramp);
    EXPECT_FLOAT_EQ(view->getSample(0.75f), 0.75f);
    // Columns map to column / 100, so the drag goes from 0.1 to 0.5, and 0.5 becomes the sync
    // point.
    CPoint grab(10, 10), drag(50, 10);
    EXPECT_EQ(view->onMouseDown(grab, CButtonState(kLButton)), kMouseEventHandled);
    EXPECT_TRUE(view->isDeforming());
    EXPECT_EQ(view->onMouseMoved(drag, CButtonState(kLButton)), kMouseEventHandled);
    // 0.75 / 0.5 = 1.5, which leaves phase 0.5 in the restarted cycle, where the ramp reads 0.5.
    EXPECT_FLOAT_EQ(view->getSample(0.75f), 0.5f) << "the cycle restarts at the sync point 0.5";
    EXPECT_EQ(view->onMouseUp(drag, CButtonState(kLButton)), kMouseEventHandled);
    EXPECT_EQ(view->ended, 1);
    EXPECT_FALSE(view->isDeforming());
    EXPECT_FLOAT_EQ(view->getSample(0.75f), 0.75f);
    // With the gesture already over, a second release has nothing to end and is left unhandled.
    EXPECT_EQ(view->onMouseUp(drag, CButtonState(kLButton)), kMouseEventNotHandled);
}

TEST_F(Deformable, OtherButtonsAndMissingDeformersNeverDeform) {
    useStyle("");
    auto view = makeOwned<Visualizer>();
    CPoint at(50, 10);
    view->onMouseDown(at, CButtonState(kRButton));
    EXPECT_FALSE(view->isDeforming());
    // The left button held together with another one doesn't count as a left press.
    view->onMouseDown(at, CButtonState(kLButton | kRButton));
    EXPECT_FALSE(view->isDeforming());
    view->offers = false;
    EXPECT_EQ(view->onMouseDown(at, CButtonState(kLButton)), kMouseEventHandled);
    EXPECT_FALSE(view->isDeforming());
}

TEST_F(Deformable, AForcedVariantIsShownWhateverTheBoxWouldShow) {
    useStyle("");
    auto view = makeOwned<Visualizer>();
    EXPECT_STREQ(view->getVariantName(), Halvern::VARIANT_NONE);
    view->setValue(1.0f);
    EXPECT_STREQ(view->getVariantName(), Halvern::VARIANT_SELECTED) << "the box's own choice";
    view->setVariant("pressed");
    EXPECT_STREQ(view->getVariantName(), "pressed");
    view->setVariant("hover");
    // EXPECT_EQ compares the pointers, where EXPECT_STREQ compares text, so a copy of the name
    // would fail here.
    EXPECT_EQ(view->getVariantName(), Halvern::VARIANT_HOVER) << "the constant itself";
    view->setVariant("");
    EXPECT_STREQ(view->getVariantName(), Halvern::VARIANT_SELECTED);
}

} // namespace

} // namespace ZORV_TEST_FILE
