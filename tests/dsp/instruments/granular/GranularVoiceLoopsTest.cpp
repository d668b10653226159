// The voice's wave and filter loops: the processor's wide instructions give every sample and
// every state value the plain loops give, in both wave modes, over filter settings from low-pass
// to high-pass and a loud input that drives the filter into its clamp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "dsp/instruments/granular/GranularVoiceLoops.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using Vantor::Q6Z::Granular::GranularFilterLoop;
using Vantor::Q6Z::Granular::GranularWaveLoop;

// Compares bytes, since == would call 0.0 and -0.0 equal and would call a NaN different from
// itself. The filter test below relies on the second point.
bool sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(GranularVoiceLoops, WideAndPlainGiveTheSameSamples) {
    for (const bool multiply : {false, true}) {
        for (const float mode : {0.0f, 0.3f, 0.5f, 0.8f, 1.0f}) {
            GranularWaveLoop wave;
            wave.phase = 0.25f;
            wave.output = -0.4f;
            wave.feedback = 0.1f;
            wave.increment = 0.0137f;
            wave.shape = 0.7f;
            wave.coefficient = 0.75f;
            wave.depth = 1.3f;
            wave.level = 0.6f;
            wave.offsetCoefficient = 0.0043f;
            wave.multiply = multiply;
            GranularFilterLoop filter;
            filter.a = 0.21f;
            filter.b = 0.33f;
            filter.c = 0.71f;
            filter.k = 0.6f;
            // The three weights always sum to 1: mode 0.3 gives 0.4, 0.6 and 0, mode 0.5 gives
            // band alone, and mode 0.8 gives 0, 0.4 and 0.6.
            filter.low = mode < 0.5f ? 1.0f - 2.0f * mode : 0.0f;
            filter.band = mode < 0.5f ? 2.0f * mode : 2.0f * (1.0f - mode);
            filter.high = mode < 0.5f ? 0.0f : 2.0f * mode - 1.0f;
            // 301 frames are the two chunks 64 and 237. The second is odd, so whole vectors cannot
            // cover it and the leftover frames are tested too.
            std::vector<float> left(301), right(301);
            for (size_t i = 0; i < left.size(); ++i) {
                left[i] = 3.0f * std::sin(0.05f * static_cast<float>(i));
                right[i] = 0.5f * std::cos(0.031f * static_cast<float>(i));
            }
            // The loops work in place and advance their state, so audio and state must both be
            // copied before either version runs.
            std::vector<float> plainLeft = left, plainRight = right;
            GranularWaveLoop plainWave = wave;
            GranularFilterLoop plainFilter = filter;
            // Two chunks each, the state carried between them.
            for (const auto& [from, count] : {std::pair{0, 64}, std::pair{64, 237}}) {
                Vantor::Q6Z::Granular::runGranularVoiceLoops(left.data() + from, right.data() + from, count, wave,
                                                             filter);
                Vantor::Q6Z::Granular::runGranularVoiceLoopsPlain(plainLeft.data() + from, plainRight.data() + from,
                                                                  count, plainWave, plainFilter);
            }
            // Differences are counted, so a mismatch gives one failure for each setting and not
            // one for each of the 301 frames.
            size_t differing = 0;
            for (size_t i = 0; i < left.size(); ++i)
                differing += sameBits(left[i], plainLeft[i]) && sameBits(right[i], plainRight[i]) ? 0 : 1;
            EXPECT_EQ(differing, 0u) << "multiply " << multiply << ", mode " << mode;
            // The end state is compared as well, because a difference in the last step would not
            // be heard until the next chunk.
            EXPECT_TRUE(sameBits(wave.phase, plainWave.phase) && sameBits(wave.output, plainWave.output) &&
                        sameBits(wave.feedback, plainWave.feedback) && sameBits(wave.offset, plainWave.offset));
            for (int channel = 0; channel < 2; ++channel)
                EXPECT_TRUE(sameBits(filter.y[channel], plainFilter.y[channel]) &&
                            sameBits(filter.z[channel], plainFilter.z[channel]) &&
                            sameBits(filter.h[channel], plainFilter.h[channel]));
        }
    }
}

TEST(GranularVoiceLoops, FilterChannelsSideBySideStepAsEachAlone) {
    // The filter's two channels in one vector, against each channel's steps written out one by
    // one (std::clamp for the clamp), with inputs that drive it past both rails and a NaN.
    GranularWaveLoop wave; // level 0: the wave adds zeros
    GranularFilterLoop filter;
    filter.a = 0.43f;
    filter.b = 0.38f;
    filter.c = 0.52f;
    filter.k = 0.2f;
    filter.low = 0.4f;
    filter.band = 0.6f;
    filter.high = 0.3f;
    std::vector<float> left(200), right(200);
    for (size_t i = 0; i < left.size(); ++i) {
        left[i] = 4.0f * std::sin(0.07f * static_cast<float>(i));
        right[i] = -3.0f * std::cos(0.05f * static_cast<float>(i));
    }
    // From this frame on the right channel's state stays NaN, while the left must go on as if
    // nothing had happened. Both comparisons in std::clamp are false for a NaN, so it passes
    // through, and the vector clamp has to do the same instead of returning a rail.
    right[150] = std::nanf("");
    std::vector<float> expected[2] = {left, right};
    for (int channel = 0; channel < 2; ++channel) {
        float y = 0.0f, z = 0.0f, h = 0.0f;
        for (float& x : expected[channel]) {
            // The order of these steps is part of the result: e needs the old y, h needs the old z
            // and the unclamped next, and only then are z and y replaced. For the first right
            // input, -3: e = -3, next = -1.29, h = -1.71, z = -1.14, y is clamped to -1, and the
            // output is -0.4 - 0.684 - 0.513 = -1.597.
            const float e = x - y;
            const float next = y + filter.a * e + filter.b * z;
            h = x - filter.k * z - next;
            z = filter.b * e + filter.c * z;
            y = std::clamp(next, -1.0f, 1.0f);
            x = filter.low * y + filter.band * z + filter.high * h;
        }
    }
    Vantor::Q6Z::Granular::runGranularVoiceLoops(left.data(), right.data(), static_cast<int>(left.size()), wave,
                                                 filter);
    size_t differing = 0;
    for (size_t i = 0; i < left.size(); ++i)
        differing += sameBits(left[i], expected[0][i]) && sameBits(right[i], expected[1][i]) ? 0 : 1;
    // Exact bits are expected, so the vector code must keep the order of operations above;
    // regrouping the sums could change the rounding.
    EXPECT_EQ(differing, 0u);
}

} // namespace ZORV_TEST_FILE
