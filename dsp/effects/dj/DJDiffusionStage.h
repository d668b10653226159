#pragma once
// The parts of the DJ reverb's tank (DJReverbTank):
// - Vantor::Q6Z::DJDiffusionStage: six allpass sections over one DiffusionStage whose delays glide:
//   a new delay set without `immediate` is reached in a straight line over 8000 samples (the
//   delays move before each sample reads them; reads truncate, no interpolation). Delays are kept
//   within 1..length − 1.
// - Vantor::Q6Z::QuadFirstOrderFilter: four first-order low- or high-pass channels sharing one
//   coefficient pair, designed by the allpass warp of a fraction of the Nyquist frequency.
//
// Threading: owned by the tank; setup allocates and runs while it is not processing, everything
// else runs on its processing thread and allocates nothing.

#include <array>
#include <cstdint>

#include "dsp/core/helpers/DiffusionStage.h"

namespace Vantor::Q6Z {

class DJDiffusionStage {
public:
    static constexpr int kSections = DiffusionStage::kSections;
    static constexpr int32_t kGlideSamples = 8000;

    // n samples a line, write index 0, lines zeroed (reallocated only when n changes).
    void setup(int n);
    void reallocate() { setup(length()); }
    void clear() noexcept { lines.clear(); }

    // Section k = 0..5.
    void setGain(int k, float g) noexcept { lines.setGain(k, g); }
    float getGain(int k) const noexcept { return lines.getGain(k); }
    // Target min(length − 1, max(1, x + 1)); at once, or gliding over 8000 samples. Setting
    // section 0 (re)starts the shared glide count, so the owner sets it first.
    void setDelay(int k, bool immediate, float x) noexcept;
    float delay(int k) const noexcept { return delays[static_cast<size_t>(k)]; }
    int32_t rampLeft() const noexcept { return rampCount; }
    int32_t length() const noexcept { return lines.getLength(); }
    float maxDelay() const noexcept { return static_cast<float>(lines.maximumIndex()); }

    float process(float x) noexcept {
        if (rampCount >= 1) {
            for (int k = 0; k < kSections; ++k) {
                delays[static_cast<size_t>(k)] += increments[static_cast<size_t>(k)];
                lines.setDelay(k, delays[static_cast<size_t>(k)] - 1.0f);
            }
            --rampCount;
        }
        return lines.process(x);
    }
    // The third section's output of the latest sample.
    float tap() const noexcept { return lines.midTap(); }

private:
    DiffusionStage lines;
    std::array<float, kSections> delays{1, 1, 1, 1, 1, 1};
    std::array<float, kSections> increments{};
    int32_t rampCount = 0;
};

struct QuadFirstOrderFilter {
    // Per channel: the previous input and the previous output.
    std::array<std::array<float, 2>, 4> state{};
    float coefficient = 0.0f;
    float gain = 0.0f;

    void reset() noexcept { state = {}; }
    // x: a fraction of the Nyquist frequency (0.0004..0.999 take effect).
    void setLowPass(float x) noexcept;
    void setHighPass(float x) noexcept;
    float lowPass(int channel, float x) noexcept { return run(channel, x, x + last(channel)); }
    float highPass(int channel, float x) noexcept { return run(channel, x, x - last(channel)); }
    // Stored outputs below `floor` in magnitude become 0.
    void flushOutputs(float floor) noexcept;

private:
    float last(int channel) const noexcept { return state[static_cast<size_t>(channel)][0]; }
    float run(int channel, float x, float sum) noexcept {
        auto& s = state[static_cast<size_t>(channel)];
        s[1] = coefficient * s[1] + gain * sum;
        s[0] = x;
        return s[1];
    }
};

} // namespace Vantor::Q6Z
