/*
 * Draws shapes, bitmaps and text into a juce::Image through a juce::Graphics that is made on first
 * use and dropped by `endDraw`. Most drawing methods prepare geometry and colours in the caller's
 * coordinates and pass a lambda to `paint`, which applies the clip and the current transform for
 * that one call. The transform stack starts with the scale to device pixels, and that entry is
 * never popped. The clip is kept in device pixels, so a transform pushed later does not move it.
 * `saveGlobalState` covers the drawing state with its clip, but not the transform stack.
 */
#include "framework/gui/toolkit/CDrawContext.h"

#include <algorithm>
#include <cmath>

#include "framework/gui/toolkit/CBitmap.h"

namespace zorv::gui {

namespace {

juce::Rectangle<float> drawContextToFloat(const CRect& r) {
    return {static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.getWidth()),
            static_cast<float>(r.getHeight())};
}

juce::AffineTransform toJuce(const CGraphicsTransform& t) {
    // JUCE takes the matrix row by row, so m21 comes second: x' = m11 * x + m21 * y + dx.
    return juce::AffineTransform(static_cast<float>(t.m11), static_cast<float>(t.m21), static_cast<float>(t.dx),
                                 static_cast<float>(t.m12), static_cast<float>(t.m22), static_cast<float>(t.dy));
}

juce::Rectangle<int> devicePixels(const CRect& r) {
    CRect whole = r;
    whole.makeIntegral();
    return {static_cast<int>(whole.left), static_cast<int>(whole.top), static_cast<int>(whole.getWidth()),
            static_cast<int>(whole.getHeight())};
}

// An angle taken into (-180, 180].
float normalisedDegrees(float degrees) {
    // `fmod` keeps the sign, so both ends need a correction: 270 becomes -90, -270 becomes 90, and
    // -180 becomes 180.
    float a = std::fmod(degrees, 360.0f);
    if (a <= -180.0f)
        a += 360.0f;
    else if (a > 180.0f)
        a -= 360.0f;
    return a;
}

} // namespace

CDrawContext::CDrawContext(juce::Image target, double scale) : image(std::move(target)), scale(scale > 0 ? scale : 1.0) {
    // `this->scale` is the checked member; the bare name would be the parameter, which may be zero
    // or negative.
    transforms.push_back(CGraphicsTransform::scaling(this->scale, this->scale));
    state.clip = {0.0, 0.0, static_cast<double>(image.getWidth()), static_cast<double>(image.getHeight())};
}

CDrawContext::~CDrawContext() = default;

void CDrawContext::beginDraw() {}

void CDrawContext::endDraw() {
    g.reset();
}

juce::Graphics& CDrawContext::graphics() {
    if (g == nullptr)
        g = std::make_unique<juce::Graphics>(image);
    return *g;
}

template <typename Draw>
void CDrawContext::paint(Draw&& draw) {
    // Tested before `graphics()`, so no juce::Graphics is made for an invalid image.
    if (!image.isValid() || state.clip.isEmpty())
        return;
    auto& gr = graphics();
    gr.saveState();
    // The clip must be set before the transform is added. It is already in device pixels, and
    // afterwards JUCE would transform it again: at scale 2, a width of 100 would become 200.
    gr.reduceClipRegion(devicePixels(state.clip));
    gr.addTransform(toJuce(getCurrentTransform()));
    draw(gr);
    // Undoes the clip, transform, colour and font of this call, so nothing carries over to the
    // next one.
    gr.restoreState();
}

juce::Colour CDrawContext::colour(const CColor& c) const {
    // The global alpha multiplies the colour's own: alpha 128 at a global alpha of 0.5 gives 64.
    return juce::Colour(c.red, c.green, c.blue, c.alpha).withMultipliedAlpha(std::clamp(state.globalAlpha, 0.0f, 1.0f));
}

void CDrawContext::setFont(CFontDesc* font, CCoord size, int32_t style) {
    // Takes a reference of its own, so the font outlives the caller's. Null removes the font and
    // `currentFont` falls back to arial, still with the size and style given here.
    state.font = SharedPointer<CFontDesc>(font);
    state.fontSize = size;
    state.fontStyle = style;
}

