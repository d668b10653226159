#pragma once
// Vantor::Q6Z::AnimatedReverbTank: the two-channel late-reverb network of the animated reverb.
// Eight AnimatedDiffusionStages are fed from a fixed mixing matrix of the previous sample's stage
// outputs, each matrix signal split into a full-band, a low-passed and a high-passed path with
// their own decay gains, plus the left input (stages 1, 4, 6, 7) or the right input (2, 3, 5, 8).
// A shared, slowly varying modulation offset (piecewise parabolic, up and down once per 1 / rate
// seconds) moves the read positions of the stages the modulation pattern selects. The output
// crossfades (ambience) between the section-3 taps and the stage outputs.
//
// Once prepared (the end of setSampleRate) density and room size changes are deferred: at the
// end of the next block the network fades down to 1e-5 (about 20 ms), switches to the latest
// values, and fades back up; a change made during a fade-in starts another transition after it
// (TankChangeFade).
//
// Threading: owned by one effect; setSampleRate allocates and runs while it is not processing;
// the setters, clear and process run on its processing thread and allocate nothing.

#include <array>
#include <cstddef>
#include <cstdint>

#include "dsp/core/helpers/TankChangeFade.h"
#include "dsp/effects/multi/AnimatedDiffusionStage.h"

namespace Vantor::Q6Z {

class AnimatedReverbTank {
public:
    static constexpr int kStages = 8;

    AnimatedReverbTank() noexcept = default;
    AnimatedReverbTank(const AnimatedReverbTank&) = delete;
    AnimatedReverbTank& operator=(const AnimatedReverbTank&) = delete;

    // Sizes every stage for max(rate, 32000) (lines reallocated only when a size changes), clears
    // the lines and filter states and loads the defaults; from then on density and room size are
    // deferred.
    void setSampleRate(float rate);
    void setDensity(float g) noexcept;
    void setRoomSize(float s) noexcept;
    void setAmbience(float x) noexcept;
    void setDecayTime(float x) noexcept;
    void setDecayLow(float x) noexcept;
    void setDecayHigh(float x) noexcept;
    // x: the crossover frequency as a fraction of the Nyquist frequency.
    void setLowCrossover(float x) noexcept;
    void setHighCrossover(float x) noexcept;
    // Row 0..8 of the modulation pattern table (clamped).
    void setModulationStages(int pattern) noexcept;
    // rate in Hz, depth an amplitude factor; taken at the modulation's turning points. A rate of
    // 0 or less (or NaN) stops the modulation.
    void setModulation(float rate, float depth) noexcept;
    void clear() noexcept;
    // Renders in place; a block of 0 frames still runs the end-of-block logic.
    void process(float* left, float* right, int frames) noexcept;

    // ---- state, for the owner and tests -----------------------------------------------------------
    float getSampleRate() const noexcept { return sampleRate; }
    const AnimatedDiffusionStage& stage(int index) const noexcept {
        return stages[static_cast<std::size_t>(index & 7)];
    }
    float getDensity() const noexcept { return density; }
    float getRoomSize() const noexcept { return roomSize; }
    float getMidGain() const noexcept { return midGain; }
    float getLowGain() const noexcept { return lowGain; }
    float getHighGain() const noexcept { return highGain; }
    float getAmbienceA() const noexcept { return ambienceA; }
    float getAmbienceB() const noexcept { return ambienceB; }
    bool isTransitionActive() const noexcept { return change.isFading(); }
    // A density or room-size change waits for its transition.
    bool hasPendingChange() const noexcept { return change.isWaiting(); }
    bool isFadingOut() const noexcept { return change.isFadingOut(); }
    float getTransitionGain() const noexcept { return change.gain(); }
    int32_t getModHeadroom() const noexcept { return modHeadroom; }
    int32_t getModAmplitude() const noexcept { return modAmplitude; }
    int32_t getModAmplitudeTarget() const noexcept { return modAmplitudeTarget; }
    // Modulation values 1 (offset) and 2 (inverted) of the latest sample.
    float getModulationValue(int which) const noexcept { return which == 2 ? lastValue2 : lastValue1; }
    // Filter outputs of matrix signal k = 0..7.
    float getLowpassOut(int k) const noexcept { return lowpass[static_cast<std::size_t>(k & 7)].y1; }
    float getHighpassOut(int k) const noexcept { return highpass[static_cast<std::size_t>(k & 7)].y1; }

private:
    struct FirstOrder {
        float x1 = 0.0f;
        float y1 = 0.0f;
    };

    void updateCoefficients() noexcept;
    void updateTaps() noexcept;
    void updateGains() noexcept;
    void advanceModulation() noexcept;
    void endBlock() noexcept;

    float sampleRate = 44100.0f;
    float density = 1.0f, densityTarget = 1.0f;
    float roomSize = 1.0f, roomSizeTarget = 1.0f;
    float decayTime = 0.5f, decayLow = 0.5f, decayHigh = 0.5f;
    float midGain = 0.35f, lowGain = 0.0f, highGain = 0.0f;
    float ambienceA = 0.70625f, ambienceB = 0.70625f;
    float smoothA = 0.70625f, smoothB = 0.70625f;
    TankChangeFade change;
    float smoothing = 0.0f;
    float modOffset = 0.0f, modSlope = 0.0f, modSlopeHeld = 0.0f, modSlopePerCycle = 0.0f;
    int32_t modAmplitudeTarget = 0, modAmplitude = 0;
    float modAmplitudeSlewed = 0.0f;
    float modPhase = 0.0f, modIncrementTarget = 0.0f, modIncrement = 0.0f;
    int32_t modHeadroom = 0;
    int32_t modPattern = 0;
    float lastValue1 = 0.0f, lastValue2 = 0.0f;
    std::array<AnimatedDiffusionStage, kStages> stages;
    // Low-pass pairs (c, (1 − c) / 2) and high-pass pairs (c, (1 + c) / 2): group 0 serves
    // matrix signals 1-4, group 1 (an equal copy) 5-8.
    std::array<float, 2> lowC{0.9690674f, 0.9690674f}, lowG{0.0154663f, 0.0154663f};
    std::array<float, 2> highC{-0.7265425f, -0.7265425f}, highG{0.1367287f, 0.1367287f};
    std::array<FirstOrder, kStages> lowpass{};
    std::array<FirstOrder, kStages> highpass{};
    std::array<float, kStages> stageOut{};
};

} // namespace Vantor::Q6Z
