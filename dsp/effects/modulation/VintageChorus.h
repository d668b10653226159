#pragma once
// Vantor::Q6Z::VintageChorus: a single-line analogue chorus. Both inputs are summed into one
// band-limited 12 ms line (two one-poles and a two-pole stage near 7-8 kHz); one smoothed
// triangle LFO sweeps a four-point read, and the same wet signal joins both dry channels. The
// row beyond the visible three ("Feedback") recirculates the wet signal.
//
// A line exists only after a prepare with a stream at a rate of at least 1 Hz; before that a
// block passes unchanged.
//
// Threading: prepare runs while the effect is not processing; process, setParameter and
// getProperty run on the audio thread. Nothing here locks or allocates outside prepare.

#include <cstdint>
#include <vector>

#include "dsp/core/base/Q6Effect.h"

namespace Vantor::Q6Z {

class VintageChorus : public Q6Effect {
public:
    enum Parameter { kRate, kDepth, kMix, kFeedback, kNumParameters };
    static constexpr int kVisibleRows = 3;
    static constexpr uint64_t kLfoProperty = 0x6C666F20; // "lfo "

    VintageChorus(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~VintageChorus() override;

    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;
    const void* getProperty(uint64_t id, int64_t& size) override;

    int32_t lineLength() const noexcept { return length; }
    float filterCoefficient() const noexcept { return k; }
    // The tap's delay from the current input (samples) at the last processed sample.
    float tapDelay() const noexcept { return lastDelay; }
    float dryGain() const noexcept { return current[kDryLeft]; }
    float wetGain() const noexcept { return current[kWetLeft]; }
    float feedback() const noexcept { return current[kFeedbackValue]; }

private:
    enum Value { kDryLeft, kDryRight, kWetLeft, kWetRight, kFeedbackValue, kDepthValue, kNumValues };
    void mapMix() noexcept;

    static constexpr int32_t kGuard = 3;
    bool changed = false;
    std::vector<float> line; // length + kGuard cells; empty while there is no line
    int32_t length = 0;
    int32_t writeIndex = 0;
    float lfoPhase = 0.0f;
    float lfoIncrement = 0.0f;
    float lfoSmoothed = 0.0f;
    float lfoSmoothing = 0.0f;
    float baseDelay = 0.0f;
    float current[kNumValues] = {};
    float k = 0.0f;
    float s1 = 0.0f, s2 = 0.0f, s3 = 0.0f, s4 = 0.0f;
    float target[kNumValues] = {};
    float lfoIndicator = 0.0f;
    float lastDelay = 0.0f;
};

} // namespace Vantor::Q6Z
