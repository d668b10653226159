#pragma once
// Vantor::Q6Z::SoftClipper: a stereo soft clipper. The driven signal is shaped by a curve
// ("Tanh", "Sine", "Parabolic") computed as a gain per channel (shaped value over input), with
// optional first-order antiderivative anti-aliasing, stereo linking and a smoothed release of
// the gain; a peak limiter (optionally with an inter-sample peak estimate) keeps the shaped
// signal at or below full scale; a dry/wet mix and two output levels follow. Meters: 'imtl',
// 'imtr', 'omtl', 'omtr' (peaks) and 'rmet' (reduction).
//
// Threading: prepare while not processing; process and setParameter on the audio thread;
// getProperty (meters) from a display thread, lock-free.

#include <cstdint>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/base/Q6Meters.h"
#include "dsp/core/helpers/SmoothedBiquad.h"

namespace Vantor::Q6Z {

class SoftClipper : public Q6Effect {
public:
    enum Parameter {
        kDrive,
        kCurve,
        kPostGain,
        kMix,
        kOutLevel,
        kAntiAliasing,
        kStereoLink,
        kReleaseMode,
        kReleaseTime,
        kTruePeak,
        kNumParameters
    };
    enum Curve { kTanh, kSine, kParabolic };

    SoftClipper(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~SoftClipper() override;

    const void* getProperty(uint64_t id, int64_t& size) override;
    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;

    // The curve's gain f(u)/u (1/curveScale at 0) and its antiderivative form over the step from
    // the state `s` to u (which then becomes the state).
    static float curveGain(int curve, float u) noexcept;
    static float antiAliasedGain(int curve, float u, float& state) noexcept;
    static float curveScaleOf(int curve) noexcept;

    float getLimiterGain() const noexcept { return limiterGain; }
    float getLimiterRecovery() const noexcept { return limiterRecovery; }

private:
    struct Steps {
        float wet, dry, drive, outLevel, postGain;
    };
    void processSlice(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept;
    Steps takeSteps() noexcept;
    void settleValues() noexcept;
    void gainStage(float uL, float uR) noexcept;
    float releasedGain(float gain, float newGain, float& envelope, float midpointGain) const noexcept;

    SmoothedBiquad shelf;
    bool releaseMode = false;
    float driveTarget = 0.0f, outLevelTarget = 0.0f, postGainTarget = 0.0f;
    float driveFactor = 1.0f;
    float drive = 0.0f, outLevel = 0.0f, postGain = 0.0f;
    float releaseCoefficient = 0.0f;
    int curve = kTanh;
    bool antiAliasing = false;
    bool stereoLink = false;
    float curveScale = 0.5f;
    float wetTarget = 0.0f, dryTarget = 0.0f, wet = 0.0f, dry = 0.0f;
    float limiterRecovery = 0.0f;
    bool truePeak = false;
    float truePeakFactor = 0.00104976f;
    float gainLeft = 1.0f, gainRight = 1.0f;
    float envelopeLeft = 0.0f, envelopeRight = 0.0f;
    bool resetPending = false;
    DenormalGuard denormalGuard;
    float adaaStateLeft = 0.0f, adaaStateRight = 0.0f;
    float previousInputLeft = 0.0f, previousInputRight = 0.0f;
    float limiterGain = 1.0f;
    float previousOutputLeft1 = 0.0f, previousOutputRight1 = 0.0f;
    float previousOutputLeft2 = 0.0f, previousOutputRight2 = 0.0f;
    LevelMeter outputMeterLeft, outputMeterRight, inputMeterLeft, inputMeterRight;
    ReductionMeter reductionMeter;
    float propertyValue = 0.0f;
};

} // namespace Vantor::Q6Z
