/*
 * Checks a filter of eight stages from its pointer wiring to its measured response. setMode
 * chooses which state words each stage's output pointers refer to, and setCutoffAndResonance
 * derives the damping and the coefficients g and h from the mode, its two arguments and the energy
 * now stored in the stages. Because that energy is read during the call, tests that change stage
 * state must call it again before they look at the damping.
 */
#include "dsp/core/helpers/ResonantFilter.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

#include "tests/dsp/core/MeasuredResponse.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

TEST(ResonantFilterTest, ModesWireTheOutputsAndTheSameModeRewiresNothing) {
    struct Case {
        int mode;
        // Null stands for the stage's first aux word, which is an array element and so cannot be
        // named by a pointer to member.
        float StageChain8::Channel::*output;
        float StageChain8::Channel::*second;
    };
    ResonantFilter filter;
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(&filter.stage(i).low, filter.stage(i).output);
        EXPECT_EQ(&filter.stage(i).low, filter.stage(i).second);
    }
    // The order matters: a new filter already points at low, so mode 1 comes after modes 6 and 0
    // have moved the pointers and has to move them back.
    for (const Case& c : {Case{6, &StageChain8::Channel::accumulator, &StageChain8::Channel::previous},
                          Case{0, nullptr, &StageChain8::Channel::low},
                          Case{1, &StageChain8::Channel::low, &StageChain8::Channel::low}}) {
        SCOPED_TRACE(c.mode);
        filter.setMode(c.mode);
        EXPECT_EQ(c.mode, filter.mode());
        for (int i = 0; i < 8; ++i) {
            StageChain8::Channel& s = filter.stage(i);
            EXPECT_EQ(c.output != nullptr ? &(s.*c.output) : &s.extra[ResonantFilter::kAux1], s.output);
            EXPECT_EQ(&(s.*c.second), s.second);
        }
    }
    // The present mode: pointers a user re-pointed stay where they are.
    filter.setMode(6);
    filter.stage(2).output = &filter.stage(2).band;
    // Only a change of mode or a reset wires the pointers again, so a caller's own pointer
    // survives this call.
    filter.setMode(6);
    EXPECT_EQ(&filter.stage(2).band, filter.stage(2).output);
    // A reset returns to mode 1 and clears the aux words.
    filter.stage(0).extra[ResonantFilter::kAux2] = 3.0f;
    filter.reset();
    EXPECT_EQ(1, filter.mode());
    EXPECT_EQ(0.0f, filter.stage(0).extra[ResonantFilter::kAux2]);
    EXPECT_EQ(&filter.stage(2).low, filter.stage(2).output);
}

TEST(ResonantFilterTest, ResonanceSetsTheDampingCurve) {
    struct Case {
        int mode;
        float resonance;
        float damping;
    };
    // With u = 1 - resonance the expected damping is (T - (T - 1)·u)·1.5·u³, where T is 3.2 in
    // mode 6 and 4.4 in mode 0. Resonance 0 gives 1.5 for either T and resonance 1 gives 0; at 0.5
    // mode 6 gives 2.1·1.5·0.125 = 0.394 and mode 0 gives 0.506.
    for (const Case& c : {Case{6, 0.0f, 1.5f}, Case{6, 1.0f, 0.0f}, Case{1, 0.0f, 1.5f}, Case{0, 0.0f, 1.5f},
                          // u = 0.5: (T − (T − 1)·0.5)·1.5·0.125
                          Case{6, 0.5f, (3.2f - 2.2f * 0.5f) * 1.5f * 0.125f},
                          Case{0, 0.5f, (4.4f - 3.4f * 0.5f) * 1.5f * 0.125f}}) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", resonance " << c.resonance);
        ResonantFilter filter;
        filter.setMode(c.mode);
        filter.setCutoffAndResonance(0.01f, c.resonance);
        EXPECT_NEAR(c.damping, filter.damping(), 1e-6f);
        // Here w is 0.0314 and the cubic term about 1.3e-6, well above the tolerance of 1e-7, so
        // leaving the term out would fail.
        const float w = 0.01f * 3.1415927f;
        EXPECT_NEAR(w - 0.0416f * w * w * w, filter.g(), 1e-7f);
        EXPECT_FLOAT_EQ(std::min(filter.g(), 1.0f), filter.h());
    }
}

