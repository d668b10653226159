#include "dsp/effects/rhythm/TranceGate.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::hannBinMagnitude;
using zorv::test::LibraryEffectRig;
using zorv::test::peakOf;
using zorv::test::StereoSignal;

using GateRig = LibraryEffectRig<TranceGate>;

// 120 bpm at 44.1 kHz, "1/16 note": a step lasts 5512.5 samples.
constexpr double kStep = 5512.5;

// Each case runs twice, in 64-frame calls at offset 0 and in 512-frame calls at offset 29; both
// must render the same samples.
struct Blocking {
    int block, offset;
};
constexpr Blocking kBlockings[] = {{64, 0}, {512, 29}};

float patternValue(int slot) {
    return static_cast<float>(slot) / 31.0f;
}
float filterValue(int mode) {
    return static_cast<float>(mode) / 4.0f;
}

StereoSignal constant(size_t frames, float level) {
    StereoSignal s(frames);
    std::fill(s.left.begin(), s.left.end(), level);
    std::fill(s.right.begin(), s.right.end(), level);
    return s;
}

// Renders `input` under `settings` with both blockings and checks that they agree; answers the
// first rendering.
template <class Settings>
StereoSignal renderBothWays(const StereoSignal& input, Settings settings) {
    StereoSignal first;
    for (const Blocking& b : kBlockings) {
        GateRig rig(44100.0f, b.block);
        settings(rig);
        rig.prepare();
        const StereoSignal out = rig.run(input, b.block, b.offset);
        if (first.frames() == 0) {
            first = out;
            continue;
        }
        float worst = 0.0f;
        size_t where = 0;
        for (size_t i = 0; i < out.frames(); ++i) {
            const float d = std::max(std::fabs(first.left[i] - out.left[i]), std::fabs(first.right[i] - out.right[i]));
            if (d > worst) {
                worst = d;
                where = i;
            }
        }
        EXPECT_LE(worst, 1e-5f) << "the blockings differ at frame " << where;
    }
    return first;
}

float at(const std::vector<float>& x, int step, double fraction) {
    return x[static_cast<size_t>((step + fraction) * kStep)];
}

TEST(TranceGateSteps, StraightOpensEightStepsASecondWithAttackHoldAndRelease) {
    const StereoSignal out = renderBothWays(constant(44100 + 2000, 1.0f), [](GateRig& rig) {
        rig.set(TranceGate::kFilterMode, filterValue(TranceGate::kOff));
    });
    // Onsets: the output rising through 0.5 from below 0.1 within the first 1 s.
    int onsets = 0;
    float low = 1.0f;
    for (size_t i = 0; i < 44100; ++i) {
        low = std::min(low, out.left[i]);
        if (low < 0.1f && out.left[i] > 0.5f) {
            ++onsets;
            low = 1.0f;
        }
    }
    EXPECT_EQ(8, onsets);
    // Attack 25 %: a ramp of about 114 samples (48.5 times the step's phase rate).
    const double attack = kStep / std::exp(6.9 * 0.75 * 0.75);
    for (int step = 0; step < 8; ++step) {
        const auto start = static_cast<size_t>(std::ceil(step * kStep));
        EXPECT_NEAR(50.0 / attack, out.left[start + 50], 0.02) << step;
        EXPECT_NEAR(1.0f, at(out.left, step, 0.1), 1e-3f) << step;
        EXPECT_NEAR(1.0f, at(out.left, step, 0.49), 1e-3f) << step;
        // Release 25 %: exp(−e^4.725 / rate) a sample after the half of the step.
        const double release = std::pow(std::exp(-std::exp(4.725) / 44100.0), 0.25 * kStep);
        EXPECT_NEAR(release, at(out.left, step, 0.75), 0.01) << step;
        EXPECT_LT(at(out.left, step, 0.98), 0.01f) << step;
        EXPECT_EQ(out.left[start + 300], out.right[start + 300]);
    }
}

