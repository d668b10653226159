#pragma once
// Halvern::ContextCurvePainter: draws the curve core's lines, points and rectangles on a
// drawing context. Pixel (x, y) is the square from (x, y) to (x + 1, y + 1): a point fills
// exactly that pixel, a vertical or horizontal line of width w between whole-pixel points fills
// the pixels from its first to its last point (w pixels thick), and other lines run antialiased
// through the pixel centres, so a line of width 1 covers one pixel across.
//
// Threading: main (editor) thread only, while the context draws.

#include <cmath>

#include "framework/core/ICurveDisplayer.h"
#include "framework/gui/toolkit/CDrawContext.h"

namespace Halvern {

inline zorv::gui::CColor toContextColour(const CurveColour& c) { return {c.r, c.g, c.b, c.a}; }
inline CurveColour toCurveColour(const zorv::gui::CColor& c) { return {c.red, c.green, c.blue, c.alpha}; }

class ContextCurvePainter : public CurvePainter {
public:
    explicit ContextCurvePainter(zorv::gui::CDrawContext& drawContext) : context(drawContext) {
        context.setDrawMode(zorv::gui::kAntiAliasing);
    }
    void setLineWidth(double width) override {
        lineWidth = width;
        context.setLineWidth(width);
    }
    void setLineColour(const CurveColour& colour) override {
        lineColour = colour;
        context.setFrameColor(toContextColour(colour));
    }
    void drawLine(double x1, double y1, double x2, double y2) override {
        // Only a line on whole pixels is filled crisply: a level line between pixel rows (an
        // antialiased curve's flat stretch) runs antialiased like its sloped neighbours, so a
        // flat stretch whose values differ by a hair does not alternate between a filled band
        // and an antialiased line (stray pixels along a square's top).
        const bool onPixels =
            x1 == std::floor(x1) && y1 == std::floor(y1) && x2 == std::floor(x2) && y2 == std::floor(y2);
        if (onPixels && (x1 == x2 || y1 == y2)) {
            const double w = lineWidth > 1.0 ? lineWidth : 1.0;
            const double l = x1 < x2 ? x1 : x2, r = x1 < x2 ? x2 : x1;
            const double t = y1 < y2 ? y1 : y2, b = y1 < y2 ? y2 : y1;
            fillRect(l, t, x1 == x2 ? l + w : r + 1.0, y1 == y2 ? t + w : b + 1.0, lineColour);
            return;
        }
        context.drawLine(zorv::gui::CPoint(x1 + 0.5, y1 + 0.5), zorv::gui::CPoint(x2 + 0.5, y2 + 0.5));
    }
    void drawPoint(double x, double y, const CurveColour& colour) override {
        context.drawPoint(zorv::gui::CPoint(x, y), toContextColour(colour));
    }
    void fillRect(double left, double top, double right, double bottom, const CurveColour& colour) override {
        context.setFillColor(toContextColour(colour));
        context.drawRect(zorv::gui::CRect(left, top, right, bottom), zorv::gui::kDrawFilled);
    }

private:
    zorv::gui::CDrawContext& context;
    double lineWidth = 1.0;
    CurveColour lineColour;
};

} // namespace Halvern
