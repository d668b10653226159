// The animated reverb on its own stream: the synced delay halved into its line, the delay and
// output levels, the output meter, the pitch section's modes and what it sends to the shifters,
// the compressor switched off, the rows that change with their sync switch (per instance), and
// calls at offsets into buffers larger than the block sounding as calls at offset 0.
#include "dsp/effects/multi/AnimatedReverb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/dsp/effects/reverbs/ReverbTestRig.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::reverbs::ReverbRig;
using R = AnimatedReverb;

namespace {

// The normalised value of option `index` of row `row`.
float optionOf(const R& reverb, int row, int index) {
    return reverb.getParameterInfo(row)->type->indexToNormalised(index);
}

// One block of silence, so that the block start evaluates the pitch section.
void silentBlock(ReverbRig<R>& rig, int frames = 64) {
    std::vector<float> left(static_cast<size_t>(frames), 0.0f), right = left;
    float* io[2] = {left.data(), right.data()};
    uint64_t status = 0;
    rig.effect.process(io, io, frames, &status, 0);
}

std::vector<float> animatedNoise(size_t n, unsigned seed) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        v[i] = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    }
    return v;
}

} // namespace

TEST(AnimatedReverbLevels, ASyncedEightFourAtThirtyBpmIsHalvedToFourSeconds) {
    ReverbRig<R> rig;
    rig.stream.setTempo(30.0);
    rig.effect.update(0x20, 0.0);
    rig.effect.setParameter(R::kDelaySync, 1.0f);
    rig.effect.setParameter(R::kDelayTime, 1.0f); // "8/4": 16 eighths, 8 beats, 16 s
    EXPECT_EQ(static_cast<int32_t>(44100.0f * 4.1f), rig.effect.getDelayLineLength());
    EXPECT_EQ(176400, rig.effect.getDelayTarget());
    rig.effect.setParameter(R::kDelaySync, 0.0f);
    rig.effect.setParameter(R::kDelayTime, 0.4f); // 27.6 ms
    EXPECT_NEAR(27.6 * 44.1, rig.effect.getDelayTarget(), 1.5);
}

TEST(AnimatedReverbLevels, DelayMixAndOutputGains) {
    ReverbRig<R> rig;
    struct Case {
        float mix, dry, wet;
    };
    for (const Case c : {Case{0.25f, 1.0f, 0.5f}, Case{0.5f, 1.0f, 1.0f}, Case{1.0f, 0.0f, 1.0f}}) {
        rig.effect.setParameter(R::kDelayMix, c.mix);
        EXPECT_FLOAT_EQ(c.dry, rig.effect.getDelayDry()) << c.mix;
        EXPECT_FLOAT_EQ(c.wet, rig.effect.getDelayWet()) << c.mix;
    }
    rig.effect.setParameter(R::kDelayOn, 0.0f);
    EXPECT_FLOAT_EQ(1.0f, rig.effect.getDelayDry());
    EXPECT_FLOAT_EQ(0.0f, rig.effect.getDelayWet());
    rig.effect.setParameter(R::kOutput, 0.5f);
    EXPECT_FLOAT_EQ(1.0f, rig.effect.getOutputGain());

    ReverbRig<R> silent(44100.0f, {{R::kOutput, 0.0f}});
    const auto [left, right] = silent.run(animatedNoise(8192, 7u));
    for (size_t i = 0; i < left.size(); ++i) {
        ASSERT_EQ(0.0f, left[i]) << i;
        ASSERT_EQ(0.0f, right[i]) << i;
    }
}

TEST(AnimatedReverbLevels, OutputMeterReadsFullScaleThenSixDecibelsLessPerRead) {
    // Only the dry input reaches the output: mix 0, the compressor off on the reverb path.
    ReverbRig<R> rig(44100.0f, {{R::kMix, 0.0f}, {R::kCompOn, 0.0f}, {R::kCompRouting, 1.0f}});
    std::vector<float> in(64, 0.0f);
    in[3] = 1.0f;
    rig.run(in);
    float expected = 1.0f;
    for (int read = 0; read < 4; ++read) {
        int64_t size = 0;
        const auto* value = static_cast<const float*>(rig.effect.getProperty(fourCharCode("omtl"), size));
        ASSERT_NE(nullptr, value);
        EXPECT_EQ(4, size);
        EXPECT_NEAR(expected, *value, 1e-4f) << read;
        expected -= 0.0602f;
    }
    int64_t size = 0;
    EXPECT_EQ(nullptr, rig.effect.getProperty(fourCharCode("imtl"), size));
}

