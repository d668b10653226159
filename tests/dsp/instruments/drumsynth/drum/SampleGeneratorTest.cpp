// The drum sample and partials layers: fade-in, width, clip modes and the plain path's filter
// switch, the end of a non-looping recording, the soft clipper, the partials' flam, attack and
// frequency factor, and finite allocation-free output at corner settings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/core/base/Q6Random.h"
#include "dsp/instruments/drumsynth/drum/PartialsGenerator.h"
#include "dsp/instruments/drumsynth/drum/SampleGenerator.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using namespace Vantor::Q6Z::Drum;
// At this rate 1 ms lasts 44.1 samples, which sets the indices checked in the fade-in test.
constexpr float kSampleInvRate = 1.0f / 44100.0f;

// Interleaved stereo noise, left and right independent.
std::vector<int16_t> stereoNoise(int frames, uint16_t seed) {
    Vantor::Q6Z::NoiseLcg16 lcg(seed);
    std::vector<int16_t> data(static_cast<size_t>(2 * frames));
    // One generator fills both channels in turn, so frame n has its left value at 2n and its right
    // value at 2n + 1. The fixed seed makes the data the same on every run.
    for (int16_t& v : data)
        v = static_cast<int16_t>(lcg.nextBipolar() * 20000.0f);
    return data;
}

// Fields not set here keep the defaults of SampleBlock. The first test depends on those defaults
// giving no fade-in, the filter off and one frame per output sample.
SampleBlock sampleBlock() {
    SampleBlock b;
    b.level = 1.0f;
    b.levelTweak = 1.0f;
    b.width = 1.0f;
    return b;
}

struct StereoRun {
    std::vector<float> left;
    std::vector<float> right;
    std::vector<bool> fadeDone;
};

// Builds a new generator for each run, so two runs differ only through their arguments. The count
// passed as frames is in stereo frames, half the number of values in data.
StereoRun runSample(const std::vector<int16_t>& data, int frames, bool loops, const SampleBlock& b, int samples) {
    SampleGenerator g;
    g.start(data.data(), frames, loops, b, kSampleInvRate);
    StereoRun run;
    for (int n = 0; n < samples; ++n) {
        float l = 0.0f;
        float r = 0.0f;
        // Reset for each sample, so a true entry in fadeDone was written by the process call of
        // that very sample.
        bool done = false;
        g.process(l, r, done, 1.0f);
        run.left.push_back(l);
        run.right.push_back(r);
        run.fadeDone.push_back(done);
    }
    return run;
}

} // namespace

TEST(SampleGenerator, FadeInWidthAndPlainPathFilters) {
    const std::vector<int16_t> data = stereoNoise(1000, 5);
    // Fade-in 0, width 1, filter off: the recording's channels at full level from the first sample.
    StereoRun run = runSample(data, 1000, true, sampleBlock(), 100);
    // The 100 samples stay within the 1000 frames, so no loop wrap is involved. A stored value of
    // 16384 has to come out as 0.5.
    for (int n = 0; n < 100; ++n) {
        ASSERT_FLOAT_EQ(run.left[static_cast<size_t>(n)],
                        static_cast<float>(data[static_cast<size_t>(2 * n)]) / 32768.0f);
        ASSERT_FLOAT_EQ(run.right[static_cast<size_t>(n)],
                        static_cast<float>(data[static_cast<size_t>(2 * n + 1)]) / 32768.0f);
        ASSERT_TRUE(run.fadeDone[static_cast<size_t>(n)]);
    }
    // A fade-in holds fadeDone false until it completes.
    SampleBlock faded = sampleBlock();
    // 1 ms is 44.1 samples: index 40 still lies inside the fade and index 45 is past it.
    faded.fadeInMs = 1.0f;
    run = runSample(data, 1000, true, faded, 100);
    EXPECT_FALSE(run.fadeDone[0]);
    EXPECT_FALSE(run.fadeDone[40]);
    EXPECT_TRUE(run.fadeDone[45]);
    // Width below 0.01: mono from the left channel, with mono filters.
    SampleBlock mono = sampleBlock();
    mono.width = 0.005f;
    mono.filterCutoff = 0.3f;
    SampleGenerator g;
    g.start(data.data(), 1000, true, mono, kSampleInvRate);
    EXPECT_TRUE(g.filters[0].mono);
    EXPECT_TRUE(g.filterOn);
    for (int n = 0; n < 100; ++n) {
        float l = 0.0f;
        float r = 0.0f;
        bool done = false;
        g.process(l, r, done, 1.0f);
        // Exact equality: two channels computed separately, with slightly different rounding,
        // would fail here.
        ASSERT_EQ(l, r);
    }
    // FilterFreq 0 switches the plain filters off.
    SampleBlock off = sampleBlock();
    off.filterResonance = 0.8f;
    // The same generator was just started with its filter on, so this start also has to clear
    // filterOn, with a resonance of 0.8 and no cut-off set.
    g.start(data.data(), 1000, true, off, kSampleInvRate);
    EXPECT_FALSE(g.filterOn);
}

