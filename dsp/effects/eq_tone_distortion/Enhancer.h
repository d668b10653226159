#pragma once
// Vantor::Q6Z::Enhancer: brightens and thickens a stereo signal by adding three things to it: a
// low boost from the mono sum, a high-band boost per channel, and harmonics (the half-wave
// rectified band above 750 Hz, filtered again above High Freq) of a chosen polarity; then an
// output level. A High Freq change moves the crossovers and the high band at the next block;
// gain changes ramp block by block.
//
// Threading: prepare runs while the effect is not processing; process and setParameter run on
// the audio thread.

#include <cstdint>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/helpers/AllpassCrossover.h"

namespace Vantor::Q6Z {

class Enhancer : public Q6Effect {
public:
    enum Parameter { kLowGain, kLowFreq, kHighGain, kHighFreq, kHarmonics, kHarmPhase, kOutput, kNumParameters };

    Enhancer(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~Enhancer() override;

    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;

    // The argument the high crossovers were last set to (2 × High Freq / rate, as applied).
    double getAppliedCrossoverArgument() const noexcept { return 2.0 * appliedFrequency; }
    const AllpassCrossover& getHighCrossover(int channel) const noexcept { return crossoverB[channel & 1]; }

private:
    // Moves the high crossovers and the high band to the stored High Freq.
    void applyHighFrequency() noexcept;

    struct Ramp {
        float target = 0.0f;
        float current = 0.0f;
        float step = 0.0f;
    };
    Ramp lowGain, highGain, harmonics, outputGain;
    bool moving = false;
    float lowCoefficient = 0.0f;
    float lp1 = 0.0f, lp2 = 0.0f;
    float highFrequency = 0.0f;
    float appliedFrequency = 0.0f;
    int32_t changeCounter = 0;
    int32_t appliedCounter = 0;
    float svfCoefficient = 0.0f;
    float svfDamping = 0.0f;
    float s1[2] = {0.0f, 0.0f};
    float s2[2] = {0.0f, 0.0f};
    AllpassCrossover crossoverA[2];
    AllpassCrossover crossoverB[2];
};

} // namespace Vantor::Q6Z