juce::Font CDrawContext::currentFont() const {
    if (state.font)
        return state.font->toJuceFont(state.fontSize, state.fontStyle);
    return CFontDesc("arial", 12.0).toJuceFont(state.fontSize, state.fontStyle);
}

void CDrawContext::setClipRect(const CRect& clip) {
    // Replaces the clip rather than narrowing it, and uses the transform in force now: at scale 2
    // with nothing pushed, (10, 10, 20, 20) is stored as (20, 20, 40, 40).
    state.clip = getCurrentTransform().transform(clip);
}

CRect& CDrawContext::getClipRect(CRect& clip) const {
    // Converts back through the current transform, so the same clip reads differently after a push
    // or pop.
    clip = getCurrentTransform().inverted().transform(state.clip);
    return clip;
}

void CDrawContext::resetClipRect() {
    state.clip = {0.0, 0.0, static_cast<double>(image.getWidth()), static_cast<double>(image.getHeight())};
}

CRect CDrawContext::getSurfaceRect() const {
    // In unscaled units: an image 800 pixels wide at scale 2 reports 400.
    return {0.0, 0.0, image.getWidth() / scale, image.getHeight() / scale};
}

void CDrawContext::saveGlobalState() {
    savedStates.push_back(state);
}

void CDrawContext::restoreGlobalState() {
    if (savedStates.empty())
        return;
    state = savedStates.back();
    savedStates.pop_back();
}

void CDrawContext::pushTransform(const CGraphicsTransform& transform) {
    // Each entry holds the whole product with those below it, so a pop simply brings back the
    // former transform.
    transforms.push_back(getCurrentTransform() * transform);
}

void CDrawContext::popTransform() {
    if (transforms.size() > 1)
        transforms.pop_back();
}

void CDrawContext::drawLine(const CPoint& from, const CPoint& to) {
    const CCoord w = state.lineWidth;
    // Without antialiasing, horizontal and vertical lines are filled as rectangles that grow down
    // or right from the given coordinate, at least 1 thick. A line from (10, 5) to (20, 5) of
    // width 1 fills (10, 5, 20, 6). A stroked line would be centred on y = 5 and cover two pixel
    // rows by half each.
    if (aliased() && (from.x == to.x || from.y == to.y)) {
        CRect r;
        if (from.y == to.y)
            r = {std::min(from.x, to.x), from.y, std::max(from.x, to.x), from.y + std::max<CCoord>(w, 1.0)};
        else
            r = {from.x, std::min(from.y, to.y), from.x + std::max<CCoord>(w, 1.0), std::max(from.y, to.y)};
        r.makeIntegral();
        const auto c = colour(state.frameColor);
        paint([&](juce::Graphics& gr) {
            gr.setColour(c);
            gr.fillRect(drawContextToFloat(r));
        });
        return;
    }
    const auto c = colour(state.frameColor);
    paint([&](juce::Graphics& gr) {
        gr.setColour(c);
        gr.drawLine(static_cast<float>(from.x), static_cast<float>(from.y), static_cast<float>(to.x),
                    static_cast<float>(to.y), static_cast<float>(w));
    });
}

void CDrawContext::drawRect(const CRect& rect, CDrawStyle style) {
    CRect r = rect;
    if (aliased())
        r.makeIntegral();
    if (r.isEmpty())
        return;
    const auto fill = colour(state.fillColor), frame = colour(state.frameColor);
    // JUCE draws the frame inside the rectangle, so its width is held to half the shorter side: a
    // line width of 3 on a 10 x 4 rectangle becomes 2, which just fills it.
    const auto w = static_cast<float>(std::min({state.lineWidth, r.getWidth() * 0.5, r.getHeight() * 0.5}));
    paint([&](juce::Graphics& gr) {
        if (style == kDrawFilled || style == kDrawFilledAndStroked) {
            gr.setColour(fill);
            gr.fillRect(drawContextToFloat(r));
        }
        if ((style == kDrawStroked || style == kDrawFilledAndStroked) && w > 0.0f) {
            gr.setColour(frame);
            gr.drawRect(drawContextToFloat(r), w);
        }
    });
}

