// Wavetable oscillator render kernels: every specialised kernel (interpolation x oversampling x
// settled or moving smoothers), called directly and through its dispatcher, against a plain
// per-lane scalar rendering of the same formula; and the dezipper's settling rule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "engine/modules/oscillators/WavetableOscPlayer.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Dvk::Osc;

namespace {

// ---- the scalar reference: one lane at a time, in the order the formula states -------------

struct RefDezipper {
    float current[4], target[4], threshold[4], mask[4];
    float coefficient;
    bool settled;

    explicit RefDezipper(const WavetableDezipper& d) : coefficient(d.coefficient), settled(d.settled) {
        for (int l = 0; l < 4; ++l) {
            current[l] = d.current[l];
            target[l] = d.target[l];
            threshold[l] = d.threshold[l];
            mask[l] = d.settledMask[l];
        }
    }
    void step() {
        settled = true;
        for (int l = 0; l < 4; ++l) {
            current[l] += (target[l] - current[l]) * coefficient;
            current[l] = (current[l] + 1e-18f) - 1e-18f;
            mask[l] = std::fabs(target[l] - current[l]) <= threshold[l] ? 1.0f : 0.0f;
            settled = settled && mask[l] == 1.0f;
        }
    }
    float value(int l) const { return mask[l] == 1.0f ? target[l] : current[l]; }
};

struct RefHalfBand {
    float s[10][4] = {};
    float step(int l, float o, float q) {
        const float c0 = 0.5f, c1 = 0.3077392578125f, c3 = -0.07794189453125f, c5 = 0.02618408203125f,
                    c7 = -0.007080078125f, c9 = 0.0010986328125f;
        float(&r)[10][4] = s;
        const float out = r[9][l] + c9 * o;
        r[9][l] = r[8][l] + c7 * o;
        r[8][l] = r[7][l] + c5 * o;
        r[7][l] = r[6][l] + c3 * o;
        r[6][l] = r[5][l] + c1 * o;
        r[5][l] = r[4][l] + c1 * o + c0 * q;
        r[4][l] = r[3][l] + c3 * o;
        r[3][l] = r[2][l] + c5 * o;
        r[2][l] = r[1][l] + c7 * o;
        r[1][l] = c9 * o;
        return out;
    }
};

float refInterpolate(int mode, const float* x, uint32_t mask, int i, float t) {
    auto at = [&](int m) { return x[static_cast<uint32_t>(i + m) & mask]; };
    const float xm1 = at(-1), x0 = at(0), x1 = at(1), x2 = at(2);
    if (mode == 0)
        return x0 + (x1 - x0) * t;
    if (mode == 1)
        return x0 + 0.5f * t * ((x1 - xm1) + t * ((2.0f * xm1 - 5.0f * x0 + 4.0f * x1 - x2) + t * (3.0f * (x0 - x1) + x2 - xm1)));
    const float z = t - 0.5f, e1 = x0 + x1, e2 = xm1 + x2;
    return ((e2 - e1) * 0.5f * z + (x1 - x0)) * z + (0.625f * e1 - 0.125f * e2);
}

struct RefResult {
    std::vector<float> left, right;
    float phases[4];
    float smoothed;
};

RefResult referenceRender(int mode, int factor, const WavetableTablePlayer& p, const WavetableDezipper& leftLevel,
                          const WavetableDezipper& rightLevel, const WavetableDezipper& phase, const float detune[4],
                          int n) {
    const WavetableDefinition::Table* table = p.definition->getTableForNote(p.note);
    const float* x = table->samples();
    const float size = static_cast<float>(table->size);
    const auto mask = static_cast<uint32_t>(table->mask);
    RefDezipper l(leftLevel), r(rightLevel), ph(phase);
    RefHalfBand high, low;
    RefResult out;
    out.left.assign(n, 0.0f);
    out.right.assign(n, 0.0f);
    float phases[4];
    for (int k = 0; k < 4; ++k)
        phases[k] = p.lanePhases[k];
    float smoothed = p.smoothedIncrement;
    for (int j = 0; j < n; ++j) {
        smoothed = p.targetIncrement + (smoothed - p.targetIncrement) * p.smoothingCoefficient;
        float sub[4][4];
        for (int s = 0; s < factor; ++s) {
            if (!ph.settled)
                ph.step();
            for (int k = 0; k < 4; ++k) {
                const float u = ph.value(k) * size + phases[k];
                const int i = static_cast<int>(std::floor(u));
                sub[s][k] = refInterpolate(mode, x, mask, i, u - static_cast<float>(i));
                phases[k] += smoothed * detune[k];
                if (phases[k] >= size)
                    phases[k] -= size;
            }
        }
        float y[4];
        for (int k = 0; k < 4; ++k) {
            if (factor == 1)
                y[k] = sub[0][k];
            else if (factor == 2)
                y[k] = high.step(k, sub[0][k], sub[1][k]);
            else {
                const float a = high.step(k, sub[0][k], sub[1][k]);
                const float b = high.step(k, sub[2][k], sub[3][k]);
                y[k] = low.step(k, a, b);
            }
        }
        if (!l.settled)
            l.step();
        out.left[j] += ((l.value(0) * y[0] + l.value(1) * y[1]) + l.value(2) * y[2]) + l.value(3) * y[3];
        if (!r.settled)
            r.step();
        out.right[j] += ((r.value(0) * y[0] + r.value(1) * y[1]) + r.value(2) * y[2]) + r.value(3) * y[3];
    }
    for (int k = 0; k < 4; ++k)
        out.phases[k] = phases[k] >= size ? phases[k] - size : phases[k];
    out.smoothed = smoothed;
    return out;
}

// A definition of 256 samples with a rich random spectrum, one full-band table for all notes.
const WavetableDefinition& testRow() {
    static const auto definition = [] {
        auto d = std::make_unique<WavetableDefinition>(256, 128, nullptr);
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        std::vector<float> cycle(256);
        for (float& v : cycle)
            v = dist(rng);
        d->setFromWaveform(cycle.data(), 256);
        d->buildMipMaps();
        return d;
    }();
    return *definition;
}

WavetableDezipper moving(Lane4 from, Lane4 to, float coefficient) {
    WavetableDezipper d;
    d.current = from;
    d.target = from;
    d.coefficient = coefficient;
    d.jump();
    d.retarget(to);
    return d;
}

WavetableDezipper resting(Lane4 at) {
    WavetableDezipper d;
    d.target = at;
    d.jump();
    return d;
}

} // namespace

