// The drum tone layer: onset, variant choice and downgrades, the detuned right set, stereo runs
// against sample-by-sample rendering, the spectrum glide, the second modulator on the first, the cost table, and finite allocation-free
// output at corner settings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "dsp/instruments/drumsynth/drum/DrumSineTable.h"
#include "dsp/instruments/drumsynth/drum/ToneGenerator.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/HannBinMagnitude.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using namespace Vantor::Q6Z::Drum;
constexpr float kToneInvRate = 1.0f / 44100.0f;

// Width, harmonic level and the FM depths are left at their defaults, which the first test relies
// on to reach variant 5. Tests switch on the parts they need.
ToneBlock toneBlock() {
    ToneBlock b;
    b.level = 0.5f;
    b.frequency = 180.0f;
    b.spikeStart = 4.0f;
    b.spikeNormaliser = 0.5f;
    b.spikeDecay = 0.01f;
    b.harmonicHigh = 0.8f;
    b.distortion = 0.5f;
    b.fm1Ratio = 1.5f;
    b.fm2Ratio = 2.0f;
    return b;
}

// The frequency of the strongest peak within `span` Hz of `around` in x[from, from + count): a
// 1 Hz grid, then a narrowing search on the Hann-windowed bin's magnitude.
double peakFrequency(const std::vector<float>& x, size_t from, size_t count, double around, double span, double rate) {
    const std::vector<float> part(x.begin() + static_cast<std::ptrdiff_t>(from),
                                  x.begin() + static_cast<std::ptrdiff_t>(from + count));
    // Evaluates a single frequency on demand, which need not fall on a bin of a transform of this
    // length.
    const auto magnitude = [&](double f) { return zorv::test::hannBinMagnitude(part, f, rate); };
    double best = around;
    // The grid comes first because the search below needs a bracket with a single peak in it. A
    // span of 8 Hz gives 17 points.
    for (double f = around - span; f <= around + span; f += 1.0)
        if (magnitude(f) > magnitude(best))
            best = f;
    double low = best - 1.0;
    double high = best + 1.0;
    // Each turn drops the third next to the weaker probe. The 2 Hz bracket falls below 0.001 Hz
    // after 19 turns, and its middle is returned.
    while (high - low > 1e-3) {
        const double a = low + (high - low) / 3.0;
        const double b = high - (high - low) / 3.0;
        (magnitude(a) < magnitude(b) ? low : high) = magnitude(a) < magnitude(b) ? a : b;
    }
    return 0.5 * (low + high);
}

} // namespace

TEST(ToneGenerator, OnsetAndTheCheapestVariant) {
    // Width 0, harmonics 0, no FM: variant 5 from the first sample (attack under one sample).
    ToneBlock b = toneBlock();
    // Half a sample long, so the onset is over by the first output sample and the loop below can
    // expect the full level at n = 0.
    b.attackSeconds = 0.5f * kToneInvRate;
    ToneGenerator t;
    t.start(kToneInvRate, 1.0f, b);
    EXPECT_EQ(t.variant, 5);
    DrumShaper shaper;
    // The reference shaper has to be set up like the one inside the generator, or the expected
    // values below would not match.
    shaper.init(1.5f, false);
    for (int n = 0; n < 100; ++n) {
        // Worked out before process, which reads the phase, spike and distortion of this sample
        // and then moves them on.
        const float expected = shaper.shapeSymmetric(drumSine(t.phase[0]), t.block.distortion) * t.spike * t.outputGain;
        float l = 0.0f;
        float r = 0.0f;
        t.process(l, r);
        ASSERT_FLOAT_EQ(l, expected) << n;
        ASSERT_EQ(l, r);
    }
    // A longer attack gives the parabolic onset and holds everything else.
    b.attackSeconds = 100.0f * kToneInvRate;
    t.start(kToneInvRate, 1.0f, b);
    float l = 0.0f;
    float r = 0.0f;
    for (int n = 0; n < 50; ++n)
        t.process(l, r);
    // The 50th call renders sample 49 of a 100-sample attack: q = 0.51, so the onset stands at 1 -
    // 0.2601 = 0.7399. The factor 4 is spikeStart, still undecayed.
    const float q = 1.0f - 49.0f / 100.0f;
    EXPECT_NEAR(l, (1.0f - q * q) * 4.0f * t.outputGain, 1e-5f);
    // Exact, since the phase is held at the sine's peak and not advanced while the onset lasts.
    EXPECT_EQ(t.phase[0], 0.75f);
}