void CDrawContext::drawEllipse(const CRect& rect, CDrawStyle style) {
    CRect r = rect;
    if (aliased())
        r.makeIntegral();
    if (r.isEmpty())
        return;
    const auto fill = colour(state.fillColor), frame = colour(state.frameColor);
    // Not limited as in `drawRect`: this stroke is centred on the outline, so half of its width
    // lies outside the rectangle.
    const auto w = static_cast<float>(state.lineWidth);
    paint([&](juce::Graphics& gr) {
        if (style == kDrawFilled || style == kDrawFilledAndStroked) {
            gr.setColour(fill);
            gr.fillEllipse(drawContextToFloat(r));
        }
        if ((style == kDrawStroked || style == kDrawFilledAndStroked) && w > 0.0f) {
            gr.setColour(frame);
            gr.drawEllipse(drawContextToFloat(r), w);
        }
    });
}

void CDrawContext::drawArc(const CRect& rect, float startAngle, float endAngle, CDrawStyle style) {
    // The order of the two angles does not matter; the arc runs between the smaller and the larger
    // normalised angle. Angles that normalise to the same value, such as 0 and 360, draw nothing.
    const float a1 = normalisedDegrees(startAngle), a2 = normalisedDegrees(endAngle);
    if (a1 == a2 || rect.isEmpty())
        return;
    // Anticlockwise degrees from the top become JUCE's clockwise radians from the top.
    const float from = -std::max(a1, a2) * juce::MathConstants<float>::pi / 180.0f;
    // For 135 and -135 the arc goes from -135 to 135 degrees clockwise, over the top, and leaves
    // the gap at the bottom.
    const float to = -std::min(a1, a2) * juce::MathConstants<float>::pi / 180.0f;
    const auto c = rect.getCenter();
    const auto rx = static_cast<float>(rect.getWidth() * 0.5), ry = static_cast<float>(rect.getHeight() * 0.5);
    const auto cx = static_cast<float>(c.x), cy = static_cast<float>(c.y);
    const auto fill = colour(state.fillColor), frame = colour(state.frameColor);
    const auto w = static_cast<float>(state.lineWidth);
    paint([&](juce::Graphics& gr) {
        if (style == kDrawFilled || style == kDrawFilledAndStroked) {
            juce::Path wedge;
            wedge.startNewSubPath(cx, cy);
            // `false` continues the subpath begun at the centre, which adds the first radius;
            // closing it adds the second.
            wedge.addCentredArc(cx, cy, rx, ry, 0.0f, from, to, false);
            wedge.closeSubPath();
            gr.setColour(fill);
            gr.fillPath(wedge);
        }
        if ((style == kDrawStroked || style == kDrawFilledAndStroked) && w > 0.0f) {
            juce::Path arc;
            // `true` starts a new subpath at the arc itself, so the stroke has no radii.
            arc.addCentredArc(cx, cy, rx, ry, 0.0f, from, to, true);
            gr.setColour(frame);
            gr.strokePath(arc, juce::PathStrokeType(w));
        }
    });
}

void CDrawContext::drawPolygon(const std::vector<CPoint>& points, CDrawStyle style) {
    if (points.size() < 2)
        return;
    juce::Path polygon;
    polygon.startNewSubPath(static_cast<float>(points[0].x), static_cast<float>(points[0].y));
    for (size_t i = 1; i < points.size(); ++i)
        polygon.lineTo(static_cast<float>(points[i].x), static_cast<float>(points[i].y));
    // Joins the last point to the first, so the stroked outline is closed too.
    polygon.closeSubPath();
    const auto fill = colour(state.fillColor), frame = colour(state.frameColor);
    const auto w = static_cast<float>(state.lineWidth);
    paint([&](juce::Graphics& gr) {
        if (style == kDrawFilled || style == kDrawFilledAndStroked) {
            gr.setColour(fill);
            gr.fillPath(polygon);
        }
        if ((style == kDrawStroked || style == kDrawFilledAndStroked) && w > 0.0f) {
            gr.setColour(frame);
            gr.strokePath(polygon, juce::PathStrokeType(w));
        }
    });
}

