// The script classes of the panel's controls: "Knob", "Fader", "Button", "KickButton" (each a
// panel item with the base members) and "MouseObserver" (no base class).
#include "engine/gui/panels/CustomFader.h"
#include "engine/gui/panels/CustomKnob.h"
#include "engine/gui/panels/CustomMouseObserver.h"
#include "engine/gui/panels/CustomPluginUI.h"
#include "engine/gui/panels/GenericCustomButton.h"
#include "engine/gui/panels/PanelScriptBindings.h"
#include "engine/script/ScriptNative.h"

namespace Halvern {

namespace {

using Dvk::registerScriptConstructor;
using Dvk::registerScriptMethod;
using Dvk::registerScriptProperty;
using Dvk::ScriptPrototypeRegistry;

} // namespace

// Knob has members of its own, so it is written out here instead of going through
// registerPlainItem. Its value, position and size members are those of the item, reached through
// the base link.
void registerKnobBindings(duk_context* ctx) {
    using Knob = CustomKnob;
    registerScriptConstructor<Knob, const char*, int32_t>(ctx, "Knob");
    ScriptPrototypeRegistry::setBaseClass<CustomPanelItem, Knob>(ctx);
    registerScriptProperty(ctx, &Knob::getSecondaryArcStartValue, &Knob::setSecondaryArcStartValue,
                           "secondaryArcStart");
    registerScriptProperty(ctx, &Knob::getSecondaryArcEndValue, &Knob::setSecondaryArcEndValue, "secondaryArcEnd");
    registerScriptProperty(ctx, &Knob::getSecondaryArcLineWidth, &Knob::setSecondaryArcLineWidth,
                           "secondaryArcLineWidth");
    registerScriptProperty(ctx, &Knob::getArcLineWidth, &Knob::setArcLineWidth, "arcLineWidth");
    registerScriptProperty(ctx, &Knob::getNotifyOnEndEditOnlyFlag, &Knob::setNotifyOnEndEditOnlyFlag,
                           "notifyOnEndEditOnly");
    registerScriptProperty(ctx, &Knob::getKnobModeValue, &Knob::setKnobModeValue, "knobMode");
}

namespace {

// For item classes that add no script members: T needs a constructor taking a text and a 32-bit
// integer, and its whole script interface comes from CustomPanelItem. A class that gains a member
// of its own needs that registered after this call, as Knob does.
template <typename T>
void registerPlainItem(duk_context* ctx, const char* name) {
    registerScriptConstructor<T, const char*, int32_t>(ctx, name);
    ScriptPrototypeRegistry::setBaseClass<CustomPanelItem, T>(ctx);
}

} // namespace

void registerFaderAndButtonBindings(duk_context* ctx) {
    registerPlainItem<CustomFader>(ctx, "Fader");
    registerPlainItem<CustomButton>(ctx, "Button");
    registerPlainItem<CustomKickButton>(ctx, "KickButton");
}

// With no base link, an observer has none of the item members: className, destroy and the rest are
// absent, and forget is the one method registered for it.
void registerMouseObserverBindings(duk_context* ctx) {
    // Both arguments are bound objects, the root UI first and then a panel item, not the text and
    // integer the other controls take.
    registerScriptConstructor<CustomMouseObserver, CustomPluginUI*, CustomPanelItem*>(ctx, "MouseObserver");
    registerScriptMethod(ctx, &CustomMouseObserver::forget, "forget");
}

} // namespace Halvern
