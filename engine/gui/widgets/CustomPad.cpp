/*
 * Lights and darkens a pad from two inputs, the engine's held notes and the mouse, which share the
 * same `triggered` and `level` fields. Both go through `show`, which stores the state, applies the
 * matching style, asks for a repaint and calls the script. Drawing then blends the active bitmap
 * over the default one by `level`.
 */
#include "engine/gui/widgets/CustomPad.h"

#include "framework/core/KeyboardStateMidiProcessor.h"
#include "framework/gui/StyleVariants.h"

namespace Dvk {

using zorv::gui::CButtonState;
using zorv::gui::CMouseEventResult;
using zorv::gui::CPoint;

CustomPad::CustomPad(const char* className) : CustomDvkItem(className) {}

zorv::gui::CView* CustomPad::init(const picojson::value& json, const std::string& basePath,
                                  const std::string& className, Halvern::CustomPluginUI* ui) {
    zorv::gui::CView* view = CustomContainer::init(json, basePath, className, ui);
    EngineVst* engine = getEngine();
    if (PluginEvents* hub = engine != nullptr ? engine->getPluginEvents() : nullptr) {
        addCallback(hub->keyboardStateChanged, [this](const Halvern::MidiKeyboardState& state) { showState(state); });
        addCallback(hub->padLearned, [this](const std::string& name) { padLearned(name); });
    }
    return view;
}

// Being lit takes precedence over the variant the container would choose, such as hover.
std::string CustomPad::getVariantName() const {
    if (triggered)
        return Halvern::VARIANT_SELECTED;
    return CustomContainer::getVariantName();
}

zorv::gui::CBitmap* CustomPad::getBackgroundBitmap() const {
    const std::string variant = getVariantName();
    if (variant == Halvern::VARIANT_SELECTED && activeBackgroundBitmap != nullptr)
        return activeBackgroundBitmap;
    return getCustomProperties(variant)->backgroundBitmap;
}

// The default bitmap is drawn at full opacity first, because the active one may be translucent:
// velocity 64 gives a level of about 0.5 and lets half of it show through.
void CustomPad::drawBackgroundBitmap(zorv::gui::CDrawContext* context, const zorv::gui::CRect& rect) {
    drawBitmapClipped(context, rect, getCustomProperties(Halvern::VARIANT_NONE)->backgroundBitmap, 1.0f);
    if (level != 0.0f && activeBackgroundBitmap != nullptr)
        drawBitmapClipped(context, rect, activeBackgroundBitmap, level);
}

// The order matters: `getVariantName` reads `triggered`, so the flag is set before the style is
// applied, and the script is called last so that it finds the pad in its new state.
void CustomPad::show(bool on, float newLevel, const char* name) {
    triggered = on;
    level = newLevel;
    // The lit pad takes its "selected" style (background colour and bitmap), the dark one its
    // default or hover style again.
    applyProperties(getCustomProperties(getVariantName()));
    invalid();
    callback(name);
}

void CustomPad::showState(const Halvern::MidiKeyboardState& state) {
    // Keeps a negative note from indexing the velocity array; the upper end needs no test, as a
    // signed byte stops at 127.
    if (note < 0)
        return;
    const bool pressed = state.isKeyDown(note);
    // Compared with the shared flag, not with the previous engine state. A pad lit by the mouse
    // therefore hears no "whenTriggered" when its note starts, and a state without its note
    // darkens it with "whenReleased" even while the button is down.
    if (pressed == triggered)
        return;
    if (pressed)
        show(true, useAlphaVelocity ? static_cast<float>(state.keyVelocity[note]) / 127.0f : 1.0f, "whenTriggered");
    else
        show(false, 0.0f, "whenReleased");
}

void CustomPad::padLearned(const std::string& name) {
    if (name == internalPad)
        callback("whenPadLearned");
}

void CustomPad::setActiveBackground(const std::string& key) {
    activeBackground = key;
    // An unknown key gives a null bitmap, and the pad then draws its default background alone, lit
    // or not.
    activeBackgroundBitmap = getBitmapProperty(key, nullptr);
    invalid();
}

void CustomPad::setUseAlphaVelocity(bool state) {
    useAlphaVelocity = state;
    invalid();
}

CMouseEventResult CustomPad::onMouseDown(CPoint&, const CButtonState& buttons) {
    // The masked buttons must equal the left button exactly, so a press that combines it with
    // another button in the mask is turned down.
    if ((buttons & Halvern::CustomPanelItem::kButtonMask) != zorv::gui::kLButton)
        return zorv::gui::kMouseEventNotHandled;
    show(true, 1.0f, "whenSet");
    return zorv::gui::kMouseEventHandled;
}

CMouseEventResult CustomPad::onMouseMoved(CPoint&, const CButtonState&) { return zorv::gui::kMouseEventHandled; }

CMouseEventResult CustomPad::onMouseUp(CPoint&, const CButtonState&) {
    show(false, 0.0f, "whenUnset");
    return zorv::gui::kMouseEventHandled;
}

} // namespace Dvk