void CDrawContext::drawPoint(const CPoint& point, const CColor& color) {
    const auto c = colour(color);
    paint([&](juce::Graphics& gr) {
        gr.setColour(c);
        // Fills the unit square that contains the point: x = 3.7 covers 3 to 4. At scale 2 that is
        // 2 x 2 device pixels.
        gr.fillRect(juce::Rectangle<float>(static_cast<float>(std::floor(point.x)),
                                           static_cast<float>(std::floor(point.y)), 1.0f, 1.0f));
    });
}

void CDrawContext::clearRect(const CRect& rect) {
    // Clearing sets pixels to transparent, which blending a transparent colour over them could not
    // do. It therefore goes past `paint` and has to apply the transform, the clip and the image
    // bounds itself.
    CRect device = getCurrentTransform().transform(rect);
    device.bound(state.clip);
    const auto area = devicePixels(device).getIntersection(image.getBounds());
    if (area.isEmpty())
        return;
    // Ends the open juce::Graphics before the pixels are changed directly; the next drawing call
    // makes a new one.
    endDraw();
    image.clear(area);
}

void CDrawContext::drawBitmap(CBitmap* bitmap, const CRect& destination, const CPoint& offset, float alpha) {
    if (bitmap == nullptr || destination.isEmpty() || alpha <= 0.0f)
        return;
    const juce::Image& source = bitmap->getImage();
    const float opacity = std::clamp(alpha, 0.0f, 1.0f) * std::clamp(state.globalAlpha, 0.0f, 1.0f);
    paint([&](juce::Graphics& gr) {
        // The transform is already added here, so this rectangle is in the caller's coordinates.
        // It hides the parts of the bitmap outside the destination, such as the other frames of a
        // film strip.
        gr.reduceClipRegion(devicePixels(destination));
        gr.setOpacity(opacity);
        // Places the whole bitmap so that `offset` lands on the destination's corner: with top 20
        // and offset y 120 its top goes to -100, and row 120 appears at y = 20.
        gr.drawImageTransformed(source, juce::AffineTransform::translation(
                                            static_cast<float>(destination.left - offset.x),
                                            static_cast<float>(destination.top - offset.y)));
    });
}

void CDrawContext::drawString(const std::string& text, const CRect& rect, CHoriTxtAlign align, bool antialias) {
    if (text.empty())
        return;
    const juce::Font font = currentFont();
    const auto line = juce::String::fromUTF8(text.c_str());
    const double width = font.getStringWidthFloat(line);
    double x = rect.left;
    // A text 40 wide in a rectangle 100 wide starts 30 from the left. A wider text sticks out
    // evenly on both sides, as the rectangle only aligns and does not clip.
    if (align == kCenterText)
        x = rect.left + (rect.getWidth() - width) * 0.5;
    else if (align == kRightText)
        x = rect.right - width;
    // Centres the font's height, then goes down to the baseline: height 20, font height 12 and
    // ascent 9 give 4 + 9 = 13 below the top.
    const double baseline = rect.top + (rect.getHeight() - font.getHeight()) * 0.5 + font.getAscent();
    drawString(text, CPoint(x, baseline), antialias);
}

void CDrawContext::drawString(const std::string& text, const CPoint& baseline, bool antialias) {
    if (text.empty())
        return;
    const juce::Font font = currentFont();
    juce::GlyphArrangement glyphs;
    // Laid out in the caller's coordinates; `paint` scales the glyphs together with their
    // positions.
    glyphs.addLineOfText(font, juce::String::fromUTF8(text.c_str()), static_cast<float>(baseline.x),
                         static_cast<float>(baseline.y));
    const auto c = colour(state.fontColor);
    paint([&](juce::Graphics& gr) {
        gr.setColour(c);
        gr.setFont(font);
        glyphs.draw(gr);
    });
}

CCoord CDrawContext::getStringWidth(const std::string& text) const {
    return currentFont().getStringWidthFloat(juce::String::fromUTF8(text.c_str()));
}

CGraphicsPath* CDrawContext::createRoundRectGraphicsPath(const CRect& rect, CCoord radius) const {
    // The caller owns the new path.
    auto* path = new CGraphicsPath();
    path->addRoundRect(rect, radius);
    return path;
}

