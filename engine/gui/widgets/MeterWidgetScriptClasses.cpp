// The script classes of the level widgets ("VuLed", "VuMeter"), the XY pad ("XYPad") and the
// MIDI widgets ("MidiInputLed", "MidiLearnButton"); each prototype chains to the prototype of
// the panel item it extends.
#include "engine/gui/panels/CustomContainer.h"
#include "engine/gui/panels/GenericCustomButton.h"
#include "engine/gui/widgets/CustomChannelVuLed.h"
#include "engine/gui/widgets/CustomChannelVuMeter.h"
#include "engine/gui/widgets/CustomMidiWidgets.h"
#include "engine/gui/widgets/CustomXYPad.h"
#include "engine/gui/widgets/EngineWidgetScriptClasses.h"
#include "engine/script/ScriptNative.h"

namespace Dvk {

namespace {

// No members of its own: a script can use only what the panel item's prototype offers.
void registerVuLed(duk_context* ctx) {
    registerScriptConstructor<CustomChannelVuLed, const char*>(ctx, "VuLed");
    ScriptPrototypeRegistry::setBaseClass<Halvern::CustomPanelItem, CustomChannelVuLed>(ctx);
}

void registerVuMeter(duk_context* ctx) {
    using Meter = CustomChannelVuMeter;
    registerScriptConstructor<Meter, const char*>(ctx, "VuMeter");
    ScriptPrototypeRegistry::setBaseClass<Halvern::CustomPanelItem, Meter>(ctx);
    // `Meter` is named explicitly because the type of a member pointer follows the class that
    // declares the member; an accessor inherited from a base would otherwise be deduced as the
    // base's.
    registerScriptProperty<Meter>(ctx, &Meter::getProviderText, &Meter::setProviderText, "provider");
    registerScriptProperty<Meter>(ctx, &Meter::getChannelValue, &Meter::setChannel, "channel");
    // A null setter makes the property one that scripts can only read. The four readings have
    // none, whereas the hold time is a setting and has both directions.
    registerScriptProperty<Meter>(ctx, &Meter::getPeak, nullptr, "peak");
    registerScriptProperty<Meter>(ctx, &Meter::getPeakDb, nullptr, "peakDb");
    registerScriptProperty<Meter>(ctx, &Meter::getPeakHoldValue, nullptr, "peakHold");
    registerScriptProperty<Meter>(ctx, &Meter::getPeakHoldDb, nullptr, "peakHoldDb");
    registerScriptProperty<Meter>(ctx, &Meter::getPeakHoldTime, &Meter::setPeakHoldTime, "peakHoldTime");
}

void registerXYPad(duk_context* ctx) {
    using Pad = CustomXYPad;
    // After the name come the two parameter indexes, x first, which become the tags of the pad's
    // axis controls.
    registerScriptConstructor<Pad, const char*, int32_t, int32_t>(ctx, "XYPad");
    ScriptPrototypeRegistry::setBaseClass<Halvern::CustomContainer, Pad>(ctx);
    registerScriptProperty<Pad>(ctx, &Pad::getHotspot, &Pad::setHotspot, "hotspot");
    // Writing goes through the axis control's `setValue`, which moves the handle without calling
    // "whenChanged", so a script may set it from that callback without a loop.
    registerScriptProperty<Pad>(ctx, &Pad::getValueX, &Pad::setValueX, "valueX");
    registerScriptProperty<Pad>(ctx, &Pad::getValueY, &Pad::setValueY, "valueY");
    registerScriptMethod<Pad>(ctx, &Pad::addVertex, "addVertex");
    registerScriptMethod<Pad>(ctx, &Pad::removeVertex, "removeVertex");
    registerScriptMethod<Pad>(ctx, &Pad::setBitmap, "setBitmap");
}

// `T` must derive from `CustomButton` and be constructible from a name alone.
template <typename T>
void registerButtonWidget(duk_context* ctx, const char* name) {
    registerScriptConstructor<T, const char*>(ctx, name);
    ScriptPrototypeRegistry::setBaseClass<Halvern::CustomButton, T>(ctx);
}

} // namespace

void registerMeterWidgetScriptClasses(duk_context* ctx) {
    registerVuLed(ctx);
    registerVuMeter(ctx);
}

// Separate from the meters because the keyboard and waveform classes are registered between the
// two calls; merging them would change the order of the prototypes in the context.
void registerPadAndMidiWidgetScriptClasses(duk_context* ctx) {
    registerXYPad(ctx);
    registerButtonWidget<CustomMidiInputLed>(ctx, "MidiInputLed");
    registerButtonWidget<CustomMidiLearnButton>(ctx, "MidiLearnButton");
}

} // namespace Dvk
