#pragma once
// A level meter of one channel of a VuMeterProvider, refreshed by the process-wide updater
// (VuMetersUpdater.h) at every tick: without a provider it shows 0; with one it hands the
// channel's display value to `showLevel` and marks the channel read in the provider's mask. The
// derived meters apply the meter's scale (the skin's "scaling", `scaledLevel`), smooth and draw
// the level.
//
// A meter counts as one display client of the provider it holds (the provider meters only while
// it has clients). A channel outside 0..63 has no bit in the provider's 64-bit mask and marks
// nothing; beyond the provider's channels the level reads 0.
//
// Threading: main (editor) thread only; the provider's peaks are written by the audio thread and
// read here without a lock (VuMeter.h).

#include <cstdint>

#include "framework/core/VuMeter.h"
#include "framework/gui/VuMetersUpdater.h"

namespace Halvern {

class ChannelVuMeterBase : public VuMetersUpdater::Client {
public:
    explicit ChannelVuMeterBase(int32_t channel) : channel(channel) {}
    ~ChannelVuMeterBase() override;

    void setProvider(VuMeterProvider* newProvider);
    VuMeterProvider* getProvider() const { return provider; }

    void refresh() override;
    virtual float getMeterValue() = 0;
    virtual void setMeterValue(float value) = 0;
    // Shows a new display value (the derived meter scales and smooths it).
    virtual void showLevel(float level) = 0;
    // A peak-hold hook; nothing here.
    virtual void peakHeld(float /*value*/) {}

    float getLastPeak() const { return lastPeak; }
    float getScale() const { return scale; }
    // The level shown for a display value: times the scale, at most 1.
    float scaledLevel(float level) const;
    int32_t getChannel() const { return channel; }

protected:
    float lastPeak = 0.0f;
    float scale = 1.0f;
    int32_t channel;
    VuMeterProvider* provider = nullptr;
};

} // namespace Halvern