// All 36 kernels add exactly what the scalar formula gives, keep the same phases and increment,
// and leave their smoothers where the formula leaves them; the dispatchers pick a kernel that
// does the same for each state of the smoothers.
TEST(WavetableOscKernels, EverySpecialisationMatchesTheScalarReference) {
    const float detune[4] = {1.0f, 0.98757815f, 0.99501252f, 1.01257813f};
    const Lane4 detunes{detune[0], detune[1], detune[2], detune[3]};
    const int n = 173; // not a multiple of anything the kernels might unroll by
    for (int mode = 0; mode < 3; ++mode) {
        for (int amount = 0; amount <= 2; ++amount) {
            for (const bool levelsSettled : {false, true}) {
                for (const bool phaseSettled : {false, true}) {
                    for (const bool viaDispatcher : {false, true}) {
                        SCOPED_TRACE(testing::Message() << "interpolation " << mode << " factor " << (1 << amount)
                                                        << " levels settled " << levelsSettled << " phase settled "
                                                        << phaseSettled << " dispatcher " << viaDispatcher);
                        WavetableTablePlayer player;
                        player.definition = &testRow();
                        player.note = 60;
                        player.lanePhases = Lane4{0.0f, 17.25f, 100.5f, 255.9f};
                        player.smoothingCoefficient = WavetableTablePlayer::incrementSmoothing(44100.0f);
                        player.smoothedIncrement = 0.7f;
                        player.targetIncrement = 3.3f;
                        // Settled smoothers rest at uneven values; moving ones settle during the call
                        // (fast) or not (slow), so both halves of the stepping rule run.
                        WavetableDezipper left = levelsSettled ? resting(Lane4{0.25f, 0.1f, 0.0f, 0.3f})
                                                               : moving(Lane4{0.0f, 0.2f, 0.1f, 0.0f},
                                                                        Lane4{0.25f, 0.1f, 0.1f, 0.3f}, 0.05f);
                        WavetableDezipper right = levelsSettled ? resting(Lane4{0.2f, 0.0f, 0.15f, 0.3f})
                                                                : moving(Lane4{0.2f, 0.0f, 0.0f, 0.0f},
                                                                         Lane4{0.2f, 0.1f, 0.15f, 0.3f}, 0.002f);
                        WavetableDezipper phase = phaseSettled ? resting(Lane4{0.0f, 0.5f, 1.0f, 0.25f})
                                                               : moving(Lane4{0.0f, 0.0f, 0.0f, 0.0f},
                                                                        Lane4{0.0f, 0.5f, 1.0f, 0.25f}, 0.03f);
                        const RefResult expected = referenceRender(mode, 1 << amount, player, left, right, phase, detune, n);

                        WavetableTablePlayer::Kernel kernel =
                            viaDispatcher ? WavetableTablePlayer::dispatcher(mode, amount)
                                          : WavetableTablePlayer::specialisation(mode, amount, levelsSettled, phaseSettled);
                        ASSERT_NE(kernel, nullptr);
                        std::vector<float> l(n, 0.5f), r(n, -0.5f); // kernels add to what is there
                        kernel(player, l.data(), r.data(), left, right, phase, detunes, n);

                        for (int j = 0; j < n; ++j) {
                            ASSERT_NEAR(l[j] - 0.5f, expected.left[j], 2e-6f) << "sample " << j;
                            ASSERT_NEAR(r[j] + 0.5f, expected.right[j], 2e-6f) << "sample " << j;
                        }
                        for (int k = 0; k < 4; ++k)
                            EXPECT_NEAR(player.lanePhases[k], expected.phases[k], 1e-3f) << "lane " << k;
                        EXPECT_FLOAT_EQ(player.smoothedIncrement, expected.smoothed);
                        EXPECT_EQ(right.settled, levelsSettled); // the slow one is still moving
                    }
                }
            }
        }
    }
}

