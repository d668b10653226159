// The drum grain-noise layer: band cross-fade at the top band, mono mode, the falling adaptive
// gain, counted and free-running grains, option 5, the 8-sample coefficient period, runs of
// any length against sample-by-sample rendering, missing recordings, and finite
// allocation-free output at corner settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/core/base/Q6Random.h"
#include "dsp/instruments/drumsynth/drum/NoiseGenerator.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using namespace Vantor::Q6Z::Drum;
// The generator is given the sample period, not the rate.
constexpr float kNoiseInvRate = 1.0f / 44100.0f;
constexpr int32_t kNoiseFrames = 2048;

// Twelve stereo bands: either constant (band k holds 1000 (k + 1), right channel negated) or
// noise from NoiseLcg16 scaled down by band, as the instrument's recordings would be.
struct NoiseBandSet {
    explicit NoiseBandSet(bool constant) {
        // The fixed seed makes each run repeatable. One generator serves all bands in turn, so
        // they hold different noise.
        Vantor::Q6Z::NoiseLcg16 lcg(77);
        for (int b = 0; b < kNoiseBands; ++b) {
            // Left and right samples are interleaved, so a band needs two values per frame.
            data[static_cast<size_t>(b)].resize(2 * kNoiseFrames);
            for (int i = 0; i < 2 * kNoiseFrames; ++i) {
                // Even indices are left and odd ones right. The top constant band holds ±12000,
                // well inside the 16-bit range; the noise has a peak of 32767 for the first band
                // and a twelfth of that for the last.
                const float value = constant ? 1000.0f * static_cast<float>(b + 1) * (i % 2 == 0 ? 1.0f : -1.0f)
                                             : lcg.nextBipolar() * 32767.0f / static_cast<float>(b + 1);
                data[static_cast<size_t>(b)][static_cast<size_t>(i)] = static_cast<int16_t>(value);
            }
            // The address is taken only after resize, which is what allocates the buffer.
            pointers[static_cast<size_t>(b)] = data[static_cast<size_t>(b)].data();
        }
    }
    std::array<std::vector<int16_t>, kNoiseBands> data;
    std::array<const int16_t*, kNoiseBands> pointers{};
};

// A plain starting point with free-running grains. It is returned by value, so a test can change
// its own copy without touching the others.
NoiseBlock noiseBlock() {
    NoiseBlock b;
    b.level = 0.5f;
    b.bandpassOption = 5;
    b.bandWidth = 0.0f; // option 5 with mix 0: the filter passes its input
    b.grainMode = 2;
    b.grainSmoothing = 1.0f;
    b.grainDecay = 1.0f;
    b.grainSpeed = 30.0f;
    b.spikeRaw = 0.0f;
    return b;
}

} // namespace

TEST(NoiseGenerator, MorphOneReadsTheTopBandAgainstItself) {
    const NoiseBandSet set(true);
    // Returns the fourth output pair together with sourceMode, stored as a float so that all three
    // fit in one array.
    auto firstOutputs = [&](float base, float depth) {
        NoiseBlock b = noiseBlock();
        b.morphBase = base;
        b.morphEnvelopeDepth = depth;
        NoiseGenerator g;
        g.start(kNoiseInvRate, set.pointers.data(), kNoiseFrames, true, b);
        float l = 0.0f;
        float r = 0.0f;
        bool finished = false;
        for (int n = 0; n < 4; ++n)
            g.process(l, r, finished);
        return std::array<float, 3>{l, r, static_cast<float>(g.sourceMode)};
    };
    // A non-zero morph depth keeps the cross-fade running although the base is already at the top.
    // There is no band above the last, so both sides of the fade have to read band 11 and give the
    // same result as reading it alone.
    const auto crossFaded = firstOutputs(1.0f, 0.5f);
    const auto lastOnly = firstOutputs(1.0f, 0.0f);
    EXPECT_EQ(crossFaded[2], 0.0f);
    EXPECT_EQ(lastOnly[2], 2.0f);
    EXPECT_NEAR(crossFaded[0], lastOnly[0], 1e-6f * std::fabs(lastOnly[0]));
    EXPECT_NEAR(crossFaded[1], lastOnly[1], 1e-6f * std::fabs(lastOnly[1]));
    // Eleven steps separate the twelve bands, so 10/11 is band 10. The small addition keeps
    // rounding from landing just below it. The constant bands hold 11000 and 12000, which gives
    // the expected ratio of 12/11.
    const auto band10 = firstOutputs(10.0f / 11.0f + 1e-6f, 0.0f);
    EXPECT_NEAR(crossFaded[0] / band10[0], 12.0f / 11.0f, 0.01f);
}