TEST(TranceGateSteps, PatternLevelsAndPansOnEachSide) {
    struct Case {
        const char* name;
        int slot;
        int step;
        float left, right;
    };
    const Case cases[] = {
        {"Offbeats, silent step", 5, 0, 0.0f, 0.0f},
        {"Offbeats, open step", 5, 1, 1.0f, 1.0f},
        {"Offbeats, silent step", 5, 2, 0.0f, 0.0f},
        {"L/R Pan, left", 7, 0, 1.5f, 0.0f},
        {"L/R Pan, right", 7, 1, 0.0f, 1.5f},
        {"L/R Pan, left", 7, 2, 1.5f, 0.0f},
        {"Pulse, L96 at the centre", 1, 0, 1.28f, 1.28f},
    };
    for (const Case& c : cases) {
        const StereoSignal out = renderBothWays(constant(static_cast<size_t>(4 * kStep), 1.0f), [&](GateRig& rig) {
            rig.set(TranceGate::kFilterMode, filterValue(TranceGate::kOff));
            rig.set(TranceGate::kPattern, patternValue(c.slot));
        });
        EXPECT_NEAR(c.left, at(out.left, c.step, 0.3), 1e-3f) << c.name << " step " << c.step;
        EXPECT_NEAR(c.right, at(out.right, c.step, 0.3), 1e-3f) << c.name << " step " << c.step;
    }
}

TEST(TranceGateSteps, HoldOpensWholeStepsOrReleasesAfterTheAttack) {
    const auto render = [](float hold) {
        return renderBothWays(constant(static_cast<size_t>(3 * kStep), 1.0f), [hold](GateRig& rig) {
            rig.set(TranceGate::kFilterMode, filterValue(TranceGate::kOff));
            rig.set(TranceGate::kGate, hold);
        });
    };
    const StereoSignal open = render(1.0f);
    // The first step has no tail under it; later ones have the previous step's fading tail
    // early on.
    for (const double fraction : {0.1, 0.5, 0.9, 0.99})
        EXPECT_NEAR(1.0f, at(open.left, 0, fraction), 1e-3f) << fraction;
    for (const double fraction : {0.5, 0.9, 0.99})
        EXPECT_NEAR(1.0f, at(open.left, 1, fraction), 1e-3f) << fraction;
    const StereoSignal shut = render(0.0f);
    // The level releases from the first sample on: the peak comes at the end of the attack and
    // stays below unity; by the step's middle it has gone.
    size_t peak = static_cast<size_t>(std::ceil(kStep));
    for (size_t i = peak; i < static_cast<size_t>(2 * kStep); ++i)
        if (shut.left[i] > shut.left[peak])
            peak = i;
    EXPECT_LT(peak - static_cast<size_t>(std::ceil(kStep)), 120u);
    EXPECT_LT(shut.left[peak], 0.8f);
    EXPECT_LT(at(shut.left, 1, 0.5), 1e-3f);
}

TEST(TranceGateSteps, FourStepLfoCyclesMinusOneZeroPlusOneZero) {
    GateRig rig;
    rig.set(TranceGate::kLfoSteps, 3.0f / 20.0f);
    const float expected[] = {-1.0f, 0.0f, 1.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f};
    size_t done = 0;
    for (int step = 0; step < 8; ++step) {
        const auto middle = static_cast<size_t>((step + 0.5) * kStep);
        rig.run(StereoSignal::noise(middle - done, 0.1f), 64);
        done = middle;
        EXPECT_NEAR(expected[step], rig.effect.lfoValue(), 1e-6f) << step;
        int64_t size = 0;
        const auto* current = static_cast<const int32_t*>(rig.effect.getProperty('.', size));
        ASSERT_EQ(4, size);
        EXPECT_EQ(step, *current);
    }
}