// Settled levels that silence lanes 1..3 (a voice without unison) take the dispatcher's
// lane-0 path: the same samples as the scalar formula, and every lane's phase still advances.
TEST(WavetableOscKernels, SilentUnisonLanesGiveTheSameOutputAndPhases) {
    const float detune[4] = {1.0f, 0.98757815f, 0.99501252f, 1.01257813f};
    const Lane4 detunes{detune[0], detune[1], detune[2], detune[3]};
    const int n = 173;
    for (int mode = 0; mode < 3; ++mode) {
        for (const bool phaseSettled : {false, true}) {
            SCOPED_TRACE(testing::Message() << "interpolation " << mode << " phase settled " << phaseSettled);
            WavetableTablePlayer player;
            player.definition = &testRow();
            player.note = 60;
            player.lanePhases = Lane4{3.0f, 17.25f, 100.5f, 255.9f};
            player.smoothingCoefficient = WavetableTablePlayer::incrementSmoothing(44100.0f);
            player.smoothedIncrement = 0.7f;
            player.targetIncrement = 3.3f;
            WavetableDezipper left = resting(Lane4{0.25f, 0.0f, 0.0f, 0.0f});
            WavetableDezipper right = resting(Lane4{0.5f, 0.0f, 0.0f, 0.0f});
            WavetableDezipper phase = phaseSettled ? resting(Lane4{0.125f, 0.5f, 1.0f, 0.25f})
                                                   : moving(Lane4{0.0f, 0.0f, 0.0f, 0.0f},
                                                            Lane4{0.125f, 0.5f, 1.0f, 0.25f}, 0.03f);
            const RefResult expected = referenceRender(mode, 1, player, left, right, phase, detune, n);
            std::vector<float> l(n, 0.5f), r(n, -0.5f);
            WavetableTablePlayer::dispatcher(mode, 0)(player, l.data(), r.data(), left, right, phase, detunes, n);
            for (int j = 0; j < n; ++j) {
                ASSERT_NEAR(l[j] - 0.5f, expected.left[j], 2e-6f) << "sample " << j;
                ASSERT_NEAR(r[j] + 0.5f, expected.right[j], 2e-6f) << "sample " << j;
            }
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(player.lanePhases[k], expected.phases[k], 1e-3f) << "lane " << k;
        }
    }
}

