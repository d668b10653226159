#pragma once
// Vantor::Q6Z::KillEQ: a three-band isolator. Each channel is split into low, mid and high by two
// cascaded allpass crossovers; each band has its own gain or is killed, and the bands are summed.
// A frequency offset moves both split points together. Gain changes step linearly once per block
// toward their targets; a split change takes effect at the next block without a glide.
//
// Threading: process and setParameter on the audio thread; prepare while not processing.

#include <array>
#include <cstdint>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/helpers/AllpassCrossover.h"

namespace Vantor::Q6Z {

class KillEQ : public Q6Effect {
public:
    enum Parameter { kLow, kMid, kHigh, kLowGain, kLowFreq, kMidGain, kHighFreq, kHighGain, kFreqOffset, kOutput, kNumParameters };
    enum Band { kLowBand, kMidBand, kHighBand, kNumBands };

    KillEQ(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~KillEQ() override;

    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;

    float currentGain(int band) const noexcept { return gains[static_cast<size_t>(band)]; }
    float targetGain(int band) const noexcept { return targets[static_cast<size_t>(band)]; }
    // Split frequencies as fractions of the Nyquist frequency.
    float lowSplit() const noexcept { return lowSplitFraction; }
    float highSplit() const noexcept { return highSplitFraction; }

private:
    void applyParameter(int64_t index) noexcept;
    void applyGain(int band) noexcept;
    float splitOf(int64_t index) const noexcept;
    void applySplits() noexcept;
    float channel(float x, AllpassCrossover& high, AllpassCrossover& low, const std::array<float, kNumBands>& g) noexcept;

    std::array<float, kNumBands> targets{};
    std::array<float, kNumBands> gains{};
    bool ramping = false;
    int32_t frequencyVersion = 0;
    int32_t appliedFrequencyVersion = 0;
    float lowSplitFraction = 0.0f;
    float highSplitFraction = 0.0f;
    float outputFactor = 4.0f;
    AllpassCrossover lowLeft, highLeft, lowRight, highRight;
};

} // namespace Vantor::Q6Z
