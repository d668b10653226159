// The grain engine: the window's shape from its three rows, grain start positions (spread 0,
// an empty range, reversed grains), no grains without a sample, "Steady State", grain density
// and the grain limit, and files too short to hold a grain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "dsp/core/base/Q6Random.h"
#include "dsp/parts/content/Sample.h"
#include "dsp/instruments/granular/GrainScheduler.h"
#include "tests/dsp/instruments/granular/GranularTestRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace zorv::test::granular;
using Vantor::Q6Z::Granular::Grain;
using Vantor::Q6Z::Granular::kGrainWindowSize;

TEST(GranularGrains, WindowShapeFollowsItsRows) {
    GranularRig rig;
    rig.set(Rows::kShapeAttack, 0.0f);
    rig.set(Rows::kShapeDecay, 0.0f);
    rig.set(Rows::kShapeCurve, 0.0f);
    rig.synth().idle();
    const float* w = rig.synth().getWindow();
    // Fractions 0.001, power 1: a one-step linear ramp at each end, 1 between.
    EXPECT_FLOAT_EQ(w[0], 0.0f);
    EXPECT_NEAR(w[1], (1.0f / 1023.0f) / 0.001f, 1e-4f);
    EXPECT_FLOAT_EQ(w[512], 1.0f);
    EXPECT_FLOAT_EQ(w[1023], 0.0f);

    rig.set(Rows::kShapeAttack, 1.0f);
    rig.set(Rows::kShapeDecay, 1.0f);
    rig.set(Rows::kShapeCurve, 1.0f);
    rig.synth().idle();
    w = rig.synth().getWindow();
    // Fractions 0.5 (no plateau), power 6: 0.5 at a quarter, 0.5·0.5⁶ at an eighth.
    const auto at = [&](double x) { return w[static_cast<int>(std::lround(x * 1023.0))]; };
    EXPECT_NEAR(at(0.25), 0.5f, 0.01f);
    EXPECT_NEAR(at(0.125), 0.5f * std::pow(0.5f, 6.0f), 0.002f);
    EXPECT_NEAR(at(0.5), 1.0f, 0.01f);
    EXPECT_NEAR(at(0.75), 0.5f, 0.01f);

    // Measured on the 1 kHz sine (the voice takes any offset off its output, so a constant file
    // no longer shows the window): one long grain's level, its RMS over two cycles, follows the
    // window.
    rig.load(kSine);
    rig.set(Rows::kGrainSpread, 0.0f);
    rig.set(Rows::kStereoSpread, 0.0f);
    rig.set(Rows::kNormalize, 0.0f);
    rig.set(Rows::kGrainInterval, 1.0f); // 1000 ms: one grain in the first 1000 ms
    rig.set(Rows::kGrainLength, 0.5f);   // 10 + 1490/4 ms
    rig.noteOn(69);
    rig.render(22050);
    const auto length = static_cast<size_t>((10.0 + 1490.0 * 0.25) * 0.001 * 44100.0);
    const auto levelAt = [&](size_t centre) {
        constexpr size_t kTwoCycles = 88;
        double sum = 0.0;
        for (size_t i = centre - kTwoCycles / 2; i < centre + kTwoCycles / 2; ++i)
            sum += static_cast<double>(rig.left[i]) * rig.left[i];
        return static_cast<float>(std::sqrt(sum / kTwoCycles));
    };
    const float peak = levelAt(length / 2);
    ASSERT_GT(peak, 0.05f);
    EXPECT_NEAR(levelAt(length / 4) / peak, 0.5f, 0.03f);
    EXPECT_NEAR(levelAt(length / 8) / peak, 0.5f * std::pow(0.5f, 6.0f), 0.01f);
}