TEST(ToneGenerator, DetunedRightSetTakesAmplitudesAfterTheDecay) {
    for (const bool fm : {false, true}) {
        ToneBlock b = toneBlock();
        b.width = 1.0f;
        b.harmonicLevel = 0.8f;
        b.harmonicDecay = 0.99f;
        b.fm1Depth = fm ? 0.3f : 0.0f;
        ToneGenerator t;
        t.start(kToneInvRate, 1.0f, b);
        // With width and harmonics both on, the FM depth alone decides between variant 0 and
        // variant 6.
        ASSERT_EQ(t.variant, fm ? 0 : 6);
        DrumShaper shaper;
        shaper.init(1.5f, false);
        for (int n = 0; n < 200; ++n) {
            const float d = t.block.distortion;
            // The fundamental is common to both channels. Only partials 1 to 5 have a detuned copy
            // on the right.
            const float fundamental = shaper.shapeSymmetric(drumSine(t.phase[0]), d) * t.spike * t.amplitude[0];
            float left = fundamental;
            float right = fundamental;
            for (int k = 1; k < 6; ++k) {
                left += shaper.shapeSymmetric(drumSine(t.phase[k]), d) * t.spike * t.amplitude[k];
                // The factor 0.99 is harmonicDecay: the right set uses the amplitude after this
                // sample's decay step and the left set the one before it. An amplitude of 1 gives
                // 1 on the left and 0.99 on the right.
                right += shaper.shapeSymmetric(drumSine(t.detunedPhase(k)), d) * t.spike * t.amplitude[k] * 0.99f;
            }
            float l = 0.0f;
            float r = 0.0f;
            t.process(l, r);
            ASSERT_NEAR(l, left * t.outputGain, 1e-5f) << n;
            ASSERT_NEAR(r, right * t.outputGain, 1e-5f) << n;
        }
        // The detuned set runs at the detuned ratios.
        if (!fm) {
            // The quotient of two phases equals the quotient of their speeds only while neither
            // has been wrapped, so this loop must not call wrapPhases.
            for (int k = 1; k < 6; ++k)
                EXPECT_NEAR(t.detunedPhase(k) / t.phase[k], t.detune[k], 1e-4f) << k;
        }
    }
}

TEST(ToneGenerator, StereoRunsMatchSampleBySampleBitForBit) {
    // render (the stereo variants' eight-lane body where the processor has AVX) against process
    // (the four-lane body) over FM, distortion, spectrum and an onset, and with a detuned phase
    // pushed past the fast reading's range (the body then falls back to the partials one by one).
    struct Case {
        float fm1;
        float distortion;
        int spectrum;
        float attack;
        float farPhase;
    };
    // Two cases use FM and two do not, which covers both stereo variants. The third adds an onset
    // of 1 ms, and the last pushes one phase far out.
    const Case cases[] = {{0.3f, 0.5f, 0, 0.0f, 0.0f},
                          {0.0f, 0.9f, 1, 0.0f, 0.0f},
                          {0.4f, 0.0f, 1, 0.001f, 0.0f},
                          {0.0f, 0.5f, 0, 0.0f, 900.0f}};
    for (const Case& c : cases) {
        for (const float invRate : {kToneInvRate, 1.0f / 96000.0f}) {
            SCOPED_TRACE(testing::Message() << c.fm1 << " " << c.spectrum << " " << c.farPhase << " " << invRate);
            ToneBlock b = toneBlock();
            b.width = 0.7f;
            b.harmonicLevel = 0.8f;
            b.harmonicDecay = 0.9995f;
            b.harmonizeSpeed = 0.001f;
            b.pitchStart = 2.0f;
            b.pitchDecay = 0.002f;
            b.fm1Depth = c.fm1;
            b.fm1Decay = 0.9999f;
            b.distortion = c.distortion;
            b.distortionDecay = 0.9999f;
            b.spectrum = c.spectrum;
            b.attackSeconds = c.attack;
            ToneGenerator runs;
            runs.start(invRate, 1.2f, b);
            // Any other variant would mean that the stereo bodies under comparison are not being
            // run.
            ASSERT_TRUE(runs.variant == 0 || runs.variant == 6);
            // Index 8 belongs to the detuned set, which follows the six main phases. It is written
            // in every case, with 0 where no far phase is wanted.
            runs.phase[8] = c.farPhase;
            // Copied after start and after the phase has been overwritten, so both generators
            // begin from an identical state.
            ToneGenerator samples = runs;
            std::vector<float> l(4000), r(4000);
            // 40 runs of 100 samples, so whatever render keeps between calls has to carry over as
            // exactly as it does in process.
            for (int i = 0; i < 4000; i += 100)
                runs.render(l.data() + i, r.data() + i, 100);
            for (int i = 0; i < 4000; ++i) {
                float left = 0.0f;
                float right = 0.0f;
                samples.process(left, right);
                // Compares bits, not values: +0 and -0 count as different here, although == would
                // take them as equal.
                ASSERT_EQ(std::memcmp(&left, &l[i], sizeof left), 0) << i;
                ASSERT_EQ(std::memcmp(&right, &r[i], sizeof right), 0) << i;
            }
            // Both sets of six phases must agree as well, as a difference there might not yet have
            // reached the output.
            for (int k = 0; k < 12; ++k)
                ASSERT_EQ(runs.phase[k], samples.phase[k]) << k;
        }
    }
}

