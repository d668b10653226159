// The script class of the waveform display ("Waveform"), a panel item with its own members.
// The deform methods return nothing to scripts (what the source reports only decides whether
// the display redraws); the active-area edges are unsigned 32-bit sample indexes.
#include "engine/gui/widgets/CustomWaveformDisplayer.h"
#include "engine/gui/widgets/EngineWidgetScriptClasses.h"
#include "engine/script/ScriptNative.h"

namespace Dvk {

// The quoted names are what scripts use and need not match the C++ names: "numWaveforms" reads
// `getSourceNumWaveforms`. Renaming a method is harmless to scripts, while changing a string
// breaks them.
void registerWaveformWidgetScriptClasses(duk_context* ctx) {
    using W = CustomWaveformDisplayer;
    registerScriptConstructor<W, const char*>(ctx, "Waveform");
    ScriptPrototypeRegistry::setBaseClass<Halvern::CustomPanelItem, W>(ctx);
    registerScriptProperty<W>(ctx, &W::getScroll, &W::setScroll, "scroll");
    registerScriptProperty<W>(ctx, &W::getZoom, &W::setZoom, "zoom");
    registerScriptProperty<W>(ctx, &W::getScalingFactor, &W::setScalingFactor, "scalingFactor");
    registerScriptProperty<W>(ctx, &W::getSampleSource, &W::setSampleSource, "sampleSource");
    registerScriptProperty<W>(ctx, &W::getCurrentWaveform, &W::setCurrentWaveform, "currentWaveform");
    // Without a setter the count can only be read; a script picks a waveform through
    // "currentWaveform" instead.
    registerScriptProperty<W>(ctx, &W::getSourceNumWaveforms, nullptr, "numWaveforms");
    registerScriptMethod<W>(ctx, &W::getSourceWaveformName, "getWaveformName");
    // The casts pick one signature each. The address of an overloaded method has no single type,
    // so the template could not deduce its arguments without them. The chosen signatures also fix
    // what a script passes: two integers and a float to set, two integers to get.
    registerScriptMethod<W>(ctx, static_cast<void (W::*)(int32_t, int32_t, float)>(&W::setSample), "setSample");
    registerScriptMethod<W>(ctx, static_cast<float (W::*)(int32_t, int32_t)>(&W::getSample), "getSample");
    registerScriptMethod<W>(ctx, &W::shiftSamples, "shiftSamples");
    registerScriptProperty<W>(ctx, &W::getActiveAreaStart, &W::setActiveAreaStart, "activeAreaStart");
    registerScriptProperty<W>(ctx, &W::getActiveAreaEnd, &W::setActiveAreaEnd, "activeAreaEnd");
    registerScriptProperty<W>(ctx, &W::getNumSamples, nullptr, "numSamples");
    // The canvas position and size are read-only to scripts.
    registerScriptProperty<W>(ctx, &W::getCanvasWidth, nullptr, "canvasWidth");
    registerScriptProperty<W>(ctx, &W::getCanvasHeight, nullptr, "canvasHeight");
    registerScriptProperty<W>(ctx, &W::getCanvasX, nullptr, "canvasX");
    registerScriptProperty<W>(ctx, &W::getCanvasY, nullptr, "canvasY");
    registerScriptMethod<W>(ctx, &W::toY, "toY");
    registerScriptMethod<W>(ctx, &W::fromY, "fromY");
    registerScriptProperty<W>(ctx, &W::getCurrentDeformer, &W::setCurrentDeformer, "currentDeformer");
    // Mirrors the waveform group above: a writable current index, a read-only count and a method
    // for the name.
    registerScriptProperty<W>(ctx, &W::getSourceNumDeformers, nullptr, "numDeformers");
    registerScriptMethod<W>(ctx, &W::getSourceDeformerName, "getDeformerName");
    // The three steps are bound to the `scriptDeform` methods, made for scripts, rather than to
    // methods that report a result.
    registerScriptMethod<W>(ctx, &W::scriptDeformStart, "deformStart");
    registerScriptMethod<W>(ctx, &W::scriptDeformMove, "deformMove");
    registerScriptMethod<W>(ctx, &W::scriptDeformEnd, "deformEnd");
    registerScriptProperty<W>(ctx, &W::getPlayHead, &W::setPlayHead, "playHead");
}

} // namespace Dvk