TEST(SampleGenerator, ClipModesZeroAndOneAlikeModeTwoBypassesTheLadders) {
    const std::vector<int16_t> data = stereoNoise(2000, 9);
    SampleBlock b = sampleBlock();
    b.filterCutoff = 0.4f;
    // Keeps the two cut-off fields in the same proportion as the corner test below, where 1.1 goes
    // with 1.0. Here 0.4 goes with about 0.364.
    b.filterFrequency = 0.4f / 1.1f;
    b.clipKnee = 0.3f;
    b.clipMode = 0;
    const StereoRun mode0 = runSample(data, 2000, true, b, 500);
    b.clipMode = 1;
    const StereoRun mode1 = runSample(data, 2000, true, b, 500);
    EXPECT_EQ(mode0.left, mode1.left);
    EXPECT_EQ(mode0.right, mode1.right);
    // Mode 2: clipper and biquads only, whatever the ladder cut-off.
    b.clipMode = 2;
    const StereoRun clipped = runSample(data, 2000, true, b, 500);
    // filterFrequency stays as it was, so the equality below shows that the ladder cut-off alone
    // has no effect in mode 2.
    b.filterCutoff = 0.9f;
    const StereoRun clippedOtherCutoff = runSample(data, 2000, true, b, 500);
    EXPECT_EQ(clipped.left, clippedOtherCutoff.left);
    // Guards the equalities above: if clipMode were ignored altogether, they would hold too, but
    // this would fail.
    EXPECT_NE(clipped.left, mode0.left);
}

TEST(SampleGenerator, SoftClipperCurve) {
    const float k = 0.4f;
    // At x = 0 the curve has u = -k, so the result is k - k / sqrt(2), about 0.117 for k = 0.4.
    EXPECT_NEAR(drumSoftClip(0.0f, k), k * (1.0f - 1.0f / std::sqrt(2.0f)), 1e-3f);
    // Far from the centre the fraction tends to k or -k. With k added, the output runs from 0 to
    // 2k, here 0.8, and does not go negative.
    EXPECT_NEAR(drumSoftClip(1000.0f, k), 2.0f * k, 1e-3f);
    EXPECT_NEAR(drumSoftClip(-1000.0f, k), 0.0f, 1e-3f);
    // Within the estimate's error (one Newton step: under 2e-3 relative) of the exact curve.
    for (float x = -2.0f; x < 2.0f; x += 0.01f) {
        // The curve is centred where u = 0: for k = 0.4 that is x = 0.16, which gives exactly k.
        const float u = 2.5f * x - k;
        const float exact = u / std::sqrt(1.0f + (u / k) * (u / k)) + k;
        ASSERT_NEAR(drumSoftClip(x, k), exact, 2e-3f * k) << x;
    }
    EXPECT_LT(drumSoftClip(-0.2f, k), drumSoftClip(0.2f, k));
    // A knee of 0 has no curve: its limit, 0.
    EXPECT_EQ(drumSoftClip(0.5f, 0.0f), 0.0f);
}

