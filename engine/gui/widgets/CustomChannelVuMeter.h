#pragma once
// The script's level bar ("VuMeter"): a panel item over the bar of VuMeter.h that shows one
// channel of a named level provider: "plugin.input", "plugin.output" or the name of a layer.
//
// Providers: `setProviderName` before the view is attached only stores the name (the look-up
// happens on attach); afterwards it looks the provider up, keeps the name when one was found and
// empties it otherwise. The provider is dropped on detach and when a preset load begins, and
// looked up again by name on attach and after the load. A layer that goes while it is shown
// (a script removing it) takes its provider with it: the meter drops it at once and its name
// reads empty, as after a failed look-up.
//
// Style (class = the item's name): "backgroundBitmap" per variant (two frames, stacked),
// "position", "hasHover" (false), "channel" (0; outside 0..63 ignored), "scaling" (1: the
// bar shows the provider's value times it, at most 1), "peakColor" and "peakBitmap" (no line without either).
//
// Script members: "provider", "channel" (outside 0..63 ignored), "peak" (the raw linear peak of
// the last refresh), "peakDb" (-1000 below 0.00001, else 20·log10), "peakHold", "peakHoldDb",
// "peakHoldTime" (milliseconds).
//
// Threading: main (editor) thread only; the engine raises its preset and module events there.

#include <cstdint>
#include <string>

#include "engine/gui/panels/CustomPanelItemControl.h"
#include "engine/gui/panels/Named.h"
#include "engine/gui/widgets/CustomDvkItem.h"
#include "framework/gui/VuMeter.h"

namespace Dvk {

class CustomChannelVuMeter
    : public CustomDvkItemWithStateWatch<Halvern::CustomPanelItemControl<Halvern::ChannelVuMeter<Halvern::CustomClassName>>> {
public:
    explicit CustomChannelVuMeter(const char* name);
    ~CustomChannelVuMeter() override;

    zorv::gui::CView* init(const picojson::value& json, const std::string& basePath, const std::string& className,
                           Halvern::CustomPluginUI* ui) override;
    bool attached(zorv::gui::CView* parent) override;
    bool removed(zorv::gui::CView* parent) override;
    zorv::gui::CBitmap* getBitmap() const override;
    void onPresetChanged() override;
    void onPresetWillChange() override;

    void setProviderName(const std::string& name);
    std::string getProviderName() const { return providerName; }
    // The script's "provider" is a text pointer ("expected string" for anything else).
    const char* getProviderText() const { return providerName.c_str(); }
    void setProviderText(const char* name) { setProviderName(name); }
    int32_t getChannelValue() const { return channel; }
    void setChannel(int32_t value);
    float getPeak() const { return lastPeak; }
    float getPeakDb() const { return toDb(lastPeak); }
    float getPeakHoldValue() const { return peakHold; }
    float getPeakHoldDb() const { return toDb(peakHold); }

    static float toDb(float linear);

private:
    void onModuleRemoved(const std::string& uid);

    std::string providerName;
    // The module whose provider is shown (a layer), or empty for the plug-in's own providers.
    std::string providerModule;
};

} // namespace Dvk
