#include "dsp/effects/surround/SurroundPan.h"

#include <gtest/gtest.h>
#include <string>

#include "dsp/core/base/Q6TempoDivisions.h"
#include "tests/dsp/effects/surround/SurroundMatrix.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::ChannelSignal;
using zorv::test::GainMatrix;
using zorv::test::LibraryEffectRig;
using zorv::test::surroundGainMatrix;

enum { L = kSurroundL, R = kSurroundR, Ls = kSurroundLs, Rs = kSurroundRs, C = kSurroundC, LFE = kSurroundLfe };

// The 6 × 6 matrix with the expected entries given, every other one 0.
GainMatrix expectedMatrix(std::initializer_list<std::tuple<int, int, float>> entries) {
    GainMatrix m(6, std::vector<float>(6, 0.0f));
    for (const auto& [out, in, gain] : entries)
        m[static_cast<size_t>(out)][static_cast<size_t>(in)] = gain;
    return m;
}

void expectMatrixNear(const GainMatrix& expected, const GainMatrix& actual, const std::string& what,
                      float tolerance = 2e-4f) {
    for (size_t o = 0; o < expected.size(); ++o)
        for (size_t i = 0; i < expected[o].size(); ++i)
            EXPECT_NEAR(expected[o][i], actual[o][i], tolerance) << what << ": out " << o << " in " << i;
}

GainMatrix panMatrix(std::initializer_list<std::pair<int, float>> settings) {
    LibraryEffectRig<SurroundPan> rig;
    for (const auto& [row, value] : settings)
        rig.set(row, value);
    return surroundGainMatrix(rig, 6, 6, 1024);
}

TEST(SurroundPanMatrix, DefaultsAreTheIdentity) {
    expectMatrixNear(expectedMatrix({{L, L, 1}, {R, R, 1}, {Ls, Ls, 1}, {Rs, Rs, 1}, {C, C, 1}, {LFE, LFE, 1}}),
                     panMatrix({}), "defaults", 1e-6f);
}

TEST(SurroundPanMatrix, RotationMovesEachSourceAroundTheCircle) {
    // +20 %: one speaker clockwise (L → C → R → Rs → Ls → L).
    expectMatrixNear(expectedMatrix({{C, L, 1}, {R, C, 1}, {Rs, R, 1}, {Ls, Rs, 1}, {L, Ls, 1}, {LFE, LFE, 1}}),
                     panMatrix({{SurroundPan::kRotate, 0.6f}}), "rotate +20 %");
    // +10 %: halfway, 0.7078 into each of the two neighbours.
    const float h = 0.7078125f;
    expectMatrixNear(expectedMatrix({{L, L, h},
                                     {C, L, h},
                                     {C, C, h},
                                     {R, C, h},
                                     {R, R, h},
                                     {Rs, R, h},
                                     {Rs, Rs, h},
                                     {Ls, Rs, h},
                                     {Ls, Ls, h},
                                     {L, Ls, h},
                                     {LFE, LFE, 1}}),
                     panMatrix({{SurroundPan::kRotate, 0.55f}}), "rotate +10 %");
    // −20 % turns the other way.
    expectMatrixNear(expectedMatrix({{Ls, L, 1}, {L, C, 1}, {C, R, 1}, {R, Rs, 1}, {Rs, Ls, 1}, {LFE, LFE, 1}}),
                     panMatrix({{SurroundPan::kRotate, 0.4f}}), "rotate −20 %");
}

