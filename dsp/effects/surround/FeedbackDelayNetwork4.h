#pragma once
// Vantor::Q6Z::FeedbackDelayNetwork4: four delay lines whose outputs are mixed back into their
// inputs through the four-point Householder reflection (the matrix of 1 on the diagonal and −1
// elsewhere, scaled by one half) times a feedback gain. A small kernel of the surround reverb's
// set, kept for delay-network voicings; nothing in the surround reverb drives it.
//
// setup(rate, seconds, ratio) sizes the lines: line k holds int(rate × seconds × ratio^k + 0.5)
// samples, at least 1 (so every argument, also a zero, negative or non-finite one, yields four
// usable lines) and at most kMaxLength. The output is the sum of the four line outputs; it stays
// 0 until the shortest line has been filled once.
//
// Threading: setup allocates and runs while the owner is not processing; setDecay and process run
// on the processing thread and allocate nothing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vantor::Q6Z {

class FeedbackDelayNetwork4 {
public:
    static constexpr int kLines = 4;
    // 2^20 samples: over 10 s at 96 kHz.
    static constexpr int32_t kMaxLength = 1 << 20;

    void setup(float rate, float seconds, float ratio);
    // feedbackGain = 1 − exp(−8.5 x).
    void setDecay(float x) noexcept;
    float process(float x) noexcept;

    int32_t lineLength(int k) const noexcept { return lengths[static_cast<std::size_t>(k)]; }
    float getFeedbackGain() const noexcept { return feedbackGain; }

private:
    std::array<std::vector<float>, kLines> lines;
    std::array<int32_t, kLines> positions{};
    std::array<int32_t, kLines> lengths{};
    float feedbackGain = 0.0f;
};

} // namespace Vantor::Q6Z
