#pragma once
// Vantor::Q6Z::ChannelFrameFFT: the per-channel frame processor of the spectral gate. On every
// 2048-point frame it removes the bins outside the band, gates the quiet ones, turns the loud ones
// down, smooths each bin's gain with separate rise and fall coefficients, silences the bins of a
// random dissolve mask redrawn at the rate phase's wrap, and, when harmonizing, keeps only the bins
// near the harmonics of a base frequency. The stereo delink is the base's inverse phase step.
//
// Threading: setters and processSpectrum run on the audio thread (the owner's process,
// setParameter and processEvent, one at a time); setup and reset run while the owner is not
// processing. Nothing here allocates after setup.

#include <array>
#include <cstdint>

#include "dsp/core/helpers/OverlapFFT.h"

namespace Vantor::Q6Z {

class ChannelFrameFFT : public OverlapFFT {
public:
    static constexpr int kFrameSize = 2048;
    static constexpr int kOverlap = 3;

    ChannelFrameFFT() noexcept = default;
    ~ChannelFrameFFT() override;

    // Bin gains to 1, the rate phase to 0, the next frame unsmoothed; keeps the settings.
    void reset(float inverseRate) noexcept;
    void processSpectrum(float* frame, int N) noexcept override;

    // Float indices (twice the bin number) of the band edges; a start above the end rejects the
    // band between them.
    void setBandStart(int start) noexcept { bandStart = start; }
    void setBandEnd(int end) noexcept { bandEnd = end; }
    void setLowerLevel(float power) noexcept { lowerLevel = power; }
    void setUpperLevel(float power) noexcept { upperLevel = power; }
    void setRise(float coefficient) noexcept { rise = coefficient; }
    void setFall(float coefficient) noexcept { fall = coefficient; }
    void setSync(bool on) noexcept { sync = on; }
    void setDissolveProbability(float p) noexcept { dissolveProbability = p; }
    void setRateIncrement(float increment) noexcept { rateIncrement = increment; }
    void setRatePhase(float phase) noexcept { ratePhase = phase; }
    void setHarmonicTolerance(float tolerance) noexcept { harmonicTolerance = tolerance; }
    void setHarmonize(bool on) noexcept { harmonize = on; }
    void setBaseFrequency(float hz) noexcept { baseFrequency = hz; }

    float getBaseFrequency() const noexcept { return baseFrequency; }
    float getRatePhase() const noexcept { return ratePhase; }
    float binGain(int k) const noexcept { return bins[static_cast<size_t>(2 * k + 1)]; }
    bool isDissolved(int k) const noexcept { return mask[static_cast<size_t>(2 * k)] != 0; }

private:
    bool inBand(int i) const noexcept;
    // Distance of float index i from the nearest harmonic (2nd or higher) of float index b.
    static float harmonicDistance(float i, float b) noexcept;

    int bandStart = 0;
    int bandEnd = 0;
    float lowerLevel = 0.0f;
    float upperLevel = 1.0f;
    float rise = 1.0f;
    float fall = 1.0f;
    bool sync = false;
    float dissolveProbability = 0.0f;
    float rateIncrement = 0.0f;
    float ratePhase = 0.0f;
    // Per bin k: [2k] its power in the current frame, [2k + 1] its smoothed gain.
    std::array<float, kFrameSize> bins{};
    std::array<uint8_t, kFrameSize> mask{};
    float inverseRate = 1.0f / 44100.0f;
    float harmonicTolerance = 0.0f;
    bool harmonize = false;
    float baseFrequency = 220.0f;
    bool firstFrame = true;
};

} // namespace Vantor::Q6Z