TEST(StereoSampleReader, NonLoopingEndAndShortRecordings) {
    const std::vector<int16_t> data = stereoNoise(10, 3);
    SampleGenerator g;
    g.start(data.data(), 10, false, sampleBlock(), kSampleInvRate);
    // Nine reads of ten frames: ended is set once frame 8 has been returned, so frame 9 is not
    // played at this step.
    for (int n = 0; n < 9; ++n) {
        float l = 0.0f;
        float r = 0.0f;
        g.reader.read(l, r);
        ASSERT_FLOAT_EQ(l, static_cast<float>(data[static_cast<size_t>(2 * n)]) / 32768.0f) << n;
    }
    EXPECT_TRUE(g.reader.ended);
    for (int n = 0; n < 6; ++n) {
        float l = 0.0f;
        float r = 0.0f;
        g.reader.read(l, r);
        // After the end the reader alternates between two tiny values, the same on both channels,
        // beginning with the positive one on the first read past the end.
        ASSERT_EQ(l, n % 2 == 0 ? 1e-8f : -1e-8f);
        ASSERT_EQ(r, l);
    }
    // A looping reader wraps by floor modulo whatever the step (here 20 frames of 10).
    SampleBlock fast = sampleBlock();
    fast.tune = 2.0f;
    // A step of 20 in a loop of 10 frames cannot be wrapped by subtracting the length once: from 0
    // that would leave 10, which is already outside the range checked below.
    g.start(data.data(), 10, true, fast, 1.0f / 4410.0f);
    for (int n = 0; n < 50; ++n) {
        float l = 0.0f;
        float r = 0.0f;
        g.reader.read(l, r);
        ASSERT_GE(g.reader.position, 0.0f);
        ASSERT_LT(g.reader.position, 10.0f);
    }
    // Missing or one-frame recordings: the silent tail from the start.
    for (int frames : {0, 1}) {
        // The first pass has a null pointer with a plausible count, the second a real pointer with
        // a single frame. Both ask for looping, so ended has to be set in spite of it.
        g.start(frames == 0 ? nullptr : data.data(), frames == 0 ? 100 : 1, true, sampleBlock(), kSampleInvRate);
        float l = 0.0f;
        float r = 0.0f;
        bool done = false;
        g.process(l, r, done, 1.0f);
        EXPECT_LT(std::fabs(l), 1e-7f) << frames;
        EXPECT_TRUE(g.reader.ended);
    }
}

namespace {

// The three levels add up to 1. The decays are factors applied per sample, as the amplitude check
// after a single process call shows.
PartialsBlock partialsBlock() {
    PartialsBlock b;
    b.frequency1 = 200.0f;
    b.frequency2 = 330.0f;
    b.frequency3 = 470.0f;
    b.level1 = 0.5f;
    b.level2 = 0.3f;
    b.level3 = 0.2f;
    b.decay1 = b.decay2 = b.decay3 = 0.9995f;
    b.lowpass = 1.0f;
    return b;
}

} // namespace

TEST(PartialsGenerator, FlamAttackAndFrequencyFactor) {
    const std::vector<int16_t> noise = stereoNoise(500, 11);
    // Flam 0, attack 0: all three start together at their peak and attacksDone from the first sample.
    PartialsGenerator g;
    // The length counts 16-bit values, not frames: 500 stereo frames are passed as 1000, unlike
    // the frame count that SampleGenerator takes.
    g.start(kSampleInvRate, partialsBlock(), noise.data(), 1000, 1.0f);
    bool done = false;
    g.process(done);
    EXPECT_TRUE(done);
    // The phases start at 0.75, the sine's peak, so a value strictly above it means that the
    // partial has already moved.
    for (int i = 0; i < 3; ++i)
        EXPECT_GT(g.phase[i], 0.75f) << i;
    // The envelope is 1 times one decay step. The partial's level of 0.5 is not part of it.
    EXPECT_FLOAT_EQ(g.amplitude[0], 0.9995f);

    // During the flam attacksDone stays false although group 2 is past its attack.
    PartialsBlock flammed = partialsBlock();
    // The flam lasts 441 samples and the attack about 88. After 430 samples partial 0 is still
    // waiting at its start phase, and after 630 both the flam and the attack that follows it (529
    // together) are over.
    flammed.flam = 0.01f;
    flammed.attack = 0.002f;
    g.start(kSampleInvRate, flammed, noise.data(), 1000, 1.0f);
    for (int n = 0; n < 430; ++n) {
        g.process(done);
        ASSERT_FALSE(done) << n;
        ASSERT_EQ(g.phase[0], 0.75f);
    }
    EXPECT_GT(g.phase[1], 0.75f);
    for (int n = 0; n < 200; ++n)
        g.process(done);
    EXPECT_TRUE(done);

    // Frequency factor 0.5 halves the partials, not the noise speed.
    PartialsBlock half = partialsBlock();
    half.frequencyFactor = 0.5f;
    PartialsGenerator full;
    full.start(kSampleInvRate, partialsBlock(), noise.data(), 1000, 1.0f);
    g.start(kSampleInvRate, half, noise.data(), 1000, 1.0f);
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(g.increment[i], 0.5f * full.increment[i]);
    g.process(done);
    full.process(done);
    // The position counts values, so one processed sample moves it on by a stereo frame, 2.0, with
    // or without the halved partials.
    EXPECT_EQ(g.noise.position, full.noise.position);
    EXPECT_FLOAT_EQ(g.noise.position, 2.0f);

    // Fade-in below 0.001 (step 1): full level at once.
    PartialsBlock instant = partialsBlock();
    instant.fadeStep = 1.0f;
    g.start(kSampleInvRate, instant, noise.data(), 1000, 1.0f);
    g.process(done);
    EXPECT_EQ(g.fade, 1.0f);
}

