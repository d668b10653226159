#pragma once
// The script's level lamp ("VuLed"): a panel item over the lamp of VuLed.h that shows one
// channel of the engine's output level while its view is attached.
//
// Style (class = the item's name): "backgroundBitmap" per variant (the frames, stacked),
// "position", "numFrames" (2; below 1 counts as 1), "hasHover" (false), "channel" (0; a value
// outside 0..63, which has no bit in the provider's read mask, is ignored), "scaling" (1: the
// shown level is the provider's value times it, at most 1). The view is the bitmap's width by its height ÷
// "numFrames" at "position"; 1 × 1 without a bitmap.
//
// Threading: main (editor) thread only.

#include <cstdint>
#include <string>

#include "engine/gui/panels/CustomPanelItemControl.h"
#include "engine/gui/panels/Named.h"
#include "framework/gui/VuLed.h"

namespace Dvk {

class CustomChannelVuLed : public Halvern::CustomPanelItemControl<Halvern::ChannelVuLed<Halvern::CustomClassName>> {
public:
    explicit CustomChannelVuLed(const char* name);

    zorv::gui::CView* init(const picojson::value& json, const std::string& basePath, const std::string& className,
                           Halvern::CustomPluginUI* ui) override;
    bool attached(zorv::gui::CView* parent) override;
    bool removed(zorv::gui::CView* parent) override;
    zorv::gui::CBitmap* getBitmap() const override;

    // A channel outside 0..63 is ignored.
    void setChannel(int32_t value);
};

// True for the channels a meter may show (each has a bit in the provider's 64-bit read mask).
inline bool isMeterChannel(int32_t channel) { return channel >= 0 && channel < 64; }

} // namespace Dvk
