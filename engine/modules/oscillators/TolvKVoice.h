#pragma once
// Dvk::Osc::TolvKOsc::Voice: one note of the Tolv-K oscillator. Its four-lane bank runs every
// lane's six shapes per sample; each lane's level, pulse width and increment are taken once per
// block (nothing is smoothed). A change of a lane's Phase parameter moves its running phase by
// the change at the next block start; at start the previous Phase values are 0, so the first
// sample is computed at the Phase parameter (plus a quarter cycle for a Saw lane). Each lane's
// cycle mean (from its shape and pulse width) is subtracted from the sum: no DC per voice.
//
// Threading: constructed with the voice manager on the main thread; everything else runs on the
// audio thread, noexcept, without locks or allocation.

#include <cstdint>

#include "dsp/instruments/monosynth/MiniCloneOscillatorBank.h"
#include "engine/modules/oscillators/TolvKOsc.h"

namespace Dvk::Osc {

class TolvKOsc::Voice : public DvkOsc::OscVoice {
public:
    explicit Voice(TolvKOsc* owner);

    bool render(float** inputs, float** outputs, int32_t offset, int32_t frames) noexcept override;
    void handleParameterChange(int32_t index, float value) noexcept override;
    void start() noexcept override;
    void setTrackedNote(float pitch) noexcept override;

    Vantor::Q6Z::MiniClone::OscillatorBank bank;
    alignas(32) float pitchRatios[kLanes] = {1.0f, 1.0f, 1.0f, 1.0f};
    alignas(32) float storedPulseWidths[kLanes] = {0.5f, 0.5f, 0.5f, 0.5f};
    alignas(32) float increments[kLanes] = {};
    alignas(32) float previousPhases[kLanes] = {};

private:
    void updateLaneRatio(int32_t lane) noexcept;

    TolvKOsc& owner;
};

} // namespace Dvk::Osc
