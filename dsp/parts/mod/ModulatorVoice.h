#pragma once
// Vantor::Q6Z::ModulatorVoice: the running state of one LFO (ModulatorParams) in one voice. It
// walks the shape segment by segment: its value at a tick is endValue + slope × remaining,
// where the owner lowers `remaining` by `rate` each tick and calls nextSegment when it runs
// out. At every loop it draws new random rate and depth factors. advance() is that owner step
// (fade, rate, segment change) for owners that need nothing else.
//
// Threading: a plain object used on its owner's processing thread.

#include <cstdint>

namespace Vantor::Q6Z {

class ModulatorParams;

class ModulatorVoice {
public:
    void start(ModulatorParams& params, bool firstNote) noexcept;
    void nextSegment() noexcept;
    void release() noexcept;
    // Takes up parameter changes of the block (rate, on/off).
    void update() noexcept;
    // One control tick: the fade, then `remaining` −= rate × rateModulation (a factor),
    // then the output (end + slope × remaining) × fade level (0 while the level is negative).
    float advance(float rateModulation = 1.0f) noexcept;

    float value() const noexcept { return endValue + slope * remaining; }
    float endValue = 0.0f;
    float slope = 0.0f;
    float remaining = 0.0f;
    float rate = 0.0f;
    float fadeLevel = 0.0f;
    float fadeStep = 0.0f;
    int32_t segment = 0;
    double rateFactor = 1.0;
    float depth = 1.0f;

private:
    void setUpSegment(int i) noexcept;
    void hold(int i) noexcept;

    ModulatorParams* params = nullptr;
    int32_t seen = 0;
};

} // namespace Vantor::Q6Z