TEST(SurroundPanMatrix, CentreDivergenceRearOrderAndLfe) {
    GainMatrix even(6, std::vector<float>(6, 0.0f));
    for (int o = 0; o < 5; ++o)
        for (int i = 0; i < 5; ++i)
            even[static_cast<size_t>(o)][static_cast<size_t>(i)] = 0.2f;
    even[LFE][LFE] = 1.0f;
    expectMatrixNear(even, panMatrix({{SurroundPan::kMasterDivergence, 0.0f}}), "master divergence 0");

    expectMatrixNear(
        expectedMatrix(
            {{L, L, 1}, {R, R, 1}, {Ls, Ls, 1}, {Rs, Rs, 1}, {L, C, 0.7087f}, {R, C, 0.7087f}, {LFE, LFE, 1}}),
        panMatrix({{SurroundPan::kCenter, 0.0f}}), "centre level 0");

    expectMatrixNear(expectedMatrix({{L, L, 1}, {R, R, 1}, {Rs, Ls, 1}, {Ls, Rs, 1}, {C, C, 1}, {LFE, LFE, 1}}),
                     panMatrix({{SurroundPan::kRearOrder, 1.0f}}), "RL");

    expectMatrixNear(
        expectedMatrix(
            {{L, L, 1}, {R, R, 1}, {Ls, Ls, 1}, {Rs, Rs, 1}, {C, C, 1}, {LFE, LFE, 1}, {LFE, L, 2}, {LFE, R, 2}}),
        panMatrix({{SurroundPan::kLfeLevel, 1.0f}}), "LFE level full");
}

// Front divergence 0 with the LRC mix at 0 spreads a front input over its side; the totals stay
// on the input's side of the field.
TEST(SurroundPanMatrix, DivergenceSpreadsTheFrontInputs) {
    const GainMatrix m = panMatrix({{SurroundPan::kFrontDivergence, 0.0f}, {SurroundPan::kFrontRearDivergence, 0.5f}});
    EXPECT_GT(m[L][L], m[Ls][L]);
    EXPECT_GT(m[Ls][L], 0.0f);
    EXPECT_NEAR(m[R][L] / m[L][L], m[Rs][L] / m[Ls][L], 1e-4f);
    EXPECT_NEAR(m[L][R], m[R][L], 1e-6f);
    EXPECT_NEAR(m[Ls][R], m[Rs][L], 1e-6f);
}

// "Auto" with "Sync": the rotation phase is read from the song position, one turn per division
// (here "4", one beat); "Right" turns clockwise, "Left" the other way.
TEST(SurroundPanAuto, SyncedRotationFollowsTheSongPosition) {
    struct Case {
        float autoValue;
        float direction;
    };
    for (const Case c : {Case{1.0f, 1.0f}, Case{0.5f, -1.0f}}) {
        LibraryEffectRig<SurroundPan> rig;
        rig.set(SurroundPan::kAuto, c.autoValue);
        rig.set(SurroundPan::kSync, 1.0f);
        rig.set(SurroundPan::kRate, 9.0f / 15.0f); // "4"
        EXPECT_EQ(&sharedTempoDivisionType(), rig.effect.getParameterInfo(SurroundPan::kRate)->type);
        for (const double beat : {3.0, 7.1, 12.35}) {
            rig.position = beat - 2048.0 * rig.stream.beatsPerSample;
            const ChannelSignal out = rig.runChannels(ChannelSignal::constantOn(6, 2048, L, 1.0f), 6);
            // At beat b the field has turned 0.5 + b turns (the phase starts at the middle of its
            // cycle), less one control interval of glide.
            const double turns = c.direction * (0.5 + beat);
            const double rotate = turns - std::floor(turns + 0.5);
            const GainMatrix fixed = panMatrix({{SurroundPan::kRotate, static_cast<float>(0.5 + rotate / 2.0)}});
            for (size_t o = 0; o < 5; ++o)
                EXPECT_NEAR(fixed[o][L], out[o].back(), 0.03f) << "beat " << beat << " output " << o;
        }
    }
}