TEST(NoiseGenerator, WidthZeroRunsMonoWithMonoFilters) {
    // The noise differs between left and right, so equal outputs can only come from mono
    // processing.
    const NoiseBandSet set(false);
    NoiseBlock b = noiseBlock();
    b.width = 0.0f;
    b.bandpassOption = 0;
    b.resonance = 0.5f;
    NoiseGenerator g;
    g.start(kNoiseInvRate, set.pointers.data(), kNoiseFrames, true, b);
    EXPECT_EQ(g.sourceMode, 1);
    for (const DrumLadderFilter& f : g.filter)
        EXPECT_TRUE(f.mono);
    bool finished = false;
    for (int n = 0; n < 2000; ++n) {
        float l = 0.0f;
        float r = 0.0f;
        g.process(l, r, finished);
        ASSERT_EQ(l, r) << n;
    }
}

TEST(NoiseGenerator, AdaptiveGainStartsFromTheAntiBoostAndNeverRises) {
    const NoiseBandSet set(false);
    // 600 gives the gain a long way to fall; 1 checks that it doesn't climb even when it starts
    // low.
    for (float start : {600.0f, 1.0f}) {
        NoiseBlock b = noiseBlock();
        b.antiBoostStart = start;
        NoiseGenerator g;
        g.start(kNoiseInvRate, set.pointers.data(), kNoiseFrames, true, b);
        EXPECT_EQ(g.gain, start);
        float previous = g.gain;
        bool finished = false;
        for (int n = 0; n < 20000; ++n) {
            float l = 0.0f;
            float r = 0.0f;
            g.process(l, r, finished);
            ASSERT_LE(g.gain, previous) << n;
            // Once the gain has done its work the signal stays within 1, so outputGain times spike
            // bounds the output. The factor 1.0001 allows for rounding.
            ASSERT_LE(std::max(std::fabs(l), std::fabs(r)), g.outputGain * g.spike * 1.0001f) << n;
            previous = g.gain;
        }
        // Within 20000 samples, about 0.45 seconds, a start of 600 must lose at least nine tenths
        // of its value.
        if (start > 1.0f) {
            EXPECT_LT(g.gain, 60.0f);
        }
    }
}

TEST(NoiseGenerator, CountedGrainsStopAndFreeRunningGrainsRetrigger) {
    const NoiseBandSet set(false);
    struct GrainCase {
        int mode;
        int count;
        bool retriggers;
    };
    // Mode 0 counts its grains: a count of 1 never retriggers, and a count of 4 does so three
    // times. The other two modes go on without regard to the count of 1.
    for (const GrainCase& c :
         {GrainCase{0, 1, false}, GrainCase{1, 1, true}, GrainCase{2, 1, true}, GrainCase{0, 4, true}}) {
        NoiseBlock b = noiseBlock();
        b.grainMode = c.mode;
        b.grainCount = c.count;
        b.grainDecay = 0.6f;
        NoiseGenerator g;
        g.start(kNoiseInvRate, set.pointers.data(), kNoiseFrames, true, b);
        int starts = 0;
        bool finished = false;
        bool everFinished = false;
        for (int n = 0; n < 88200; ++n) {
            const float before = g.grains.level;
            float l = 0.0f;
            float r = 0.0f;
            g.process(l, r, finished);
            everFinished = everFinished || finished;
            // A new grain shows as the level jumping back to 1 from below. The first grain is set
            // up by start and isn't seen here, which is why four grains give three starts.
            if (g.grains.level == 1.0f && before < 1.0f)
                ++starts;
        }
        if (c.retriggers) {
            EXPECT_GT(starts, 0) << c.mode;
        } else {
            EXPECT_EQ(starts, 0) << c.mode;
            EXPECT_EQ(g.grains.rate, 0.0f);
        }
        if (c.mode == 0 && c.count == 4) {
            EXPECT_EQ(starts, 3);
            EXPECT_TRUE(everFinished);
            // The filter envelopes are released by the last counted grain, so the flag must be set
            // by the time the layer has finished.
            EXPECT_TRUE(g.advanceEnvelope);
        }
        if (c.mode != 0) {
            EXPECT_GT(starts, 30) << c.mode;
        }
    }
}

