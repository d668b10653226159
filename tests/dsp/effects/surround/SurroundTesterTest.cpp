#include "dsp/effects/surround/SurroundTester.h"

#include <gtest/gtest.h>

#include "dsp/core/helpers/SurroundChannelSet.h"
#include "tests/dsp/effects/surround/SurroundMatrix.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::ChannelSignal;
using zorv::test::LibraryEffectRig;

constexpr size_t kTesterRate = 44100;
// Steps change at block boundaries: the measures keep this far from a second's edges.
constexpr size_t kTesterMargin = 512;

// The tone on the channel of each second, added to the input (with separate buffers the outputs
// hold their input first, as in place); the other outputs carry their input, silence here. The
// ninth second is silent; the tenth starts again with channel 0.
TEST(SurroundTesterSequence, OneToneASecondOnEachChannelThenSilence) {
    LibraryEffectRig<SurroundTester> rig(static_cast<float>(kTesterRate));
    const ChannelSignal out = rig.runChannels(ChannelSignal(8, 10 * kTesterRate), 8);
    EXPECT_EQ(kRearPairPresent | kCentrePresent | kLfePresent | kExtraPairPresent, rig.lastStatus);
    for (size_t second = 0; second < 10; ++second) {
        const size_t from = second * kTesterRate + kTesterMargin, count = kTesterRate - 2 * kTesterMargin;
        const size_t sounding = second % 9; // 8: none
        for (size_t c = 0; c < 8; ++c) {
            const std::vector<float> tone(out[c].begin() + static_cast<long>(from),
                                          out[c].begin() + static_cast<long>(from + count));
            if (c != sounding) {
                EXPECT_EQ(0.0f, zorv::test::peakOf(tone)) << "second " << second << " channel " << c;
                continue;
            }
            EXPECT_NEAR(0.1255f, zorv::test::peakOf(tone), 1e-3f) << "second " << second;
            const double hz = 250.0 * static_cast<double>(c + 1);
            EXPECT_NEAR(hz, zorv::test::pitchOf(tone, 0, 8192, kTesterRate), hz * 0.01) << "second " << second;
        }
    }
}

// Streams of 2, 6 and 8 channels (at 8 kHz: the peak is sampled coarsely): each channel the stream
// has sounds in its second; the steps of channels it lacks write nothing.
TEST(SurroundTesterSequence, StreamsOfAnyChannelCount) {
    for (const size_t n : zorv::test::kSurroundStreamSizes) {
        LibraryEffectRig<SurroundTester> rig(8000.0f);
        const ChannelSignal out = rig.runChannels(ChannelSignal(n, 9 * 8000), n);
        for (size_t c = 0; c < n; ++c) {
            const float peak = zorv::test::peakOf(out[c], c * 8000 + 256, (c + 1) * 8000 - 256);
            EXPECT_NEAR(0.1255f, peak, 5e-3f) << n << " channels, channel " << c;
        }
    }
}

} // namespace ZORV_TEST_FILE