uint32_t bitsOf(float v) {
    uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// The lane-0 path works on chunks of the block, on four samples at once, and without the
// increment's glide once it has arrived (placing four samples at a time between the phases'
// wraps): over blocks that end inside a chunk and inside a group of four, with the glide moving
// or arrived, phases wrapping inside groups, and with a lane-0 level of zero on the right (every
// sample takes the full sum there), it adds exactly what the four-lane kernel adds, and leaves the
// same phases and increment. Both widths of its reads (eight samples a step where the processor
// has AVX), with the right level at zero and not.
TEST(WavetableOscKernels, SilentUnisonLanesAddExactlyWhatTheFourLaneKernelAdds) {
    const Lane4 detunes{1.0f, 0.98757815f, 0.99501252f, 1.01257813f};
    for (int mode = 0; mode < 3; ++mode) {
        for (const bool phaseSettled : {false, true}) {
            for (const auto& [n, startIncrement] : {std::pair<int, float>{1, 0.7f}, {3, 0.7f}, {64, 0.7f},
                                                     {130, 0.7f}, {173, 0.7f}, {173, 3.3f}, {3, 3.3f}})
            for (const bool wide : {false, true})
            for (const float rightLevel : {0.0f, -0.375f}) {
                if (wide && !Halvern::Dsp::wideLanesAvailable())
                    continue;
                SCOPED_TRACE(testing::Message() << "interpolation " << mode << " phase settled " << phaseSettled
                                                << " frames " << n << " increment from " << startIncrement
                                                << " wide " << wide << " right level " << rightLevel);
                WavetableTablePlayer players[2];
                WavetableDezipper phases[2];
                std::vector<float> l[2], r[2];
                for (int which = 0; which < 2; ++which) {
                    WavetableTablePlayer& player = players[which];
                    player.definition = &testRow();
                    player.note = 60;
                    player.lanePhases = Lane4{3.0f, 17.25f, 100.5f, 255.9f};
                    player.smoothingCoefficient = WavetableTablePlayer::incrementSmoothing(44100.0f);
                    player.smoothedIncrement = startIncrement;
                    player.targetIncrement = 3.3f;
                    WavetableDezipper left = resting(Lane4{0.25f, 0.0f, 0.0f, 0.0f});
                    WavetableDezipper right = resting(Lane4{rightLevel, 0.0f, 0.0f, 0.0f});
                    player.wideReads = wide;
                    phases[which] = phaseSettled ? resting(Lane4{0.125f, 0.5f, 1.0f, 0.25f})
                                                 : moving(Lane4{0.0f, 0.0f, 0.0f, 0.0f},
                                                          Lane4{0.125f, 0.5f, 1.0f, 0.25f}, 0.03f);
                    l[which].assign(static_cast<size_t>(n), 0.5f);
                    r[which].assign(static_cast<size_t>(n), -0.5f);
                    const WavetableTablePlayer::Kernel kernel =
                        which == 0 ? WavetableTablePlayer::dispatcher(mode, 0)
                                   : WavetableTablePlayer::specialisation(mode, 0, true, phaseSettled);
                    kernel(player, l[which].data(), r[which].data(), left, right, phases[which], detunes, n);
                }
                for (int j = 0; j < n; ++j) {
                    ASSERT_EQ(bitsOf(l[0][static_cast<size_t>(j)]), bitsOf(l[1][static_cast<size_t>(j)])) << "sample " << j;
                    ASSERT_EQ(bitsOf(r[0][static_cast<size_t>(j)]), bitsOf(r[1][static_cast<size_t>(j)])) << "sample " << j;
                }
                for (int k = 0; k < 4; ++k) {
                    EXPECT_EQ(players[0].lanePhases[k], players[1].lanePhases[k]) << "lane " << k;
                    EXPECT_EQ(phases[0].current[k], phases[1].current[k]) << "lane " << k;
                }
                EXPECT_EQ(players[0].smoothedIncrement, players[1].smoothedIncrement);
            }
        }
    }
}

// The dispatchers of factors 2 and 4 read each pair of sub-samples in one eight-lane vector where
// the processor has AVX: for every interpolation and state of the smoothers (levels and phase
// offsets moving or not, unison lanes sounding, phases wrapping), they add exactly what the
// four-lane kernels add and leave the same phases, increment, smoothers and decimators.
TEST(WavetableOscKernels, WidePairsOfSubSamplesAddExactlyWhatTheFourLaneKernelAdds) {
    if (!Halvern::Dsp::wideLanesAvailable())
        GTEST_SKIP() << "no AVX";
    const Lane4 detunes{1.0f, 0.98757815f, 0.99501252f, 1.01257813f};
    const int n = 173;
    for (int mode = 0; mode < 3; ++mode)
    for (int amount = 1; amount <= 2; ++amount)
    for (const bool levelsSettled : {false, true})
    for (const bool phaseSettled : {false, true}) {
        SCOPED_TRACE(testing::Message() << "interpolation " << mode << " factor " << (1 << amount)
                                        << " levels settled " << levelsSettled << " phase settled " << phaseSettled);
        WavetableTablePlayer players[2];
        WavetableDezipper lefts[2], rights[2], phases[2];
        std::vector<float> l[2], r[2];
        for (int which = 0; which < 2; ++which) {
            WavetableTablePlayer& player = players[which];
            player.definition = &testRow();
            player.note = 60;
            player.lanePhases = Lane4{0.0f, 17.25f, 100.5f, 255.9f};
            player.smoothingCoefficient = WavetableTablePlayer::incrementSmoothing(44100.0f);
            player.smoothedIncrement = 0.7f;
            player.targetIncrement = 3.3f;
            player.wideReads = which == 1;
            lefts[which] = levelsSettled ? resting(Lane4{0.25f, 0.1f, 0.0f, 0.3f})
                                         : moving(Lane4{0.0f, 0.2f, 0.1f, 0.0f}, Lane4{0.25f, 0.1f, 0.1f, 0.3f}, 0.05f);
            rights[which] = levelsSettled ? resting(Lane4{0.2f, -0.3f, 0.15f, 0.3f})
                                          : moving(Lane4{0.2f, 0.0f, 0.0f, 0.0f}, Lane4{0.2f, 0.1f, 0.15f, 0.3f}, 0.002f);
            phases[which] = phaseSettled ? resting(Lane4{0.0f, 0.5f, 1.0f, 0.25f})
                                         : moving(Lane4{0.0f, 0.0f, 0.0f, 0.0f}, Lane4{0.0f, 0.5f, 1.0f, 0.25f}, 0.03f);
            l[which].assign(static_cast<size_t>(n), 0.5f);
            r[which].assign(static_cast<size_t>(n), -0.5f);
            // Two calls: the second starts from the first one's phases and decimators.
            const WavetableTablePlayer::Kernel kernel = WavetableTablePlayer::dispatcher(mode, amount);
            kernel(player, l[which].data(), r[which].data(), lefts[which], rights[which], phases[which], detunes, 61);
            kernel(player, l[which].data() + 61, r[which].data() + 61, lefts[which], rights[which], phases[which],
                   detunes, n - 61);
        }
        for (size_t j = 0; j < static_cast<size_t>(n); ++j) {
            ASSERT_EQ(bitsOf(l[0][j]), bitsOf(l[1][j])) << "sample " << j;
            ASSERT_EQ(bitsOf(r[0][j]), bitsOf(r[1][j])) << "sample " << j;
        }
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(bitsOf(players[0].lanePhases[k]), bitsOf(players[1].lanePhases[k])) << "lane " << k;
            EXPECT_EQ(bitsOf(players[0].highRateStage.s5[k]), bitsOf(players[1].highRateStage.s5[k])) << "lane " << k;
            EXPECT_EQ(bitsOf(phases[0].current[k]), bitsOf(phases[1].current[k])) << "lane " << k;
            EXPECT_EQ(bitsOf(rights[0].current[k]), bitsOf(rights[1].current[k])) << "lane " << k;
        }
        EXPECT_EQ(bitsOf(players[0].smoothedIncrement), bitsOf(players[1].smoothedIncrement));
    }
}

