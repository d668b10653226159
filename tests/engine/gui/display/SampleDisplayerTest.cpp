// Curve and sample displays on the box: style reading, channel bands, positive and negative
// peak curves, the active area's drawing and its edge dragging, and a curve on real pixels.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "engine/gui/display/CurveDisplayerWithActiveArea.h"
#include "engine/gui/display/SampleDisplayer.h"
#include "framework/core/SampleChannelProvider.h"
#include "tests/framework/gui/BoxStyleFixture.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using namespace zorv::gui;
using zorv::test::pixelAt;

constexpr char kDisplayName[] = "SampleDisplay";
using Displayer = Halvern::CurveDisplayerWithActiveArea<Halvern::SampleDisplayer<kDisplayName>>;

// A provider with a fixed list of samples that logs its reading passes, so a test can tell how
// many curves were drawn and in which peak mode.
class Values : public Halvern::SampleProvider {
public:
    // The default polarity 2 makes the display draw two peak curves when peaks are on; with 0 it
    // draws one.
    Values(std::vector<float> v, int32_t native = 2) : values(std::move(v)), polarity(native) {}
    uint64_t getLength() override { return values.size(); }
    // An index past the end reads as silence, so the display may ask beyond the list without
    // touching foreign memory.
    float getSample(uint64_t i) override { return i < values.size() ? values[i] : 0.0f; }
    int32_t getPolarity() override { return polarity; }
    void beginRead() override { passes.push_back(peakMode); }
    std::vector<float> values;
    int32_t polarity;
    std::vector<int32_t> passes; // the peak mode of every pass
};

// Discards all drawing, for tests that look only at the passes the provider recorded.
class NullPainter : public Halvern::CurvePainter {
public:
    void setLineWidth(double) override {}
    void setLineColour(const Halvern::CurveColour&) override {}
    void drawLine(double, double, double, double) override {}
    void drawPoint(double, double, const Halvern::CurveColour&) override {}
    void fillRect(double, double, double, double, const Halvern::CurveColour&) override {}
};

// Turns the display's overridable choices into plain fields, so each test can switch peaks, area
// moving and the curve look on the view itself.
class PeakDisplayer : public Displayer {
public:
    using Displayer::Displayer;
    bool drawsPositiveAndNegativePeaks() override { return peaks; }
    bool canMoveArea() override { return movable; }
    const ICurveDisplayerProperties* getCurveProperties(Halvern::Variant variant) override {
        // A set look replaces the styled properties for each variant. The pointer leads into the
        // optional's own storage, so look must not be reset while a caller still uses it.
        return look ? &*look : Displayer::getCurveProperties(variant);
    }
    bool peaks = false;
    bool movable = true;
    std::optional<ICurveDisplayerProperties> look;
};

using Display = zorv::test::BoxStyleFixture;

TEST_F(Display, ChannelsGetBandsAndBipolarDataTwoPeakCurves) {
    useStyle("");
    auto view = makeOwned<PeakDisplayer>(CRect(0, 0, 40, 20));
    Values stereo(std::vector<float>(16, 0.5f));
    Halvern::SampleChannelProvider channels(&stereo, 2);
    view->setProvider(&channels);
    NullPainter painter;
    view->drawCurves(painter);
    // Each curve starts with one beginRead, which the channel provider passes on to its source, so
    // the passes count the curves.
    EXPECT_EQ(stereo.passes.size(), 2u) << "one curve per channel";
    // Passes accumulate over draws; without clearing, the two from the first draw would precede
    // the four expected next.
    stereo.passes.clear();
    view->peaks = true;
    view->drawCurves(painter);
    EXPECT_EQ(stereo.passes, (std::vector<int32_t>{0, 1, 0, 1})) << "positive and negative per channel";

    Values positiveOnly({0.5f}, 0);
    view->setProvider(&positiveOnly);
    view->drawCurves(painter);
    // Peaks are still on, yet data of polarity 0 gets a single curve in mode 0.
    EXPECT_EQ(positiveOnly.passes, (std::vector<int32_t>{0}));

    // Three channels in thirds, channel 0 on top.
    Values three(std::vector<float>(9, 0.0f));
    Halvern::SampleChannelProvider thirds(&three, 3);
    view->setProvider(&thirds);
    struct Case {
        int32_t channel;
        float v, expected;
    };
    // The range -1 to 1 splits into bands 2/3 high, and a value maps to the band's centre plus v /
    // 3. Channel 0 is centred on 2/3, so -1 gives 2/3 - 1/3 = 1/3; channel 2 is centred on -2/3,
    // so -1 stays at -1.
    for (const Case& c : {Case{0, 1.0f, 1.0f}, Case{0, -1.0f, 1.0f / 3.0f}, Case{2, -1.0f, -1.0f}, Case{1, 1.0f, 1.0f / 3.0f}}) {
        // transformValue uses the band of the provider's current channel, so the channel has to be
        // selected first.
        thirds.setChannel(c.channel);
        EXPECT_NEAR(view->transformValue(c.v), c.expected, 1e-6f) << c.channel << " " << c.v;
    }

    Values none({});
    Halvern::SampleChannelProvider noChannels(&none, 0);
    noChannels.setSource(&none, 0);
    view->setProvider(nullptr);
    view->drawCurves(painter); // without a source: one curve of zeros
}

