// The vintage flanger on its own stream: the feedback law with and without extended feedback
// and its limit, the headroom floor of the recirculating band, the sweep at Depth 0, the mix
// ends, full feedback over a long run, and the loop at low rates.
#include "dsp/effects/modulation/VintageFlanger.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::StereoSignal;

namespace {

// The engine builds the vintage flanger with extended feedback.
struct ExtendedVintageFlanger : VintageFlanger {
    ExtendedVintageFlanger(xrDSP_Parent* parent, xrStreamInfo* stream) : VintageFlanger(parent, stream, true) {}
};

// The class's own default: plain feedback (the rig would hand any flag-taking class true).
struct PlainVintageFlanger : VintageFlanger {
    PlainVintageFlanger(xrDSP_Parent* parent, xrStreamInfo* stream) : VintageFlanger(parent, stream, false) {}
};

using PlainRig = zorv::test::LibraryEffectRig<PlainVintageFlanger>;
using ExtendedRig = zorv::test::LibraryEffectRig<ExtendedVintageFlanger>;

} // namespace

TEST(VintageFlanger, FeedbackLawLimitAndInputGain) {
    ExtendedRig extended;
    extended.set(VintageFlanger::kFeedback, 1.0f);
    EXPECT_NEAR(1.135f, extended.effect.feedbackAmount(), 1e-5f);
    EXPECT_NEAR(0.5f, extended.effect.inputGainTarget(), 1e-6f);
    EXPECT_TRUE(extended.effect.setProperty(static_cast<uint64_t>(fourCharCode("Q6zz")), nullptr, 0));
    EXPECT_FLOAT_EQ(0.85f, extended.effect.feedbackAmount());
    extended.set(VintageFlanger::kFeedback, 0.5f);
    EXPECT_NEAR(0.55f, extended.effect.feedbackAmount(), 1e-6f);
    EXPECT_EQ(1.0f, extended.effect.inputGainTarget());
    EXPECT_FALSE(extended.effect.setProperty(8, nullptr, 0));

    PlainRig plain;
    for (const float v : {0.3f, 0.95f, 1.0f}) {
        plain.set(VintageFlanger::kFeedback, v);
        EXPECT_EQ(v, plain.effect.feedbackAmount());
    }
}

// The band state is raised to the floor before each filter step, never below it, and positive
// swings pass. Rendered one frame at a time at Mix 100 % (the outputs are the wet reads), the
// value each step started from is recovered from the band states before and after it:
// band' = b + k (left + right + 1e-8 - low - 2 b), low' = low + k band', k = 16000 / rate.
TEST(VintageFlanger, HeadroomHoldsOnlyNegativeBandSwings) {
    struct Case {
        float value;
        float floor;
    };
    for (const Case c : {Case{0.0f, -0.0158f}, Case{0.5f, -0.055f}, Case{1.0f, -0.192f}}) {
        ExtendedRig rig;
        rig.set(VintageFlanger::kHeadroom, c.value);
        rig.set(VintageFlanger::kFeedback, 1.0f);
        rig.set(VintageFlanger::kMix, 1.0f);
        rig.prepare();
        EXPECT_NEAR(c.floor, rig.effect.headroomFloor(), 5e-4f);
        const double k = 16000.0 / 44100.0;
        double low = 0.0;
        double lowestStart = 1e9, highestStart = -1e9, lowestBand = 0.0;
        for (int frame = 0; frame < 400; ++frame) {
            const StereoSignal out = rig.run(StereoSignal::noise(1, 0.9f, static_cast<uint32_t>(frame + 1)), 1);
            const double band = rig.effect.bandState();
            const double wet = static_cast<double>(out.left[0]) + out.right[0] + 1e-8;
            const double start = (band - k * (wet - low)) / (1.0 - 2.0 * k);
            lowestStart = std::min(lowestStart, start);
            lowestBand = std::min(lowestBand, band);
            highestStart = std::max(highestStart, start);
            low += k * band;
        }
        // Held at the floor (reached, never passed); positive swings well beyond its magnitude.
        EXPECT_NEAR(c.floor, lowestStart, 1e-3) << c.value;
        EXPECT_GT(highestStart, 2.0 * std::fabs(c.floor)) << c.value;
        // The raise comes before the step: the state a step leaves may lie below the floor.
        EXPECT_LT(lowestBand, c.floor - 0.01) << c.value;
    }
}

