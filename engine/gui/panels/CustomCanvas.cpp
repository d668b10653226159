/*
 * Turns script calls into drawing on the context of one buffered rendering. `drawContent` sets
 * `currentContext`, runs the script's "draw" and clears the pointer again; the drawing members
 * test it, through `drawable` or `pathToBuild` where coordinates are involved, so the same calls
 * between renderings draw nothing. The path members build up the shared `currentPath`, which the
 * stroke and fill members then use. Pushed transforms are mirrored in a list so that leftovers can
 * be ended, and gradients belong to the canvas, which cuts their script objects off before it
 * frees them.
 */
#include "engine/gui/panels/CustomCanvas.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

#include "engine/script/ScriptObjectRegistry.h"
#include "framework/gui/toolkit/BitmapFilter.h"
#include "framework/gui/toolkit/COffscreenContext.h"

namespace Halvern {

using zorv::gui::CBitmap;
using zorv::gui::CColor;
using zorv::gui::CDrawContext;
using zorv::gui::CFontDesc;
using zorv::gui::CGraphicsPath;
using zorv::gui::CGraphicsTransform;
using zorv::gui::CPoint;
using zorv::gui::CRect;
using zorv::gui::SharedPointer;

namespace {

// Floats widen to double exactly, NaN and infinity included, so callers can pass either type.
bool allFinite(std::initializer_list<double> values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// Colour components keep their low 8 bits.
CColor canvasColourOf(int32_t r, int32_t g, int32_t b, int32_t a) {
    // The cast to unsigned comes before the mask, so negative input is defined too: -1 gives 255,
    // -256 gives 0.
    const auto byte = [](int32_t v) { return static_cast<uint8_t>(static_cast<uint32_t>(v) & 0xFFu); };
    return {byte(r), byte(g), byte(b), byte(a)};
}

// The rectangle (x, y, w, h): left x, top y, right x + w, bottom y + h.
CRect boxOf(float x, float y, float w, float h) {
    // x and y are widened before the addition, so the far edge is computed in double: 16777216 + 1
    // would stay 16777216 in float.
    return {x, y, static_cast<double>(x) + w, static_cast<double>(y) + h};
}

} // namespace

// ---- gradients -----------------------------------------------------------------------------------

CustomCanvas::CustomGradient::CustomGradient(CustomCanvas* canvas, SharedPointer<zorv::gui::CGradient> gradient)
    : gradient(std::move(gradient)), canvas(canvas) {}

// A gradient object made from non-finite start positions holds no gradient; stops added to it are
// ignored.
void CustomCanvas::CustomGradient::addColorStop(float start, int32_t r, int32_t g, int32_t b, int32_t a) {
    // Stops are kept sorted by position: a position that is not a number would break the order.
    if (gradient && std::isfinite(start))
        gradient->addColorStop(start, canvasColourOf(r, g, b, a));
}

// Ends in the deletion of this object on the usual path: the owning canvas cuts the script object
// off and erases its list entry. Without a canvas there is no list to leave, so the object deletes
// itself. The caller must not use the pointer afterwards.
void CustomCanvas::CustomGradient::forget() {
    gradient = nullptr;
    if (canvas == nullptr) {
        delete this;
        return;
    }
    // This object is gone when the call returns, so no member may be touched after it.
    canvas->dropGradient(this);
}

// Only the canvas is tested: between renderings the handler's `draw` receives a null context and
// has to cope with it.
void CustomCanvas::NativeHandler::drawOn(CustomCanvas* canvas) {
    if (canvas != nullptr)
        draw(canvas, canvas->getCurrentContext());
}

// ---- life ----------------------------------------------------------------------------------------

CustomCanvas::CustomCanvas(const char* name, int32_t parameter) : BufferedDrawing(name, parameter) {
    // Buffering is what routes painting through `drawContent`. Unbuffered, `BufferedDrawing::draw`
    // would call the base's drawing directly and the script's "draw" would not run.
    setBuffered(true);
}

CustomCanvas::~CustomCanvas() {
    // With no script context there are no script objects to cut off, and the gradients are simply
    // freed.
    duk_context* ctx = getScriptContext();
    for (auto& gradient : gradients) {
        // Has to happen before `clear` below frees the gradients, while the registry can still be
        // given a live pointer.
        if (ctx != nullptr)
            Dvk::ScriptObjectRegistry::invalidateNativeObject(ctx, gradient.get());
        gradient->canvas = nullptr;
    }
    gradients.clear();
}

// Invalidates first and erases second, because erasing the unique_ptr deletes the gradient. A
// pointer that is not in the list is not deleted.
void CustomCanvas::dropGradient(CustomGradient* gradient) {
    if (duk_context* ctx = getScriptContext())
        Dvk::ScriptObjectRegistry::invalidateNativeObject(ctx, gradient);
    const auto found = std::find_if(gradients.begin(), gradients.end(),
                                    [gradient](const std::unique_ptr<CustomGradient>& g) { return g.get() == gradient; });
    if (found != gradients.end())
        gradients.erase(found);
}

zorv::gui::CView* CustomCanvas::init(const picojson::value& json, const std::string& basePath,
                                     const std::string& className, CustomPluginUI* ui) {
    zorv::gui::CView* view = CustomEditableVectorBox::init(json, basePath, className, ui);
    const float amount = getFloatProperty("persistenceAmount", 0.0f);
    // A non-finite amount from the style turns persistence off. NaN compares unequal to 0, so it
    // would otherwise pass the test in `remakePersistenceImage` and be used as an opacity.
    persistenceAmount = std::isfinite(amount) ? amount : 0.0f;
    remakePersistenceImage();
    return view;
}

void CustomCanvas::refresh() {
    dropCachedImage();
}

// The image is dropped even when the value is unchanged, so setting the same value again still
// runs the script's "draw" at the next paint.
void CustomCanvas::setValue(float newValue) {
    value = newValue;
    dropCachedImage();
}

// Forgets the earlier frames and starts from an empty image. Whether an image exists is also the
// switch for the afterglow: `render` stores its result as the previous frame only when one is
// present. Sides below 1 get no image, since 0.6 would truncate to a width of 0.
void CustomCanvas::remakePersistenceImage() {
    persistenceImage = nullptr;
    const CRect& r = getViewSize();
    if (persistenceAmount != 0.0f && r.getWidth() >= 1.0 && r.getHeight() >= 1.0)
        persistenceImage = zorv::gui::makeOwned<CBitmap>(static_cast<int>(r.getWidth()), static_cast<int>(r.getHeight()));
}

// A non-finite amount leaves both the old amount and the image in place. No new rendering is asked
// for, so the change shows when the next one happens. Called from within "draw", it does not
// affect the frame being made, whose persistence was drawn before the script ran.
void CustomCanvas::setPersistenceAmountFromScript(float amount) {
    if (!std::isfinite(amount))
        return;
    persistenceAmount = amount;
    remakePersistenceImage();
}

// ---- rendering -----------------------------------------------------------------------------------

void CustomCanvas::drawContent(CDrawContext* context) {
    // The rendering draws in the view's coordinates: the script's origin is the view's corner.
    const CRect r = getViewSize();
    // Cancels the shift that `render` applied. For a view at (40, 25), `render` translates by
    // (-40, -25) and this by (40, 25), so the script's (0, 0) lands on pixel (0, 0) of the image.
    CDrawContext::Transform origin(*context, CGraphicsTransform::translation(r.left, r.top));
    currentContext = context;
    callback("draw");
    // The script's transforms lie above `origin` and must be popped before its destructor ends the
    // shift. `currentContext` must still be set here: without it `popTransform` returns early and
    // this loop would not end.
    while (!transforms.empty())
        popTransform();
    currentContext = nullptr;
}

// Tests the accumulated transform at each call, not the last one pushed. A finite scale on top of
// a NaN rotation therefore still blocks drawing, and drawing resumes once the script has popped
// the rotation.
CDrawContext* CustomCanvas::drawable() const {
    if (currentContext == nullptr)
        return nullptr;
    const CGraphicsTransform& t = currentContext->getCurrentTransform();
    return allFinite({t.m11, t.m12, t.m21, t.m22, t.dx, t.dy}) ? currentContext : nullptr;
}

// Does not look at the transform, unlike `drawable`: a path can be built under a non-finite
// transform and drawn after that transform is popped. A path left over from an earlier rendering
// can be extended here too.
CGraphicsPath* CustomCanvas::pathToBuild() const {
    return currentContext != nullptr ? currentPath.get() : nullptr;
}

// ---- transforms ----------------------------------------------------------------------------------

CGraphicsTransform CustomCanvas::rotation(double angle, double cx, double cy) {
    const double theta = angle * M_PI / 180.0;
    const double c = std::cos(theta), s = std::sin(theta);
    // The last two values move the centre back to where it was. For 90 degrees about (10, 0), c is
    // 0 and s is 1: the bare rotation takes (10, 0) to (0, 10), and the shift (10, -10) returns it
    // to (10, 0).
    return {c, s, -s, c, cx - cx * c + cy * s, cy - cy * c - cx * s};
}

// Context and list are pushed together and popped together, so the list's length is the number of
// script transforms still in force.
void CustomCanvas::pushTransform(const CGraphicsTransform& transform) {
    if (currentContext == nullptr)
        return;
    currentContext->pushTransform(transform);
    transforms.push_back(transform);
}

void CustomCanvas::setScale(float x, float y) {
    pushTransform(CGraphicsTransform::scaling(x, y));
}

void CustomCanvas::translate(float x, float y) {
    pushTransform(CGraphicsTransform::translation(x, y));
}

void CustomCanvas::rotate(float angle, float cx, float cy) {
    pushTransform(rotation(angle, cx, cy));
}

// The empty-list test makes a surplus pop from the script harmless to the canvas: without it the
// pop would take away the shift set up in `drawContent`.
void CustomCanvas::popTransform() {
    if (currentContext == nullptr || transforms.empty())
        return;
    currentContext->popTransform();
    transforms.pop_back();
}

void CustomCanvas::blur(int32_t radius) {
    // The cast of a null pointer gives null, so this one test covers a call between renderings as
    // well as a context without a bitmap of its own.
    auto* offscreen = dynamic_cast<zorv::gui::COffscreenContext*>(currentContext);
    if (offscreen == nullptr)
        return;
    // A box wider than the view averages nothing more, and a huge radius would only cost time.
    const CRect& r = getViewSize();
    // Clamped as a double before the cast, because converting an out-of-range double to int32_t is
    // undefined. In a view of 300 by 120, a radius of 1000 becomes 300 and one of -5 becomes 0,
    // which leaves the drawing as it is.
    const auto largest = static_cast<int32_t>(std::clamp(std::max(r.getWidth(), r.getHeight()), 0.0, 65536.0));
    const int32_t limited = std::clamp(radius, 0, largest);
    if (limited == 0)
        return;
    // Drawing is ended while the filter works on the bitmap and begun again afterwards.
    // `beginDraw` stands outside the filter test, so the rest of the script's "draw" has an open
    // context even when no filter could be made.
    offscreen->endDraw();
    if (auto filter = zorv::gui::BitmapFilter::create("Box Blur")) {
        filter->setProperty("Radius", limited);
        filter->setProperty("InputBitmap", offscreen->getBitmap());
        filter->run(true);
    }
    offscreen->beginDraw();
}

// ---- state of the context ------------------------------------------------------------------------

void CustomCanvas::setFillColor(int32_t r, int32_t g, int32_t b, int32_t a) {
    if (currentContext != nullptr)
        currentContext->setFillColor(canvasColourOf(r, g, b, a));
}

void CustomCanvas::setFrameColor(int32_t r, int32_t g, int32_t b, int32_t a) {
    if (currentContext != nullptr)
        currentContext->setFrameColor(canvasColourOf(r, g, b, a));
}

void CustomCanvas::setTextColor(int32_t r, int32_t g, int32_t b, int32_t a) {
    if (currentContext != nullptr)
        currentContext->setFontColor(canvasColourOf(r, g, b, a));
}

void CustomCanvas::setLineWidth(float width) {
    if (currentContext != nullptr && std::isfinite(width))
        currentContext->setLineWidth(width);
}

void CustomCanvas::setAntialiasMode(bool on) {
    if (currentContext != nullptr)
        currentContext->setDrawMode(on ? zorv::gui::kAntiAliasing : zorv::gui::kAliasing);
}

// ---- shapes --------------------------------------------------------------------------------------

void CustomCanvas::drawLine(float x1, float y1, float x2, float y2) {
    if (CDrawContext* context = drawable(); context != nullptr && allFinite({x1, y1, x2, y2}))
        context->drawLine(CPoint(x1, y1), CPoint(x2, y2));
}

void CustomCanvas::drawRect(float x, float y, float w, float h) {
    if (CDrawContext* context = drawable(); context != nullptr && allFinite({x, y, w, h}))
        context->drawRect(boxOf(x, y, w, h), zorv::gui::kDrawFilledAndStroked);
}

void CustomCanvas::drawEllipse(float x, float y, float w, float h) {
    if (CDrawContext* context = drawable(); context != nullptr && allFinite({x, y, w, h}))
        context->drawEllipse(boxOf(x, y, w, h), zorv::gui::kDrawFilledAndStroked);
}

void CustomCanvas::drawText(CFontDesc* font, const std::string& text, float x, float y, float w, float h,
                            int32_t align, bool antialias) {
    CDrawContext* context = drawable();
    if (context == nullptr || font == nullptr || !allFinite({x, y, w, h}))
        return;
    // The font is state of the context, so it is set right before the text that uses it.
    context->setFont(font);
    context->drawString(text, boxOf(x, y, w, h), static_cast<zorv::gui::CHoriTxtAlign>(align), antialias);
}

void CustomCanvas::drawBitmap(CBitmap* bitmap, float x, float y, float w, float h, float ox, float oy, float alpha) {
    if (CDrawContext* context = drawable();
        context != nullptr && bitmap != nullptr && allFinite({x, y, w, h, ox, oy, alpha}))
        context->drawBitmap(bitmap, boxOf(x, y, w, h), CPoint(ox, oy), alpha);
}

// ---- paths ---------------------------------------------------------------------------------------

void CustomCanvas::startPath() {
    // Dropped before the context is tested, so a call between renderings also leaves no path.
    currentPath = nullptr;
    if (currentContext != nullptr)
        currentPath = SharedPointer<CGraphicsPath>(currentContext->createGraphicsPath(), true);
}

void CustomCanvas::startTextPath(CFontDesc* font, const std::string& text) {
    currentPath = nullptr;
    // Without a font there is no outline to make: the context is not asked for one.
    if (currentContext != nullptr && font != nullptr)
        currentPath = SharedPointer<CGraphicsPath>(currentContext->createTextPath(font, text), true);
}

void CustomCanvas::addRect(float x, float y, float w, float h) {
    if (CGraphicsPath* path = pathToBuild(); path != nullptr && allFinite({x, y, w, h}))
        path->addRect(boxOf(x, y, w, h));
}

void CustomCanvas::addEllipse(float x, float y, float w, float h) {
    if (CGraphicsPath* path = pathToBuild(); path != nullptr && allFinite({x, y, w, h}))
        path->addEllipse(boxOf(x, y, w, h));
}

void CustomCanvas::addRoundedRect(float x, float y, float w, float h, float radius) {
    if (CGraphicsPath* path = pathToBuild(); path != nullptr && allFinite({x, y, w, h, radius}))
        path->addRoundRect(boxOf(x, y, w, h), radius);
}

void CustomCanvas::addArc(float x, float y, float w, float h, float start, float end, bool clockwise) {
    if (CGraphicsPath* path = pathToBuild(); path != nullptr && allFinite({x, y, w, h, start, end}))
        path->addArc(boxOf(x, y, w, h), start, end, clockwise);
}

void CustomCanvas::addLine(float x, float y) {
    if (CGraphicsPath* path = pathToBuild(); path != nullptr && allFinite({x, y}))
        path->addLine(CPoint(x, y));
}

void CustomCanvas::addBezierCurve(float c1x, float c1y, float c2x, float c2y, float x, float y) {
    if (CGraphicsPath* path = pathToBuild(); path != nullptr && allFinite({c1x, c1y, c2x, c2y, x, y}))
        path->addBezierCurve(CPoint(c1x, c1y), CPoint(c2x, c2y), CPoint(x, y));
}

void CustomCanvas::beginSubpath(float x, float y) {
    if (CGraphicsPath* path = pathToBuild(); path != nullptr && allFinite({x, y}))
        path->beginSubpath(CPoint(x, y));
}

void CustomCanvas::closeSubpath() {
    if (CGraphicsPath* path = pathToBuild())
        path->closeSubpath();
}

// The path is kept after drawing, so a script can fill and then stroke the same one; `endPath` or
// a new start drops it.
void CustomCanvas::drawPath() {
    if (CDrawContext* context = drawable(); context != nullptr && currentPath)
        context->drawGraphicsPath(currentPath.get(), CDrawContext::kPathStroked);
}

// With even-odd filling, an area enclosed twice stays empty: a small rectangle inside a large one
// in the same path cuts a hole. The flag is not reset between renderings.
void CustomCanvas::fillPath() {
    if (CDrawContext* context = drawable(); context != nullptr && currentPath)
        context->drawGraphicsPath(currentPath.get(),
                                  fillEvenOdd ? CDrawContext::kPathFilledEvenOdd : CDrawContext::kPathFilled);
}

// ---- gradients -----------------------------------------------------------------------------------

CustomCanvas::CustomGradient* CustomCanvas::createGradient(float start1, int32_t r1, int32_t g1, int32_t b1,
                                                           int32_t a1, float start2, int32_t r2, int32_t g2,
                                                           int32_t b2, int32_t a2) {
    if (currentContext == nullptr)
        return nullptr;
    SharedPointer<zorv::gui::CGradient> made;
    // The stops are kept sorted: positions that are not numbers make an object without a gradient
    // (its fills draw nothing).
    if (allFinite({start1, start2})) {
        // This path serves only to create the gradient and goes at the end of the block; the
        // script's `currentPath` is not touched.
        const SharedPointer<CGraphicsPath> path(currentContext->createGraphicsPath(), true);
        if (path)
            made = SharedPointer<zorv::gui::CGradient>(
                path->createGradient(start1, start2, canvasColourOf(r1, g1, b1, a1), canvasColourOf(r2, g2, b2, a2)),
                true);
    }
    // Added even when `made` is null, so the script gets an object it can call instead of null.
    // The list holds pointers, so the returned address stays good when the vector grows. Entries
    // pile up if "draw" makes gradients without forgetting them.
    gradients.push_back(std::make_unique<CustomGradient>(this, std::move(made)));
    return gradients.back().get();
}

// Shared by both gradient fills, which check their numbers for finiteness first. For a radial fill
// `from` is the centre and the radius is read back as the x distance to `to`: centre (50, 40) and
// radius 30 arrive as (50, 40) and (80, 40).
void CustomCanvas::fillWithGradient(CustomGradient* gradient, const CPoint& from, const CPoint& to, bool radial) {
    CDrawContext* context = drawable();
    if (context == nullptr || !currentPath || gradient == nullptr || gradient->getGradient() == nullptr)
        return;
    if (radial)
        context->fillRadialGradient(currentPath.get(), *gradient->getGradient(), from, to.x - from.x, CPoint(0, 0),
                                    fillEvenOdd);
    else
        context->fillLinearGradient(currentPath.get(), *gradient->getGradient(), from, to, fillEvenOdd);
}

void CustomCanvas::fillPathLinearGradient(CustomGradient* gradient, float x1, float y1, float x2, float y2) {
    if (allFinite({x1, y1, x2, y2}))
        fillWithGradient(gradient, CPoint(x1, y1), CPoint(x2, y2), false);
}

void CustomCanvas::fillPathRadialGradient(CustomGradient* gradient, float cx, float cy, float radius) {
    if (allFinite({cx, cy, radius}))
        fillWithGradient(gradient, CPoint(cx, cy), CPoint(static_cast<double>(cx) + radius, cy), true);
}

// ---- style ---------------------------------------------------------------------------------------

CBitmap* CustomCanvas::getBitmap(const std::string& name) const {
    // The typed null is the answer for a missing key and also selects the getter by its bitmap
    // type, which a bare nullptr would not.
    return getBitmapProperty(name, static_cast<CBitmapEx*>(nullptr));
}

CFontDesc* CustomCanvas::getFont(const std::string& name) const {
    // Null when the class names no font under the key (the font getter would answer its default
    // font for a missing key, which a script could not tell from a font it asked for). The sheet
    // keeps its fonts, so the pointer stays good after the caller's reference goes.
    if (getStringProperty(name, std::string()).empty())
        return nullptr;
    return getFontProperty(name, VARIANT_NONE).get();
}

} // namespace Halvern