// The compressor on the mix holds a loud input near one level (about 0.2); an onset after
// silence passes at its full drive and make-up until its detector catches up (a 0 dBFS saw peaks
// near +19 dBFS for a moment). Onsets at -20, -6 and 0 dBFS, after 0.2 s of silence, at two rates
// and blocks: the onset stays within its drive and make-up (ten times the input), the overshoot
// is over within 20 ms, and the steady level is where it was.
TEST(AnimatedReverbLevels, TheCompressorsOnsetPassesAtItsDriveThenSettles) {
    for (const auto& [rate, block] : {std::pair{44100.0f, 64}, std::pair{48000.0f, 512}}) {
        for (const float amplitude : {0.1f, 0.5f, 1.0f}) {
            ReverbRig<R> rig(rate, {}, block);
            const auto silence = static_cast<size_t>(0.2f * rate);
            std::vector<float> in(silence + static_cast<size_t>(0.3f * rate), 0.0f);
            for (size_t i = silence; i < in.size(); ++i)
                in[i] = amplitude * static_cast<float>(2.0 * std::fmod(110.0 * static_cast<double>(i) / rate, 1.0) - 1.0);
            std::vector<float> outL, outR;
            rig.render(in, in, outL, outR, block);
            const float onset = zorv::test::peakOf(outL, silence, silence + static_cast<size_t>(0.01f * rate));
            const float steady = zorv::test::peakOf(outL, in.size() - static_cast<size_t>(0.1f * rate));
            EXPECT_GT(steady, 0.15f) << rate << " " << amplitude;
            EXPECT_LT(steady, 0.3f) << rate << " " << amplitude;
            EXPECT_LE(onset, 10.0f * amplitude) << rate << " " << amplitude;
            const float settled = zorv::test::peakOf(outL, silence + static_cast<size_t>(0.02f * rate),
                                                     in.size() - static_cast<size_t>(0.1f * rate));
            EXPECT_LE(settled, 2.0f * steady) << rate << " " << amplitude;
        }
    }
}

TEST(AnimatedReverbPitch, OctHighAtTheDefaultDepth) {
    ReverbRig<R> rig;
    silentBlock(rig);
    EXPECT_FLOAT_EQ(0.7f, rig.effect.getPitchGain(0));
    EXPECT_FLOAT_EQ(0.3f, rig.effect.getPitchGain(1));
    EXPECT_FLOAT_EQ(0.0f, rig.effect.getPitchGain(2));
    EXPECT_NEAR(2720.0f, rig.effect.getVoiceLowPass(0), 0.01f);
    EXPECT_FLOAT_EQ(0.75f, rig.effect.getSentShift(0)); // +12
    EXPECT_FLOAT_EQ(0.75f, rig.effect.shifter(0).getParameter(PitchShifter::kShift));
    EXPECT_FLOAT_EQ(1.0f, rig.effect.getSentShift(1)); // +24
}

TEST(AnimatedReverbPitch, PitchOffLeavesIntervalModesDryAndDetuneAtSevenTenths) {
    struct Case {
        int mode;
        float dry, one, two;
    };
    for (const Case c : {Case{0, 1.0f, 0.0f, 0.0f}, Case{6, 1.0f, 0.0f, 0.0f}, Case{R::kDetune, 0.0f, 0.7f, 0.7f}}) {
        ReverbRig<R> rig;
        rig.effect.setParameter(R::kPitchOn, 0.0f);
        rig.effect.setParameter(R::kPitchMode, optionOf(rig.effect, R::kPitchMode, c.mode));
        silentBlock(rig);
        EXPECT_FLOAT_EQ(0.0f, rig.effect.getPitchDepth()) << c.mode;
        EXPECT_FLOAT_EQ(c.dry, rig.effect.getPitchGain(0)) << c.mode;
        EXPECT_FLOAT_EQ(c.one, rig.effect.getPitchGain(1)) << c.mode;
        EXPECT_FLOAT_EQ(c.two, rig.effect.getPitchGain(2)) << c.mode;
    }
}

