#pragma once
// Vantor::Q6Z::Dyn3Compressor: a peak-detecting stereo compressor computing its gain in the
// log2 domain with a quadratic soft knee (three polynomials: below, inside and above the knee),
// a dry/compressed Mix, and input, output and reduction meters (peaks and a 0.7 s mean-square
// window of the mid signal).
//
// Threading: process and setParameter on the audio thread; prepare (which sizes the windows
// when the rate changes) while not processing; meter properties are read (and reset) by one
// display reader.

#include <array>
#include <cstdint>
#include <memory>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/base/Q6MeterMath.h"
#include "dsp/core/base/Q6ParameterTypeRatio.h"

namespace Vantor::Q6Z {

class Dyn3Compressor : public Q6Effect {
public:
    enum Parameter { kThreshold, kRatio, kKnee, kAttack, kRelease, kOutput, kMix, kNumParameters };

    Dyn3Compressor(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~Dyn3Compressor() override;

    const void* getProperty(uint64_t id, int64_t& size) override;
    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;

    // Ratio texts "n:1"; typed numbers n read back.
    using xrParameterTypeRatioDyn3 = xrParameterTypeRatio;
    static const xrParameterTypeRatioDyn3& ratioType() noexcept;
    float getEnvelope() const noexcept { return envelope; }

    // Direct setters with the effect of the matching parameter, storing no normalised value: the
    // threshold as a fraction f of 60 dB below full scale, ratio and knee as normalised values,
    // attack and release as times in seconds, the output as a normalised value.
    void setThresholdFraction(float f) noexcept;
    void setRatioValue(float x) noexcept;
    void setKneeValue(float x) noexcept;
    void setAttackTime(float seconds) noexcept;
    void setReleaseTime(float seconds) noexcept;
    void setOutputValue(float x) noexcept;

private:
    // Smoothed curve values: output gain, the nine coefficients (below, inside, above; highest
    // power first), knee low edge, knee width.
    enum Smoothed { kGain, kCoefficients, kLowEdge = kCoefficients + 9, kWidth, kSmoothedCount };

    void applyParameter(int64_t index, float x) noexcept;
    void rebuildCurve() noexcept;
    // After a threshold, ratio, knee or output change: the output gain target from the stored
    // output value, and (unless only the output changed) the curve.
    void levelsChanged(bool curve) noexcept;
    // 2.3025851 / (2.3025851 + seconds × rate): the envelope coefficient of a time.
    float timeCoefficient(float seconds) const noexcept;
    void settle() noexcept;
    float logLevel(float level) const noexcept;

    float detectorOffset = 1e-10f;
    float ln2 = 0.6931472f;
    float outputValue = 0.0f;
    int64_t smoothingCountdown = 1;
    float ratio = 1.0f, threshold = 0.0f, kneeWidthParameter = 0.0f;
    float attackCoefficient = 1.0f, releaseCoefficient = 1.0f, smoothingRate = 0.006f;
    float envelope = 0.1f;
    std::array<float, kSmoothedCount> targets{};
    std::array<float, kSmoothedCount> smoothed{};
    std::array<float, 4097> log2Table{};
    DynamicsMeters meters;
    std::unique_ptr<float[]> outputRing, inputRing;
    int32_t windowLength = 0, ringIndex = 0;
    float outputSum = 0.0f, inputSum = 0.0f;
    float mixTarget = 1.0f, mix = 1.0f;
};

} // namespace Vantor::Q6Z
