/*
 * Ties the framework slider to a parameter and to a style looked up by class name. The constructor
 * only records the name and parameter index. `init` attaches the fader to its UI, sizes the view
 * and reads the behaviour settings. After that the slider base asks for style through
 * `getProperties` and `getGlobalProperties`, both served from the registry, while user changes
 * pass through `setValueAndNotify` to the script.
 */
#include "engine/gui/panels/CustomFader.h"

#include "engine/gui/panels/CustomPluginUI.h"
#include "framework/gui/GuiProperties.h"

namespace Halvern {

using zorv::gui::CColor;
using zorv::gui::CPoint;
using zorv::gui::CRect;

CustomFader::CustomProperties::CustomProperties(const Named& named, const std::string& variant) {
    const CColor white(255, 255, 255, 255);
    backgroundBitmap = named.getBitmapProperty("backgroundBitmap", nullptr, variant);
    handleBitmap = named.getBitmapProperty("handleBitmap", nullptr, variant);
    handleBitmapShadow = named.getBitmapProperty("handleBitmapShadow", nullptr, variant);
    fillBitmap = named.getBitmapProperty("fillBitmap", nullptr, variant);
    borderColor = named.getColorProperty("borderColor", white, variant);
    borderWidth = named.getIntProperty("borderWidth", 1, variant);
    handleBorderWidth = named.getIntProperty("handleBorderWidth", 1, variant);
    backgroundColor = named.getColorProperty("backgroundColor", white, variant);
    fillColor = named.getColorProperty("fillColor", white, variant);
    handleBorderColor = named.getColorProperty("handleBorderColor", white, variant);
    handleBackgroundColor = named.getColorProperty("handleBackgroundColor", white, variant);
    font = named.getFontProperty("font", variant);
    textColor = named.getColorProperty("textColor", white, variant);
    textAlign = named.getAlignProperty("textAlign", 0, variant);
}

CustomFader::CustomGlobalProperties::CustomGlobalProperties(const Named& named, const std::string&) {
    const CRect size = getTemplatedRect(*GuiProperties::instance(), named.getName());
    const float scale = GuiProperties::getScale();
    // Truncation happens after scaling: 3 at a scale of 1.5 becomes 4.5 and is stored as 4.
    const auto scaled = [&](const char* key, int32_t def) {
        return static_cast<int32_t>(static_cast<float>(named.getIntProperty(key, def)) * scale);
    };
    handleSize = named.getPointProperty("handleSize", VARIANT_NONE);
    // The default range starts at the origin, not at the style rectangle's own position: a
    // rectangle from (10, 20) to (110, 40) gives (0, 0, 100, 20).
    handleRange = named.getRectProperty("handleRange", CRect(0, 0, size.getWidth(), size.getHeight()));
    isHorizontal = named.getBoolProperty("isHorizontal", true);
    isReversed = named.getBoolProperty("isReversed", false);
    stripWidth = scaled("stripWidth", 4);
    stripInset = scaled("stripInset", 0);
    stripOffset = scaled("stripOffset", 0);
}

CustomFader::CustomFader(const char* className, int32_t parameter) : CustomPanelItemControl(nullptr, 0, 0) {
    setName(className != nullptr ? className : "");
    parameterIndex = parameter;
}

zorv::gui::CView* CustomFader::init(const picojson::value& json, const std::string& basePath,
                                    const std::string& className, CustomPluginUI* ui) {
    // Has to come first: it sets the name that the rectangle lookup below uses, and it may fill in
    // a parameter index of -1 from the JSON, which `setTag` then needs.
    CustomPanelItem::init(json, basePath, className, ui);
    const CRect rect = getTemplatedRect(*GuiProperties::instance(), getName());
    setViewSize(rect, true);
    setMouseableArea(rect);
    setBipolar(getBoolProperty("bipolar", false));
    setNumSteps(getIntProperty("numSteps", 0));
    hasHover = getBoolProperty("hasHover", true);
    setTag(parameterIndex);
    return this;
}

float CustomFader::getDefaultValue() const {
    // An index of -1 means unbound, and `owner` is null until `init` has run with a UI; both cases
    // use the control's own default.
    if (parameterIndex == -1 || owner == nullptr)
        return CControl::getDefaultValue();
    return owner->getParameterDefault(parameterIndex);
}

void CustomFader::setValueAndNotify(float v) {
    AbstractSlider::setValueAndNotify(v);
    if (wantChangesNotifications)
        callback("whenChanged", v);
}

Variant CustomFader::getVariantName() const {
    // The returned pointer refers to the `variant` string itself, so it must not be kept across a
    // `setVariant` call.
    if (!variant.empty())
        return variant.c_str();
    return AbstractSlider::getVariantName();
}

const AbstractSlider::IProperties* CustomFader::getProperties(Variant which) const {
    // A null name selects no style, so it is answered with null before the registry is asked.
    if (which == nullptr)
        return nullptr;
    return getCustomProperties<CustomProperties>(*this, which);
}

const AbstractSlider::IGlobalProperties* CustomFader::getGlobalProperties() const {
    return getClassCustomProperties<CustomGlobalProperties>(*this, "g");
}

} // namespace Halvern
