/*
 * Drives the filter with noise, silence or a constant and compares its cutoff coefficient, mode,
 * crossfade and LFO state with values worked out by hand. Audio output is judged in the resonance
 * and output level tests; the others read the state through getters after rendering or after a
 * parameter change. The synced LFO tests also depend on the rig's stream, whose tempo reaches the
 * effect through update.
 */
#include "dsp/effects/eq_tone_distortion/VintageFilter.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

#include "dsp/core/base/Q6TempoDivisions.h"
#include "tests/dsp/effects/eq_tone_distortion/ToneDriveTestRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using namespace zorv::test::tonedrive;

namespace {

// Repeatable noise in [-1, 1) times `amplitude`. The seed is local, so each call starts the same
// sequence and separate rigs can be compared frame by frame. The unsigned product wraps at 32 bits
// by design; the top 24 bits divided by 2^23 span 0 to just under 2, so 8388608 maps to 0.
std::vector<float> noise(size_t n, float amplitude) {
    std::vector<float> v(n);
    uint32_t s = 777u;
    for (float& x : v) {
        s = s * 1664525u + 1013904223u;
        x = amplitude * (static_cast<float>(s >> 8) / 8388608.0f - 1.0f);
    }
    return v;
}

} // namespace

TEST(VintageFilterTest, CutoffCoefficientNeverExceedsItsCeiling) {
    ToneRig<VintageFilter> rig(44100.0f, 1);
    rig.effect.setParameter(VintageFilter::kCutoff, 1.0f);
    rig.effect.setParameter(VintageFilter::kEnvDepth, 1.0f);
    rig.effect.setParameter(VintageFilter::kLfoDepth, 1.0f);
    rig.effect.setParameter(VintageFilter::kLfoRate, 1.0f);
    rig.effect.prepare(&rig.stream);
    const std::vector<float> x = noise(22050, 1.0f);
    float highest = 0.0f;
    for (size_t i = 0; i < x.size(); ++i) {
        // One frame per call lets the coefficient be read after every frame, so a short peak
        // inside a longer block cannot slip by.
        rig.run({{x[i]}, {x[i]}}, 1, 1);
        highest = std::max(highest, rig.effect.getCoefficient());
    }
    EXPECT_LE(highest, VintageFilter::kMaxCoefficient + 1e-6f);
    // Without this lower bound the ceiling check would also pass if the modulation never pushed
    // the coefficient up.
    EXPECT_GT(highest, 0.45f);
}

TEST(VintageFilterTest, ModeChangesWalkEveryResponseBetween) {
    ToneRig<VintageFilter> rig;
    const auto walk = [&](float mode) {
        rig.effect.setParameter(VintageFilter::kMode, mode);
        // Starts with the mode in force and grows only when it changes, so a direct jump would
        // give {0, 4}. The second walk relies on the first having left the same rig in mode 4.
        std::vector<int> visited{rig.effect.getCurrentMode()};
        bool crossfaded = false;
        for (int block = 0; block < 400; ++block) {
            rig.run({std::vector<float>(64, 0.1f), std::vector<float>(64, 0.1f)});
            // The fade is sampled at block ends, so it has to be gradual enough for one of them to
            // fall strictly between 0.2 and 0.8.
            crossfaded |= rig.effect.getCrossfade() > 0.2f && rig.effect.getCrossfade() < 0.8f;
            if (rig.effect.getCurrentMode() != visited.back())
                visited.push_back(rig.effect.getCurrentMode());
        }
        EXPECT_TRUE(crossfaded);
        EXPECT_EQ(0.0f, rig.effect.getCrossfade());
        return visited;
    };
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4}), walk(1.0f));
    EXPECT_EQ((std::vector<int>{4, 3, 2, 1, 0}), walk(0.0f));
}

TEST(VintageFilterTest, WithoutModulationTheCutoffIsTheKnobs) {
    for (const float cutoff : {0.2f, 0.5f, 0.8f}) {
        SCOPED_TRACE(cutoff);
        ToneRig<VintageFilter> rig;
        rig.effect.setParameter(VintageFilter::kCutoff, cutoff);
        rig.runMono(noise(22050, 0.5f));
        // For cutoff 0.5 the knob gives 20 × 1000^0.5 = 632.5 Hz, so h is about 0.012516 and the
        // expected coefficient with its square term about 0.012583.
        const float h = 20.0f * std::pow(1000.0f, cutoff) * 0.87271f / 44100.0f;
        EXPECT_NEAR(h + 0.426f * h * h, rig.effect.getCoefficient(), 1e-4f * (h + 0.426f * h * h));
    }
}

