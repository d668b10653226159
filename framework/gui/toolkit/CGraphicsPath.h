#pragma once
// Vector paths and colour gradients for the drawing context (juce::Path underneath).
//
// Path arcs (`addArc`) take degrees from the 3 o'clock direction growing clockwise on the
// screen (y down): 90 is 6 o'clock. `clockwise` false runs from start to end the other way.
// A path is filled with the non-zero rule or even-odd (CDrawContext::kPathFilledEvenOdd).
//
// Threading: main (editor) thread only.

#include <string>
#include <utility>
#include <vector>

#include <juce_graphics/juce_graphics.h>

#include "framework/gui/toolkit/CBaseObject.h"
#include "framework/gui/toolkit/CColor.h"
#include "framework/gui/toolkit/CGraphicsTransform.h"
#include "framework/gui/toolkit/CRect.h"

namespace zorv::gui {

class CFontDesc;

// Colour stops between 0 and 1, kept sorted by position.
class CGradient : public CBaseObject {
public:
    CGradient(double start1, const CColor& color1, double start2, const CColor& color2);
    void addColorStop(double start, const CColor& color);
    const std::vector<std::pair<double, CColor>>& getColorStops() const { return stops; }
    // The JUCE gradient between two points (radial: from `from` out to the circle through `to`).
    juce::ColourGradient toJuce(const CPoint& from, const CPoint& to, bool radial) const;

private:
    std::vector<std::pair<double, CColor>> stops;
};

class CGraphicsPath : public CBaseObject {
public:
    CGraphicsPath() = default;

    void addRect(const CRect& rect);
    void addEllipse(const CRect& rect);
    void addRoundRect(const CRect& rect, CCoord radius);
    void addArc(const CRect& rect, double startAngle, double endAngle, bool clockwise);
    void addLine(const CPoint& to);
    void addBezierCurve(const CPoint& control1, const CPoint& control2, const CPoint& end);
    void beginSubpath(const CPoint& start);
    void closeSubpath();
    void addPath(const CGraphicsPath& other, const CGraphicsTransform* transform = nullptr);
    // The outline of `text` in `font`, its baseline at `baseline`.
    void addText(const CFontDesc& font, const std::string& text, const CPoint& baseline = {});
    CRect getBoundingBox() const;
    bool isEmpty() const { return path.isEmpty(); }

    // A gradient between two colours at two positions (a new object: one reference for the
    // caller).
    CGradient* createGradient(double start1, double start2, const CColor& color1, const CColor& color2) const;

    const juce::Path& getPath() const { return path; }

private:
    void startIfNeeded();
    juce::Path path;
    bool open = false;
};

} // namespace zorv::gui