// A tone held for four seconds, rendered in blocks with the phases wrapped before each block
// (as the voice does), keeps its partials at their pitch: the highest partial (on the left) and
// its detuned copy (on the right) in the last 100 ms against the first and against the
// frequency worked out in double precision. Unwrapped, a phase far from 0 steps in coarser
// increments and the partial drifts by several cents within seconds.
TEST(ToneGenerator, HeldTonePartialsKeepTheirPitch) {
    // At 44100 Hz the 176400 frames leave a last block of 16 after the blocks of 64, which the min
    // in the render call allows for. At 96000 Hz blocks of 500 fit exactly.
    for (const auto& [rate, block] : {std::pair<double, int>{44100.0, 64}, {96000.0, 500}}) {
        SCOPED_TRACE(testing::Message() << rate << " Hz, blocks of " << block);
        ToneBlock b = toneBlock();
        b.spikeStart = 1.0f;
        b.distortion = 0.0f; // the shaper passes the sines as they are
        b.width = 1.0f;
        b.harmonicLevel = 0.8f;
        b.harmonicHigh = 1.0f;
        // A factor of 1 keeps the harmonics from fading, so the last window still holds a partial
        // strong enough to measure.
        b.harmonicDecay = 1.0f;
        ToneGenerator t;
        t.start(static_cast<float>(1.0 / rate), 1.0f, b);
        ASSERT_EQ(t.variant, 6);
        const auto frames = static_cast<size_t>(4.0 * rate);
        std::vector<float> left(frames), right(frames);
        for (size_t at = 0; at < frames; at += static_cast<size_t>(block)) {
            // Must come before each render. Without it the phases grow for four seconds and their
            // steps get coarser.
            t.wrapPhases();
            t.render(left.data() + at, right.data() + at, static_cast<int>(std::min<size_t>(size_t(block), frames - at)));
        }
        // 603 Hz for the partial and 609.03 Hz for its copy. They lie close together, but on
        // separate channels, so each search meets just one of them.
        const double partial = 180.0 * 3.35;  // partial 5 of the near-harmonic spectrum
        const double detuned = partial * 1.01; // its copy at width 1
        const auto window = static_cast<size_t>(0.1 * rate);
        for (const auto& [channel, hz] : {std::pair<const std::vector<float>*, double>{&left, partial}, {&right, detuned}}) {
            const double first = peakFrequency(*channel, 0, window, hz, 8.0, rate);
            const double last = peakFrequency(*channel, frames - window, window, hz, 8.0, rate);
            // 0.2 cents at 603 Hz is about 0.07 Hz, far wider than the 0.001 Hz to which the peak
            // search narrows.
            EXPECT_NEAR(1200.0 * std::log2(first / hz), 0.0, 0.2);
            EXPECT_NEAR(1200.0 * std::log2(last / hz), 0.0, 0.2);
            // A tighter limit than the two above, as an error of the measurement that is common to
            // both windows cancels out here.
            EXPECT_NEAR(1200.0 * std::log2(last / first), 0.0, 0.1);
        }
    }
}