TEST(ResonantFilterTest, EnergyGuardRaisesTheDampingAndFallsBackByAFifth) {
    ResonantFilter filter;
    filter.setMode(6);
    // Resonance 1 brings the base damping to 0, so any damping seen from here on comes from the
    // guard.
    filter.setCutoffAndResonance(0.05f, 1.0f);
    EXPECT_EQ(0.0f, filter.damping());
    // A loud input stores energy far above 1: the guard lifts the damping, at most to 1.
    filter.stage(0).low = 10.0f;
    filter.stage(0).band = 10.0f;
    filter.setCutoffAndResonance(0.05f, 1.0f);
    EXPECT_FLOAT_EQ(1.0f, filter.energyGuard());
    EXPECT_FLOAT_EQ(1.0f, filter.damping());
    // Once the energy is gone the guard falls back by 20 % of the distance per update.
    filter.stage(0).low = 0.0f;
    filter.stage(0).band = 0.0f;
    float guard = filter.energyGuard();
    for (int update = 0; update < 5; ++update) {
        filter.setCutoffAndResonance(0.05f, 1.0f);
        // From 1 the guard goes to 0.79, 0.622, 0.488, 0.380 and 0.294. It heads for -0.05 rather
        // than 0, so it can end below zero, which is why the damping is floored at 0.
        guard += (-0.05f - guard) * 0.2f;
        EXPECT_NEAR(guard, filter.energyGuard(), 1e-6f);
        EXPECT_NEAR(std::max(0.0f, guard), filter.damping(), 1e-6f);
    }
    // The scan reads past stage 1 only while stages carry energy.
    filter.stage(1).low = 1.0f;
    filter.stage(2).low = 5.0f; // s(2) = 25: t = 1.2 → guard 1
    filter.setCutoffAndResonance(0.05f, 1.0f);
    EXPECT_FLOAT_EQ(1.0f, filter.energyGuard());
    // Stage 2 still holds 5, yet the guard must fall from 1 to 0.79 as if nothing were stored.
    filter.stage(1).low = 0.0f; // stage 1 at rest: stage 2 is not read
    const float before = filter.energyGuard();
    filter.setCutoffAndResonance(0.05f, 1.0f);
    EXPECT_NEAR(before + (-0.05f - before) * 0.2f, filter.energyGuard(), 1e-6f);
}

TEST(ResonantFilterTest, HighCutoffsTakeTheLinearBranchAndTheStabilityCap) {
    for (const int mode : {0, 1, 6}) {
        SCOPED_TRACE(mode);
        ResonantFilter filter;
        filter.setMode(mode);
        const float a = 0.9f; // w = 2.827 ≥ 2.5
        filter.setCutoffAndResonance(a, 0.0f);
        const float g0 = a * 3.1415927f - 0.65f;
        const float limit = 1.95f - 0.8f * 1.5f;
        ASSERT_GT(g0, limit);
        const float safe = mode == 6 ? 0.25f : 0.72f;
        // g0 = 2.177 lies more than 1 above the limit of 0.75, so the blend is complete and the
        // damping equals safe. The cap on g then follows from it: 1.95 - 0.8·0.25 = 1.75 in mode
        // 6, and 1.374 in modes 0 and 1.
        const float damping = 1.5f + (safe - 1.5f) * std::min(1.0f, g0 - limit);
        EXPECT_NEAR(damping, filter.damping(), 1e-5f);
        EXPECT_NEAR(std::min(g0, 1.95f - 0.8f * damping), filter.g(), 1e-5f);
        EXPECT_LE(filter.g(), 1.95f - 0.8f * filter.damping() + 1e-6f);
    }
}

TEST(ResonantFilterTest, HighPassResponseOfModeSix) {
    ResonantFilter filter;
    filter.setMode(6);
    filter.setCutoffAndResonance(1000.0f / 44100.0f, 0.0f);
    const auto h = zorv::test::impulseResponse([&](float x) { return 0.5f * filter.tick(0, x); }, 1 << 15);
    const auto dbAt = [&](double hz) {
        return zorv::test::decibels(std::abs(zorv::test::responseAt(h, 2.0 * M_PI * hz / 44100.0)));
    };
    // The cutoff counts as a fraction of half the rate: 1000/44100 equals 500/22050, so the corner
    // is at 500 Hz. With a damping of 1.5 the gain there is 1/1.5, or -3.5 dB, and one octave
    // lower 0.25/1.06, or -12.6 dB.
    EXPECT_NEAR(-3.5, dbAt(500.0), 0.3);
    EXPECT_NEAR(-12.6, dbAt(250.0), 0.3);
    for (const double hz : {1000.0, 2000.0, 4000.0, 7000.0, 10000.0})
        EXPECT_NEAR(0.0, dbAt(hz), 0.5) << hz << " Hz";
}

} // namespace ZORV_TEST_FILE