TEST(GranularGrains, SpreadZeroStartsEveryGrainAtOneFrame) {
    Vantor::Q6Z::fastRandomSetState(12345);
    for (const float skew : {0.0f, 0.5f, 1.0f})
        for (const float slope : {0.0f, 1.0f}) {
            GranularRig rig;
            rig.load(kNoise);
            rig.set(Rows::kGrainSpread, 0.0f);
            rig.set(Rows::kGrainPosition, 0.3f);
            rig.set(Rows::kSpreadSkew, skew);
            rig.set(Rows::kSpreadSlope, slope);
            rig.set(Rows::kGrainInterval, 0.0f);
            rig.noteOn(60);
            rig.render(1);
            const int frames = rig.synth().getSample()->frames;
            const float expected = std::trunc(static_cast<float>(frames - 2) * 0.3f);
            const Grain& g = rig.voice().getScheduler().grain(0);
            EXPECT_NEAR(g.readPosition, expected + g.increment, 1e-3f) << skew << " " << slope;
            // Every later grain starts there too.
            rig.render(220); // the 5 ms interval: 220 samples
            const auto& s = rig.voice().getScheduler();
            ASSERT_EQ(s.grainCount(), 2);
            EXPECT_NEAR(s.grain(1).readPosition, expected + s.grain(1).increment, 1e-3f);
        }
}

TEST(GranularGrains, EmptyRangeStartsAtItsStart) {
    GranularRig rig;
    rig.load(kNoise);
    rig.set(Rows::kPositionStart, 0.25f);
    rig.set(Rows::kPositionEnd, 0.25f);
    rig.set(Rows::kGrainSpread, 0.0f);
    rig.noteOn(60);
    rig.render(1);
    const int frames = rig.synth().getSample()->frames;
    const Grain& g = rig.voice().getScheduler().grain(0);
    EXPECT_NEAR(g.readPosition, std::trunc(static_cast<float>(frames - 2) * 0.25f) + g.increment, 1e-3f);
}

TEST(GranularGrains, ReversedGrainEndsBelowFrameZero) {
    GranularRig rig;
    rig.load(kDc);
    rig.set(Rows::kReverse, 1.0f);
    rig.set(Rows::kGrainPosition, 0.0f);
    rig.set(Rows::kGrainSpread, 0.0f);
    rig.set(Rows::kPositionStart, 0.0f);
    rig.set(Rows::kGrainInterval, 1.0f);
    rig.noteOn(60); // the file's root: increment −1
    rig.render(4);
    // Gone once below frame 0, long before its length; the record stays in the free entry.
    const auto& s = rig.voice().getScheduler();
    EXPECT_EQ(s.grainCount(), 0);
    EXPECT_FLOAT_EQ(s.grain(0).increment, -1.0f);
    EXPECT_FLOAT_EQ(s.grain(0).readPosition, -1.0f);
    EXPECT_GT(s.grain(0).length, 1000);
}

TEST(GranularGrains, NoSampleAtNoteStartMeansNoGrains) {
    GranularRig rig;
    rig.setTextProperty(GranularSynth::kSampleProperty, "missing.wav");
    rig.synth().idle();
    ASSERT_EQ(rig.synth().getSample(), nullptr);
    rig.noteOn(60);
    rig.render(256);
    EXPECT_FALSE(rig.voice().getScheduler().hasSample());
    rig.load(kDc); // loaded while the note plays: still none for this note
    rig.render(44100);
    EXPECT_EQ(rig.voice().getScheduler().grainCount(), 0);
    EXPECT_FALSE(rig.voice().getScheduler().hasSample());
}

TEST(GranularGrains, SteadyStateStartsOverlappingGrains) {
    GranularRig rig(20000.0f);
    rig.load(kDc);
    rig.choose(Rows::kSteadyState, 1);
    rig.set(Rows::kGrainInterval, 0.0f); // 5 ms: 100 samples at 20 kHz
    // 10 + 1490 x² ms a little above 50 ms: 1000 samples.
    rig.set(Rows::kGrainLength, std::sqrt(40.01f / 1490.0f));
    rig.noteOn(60);
    rig.render(1);
    const auto& s = rig.voice().getScheduler();
    ASSERT_EQ(s.grainCount(), 11);
    // One sample played: every phase one window step (1024 / 1000) on.
    for (int k = 1; k <= 10; ++k)
        EXPECT_NEAR(s.grain(k).windowPhase, static_cast<float>(k) * 1024.0f / 11.0f + 1.024f, 1e-3f) << k;
    EXPECT_EQ(s.grain(0).length, 999);
    EXPECT_EQ(s.getCountdown(), 99);
}