TEST(VintageFlanger, DepthZeroKeepsTheDelayNearAMillisecond) {
    for (const float rate : {44100.0f, 96000.0f}) {
        PlainRig rig(rate, 64);
        rig.set(VintageFlanger::kDepth, 0.0f);
        rig.set(VintageFlanger::kRate, 1.0f); // 10 Hz: many sweeps
        rig.prepare();
        float lowest = 1e9f, highest = 0.0f;
        for (int block = 0; block < 2000; ++block) {
            rig.run(StereoSignal(64), 64);
            lowest = std::min(lowest, rig.effect.currentDelay());
            highest = std::max(highest, rig.effect.currentDelay());
        }
        EXPECT_GE(lowest, 0.0008f * rate - 0.01f);
        EXPECT_LE(highest, 0.00085f * rate + 0.01f);
        EXPECT_GT(highest - lowest, 0.00002f * rate);
    }
}

TEST(VintageFlanger, MixEndsAndFullFeedbackStaysBounded) {
    const StereoSignal noise = StereoSignal::noise(20000, 0.5f);
    ExtendedRig dry;
    dry.set(VintageFlanger::kMix, 0.0f);
    dry.prepare();
    const StereoSignal same = dry.run(noise, 100, 3);
    EXPECT_EQ(noise.left, same.left);
    EXPECT_EQ(noise.right, same.right);

    // Mix 100 % without feedback: the left output is the left input delayed (0.8 ms at Depth 0).
    PlainRig wet;
    wet.set(VintageFlanger::kMix, 1.0f);
    wet.set(VintageFlanger::kFeedback, 0.0f);
    wet.set(VintageFlanger::kDepth, 0.0f);
    wet.prepare();
    const StereoSignal click = wet.run(StereoSignal::click(4096, 1.0f, 0.0f, 100));
    const auto at = static_cast<size_t>(std::max_element(click.left.begin(), click.left.end()) - click.left.begin());
    EXPECT_NEAR(100.0 + 0.0008 * 44100.0, static_cast<double>(at), 1.5);
    EXPECT_LT(zorv::test::peakOf(click.right), 1e-6f);

    ExtendedRig full;
    full.set(VintageFlanger::kFeedback, 1.0f);
    full.set(VintageFlanger::kMix, 1.0f);
    full.prepare();
    const StereoSignal out = full.run(StereoSignal::noise(44100 * 20, 0.5f), 512);
    for (const float v : out.left)
        ASSERT_TRUE(std::isfinite(v));
    EXPECT_LT(zorv::test::peakOf(out.left, 44100 * 10), 2.0f * zorv::test::peakOf(out.left, 0, 44100 * 2));
}

// Below 40 kHz the band filter steps several times a sample: it keeps its loop where it is at
// the usual rates instead of ringing up at half the rate (at 22.05 kHz it ran to NaN at any
// feedback). Over two seconds of noise the wet level at low rates follows the one at 48 kHz
// (within 3 dB: at full feedback the loop's resonance lies a little lower).
TEST(VintageFlanger, LowRatesKeepTheLoopOfTheUsualRates) {
    const auto wetLevel = [](float rate, float feedback) {
        ExtendedRig rig(rate, 256);
        rig.set(VintageFlanger::kFeedback, feedback);
        rig.set(VintageFlanger::kMix, 1.0f);
        rig.prepare();
        const auto frames = static_cast<size_t>(2.0f * rate);
        const StereoSignal out = rig.run(StereoSignal::noise(frames, 0.5f, 7), 256);
        double sum = 0.0;
        for (size_t i = frames / 2; i < frames; ++i) {
            if (!std::isfinite(out.left[i]))
                return 1e9;
            sum += static_cast<double>(out.left[i]) * out.left[i];
        }
        return 10.0 * std::log10(sum / static_cast<double>(frames - frames / 2));
    };
    for (const float feedback : {0.0f, 0.5f, 1.0f}) {
        const double usual = wetLevel(48000.0f, feedback);
        for (const float rate : {16000.0f, 22050.0f, 32000.0f})
            EXPECT_NEAR(usual, wetLevel(rate, feedback), 3.0) << rate << " Hz, feedback " << feedback;
    }
}

} // namespace ZORV_TEST_FILE
