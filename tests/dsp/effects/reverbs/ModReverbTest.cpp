/*
 * Renders noise through a reverb whose tank is fed by two grain shifters, then compares the output
 * with a reference: the same reverb with its granular share off, or the simplified plate. Other
 * tests read sizes, ratios and indices straight from the shifters. The fixture seeds the shared
 * generator before a test body builds its rig.
 */
#include "dsp/effects/reverbs/ModReverb.h"

#include <gtest/gtest.h>

#include <vector>

#include "dsp/core/base/Q6Random.h"
#include "dsp/effects/reverbs/DattorroReverb.h"
#include "tests/dsp/effects/reverbs/ReverbTestRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {
namespace {

using namespace Vantor::Q6Z;
using zorv::test::reverbs::ReverbRig;
using Rig = ReverbRig<ModReverb>;

// Seeds the generator the grains draw from, so every run places them alike.
struct Seeded : testing::Test {
    void SetUp() override { fastRandomSetState(12345u); }
};
using ModReverbTest = Seeded;

// At 44.1 kHz the shortest setting gives 441 samples, or 10 ms, and the buffer holds 0.75 s: 44100
// · 0.75 = 33075. The envelope step is the reciprocal of the length, so 441 steps span one grain.
TEST_F(ModReverbTest, GrainRowsSetBothShifters) {
    Rig rig(44100.0f, {{ModReverb::kGrainLength, 0.0f}});
    for (const GrainShifter* s : {&rig.effect.shifterA(), &rig.effect.shifterB()}) {
        EXPECT_EQ(441u, s->grainLength());
        EXPECT_FLOAT_EQ(1.0f / 441.0f, s->envelopeIncrement());
        EXPECT_EQ(441u, s->startSpread());
        EXPECT_EQ(33075, s->size());
    }
    struct Case {
        float x;
        float ratio;
    };
    // The four points lie on ratio = 2^(4x − 2): x = 0.75 gives 2 and x = 0 gives 0.25.
    for (const Case c : {Case{0.5f, 1.0f}, Case{1.0f, 4.0f}, Case{0.0f, 0.25f}, Case{0.75f, 2.0f}}) {
        rig.effect.setParameter(ModReverb::kGrainPitch, c.x);
        EXPECT_FLOAT_EQ(c.ratio, rig.effect.shifterA().ratio()) << c.x;
        EXPECT_FLOAT_EQ(c.ratio, rig.effect.shifterB().ratio()) << c.x;
    }
}

TEST_F(ModReverbTest, GrainShapeZeroLetsOnlyTheUnshiftedShareIntoTheTank) {
    // G = 0.25 (the default): with silent grains the tank receives 0.75·u, the same as the tank of a
    // reverb with the granular share off fed 0.75·u.
    const std::vector<float> u = zorv::test::reverbs::noise(12000);
    std::vector<float> scaled(u.size());
    for (size_t i = 0; i < u.size(); ++i)
        scaled[i] = (1.0f - 0.25f) * u[i];
    // Both rigs run fully wet because their inputs differ by the factor 0.75; a dry share would
    // break the match even with equal tanks.
    Rig silentGrains(44100.0f, {{ModReverb::kGrainShape, 0.0f}, {ModReverb::kMix, 1.0f}});
    Rig noGrains(44100.0f, {{ModReverb::kOctaveMix, 0.0f}, {ModReverb::kMix, 1.0f}});
    const auto [aL, aR] = silentGrains.run(u);
    const auto [bL, bR] = noGrains.run(scaled);
    for (size_t i = 0; i < u.size(); ++i) {
        ASSERT_NEAR(aL[i], bL[i], 1e-6f) << i;
        ASSERT_NEAR(aR[i], bR[i], 1e-6f) << i;
    }
}

TEST_F(ModReverbTest, BaseOnlyMixPassesTheUnshiftedSignalWhileShifterARecords) {
    EXPECT_EQ("100/000 ", [] {
        char text[72];
        Rig rig;
        rig.effect.getParameterInfo(ModReverb::kOctaveMix)->type->valueWithUnit(text, sizeof text, 0.0f);
        return std::string(text);
    }());
    const std::vector<float> u = zorv::test::reverbs::noise(9000);
    Rig granular(44100.0f, {{ModReverb::kOctaveMix, 0.0f}});
    ReverbRig<DattorroReverbSimplified> plate;
    const auto [gL, gR] = granular.run(u);
    const auto [pL, pR] = plate.run(u);
    for (size_t i = 0; i < u.size(); ++i) {
        ASSERT_EQ(pL[i], gL[i]) << i;
        ASSERT_EQ(pR[i], gR[i]) << i;
    }
    // 9000 samples do not fill the 33075-sample buffer, so the index has not wrapped and equals
    // the number recorded.
    EXPECT_EQ(9000u, granular.effect.shifterA().writeIndex());
    EXPECT_EQ(0u, granular.effect.shifterB().writeIndex()); // "Once": shifter B idles
}

TEST_F(ModReverbTest, RateChangesKeepEveryGrainAndWriteIndexInsideItsBuffer) {
    Rig rig(96000.0f, {{ModReverb::kOctaveMode, 1.0f}, {ModReverb::kGrainPitch, 1.0f}});
    // The 72500 samples run 500 past the 96 kHz buffer of 72000, so the index wraps. The same rig
    // then changes rate: a position valid in 144000 samples at 192 kHz can lie outside the 24000
    // at 32 kHz unless it is brought back in.
    const std::vector<float> in = zorv::test::reverbs::noise(96000 * 3 / 4 + 500);
    for (const float rate : {96000.0f, 44100.0f, 192000.0f, 32000.0f}) {
        SCOPED_TRACE(rate);
        rig.prepare(rate);
        rig.run(in, 512);
        for (const GrainShifter* s : {&rig.effect.shifterA(), &rig.effect.shifterB()}) {
            ASSERT_EQ(static_cast<int32_t>(0.75f * rate), s->size());
            EXPECT_LT(s->writeIndex(), static_cast<uint64_t>(s->size()));
            for (int k = 0; k < GrainShifter::kGrains; ++k) {
                EXPECT_GE(s->grain(k).position, 0.0f);
                EXPECT_LT(s->grain(k).position, static_cast<float>(s->size()));
            }
        }
    }
}

} // namespace
} // namespace ZORV_TEST_FILE