// The output's gain over the input around `hz`: bins from 0.8 to 1.25 times `hz`, over segments
// of 4096 samples after the first step.
double bandGain(const StereoSignal& in, const StereoSignal& out, double hz) {
    double inPower = 0.0, outPower = 0.0;
    for (size_t from = 8192; from + 4096 <= in.frames(); from += 4096) {
        const std::vector<float> x(in.left.begin() + static_cast<long>(from),
                                   in.left.begin() + static_cast<long>(from + 4096));
        const std::vector<float> y(out.left.begin() + static_cast<long>(from),
                                   out.left.begin() + static_cast<long>(from + 4096));
        for (double f = 0.8 * hz; f <= 1.25 * hz; f += hz / 40.0) {
            inPower += std::pow(hannBinMagnitude(x, f, 44100.0), 2.0);
            outPower += std::pow(hannBinMagnitude(y, f, 44100.0), 2.0);
        }
    }
    return std::sqrt(outPower / inPower);
}

TEST(TranceGateFilters, ModesShapeNoise) {
    const StereoSignal noise = StereoSignal::noise(8192 + 4 * 4096, 0.5f, 7);
    // Hold 100 %, the middle cutoff and resonance: f = 0.0714, damping 0.4025 (a corner near
    // 500 Hz), a phaser coefficient of 0.933 with feedback −0.441 and wet amount 0.577. The
    // expected gains at 80 Hz and 9 kHz are the sections' responses there (the previous step's
    // tail, the same section, adds up to a fifth early in each step); around 500 Hz the filters
    // peak and the phaser has its notch.
    struct Case {
        int mode;
        double low, high;
        bool peaksInTheMiddle;
    };
    const Case cases[] = {
        {TranceGate::kLowPass, 1.02, 0.003, true},
        {TranceGate::kBandPass, 0.163, 0.049, true},
        {TranceGate::kHighPass, 0.026, 0.816, true},
        {TranceGate::kPhaser, 0.37, 1.17, false},
    };
    for (const Case& c : cases) {
        const StereoSignal out = renderBothWays(noise, [&](GateRig& rig) {
            rig.set(TranceGate::kFilterMode, filterValue(c.mode));
            rig.set(TranceGate::kGate, 1.0f);
        });
        EXPECT_NEAR(c.low, bandGain(noise, out, 80.0), 0.2 * c.low + 0.02) << c.mode;
        EXPECT_NEAR(c.high, bandGain(noise, out, 9000.0), 0.2 * c.high + 0.02) << c.mode;
        if (c.peaksInTheMiddle) {
            EXPECT_GT(bandGain(noise, out, 500.0), 1.2) << c.mode;
        } else {
            EXPECT_LT(bandGain(noise, out, 500.0), 0.3) << c.mode;
        }
    }
}

// A new gate runs its steps through the per-step low-pass.
TEST(TranceGateFilters, StartsOnTheLowPass) {
    GateRig rig;
    EXPECT_EQ(0.25f, rig.effect.getParameterInfo(TranceGate::kFilterMode)->defaultValue);
    const StereoSignal noise = StereoSignal::noise(3 * 5513, 0.5f, 5);
    const StereoSignal byDefault = renderBothWays(noise, [](GateRig&) {});
    const StereoSignal lowPass =
        renderBothWays(noise, [](GateRig& r) { r.set(TranceGate::kFilterMode, filterValue(TranceGate::kLowPass)); });
    EXPECT_EQ(lowPass.left, byDefault.left);
    EXPECT_EQ(lowPass.right, byDefault.right);
}

// A mono input at the centre comes out the same on both sides in every filter mode.
TEST(TranceGateFilters, CentredMonoInputStaysCentred) {
    const StereoSignal tone = StereoSignal::sine(20000, 7000.0, 0.5f, 44100.0);
    for (int mode = TranceGate::kOff; mode <= TranceGate::kPhaser; ++mode) {
        GateRig rig;
        rig.set(TranceGate::kFilterMode, filterValue(mode));
        const StereoSignal out = rig.run(tone, 64);
        for (size_t i = 0; i < out.frames(); ++i)
            ASSERT_EQ(out.left[i], out.right[i]) << "mode " << mode << " frame " << i;
    }
}