// Free-running "Auto": the phase moves by the rate between blocks, and during a silent stretch.
TEST(SurroundPanAuto, FreeRotationKeepsTurningThroughSilence) {
    LibraryEffectRig<SurroundPan> rig;
    rig.flagSilentInput = true;
    rig.set(SurroundPan::kAuto, 1.0f);
    rig.set(SurroundPan::kRate, 0.5f); // 1 Hz: one turn a second
    const float start = rig.effect.getPhase();
    rig.runChannels(ChannelSignal(6, 22050), 6); // half a second of silence, tail and all
    EXPECT_NE(0u, rig.lastStatus & kOutputSilent);
    const float phase = rig.effect.getPhase();
    // Half a turn is a phase step of 1 (the phase covers 2 per turn).
    EXPECT_NEAR(1.0f, std::fmod(phase - start + 4.0f, 2.0f), 0.01f);
}

// A change made while the output is silent takes effect at once with the first audible block;
// while sounding, the matrix glides to it over a control interval.
TEST(SurroundPanAuto, FirstBlockAfterSilenceSnaps) {
    for (const bool silentFirst : {true, false}) {
        LibraryEffectRig<SurroundPan> rig;
        rig.flagSilentInput = true;
        rig.runChannels(silentFirst ? ChannelSignal(6, 22050) : ChannelSignal::constantOn(6, 1024, L, 1.0f), 6);
        rig.set(SurroundPan::kRotate, 0.6f); // L → C
        const ChannelSignal out = rig.runChannels(ChannelSignal::constantOn(6, 128, L, 1.0f), 6);
        if (silentFirst) {
            EXPECT_NEAR(1.0f, out[C][0], 1e-5f);
            EXPECT_NEAR(0.0f, out[L][0], 1e-5f);
        } else {
            EXPECT_LT(out[C][0], 0.1f);
            EXPECT_GT(out[C][32], 0.1f);
            EXPECT_LT(out[C][32], 0.9f);
        }
        EXPECT_NEAR(1.0f, out[C][127], 1e-5f) << silentFirst;
    }
}

// "Sync" switches the rate row between the LFO rate and the tempo divisions, and says so.
TEST(SurroundPanAuto, SyncSwitchesTheRateRow) {
    LibraryEffectRig<SurroundPan> rig;
    auto& observer = rig.observe();
    const xrParameterType* free = rig.effect.getParameterInfo(SurroundPan::kRate)->type;
    rig.set(SurroundPan::kSync, 1.0f);
    EXPECT_EQ(&sharedTempoDivisionType(), rig.effect.getParameterInfo(SurroundPan::kRate)->type);
    EXPECT_TRUE(rig.effect.isDependentParameter(SurroundPan::kRate));
    EXPECT_FALSE(rig.effect.isDependentParameter(SurroundPan::kAuto));
    rig.set(SurroundPan::kSync, 0.0f);
    EXPECT_EQ(free, rig.effect.getParameterInfo(SurroundPan::kRate)->type);
    EXPECT_EQ(2u, observer.count(xrObserver::RowChanged));
}

// Streams of 2, 6 and 8 channels: missing inputs are silence, missing outputs are not written,
// channels 6 and 7 pass as they came.
TEST(SurroundPanStreams, AnyChannelCount) {
    for (const size_t n : zorv::test::kSurroundStreamSizes) {
        LibraryEffectRig<SurroundPan> rig;
        rig.set(SurroundPan::kRotate, 0.6f);
        const GainMatrix m = surroundGainMatrix(rig, n, n, 512);
        const GainMatrix full = panMatrix({{SurroundPan::kRotate, 0.6f}});
        for (size_t o = 0; o < n; ++o)
            for (size_t i = 0; i < n; ++i)
                EXPECT_NEAR(o < 6 ? (i < 6 ? full[o][i] : 0.0f) : (o == i ? 1.0f : 0.0f), m[o][i], 1e-6f)
                    << n << " channels: out " << o << " in " << i;
        EXPECT_EQ(kRearPairPresent | kCentrePresent | kLfePresent, rig.lastStatus) << n;
    }
}

} // namespace ZORV_TEST_FILE
