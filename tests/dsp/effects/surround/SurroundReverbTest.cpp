/*
 * Drives the surround reverb through the library rig and checks its parameter texts, gains, decay
 * and channel handling on rendered audio. Most cases build a rig, set parameters, render an
 * impulse or a constant, and then compare energies, tail lengths or samples per channel.
 * Comparative tests give each render its own rig, so no tail from one run leaks into the next. The
 * last case constructs the effect directly and processes without calling prepare.
 */
#include "dsp/effects/surround/SurroundReverb.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "dsp/core/base/Q6TailProtocol.h"
#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::ChannelSignal;
using zorv::test::LibraryEffectRig;

namespace {

// Status bits handed in with a render to mark the rear and centre channels as carrying signal;
// stereo renders pass 0 instead.
constexpr uint64_t kSurroundSource = SurroundReverb::kRearPresent | SurroundReverb::kCentrePresent;

// An impulse of 0.5 on stream channel `c` of a `count`-channel signal.
ChannelSignal impulseOn(size_t count, size_t frames, size_t c) {
    ChannelSignal s(count, frames);
    s[c][0] = 0.5f;
    return s;
}

// Sums squares over [from, to), with `to` cut to the signal's length. The sum is kept in double
// because some checks compare energies a factor of 1e-9 apart.
double energy(const std::vector<float>& x, size_t from, size_t to) {
    double e = 0.0;
    for (size_t i = from; i < std::min(to, x.size()); ++i)
        e += static_cast<double>(x[i]) * x[i];
    return e;
}

std::string text(xrDSP& dsp, int64_t row, float x) {
    char buffer[72] = {};
    dsp.getParameterInfo(row)->type->valueWithUnit(buffer, sizeof buffer, x);
    return buffer;
}

// Frames after which the output of channel 0 stays below `level` (the tail's length).
size_t tailLength(const std::vector<float>& x, float level) {
    // Stays 0 both when nothing reaches `level` and when only frame 0 does, so a silent output
    // counts as the shortest tail.
    size_t last = 0;
    for (size_t i = 0; i < x.size(); ++i)
        if (std::fabs(x[i]) >= level)
            last = i;
    return last;
}

} // namespace

TEST(SurroundReverbTest, TableAndTexts) {
    LibraryEffectRig<SurroundReverb> rig;
    EXPECT_EQ(8, rig.effect.getCount(0));
    EXPECT_EQ(17, rig.effect.getCount(1));
    // Rows are addressed by position, so pinning ids at rows 3 and 16 shows when the table's order
    // shifts.
    EXPECT_STREQ("RTimeMain", rig.effect.getParameterInfo(3)->id);
    EXPECT_STREQ("OutWidth", rig.effect.getParameterInfo(16)->id);
    EXPECT_EQ("1.9 s", text(rig.effect, SurroundReverb::kTime, 0.5f));
    // Past 0.99 the time reads as endless.
    EXPECT_EQ("+inf s", text(rig.effect, SurroundReverb::kTime, 0.995f));
    char room[72] = {};
    rig.effect.getParameterInfo(SurroundReverb::kERType)->type->valueText(room, sizeof room, 1.0f);
    EXPECT_STREQ("Small Church", room);
    EXPECT_EQ("250 ms", text(rig.effect, SurroundReverb::kPreDelay, 1.0f));
}

TEST(SurroundReverbTest, MixGains) {
    LibraryEffectRig<SurroundReverb> rig;
    // At the default mix dry and wet are equal; their squares sum to about 0.998, so the power of
    // the two together stays near one.
    EXPECT_FLOAT_EQ(0.70625f, rig.effect.getDryGain());
    EXPECT_FLOAT_EQ(0.70625f, rig.effect.getWetGain());
    rig.set(SurroundReverb::kMix, 0.0f);
    rig.prepare();
    // Mix 0 is the dry signal (the wet gain c(1) is 3e-8), the LFE passes as it came.
    const ChannelSignal in = ChannelSignal::constantOn(6, 2048, 4, 0.25f);
    const ChannelSignal out = rig.runChannels(in, 6, 256, kSurroundSource);
    for (size_t c = 0; c < 5; ++c)
        for (size_t i = 0; i < 2048; ++i)
            ASSERT_NEAR(in[c][i], out[c][i], 1e-7f) << c << " at " << i;
    // The LFE is compared exactly, while the five main channels get a tolerance for the tiny wet
    // share.
    EXPECT_EQ(in[5], out[5]);
}

