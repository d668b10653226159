// The script classes of the playing widgets: "Keyboard" (a panel item), "Pad" (a "Panel"),
// "Modwheel" and "Pitchwheel" (each a "Knob").
#include "engine/gui/panels/CustomPluginUI.h"
#include "engine/gui/widgets/CustomKeyboard.h"
#include "engine/gui/widgets/CustomPad.h"
#include "engine/gui/widgets/CustomWheels.h"
#include "engine/gui/widgets/EngineWidgetScriptClasses.h"
#include "engine/script/ScriptNative.h"

namespace Dvk {

// Each class is registered in the same order: constructor, link to the base prototype, own
// members. The base prototypes must already exist in the context.
void registerKeyboardWidgetScriptClasses(duk_context* ctx) {
    registerScriptConstructor<CustomKeyboard, const char*>(ctx, "Keyboard");
    ScriptPrototypeRegistry::setBaseClass<Halvern::CustomPanelItem, CustomKeyboard>(ctx);
    registerScriptProperty(ctx, &CustomKeyboard::getNotifyNotes, &CustomKeyboard::setNotifyNotes, "notifyNotes");
    registerScriptMethod(ctx, &CustomKeyboard::findPadByNote, "findPadByNote");

    registerScriptConstructor<CustomPad, const char*>(ctx, "Pad");
    ScriptPrototypeRegistry::setBaseClass<Halvern::CustomContainer, CustomPad>(ctx);
    registerScriptProperty(ctx, &CustomPad::getNote, &CustomPad::setNote, "note");
    // This property and "activeBackground" pass through the accessors for text, so scripts read
    // and write strings here rather than objects.
    registerScriptProperty(ctx, &CustomPad::getInternalPadText, &CustomPad::setInternalPadText, "internalPad");
    registerScriptProperty(ctx, &CustomPad::getActiveBackgroundText, &CustomPad::setActiveBackgroundText,
                           "activeBackground");
    registerScriptProperty(ctx, &CustomPad::getUseAlphaVelocity, &CustomPad::setUseAlphaVelocity, "useAlphaVelocity");

    // The wheels add no script members: scripts see the inherited "Knob" ones, while the different
    // behaviour comes from the C++ overrides of `valueChanged` and `endEdit`. `CustomWheel` lies
    // between in C++ but has no prototype, so the chain goes straight to `CustomKnob`.
    registerScriptConstructor<CustomModWheel, const char*>(ctx, "Modwheel");
    ScriptPrototypeRegistry::setBaseClass<Halvern::CustomKnob, CustomModWheel>(ctx);
    registerScriptConstructor<CustomPitchWheel, const char*>(ctx, "Pitchwheel");
    ScriptPrototypeRegistry::setBaseClass<Halvern::CustomKnob, CustomPitchWheel>(ctx);
}

} // namespace Dvk
