#pragma once
// The drawing context: draws with juce::Graphics on a software image. The frame's window and
// off-screen renderings (COffscreenContext) both draw through this class, so the window shows
// the same pixels an off-screen rendering of the same views gives.
//
// Coordinates: operations take the current coordinates; the transform stack (Transform, and
// the translation a container pushes for its children) maps them to device pixels. `push`
// applies the new transform first, then the one in force.
//
// Geometry rules (left to the toolkit; the views rely on them):
// - Filled rectangles in aliased mode cover exactly the whole pixels from left/top up to, not
//   including, right/bottom (edges are rounded to whole pixels first).
// - A stroked rectangle draws a ring of the line width just inside the rectangle.
// - Ellipses and arcs are stroked centred on the ellipse inscribed in the rectangle.
// - In aliased mode a horizontal or vertical line from p1 to p2 lights the pixels from p1 up
//   to, not including, p2 (a line width w covers w rows or columns starting at the line's
//   own); other lines are anti-aliased strokes.
// - Arcs (`drawArc`): angles in degrees anticlockwise from 12 o'clock; each is first taken
//   into (-180, 180] and the arc covers the angles between the two through 0 (the top), never
//   through 180 (the bottom). Equal angles draw nothing. (-150, 150) lights the top and the
//   sides, 150 being lower left; (360, 75) the upper left only.
// - `drawString`(text, rect, align) centres the line vertically in the rectangle (its ascent
//   plus descent) and aligns it left, centred or right; it is not clipped to the rectangle.
//   Text is always anti-aliased.
// - The clip (`setClipRect`) replaces the clip with the device box of the rectangle; views
//   bound it with the clip in force themselves. `getClipRect` answers it in current coordinates.
//
// Threading: main (editor) thread only.

#include <memory>
#include <string>
#include <vector>

#include <juce_graphics/juce_graphics.h>

#include "framework/gui/toolkit/CBaseObject.h"
#include "framework/gui/toolkit/CColor.h"
#include "framework/gui/toolkit/CFontDesc.h"
#include "framework/gui/toolkit/CGraphicsPath.h"
#include "framework/gui/toolkit/CGraphicsTransform.h"
#include "framework/gui/toolkit/CRect.h"

namespace zorv::gui {

class CBitmap;

enum CDrawMode : int32_t { kAliasing = 0, kAntiAliasing = 1 };
enum CDrawStyle : int32_t { kDrawStroked = 0, kDrawFilled = 1, kDrawFilledAndStroked = 2 };
enum CHoriTxtAlign : int32_t { kLeftText = 0, kCenterText = 1, kRightText = 2 };

class CDrawContext : public CBaseObject {
public:
    enum PathDrawMode : int32_t { kPathFilled = 0, kPathFilledEvenOdd = 1, kPathStroked = 2 };

    // Draws on `target` (shared pixels). `scale` maps the context's units to pixels.
    explicit CDrawContext(juce::Image target, double scale = 1.0);
    ~CDrawContext() override;

    // A drawing session; endDraw lets go of the image so its pixels may be replaced (a filter).
    virtual void beginDraw();
    virtual void endDraw();

    // ---- State -------------------------------------------------------------------------------
    void setLineWidth(CCoord width) { state.lineWidth = width; }
    CCoord getLineWidth() const { return state.lineWidth; }
    void setDrawMode(CDrawMode mode) { state.drawMode = mode; }
    CDrawMode getDrawMode() const { return state.drawMode; }
    void setFrameColor(const CColor& color) { state.frameColor = color; }
    CColor getFrameColor() const { return state.frameColor; }
    void setFillColor(const CColor& color) { state.fillColor = color; }
    CColor getFillColor() const { return state.fillColor; }
    void setFontColor(const CColor& color) { state.fontColor = color; }
    CColor getFontColor() const { return state.fontColor; }
    // The font (one reference held); `size` above 0 and `style` of 0 or more replace its own.
    void setFont(CFontDesc* font, CCoord size = 0.0, int32_t style = -1);
    CFontDesc* getFont() const { return state.font.get(); }
    void setGlobalAlpha(float alpha) { state.globalAlpha = alpha; }
    float getGlobalAlpha() const { return state.globalAlpha; }