TEST(GranularGrains, DensityFollowsTheInterval) {
    for (const float x : {0.1f, 0.3f, 0.6f}) {
        GranularRig rig;
        rig.load(kDc);
        rig.set(Rows::kGrainInterval, x);
        rig.set(Rows::kGrainLength, 0.0f); // 10 ms grains
        rig.noteOn(60);
        rig.render(1);
        // Count grain starts: the countdown is reloaded at each.
        int starts = 1;
        int32_t previous = rig.voice().getScheduler().getCountdown();
        for (int i = 0; i < 44100; ++i) {
            rig.render(1);
            const int32_t now = rig.voice().getScheduler().getCountdown();
            starts += now > previous ? 1 : 0;
            previous = now;
        }
        const double intervalMs = 5.0 + 995.0 * double(x) * double(x);
        EXPECT_NEAR(starts, 1000.0 / intervalMs, 1.0) << x;
    }
}

TEST(GranularGrains, AtMost127GrainsAndAnIntervalOfAtLeastOneSampleAtTempoZero) {
    GranularRig rig;
    rig.stream.setTempo(0.0);
    rig.load(kDc);
    rig.set(Rows::kGrainSync, 1.0f);
    rig.choose(Rows::kSteadyState, 1);
    rig.set(Rows::kGrainLength, 1.0f);
    rig.noteOn(60);
    rig.render(2048, 64);
    const auto& s = rig.voice().getScheduler();
    EXPECT_EQ(s.grainCount(), 127);
    for (const float v : rig.left)
        ASSERT_TRUE(std::isfinite(v));
}

TEST(GranularGrains, FilesTooShortForAGrainPlayNothingOutsideThem) {
    for (const bool oscillator : {false, true})
        for (const int option : {kShort, kOne}) {
            GranularRig rig;
            rig.load(option);
            rig.choose(Rows::kPlaybackMode, oscillator ? 1 : 0);
            rig.set(Rows::kReverse, 0.5f);
            rig.set(Rows::kGrainPosition, 1.0f);
            rig.noteOn(60);
            rig.render(8192);
            const auto& s = rig.voice().getScheduler();
            for (int64_t i = 0; i < s.grainCount(); ++i)
                EXPECT_GE(s.grain(static_cast<int>(i)).readPosition, 0.0f);
            for (const float v : rig.left)
                ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 2.0f);
            if (option == kOne) {
                float peak = 0.0f;
                for (const float v : rig.left)
                    peak = std::max(peak, std::fabs(v));
                EXPECT_EQ(peak, 0.0f) << oscillator; // one frame holds no grain
            }
        }
}

TEST(GranularGrains, OscillatorGrainsPlayEachNewDrawFromTheSampleItStarts) {
    // An Oscillator grain restarts with fresh draws (here half of them reversed, at two rates):
    // rendered in one block or sample by sample from the same random state, the output is the
    // same, so a grain drawn mid-block plays its own direction and rate at once.
    using Vantor::Q6Z::Sample;
    using Vantor::Q6Z::Granular::GrainScheduler;
    using Vantor::Q6Z::Granular::GrainSettings;
    constexpr int kFrames = 8192;
    auto* data = new char[kFrames * sizeof(float)];
    auto* values = reinterpret_cast<float*>(data);
    for (int i = 0; i < kFrames; ++i)
        values[i] = std::sin(0.05f * static_cast<float>(i)) + 0.001f * static_cast<float>(i);
    auto* sample = new Sample("ramp.wav", data, static_cast<int>(kFrames * sizeof(float)), nullptr);
    sample->channels = 1;
    sample->frames = kFrames;
    sample->storedBits = 32;
    std::vector<float> window(Vantor::Q6Z::Granular::kGrainWindowTableSize, 1.0f);
    for (const float outputRate : {44100.0f, 96000.0f}) {
        GrainSettings settings;
        settings.oscillator = true;
        settings.reverse = 0.5f;
        settings.spread = 0.3f;
        settings.position = 0.5f;
        settings.note = 72;
        settings.outputRate = outputRate;
        const auto play = [&](int block) {
            Vantor::Q6Z::fastRandomSetState(12345u);
            GrainScheduler scheduler;
            scheduler.attach(&settings);
            scheduler.start(sample, false);
            std::vector<float> left(4096, 0.0f), right(4096, 0.0f);
            for (int done = 0; done < 4096; done += block)
                scheduler.render(window.data(), left.data() + done, right.data() + done, block);
            scheduler.stop();
            return left;
        };
        const std::vector<float> whole = play(4096);
        const std::vector<float> single = play(1);
        size_t differing = 0;
        for (size_t i = 0; i < whole.size(); ++i)
            differing += whole[i] != single[i] ? 1 : 0;
        EXPECT_EQ(differing, 0u) << outputRate;
    }
    sample->release();
}

