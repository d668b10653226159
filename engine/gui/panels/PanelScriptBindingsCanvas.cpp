// The script classes of the canvas, in this order: the gradient's members, "Canvas" (a text box:
// its prototype chain runs through "TextBox"), the native handler's members and the canvas's
// methods; then the read-only "width" and "height" of the bitmaps a canvas hands out.
//
// Type words: coordinates, sizes, radii, angles, stop positions, amounts and opacities float;
// colour components, alignments and the blur radius int32; switches bool; texts and style keys
// owned texts ("expected std::string"); gradients, bitmaps, fonts and canvases bound objects of
// their class (or null). Bitmaps and fonts are the style sheet's own (linked to the toolkit's
// bitmap and font classes, so a font passed where a bitmap belongs is refused).
//
// Threading: main thread only (the thread of the context).
#include "engine/gui/panels/CustomCanvas.h"
#include "engine/gui/panels/PanelScriptBindings.h"
#include "engine/script/ScriptNative.h"
#include "framework/gui/CBitmapEx.h"
#include "framework/gui/CFontDescEx.h"

namespace Halvern {

namespace {

using Dvk::registerScriptConstructor;
using Dvk::registerScriptMethod;
using Dvk::registerScriptProperty;
using Dvk::ScriptPrototypeRegistry;

void registerGradient(duk_context* ctx) {
    using Gradient = CustomCanvas::CustomGradient;
    registerScriptMethod(ctx, &Gradient::addColorStop, "addColorStop");
    registerScriptMethod(ctx, &Gradient::forget, "forget");
}

void registerNativeHandler(duk_context* ctx) {
    using Handler = CustomCanvas::NativeHandler;
    registerScriptMethod(ctx, &Handler::drawOn, "draw");
    registerScriptMethod(ctx, &Handler::updateFromScript, "update");
    registerScriptMethod(ctx, &Handler::forget, "forget");
}

void registerCanvasMethods(duk_context* ctx) {
    using Canvas = CustomCanvas;
    registerScriptMethod(ctx, &Canvas::blur, "blur");
    registerScriptMethod(ctx, &Canvas::setScale, "setScale");
    registerScriptMethod(ctx, &Canvas::translate, "translate");
    registerScriptMethod(ctx, &Canvas::rotate, "rotate");
    registerScriptMethod(ctx, &Canvas::popTransform, "popTransform");
    registerScriptMethod(ctx, &Canvas::createGradient, "createGradient");
    registerScriptMethod(ctx, &Canvas::startPath, "startPath");
    registerScriptMethod(ctx, &Canvas::startTextPath, "startTextPath");
    registerScriptMethod(ctx, &Canvas::endPath, "endPath");
    registerScriptMethod(ctx, &Canvas::drawLine, "drawLine");
    registerScriptMethod(ctx, static_cast<void (Canvas::*)(float, float, float, float)>(&Canvas::drawRect),
                         "drawRect");
    registerScriptMethod(ctx, &Canvas::drawEllipse, "drawEllipse");
    registerScriptMethod(ctx, &Canvas::setFillColor, "setFillColor");
    registerScriptMethod(ctx, &Canvas::setFrameColor, "setFrameColor");
    registerScriptMethod(ctx, &Canvas::setTextColor, "setTextColor");
    registerScriptMethod(ctx, &Canvas::setLineWidth, "setLineWidth");
    registerScriptMethod(ctx, &Canvas::drawPath, "drawPath");
    registerScriptMethod(ctx, &Canvas::fillPath, "fillPath");
    registerScriptMethod(ctx, &Canvas::addEllipse, "addEllipse");
    registerScriptMethod(ctx, &Canvas::addRect, "addRect");
    registerScriptMethod(ctx, &Canvas::addRoundedRect, "addRoundedRect");
    registerScriptMethod(ctx, &Canvas::addArc, "addArc");
    registerScriptMethod(ctx, &Canvas::addLine, "addLine");
    registerScriptMethod(ctx, &Canvas::addBezierCurve, "addBezierCurve");
    registerScriptMethod(ctx, &Canvas::beginSubpath, "beginSubpath");
    registerScriptMethod(ctx, &Canvas::closeSubpath, "closeSubpath");
    registerScriptMethod(ctx, &Canvas::fillPathLinearGradient, "fillPathLinearGradient");
    registerScriptMethod(ctx, &Canvas::fillPathRadialGradient, "fillPathRadialGradient");
    registerScriptMethod(ctx, &Canvas::setAntialiasMode, "setAntialiasMode");
    registerScriptMethod(ctx, &Canvas::setPersistenceAmountFromScript, "setPersistenceAmount");
    registerScriptMethod(
        ctx, static_cast<zorv::gui::CBitmap* (Canvas::*)(const std::string&) const>(&Canvas::getBitmap), "getBitmap");
    registerScriptMethod(
        ctx, static_cast<zorv::gui::CFontDesc* (Canvas::*)(const std::string&) const>(&Canvas::getFont), "getFont");
    registerScriptMethod(ctx, &Canvas::drawText, "drawText");
    registerScriptMethod(ctx, &Canvas::drawBitmap, "drawBitmap");
    registerScriptMethod(ctx, &Canvas::setFillEvenOdd, "setFillEvenOdd");
}

void registerCanvas(duk_context* ctx) {
    registerScriptConstructor<CustomCanvas, const char*, int32_t>(ctx, "Canvas");
    registerNativeHandler(ctx);
    registerCanvasMethods(ctx);
    ScriptPrototypeRegistry::setBaseClass<CustomEditableVectorBox, CustomCanvas>(ctx);
}

void registerStyleObjects(duk_context* ctx) {
    ScriptPrototypeRegistry::setBaseClass<zorv::gui::CBitmap, CBitmapEx>(ctx);
    ScriptPrototypeRegistry::setBaseClass<zorv::gui::CFontDesc, CFontDescEx>(ctx);
    // Read-only sizes in points (double): pixel size divided by the bitmap's scale factor. The
    // toolkit's bitmaps are single images at scale 1 (the skin's scaling folder holds bitmaps
    // already drawn at the editor's scale, and every other length is scaled alike), so a size in
    // points is the pixel size; an empty image reads 0.
    registerScriptProperty(ctx, &zorv::gui::CBitmap::getWidth, nullptr, "width");
    registerScriptProperty(ctx, &zorv::gui::CBitmap::getHeight, nullptr, "height");
}

} // namespace

void registerCanvasBindings(duk_context* ctx) {
    registerGradient(ctx);
    registerCanvas(ctx);
    registerStyleObjects(ctx);
}

} // namespace Halvern
