#pragma once
// Vantor::Q6Z::GrainCloud: the library's granular delay. The stereo input, summed with the
// effect's own fed-back output, is recorded into a 16-second ring; a steady grain clock starts
// grains, windowed read-outs taken a chosen time back from the writer, each with its own speed
// (pitch, optionally quantised to a scale), direction, stereo gains and window. Up to eight grains
// sound at once. Their sum passes a one-pole high cut and low cut, returns to the ring after the
// feedback delay and is mixed with the dry input.
//
// Threading: the constructor and prepare run while the effect is not processing (prepare may
// allocate the ring); process, update and setParameter run on the audio thread and allocate,
// lock and throw nothing.

#include <array>
#include <cstdint>
#include <vector>

#include "dsp/core/base/Q6Effect.h"

namespace Vantor::Q6Z {

class GrainCloud : public Q6Effect {
public:
    enum Parameter {
        kRateSync,
        kRate,
        kLength,
        kAttack,
        kDirection,
        kProbability,
        kRandomPan,
        kPitch,
        kRandomPitch,
        kPitchQuantize,
        kDelaySync,
        kDelay,
        kRandomDelay,
        kAltDelay,
        kFeedback,
        kFeedbackDelay,
        kLowCut,
        kHighCut,
        kMix,
        kNumParameters
    };
    static constexpr int kSlots = 8;

    GrainCloud(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~GrainCloud() override;
    bool prepare(xrStreamInfo* stream) override;
    void update(int flags, double value) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;

    // Observers for tests.
    int busySlots() const noexcept;
    int64_t droppedTicks() const noexcept { return dropped; }
    int64_t startedGrains() const noexcept { return started; }
    float feedbackGainValue() const noexcept { return feedbackGain; }
    float grainLengthSamples() const noexcept { return grainLength; }
    float lowCutCoefficient() const noexcept { return lowCut; }
    float highCutCoefficient() const noexcept { return highCut; }
    // The speed of the grain last started (negative: forwards) and its window length in samples.
    float lastGrainSpeed() const noexcept { return lastSpeed; }
    float lastGrainWindow() const noexcept { return lastWindow; }

private:
    struct Grain {
        float level = 0.0f;
        float increment = 0.0f;
        float release = 0.0f;
        float fraction = 0.0f;
        float speed = 0.0f;
        float gainLeft = 1.0f;
        float gainRight = 1.0f;
        int readIndex = 0;
        // Samples the grain still sounds, this one included: the envelope ends by count, not by
        // the float sum of its release steps, which can run a few samples long.
        int remaining = 0;
    };

    void applyRateLengthFeedback() noexcept;
    void startGrain(Grain& grain) noexcept;
    void advance(Grain& grain) const noexcept;
    void copyGuards() noexcept;

    bool rateSync = false;
    bool delaySync = false;
    float grainIncrement = 0.0f;
    float grainLength = 0.0f;
    float attackShape = 0.0f;
    int direction = 0;
    float probability = 0.0f;
    float randomPan = 0.0f;
    float pitch = 0.0f;
    float randomPitch = 0.0f;
    int quantize = 0;
    float delay = 1.0f;
    int feedbackDelay = 2;
    float randomDelay = 0.0f;
    float altDelay = 0.0f;
    float feedbackGain = 0.0f;
    float lowCut = 0.0f;
    float highCut = 1.0f;
    float wet = 1.0f;
    float dry = 0.0f;

    std::vector<float> ring; // interleaved stereo, ringLength floats plus two guard floats
    int ringLength = 0;
    int writeIndex = 0;
    float highLeft = 0.0f, highRight = 0.0f, lowLeft = 0.0f, lowRight = 0.0f;
    // The grain clock in double precision: a float clock drifts by several samples over eight
    // periods, enough to tick before a grain of 800 % has ended and drop the tick.
    double phase = 0.0;
    int nextSlot = 0;
    bool alternate = false;
    std::array<Grain, kSlots> grains{};
    int64_t dropped = 0;
    int64_t started = 0;
    float lastSpeed = 0.0f;
    float lastWindow = 0.0f;
};

} // namespace Vantor::Q6Z
