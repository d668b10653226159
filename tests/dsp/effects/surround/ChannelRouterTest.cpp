/*
 * Measures the channel router as a matrix of gains, one row per output and one column per input,
 * and compares it exactly with the matrix its settings should give. Tests choose each output's
 * source through option() before the signal runs, then look at the samples or at the status word
 * in lastStatus. That word belongs to the latest run, so a rig used twice must be checked in
 * between.
 */
#include "dsp/effects/surround/ChannelRouter.h"

#include <gtest/gtest.h>

#include "tests/dsp/effects/surround/SurroundMatrix.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::ChannelSignal;
using zorv::test::GainMatrix;
using zorv::test::LibraryEffectRig;
using zorv::test::StereoSignal;
using zorv::test::surroundGainMatrix;

constexpr uint64_t kAllLayoutBits = kRearPairPresent | kCentrePresent | kLfePresent;

// Turns a menu item into the parameter's 0 to 1 range: item 0 is off, 1 is L, 2 is R, 3 is Ls, 5
// is C and 6 is LFE, so C is set as 5/6.
float option(int item) {
    return static_cast<float>(item) / 6.0f;
}

GainMatrix identity(size_t n) {
    GainMatrix m(n, std::vector<float>(n, 0.0f));
    for (size_t i = 0; i < n; ++i)
        m[i][i] = 1.0f;
    return m;
}

TEST(SurroundChannelRouter, DefaultsPassEverySixChannelsAndTheLayout) {
    LibraryEffectRig<ChannelRouter> rig;
    EXPECT_EQ(identity(6), surroundGainMatrix(rig, 6, 6, 256, kAllLayoutBits | kExtraPairPresent));
    // The extra pair's bit is cleared: the router writes six channels.
    EXPECT_EQ(kAllLayoutBits, rig.lastStatus);
    // With every output connected but no layout bits coming in, none may be set: the router passes
    // presence on and never makes it up.
    surroundGainMatrix(rig, 6, 6, 256, 0);
    EXPECT_EQ(0u, rig.lastStatus);
}

TEST(SurroundChannelRouter, SwapsLeftAndRightAlsoInPlace) {
    LibraryEffectRig<ChannelRouter> rig;
    rig.set(ChannelRouter::kOutL, option(2));
    rig.set(ChannelRouter::kOutR, option(1));
    GainMatrix swapped = identity(6);
    swapped[0] = {0, 1, 0, 0, 0, 0};
    swapped[1] = {1, 0, 0, 0, 0, 0};
    EXPECT_EQ(swapped, surroundGainMatrix(rig, 6, 6, 256));

    // A swap shows the order of reads and writes: if L were overwritten before R had read it, both
    // outputs would carry the same channel.
    LibraryEffectRig<ChannelRouter> inPlace;
    inPlace.set(ChannelRouter::kOutL, option(2));
    inPlace.set(ChannelRouter::kOutR, option(1));
    const StereoSignal in = StereoSignal::noise(512, 0.5f);
    const StereoSignal out = inPlace.run(in, 64, 5);
    EXPECT_EQ(in.left, out.right);
    EXPECT_EQ(in.right, out.left);
}

TEST(SurroundChannelRouter, AllOffGivesZerosAndClearsTheLayout) {
    LibraryEffectRig<ChannelRouter> rig;
    for (int k = 0; k < ChannelRouter::kNumParameters; ++k)
        rig.set(k, 0.0f);
    // kOutputSilent goes in together with the layout bits, so the zero status shows that both are
    // cleared when the router writes zeros itself.
    EXPECT_EQ(GainMatrix(6, std::vector<float>(6, 0.0f)),
              surroundGainMatrix(rig, 6, 6, 256, kAllLayoutBits | kOutputSilent));
    EXPECT_EQ(0u, rig.lastStatus);
}