TEST(TranceGateFilters, MixZeroPassesTheInputInEveryMode) {
    const StereoSignal noise = StereoSignal::noise(3 * 5513, 0.7f, 3);
    for (int mode = TranceGate::kOff; mode <= TranceGate::kPhaser; ++mode) {
        const StereoSignal out = renderBothWays(noise, [mode](GateRig& rig) {
            rig.set(TranceGate::kFilterMode, filterValue(mode));
            rig.set(TranceGate::kMix, 0.0f);
            rig.set(TranceGate::kPattern, patternValue(27));
        });
        EXPECT_EQ(noise.left, out.left) << mode;
        EXPECT_EQ(noise.right, out.right) << mode;
    }
}

// The first frame of each step opening: the output rising through 0.5 from below 0.1.
std::vector<size_t> openings(const std::vector<float>& x) {
    std::vector<size_t> found;
    float low = 1.0f;
    for (size_t i = 0; i < x.size(); ++i) {
        low = std::min(low, x[i]);
        if (low < 0.1f && x[i] > 0.5f) {
            found.push_back(i);
            low = 1.0f;
        }
    }
    return found;
}

// Swing 66.7 %: an even step's phase runs at 5/6 of the rate that would end it at the next grid
// point, an odd step's at 7/6 of the rate that ends it at the next grid point from where it
// started. Each step opens when its attack ramp (48.5 times its phase rate) reaches one half.
TEST(TranceGateSteps, SwingLengthensEvenStepsAndShortensOddOnes) {
    const StereoSignal out = renderBothWays(constant(static_cast<size_t>(3 * kStep), 1.0f), [](GateRig& rig) {
        rig.set(TranceGate::kFilterMode, filterValue(TranceGate::kOff));
        rig.set(TranceGate::kSwing, 1.0f);
    });
    const double attack = std::exp(6.9 * 0.75 * 0.75);
    // Steps 0, 1 and 2: where each starts and how long its phase takes, in beats.
    const double starts[] = {0.0, 0.3, 0.3 + 0.2 * 6.0 / 7.0};
    const double lengths[] = {0.3, 0.2 * 6.0 / 7.0, (0.75 - starts[2]) * 6.0 / 5.0};
    const std::vector<size_t> at = openings(out.left);
    ASSERT_GE(at.size(), 3u);
    for (size_t k = 0; k < 3; ++k)
        EXPECT_NEAR((starts[k] + 0.5 * lengths[k] / attack) * 22050.0, static_cast<double>(at[k]), 2.0) << k;
}

TEST(TranceGateSteps, TheOwnersGrooveShiftsTheStepStarts) {
    GateRig rig;
    std::vector<float> offsets(16, 0.0f);
    offsets[1] = 0.05f; // step 1 (a sixteenth at 0.25 beats) comes 0.05 beats late
    rig.parent.groove.resize(offsets.size() * sizeof(float));
    std::memcpy(rig.parent.groove.data(), offsets.data(), rig.parent.groove.size());
    rig.set(TranceGate::kFilterMode, filterValue(TranceGate::kOff));
    rig.idle();
    const StereoSignal out = rig.run(constant(static_cast<size_t>(3 * kStep), 1.0f), 64);
    // Step 1 opens at 0.30 beats (6615 samples) instead of 0.25 (5512.5); step 2 on the grid.
    EXPECT_LT(out.left[6000], 0.1f);
    EXPECT_LT(out.left[6617], 0.1f);
    EXPECT_GT(out.left[6615 + 200], 0.99f);
    EXPECT_LT(out.left[static_cast<size_t>(2 * kStep) + 2], 0.1f);
}

