#pragma once
// Vantor::Q6Z::Ensemble: a three-voice ensemble chorus with fixed feedback. Both inputs feed
// one 50 ms line; three speed-limited voices (ReadPointer) are steered every 64 samples toward
// delays that combine a slow parabolic LFO wave with a "Shimmer" wobble at 5, 6 and 7 times
// its rate. The voice sum reaches both outputs, "Width" moves voices 1 and 2 apart, and a
// fifth of the sum returns to the line (loop gain 0.6).
//
// A line exists only after a prepare with a stream at a rate of at least 1 Hz; before that a
// block passes unchanged.
//
// Threading: prepare runs while the effect is not processing; process and setParameter run on
// the audio thread. Nothing here locks or allocates outside prepare.

#include <cstdint>
#include <vector>

#include "dsp/effects/modulation/ChorusEffect.h"
#include "dsp/effects/modulation/ReadPointer.h"

namespace Vantor::Q6Z {

class Ensemble : public ChorusEffect {
public:
    enum Parameter { kRate, kDepth, kDelay, kShimmer, kWidth, kMix, kNumParameters };
    static constexpr int kVoices = 3;
    static constexpr int kControlPeriod = 64;

    Ensemble(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~Ensemble() override;

    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;

    int32_t lineLength() const noexcept { return length; }
    float voiceSpeed(int voice) const noexcept { return voices[voice].speed; }
    float voiceTarget(int voice) const noexcept { return targets[voice]; }
    float dryGain() const noexcept { return current[kDryValue]; }

private:
    enum Value { kDryValue, kWetValue, kDepthValue, kDelayValue, kShimmerValue, kWidthValue, kNumValues };
    void controlUpdate() noexcept;

    bool parametersChanged = false;
    std::vector<float> line; // length + 1 guard cell; empty while there is no line
    int32_t length = 0;
    int32_t controlCountdown = 1;
    int32_t writeIndex = 0;
    int32_t lastIndex = 0;
    ReadPointer voices[kVoices];
    float targets[kVoices] = {};
    float rateIncrement = 0.0f;
    float lfoPhase = 0.0f;
    float current[kNumValues] = {};
    float target[kNumValues] = {};
};

} // namespace Vantor::Q6Z