CGraphicsPath* CDrawContext::createTextPath(const CFontDesc* font, const std::string& text) const {
    if (font == nullptr)
        return nullptr;
    auto* path = new CGraphicsPath();
    path->addText(*font, text);
    return path;
}

void CDrawContext::drawGraphicsPath(CGraphicsPath* path, PathDrawMode mode, const CGraphicsTransform* transform) {
    if (path == nullptr || path->isEmpty())
        return;
    // A copy, so the transform and the winding rule set below leave the caller's path unchanged.
    juce::Path shape = path->getPath();
    // Only the shape is transformed, so `transform` does not change the thickness of the stroke;
    // the context's own transform does.
    if (transform != nullptr)
        shape.applyTransform(toJuce(*transform));
    const auto fill = colour(state.fillColor), frame = colour(state.frameColor);
    const auto w = static_cast<float>(state.lineWidth);
    paint([&](juce::Graphics& gr) {
        if (mode == kPathStroked) {
            gr.setColour(frame);
            gr.strokePath(shape, juce::PathStrokeType(w));
        } else {
            // With the even-odd rule, an area enclosed twice stays empty; with non-zero winding it
            // is filled if both outlines run the same way.
            shape.setUsingNonZeroWinding(mode != kPathFilledEvenOdd);
            gr.setColour(fill);
            gr.fillPath(shape);
        }
    });
}

void CDrawContext::fillLinearGradient(CGraphicsPath* path, const CGradient& gradient, const CPoint& start,
                                      const CPoint& end, bool evenOdd, const CGraphicsTransform* transform) {
    if (path == nullptr || path->isEmpty())
        return;
    juce::Path shape = path->getPath();
    if (transform != nullptr)
        shape.applyTransform(toJuce(*transform));
    shape.setUsingNonZeroWinding(!evenOdd);
    auto fill = gradient.toJuce(start, end, false);
    // The gradient's end points move with the shape, so the colours keep their place on it.
    if (transform != nullptr) {
        fill.point1 = fill.point1.transformedBy(toJuce(*transform));
        fill.point2 = fill.point2.transformedBy(toJuce(*transform));
    }
    const float alpha = std::clamp(state.globalAlpha, 0.0f, 1.0f);
    paint([&](juce::Graphics& gr) {
        gr.setGradientFill(fill);
        // Must follow `setGradientFill`, which replaces the whole fill with its opacity. The
        // global alpha is applied here because the colours come from the gradient and not through
        // `colour`.
        gr.setOpacity(alpha);
        gr.fillPath(shape);
    });
}

void CDrawContext::fillRadialGradient(CGraphicsPath* path, const CGradient& gradient, const CPoint& center,
                                      CCoord radius, const CPoint& originOffset, bool evenOdd,
                                      const CGraphicsTransform* transform) {
    if (path == nullptr || path->isEmpty())
        return;
    juce::Path shape = path->getPath();
    if (transform != nullptr)
        shape.applyTransform(toJuce(*transform));
    shape.setUsingNonZeroWinding(!evenOdd);
    // JUCE's radial gradients have one centre: the origin offset moves it.
    const CPoint origin = center + originOffset;
    // JUCE takes the distance between the two points as the radius: centre (50, 50), offset (10,
    // 0) and radius 20 give (60, 50) and (80, 50).
    auto fill = gradient.toJuce(origin, CPoint(origin.x + radius, origin.y), true);
    // Moving both points changes the radius as well: scaling by 2 turns a distance of 20 into 40.
    if (transform != nullptr) {
        fill.point1 = fill.point1.transformedBy(toJuce(*transform));
        fill.point2 = fill.point2.transformedBy(toJuce(*transform));
    }
    const float alpha = std::clamp(state.globalAlpha, 0.0f, 1.0f);
    paint([&](juce::Graphics& gr) {
        gr.setGradientFill(fill);
        // Set after the gradient fill for the same reason as in `fillLinearGradient`.
        gr.setOpacity(alpha);
        gr.fillPath(shape);
    });
}

} // namespace zorv::gui