TEST(DrumSampleLayers, CornerBlocksStayFiniteForTenSecondsAndAllocateNothing) {
    const std::vector<int16_t> data = stereoNoise(4000, 21);
    for (int corner = 0; corner < 6; ++corner) {
        // Odd corners take the high settings and even ones the low. Corner / 2 walks the clip
        // modes 0, 0, 1, 1, 2, 2, so each mode meets both extremes.
        const bool extreme = corner % 2 == 1;
        SampleBlock b = sampleBlock();
        b.level = 16.0f;
        b.levelTweak = 4.0f;
        b.spikeStart = 32.0f;
        b.spikeDecay = extreme ? 1.0f : 0.0f;
        b.tune = extreme ? 2.0f : 0.5f;
        b.width = extreme ? 1.0f : 0.0f;
        b.filterCutoff = extreme ? 1.1f : 0.0f;
        b.filterResonance = extreme ? 1.0f : 0.0f;
        b.clipMode = corner / 2;
        b.clipLowpass = extreme ? 1.0f : 0.0f;
        b.clipLowpassMode = corner % 3;
        b.clipLowpassResonance = extreme ? 1.0f : 0.0f;
        b.filterFrequency = extreme ? 1.0f : 0.0f;
        b.clipKnee = extreme ? 1.0f : 0.0f;
        b.fadeInMs = extreme ? 0.0f : 500.0f;
        PartialsBlock p = partialsBlock();
        p.frequency1 = extreme ? 20000.0f : 0.0f;
        p.frequency2 = p.frequency3 = extreme ? 22000.0f : 0.0f;
        p.clipGain = extreme ? 10001.0f : 1.0f;
        p.noiseDepth = extreme ? 1.0f : 0.0f;
        // A decay factor of 1 never fades the partials, so they stay in play for the full ten
        // seconds.
        p.decay1 = p.decay2 = p.decay3 = 1.0f;
        p.lowpass = extreme ? 1.0f : 0.0f;
        p.highpass = extreme ? 1.0f : 0.0f;
        p.attack = extreme ? 0.0f : 0.1f;
        p.flam = extreme ? 0.05f : 0.0f;
        SampleGenerator s;
        PartialsGenerator partials;
        // Created after the noise data and both generators, so the count covers start, wrapPhases
        // and process.
        zorv::test::ScopedAllocationCounter allocations;
        // Corner 4 has no recording and corner 5 no noise. Corners 0 and 3 loop, while 1, 2 and 5
        // are non-looping and can run past the end of the recording.
        s.start(corner == 4 ? nullptr : data.data(), 4000, corner % 3 == 0, b, kSampleInvRate);
        partials.start(kSampleInvRate, p, corner == 5 ? nullptr : data.data(), 8000, 4.0f);
        for (int n = 0; n < 441000; ++n) {
            // A phase that keeps growing loses float precision, so it is wrapped at regular
            // intervals, including once straight after start.
            if (n % 512 == 0)
                partials.wrapPhases();
            float l = 0.0f;
            float r = 0.0f;
            bool done = false;
            s.process(l, r, done, 1.0f);
            const float v = partials.process(done);
            ASSERT_TRUE(std::isfinite(l) && std::isfinite(r) && std::isfinite(v)) << corner << " at " << n;
        }
        EXPECT_EQ(allocations.count(), 0u);
    }
}

} // namespace ZORV_TEST_FILE