TEST(AnimatedReverbPitch, TheAlgorithmPicksTheShiftersReverbModeOrTheirOwn) {
    for (int algorithm = 0; algorithm < 6; ++algorithm) {
        ReverbRig<R> rig;
        rig.effect.setParameter(R::kPitchAlgo, optionOf(rig.effect, R::kPitchAlgo, algorithm));
        silentBlock(rig);
        for (int v = 0; v < 2; ++v) {
            if (algorithm == 0) {
                EXPECT_EQ(PitchShifter::kReverb, rig.effect.shifter(v).appliedMode());
            } else {
                EXPECT_FLOAT_EQ(0.25f * static_cast<float>(algorithm - 1),
                                rig.effect.shifter(v).getParameter(PitchShifter::kMode));
                EXPECT_EQ(algorithm - 1, rig.effect.shifter(v).appliedMode()) << algorithm;
            }
        }
    }
}

TEST(AnimatedReverbPitch, AShiftChangeUnderAFiftiethOfASemitoneIsNotSent) {
    ReverbRig<R> rig;
    rig.effect.setParameter(R::kPitchMode, optionOf(rig.effect, R::kPitchMode, R::kDetune));
    rig.effect.setParameter(R::kPitchDepth, 0.5f); // ±0.25 semitone
    silentBlock(rig);
    const float sent = rig.effect.getSentShift(1);
    EXPECT_FLOAT_EQ(0.25f / 48.0f + 0.5f, sent);
    rig.effect.setParameter(R::kPitchDepth, 0.55f); // ±0.275: 0.025 semitone more
    silentBlock(rig);
    EXPECT_EQ(sent, rig.effect.getSentShift(1));
    EXPECT_EQ(sent, rig.effect.shifter(1).getParameter(PitchShifter::kShift));
    rig.effect.setParameter(R::kPitchDepth, 0.7f); // ±0.35
    silentBlock(rig);
    EXPECT_FLOAT_EQ(0.35f / 48.0f + 0.5f, rig.effect.getSentShift(1));
    EXPECT_FLOAT_EQ(-0.35f / 48.0f + 0.5f, rig.effect.shifter(0).getParameter(PitchShifter::kShift));
}

TEST(AnimatedReverbLevels, CompOnOffLeavesDriveTrimAndMakeupAtOne) {
    for (int routing = 0; routing < 3; ++routing) {
        ReverbRig<R> rig;
        rig.effect.setParameter(R::kCompRouting, optionOf(rig.effect, R::kCompRouting, routing));
        EXPECT_GT(rig.effect.getCompDrive(), 1.0f) << routing; // depth 60 % while on
        rig.effect.setParameter(R::kCompOn, 0.0f);
        EXPECT_EQ(1.0f, rig.effect.getCompDrive()) << routing;
        EXPECT_EQ(1.0f, rig.effect.getCompTrim()) << routing;
        EXPECT_EQ(1.0f, rig.effect.getCompMakeup()) << routing;
    }
}

TEST(AnimatedReverbRows, SyncedRowsAreAnsweredPerInstance) {
    ReverbRig<R> synced, free;
    const xrParameterEntry* shared = free.effect.getParameterInfo(R::kDelayTime);
    for (const int row : {R::kDelaySync, R::kAniSync, R::kLFOSync})
        synced.effect.setParameter(row, 1.0f);
    char text[72];
    struct Case {
        int row;
        float value;
        const char* syncedText;
        const char* freeText;
    };
    for (const Case c : {Case{R::kDelayTime, 0.4f, "8D ", "27.6 ms"}, Case{R::kAniRate, 1.0f, "1/32 ", "20.0 Hz"},
                         Case{R::kLFORate, 0.11f, "2 Bars ", "0.1 Hz"}}) {
        synced.effect.getParameterInfo(c.row)->type->valueWithUnit(text, sizeof text, c.value);
        EXPECT_STREQ(c.syncedText, text) << c.row;
        free.effect.getParameterInfo(c.row)->type->valueWithUnit(text, sizeof text, c.value);
        EXPECT_STREQ(c.freeText, text) << c.row;
        EXPECT_TRUE(free.effect.isDependentParameter(c.row));
    }
    EXPECT_EQ(shared, free.effect.getParameterInfo(R::kDelayTime)); // the shared table is unchanged
    EXPECT_FALSE(free.effect.isDependentParameter(R::kDelaySync));
}

