#pragma once
// Dvk::CompressorBase: what the compressor ("@Compressor") and the sidechain compressor
// ("@SidechainCompressor") share: the effect base's five parameters and nine of their own, the
// laws that turn them into times, threshold, slope, makeup factor, floor and knee, the
// settings (CompressorSettings.h), the two modulation outputs 0 "RMS" and 1 "Gain Reduction",
// and the static gain curve offered to curve displays (one waveform).
//
//   5 "Attack" (0), 6 "Release" (0.5), 7 "Window" (0.5): ms between the settings' ends;
//   8 "Threshold" (0.5): v x minThreshold dB; 9 "Ratio" (0.5): the ratio law below;
//   10 "Autogain" (1): the amount of automatic makeup gain; 11 "Range" (0): the gain floor in
//   dB between minRange and maxRange; 12 "Upwards" (0): downward up to 0.5, upward above;
//   13 "Knee Width" (0): v x maxKneeDb dB, below 0.05 dB a hard knee.
//
// Ratio law: v' = v with legacyRatio, else 1 - v; slope s = maxSlope + (minSlope - maxSlope) v'
// (linear in 1/ratio) and makeup factor m = minMakeupGain + (maxMakeupGain - minMakeupGain) v'.
//
// Threading: parameters are set on any thread (the curve version counter is a plain counter
// bumped where the parameter is set, as for every waveform version); the curve providers and
// texts run on the main thread and read the module's stored parameter values; the outputs are
// relaxed atomics written by the voices on the audio thread.

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/model/Dezipper.h"
#include "engine/model/DvkEffect.h"
#include "engine/model/DvkQmodSource.h"
#include "engine/modules/effects/CompressorDetector.h"
#include "engine/modules/effects/CompressorSettings.h"
#include "framework/core/SampleDataProviderInterface.h"

namespace Dvk {

class CompressorBase : public DvkEffect, public DvkQmodSource, public Halvern::ISampleDataProviderInterface {
public:
    class VoiceBase;

    enum Parameter : int32_t {
        kAttack = 5,
        kRelease,
        kWindow,
        kThreshold,
        kRatio,
        kAutogain,
        kRange,
        kUpwards,
        kKneeWidth,
        kNumParameters
    };
    enum Output : int32_t { kRmsOutput = 0, kGainReductionOutput = 1 };
    static const ParameterTable kParameterTable;

    const ParameterTable& getParameterTable() const override { return kParameterTable; }
    // The base's, then a change of "Threshold", "Ratio", "Range", "Upwards" or "Knee Width"
    // bumps the curve version so that displays refresh.
    void setParameter(int32_t index, float value) noexcept override;

    const CompressorSettings& getCompressorSettings() const noexcept { return *settings; }
    CompressorSettings& getCompressorSettings() noexcept { return *settings; }

    // The laws, with the current settings.
    float attackMs(float value) const noexcept;
    float releaseMs(float value) const noexcept;
    float windowMs(float value) const noexcept;
    float thresholdDb(float value) const noexcept;
    float slopeOf(float ratioValue) const noexcept;
    float makeupFactorOf(float ratioValue) const noexcept;
    float rangeDb(float value) const noexcept;
    float kneeDb(float value) const noexcept;  // before the hard-knee rule
    // The ratio text value: 1/s downward, s itself upward (the module's current "Upwards").
    float shownRatio(float ratioValue) const noexcept;
    // The inverse of the ratio law for a typed ratio (1/p downward, p upward).
    float normalizedRatio(float shownValue) const noexcept;

    // Curve displays: the static characteristic on equal axes (uiLowRange .. uiHighRange dB).
    int32_t getNumWaveforms() override { return 1; }
    std::unique_ptr<Halvern::SampleProvider> getWaveformProvider(int32_t index, int32_t width, int32_t cycles) override;
    std::string getWaveformName(int32_t index) override;
    // Sample i of a curve `width` points wide (0 .. 1), from the stored parameter values.
    float curveValue(int32_t i, int32_t width) const noexcept;

    // Publishes the two outputs of a rendered block. Audio thread.
    void publishLevels(float rms, float lowestGainDb) noexcept;

    // Time in ms to the detector's coefficient at `rate`: n = trunc(rate t / 1000) (at least
    // 1), x = -1/n, the fourth-order Taylor polynomial of e^x (0 ms gives 0.375).
    static float timeCoefficient(float ms, float rate) noexcept;

protected:
    CompressorBase(InstrumentServices* instrument, const std::string& uid, std::unique_ptr<CompressorSettings> owned);
    ~CompressorBase() override;

    int32_t compressorVoiceCount() const noexcept { return getProcessingLevel() != 0 ? 1 : getNumVoices(); }

private:
    std::unique_ptr<CompressorSettings> settings;
};

// The voice state both compressors share: the detector, the makeup gain and the slope with
// their smoothing. Kinds render with `nextGain` per sample pair and `endBlock` after the block.
class CompressorBase::VoiceBase : public DvkPlugin::DvkVoice {
public:
    explicit VoiceBase(CompressorBase* owner) : DvkVoice(owner), compressor(owner) {}

    int32_t getNumChannels() const noexcept override { return 2; }
    void handleParameterChange(int32_t index, float value) noexcept override;
    void onSettingsChanged() noexcept override;
    // The reset: the level back to 0 dB (each start releases from full scale), the smoothing
    // coefficients from the settings, both smoothed values at their targets. The mean square
    // is kept (emptied only when it is not finite).
    void updateVoice() noexcept override;

    const CompressorDetector& getDetector() const noexcept { return detector; }
    float getMakeupGain() const noexcept { return makeup.current; }

protected:
    // One sample pair: steps the slope, runs the detector, steps the makeup gain; answers the
    // gain in dB (for the block's lowest) and the linear gain times makeup in `gain`.
    float nextGain(float left, float right, float& gain) noexcept {
        if (!slopeSmoothing.settled)
            slopeSmoothing.next();
        detector.slope = slopeSmoothing.settled ? slopeSmoothing.target : slopeSmoothing.current;
        const float gainDb = detector.computeGainDb(left, right);
        const float g = std::exp(gainDb * 0.115129255f);
        if (!makeup.settled)
            makeup.next();
        gain = g * makeup.current;
        return gainDb;
    }
    // After a block: the settle tests, then the outputs.
    void endBlock(float lowestGainDb) noexcept;

    CompressorBase* compressor;

private:
    void updateMakeupTarget() noexcept;
    void updateSmoothingCoefficients() noexcept;

    CompressorDetector detector;
    float thresholdDbValue = 0.0f;
    float makeupFactor = 1.0f;
    Dezipper makeup;          // linear makeup gain
    Dezipper slopeSmoothing;  // the slope in use
};

} // namespace Dvk
