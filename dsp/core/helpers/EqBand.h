#pragma once
// Vantor::Q6Z::EqBand and SmoothedGain: one stereo band of the library's equalisers and the
// matching output-gain stage. A band is a biquad with seven response types (0 first-order low-pass,
// 1 first-order high-pass, 2 second-order low-pass, 3 second-order high-pass, 4 peak, 5 low shelf,
// 6 high shelf; 7 and above none). A change is announced by counting up a change counter; the
// block processor picks it up at the end of the next block and crossfades the coefficients toward
// it over about 20 ms (position += (−0.2 − position) × 89.37601 / rate, floored at 0).
//
// Coefficient convention: y = b0 x + b1 x1 + b2 x2 + a1 y1 + a2 y2 (feedback terms are added),
// run in transposed direct form II with double states. Frequencies are fractions of the Nyquist
// frequency.
//
// Threading: owned by one effect; setup, processing and the response query run on its processing
// thread (the response query may also run where the owner guarantees no concurrent setup).

#include <algorithm>
#include <array>
#include <cstdint>

namespace Vantor::Q6Z {

// One frame of a fade level that moves from 1 toward `end` (below 0) by `rate` of the distance and
// stops at 0: the step of every fade-out / apply / fade-in cycle of the library (the equaliser
// crossfades here, the reverb kernels' fade cycles).
inline float fadeLevelStep(float level, float end, float rate) noexcept {
    return std::max(0.0f, level + (end - level) * rate);
}

// The change protocol a band and the gain stage share: a change is announced by counting up,
// picked up at the end of the next idle block (unless held), and crossfaded from the old value
// (position 1) to the new one (position 0). The owner keeps the values; this keeps the counters,
// the position and the active flags.
struct CrossfadeProtocol {
    void reset(float sampleRate) noexcept;
    // Records the target's active flag; with smoothing on announces the change, else applies it
    // at once (the owner then sets its values directly). Returns whether smoothing is on.
    bool announce(bool nowActive) noexcept;
    // One frame of a running crossfade: the position toward the end value, floored at 0.
    float step() noexcept {
        position = fadeLevelStep(position, crossfadeEnd, crossfadeRate);
        return position;
    }
    // After a crossfading block: true when it has ended (the owner settles on the new value).
    bool finishBlock() noexcept;
    // After an idle block: true when an announced change starts crossfading now (the owner
    // takes the target as the new value and the difference to it as the crossfade's span).
    bool takePending() noexcept;
    bool isIdle() const noexcept { return !crossfading && changeCounter == appliedCounter; }

    bool active = false;
    bool startActive = false;
    bool targetActive = false;
    bool crossfading = false;
    bool hold = false;
    bool initialised = true;
    int64_t changeCounter = 0;
    int64_t appliedCounter = 0;
    float position = 0.0f;
    float crossfadeRate = 0.0f;
    float crossfadeEnd = -0.2f;
};

class EqBand {
public:
    // b0, b1, b2, a1, a2.
    using Coefficients = std::array<float, 5>;

    EqBand() noexcept;
    // As the constructor, at max(32000, sampleRate). The owner designs the band again afterwards.
    void prepare(float sampleRate) noexcept;
    // Clamps and stores the settings, designs the target coefficients and announces the change (or,
    // with smoothing off, applies it at once and clears the states). Returns the target active flag.
    bool setup(int64_t type, bool enabled, float frequency, float width, float gainDb) noexcept;
    // Smoothing on (the default): changes crossfade. Owners switch it off while they apply all
    // parameters in prepare, so the band starts at its design.
    void setSmoothing(bool on) noexcept { fade.initialised = on; }
    // While held, an announced change waits (setup clears the hold).
    void setHold(bool on) noexcept { fade.hold = on; }

    // The block processor: filters both channels in place with the current (or crossfading)
    // coefficients and advances the change protocol by one block.
    void processBlock(float* left, float* right, int frames) noexcept;

    // Returns the target active flag; when it is set, writes the magnitude at the n + 1 frequencies
    // frequencies[0..n]. At 96 kHz and below the design and the evaluation frequencies are halved.
    bool magnitudeResponse(const float* frequencies, float* magnitudes, int n) const noexcept;

    bool isActive() const noexcept { return fade.active; }
    bool isTargetActive() const noexcept { return fade.targetActive; }
    bool isCrossfading() const noexcept { return fade.crossfading; }
    // True when no announced change waits and no crossfade runs.
    bool isIdle() const noexcept { return fade.isIdle(); }
    const Coefficients& currentCoefficients() const noexcept { return current; }
    const Coefficients& targetCoefficients() const noexcept { return target; }
    float frequency() const noexcept { return frequencyFraction; }
    float width() const noexcept { return widthValue; }
    float gainDb() const noexcept { return gainValue; }
    float sampleRate() const noexcept { return rate; }

    // The coefficients of a type at the given settings (types above 6: the identity).
    static Coefficients design(int64_t type, double frequency, double width, double gainDb) noexcept;

private:
    void runBiquad(const Coefficients& c, float& left, float& right) noexcept;

    std::array<double, 4> states{};
    Coefficients current{};
    Coefficients start{};
    Coefficients delta{};
    Coefficients target{};
    CrossfadeProtocol fade;
    float rate = 44100.0f;
    float frequencyFraction = 0.5f;
    float widthValue = 1.0f;
    float gainValue = 0.0f;
    int64_t type = 7;
};

class SmoothedGain {
public:
    SmoothedGain() noexcept { prepare(44100.0f); }
    // 0 dB at once, crossfade rate for max(32000, sampleRate).
    void prepare(float sampleRate) noexcept;
    // Clamped to ±48 dB, |dB| < 0.1 taken as 0; announced like a band's change.
    void setGainDb(float dB) noexcept;
    void setSmoothing(bool on) noexcept { fade.initialised = on; }
    void setHold(bool on) noexcept { fade.hold = on; }

    // out = gain × in on both channels (a copy while the stage is inactive and settled).
    void process(const float* inL, const float* inR, float* outL, float* outR, int frames) noexcept;

    float gain() const noexcept { return current; }
    bool isActive() const noexcept { return fade.active; }
    bool isIdle() const noexcept { return fade.isIdle(); }

private:
    float current = 1.0f;
    float start = 1.0f;
    float delta = 0.0f;
    float target = 1.0f;
    CrossfadeProtocol fade;
    float gainDbValue = 0.0f;
};

} // namespace Vantor::Q6Z
