// The curve drawing core: pixel mapping, grid lines, fills (plain and gradient), the curve
// line, axes, and the bad data that must draw nothing rather than divide by zero.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "framework/core/ICurveDisplayer.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using Halvern::CurveColour;
using Halvern::ICurveDisplayer;

// Keeps the colour and width that were current when the line was drawn, because the painter
// receives them through separate earlier calls.
struct Line {
    double x1, y1, x2, y2;
    CurveColour colour;
    double width;
};
struct Point {
    double x, y;
    CurveColour colour;
};

// Stands in for a real drawing surface: lines and points are stored in call order, which lets
// tests index them, while filled rectangles are only counted.
class Recorder : public Halvern::CurvePainter {
public:
    void setLineWidth(double w) override { width = w; }
    void setLineColour(const CurveColour& c) override { colour = c; }
    void drawLine(double x1, double y1, double x2, double y2) override { lines.push_back({x1, y1, x2, y2, colour, width}); }
    void drawPoint(double x, double y, const CurveColour& c) override { points.push_back({x, y, c}); }
    void fillRect(double, double, double, double, const CurveColour&) override { ++rects; }
    // Tests give each element its own colour, so counting by colour separates curve, fill and axis
    // lines.
    int linesIn(const CurveColour& c) const {
        int n = 0;
        for (const Line& l : lines)
            n += l.colour == c ? 1 : 0;
        return n;
    }
    double width = 1.0;
    CurveColour colour;
    std::vector<Line> lines;
    std::vector<Point> points;
    int rects = 0;
};

// A curve with one point per pixel column, its rectangle running from the inherited left and top
// to the given width and height. Tests replace value to shape it; while value is empty the curve
// is flat at 0.
class Curve : public ICurveDisplayer {
public:
    Curve(double w, double h) {
        right = w;
        bottom = h;
    }
    int32_t getNumPoints() override { return static_cast<int32_t>(right - left); }
    // Ignores left and top, so an inset at the top moves the curve's rows without moving the
    // origin of the view.
    ViewRect getViewRect() override { return {0.0, 0.0, right, bottom}; }
    float getMinY() override { return minY; }
    float getMaxY() override { return maxY; }
    float getValue(float x) override { return value ? value(x) : 0.0f; }
    std::function<float(float)> value;
    float minY = -1.0f, maxY = 1.0f;
};

constexpr CurveColour kGrid{0, 0, 255, 255};
constexpr CurveColour kRed{255, 0, 0, 255};
constexpr CurveColour kGreen{0, 255, 0, 255};

TEST(ICurveDisplayer, GridDrawsInnerLinesAndTheFrameOnRequest) {
    struct Case {
        double sx, sy;
        bool frame;
        int vertical, horizontal;
    };
    // Grid sizes count cells: 4 by 2 cells have 3 vertical and 1 horizontal inner lines, and the
    // frame adds two in each direction, giving 5 and 3. A size of 0 draws nothing in that
    // direction, even with the frame on.
    for (const Case& c : {Case{4, 2, false, 3, 1}, Case{4, 2, true, 5, 3}, Case{0, 0, true, 0, 0},
                          Case{1, 0, false, 0, 0}, Case{1, 0, true, 2, 0}}) {
        Curve curve(100, 50);
        ICurveDisplayer::ICurveDisplayerProperties p;
        p.gridColor = kGrid;
        p.gridSizeX = c.sx;
        p.gridSizeY = c.sy;
        p.drawGridFrame = c.frame;
        Recorder r;
        curve.drawCurve(r, p);
        int vertical = 0, horizontal = 0;
        for (const Line& l : r.lines) {
            vertical += l.x1 == l.x2 && l.y1 != l.y2 ? 1 : 0;
            horizontal += l.y1 == l.y2 && l.x1 != l.x2 ? 1 : 0;
        }
        EXPECT_EQ(vertical, c.vertical) << c.sx << " " << c.frame;
        EXPECT_EQ(horizontal, c.horizontal) << c.sy << " " << c.frame;
    }
}

TEST(ICurveDisplayer, OffsetCurveSpansItsRowsAndMapsBack) {
    Curve curve(100, 100);
    curve.top = 5;     // "offset" (0, 5) insets top and bottom
    curve.bottom = 95;
    EXPECT_DOUBLE_EQ(curve.valueToPixelY(1.0f), 5.0);
    EXPECT_DOUBLE_EQ(curve.valueToPixelY(-1.0f), 89.0); // height - 11
    EXPECT_FLOAT_EQ(curve.pixelToValueY(true, 5.0), 1.0f);
    // Pixels outside the curve are clamped, so row 200 gives the minimum value and column -4 below
    // gives 0.
    EXPECT_FLOAT_EQ(curve.pixelToValueY(true, 200.0), -1.0f);
    EXPECT_DOUBLE_EQ(curve.valueToPixelX(1.0f), 99.0);
    EXPECT_FLOAT_EQ(curve.pixelToValueX(true, -4.0), 0.0f);
}

