/*
 * Builds a level lamp from style properties and feeds it from the engine's output meter. init
 * sizes the view to one frame of the stacked bitmap and reads the channel and scale. attached
 * connects the meter provider and removed drops it again. Hovering changes which bitmap variant
 * getBitmap returns, not the size of the view.
 */
#include "engine/gui/widgets/CustomChannelVuLed.h"

#include <algorithm>

#include "engine/gui/panels/CustomPluginUI.h"
#include "engine/script/EngineVst.h"

namespace Dvk {

namespace {

// The style values of one variant of a named item; the bitmap stays null when the style names
// none.
struct LedStyle : Halvern::Named::NamedProperties {
    LedStyle(const Halvern::Named& named, const std::string& variant)
        : backgroundBitmap(named.getBitmapProperty("backgroundBitmap", nullptr, variant)) {}
    zorv::gui::CBitmap* backgroundBitmap;
};

} // namespace

CustomChannelVuLed::CustomChannelVuLed(const char* name) : CustomPanelItemControl(2) {
    setName(name != nullptr ? name : "");
}

zorv::gui::CView* CustomChannelVuLed::init(const picojson::value& json, const std::string& basePath,
                                           const std::string& className, Halvern::CustomPluginUI* ui) {
    CustomPanelItem::init(json, basePath, className, ui);
    // The lamp was made with tag 0: it reports changes under its item's parameter (-1: none),
    // since under tag 0 a change would move the engine's parameter 0, which it is not bound to.
    setTag(parameterIndex);
    const zorv::gui::CBitmap* bitmap = Halvern::getCustomProperties<LedStyle>(*this, Halvern::VARIANT_NONE)->backgroundBitmap;
    const zorv::gui::CPoint position = getPointProperty("position", zorv::gui::CPoint(0, 0));
    // No frames would divide the height by zero: at least one.
    const int32_t frames = std::max(getIntProperty("numFrames", 2), 1);
    double width = 1.0;
    double height = 1.0;
    if (bitmap != nullptr) {
        width = bitmap->getWidth();
        // The cast keeps the division in floating point: a bitmap 65 high with 2 frames gives a
        // view 32.5 high.
        height = bitmap->getHeight() / static_cast<double>(frames);
    }
    const zorv::gui::CRect rect(position.x, position.y, position.x + width, position.y + height);
    setViewSize(rect, true);
    setMouseableArea(rect);
    recountFrames();
    hasHover = getBoolProperty("hasHover", false);
    setChannel(getIntProperty("channel", 0));
    scale = getFloatProperty("scaling", 1.0f);
    return this;
}

bool CustomChannelVuLed::attached(zorv::gui::CView* parent) {
    const bool result = CustomPanelItemControl::attached(parent);
    // Without an owner or an engine the provider is set to null, so the lamp attaches without a
    // level source.
    EngineVst* engine = owner != nullptr ? owner->getEnginePlugin() : nullptr;
    setProvider(engine != nullptr ? engine->getOutputMeterProvider() : nullptr);
    return result;
}

bool CustomChannelVuLed::removed(zorv::gui::CView* parent) {
    // The provider belongs to the engine, so the lamp lets go of it before the base class detaches
    // the view.
    setProvider(nullptr);
    return CustomPanelItemControl::removed(parent);
}

zorv::gui::CBitmap* CustomChannelVuLed::getBitmap() const {
    return Halvern::getCustomProperties<LedStyle>(*this, itemVariantName(hovered))->backgroundBitmap;
}

void CustomChannelVuLed::setChannel(int32_t value) {
    // A rejected value such as 64 or -1 leaves the channel set before in place.
    if (isMeterChannel(value))
        channel = value;
}

} // namespace Dvk
