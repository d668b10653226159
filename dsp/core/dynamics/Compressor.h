#pragma once
// Vantor::Q6Z::Compressor: the library's stereo feed-forward compressor with three detector
// characters (Peak, RMS, Opto), a knee shape blended from a table of five transfer curves and
// scaled by the ratio, a sidechain tilt equaliser and an adaptive release. The gain computer
// reads a 32-entry table of gains per doubling of detected power (3 dB steps).
//
// Threading: process, the per-sample operations and setParameter on the audio thread (or the
// owner's parameter path, never at once); prepare while not processing; the 'rmet' meter read
// changes the hold and has one reader.

#include <cstdint>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/base/Q6ParameterTypeRatio.h"

namespace Vantor::Q6Z {

class Compressor : public Q6Effect {
public:
    enum Parameter {
        kMode, kKnee, kThreshold, kRatio, kAttack, kRelease, kLowSens, kHighSens, kOutput, kPunch, kAdapt, kAdaptRate,
        kNumValues
    };
    static constexpr int kNumEntries = 9;

    Compressor(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~Compressor() override;

    const void* getProperty(uint64_t id, int64_t& size) override;
    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;

    // Per-sample operations for effects that embed a compressor (no tail protocol, no
    // sidechain equaliser).
    void processStereoSample(float& left, float& right) noexcept;
    void processSidechainSample(float& left, float& right, float keyLeft, float keyRight) noexcept;
    float processMonoSample(float x) noexcept;
    // From now on the Output parameter no longer sets the output gain target.
    void setOutputGainOverride(float linearGain) noexcept;

    // Ratio texts "n:1" (whole above 10:1); typed numbers n read back.
    using xrParameterTypeCompressorRatio = xrParameterTypeRatio;
    static const xrParameterTypeCompressorRatio& ratioType() noexcept;
    float getGain() const noexcept { return gain; }

private:
    void applyParameter(int64_t index, float x) noexcept;
    void rebuildGainTable() noexcept;
    void applyThreshold() noexcept;
    // Detects power p and moves the gain one sample.
    void detect(float p) noexcept;
    float targetGain(float level) const noexcept;

    bool opto = false;
    bool sidechainEq = false;
    float gainTable[32] = {};
    float kneeCurve[17] = {};
    float lowState[2] = {0.0f, 0.0f};
    float lowCoefficient = 0.0f, lowGain = 0.0f;
    float highState[2] = {0.0f, 0.0f};
    float highCoefficient = 0.0f, highGain = 0.0f;
    float thresholdFactor = 1.0f, detectorLevel = 0.0f, detectorCoefficient = 1.0f, envelope = 0.0f;
    float punchCoefficient = 1.0f, attackCoefficient = 1.0f, releaseCoefficient = 1.0f;
    float adaptAmount = 0.0f, adaptRateCoefficient = 1.0f, adaptiveLevel = 0.0f;
    float gain = 1.0f, outputGainTarget = 1.0f, outputGain = 1.0f;
    bool outputOverride = false;
    float meterHold = 1.0f, meterValue = 0.0f, meterRaw = 1.0f;
};

} // namespace Vantor::Q6Z