TEST(ICurveDisplayer, CurveFillAndAxesFollowTheirColoursAndWidths) {
    // With 21 rows and values from -1 to 1, zero falls exactly on row 10, which avoids rounding in
    // the expected rows.
    Curve curve(10, 21);
    curve.value = [](float x) { return x; };
    ICurveDisplayer::ICurveDisplayerProperties p;
    p.curveColor = kRed;
    p.fillColor = kGreen;
    // The grid colour is borrowed for the axis here, so the single kGrid line counted below is the
    // axis.
    p.horizontalAxisColor = kGrid;
    Recorder r;
    curve.drawCurve(r, p);
    EXPECT_EQ(r.linesIn(kRed), 9);    // between 10 columns
    EXPECT_EQ(r.linesIn(kGreen), 10); // one fill line per column
    EXPECT_EQ(r.linesIn(kGrid), 1);
    // The first fill line runs from the zero row (10) to the curve at x = 0 (row 10).
    const Line& fill = r.lines.front();
    EXPECT_EQ(fill.y1, 10.0);
    p.curveLineWidth = 0.0; // a curve colour without width draws no curve
    Recorder none;
    curve.drawCurve(none, p);
    EXPECT_EQ(none.linesIn(kRed), 0);
}

TEST(ICurveDisplayer, GradientFillsEvenWithATransparentFillColour) {
    Curve curve(3, 21); // zero row 10; value 1 lands on row 0
    // The three columns are evaluated at x = 0, 0.5 and 1, so only the first lies below 0.25 and
    // stays on the zero row.
    curve.value = [](float x) { return x < 0.25f ? 0.0f : 1.0f; };
    ICurveDisplayer::ICurveDisplayerProperties p;
    p.fillWithGradient = true;
    p.fillColorGradientEnd = kRed;
    Recorder r;
    curve.drawCurve(r, p);
    int zeroColumn = 0, fullColumn = 0;
    for (const Point& pt : r.points) {
        zeroColumn += pt.x == 0.0 ? 1 : 0;
        fullColumn += pt.x == 1.0 ? 1 : 0;
    }
    EXPECT_EQ(zeroColumn, 1); // a value on the zero row: one point
    EXPECT_EQ(fullColumn, 10);
    // Starts from the transparent fill colour and blends toward the end colour.
    EXPECT_EQ(r.points[1].colour, (CurveColour{255, 255, 255, 0}));
    // Point 0 belongs to column 0, so points 1 to 10 are column 1 with t from 0 to 0.9. The alpha
    // is 255 * 0.9 = 229.5, cut to 229, so the end colour itself is not reached.
    EXPECT_EQ(r.points[10].colour.a, 229); // t = 9 / 10
    EXPECT_EQ(r.points[10].y, 0.0);        // the last point lies on the curve's row
}

TEST(ICurveDisplayer, BadDataDrawsNothingOrSkipsTheColumn) {
    ICurveDisplayer::ICurveDisplayerProperties p;
    p.curveColor = kRed;
    p.fillWithGradient = true;
    {
        Curve flat(10, 20);
        // Equal limits leave a value range of zero, which cannot be scaled to rows.
        flat.minY = flat.maxY = 0.5f;
        Recorder r;
        flat.drawCurve(r, p);
        EXPECT_TRUE(r.lines.empty() && r.points.empty());
    }
    {
        // A single column has no neighbour to join with a line, and the gradient is skipped as
        // well.
        Curve narrow(1, 20);
        Recorder r;
        narrow.drawCurve(r, p);
        EXPECT_TRUE(r.lines.empty() && r.points.empty());
    }
    {
        Curve holes(5, 20);
        // The five columns sit at x = 0, 0.25, 0.5, 0.75 and 1, all exact in binary, so the
        // equality test hits column 2. Lines remain only between columns 0 and 1 and between 3 and
        // 4.
        holes.value = [](float x) {
            if (x == 0.5f)
                return std::numeric_limits<float>::quiet_NaN();
            return x > 0.7f ? 1e30f : 0.0f;
        };
        Recorder r;
        holes.drawCurve(r, p);
        EXPECT_EQ(r.linesIn(kRed), 2); // the NaN column breaks the curve on both sides
        for (const Point& pt : r.points)
            EXPECT_TRUE(pt.y >= 0.0 && pt.y < 20.0) << pt.y; // huge values stay in the view
    }
}

TEST(ICurveDisplayer, SharedGeneratorRunsTheLinearCongruentialSequence) {
    // The generator state is shared by all curves, so it must be reset before a value can be
    // predicted.
    ICurveDisplayer::resetRandom();
    const uint64_t s = 568731ull * 1664525ull + 1013904223ull;
    // Bits 16 to 31 give 0 to 65535. Subtracting 32768 and dividing by 32768 maps them to -1 up to
    // 32767/32768, which is why 1 is excluded in the loop below.
    const float expected = static_cast<float>(static_cast<int64_t>((s >> 16) & 0xFFFF) - 32768) / 32768.0f;
    EXPECT_FLOAT_EQ(ICurveDisplayer::nextRandom(), expected);
    for (int i = 0; i < 1000; ++i) {
        const float g = ICurveDisplayer::nextRandom();
        ASSERT_TRUE(g >= -1.0f && g < 1.0f);
    }
}

} // namespace

} // namespace ZORV_TEST_FILE
