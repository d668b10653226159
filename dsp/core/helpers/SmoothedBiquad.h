#pragma once
// Vantor::Q6Z::SmoothedBiquad: the library's general filter section. A second-order section after
// the audio EQ cookbook (peak, low-pass, high-pass, band-pass, low and high shelf), a first-order
// bilinear low- or high-pass, or a one-pole low- or high-pass. It keeps target coefficients and a
// current set that glides toward them at about 10 Hz (one step per call), so that redesigns do not
// click, and reports the magnitude response of its targets. Effects embed as many as they need.
//
// Coefficient convention: H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2), direct form II.
// Every design takes `reset` first and the sample rate last; with reset the memory is cleared and
// the current coefficients jump to the targets, without it the smoothed operations glide there.
// A is the cookbook's amplitude 10^(dB / 40), computed by the caller; `gain` is a linear factor on
// the b coefficients. Every second- and first-order design holds its corner at kLargestCornerShare
// (0.49) of the rate, the one-pole designs at half the rate (Q6Effect.h), so that no corner asked
// past half a low rate makes the section unstable.
//
// Threading: owned by one effect and used on its processing thread only (designs included).

#include <array>
#include <cstring>

#include "dsp/core/kernels/FloatLanes.h"

namespace Vantor::Q6Z {

class SmoothedBiquad {
public:
    // b0, b1, b2, a1, a2.
    using Coefficients = std::array<float, 5>;

    void setPeak(bool reset, float frequency, float A, float Q, float gain, float sampleRate) noexcept;
    void setLowPass(bool reset, float frequency, float Q, float gain, float sampleRate) noexcept;
    void setHighPass(bool reset, float frequency, float Q, float gain, float sampleRate) noexcept;
    // 0 dB at the peak.
    void setBandPass(bool reset, float frequency, float Q, float gain, float sampleRate) noexcept;
    void setLowShelf(bool reset, float frequency, float A, float Q, float gain, float sampleRate) noexcept;
    void setHighShelf(bool reset, float frequency, float A, float Q, float gain, float sampleRate) noexcept;
    void setFirstOrderLowPass(bool reset, float frequency, float sampleRate) noexcept;
    void setFirstOrderHighPass(bool reset, float frequency, float sampleRate) noexcept;
    // The one-pole designs keep their coefficient in b1 (target and current).
    void setOnePoleLowPass(bool reset, float frequency, float sampleRate) noexcept;
    void setOnePoleHighPass(bool reset, float frequency, float sampleRate) noexcept;
    // As setPeak; with reset the crossfade stands at the filtered output, without it (while fully
    // filtered) a fade to the dry input starts, during which the new coefficients are switched in.
    void setPeakCrossfaded(bool reset, float frequency, float A, float Q, float gain, float sampleRate) noexcept;

    // Glide of 10 Hz at the rate (none for a rate ≤ 0), memory cleared, current = targets.
    void setSampleRate(float sampleRate) noexcept;
    // Only the glide factor.
    void setSmoothingRate(float sampleRate) noexcept;
    void reset() noexcept;
    void copyFrom(const SmoothedBiquad& other, bool reset) noexcept;
    // Target b0, b1 and a1 move toward 1 by the fraction a (a first-order section toward unity).
    void blendTowardUnity(float a) noexcept;
    // b0, b1, b2 and a1 move as one vector, a2 on its own.
    void smoothCoefficients() noexcept {
        Halvern::Dsp::FloatLanes now, goal;
        std::memcpy(&now, current.data(), sizeof now);
        std::memcpy(&goal, target.data(), sizeof goal);
        now += (goal - now) * smoothing;
        std::memcpy(current.data(), &now, sizeof now);
        current[4] += (target[4] - current[4]) * smoothing;
    }
    void smoothOnePoleCoefficient() noexcept { current[1] += (target[1] - current[1]) * smoothing; }
    // Change of the crossfade position per sample; set by the owner.
    void setMixStepSize(float size) noexcept { mixStepSize = size; }

