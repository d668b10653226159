#pragma once
// Vantor::Q6Z::Expander: a stereo downward expander. Below the threshold the gain is
// (envelope / threshold)^exponent, never below the floor that Range sets; an output gain
// follows. Threshold, exponent, floor and output gain glide per frame.
//
// Threading: process and setParameter on the audio thread, prepare while not processing;
// meter properties are read (and decay) on one display thread.

#include <cstdint>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/base/Q6ParameterTypeRatio.h"

namespace Vantor::Q6Z {

class Expander : public Q6Effect {
public:
    enum Parameter { kThreshold, kRatio, kRange, kAttack, kRelease, kOutput, kNumParameters };

    Expander(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~Expander() override;

    const void* getProperty(uint64_t id, int64_t& size) override;
    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;

    // Ratio texts "1:n" (whole above 1:10); typed texts "1:n" or "n".
    using xrParameterTypeExpanderRatio = xrParameterTypeRatio;
    static const xrParameterTypeExpanderRatio& ratioType() noexcept;

private:
    void applyParameter(int64_t index, float x) noexcept;
    void settle() noexcept;

    float thresholdTarget = 0.1f, threshold = 0.1f;
    float exponentTarget = 0.0f, exponent = 0.0f;
    float floorTarget = 1.0f, floor = 1.0f;
    float attackCoefficient = 1.0f;
    float releaseCoefficient = 1.0f;
    float envelope = 1e-8f;
    float outputGainTarget = 1.0f, outputGain = 1.0f;
    float meterHold = 1.0f;
    float inputPeaks[2] = {0.0f, 0.0f};
    float outputPeaks[2] = {0.0f, 0.0f};
    float propertyValue = 0.0f;
    float lastRawProperty = 0.0f;
};

} // namespace Vantor::Q6Z
