#pragma once
// Vantor::Q6Z::VinylNoise: adds the surface noise of a record to a stereo signal without otherwise
// changing it: impulse pops, crackle, clicks, rumble, white noise and a 60 Hz hum, each with its
// own level, shaped by a tone control and a stereo width, slowly varied at random, and gated by a
// detector that follows the input. Row 13 (past the entries) is a depth scale an owner sets.
//
// Properties: 'redu' and 'red2' raise the detector's threshold factor to 20 and 50 (it falls back
// toward 1 at 0.5 Hz; `prepare` starts it at 10).
//
// Implementation files: VinylNoise.cpp (parameters, prepare, the block), VinylNoiseTable.cpp (rows).
//
// Threading: construction and prepare with a new sample rate (which sizes the delay buffer) run
// while the effect is not processing; process, setParameter, setProperty and prepare without a
// stream or with an unchanged rate run on the audio thread and allocate nothing.

#include <cstdint>
#include <vector>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/helpers/SmoothedBiquad.h"

namespace Vantor::Q6Z {

class VinylNoise : public Q6Effect {
public:
    enum Parameter {
        kDepth,
        kVary,
        kCrackleVol,
        kClickVol,
        kCrackleRate,
        kPopsVol,
        kRumbleVol,
        kWhiteNoise,
        kTone,
        kStereo,
        kHumVol,
        kEnvFollow,
        kRelease,
        kNumEntries,
        kDepthOffset = kNumEntries,
        kNumValues
    };

    // Release times 0.01..10 s; "Inf" above 0.99.
    class xrParameterTypeRelease : public xrParameterTypeExp {
    public:
        xrParameterTypeRelease() noexcept;
        void valueText(char* buffer, std::size_t size, float x) const override;
    };

    VinylNoise(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~VinylNoise() override;

    bool setProperty(uint64_t id, const void* data, int64_t size) override;
    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;

    float getEnvelope() const noexcept { return envelope; }
    float getThresholdFactor() const noexcept { return thresholdFactor; }
    float getThresholdCoefficient() const noexcept { return thresholdCoefficient; }
    float getSmoothedDepth() const noexcept { return smoothedDepth; }
    bool isEnabled() const noexcept { return enabled; }
    int32_t getClickCountdown() const noexcept { return clickCountdown; }
    float getClickFrequency() const noexcept { return clickFrequency; }
    std::size_t getDelayLength() const noexcept { return delayBuffer.size(); }

private:
    static const xrParameterEntry* parameterRows();
    float rate() const noexcept { return sampleRate > 0.0f ? sampleRate : 44100.0f; }
    void depthAndToneTick() noexcept;
    void rateTick() noexcept;
    // The detector for one sample: the follow gain G; updates E, W and the threshold.
    float detect(float left, float right) noexcept;
    void setClickResonators(bool reset) noexcept;

    // Working values from the rows.
    float depth = 0.0f, depthTarget = 0.0f, depthScale = 1.0f;
    float varyDepth = 0.0f, varyRate = 0.0f, varyTone = 0.0f;
    float crackleLevel = 0.0f, clickLevel = 0.0f, popsLevel = 0.0f, rumbleLevel = 0.0f, whiteLevel = 0.0f,
          humLevel = 0.0f;
    float rateValue = 0.7f, tone = 0.5f, stereo = 1.0f, follow = 0.0f, releaseMultiplier = 1.0f;
    bool reschedule = false;

    // Levels and envelopes.
    float smoothedDepth = 0.0f, depthSmoothing = 0.0f, envelope = 0.0f, wander = 0.0f;
    // From the rate tick.
    bool enabled = false;
    float clickIntervalScale = 1.0f, clickFactorBase = 1.0f, crackleGain = 40.0f, crackleProbability = 0.003f,
          impulseIntervalFactor = 0.8f, clickToneSpread = 0.0f;
    // Counters.
    int32_t clickCountdown = 0, impulseCountdown = 0, secondImpulse = -1, clickHold = 0;
    int32_t toneCountdown = 1, rateCountdown = 1, toneReload = 8820, rateReload = 15435, clickLengthBase = 1;
    float impulse = 0.0f, impulseRouting = 0.0f, impulseDecay = 0.0f;
    float humPhase = 0.0f, humIncrement = 0.0f, humSmoothed = 0.0f;
    // Detector.
    float detectorLow = 0.0f, peak = 0.0f, smoothedPeak = 0.0f, peakCoefficient = 0.0f;
    float thresholdBase = 0.008f, thresholdFactor = 10.0f, thresholdCoefficient = 0.0f;
    // Crackle delay.
    std::vector<float> delayBuffer;
    std::size_t writeIndex = 0, delayLength = 0;
    // Clicks.
    float clickAmplitude[2] = {0.0f, 0.0f};
    float clickFrequency = 2500.0f;
    float clickToneCoefficient = 0.0f, clickToneState[2] = {0.0f, 0.0f};
    // Filters and one-poles.
    SmoothedBiquad rumbleLowPass, crackleLowPass;
    SmoothedBiquad clickResonator[2], presence[2], lowShelf[2], highShelf[2];
    float whiteCoefficient = 0.0f, whiteState[2] = {0.0f, 0.0f};
    float rumbleCoefficient = 0.0f, rumbleSmoothed = 0.0f;
    float humCoefficient = 0.0f, detectorCoefficient = 0.0f;
};

} // namespace Vantor::Q6Z
