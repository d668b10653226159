#pragma once
// Vantor::Q6Z::Transient: a stereo transient shaper. A fast and a slow envelope of a high-passed
// copy of the signal give the attack gain (their ratio while the fast one leads) and the sustain
// gain (while the slow one leads); Attack and Sustain scale or invert those gains, then an output
// gain and an optional clip at full scale follow. The detectors are resonant-filter stages in
// high-pass mode: two in cascade per channel for the attack, one per channel for the sustain.
// Rows 5-10 lie past the entry count: stored values that tune the detectors.
//
// Meters (getProperty, one float each, falling back at each read): 'imtl', 'imtr', 'omtl',
// 'omtr' peaks, 'rmet' the transient gain held farthest from unity, 'lmet' the limiter gain.
//
// Threading: prepare runs while the effect is not processing; process, setParameter and the meter
// reads run on the audio thread (the meters are plain values of that thread).

#include <cstdint>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/helpers/ResonantFilter.h"

namespace Vantor::Q6Z {

class Transient : public Q6Effect {
public:
    enum Parameter {
        kAttack,
        kAttackLength,
        kSustain,
        kOutput,
        kLimit,
        kNumEntries,
        kFastEnv = kNumEntries,
        kSlowEnv,
        kSmooth,
        kHPFilterCutoff,
        kCurve,
        kSustainHPFilterCutoff,
        kNumValues
    };

    Transient(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~Transient() override;

    const void* getProperty(uint64_t id, int64_t& size) override;
    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;

    float getFastEnvCoefficient() const noexcept { return fastEnvCoefficient; }
    float getSlowEnvCoefficient() const noexcept { return slowEnvCoefficient; }
    float getSmoothCoefficient() const noexcept { return smoothCoefficient; }
    const ResonantFilter& getAttackFilter() const noexcept { return attackFilter; }
    const ResonantFilter& getSustainFilter() const noexcept { return sustainFilter; }

private:
    float attackAmount = 0.0f;
    bool attackNegative = false;
    float fastAttackCoefficient = 0.0f;
    float slowAttackCoefficient = 0.0f;
    float sustainTarget = 0.5f;
    float sustain = 0.5f;
    float outputTarget = 1.0f;
    float output = 1.0f;
    bool limit = true;
    float fastEnvCoefficient = 1.0f;
    float slowEnvCoefficient = 1.0f;
    float smoothCoefficient = 1.0f;
    float attackCutoff = 0.0f;
    float curveFactor = 1.0f;
    float attackPeak = 1.0f;
    float sustainPeak = 1.0f;
    float fastAttack = 1e-8f, slowAttack = 1e-8f;
    float fastSustain = 1e-8f, slowSustain = 1e-8f;
    float inputPeak[2] = {0.0f, 0.0f};
    float outputPeak[2] = {0.0f, 0.0f};
    float transientMeter = 1.0f;
    float limiterMeter = 1.0f;
    float meterOut = 0.0f;
    ResonantFilter attackFilter;
    ResonantFilter sustainFilter;
};

} // namespace Vantor::Q6Z