// A stereo signal on a six-channel stream (no layout bits): only outputs fed by L or R, or by a
// channel the incoming word marks, count as carrying signal.
TEST(SurroundChannelRouter, LayoutFollowsWhatTheOutputsCarry) {
    struct Case {
        int output;
        int item;
        int source;
        uint64_t incoming;
        uint64_t expected;
    };
    // The output number serves both as parameter row and as channel index. In the fourth case C
    // feeds the LFE: the centre bit comes in, but only the LFE bit goes out, because the C output
    // is off. The last case shows that one rear output is enough for the pair's bit.
    const Case cases[] = {
        {ChannelRouter::kOutC, 1, kSurroundL, 0, kCentrePresent},
        {ChannelRouter::kOutLs, 3, kSurroundLs, 0, 0},
        {ChannelRouter::kOutLs, 3, kSurroundLs, kRearPairPresent, kRearPairPresent},
        {ChannelRouter::kOutLfe, 5, kSurroundC, kCentrePresent, kLfePresent},
        {ChannelRouter::kOutRs, 6, kSurroundLfe, kLfePresent, kRearPairPresent},
    };
    for (const Case& c : cases) {
        LibraryEffectRig<ChannelRouter> rig;
        for (int k = 0; k < ChannelRouter::kNumParameters; ++k)
            rig.set(k, 0.0f);
        rig.set(c.output, option(c.item));
        const ChannelSignal in = ChannelSignal::constantOn(6, 256, static_cast<size_t>(c.source), 0.25f);
        const ChannelSignal out = rig.runChannels(in, 6, 128, c.incoming);
        EXPECT_EQ(in[static_cast<size_t>(c.source)], out[static_cast<size_t>(c.output)]) << c.output;
        EXPECT_EQ(c.expected, rig.lastStatus) << c.output << " from " << c.item;
    }
}

TEST(SurroundChannelRouter, SilentInputLeavesTheOutputsAlone) {
    LibraryEffectRig<ChannelRouter> rig;
    // The 7.0 expected below marks buffers nobody wrote to; clearing them or copying the silent
    // input would leave zeros. The added kOutputSilent bit tells the reader of the status to
    // ignore their contents.
    const ChannelSignal out = rig.runChannels(ChannelSignal(6, 128), 6, 128, kInputSilent | kAllLayoutBits);
    for (size_t c = 0; c < 6; ++c)
        EXPECT_EQ(std::vector<float>(128, 7.0f), out[c]) << c;
    EXPECT_EQ(kInputSilent | kOutputSilent | kAllLayoutBits, rig.lastStatus);
}

// A call longer than the prepared block renders in slices: outputs that are off read silence
// throughout, never past the one block of zeros.
TEST(SurroundChannelRouter, LongCallsRenderInSlices) {
    // Prepared for 64 frames but called with 512, so each call takes eight slices.
    LibraryEffectRig<ChannelRouter> rig(44100.0f, 64);
    rig.set(ChannelRouter::kOutL, 0.0f);
    rig.set(ChannelRouter::kOutR, option(1));
    const ChannelSignal in = ChannelSignal::constantOn(6, 1024, kSurroundL, 0.5f);
    const ChannelSignal out = rig.runChannels(in, 6, 512);
    EXPECT_EQ(std::vector<float>(1024, 0.0f), out[kSurroundL]);
    EXPECT_EQ(in[kSurroundL], out[kSurroundR]);
}

// Streams of 2, 6 and 8 channels: inputs the stream lacks read as silence and count as absent,
// outputs it lacks are not written, channels 6 and 7 pass as they came.
TEST(SurroundChannelRouter, StreamsOfAnyChannelCount) {
    for (const size_t n : zorv::test::kSurroundStreamSizes) {
        LibraryEffectRig<ChannelRouter> rig;
        rig.set(ChannelRouter::kOutL, option(5)); // C
        rig.set(ChannelRouter::kOutR, option(2)); // R
        const GainMatrix m = surroundGainMatrix(rig, n, n, 256, kAllLayoutBits);
        for (size_t o = 0; o < n; ++o)
            for (size_t i = 0; i < n; ++i) {
                // Outputs 1 to 5 keep their own input, while output 0 loses its own and takes C.
                // With two channels there is no C column, so the whole row of output 0 must be
                // zero.
                float expected = o == i && o >= 1 && o < 6 ? 1.0f : 0.0f;
                if (o == 0 && i == kSurroundC)
                    expected = 1.0f;
                if (o >= 6)
                    expected = o == i ? 1.0f : 0.0f;
                EXPECT_EQ(expected, m[o][i]) << n << " channels: out " << o << " in " << i;
            }
        // All layout bits come in for each size, yet a stereo stream has none of those channels to
        // back them.
        EXPECT_EQ(n == 2 ? 0u : kAllLayoutBits, rig.lastStatus) << n;
    }
}

} // namespace ZORV_TEST_FILE