    void setClipRect(const CRect& clip);
    CRect& getClipRect(CRect& clip) const;
    void resetClipRect();
    // The clip in device pixels.
    const CRect& getDeviceClip() const { return state.clip; }

    void saveGlobalState();
    void restoreGlobalState();

    // ---- Transforms --------------------------------------------------------------------------
    void pushTransform(const CGraphicsTransform& transform);
    void popTransform();
    const CGraphicsTransform& getCurrentTransform() const { return transforms.back(); }

    // Applies a transform for its lifetime.
    class Transform {
    public:
        Transform(CDrawContext& context, const CGraphicsTransform& transform) : context(context) {
            context.pushTransform(transform);
        }
        ~Transform() { context.popTransform(); }
        Transform(const Transform&) = delete;
        Transform& operator=(const Transform&) = delete;

    private:
        CDrawContext& context;
    };

    // ---- Drawing -----------------------------------------------------------------------------
    void drawLine(const CPoint& from, const CPoint& to);
    void drawRect(const CRect& rect, CDrawStyle style = kDrawStroked);
    void drawEllipse(const CRect& rect, CDrawStyle style = kDrawStroked);
    void drawArc(const CRect& rect, float startAngle, float endAngle, CDrawStyle style = kDrawStroked);
    void drawPolygon(const std::vector<CPoint>& points, CDrawStyle style = kDrawStroked);
    void drawPoint(const CPoint& point, const CColor& color);
    // Makes the rectangle transparent (pixels replaced, not blended).
    void clearRect(const CRect& rect);
    void drawBitmap(CBitmap* bitmap, const CRect& destination, const CPoint& offset = {}, float alpha = 1.0f);

    void drawString(const std::string& text, const CRect& rect, CHoriTxtAlign align = kCenterText,
                    bool antialias = true);
    // One line with its baseline starting at `baseline`.
    void drawString(const std::string& text, const CPoint& baseline, bool antialias = true);
    CCoord getStringWidth(const std::string& text) const;

    // Paths (new objects: one reference for the caller).
    CGraphicsPath* createGraphicsPath() const { return new CGraphicsPath(); }
    CGraphicsPath* createRoundRectGraphicsPath(const CRect& rect, CCoord radius) const;
    CGraphicsPath* createTextPath(const CFontDesc* font, const std::string& text) const;
    void drawGraphicsPath(CGraphicsPath* path, PathDrawMode mode = kPathFilled,
                          const CGraphicsTransform* transform = nullptr);
    void fillLinearGradient(CGraphicsPath* path, const CGradient& gradient, const CPoint& start, const CPoint& end,
                            bool evenOdd = false, const CGraphicsTransform* transform = nullptr);
    void fillRadialGradient(CGraphicsPath* path, const CGradient& gradient, const CPoint& center, CCoord radius,
                            const CPoint& originOffset = {}, bool evenOdd = false,
                            const CGraphicsTransform* transform = nullptr);

    double getScaleFactor() const { return scale; }
    juce::Image& getImage() { return image; }
    // The surface's size in the context's units.
    CRect getSurfaceRect() const;

protected:
    juce::Image image;

private:
    struct State {
        CColor frameColor = kBlackCColor;
        CColor fillColor = kWhiteCColor;
        CColor fontColor = kBlackCColor;
        CCoord lineWidth = 1.0;
        CDrawMode drawMode = kAliasing;
        SharedPointer<CFontDesc> font;
        CCoord fontSize = 0.0;
        int32_t fontStyle = -1;
        float globalAlpha = 1.0f;
        CRect clip;  // device pixels
    };

    juce::Graphics& graphics();
    // Runs `draw` on juce::Graphics with the clip and the current transform applied.
    template <typename Draw>
    void paint(Draw&& draw);
    juce::Colour colour(const CColor& c) const;
    juce::Font currentFont() const;
    bool aliased() const { return state.drawMode == kAliasing; }

    double scale;
    std::unique_ptr<juce::Graphics> g;
    State state;
    std::vector<State> savedStates;
    std::vector<CGraphicsTransform> transforms;
};

} // namespace zorv::gui