TEST(ToneGenerator, SpectrumOneGlidesFromInharmonicToSettledRatios) {
    ToneBlock b = toneBlock();
    b.spectrum = 1;
    b.harmonicLevel = 0.5f;
    b.harmonizeSpeed = 0.001f;
    ToneGenerator t;
    t.start(kToneInvRate, 1.0f, b);
    // The ratios of the six partials to the fundamental at the onset. The next table holds the
    // ones they settle at.
    const float first[6] = {1.0f, 1.6256f, 2.4229f, 3.2511f, 4.2775f, 6.7269f};
    const float settled[6] = {1.0f, 1.5f, 2.5f, 3.0f, 4.0f, 6.0f};
    for (int n = 0; n < 20000; ++n) {
        float before[6];
        for (int k = 0; k < 6; ++k)
            before[k] = t.phase[k];
        // Read before process, since the ratios of this sample are mixed with the value held
        // before the step.
        const float h = t.harmonize;
        float l = 0.0f;
        float r = 0.0f;
        t.process(l, r);
        if (n == 0 || n == 5000 || n == 19999) {
            // The glide closes a thousandth of the remaining distance per sample. At n = 5000 h is
            // about 0.993, which puts partial 1 at about 1.501, between 1.6256 and 1.5.
            EXPECT_NEAR(h, 1.0f - std::pow(1.0f - 0.001f, static_cast<float>(n)), 1e-3f) << n;
            for (int k = 0; k < 6; ++k) {
                const float ratio = h * settled[k] + (1.0f - h) * first[k];
                // One sample's phase step divided by the fundamental's increment gives the ratio
                // actually played.
                EXPECT_NEAR((t.phase[k] - before[k]) / t.increment, ratio, 2e-3f) << n << " partial " << k;
            }
        }
        // Wrapping comes after the measurement, so it never falls between the two phase readings
        // of one step.
        if (n % 256 == 255) {
            t.wrapPhases();
            t.update();
        }
    }
}

TEST(ToneGenerator, SecondModulatorOnTheFirstAloneChangesNothingAudible) {
    ToneBlock plain = toneBlock();
    ToneBlock modulated = plain;
    modulated.fm2Depth = 1.0f;
    modulated.fm2Shape = 0.5f;
    // Sends the second modulator to the first. The first has no depth in this block, so nothing of
    // it reaches the partials.
    modulated.fm2ToFm1 = true;
    ToneGenerator a;
    ToneGenerator b;
    a.start(kToneInvRate, 1.0f, plain);
    b.start(kToneInvRate, 1.0f, modulated);
    // The modulated block runs a different variant from the 5 that the first test gets without FM,
    // yet the samples below have to be equal to the bit.
    EXPECT_EQ(b.variant, 3);
    for (int n = 0; n < 4410; ++n) {
        float la = 0.0f;
        float ra = 0.0f;
        float lb = 0.0f;
        float rb = 0.0f;
        a.process(la, ra);
        b.process(lb, rb);
        ASSERT_EQ(la, lb) << n;
    }
    // Shows that the first modulator really ran, so the equality above is not due to the
    // modulators being skipped.
    EXPECT_NE(b.fm1Phase, 0.0f);
}

TEST(ToneGenerator, VariantsOnlyStepDownAsPartsDecay) {
    // Pairs of old and new variant. No pair starts at 5, so it is where the steps end, and no pair
    // leads back to a variant already left.
    const std::set<std::pair<int, int>> allowed{{0, 6}, {0, 3}, {0, 5}, {1, 2}, {1, 3}, {1, 5}, {2, 3},
                                                {2, 5}, {4, 3}, {4, 5}, {6, 3}, {6, 5}, {3, 5}};
    struct Corner {
        float width;
        float harmonics;
        float fm1;
        float fm2;
        float distortion;
    };
    std::set<int> ends;
    for (const Corner& c : {Corner{1.0f, 0.8f, 0.5f, 0.5f, 0.5f}, Corner{1.0f, 0.0f, 0.5f, 0.0f, 0.5f},
                            Corner{0.0f, 0.8f, 0.0f, 0.0f, 0.5f}, Corner{0.0f, 0.0f, 0.5f, 0.5f, 0.0f},
                            Corner{0.0f, 0.8f, 0.3f, 0.0f, 0.0f}}) {
        ToneBlock b = toneBlock();
        b.width = c.width;
        b.harmonicLevel = c.harmonics;
        // 0.999 per sample leaves about 0.77 after a block of 256 samples, so after 400 blocks the
        // harmonics have practically vanished.
        b.harmonicDecay = 0.999f;
        b.fm1Depth = c.fm1;
        b.fm2Depth = c.fm2;
        b.fm1Decay = b.fm2Decay = 0.999f;
        b.distortion = c.distortion;
        b.distortionDecay = 0.999f;
        ToneGenerator t;
        t.start(kToneInvRate, 1.0f, b);
        int previous = t.variant;
        for (int block = 0; block < 400; ++block) {
            t.wrapPhases();
            for (int n = 0; n < 256; ++n) {
                float l = 0.0f;
                float r = 0.0f;
                t.process(l, r);
            }
            t.update();
            // The variant is compared once per block, after update. Parts that run out within the
            // same block therefore show up as one longer step, such as 0 to 5.
            if (t.variant != previous) {
                EXPECT_TRUE(allowed.count({previous, t.variant})) << previous << " -> " << t.variant;
                previous = t.variant;
            }
        }
        ends.insert(t.variant);
    }
    // A set, so all five corners must end in the cheapest variant. One that stuck elsewhere would
    // add a second number.
    EXPECT_EQ(ends, std::set<int>{5});
}

