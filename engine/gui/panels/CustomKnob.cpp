#include "engine/gui/panels/CustomKnob.h"

#include <algorithm>
#include <cmath>

#include "engine/gui/panels/CustomPluginUI.h"
#include "framework/gui/GuiProperties.h"

namespace Halvern {

using zorv::gui::CColor;
using zorv::gui::CPoint;
using zorv::gui::CRect;

CustomKnob::CustomProperties::CustomProperties(const Named& named, const std::string& variant) {
    const CColor white(255, 255, 255, 255);
    const CColor unset(255, 255, 255, 0);
    const auto colour = [&](const char* key, const CColor& def) { return named.getColorProperty(key, def, variant); };
    const auto integer = [&](const char* key, int32_t def) { return named.getIntProperty(key, def, variant); };
    const auto real = [&](const char* key, float def) { return named.getFloatProperty(key, def, variant); };
    // Widths, insets and lengths in pixels at scale 1, as the style's sizes are (truncated).
    const float scale = GuiProperties::getScale();
    const auto length = [&](const char* key, int32_t def) {
        return static_cast<int32_t>(static_cast<float>(integer(key, def)) * scale);
    };
    const auto bitmap = [&](const char* key) { return named.getBitmapProperty(key, nullptr, variant); };
    backgroundBitmap = bitmap("backgroundBitmap");
    textureBitmap = bitmap("textureBitmap");
    lightingBitmap = bitmap("lightingBitmap");
    textureAlpha = real("textureAlpha", 0.5f);
    lightingAlpha = real("lightingAlpha", 0.5f);
    ownedFont = named.getFontProperty("font", variant);
    font = ownedFont.get();
    textColor = colour("textColor", white);
    arcColor = colour("arcColor", white);
    arcLineWidth = length("arcLineWidth", 1);
    arcInsetX = length("arcInsetX", 0);
    arcInsetY = length("arcInsetY", 0);
    mouseableAreaInset = named.getPointProperty("mouseableAreaInset", CPoint(0, 0), variant);
    secondaryArcColor = colour("secondaryArcColor", white);
    secondaryArcLineWidth = length("secondaryArcLineWidth", 0);
    secondaryArcHandleStartLength = length("secondaryArcHandleStartLength", 0);
    secondaryArcHandleEndLength = length("secondaryArcHandleEndLength", 0);
    secondaryArcHandleStartColor = colour("secondaryArcHandleStartColor", white);
    secondaryArcHandleEndColor = colour("secondaryArcHandleEndColor", white);
    secondaryArcInsetX = length("secondaryArcInsetX", 0);
    secondaryArcInsetY = length("secondaryArcInsetY", 0);
    discLineWidth = length("discLineWidth", 0);
    discFrameColor = colour("discFrameColor", unset);
    discBackgroundColor = colour("discBackgroundColor", unset);
    markColor = colour("markColor", white);
    markWidth = length("markWidth", 0);
    markLength = length("markLength", 1);
    markLengthCoeff = real("markLengthCoeff", 1.0f);
    dragDirection = integer("dragDirection", 2);
    dragScale = real("dragScale", 1.0f);
}

CustomKnob::CustomKnob(const char* className, int32_t parameter) : CustomPanelItemControl(nullptr, 0) {
    setName(className != nullptr ? className : "");
    setNumSteps(200);
    parameterIndex = parameter;
}

zorv::gui::CView* CustomKnob::init(const picojson::value& json, const std::string& basePath,
                                   const std::string& className, CustomPluginUI* ui) {
    CustomPanelItem::init(json, basePath, className, ui);
    const zorv::gui::CBitmap* bitmap = getCustomProperties(VARIANT_NONE)->backgroundBitmap;
    setNumSteps(getIntProperty("numSteps", 200));
    setKnobMode(getBoolProperty("bipolar", false) ? 1 : 0);
    // A strip of no frames would give the view an infinite height.
    const int32_t frames = std::max(getIntProperty("numFrames", 1), 1);
    CRect rect;
    if (bitmap != nullptr) {
        const CPoint position = getPointProperty("position", CPoint(0, 0));
        rect = CRect(position.x, position.y, position.x + bitmap->getWidth(),
                     position.y + static_cast<double>(static_cast<float>(bitmap->getHeight()) / static_cast<float>(frames)));
    } else {
        rect = getTemplatedRect(*GuiProperties::instance(), getName());
    }
    setViewSize(rect, true);
    setMouseableArea(rect);
    updateFrameCount();
    hasHover = getBoolProperty("hasHover", true);
    setTag(parameterIndex);
    if (parameterIndex >= 0 && getTooltipText().empty())
        setTooltipText(kDragControlTooltip);
    return this;
}

CustomKnob::CustomProperties* CustomKnob::getCustomProperties(const std::string& which) const {
    return Halvern::getCustomProperties<CustomProperties>(*this, which);
}

const VectorKnobBase::IProperties* CustomKnob::getProperties(const char* which) const {
    if (which == nullptr)
        return nullptr;
    return getCustomProperties(which);
}

const char* CustomKnob::getVariantName() const {
    if (!variant.empty())
        return variant.c_str();
    return VectorKnobBase::getVariantName();
}

void CustomKnob::onSecondaryArcStartChanged() { callback("whenSecondaryArcStartChanged", getSecondaryArcStart()); }

void CustomKnob::onSecondaryArcEndChanged() { callback("whenSecondaryArcEndChanged", getSecondaryArcEnd()); }

float CustomKnob::getDefaultValue() const {
    if (parameterIndex == -1 || owner == nullptr)
        return VectorKnobBase::getDefaultValue();
    return owner->getParameterDefault(parameterIndex);
}

int32_t CustomKnob::parameterSteps() const {
    return parameterIndex >= 0 && owner != nullptr ? owner->getParameterStepCount(parameterIndex) : 0;
}

void CustomKnob::setValue(float v) {
    const int32_t steps = parameterSteps();
    if (steps >= 2 && v == v) {
        // The step a stepped module takes the value to (the nearest one: the engine passes values
        // on as they are), so the knob shows what plays.
        const float last = static_cast<float>(steps - 1);
        v = std::floor(std::clamp(v, 0.0f, 1.0f) * last + 0.5f) / last;
    }
    CustomPanelItemControl<VectorKnob<CustomClassName>>::setValue(v);
}

void CustomKnob::valueChanged(float v) {
    // A user's value (a drag, a reset) goes to the nearest step, as far up as down; the step
    // values themselves are kept by `setValue`. Only a new step reaches the listener.
    if (const int32_t steps = parameterSteps(); steps >= 2 && v == v) {
        const float last = static_cast<float>(steps - 1);
        v = std::round(std::clamp(v, 0.0f, 1.0f) * last) / last;
    }
    if (!(v == getOldValue())) {
        setValue(v);
        if (getListener() != nullptr && !getNotifyOnEndEditOnly())
            getListener()->valueChanged(this);
    }
    setOldValue(getValue());
    if (wantChangesNotifications && !getNotifyOnEndEditOnly())
        callback("whenChanged", v);
}

void CustomKnob::endEdit() {
    VectorKnobBase::endEdit();
    if (wantChangesNotifications && getNotifyOnEndEditOnly())
        callback("whenChanged", getValue());
}

zorv::gui::CMouseEventResult CustomKnob::onMouseUp(CPoint& where, const zorv::gui::CButtonState& buttons) {
    notifyMouseUp(buttons, where);
    return VectorKnobBase::onMouseUp(where, buttons);
}

int32_t CustomKnob::getArcLineWidth() const { return getCustomProperties(VARIANT_NONE)->arcLineWidth; }

void CustomKnob::setArcLineWidth(int32_t width) {
    getCustomProperties(VARIANT_NONE)->arcLineWidth = width;
    setDirty(true);
}

int32_t CustomKnob::getSecondaryArcLineWidth() const { return getCustomProperties(VARIANT_NONE)->secondaryArcLineWidth; }

void CustomKnob::setSecondaryArcLineWidth(int32_t width) {
    getCustomProperties(VARIANT_NONE)->secondaryArcLineWidth = width;
    setDirty(true);
}

} // namespace Halvern