TEST(TranceGateSteps, SilenceKeepsTheStepsOnTheBeat) {
    GateRig rig;
    rig.flagSilentInput = true;
    rig.run(StereoSignal::noise(2048, 0.5f), 64);
    const StereoSignal quiet = rig.silence(static_cast<size_t>(5 * kStep), 64);
    EXPECT_NE(0u, rig.lastStatus & kOutputSilent);
    // Once the 0.2 s tail has run out nothing is written (the silent input stays as it was).
    for (size_t i = 9000; i < quiet.frames(); ++i)
        ASSERT_EQ(0.0f, quiet.left[i]) << i;
    int64_t size = 0;
    // 2048 + 5 steps of frames: step 5 (of 16).
    EXPECT_EQ(5, *static_cast<const int32_t*>(rig.effect.getProperty('.', size)));
    const StereoSignal back = rig.run(constant(static_cast<size_t>(kStep), 1.0f), 64);
    EXPECT_EQ(0u, rig.lastStatus & kOutputSilent);
    EXPECT_GT(peakOf(back.left), 0.5f);
}

bool allFinite(const StereoSignal& s) {
    for (size_t i = 0; i < s.frames(); ++i)
        if (!std::isfinite(s.left[i]) || !std::isfinite(s.right[i]))
            return false;
    return true;
}

// Damaged data from outside: step bytes above 150 count as 150; a groove record with entries
// that are no numbers keeps the grid, and one shorter than its 16 offsets is ignored; an input
// too loud for its level to be a number leaves the next step's cutoff (and every sample)
// finite.
TEST(TranceGateHostileInput, DamagedRecordsGroovesAndInputsStayFinite) {
    {
        GateRig rig;
        std::vector<uint8_t> record(161, 255);
        record[0] = 16;
        ASSERT_TRUE(rig.effect.setProperty(13, record.data(), 161));
        rig.set(TranceGate::kFilterMode, filterValue(TranceGate::kOff));
        const StereoSignal out = rig.run(constant(static_cast<size_t>(2 * kStep), 1.0f), 64);
        // Gate 150 opens the whole step; level 150 at pan 150: 4 · 0.75 on the right only.
        EXPECT_NEAR(0.0f, at(out.left, 1, 0.9), 1e-3f);
        EXPECT_NEAR(3.0f, at(out.right, 1, 0.9), 1e-3f);
    }
    for (const size_t bytes : {size_t(64), size_t(8)}) {
        GateRig rig;
        std::vector<float> offsets(16, std::nanf(""));
        offsets[1] = 0.05f;
        offsets[2] = INFINITY;
        rig.parent.groove.resize(bytes);
        std::memcpy(rig.parent.groove.data(), offsets.data(), bytes);
        rig.set(TranceGate::kFilterMode, filterValue(TranceGate::kOff));
        rig.idle();
        const StereoSignal out = rig.run(constant(static_cast<size_t>(4 * kStep), 1.0f), 64);
        ASSERT_TRUE(allFinite(out)) << bytes;
        // The whole record shifts step 1 by 0.05 beats; the short one changes nothing.
        const float sixThousand = out.left[6000];
        EXPECT_EQ(bytes == 64, sixThousand < 0.1f) << bytes << ": " << sixThousand;
        EXPECT_GT(at(out.left, 3, 0.3), 0.99f) << bytes;
    }
    for (const int mode : {TranceGate::kLowPass, TranceGate::kPhaser}) {
        GateRig rig;
        rig.set(TranceGate::kFilterMode, filterValue(mode));
        StereoSignal loud = StereoSignal::noise(static_cast<size_t>(3 * kStep), 0.5f, 9);
        for (size_t i = 0; i < static_cast<size_t>(kStep); ++i)
            loud.left[i] = loud.right[i] = i % 2 ? 1e30f : -1e30f;
        const StereoSignal out = rig.run(loud, 64);
        EXPECT_TRUE(allFinite(out)) << mode;
    }
}

} // namespace ZORV_TEST_FILE
