/*
 * Builds vector outlines in a juce::Path from toolkit rectangles, points, transforms and text, and
 * turns sorted colour stops into a juce::ColourGradient. The path methods share the flag `open`,
 * which tells whether the last subpath can still be extended. Lines, curves and arcs continue an
 * open subpath or begin one, while whole shapes, text and appended paths clear the flag, so that a
 * later segment starts a subpath of its own.
 */
#include "framework/gui/toolkit/CGraphicsPath.h"

#include <algorithm>
#include <cmath>

#include "framework/gui/toolkit/CFontDesc.h"

namespace zorv::gui {

namespace {

juce::Colour toColour(const CColor& c) {
    return juce::Colour(c.red, c.green, c.blue, c.alpha);
}

juce::Rectangle<float> graphicsPathToFloat(const CRect& r) {
    return {static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.getWidth()),
            static_cast<float>(r.getHeight())};
}

} // namespace

CGradient::CGradient(double start1, const CColor& color1, double start2, const CColor& color2) {
    addColorStop(start1, color1);
    addColorStop(start2, color2);
}

void CGradient::addColorStop(double start, const CColor& color) {
    // Positions outside 0..1 are pulled to the nearer end, so 1.5 is stored as 1.
    const double at = std::clamp(start, 0.0, 1.0);
    // Finds the first stop beyond `at`, so equal positions keep their order of insertion: adding
    // 0.5 to 0, 0.5, 1 inserts at index 2.
    auto it = std::upper_bound(stops.begin(), stops.end(), at,
                               [](double value, const std::pair<double, CColor>& stop) { return value < stop.first; });
    stops.insert(it, {at, color});
}

juce::ColourGradient CGradient::toJuce(const CPoint& from, const CPoint& to, bool radial) const {
    juce::ColourGradient gradient;
    gradient.point1 = {static_cast<float>(from.x), static_cast<float>(from.y)};
    gradient.point2 = {static_cast<float>(to.x), static_cast<float>(to.y)};
    gradient.isRadial = radial;
    for (const auto& [at, color] : stops)
        gradient.addColour(at, toColour(color));
    if (stops.empty())
        gradient.addColour(0.0, juce::Colours::transparentWhite);
    return gradient;
}

void CGraphicsPath::startIfNeeded() {
    // Without an open subpath, drawing goes on from the path's last position, or from (0, 0) when
    // the path is empty.
    if (!open) {
        const auto here = path.isEmpty() ? juce::Point<float>() : path.getCurrentPosition();
        path.startNewSubPath(here);
        open = true;
    }
}

void CGraphicsPath::addRect(const CRect& rect) {
    path.addRectangle(graphicsPathToFloat(rect));
    open = false;
}

void CGraphicsPath::addEllipse(const CRect& rect) {
    path.addEllipse(graphicsPathToFloat(rect));
    open = false;
}

void CGraphicsPath::addRoundRect(const CRect& rect, CCoord radius) {
    // A negative radius counts as 0, giving square corners.
    path.addRoundedRectangle(graphicsPathToFloat(rect), static_cast<float>(std::max(0.0, radius)));
    open = false;
}

void CGraphicsPath::addArc(const CRect& rect, double startAngle, double endAngle, bool clockwise) {
    // JUCE measures from 12 o'clock, clockwise, in radians.
    const auto toJuce = [](double degrees) { return static_cast<float>((degrees + 90.0) * M_PI / 180.0); };
    // The end is moved by whole turns until it lies on the requested side of the start. Clockwise
    // from 270 to 0 becomes 270 to 360, a quarter turn; counter-clockwise from 0 to 90 becomes 0
    // to -270. Equal angles give no sweep.
    double sweepEnd = endAngle;
    if (clockwise) {
        while (sweepEnd < startAngle)
            sweepEnd += 360.0;
    } else {
        while (sweepEnd > startAngle)
            sweepEnd -= 360.0;
    }
    const auto c = rect.getCenter();
    // The last argument starts a new subpath when none is open; otherwise a line joins the current
    // point to the arc's start.
    path.addCentredArc(static_cast<float>(c.x), static_cast<float>(c.y), static_cast<float>(rect.getWidth() * 0.5),
                       static_cast<float>(rect.getHeight() * 0.5), 0.0f, toJuce(startAngle), toJuce(sweepEnd), !open);
    open = true;
}

void CGraphicsPath::addLine(const CPoint& to) {
    startIfNeeded();
    path.lineTo(static_cast<float>(to.x), static_cast<float>(to.y));
}

void CGraphicsPath::addBezierCurve(const CPoint& control1, const CPoint& control2, const CPoint& end) {
    startIfNeeded();
    path.cubicTo(static_cast<float>(control1.x), static_cast<float>(control1.y), static_cast<float>(control2.x),
                 static_cast<float>(control2.y), static_cast<float>(end.x), static_cast<float>(end.y));
}

void CGraphicsPath::beginSubpath(const CPoint& start) {
    path.startNewSubPath(static_cast<float>(start.x), static_cast<float>(start.y));
    open = true;
}

void CGraphicsPath::closeSubpath() {
    // After a whole shape or an earlier close the flag is false, and the call changes nothing.
    if (open)
        path.closeSubPath();
    open = false;
}

void CGraphicsPath::addPath(const CGraphicsPath& other, const CGraphicsTransform* transform) {
    if (transform == nullptr) {
        path.addPath(other.path);
    } else {
        const auto& t = *transform;
        // juce::AffineTransform takes its matrix row by row, so m21 comes before m12: x uses m11,
        // m21, dx and y uses m12, m22, dy.
        path.addPath(other.path, juce::AffineTransform(static_cast<float>(t.m11), static_cast<float>(t.m21),
                                                       static_cast<float>(t.dx), static_cast<float>(t.m12),
                                                       static_cast<float>(t.m22), static_cast<float>(t.dy)));
    }
    open = false;
}

void CGraphicsPath::addText(const CFontDesc& font, const std::string& text, const CPoint& baseline) {
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font.toJuceFont(), juce::String::fromUTF8(text.c_str()), static_cast<float>(baseline.x),
                         static_cast<float>(baseline.y));
    juce::Path outline;
    glyphs.createPath(outline);
    path.addPath(outline);
    open = false;
}

CRect CGraphicsPath::getBoundingBox() const {
    // JUCE's bounds take in the control points of curves, so the box can be larger than the
    // visible outline.
    const auto b = path.getBounds();
    return {b.getX(), b.getY(), b.getRight(), b.getBottom()};
}

CGradient* CGraphicsPath::createGradient(double start1, double start2, const CColor& color1,
                                         const CColor& color2) const {
    return new CGradient(start1, color1, start2, color2);
}

} // namespace zorv::gui