TEST(SurroundReverbTest, InputWidthWeights) {
    struct Case {
        float x, own, neighbour, common;
    };
    // The points are both ends, the centre and the middle of the lower half. At 0.25 each weight
    // lies halfway between its neighbours: own between 0 and 1 gives 0.5, common between 0.2 and 0
    // gives 0.1.
    for (const Case c : {Case{0.0f, 0.0f, 0.0f, 0.2f}, Case{0.25f, 0.5f, 0.0f, 0.1f}, Case{0.5f, 1.0f, 0.0f, 0.0f},
                         Case{1.0f, 0.0f, 0.5f, 0.0f}}) {
        const SurroundReverb::InputWidth w = SurroundReverb::inputWidth(c.x);
        EXPECT_FLOAT_EQ(c.own, w.own) << c.x;
        EXPECT_FLOAT_EQ(c.neighbour, w.neighbour) << c.x;
        EXPECT_FLOAT_EQ(c.common, w.common) << c.x;
    }
}

// ER/Tail Mix 0 % leaves only the reflections (over within about 150 ms), 100 % only the tank;
// room "Off" removes the reflections whatever the mix.
TEST(SurroundReverbTest, ERTailMixAndRoomOff) {
    const auto wetOnly = [](float erMix, float room) {
        LibraryEffectRig<SurroundReverb> rig(44100.0f, 512);
        rig.set(SurroundReverb::kMix, 1.0f);
        rig.set(SurroundReverb::kERGain, erMix);
        rig.set(SurroundReverb::kERType, room);
        rig.prepare();
        return rig.runChannels(impulseOn(6, 22050, 0), 6, 512, kSurroundSource);
    };
    // A room value of 0 is "Off", so the reflections need a value above it to be heard at all.
    const float booth = 1.0f / 15.0f;
    const ChannelSignal reflections = wetOnly(0.0f, booth);
    const ChannelSignal tank = wetOnly(1.0f, booth);
    EXPECT_GT(energy(reflections[0], 0, 6615), 1e-4);
    // 6615 frames are 150 ms and 8820 are 200 ms at 44.1 kHz. What remains after 200 ms must lie
    // 90 dB below the reflections' energy.
    EXPECT_LT(energy(reflections[0], 8820, 22050), 1e-9 * energy(reflections[0], 0, 6615));
    EXPECT_GT(energy(tank[0], 8820, 22050), 1e-4);

    for (const float erMix : {0.0f, 0.5f}) {
        const ChannelSignal off = wetOnly(erMix, 0.0f);
        const ChannelSignal withTank = wetOnly(1.0f, 0.0f);
        for (size_t c = 0; c < 5; ++c) {
            // Off: only the tank's share is heard, the reflections are gone.
            const double ratio = erMix == 0.0f ? 0.0 : 0.70625 * 0.70625;
            // At a mix of 0.5 the tank's amplitude is scaled by 0.70625, so its energy falls to
            // about 0.499 of the full tank. The fixed 1e-6 leaves room for rounding where the
            // expected energy is 0.
            EXPECT_NEAR(ratio * energy(withTank[c], 0, 22050), energy(off[c], 0, 22050),
                        1e-6 + 1e-3 * energy(withTank[c], 0, 22050))
                << erMix << " channel " << c;
        }
    }
}

TEST(SurroundReverbTest, TheTailLengthensWithRevTimeAndDiesAwayBelowInfinity) {
    const auto response = [](float revTime, size_t frames) {
        LibraryEffectRig<SurroundReverb> rig(44100.0f, 512);
        rig.set(SurroundReverb::kTime, revTime);
        rig.set(SurroundReverb::kMix, 1.0f);
        rig.prepare();
        return rig.runChannels(impulseOn(6, frames, 0), 6, 512, kSurroundSource)[0];
    };
    // The threshold 1e-3 is −60 dBFS. Each render lasts 2 s, so a measured length cannot exceed
    // 88199, and the middle tail has to end before that for the second comparison to hold.
    const size_t short_ = tailLength(response(0.3f, 88200), 1e-3f);
    const size_t middle = tailLength(response(0.5f, 88200), 1e-3f);
    const size_t long_ = tailLength(response(0.8f, 88200), 1e-3f);
    EXPECT_LT(short_, middle);
    EXPECT_LT(middle, long_);
    // At the default the tail falls under −90 dBFS within 10 s.
    const std::vector<float> ten = response(0.5f, 441000);
    EXPECT_LT(zorv::test::peakOf(ten, 436000), std::pow(10.0f, -90.0f / 20.0f));
}

