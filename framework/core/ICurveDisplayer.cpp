/*
 * Maps values to pixels and paints a curve column by column through an abstract painter. drawCurve
 * first rejects unusable ranges, because the mapping functions divide by the range without
 * checking it. It then asks for one value per column, fills from the zero row to the mapped row
 * and joins that point to the previous one. Randomised gradients draw on one state shared by all
 * displays, so their look depends on the order of drawing.
 */
#include "framework/core/ICurveDisplayer.h"

#include <algorithm>
#include <cmath>

namespace Halvern {

namespace {

constexpr uint64_t kRandomSeed = 568731;
uint64_t randomState = kRandomSeed;

// Halves go up for negative values too (-2.5 gives -2), so moving a shape by whole pixels across
// zero doesn't change its rounding.
double roundPixel(double v) { return std::floor(v + 0.5); }

bool finite(double v) { return std::isfinite(v); }

uint8_t channel(uint8_t from, uint8_t to, float t) {
    const float v = static_cast<float>(from) + (static_cast<float>(to) - static_cast<float>(from)) * t;
    // Gradients can run past their end colour (a uniform gradient on a tall column); keep the
    // channel within a byte instead of wrapping.
    return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
}

CurveColour blend(const CurveColour& c0, const CurveColour& c1, float t) {
    return {channel(c0.r, c1.r, t), channel(c0.g, c1.g, t), channel(c0.b, c1.b, t), channel(c0.a, c1.a, t)};
}

} // namespace

float ICurveDisplayer::nextRandom() {
    // A linear congruential step that wraps modulo 2^64. Bits 16 to 31 become the result: 0 gives
    // -1 and 65535 gives 32767 / 32768, just below 1.
    randomState = randomState * 1664525u + 1013904223u;
    return static_cast<float>(static_cast<int64_t>((randomState >> 16) & 0xFFFF) - 32768) * (1.0f / 32768.0f);
}

void ICurveDisplayer::resetRandom() { randomState = kRandomSeed; }

double ICurveDisplayer::valueToPixelX(float x) {
    // The width is cut to whole columns, and the n - 1 steps between them span the range: with
    // left 10, right 111 and a range of 0 to 1, x = 0.5 lands on 10 + 100 x 0.5 = 60.
    const double n = static_cast<double>(static_cast<int32_t>(right - left));
    return left + (n - 1.0) * (static_cast<double>(x) - getMinX()) / (static_cast<double>(getMaxX()) - getMinX());
}

double ICurveDisplayer::valueToPixelY(float v) {
    const double h = (bottom - top) - 1.0;
    const double minY = getMinY();
    // Rows grow downwards, so the share of the range is subtracted from h: with top 0, bottom 101,
    // scale 1 and a range of -1 to 1, v = 0.5 gives 100 - 0.75 x 100 = 25.
    return h - ((static_cast<double>(v) * verticalScale - minY) / (static_cast<double>(getMaxY()) - minY)) * (h - top);
}

float ICurveDisplayer::pixelToValueX(bool clamp, double column) {
    const double n = static_cast<double>(static_cast<int32_t>(right - left));
    // At least two columns are needed here, as n - 1 is the divisor. Without clamping, a column
    // outside the rectangle gives a value outside the range.
    double t = (column - left) / (n - 1.0);
    if (clamp)
        t = std::clamp(t, 0.0, 1.0);
    return static_cast<float>(getMinX() + (static_cast<double>(getMaxX()) - getMinX()) * t);
}

float ICurveDisplayer::pixelToValueY(bool clamp, double row) {
    const double h = (bottom - top) - 1.0;
    double t = ((h - row) / (h - top)) / verticalScale;
    if (clamp)
        t = std::clamp(t, 0.0, 1.0);
    return static_cast<float>(getMinY() + (static_cast<double>(getMaxY()) - getMinY()) * t);
}

void ICurveDisplayer::drawValueLine(CurvePainter& painter, float x1, float y1, float x2, float y2) {
    const ViewRect r = getViewRect();
    const double ax = roundPixel(valueToPixelX(x1) + r.left), ay = roundPixel(valueToPixelY(y1) + r.top);
    const double bx = roundPixel(valueToPixelX(x2) + r.left), by = roundPixel(valueToPixelY(y2) + r.top);
    if (finite(ax) && finite(ay) && finite(bx) && finite(by))
        painter.drawLine(ax, ay, bx, by);
}

void ICurveDisplayer::drawValueRect(CurvePainter& painter, float x1, float y1, float x2, float y2,
                                    double minimumWidth, const CurveColour& colour) {
    const ViewRect r = getViewRect();
    const double ax = valueToPixelX(x1), ay = valueToPixelY(y1);
    const double bx = valueToPixelX(x2), by = valueToPixelY(y2);
    // A larger value has a smaller row, so the corners must be sorted; a rectangle that is too
    // narrow then grows to the right from its left edge.
    double l = std::min(ax, bx), rr = std::max(ax, bx);
    const double t = std::min(ay, by), b = std::max(ay, by);
    if (rr - l < minimumWidth)
        rr = l + minimumWidth;
    if (finite(l) && finite(rr) && finite(t) && finite(b))
        painter.fillRect(l + r.left, t + r.top, rr + r.left, b + r.top, colour);
}

bool ICurveDisplayer::rangesUsable() {
    // Minimum and maximum need only differ, so a reversed range passes and is drawn mirrored.
    const float minX = getMinX(), maxX = getMaxX(), minY = getMinY(), maxY = getMaxY();
    return std::isfinite(minX) && std::isfinite(maxX) && std::isfinite(minY) && std::isfinite(maxY) &&
           minX != maxX && minY != maxY && std::isfinite(verticalScale) && verticalScale != 0.0f &&
           finite(left) && finite(right) && finite(top) && finite(bottom);
}

void ICurveDisplayer::drawGrid(CurvePainter& painter, const ICurveDisplayerProperties& p) {
    if (p.gridColor.isTransparent())
        return;
    painter.setLineWidth(p.gridLineWidth);
    painter.setLineColour(p.gridColor);
    // Without a frame the lines at both ends of the range are left out: gridSizeX 4 over 0 to 1
    // gives 0.25, 0.5 and 0.75. A negative size leaves the loops empty.
    const int32_t u = p.drawGridFrame ? 0 : 1;
    const float minX = getMinX(), maxX = getMaxX(), minY = getMinY(), maxY = getMaxY();
    // Grid sizes beyond a pixel per line say nothing more; the limit also keeps the loops short.
    const double limit = 1.0e5;
    if (p.gridSizeX != 0.0 && std::fabs(p.gridSizeX) < limit) {
        const auto n = static_cast<int32_t>(p.gridSizeX);
        const double step = (static_cast<double>(maxX) - minX) / p.gridSizeX;
        for (int32_t k = u; k <= n - u; ++k) {
            const auto x = static_cast<float>(minX + k * step);
            drawValueLine(painter, x, minY, x, maxY);
        }
    }
    if (p.gridSizeY != 0.0 && std::fabs(p.gridSizeY) < limit) {
        const auto n = static_cast<int32_t>(p.gridSizeY);
        const double step = (static_cast<double>(maxY) - minY) / p.gridSizeY;
        for (int32_t k = u; k <= n - u; ++k) {
            const auto y = static_cast<float>(minY + k * step);
            drawValueLine(painter, minX, y, maxX, y);
        }
    }
}

void ICurveDisplayer::drawGradientColumn(CurvePainter& painter, const ICurveDisplayerProperties& p, double x,
                                         double y, double zeroRow, const ViewRect& view) {
    const float r = p.gradientRandomization;
    const CurveColour& c0 = p.fillColor;
    const CurveColour& c1 = p.fillColorGradientEnd;
    const double distance = y - zeroRow;
    if (!finite(distance))
        return;
    // Rows far outside the view are never drawn; bounding the distance keeps the integer
    // conversion defined (the visible rows below are clipped to the view anyway).
    const double height = view.bottom - view.top;
    const auto d = static_cast<int64_t>(std::clamp(distance, -4.0 * height - 4.0, 4.0 * height + 4.0));
    if (d == 0) {
        const CurveColour colour = r != 0.0f ? blend(c0, c1, r * (nextRandom() + 1.0f) * 0.5f) : c0;
        painter.drawPoint(x, y, colour);
        return;
    }
    const int64_t count = d < 0 ? -d : d;
    // A uniform gradient reaches its end colour after half the view's height (50 rows of 100),
    // whatever the column's length; otherwise the gradient is spread over the column's own length.
    double step = p.uniformGradient ? (height > 0.0 ? 2.0 / height : 0.0) : 1.0 / static_cast<double>(count);
    double start = 0.0;
    if (r != 0.0f) {
        const float g1 = nextRandom();
        const float g2 = nextRandom();
        // Random shares of r shorten the ramp at both ends: with r = 0.5 and both numbers 0, start
        // is 0.25 and the step halves, so the blend runs from 0.25 towards 0.75.
        start = r * (g1 + 1.0f) * 0.5f;
        step = step * (1.0 - r * (g2 + 1.0f) * 0.5f - start);
    }
    const int64_t direction = d > 0 ? 1 : -1;
    // The zero row itself stays unpainted: zeroRow 50 and y 47 give rows 49, 48 and 47, blended at
    // 0, 1/3 and 2/3 when the gradient is neither uniform nor randomised.
    for (int64_t j = 0; j < count; ++j) {
        const double row = zeroRow + static_cast<double>(direction * (j + 1));
        if (row < view.top || row >= view.bottom)
            continue;
        painter.drawPoint(x, row, blend(c0, c1, static_cast<float>(start + static_cast<double>(j) * step)));
    }
}

void ICurveDisplayer::drawCurve(CurvePainter& painter, const ICurveDisplayerProperties& p) {
    const int32_t n = getNumPoints();
    if (n < 2 || !rangesUsable())
        return; // nothing to map onto: an empty range or a single column
    const ViewRect view = getViewRect();
    const bool round = !p.drawAntialiased;
    double zeroRow = valueToPixelY(transformValue(0.0f));
    if (round)
        zeroRow = roundPixel(zeroRow);
    zeroRow += view.top;

    painter.setLineWidth(1.0);
    drawGrid(painter, p);
    beginCurve();
    const bool plainFill = !p.fillColor.isTransparent() && !p.fillWithGradient;
    const bool curve = !p.curveColor.isTransparent() && p.curveLineWidth != 0.0;
    bool havePrevious = false;
    double px = 0.0, py = 0.0;
    double x = left + view.left;
    // x advances in the loop header so that a skipped column still takes up its pixel.
    for (int32_t i = 0; i < n; ++i, x += 1.0) {
        const float v = transformValue(getValue(static_cast<float>(i) / static_cast<float>(n - 1)));
        double y = valueToPixelY(v) + view.top;
        if (!std::isfinite(v) || !finite(y)) {
            havePrevious = false; // a column without a value breaks the curve
            continue;
        }
        double cx = x;
        if (round) {
            cx = roundPixel(cx);
            y = roundPixel(y);
        }
        if (p.fillWithGradient) {
            drawGradientColumn(painter, p, cx, y, zeroRow, view);
        } else if (plainFill) {
            // Set again for each column, because the previous column's curve segment leaves its
            // own width and colour in the painter.
            painter.setLineWidth(1.0);
            painter.setLineColour(p.fillColor);
            painter.drawLine(cx, zeroRow, cx, y);
        }
        if (curve && havePrevious) {
            painter.setLineWidth(p.curveLineWidth);
            painter.setLineColour(p.curveColor);
            painter.drawLine(px, py, cx, y);
        }
        px = cx;
        py = y;
        havePrevious = true;
    }
    drawOverlay(painter, p);
    endCurve();

    painter.setLineWidth(p.axisLineWidth);
    const float minX = getMinX(), maxX = getMaxX(), minY = getMinY(), maxY = getMaxY();
    if (!p.horizontalAxisColor.isTransparent()) {
        painter.setLineColour(p.horizontalAxisColor);
        // The axis value passes through transformValue as the samples do, so it lies at the height
        // where the curve has that value; the vertical axis value is an x and isn't transformed.
        const float y = transformValue(p.horizontalAxisValue);
        drawValueLine(painter, minX, y, maxX, y);
    }
    if (!p.verticalAxisColor.isTransparent()) {
        painter.setLineColour(p.verticalAxisColor);
        drawValueLine(painter, p.verticalAxisValue, minY, p.verticalAxisValue, maxY);
    }
}

} // namespace Halvern
