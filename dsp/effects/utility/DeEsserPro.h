#pragma once
// Vantor::Q6Z::DeEsserPro: a stereo de-esser with 5 ms look-ahead. A fourth-order detection
// filter (high-pass or band-pass) extracts the sibilant band; its envelope over the threshold
// becomes an instantaneous gain reduction (held 25 ms, then recovering linearly over 25 ms,
// never deeper than the suppression floor), applied 5 ms later to the part of the signal above
// the split frequency. Audition outputs the detection band. Meters: 'envF' (detection level),
// 'omtl', 'omtr' (output peaks), 'rmet' (reduction). Not the dynamics DeEsser (a crossover
// design of its own).
//
// Threading: prepare while not processing (it sizes the look-ahead rings); process and
// setParameter on the audio thread; getProperty (meters) from a display thread, lock-free.

#include <array>
#include <cstdint>
#include <vector>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/base/Q6Meters.h"
#include "dsp/core/helpers/SmoothedBiquad.h"

namespace Vantor::Q6Z {

class DeEsserPro : public Q6Effect {
public:
    enum Parameter {
        kDetectFreq,
        kDetectMode,
        kAudition,
        kThreshold,
        kSuppression,
        kSupprFreq,
        kAttack,
        kRelease,
        kLevel,
        kNumParameters
    };

    DeEsserPro(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~DeEsserPro() override;

    const void* getProperty(uint64_t id, int64_t& size) override;
    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;

    float getGainReduction() const noexcept { return gainReduction; }
    int getLookahead() const noexcept { return lookahead; }
    int getHoldSamples() const noexcept { return holdSamples; }
    float getSuppressionFloor() const noexcept { return suppressionFloor; }

private:
    void processSlice(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept;
    void setDetection(bool reset) noexcept;

    std::array<float, 4> envelopes{};
    float detectLevel = 0.0f, lowLevel = 0.0f;
    float attackCoefficient = 1.0f, releaseCoefficient = 1.0f;
    std::vector<float> delayLeft, delayRight;
    int writeIndex = 0;
    std::array<SmoothedBiquad, 2> detectFilter{};
    SmoothedBiquad lowFilter;
    SmoothedBiquad splitFilter;
    float gainReduction = 1.0f;
    float recoveryStep = 0.0f;
    int holdSamples = 0;
    int holdCounter = 0;
    float detectFrequency = 3400.0f, suppressFrequency = 1000.0f;
    float thresholdLinear = 1.0f, thresholdDb = 0.0f, suppressionFloor = 1.0f;
    float levelTarget = 1.0f, level = 1.0f;
    bool bandPass = false, audition = false;
    int lookahead = 0;
    DenormalGuard denormalGuard;
    LevelMeter outputMeterLeft, outputMeterRight, detectMeter;
    ReductionMeter reductionMeter;
    float propertyValue = 0.0f;
};

} // namespace Vantor::Q6Z