TEST(VintageFilterTest, HighResonanceSelfOscillatesFromSilence) {
    struct Case {
        float resonance;
        bool rings;
    };
    for (const Case& c : {Case{1.0f, true}, Case{0.95f, true}, Case{0.9f, false}}) {
        SCOPED_TRACE(c.resonance);
        ToneRig<VintageFilter> rig;
        rig.effect.setParameter(VintageFilter::kResonance, c.resonance);
        rig.effect.prepare(&rig.stream);
        // The input is one second of pure silence, so any level in the output comes from the
        // filter itself. The two limits lie a factor of 100 apart; a level between them fails
        // either case.
        const Stereo out = rig.runMono(std::vector<float>(44100, 0.0f));
        if (c.rings)
            EXPECT_GT(peakOf(out.left, 22050), 0.01f);
        else
            EXPECT_LT(peakOf(out.left, 22050), 1e-4f);
    }
}

TEST(VintageFilterTest, OutputIsSilenceAtZeroAndUnityAtOne) {
    const std::vector<float> x = noise(8820, 0.5f);
    std::vector<float> out[3];
    for (const int step : {0, 1, 2}) {
        ToneRig<VintageFilter> rig;
        rig.effect.setParameter(VintageFilter::kOutput, 0.5f * static_cast<float>(step));
        rig.effect.prepare(&rig.stream);
        out[step] = rig.runMono(x).left;
    }
    EXPECT_EQ(0.0f, peakOf(out[0]));
    // Two silent outputs would satisfy the 4 to 1 ratio below, so the full level run must first
    // prove that it sounds.
    ASSERT_GT(peakOf(out[2]), 0.05f);
    // Gain x²: 0.25 at one half, 1 at the top.
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR(out[2][i], 4.0f * out[1][i], 1e-6f) << i;
}

TEST(VintageFilterTest, SyncedRateShowsTheDivisionsPerInstanceAndFollowsTheTempo) {
    ToneRig<VintageFilter> synced, free;
    synced.effect.setParameter(VintageFilter::kLfoSync, 1.0f);
    EXPECT_TRUE(synced.effect.isDependentParameter(VintageFilter::kLfoRate));
    EXPECT_FALSE(synced.effect.isDependentParameter(VintageFilter::kLfoSync));
    const xrParameterEntry* row = synced.effect.getParameterInfo(VintageFilter::kLfoRate);
    EXPECT_EQ(&sharedTempoDivisionType(), row->type);
    EXPECT_STREQ("LfoRate", row->id);
    EXPECT_EQ(&sharedLfoRateType(), free.effect.getParameterInfo(VintageFilter::kLfoRate)->type);
    char text[64];
    row->type->valueText(text, sizeof text, row->defaultValue);
    EXPECT_STREQ("2T", text);

    // Free: N × 2 × Hz / rate; synced "4": N × beats per sample × 2 cycles per beat, and a tempo
    // change reaches it through update (0x20).
    const auto n = static_cast<float>(free.effect.getControlInterval());
    EXPECT_FLOAT_EQ(n * 2.0f * 1.0f / 44100.0f, free.effect.getLfoIncrement());
    synced.effect.setParameter(VintageFilter::kLfoRate, sharedTempoDivisionType().indexToNormalised(9));
    // 120 beats per minute are 2 per second, so the increment is N × 4 / 44100; at 60 it halves to
    // N × 2 / 44100, equal to the free one above.
    EXPECT_FLOAT_EQ(static_cast<float>(n * 120.0 / (44100.0 * 60.0) * 2.0), synced.effect.getLfoIncrement());
    synced.stream.setTempo(60.0);
    synced.effect.update(0x20, 0.0);
    EXPECT_FLOAT_EQ(static_cast<float>(n * 60.0 / (44100.0 * 60.0) * 2.0), synced.effect.getLfoIncrement());
    synced.effect.setParameter(VintageFilter::kLfoSync, 0.0f);
    EXPECT_EQ(&sharedLfoRateType(), synced.effect.getParameterInfo(VintageFilter::kLfoRate)->type);
}

TEST(VintageFilterTest, SyncedLfoWithoutASongPositionIsPulledToPhaseZero) {
    ToneRig<VintageFilter> rig;
    rig.effect.setParameter(VintageFilter::kLfoSync, 1.0f);
    rig.effect.setParameter(VintageFilter::kLfoRate, sharedTempoDivisionType().indexToNormalised(9));
    rig.effect.setParameter(VintageFilter::kLfoDepth, 1.0f);
    float highest = -1.0f;
    // 2000 blocks of 64 frames last about 2.9 s. At 120 beats per minute an unlocked phase would
    // advance by about 11.6 in that time and wrap repeatedly.
    for (int block = 0; block < 2000; ++block) {
        rig.run({std::vector<float>(64, 0.0f), std::vector<float>(64, 0.0f)});
        highest = std::max(highest, rig.effect.getLfoPhase());
    }
    // The lock term cancels the increment before the phase can wrap: it never completes a cycle.
    EXPECT_LT(highest, 1.0f);
    // Together with the bound above this puts the final phase between 0.5 and 1, which rules out
    // an LFO that never moved.
    EXPECT_GT(rig.effect.getLfoPhase(), 0.5f);
}

} // namespace ZORV_TEST_FILE
