#pragma once
// Vantor::Q6Z::DimensionChorus: a slow, subtle stereo widener. The input (the mono sum, or the
// left channel in mono mode) is high-passed into a 16.5 ms line; two taps swing in opposite
// directions around the "Intensity" delay on one bouncing triangle LFO, the second displaced
// by "Stereo Spread". Each output is its input minus a scaled blend of the high-passed signal
// and the taps, so "Mix" subtracts the effect from the dry signal.
//
// The hidden sixth row, "MonoMode", makes the kernel read the left output array (in place: the
// signal arriving on the left) and write both outputs from it; separate output arrays first
// take the left input. A line exists only after a prepare with a stream at a rate of at least
// 1 Hz; before that a block passes unchanged.
//
// Threading: prepare runs while the effect is not processing; process and setParameter run on
// the audio thread. Nothing here locks or allocates outside prepare.

#include <cstdint>
#include <vector>

#include "dsp/effects/modulation/ChorusEffect.h"

namespace Vantor::Q6Z {

class DimensionChorus : public ChorusEffect {
public:
    enum Parameter { kSpeed, kDepth, kIntensity, kSpread, kMix, kMonoMode, kNumParameters };
    static constexpr int kVisibleRows = 5;

    DimensionChorus(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~DimensionChorus() override;

    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;

    int32_t lineLength() const noexcept { return length; }
    float highPass() const noexcept { return highPassCoefficient; }
    float lfo() const noexcept { return lfoPosition; }
    // Distance (samples) of tap 0 or 1 below the next write position, at the last sample.
    float tapDistance(int tap) const noexcept { return lastDistance[tap & 1]; }

private:
    enum Value { kBase, kDepthValue, kSpreadDelay, kMixValue, kSpreadBlend, kNumValues };
    struct Frame {
        float y;  // the high-passed input
        float r1; // tap 1
        float r2; // tap 2
    };
    template <bool Mono>
    void run(float** inputs, float** outputs, int frames, int offset) noexcept;
    float highPassAndWrite(float u) noexcept;
    void advanceLfo() noexcept;
    float tap(float position, int which) noexcept;

    static constexpr int32_t kGuard = 1;
    bool monoMode = false;
    float lfoPosition = 0.0f;
    float lfoStep = 0.0f;
    bool parametersChanged = false;
    float target[kNumValues] = {};
    float current[kNumValues] = {};
    float highPassCoefficient = 0.52925f;
    float previousInput = 0.0f, previousOutput = 0.0f;
    int32_t length = 0;
    int32_t writeIndex = 0;
    std::vector<float> line; // length + kGuard cells; empty while there is no line
    float lastDistance[2] = {0.0f, 0.0f};
};

} // namespace Vantor::Q6Z
