#pragma once
// Vantor::Q6Z::DJReverbTank: the late reverb of the DJ reverb. Four diffusion stages (six allpass
// sections each, delays scaled by the room size and gliding over 8000 samples) in a feedback
// network: the stage outputs are mixed by sums and differences and fed back through a three-band
// decay (broadband, low-pass and high-pass parts with their own gains). The output blends each
// stage's output with its third-section tap (the ambience). Besides the full stereo network, a
// two-stage form that morphs from stereo (0) to mono (1) and a one-stage mono form; the owner
// picks one per sample.
//
// The DJ reverb's voicing maps onto it: size → room size, feedback → decay time, balances →
// decay low and high, diffusion → density, damping → crossovers, mix → ambience, the held and
// frozen forms → the two-stage and one-stage networks.
//
// Threading: owned by one effect; setSampleRate allocates (only when a stage length changes) and
// runs while it is not processing; everything else runs on its processing thread.

#include <array>
#include <cstdint>

#include "dsp/effects/dj/DJDiffusionStage.h"

namespace Vantor::Q6Z {

class DJReverbTank {
public:
    static constexpr int kStages = 4;

    DJReverbTank() { setSampleRate(44100.0f); }

    // Sizes the stages for max(rate, 32000) and loads every default; the feedback values and the
    // filter states start from silence.
    void setSampleRate(float rate);
    void setDensity(float x) noexcept;
    void applyDensity() noexcept { setDensity(density); }
    void setRoomSize(bool immediate, float x) noexcept;
    void updateDelays(bool immediate) noexcept;
    // 0: the stage taps only; 1: the stage outputs only; 0.5: 0.70625 each.
    void setAmbience(float x) noexcept;
    void setDecayTime(float x) noexcept;
    void setDecayLow(float x) noexcept;
    void setDecayHigh(float x) noexcept;
    void applyDecay() noexcept;
    // Fractions of the Nyquist frequency (acting as 0.0004..0.999).
    void setLowCrossover(float x) noexcept { lowFilter.setLowPass(x); }
    void setHighCrossover(float x) noexcept { highFilter.setHighPass(x); }
    // Zeroes the lines (delays snap to their targets); the feedback values and filter states stay.
    void clear() noexcept;

    void processSample(float& left, float& right) noexcept;
    void processBlock(float* left, float* right, long count) noexcept;
    void processTwoStageSample(float& left, float& right, float morph) noexcept;
    void processMonoSample(float& left, float& right) noexcept;

    // Observers (the owner's tests).
    float getSampleRate() const noexcept { return sampleRate; }
    const DJDiffusionStage& stage(int s) const noexcept { return stages[static_cast<size_t>(s & 3)]; }
    float getTapGain() const noexcept { return tapGain; }
    float getOutputGain() const noexcept { return outputGain; }
    float getDecayGain() const noexcept { return decayGain; }
    float getLowDecayGain() const noexcept { return lowDecayGain; }
    float getHighDecayGain() const noexcept { return highDecayGain; }
    const QuadFirstOrderFilter& lowCrossover() const noexcept { return lowFilter; }
    const QuadFirstOrderFilter& highCrossover() const noexcept { return highFilter; }

private:
    float decayInput(int channel, float m) noexcept {
        return decayGain * m + lowDecayGain * lowFilter.lowPass(channel, m) +
               highDecayGain * highFilter.highPass(channel, m);
    }
    void countFlush() noexcept {
        if (--flushCounter <= 0) {
            flushCounter = flushPeriod;
            flushFilters();
        }
    }
    void flushFilters() noexcept {
        lowFilter.flushOutputs(1e-15f);
        highFilter.flushOutputs(1e-15f);
    }
    void runNetwork(float& left, float& right) noexcept;

    float sampleRate = 44100.0f;
    float density = 1.0f;
    float roomSize = 1.0f;
    float decayTime = 0.5f, decayLow = 0.5f, decayHigh = 0.5f;
    float decayGain = 0.35f, lowDecayGain = 0.0f, highDecayGain = 0.0f;
    float tapGain = 0.70625f, outputGain = 0.70625f;
    int32_t flushCounter = 1;
    int32_t flushPeriod = 32;
    std::array<DJDiffusionStage, kStages> stages;
    QuadFirstOrderFilter lowFilter, highFilter;
    std::array<float, kStages> feedback{};
};

} // namespace Vantor::Q6Z