    float processSample(float x) noexcept { return secondOrder(target, memory[0], memory[1], x); }
    float processSampleSmoothed(float x) noexcept {
        smoothCoefficients();
        return secondOrder(current, memory[0], memory[1], x);
    }
    void processStereo(float* outL, float* outR, float xL, float xR) noexcept {
        *outL = secondOrder(target, memory[0], memory[1], xL);
        *outR = secondOrder(target, memory[2], memory[3], xR);
    }
    void processStereoSmoothed(float* outL, float* outR, float xL, float xR) noexcept {
        smoothCoefficients();
        *outL = secondOrder(current, memory[0], memory[1], xL);
        *outR = secondOrder(current, memory[2], memory[3], xR);
    }
    float processSampleCrossfaded(float x) noexcept;
    float processFirstOrder(float x) noexcept { return firstOrder(target, memory[0], x); }
    float processFirstOrderSmoothed(float x) noexcept {
        smoothCoefficients();
        return firstOrder(current, memory[0], x);
    }
    void processFirstOrderStereo(float* outL, float* outR, float xL, float xR) noexcept {
        *outL = firstOrder(target, memory[0], xL);
        *outR = firstOrder(target, memory[2], xR);
    }
    void processFirstOrderStereoSmoothed(float* outL, float* outR, float xL, float xR) noexcept {
        smoothCoefficients();
        *outL = firstOrder(current, memory[0], xL);
        *outR = firstOrder(current, memory[2], xR);
    }
    float processOnePole(float x) noexcept { return onePole(target[1], memory[0], x); }
    float processOnePoleSmoothed(float x) noexcept {
        smoothOnePoleCoefficient();
        return onePole(current[1], memory[0], x);
    }
    void processOnePoleStereo(float* outL, float* outR, float xL, float xR) noexcept {
        *outL = onePole(target[1], memory[0], xL);
        *outR = onePole(target[1], memory[1], xR);
    }
    void processOnePoleStereoSmoothed(float* outL, float* outR, float xL, float xR) noexcept {
        smoothOnePoleCoefficient();
        *outL = onePole(current[1], memory[0], xL);
        *outR = onePole(current[1], memory[1], xR);
    }

    // Magnitude of the target response at f, a fraction of the sample rate; or at the angle whose
    // cosine and sine are given. For the one-pole designs it is the one-pole's own response (their
    // coefficient sits in b1 and the other targets do not describe them).
    float magnitudeAt(float f) const noexcept;
    float magnitudeAt(float cosW, float sinW) const noexcept;

    const Coefficients& targetCoefficients() const noexcept { return target; }
    const Coefficients& currentCoefficients() const noexcept { return current; }
    float smoothingFactor() const noexcept { return smoothing; }
    float mixPosition() const noexcept { return mix; }

private:
    // Which family the targets describe; only `magnitudeAt` needs it.
    enum class Kind : unsigned char { Biquad, OnePole };

    void design(bool reset, const Coefficients& coefficients, float sampleRate) noexcept;
    void setFirstOrder(bool reset, float frequency, float sampleRate, bool highPass) noexcept;
    void setOnePole(bool reset, float frequency, float sampleRate, bool highPass) noexcept;

    float secondOrder(const Coefficients& c, float& z1, float& z2, float x) noexcept {
        const float w = x - c[3] * z1 - c[4] * z2;
        scratch = c[0] * w + c[1] * z1 + c[2] * z2;
        z2 = z1;
        z1 = w;
        return scratch;
    }
    float firstOrder(const Coefficients& c, float& z1, float x) noexcept {
        const float w = x - c[3] * z1;
        scratch = c[0] * w + c[1] * z1;
        z1 = w;
        return scratch;
    }
    float onePole(float c, float& s, float x) noexcept {
        s += (x - s) * c;
        scratch = highPass ? x - s : s;
        return scratch;
    }

    Coefficients target{1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    Coefficients current{1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    float smoothing = 1.0f;
    bool highPass = false;
    float scratch = 0.0f;
    std::array<float, 4> memory{};
    float mix = 1.0f;
    float mixStep = 0.0f;
    float mixStepSize = 0.0f;
    Kind kind = Kind::Biquad;
};

} // namespace Vantor::Q6Z
