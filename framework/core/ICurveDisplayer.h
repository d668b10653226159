#pragma once
// Halvern::ICurveDisplayer: the drawing core of curve displays. A display answers the value of
// its function at x in 0 .. 1 across the columns of its curve rectangle; `drawCurve` maps every
// column to a pixel row and draws, in this order, a grid, a fill between the zero line and the
// curve (a solid line per column, or a per-pixel colour gradient, optionally randomised), the
// curve and the two axes.
//
// Mapping (view-local pixels; N = (int)(right - left) columns, H = (bottom - top) - 1): x runs
// from column `left` to left + N - 1; a value v lands on row H - ((v x verticalScale - minY) /
// (maxY - minY)) x (H - top), so the top of the range lands on row `top` and the bottom on H.
//
// The drawing goes through `CurvePainter`, so this core needs no drawing toolkit: the views
// adapt their drawing context to it (a line of width 1 covers one pixel, a point one pixel).
//
// Bad data draws nothing rather than dividing by zero or looping without end: an empty or
// non-finite value range and curves narrower than two columns draw nothing; a column whose
// value is not finite is skipped (the curve resumes at the next finite column); gradient fills
// only visit the rows of the view.
//
// The deformers (nested classes) bend a waveform under a mouse gesture; they are defined beside
// this display core (framework/core/CurveDeformers.h), where both the waveform views and the
// single-cycle oscillator that renders the bent cycle reach them.
//
// Threading: main (editor) thread only, like the shared random generator of the gradients.

#include <cstdint>
#include <functional>

namespace Halvern {

// A colour as four bytes; (255, 255, 255, 0) means "not set" and switches off what uses it.
struct CurveColour {
    uint8_t r = 255, g = 255, b = 255, a = 0;
    bool isTransparent() const { return r == 255 && g == 255 && b == 255 && a == 0; }
    bool operator==(const CurveColour& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

// What a curve is drawn with (coordinates in the painter's pixels).
class CurvePainter {
public:
    virtual ~CurvePainter() = default;
    virtual void setLineWidth(double width) = 0;
    virtual void setLineColour(const CurveColour& colour) = 0;
    virtual void drawLine(double x1, double y1, double x2, double y2) = 0;
    virtual void drawPoint(double x, double y, const CurveColour& colour) = 0;
    virtual void fillRect(double left, double top, double right, double bottom, const CurveColour& colour) = 0;
};

class ICurveDisplayer {
public:
    using Function = std::function<float(float)>;

    // The look of a curve, chosen per style variant.
    struct ICurveDisplayerProperties {
        virtual ~ICurveDisplayerProperties() = default;
        CurveColour curveColor;
        CurveColour fillColor;
        CurveColour fillColorGradientEnd;
        bool fillWithGradient = false;
        bool uniformGradient = false;
        float gradientRandomization = 0.0f;
        double curveLineWidth = 1.0;
        CurveColour horizontalAxisColor;
        float horizontalAxisValue = 0.0f;
        CurveColour verticalAxisColor;
        float verticalAxisValue = 0.0f;
        double axisLineWidth = 1.0;
        CurveColour playHeadColor;
        double gridLineWidth = 1.0;
        double gridSizeX = 0.0, gridSizeY = 0.0;
        CurveColour gridColor;
        bool drawGridFrame = false;
        bool drawAntialiased = false;
    };

    // The view's rectangle in its drawing context.
    struct ViewRect {
        double left = 0.0, top = 0.0, right = 0.0, bottom = 0.0;
    };

    class Deformer;
    class PwmDeformer;
    class SyncDeformer;
    class ClipDeformer;

    virtual ~ICurveDisplayer() = default;

    virtual int32_t getNumPoints() = 0;
    // Where the view lies in its drawing context: added to every point drawn.
    virtual ViewRect getViewRect() = 0;
    virtual float getMinX() { return 0.0f; }
    virtual float getMaxX() { return 1.0f; }
    virtual float getMinY() { return -1.0f; }
    virtual float getMaxY() { return 1.0f; }
    virtual float getValue(float x) = 0;
    virtual void beginCurve() {}
    virtual void endCurve() {}
    virtual float transformValue(float v) { return v; }
    virtual void drawCurve(CurvePainter& painter, const ICurveDisplayerProperties& p);
    virtual void drawOverlay(CurvePainter& /*painter*/, const ICurveDisplayerProperties& /*p*/) {}

    double valueToPixelX(float x);
    double valueToPixelY(float v);
    float pixelToValueX(bool clamp, double column);
    float pixelToValueY(bool clamp, double row);
    // Maps both points, adds the view origin, rounds to whole pixels and draws one line.
    void drawValueLine(CurvePainter& painter, float x1, float y1, float x2, float y2);
    // Maps both corners, orders them, widens to `minimumWidth` and fills the rectangle.
    void drawValueRect(CurvePainter& painter, float x1, float y1, float x2, float y2, double minimumWidth,
                       const CurveColour& colour);

    // The next value of the generator all curve displays share, in [-1, 1).
    static float nextRandom();
    // Puts the shared generator back to its first state (for repeatable renderings).
    static void resetRandom();

    // The curve rectangle in view-local pixels.
    double left = 0.0, top = 0.0, right = 0.0, bottom = 0.0;
    float verticalScale = 1.0f;

private:
    bool rangesUsable();
    void drawGrid(CurvePainter& painter, const ICurveDisplayerProperties& p);
    void drawGradientColumn(CurvePainter& painter, const ICurveDisplayerProperties& p, double x, double y,
                            double zeroRow, const ViewRect& view);
};

} // namespace Halvern