TEST(ToneGenerator, CostTable) {
    struct CostCase {
        float width;
        float harmonics;
        float fm1;
        float fm2;
        float distortion;
        float cost;
    };
    // The costs are 4 to 8 units of 100 / 12. Distortion adds one unit: 58.33 with it and 50
    // without. The last row shows that the second modulator alone costs as much as both together.
    // The comparison is exact, so the literals are written as rounded floats.
    for (const CostCase& c :
         {CostCase{1, 1, 1, 0, 1, 66.666664f}, CostCase{1, 1, 0, 0, 1, 58.333332f}, CostCase{1, 1, 0, 0, 0, 50.0f},
          CostCase{0, 1, 1, 1, 1, 58.333332f}, CostCase{0, 1, 1, 1, 0, 50.0f}, CostCase{0, 0, 1, 1, 1, 50.0f},
          CostCase{0, 1, 0, 0, 1, 41.666668f}, CostCase{0, 0, 0, 0, 1, 33.333332f},
          CostCase{0, 1, 0, 1, 1, 58.333332f}}) {
        ToneBlock b = toneBlock();
        b.width = c.width;
        b.harmonicLevel = c.harmonics;
        b.fm1Depth = c.fm1;
        b.fm2Depth = c.fm2;
        b.distortion = c.distortion;
        ToneGenerator t;
        t.start(kToneInvRate, 1.0f, b);
        EXPECT_EQ(t.cost(), c.cost) << c.width << c.harmonics << c.fm1 << c.fm2 << c.distortion;
    }
}

TEST(ToneGenerator, CornerBlocksStayFiniteForTenSecondsAndAllocateNothing) {
    for (int corner = 0; corner < 4; ++corner) {
        // Odd corners take the high settings, and corners 2 and 3 add the width. Corner 3 alone
        // sends the second modulator to the first.
        const bool extreme = corner % 2 == 1;
        ToneBlock b = toneBlock();
        b.frequency = extreme ? 20000.0f : 0.0f;
        b.width = corner >= 2 ? 1.0f : 0.0f;
        b.harmonicLevel = 1.0f;
        b.harmonicHigh = 1.0f;
        b.harmonicDecay = 1.0f;
        b.pitchStart = extreme ? 8.0f : 1.0f;
        b.pitchDecay = extreme ? 1.0f : 0.0f;
        b.fm1Depth = b.fm2Depth = 4.0f;
        b.fm1Ratio = b.fm2Ratio = extreme ? 16.0f : 0.0f;
        b.fm1Shape = b.fm2Shape = extreme ? 1.0f : 0.0f;
        b.fm1Track = b.fm2Track = extreme;
        b.fm2ToFm1 = corner == 3;
        b.fm1Decay = b.fm2Decay = 1.0f;
        b.distortion = 2.0f;
        b.spikeStart = 32.0f;
        b.fadeSeconds = extreme ? 0.05f : 0.0f;
        // 0.9 ms is about 40 samples, so the extreme corners pass through an onset and the others
        // start without one.
        b.attackSeconds = extreme ? 0.0009f : 0.0f;
        ToneGenerator t;
        zorv::test::ScopedAllocationCounter allocations;
        t.start(kToneInvRate, 4.0f, b);
        for (int n = 0; n < 441000; ++n) {
            // Update and wrapping run every 512 samples, and already once at n = 0, directly after
            // start.
            if (n % 512 == 0) {
                t.update();
                t.wrapPhases();
            }
            float l = 0.0f;
            float r = 0.0f;
            t.process(l, r);
            ASSERT_TRUE(std::isfinite(l) && std::isfinite(r)) << corner << " at " << n;
        }
        EXPECT_EQ(allocations.count(), 0u);
    }
}

} // namespace ZORV_TEST_FILE