TEST(SurroundReverbTest, Q6zzLimitsTheDecayWhileTheValueStays) {
    LibraryEffectRig<SurroundReverb> rig;
    rig.set(SurroundReverb::kTime, 1.0f);
    rig.set(SurroundReverb::kTimeLow, 1.0f);
    EXPECT_FLOAT_EQ(0.7f, rig.effect.getTank().decayGain());
    EXPECT_TRUE(rig.effect.setProperty(static_cast<uint64_t>(fourCharCode("Q6zz")), nullptr, 0));
    // The limit takes the tank's decay gain from 0.7 to 0.49 and its low decay gain to 0, even
    // though both time parameters are at their maximum.
    EXPECT_FLOAT_EQ(0.49f, rig.effect.getTank().decayGain());
    EXPECT_FLOAT_EQ(0.0f, rig.effect.getTank().lowDecayGain());
    // The parameter still reads 1, so the limit acts on the tank's gains and not on the stored
    // value.
    EXPECT_EQ(1.0f, rig.effect.getParameter(SurroundReverb::kTime));
    EXPECT_FALSE(rig.effect.setProperty(static_cast<uint64_t>(fourCharCode("Q6zy")), nullptr, 0));
}

// Inputs the stream lacks read as silence, outputs it lacks are never written, the LFE and
// channels 6 and 7 pass as they came, and only carried channels are flagged.
TEST(SurroundReverbTest, TwoSixAndEightChannelStreams) {
    for (const size_t count : {size_t{2}, size_t{6}, size_t{8}}) {
        LibraryEffectRig<SurroundReverb> rig(44100.0f, 256);
        ChannelSignal in(count, 4096);
        for (size_t c = 0; c < count; ++c)
            in[c][0] = 0.5f;
        const ChannelSignal out = rig.runChannels(in, count, 256, count > 2 ? kSurroundSource : 0);
        // Counting starts at frame 1 to leave out the dry impulse at frame 0; what is left must
        // come from the reverb.
        for (size_t c = 0; c < std::min<size_t>(count, 5); ++c)
            EXPECT_GT(energy(out[c], 1, 4096), 1e-6) << count << " channel " << c;
        for (size_t c = 5; c < count; ++c)
            EXPECT_EQ(in[c], out[c]) << count << " channel " << c;
        // Masked to the rear and centre bits, so other status flags do not affect the comparison.
        EXPECT_EQ(count > 2 ? kSurroundSource : 0, rig.lastStatus & kSurroundSource) << count;
    }
}

// A call longer than the prepared block renders as calls of that block, never as silence.
TEST(SurroundReverbTest, LongCallsAreSlicedNotSilenced) {
    // Both rigs are prepared for 64 frames. The first gets calls of 512, which is eight such
    // blocks, and the results must match sample for sample.
    LibraryEffectRig<SurroundReverb> sliced(44100.0f, 64), blocks(44100.0f, 64);
    const ChannelSignal in = ChannelSignal::constantOn(6, 4096, 0, 0.25f);
    const ChannelSignal a = sliced.runChannels(in, 6, 512, kSurroundSource);
    const ChannelSignal b = blocks.runChannels(in, 6, 64, kSurroundSource);
    for (size_t c = 0; c < 5; ++c)
        EXPECT_EQ(b[c], a[c]) << c;
    // Channel 1 has no input, so its energy is reverb alone. Without this check two silent renders
    // would also count as equal.
    EXPECT_GT(energy(a[1], 2048, 4096), 1e-3);
}

} // namespace ZORV_TEST_FILE

namespace ZORV_TEST_FILE {

// Before prepare the reverb has no buffers: the main outputs are silent, nothing is overrun.
TEST(SurroundReverbTest, NeverPreparedWritesSilence) {
    xrStreamInfo stream;
    stream.numInputs = stream.numOutputs = 6;
    SurroundReverb reverb(nullptr, &stream);
    // All channels are then filled with 0.5, so a zero in the main outputs can only have been
    // written by process.
    ChannelSignal io = ChannelSignal::constantOn(6, 64, 0, 0.5f);
    for (auto& channel : io.channels)
        std::fill(channel.begin(), channel.end(), 0.5f);
    std::vector<float*> pointers;
    for (auto& channel : io.channels)
        pointers.push_back(channel.data());
    uint64_t status = 0;
    // Inputs and outputs are the same buffers here, so the call works in place.
    reverb.process(pointers.data(), pointers.data(), 64, &status, 0);
    for (size_t c = 0; c < 5; ++c)
        EXPECT_EQ(0.0f, zorv::test::peakOf(io[c])) << c;
    // The LFE passes through even when the reverb has no buffers.
    EXPECT_EQ(0.5f, io[5][10]);
}

} // namespace ZORV_TEST_FILE