TEST(NoiseGenerator, OptionFiveRunsFilterOneAloneAndCoefficientsMoveEveryEightSamples) {
    const NoiseBandSet set(false);
    NoiseBlock b = noiseBlock();
    b.bandWidth = 0.7f;
    b.resonance = 0.4f;
    // The filter envelope must have depth here, or the cut-off would stand still and there would
    // be no coefficient changes to time.
    b.envelopeDepth = 3.5f;
    b.envelopeDecay = 0.1f;
    NoiseGenerator g;
    g.start(kNoiseInvRate, set.pointers.data(), kNoiseFrames, true, b);
    EXPECT_EQ(g.filter[0].tap, 4);
    EXPECT_EQ(g.filter[0].mix, 0.7f);
    bool finished = false;
    int changes = 0;
    float previous = g.filter[0].g;
    for (int n = 0; n < 800; ++n) {
        float l = 0.0f;
        float r = 0.0f;
        g.process(l, r, finished);
        // Coefficients may move only on the first sample of a tick. 800 samples hold 100 ticks,
        // and more than half of them must bring a change.
        if (g.filter[0].g != previous) {
            ASSERT_EQ(n % 8, 0) << n;
            ++changes;
        }
        previous = g.filter[0].g;
    }
    EXPECT_GT(changes, 50);
    // Values still at 0 after 800 samples show that the other two filters were neither given
    // coefficients nor run.
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(g.filter[i].g, 0.0f);
        EXPECT_EQ(g.filter[i].stage[3][0], 0.0f);
    }
}

// Runs that start and end anywhere in the 8-sample tick give the samples a sample-by-sample pass
// gives, bit for bit, with every filter arrangement, stereo and mono, counted grains (whose last
// grain lets the filter envelopes move mid-tick) and free-running ones.
TEST(NoiseGenerator, RunsOfAnyLengthMatchSampleBySampleRendering) {
    const NoiseBandSet set(false);
    for (int option = 0; option < 6; ++option) {
        for (const bool mono : {false, true}) {
            // Mode 0 covers the counted grains and mode 2 the free-running ones; with six options
            // and two widths this makes 24 combinations.
            for (const int grainMode : {0, 2}) {
                SCOPED_TRACE(testing::Message() << "option " << option << " mono " << mono << " grains " << grainMode);
                NoiseBlock b = noiseBlock();
                b.bandpassOption = option;
                b.width = mono ? 0.0f : 0.7f;
                b.bandWidth = 0.6f;
                b.resonance = 0.8f;
                b.envelopeDepth = 2.5f;
                b.envelopeDecay = 0.3f;
                b.grainMode = grainMode;
                b.grainCount = 3;
                b.countStep = 0.2f;
                b.grainSpeed = 200.0f;
                b.grainDecay = 0.4f;
                b.grainSmoothing = 0.5f;
                b.morphEnvelopeDepth = 0.5f;
                b.morphDecay = 0.999f;
                b.antiBoostStart = 40.0f;
                b.spikeStart = 4.0f;
                b.spikeGlide = 0.01f;
                NoiseGenerator bySample;
                NoiseGenerator inRuns;
                // Both generators start from the same block and recordings, so any difference
                // comes from how the samples are requested.
                bySample.start(kNoiseInvRate, set.pointers.data(), kNoiseFrames, true, b);
                inRuns.start(kNoiseInvRate, set.pointers.data(), kNoiseFrames, true, b);
                std::vector<float> expectedL, expectedR, l(4000), r(4000);
                bool expectedEnd = false;
                for (int n = 0; n < 4000; ++n) {
                    float a = 0.0f;
                    float c = 0.0f;
                    bool finished = false;
                    bySample.process(a, c, finished);
                    expectedL.push_back(a);
                    expectedR.push_back(c);
                    expectedEnd = expectedEnd || finished;
                }
                // The lengths add up to 201, which is one more than a multiple of 8, so each round
                // of the list starts one sample later within the tick and the cuts reach new
                // places.
                const int runs[] = {1, 3, 8, 13, 64, 5, 100, 7};
                bool end = false;
                for (int done = 0, k = 0; done < 4000; ++k) {
                    // The last run is cut short so that exactly 4000 samples are written and the
                    // buffers aren't overrun.
                    const int n = std::min(runs[k % 8], 4000 - done);
                    bool finished = false;
                    inRuns.render(l.data() + done, r.data() + done, n, finished);
                    // The end flag is gathered over all calls, since the two generators are asked
                    // in pieces of different length and only the overall result can be compared.
                    end = end || finished;
                    done += n;
                }
                EXPECT_EQ(l, expectedL);
                EXPECT_EQ(r, expectedR);
                EXPECT_EQ(end, expectedEnd);
                // The filter envelope can differ without yet being heard, so it is compared as
                // well.
                EXPECT_EQ(inRuns.filter[0].envelope, bySample.filter[0].envelope);
            }
        }
    }
}