// A player without a row, or whose row has no table for its note, adds nothing; choices outside
// the three interpolations and three factors have no kernel.
TEST(WavetableOscKernels, SilentPlayersAndKernelChoices) {
    WavetableTablePlayer player;
    WavetableDezipper level = resting(Lane4{1.0f, 1.0f, 1.0f, 1.0f});
    WavetableDezipper phase;
    std::vector<float> l(16, 0.25f), r(16, 0.25f);
    WavetableTablePlayer::dispatcher(1, 2)(player, l.data(), r.data(), level, level, phase, Lane4{1, 1, 1, 1}, 16);
    WavetableDefinition unbuilt(256, 128, nullptr);
    player.definition = &unbuilt;
    WavetableTablePlayer::dispatcher(0, 0)(player, l.data(), r.data(), level, level, phase, Lane4{1, 1, 1, 1}, 16);
    for (float v : l)
        EXPECT_EQ(v, 0.25f);
    for (const auto& bad : {std::pair<int, int>{-1, 0}, {3, 0}, {0, -1}, {0, 3}, {2, 31}})
        EXPECT_EQ(WavetableTablePlayer::dispatcher(bad.first, bad.second), nullptr) << bad.first << " " << bad.second;
    EXPECT_NE(WavetableTablePlayer::dispatcher(2, 2), nullptr);
}

// Retargeting settles lanes that already hold the value; stepping settles a lane within a
// thousandth of its jump, flushes tiny values to zero, and the value in use is the target in
// settled lanes.
TEST(WavetableOscKernels, DezipperSettlesWithinAThousandthOfItsJump) {
    WavetableDezipper d = moving(Lane4{0.0f, 1.0f, 0.0f, 1e-30f}, Lane4{1.0f, 1.0f, 0.0f, 0.0f}, 0.5f);
    EXPECT_FALSE(d.settled);
    EXPECT_EQ(d.settledMask[1], 1.0f);
    EXPECT_EQ(d.settledMask[2], 1.0f);
    EXPECT_EQ(d.settledMask[0], 0.0f);
    d.step();
    EXPECT_EQ(d.value()[0], 0.5f);
    int steps = 1;
    while (!d.settled && steps < 100) {
        d.step();
        ++steps;
    }
    EXPECT_EQ(steps, 10); // 2^-10 < 0.001 <= 2^-9
    EXPECT_EQ(d.value()[0], 1.0f);
    EXPECT_EQ(d.current[3], 0.0f); // the tiny value was flushed to zero at the first step
}

} // namespace ZORV_TEST_FILE