TEST(GranularGrains, GrainsSideBySidePlayAsEachAlone) {
    // Classic grains (a new one every few samples up to the limit, some reversed, at several
    // rates, slower and faster than the file) from a mono and a stereo file, through a window
    // with a flat middle and one without:
    // played four or eight side by side where they can, every output sample is the one the
    // grains give played one by one, in blocks of 512 and of 61.
    using Vantor::Q6Z::Sample;
    using Vantor::Q6Z::Granular::GrainScheduler;
    using Vantor::Q6Z::Granular::GrainSettings;
    constexpr int kFrames = 20000;
    for (const int channels : {1, 2}) {
        auto* data = new char[kFrames * channels * sizeof(float)];
        auto* values = reinterpret_cast<float*>(data);
        for (int i = 0; i < kFrames * channels; ++i)
            values[i] = std::sin(0.037f * static_cast<float>(i)) * (0.5f + 0.5f * std::sin(0.0011f * i));
        auto* sample = new Sample("grains.wav", data, static_cast<int>(kFrames * channels * sizeof(float)), nullptr);
        sample->channels = channels;
        sample->frames = kFrames;
        sample->storedBits = 32;
        for (const auto& [curve, transpose] : {std::pair{0.0f, 0.5f}, std::pair{0.0f, 0.45f}, std::pair{1.0f, 0.5f}}) {
            std::vector<float> window(Vantor::Q6Z::Granular::kGrainWindowTableSize);
            // Short slopes leave a flat middle; the longest leave none.
            Vantor::Q6Z::Granular::buildGrainWindow(window.data(), curve * 1.0f + 0.1f, curve + 0.1f, curve);
            GrainSettings settings;
            settings.reverse = 0.3f;
            settings.spread = 0.4f;
            settings.position = 0.4f;
            settings.lengthRow = 0.45f;
            settings.intervalRow = 0.0f;
            settings.tune = 0.8f;
            // Slower than the file (under a frame a sample) and faster (one to two).
            settings.transpose = transpose;
            // 0: each grain alone; 4: four side by side; 8: eight where the processor has the
            // vectors for them (four elsewhere).
            const auto play = [&](int lanes, int block) {
                Vantor::Q6Z::fastRandomSetState(777u);
                GrainScheduler scheduler;
                scheduler.attach(&settings);
                scheduler.setSideBySide(lanes > 0);
                scheduler.setEightWide(lanes == 8);
                scheduler.start(sample, true);
                std::vector<float> out(2 * 12200, 0.0f);
                for (int done = 0; done < 12200; done += block) {
                    const int n = std::min(block, 12200 - done);
                    scheduler.render(window.data(), out.data() + done, out.data() + 12200 + done, n);
                }
                scheduler.stop();
                return out;
            };
            for (const int block : {512, 61}) {
                const std::vector<float> alone = play(0, block);
                for (const int lanes : {4, 8}) {
                    const std::vector<float> together = play(lanes, block);
                    size_t differing = 0;
                    float peak = 0.0f;
                    for (size_t i = 0; i < alone.size(); ++i) {
                        differing += alone[i] != together[i] ? 1 : 0;
                        peak = std::max(peak, std::fabs(alone[i]));
                    }
                    EXPECT_GT(peak, 0.01f);
                    EXPECT_EQ(differing, 0u) << channels << " channels, curve " << curve << ", transpose " << transpose
                                             << ", block " << block
                                             << ", " << lanes << " side by side";
                }
            }
        }
        sample->release();
    }
}

TEST(GranularGrains, StereoFilesFeedEachSide) {
    GranularRig rig;
    rig.load(kStereo);
    rig.set(Rows::kStereoSpread, 0.0f);
    rig.set(Rows::kNormalize, 0.0f);
    rig.noteOn(60);
    rig.render(8192);
    EXPECT_GT(rig.left[4000], 0.0f);
    EXPECT_LT(rig.right[4000], 0.0f);
    EXPECT_NEAR(rig.left[4000] / rig.right[4000], -2.0f, 0.05f);
}

} // namespace ZORV_TEST_FILE
