#pragma once
// Vantor::Q6Z::NoiseGate: a stereo noise gate with hysteresis (it closes 6 dB below where it
// opens), hold, a linear attack ramp and a multiplicative release of 20 dB per release time,
// floored at Depth; and an optional denoise filter: six high-pass band detectors on the mid
// signal choose how far a first-order low-pass opens.
//
// Threading: process and setParameter on the audio thread; prepare while not processing;
// meter properties are read (and decay) on one display thread.

#include <cstdint>

#include "dsp/core/base/Q6Effect.h"

namespace Vantor::Q6Z {

class NoiseGate : public Q6Effect {
public:
    enum Parameter { kThreshold, kAttack, kHold, kRelease, kDepth, kDenoise, kDenoiseThreshold, kNumParameters };
    static constexpr int kBands = 6;

    NoiseGate(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~NoiseGate() override;

    const void* getProperty(uint64_t id, int64_t& size) override;
    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;

    float getGain() const noexcept { return gain; }
    float getSmoothedCutoff() const noexcept { return smoothedCutoff; }

private:
    struct Band {
        float b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0, s1 = 0, s2 = 0;
    };
    struct LowPass {
        float pole = 0, b0 = 0, b1 = 0, state = 0;
    };
    struct Envelope {
        float attack = 0, release = 0, value = 0;
    };

    void applyParameter(int64_t index, float x) noexcept;
    void clearFilters() noexcept;
    void resetRunningState() noexcept;
    float chooseCutoff(float mid) noexcept;
    // Milliseconds as samples at the effect's rate.
    float samples(float ms) const noexcept;

    float openThreshold = 0.0f, closeThreshold = 0.0f, currentThreshold = 0.0f;
    float floor = 0.0f, attackStep = 1.0f, releaseFactor = 0.0f;
    int32_t holdLength = 0;
    int32_t holdCountdown = 0;
    float gain = 1.0f;
    Band bands[kBands];
    LowPass lowPass[2];
    Envelope envelopes[kBands];
    bool denoise = false;
    bool appliedDenoise = false;
    float currentDenoiseThreshold = 0.0f, previousCutoff = 22000.0f, smoothedCutoff = 22000.0f;
    float cutoffCoefficient = 0.0f, denoiseThreshold = 0.0f, fallingCoefficient = 0.0f, risingCoefficient = 0.0f;
    float inputPeaks[2] = {0.0f, 0.0f};
    float outputPeaks[2] = {0.0f, 0.0f};
    float lastRawProperty = 0.0f, propertyValue = 0.0f, gainMeterHold = 1.0f;
};

} // namespace Vantor::Q6Z
