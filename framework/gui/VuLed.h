#pragma once
// The level lamp: a two-frame (by default) bitmap box whose lit frame fades in over the unlit one
// with the level of one channel of a meter provider.
//
// `GenericVuLed` cross-fades its frames (frame 0 drawn fully, the next one over it with the
// opacity of the value's fraction). `ChannelVuLed` takes its level from the meter updater
// (ChannelVuMeterBase.h): a higher level shows at once, a lower one pulls the shown value a
// quarter of the way down per refresh (0.75 × shown + 0.25 × level), so the lamp dims smoothly.
//
// Threading: main (editor) thread only, like the updater that refreshes it.

#include <cstdint>

#include "framework/gui/BitmapBox.h"
#include "framework/gui/ChannelVuMeterBase.h"

namespace Halvern {

template <const char* Name>
class GenericVuLed : public BitmapBox<Name> {
public:
    using BitmapBox<Name>::BitmapBox;
    bool interpolatesFrames() const override { return true; }
};

template <const char* Name>
class ChannelVuLed : public GenericVuLed<Name>, public ChannelVuMeterBase {
public:
    // Sized from the class's style with `frames` frames, no listener, tag 0, frame 0.
    explicit ChannelVuLed(int32_t frames) : GenericVuLed<Name>(frames, nullptr, 0), ChannelVuMeterBase(0) {
        this->setFrame(0);
    }

    float getMeterValue() override { return this->getValue(); }
    void setMeterValue(float value) override { this->setValue(value); }
    // The display value times the meter's scale (at most 1), smoothed.
    void showLevel(float level) override { this->setValue(smoothedLevel(this->getValue(), scaledLevel(level))); }

    // Instant rise, a fall by the factor 0.75 per refresh.
    static float smoothedLevel(float shown, float level) { return level < shown ? 0.75f * shown + 0.25f * level : level; }
};

} // namespace Halvern