TEST_F(Display, ActiveAreaIsDrawnOnlyWhenWiderThanNothing) {
    useStyle("");
    auto view = makeOwned<PeakDisplayer>(CRect(0, 0, 41, 20));
    view->activeAreaColour = CColor(255, 0, 0, 255);
    // Equal edges make an area of no width, which must leave no line of its colour at column 20.
    view->start = view->end = 0.5f;
    auto empty = render(41, 20, [&](CDrawContext* c) { view->draw(c); });
    EXPECT_NE(pixelAt(*empty, 20, 10), CColor(255, 0, 0, 255));
    view->start = 0.25f;
    view->end = 0.75f;
    auto area = render(41, 20, [&](CDrawContext* c) { view->draw(c); });
    // Over 41 columns x is column / 40, so the area spans columns 10 to 30: column 20 lies inside
    // and column 2 outside.
    EXPECT_EQ(pixelAt(*area, 20, 10), CColor(255, 0, 0, 255));
    EXPECT_NE(pixelAt(*area, 2, 10), CColor(255, 0, 0, 255));
}

TEST_F(Display, EdgesAreDraggedWithTheLeftButtonAndNeverCross) {
    useStyle("");
    auto view = makeOwned<PeakDisplayer>(CRect(0, 0, 101, 20)); // x = column / 100
    // With area moving off, a press between the two edges takes hold of an edge.
    view->movable = false;
    view->start = 0.25f;
    view->end = 0.75f;
    // Column 50 is 0.5, exactly 0.25 from both edges, which makes the tie.
    CPoint halfway(50, 5);
    EXPECT_EQ(view->onMouseDown(halfway, CButtonState(kLButton)), kMouseEventHandled);
    EXPECT_EQ(view->dragMode, Displayer::kEnd) << "a tie drags the end";
    // The press alone already moves the edge to the pointer; no mouse move is needed.
    EXPECT_FLOAT_EQ(view->end, 0.5f);

    view->end = 0.6f;
    // Column 25 is 0.25, right on the start and 0.35 away from the end, so the start is picked.
    CPoint nearStart(25, 5);
    view->onMouseDown(nearStart, CButtonState(kLButton));
    EXPECT_EQ(view->dragMode, Displayer::kStart);
    // Column 90 asks for 0.9, past the end at 0.6, so the start is clamped there and the edges
    // keep their order.
    CPoint past(90, 5);
    view->onMouseMoved(past, CButtonState(kLButton));
    EXPECT_FLOAT_EQ(view->start, 0.6f) << "the start stops at the end";

    CPoint any(50, 5);
    EXPECT_EQ(view->onMouseDown(any, CButtonState(kRButton)), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    // The start drag above was never released, so this also shows that a press with another button
    // drops the drag mode.
    EXPECT_EQ(view->dragMode, Displayer::kNone);
    view->visible = false;
    EXPECT_EQ(view->onMouseDown(any, CButtonState(kLButton)), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
}

TEST_F(Display, StyleSetsTheCurveRectangleRangeAndLook) {
    useStyle("CustomClass.offset=[0, 5]\nCustomClass.minY=0\nCustomClass.persistenceAmount=0.5\n"
             "CustomClass.curveColor=#ff0000ff\nCustomClass.curveColor.hover=#00ff00ff\n");
    auto view = makeOwned<PeakDisplayer>(CRect(0, 0, 30, 40));
    // The vertical offset of 5 is taken off both sides of the 40 rows: 0 + 5 = 5 and 40 - 5 = 35.
    EXPECT_EQ(view->top, 5.0);
    EXPECT_EQ(view->bottom, 35.0);
    EXPECT_EQ(view->getMinY(), 0.0f);
    EXPECT_EQ(view->getPersistenceAmount(), 0.5f);
    // (The process-wide records may already exist; read the look as they do.)
    Halvern::ICurveDisplayer::ICurveDisplayerProperties none, hover;
    Halvern::readCurveProperties(none, Halvern::CustomClassName, Halvern::VARIANT_NONE);
    // The hover colour comes from the key with the .hover suffix, while the plain key serves the
    // variant without a name suffix.
    Halvern::readCurveProperties(hover, Halvern::CustomClassName, Halvern::VARIANT_HOVER);
    EXPECT_EQ(none.curveColor, (Halvern::CurveColour{255, 0, 0, 255}));
    EXPECT_EQ(hover.curveColor, (Halvern::CurveColour{0, 255, 0, 255}));
    // No fill colour is styled, so it stays transparent; the row 7 check below relies on nothing
    // being filled under the curve.
    EXPECT_TRUE(hover.fillColor.isTransparent());

    // A flat curve at the top of the range (value 1) is drawn on row 5.
    Values ones(std::vector<float>(30, 1.0f));
    view->setProvider(&ones);
    // Pins the look just read from this style, as the shared records may still hold the look of an
    // earlier one.
    view->look = none;
    auto picture = render(30, 40, [&](CDrawContext* c) { view->draw(c); });
    EXPECT_EQ(pixelAt(*picture, 15, 5), CColor(255, 0, 0, 255));
    EXPECT_NE(pixelAt(*picture, 15, 7), CColor(255, 0, 0, 255));
}

TEST_F(Display, TheCanvasComesFromTheTemplateClassWhenTheClassHasNone) {
    // CustomClass has neither a canvas nor an offset of its own, so both must be found through its
    // template.
    useStyle("CustomClass.template=CanvasBase\nCanvasBase.canvasSize.position=[2, 3]\n"
             "CanvasBase.canvasSize.size=[20, 30]\nCanvasBase.offset=[1, 1]\n");
    auto view = makeOwned<PeakDisplayer>(CRect(0, 0, 30, 40));
    // The canvas spans 2 to 22 across and 3 to 33 down; the offset of 1 then moves each edge
    // inwards, giving 3, 4, 21 and 32 instead of edges based on the 30 x 40 view.
    EXPECT_EQ(view->left, 3.0);
    EXPECT_EQ(view->top, 4.0);
    EXPECT_EQ(view->right, 21.0);
    EXPECT_EQ(view->bottom, 32.0);
}

} // namespace

} // namespace ZORV_TEST_FILE