TEST(NoiseGenerator, CornerBlocksStayFiniteForTenSecondsAndAllocateNothing) {
    const NoiseBandSet set(false);
    // The pointer table is copied so that one band can be removed without changing the set the
    // other corners use.
    std::array<const int16_t*, kNoiseBands> missing = set.pointers;
    missing[4] = nullptr;
    for (int corner = 0; corner < 8; ++corner) {
        // Odd corners take the extreme settings and even ones the low end. The filter option,
        // grain mode, looping and recordings follow from the corner number too.
        const bool extreme = corner % 2 == 1;
        NoiseBlock b = noiseBlock();
        b.bandpassOption = corner % 6;
        b.width = extreme ? 1.0f : 0.0f;
        b.bandWidth = extreme ? 1.0f : 0.0f;
        b.middle = extreme ? 1.0f : 0.0f;
        // These two are set alongside bandWidth because they are separate fields: a width of 1
        // gives 0.8 and 0.9, a width of 0 gives 0.15 and 0.3.
        b.bandWidthSpan = b.bandWidth * 0.65f + 0.15f;
        b.bandWidthHigh = b.bandWidth * 0.6f + 0.3f;
        b.resonance = extreme ? 0.9f : 0.0f;
        b.envelopeDepth = extreme ? 3.5f : 0.0f;
        b.envelopeDecay = extreme ? 0.0f : 0.8f;
        b.grainMode = corner / 2 % 3;
        b.grainCount = extreme ? 10 : 1;
        b.countStep = 0.3f;
        b.grainSpeed = extreme ? 20000.0f : 0.0f;
        b.speedVariation = extreme ? 1.0f : 0.0f;
        b.speedEnvelopeDepth = extreme ? 100.0f : 0.0f;
        b.morphBase = extreme ? 0.0f : 1.0f;
        b.morphEnvelopeDepth = extreme ? 0.5f : 0.0f;
        b.tune = extreme ? 2.0f : 0.5f;
        b.antiBoostStart = 600.0f;
        b.spikeStart = 32.0f;
        b.spikeRaw = extreme ? 1.0f : 0.0f;
        // 1e6 milliseconds is about 44 million samples, far past the 2048 frames of a recording.
        b.startOffsetMs = extreme ? 1e6f : 10.0f;
        NoiseGenerator g;
        // The counter is created before start, so set-up is held to the same rule as the
        // processing.
        zorv::test::ScopedAllocationCounter allocations;
        const bool loops = corner < 4;
        // Corner 6 lacks a single band and corner 7 the whole table; both must still give finite
        // output.
        const int16_t* const* bands = corner == 6 ? missing.data() : corner == 7 ? nullptr : set.pointers.data();
        g.start(kNoiseInvRate, bands, kNoiseFrames, loops, b);
        bool finished = false;
        for (int n = 0; n < 441000; ++n) {
            float l = 0.0f;
            float r = 0.0f;
            g.process(l, r, finished);
            ASSERT_TRUE(std::isfinite(l) && std::isfinite(r)) << corner << " at " << n;
        }
        EXPECT_EQ(allocations.count(), 0u);
        // Without looping, the layer has to reach its end within the ten seconds, even when
        // recordings are missing.
        if (!loops) {
            EXPECT_TRUE(g.ended) << corner;
        }
    }
}

} // namespace ZORV_TEST_FILE
