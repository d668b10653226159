/*
 * Shows a level bar fed by a provider that is chosen by name. setProviderName does the look-up;
 * attaching and the end of a preset load run it again on the stored name. Detaching and the start
 * of a load drop the provider but keep the name, while removal of the shown layer clears both.
 * providerModule holds that layer's uid so the removal event can be matched.
 */
#include "engine/gui/widgets/CustomChannelVuMeter.h"

#include <cmath>

#include "engine/gui/panels/CustomPluginUI.h"
#include "engine/gui/widgets/CustomChannelVuLed.h"
#include "engine/instrument/DvkLayer.h"
#include "engine/script/EngineVst.h"

namespace Dvk {

namespace {

struct MeterStyle : Halvern::Named::NamedProperties {
    MeterStyle(const Halvern::Named& named, const std::string& variant)
        : backgroundBitmap(named.getBitmapProperty("backgroundBitmap", nullptr, variant)) {}
    zorv::gui::CBitmap* backgroundBitmap;
};

} // namespace

CustomChannelVuMeter::CustomChannelVuMeter(const char* name) {
    setName(name != nullptr ? name : "");
}

CustomChannelVuMeter::~CustomChannelVuMeter() {
    // Covers a meter that is destroyed without having been detached first.
    setProvider(nullptr);
}

zorv::gui::CView* CustomChannelVuMeter::init(const picojson::value& json, const std::string& basePath,
                                             const std::string& className, Halvern::CustomPluginUI* ui) {
    CustomDvkItemWithStateWatch::init(json, basePath, className, ui);
    // The bar was made with tag 0: it reports changes under its item's parameter (-1: none),
    // since under tag 0 a change would move the engine's parameter 0, which it is not bound to.
    setTag(parameterIndex);
    const zorv::gui::CBitmap* bitmap =
        Halvern::getCustomProperties<MeterStyle>(*this, Halvern::VARIANT_NONE)->backgroundBitmap;
    const zorv::gui::CPoint position = getPointProperty("position", zorv::gui::CPoint(0, 0));
    double width = 1.0;
    double height = 1.0;
    if (bitmap != nullptr) {
        width = bitmap->getWidth();
        // One of the two stacked frames: a bitmap 100 high gives a bar 50 high.
        height = bitmap->getHeight() * 0.5;
    }
    const zorv::gui::CRect rect(position.x, position.y, position.x + width, position.y + height);
    setViewSize(rect, true);
    setMouseableArea(rect);
    recountFrames();
    hasHover = getBoolProperty("hasHover", false);
    setChannel(getIntProperty("channel", 0));
    scale = getFloatProperty("scaling", 1.0f);
    peakColor = getColorProperty("peakColor", noColor());
    peakBitmap = getBitmapProperty("peakBitmap", nullptr);
    if (EngineVst* engine = getEngine()) {
        // A layer's meter is held by plain pointer, so without this event the bar would keep
        // pointing into a layer that has been removed.
        if (PluginEvents* events = engine->getPluginEvents())
            addCallback(events->moduleRemoved, [this](const std::string& uid) { onModuleRemoved(uid); });
    }
    return this;
}

bool CustomChannelVuMeter::attached(zorv::gui::CView* parent) {
    const bool result = CustomDvkItemWithStateWatch::attached(parent);
    // Has to follow the base call, since setProviderName only stores the name until isAttached()
    // is true.
    setProviderName(providerName);
    return result;
}

bool CustomChannelVuMeter::removed(zorv::gui::CView* parent) {
    setProvider(nullptr);
    providerModule.clear();
    return CustomDvkItemWithStateWatch::removed(parent);
}

zorv::gui::CBitmap* CustomChannelVuMeter::getBitmap() const {
    return Halvern::getCustomProperties<MeterStyle>(*this, itemVariantName(hovered))->backgroundBitmap;
}

void CustomChannelVuMeter::setProviderName(const std::string& name) {
    if (!isAttached()) {
        providerName = name;
        return;
    }
    Halvern::VuMeterProvider* found = nullptr;
    std::string module;
    EngineVst* engine = getEngine();
    // The two fixed names are tested first, so a layer with the same name cannot be reached.
    if (engine != nullptr && name == "plugin.input") {
        found = engine->getInputMeterProvider();
    } else if (engine != nullptr && name == "plugin.output") {
        found = engine->getOutputMeterProvider();
    } else if (engine != nullptr && !name.empty()) {
        // The cast gives null for a module that is not a layer as well as for no match; both count
        // as a failed look-up.
        if (auto* layer = dynamic_cast<DvkLayer*>(engine->findPluginByName(name))) {
            found = &layer->getOutputMeter();
            module = layer->getUid();
        }
    }
    // `name` may refer to providerName itself, as in the call from attached, so the member is
    // written only once the look-up is done.
    providerName = found != nullptr ? name : std::string();
    providerModule = module;
    setProvider(found);
}

void CustomChannelVuMeter::setChannel(int32_t value) {
    if (isMeterChannel(value))
        channel = value;
}

float CustomChannelVuMeter::toDb(float linear) {
    // The cut-off keeps zero and negative levels away from log10: 0.1 gives -20 and 0.00001 about
    // -100, but anything lower gives -1000.
    return linear < 0.00001f ? -1000.0f : 20.0f * std::log10(linear);
}

void CustomChannelVuMeter::onPresetWillChange() {
    // The load may remove the layer that owns the meter, so the pointer goes first; the name stays
    // for onPresetChanged.
    setProvider(nullptr);
    providerModule.clear();
}

void CustomChannelVuMeter::onPresetChanged() {
    // If the loaded preset has no such layer, this empties the name, and a later load will not
    // bring the provider back.
    if (!providerName.empty())
        setProviderName(providerName);
}

void CustomChannelVuMeter::onModuleRemoved(const std::string& uid) {
    if (providerModule.empty() || uid != providerModule)
        return;
    setProvider(nullptr);
    providerModule.clear();
    providerName.clear();
}

} // namespace Dvk