// The buffers of one block serve calls at any offset: rendering 64-frame calls at offsets into
// 512-frame buffers sounds as the same calls at offset 0 in buffers of their own.
TEST(AnimatedReverbBlocks, CallsAtAnOffsetSoundAsCallsAtOffsetZero) {
    ReverbRig<R> atOffset(44100.0f, {{R::kDelayRouting, 0.0f}}), atZero(44100.0f, {{R::kDelayRouting, 0.0f}});
    const std::vector<float> inL = animatedNoise(4096, 3u), inR = animatedNoise(4096, 5u);
    std::vector<float> outA, outB;
    for (size_t host = 0; host < inL.size(); host += 512) {
        std::vector<float> l(inL.begin() + static_cast<std::ptrdiff_t>(host),
                             inL.begin() + static_cast<std::ptrdiff_t>(host + 512));
        std::vector<float> r(inR.begin() + static_cast<std::ptrdiff_t>(host),
                             inR.begin() + static_cast<std::ptrdiff_t>(host + 512));
        std::vector<float> l0 = l, r0 = r;
        for (int slice = 0; slice < 512; slice += 64) {
            float* io[2] = {l.data(), r.data()};
            uint64_t status = 0;
            atOffset.effect.process(io, io, 64, &status, slice);
            float* io0[2] = {l0.data() + slice, r0.data() + slice};
            status = 0;
            atZero.effect.process(io0, io0, 64, &status, 0);
        }
        outA.insert(outA.end(), l.begin(), l.end());
        outB.insert(outB.end(), l0.begin(), l0.end());
    }
    float energy = 0.0f;
    for (size_t i = 0; i < outA.size(); ++i) {
        ASSERT_EQ(outA[i], outB[i]) << i;
        ASSERT_TRUE(std::isfinite(outA[i]));
        energy += outA[i] * outA[i];
    }
    EXPECT_GT(energy, 1.0f);
}

// A call longer than the stream block (whose size the buffers have) is taken in pieces of it.
TEST(AnimatedReverbBlocks, ACallLongerThanTheBlockSoundsAsCallsOfOneBlock) {
    ReverbRig<R> whole, pieces;
    std::vector<float> l = animatedNoise(512, 11u), r = animatedNoise(512, 13u);
    std::vector<float> l0 = l, r0 = r;
    float* io[2] = {l.data(), r.data()};
    uint64_t status = 0;
    whole.effect.process(io, io, 512, &status, 0);
    for (int at = 0; at < 512; at += 64) {
        float* io0[2] = {l0.data(), r0.data()};
        status = 0;
        pieces.effect.process(io0, io0, 64, &status, at);
    }
    for (size_t i = 0; i < l.size(); ++i) {
        ASSERT_EQ(l0[i], l[i]) << i;
        ASSERT_EQ(r0[i], r[i]) << i;
    }
}

TEST(AnimatedReverbBlocks, PreparingWithAnUnchangedStreamOrWithoutOneAllocatesNothing) {
    ReverbRig<R> rig;
    rig.run(animatedNoise(1024, 9u));
    std::vector<float> left(256, 0.2f), right(256, -0.2f);
    zorv::test::ScopedAllocationCounter counter;
    rig.effect.prepare(&rig.stream);
    rig.effect.prepare(nullptr);
    rig.effect.shifter(0).prepare(nullptr);
    rig.effect.shifter(1).prepare(nullptr);
    rig.effect.compressor().prepare(nullptr);
    float* io[2] = {left.data(), right.data()};
    uint64_t status = 0;
    rig.effect.process(io, io, 64, &status, 192);
    EXPECT_EQ(0u, counter.count());
}

} // namespace ZORV_TEST_FILE

namespace ZORV_TEST_FILE {

// Below about 26 kHz the default 20 kHz low-pass lies past half the rate: it keeps its corner
// below it, so the output stays finite (it rose to infinity at 16, 22.05 and 24 kHz).
TEST(AnimatedReverbBlocks, DefaultsStayFiniteAtLowRates) {
    for (const float rate : {16000.0f, 22050.0f, 24000.0f}) {
        zorv::test::LibraryEffectRig<R> rig(rate, 256);
        const zorv::test::StereoSignal in = zorv::test::StereoSignal::noise(static_cast<size_t>(0.5f * rate), 0.5f);
        const zorv::test::StereoSignal out = rig.run(in, 256);
        float peak = 0.0f;
        for (size_t i = 0; i < out.frames(); ++i)
            peak = std::max({peak, std::fabs(out.left[i]), std::fabs(out.right[i])});
        EXPECT_TRUE(std::isfinite(peak)) << rate;
        EXPECT_LT(peak, 8.0f) << rate;
    }
}

} // namespace ZORV_TEST_FILE
