/*
 * Checks a bank of selectable oscillator models through exact internal values and the rendered
 * signal. The order used is select with a model and sample rate, then update with six parameters
 * and a key frequency in Hz, then render one sample at a time. The flag given to update decides
 * whether the model restarts (true) or keeps its running state (false), and several tests compare
 * the two. Many checks read a model's members straight after update or after a few samples, while
 * the spectrum and pitch checks discard a warm-up stretch first. Tests with random excitation and
 * sensitive results fix the shared random state beforehand.
 */
#include "dsp/instruments/modernanalog/models/OscModelBank.h"

#include "dsp/core/base/Q6Random.h"
#include "tests/support/PitchMeter.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/dsp/PartialAmplitudes.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using namespace Vantor::Q6Z::ModernAnalog;
using P = std::array<float, 6>;

// The bank keeps its state between calls, so a second call carries on where the first ended; the
// tests use a discarded first call to let a sound settle. The two reference outputs are thrown
// away, and only the returned sample is collected.
std::vector<float> renderBank(OscModelBank& bank, float f, int n) {
    std::vector<float> out(static_cast<size_t>(n));
    float l = 0.0f, r = 0.0f;
    for (float& s : out)
        s = bank.render(f, l, r);
    return out;
}

TEST(OscModelBank, UnknownModelKeepsThePreviousRoutine) {
    OscModelBank bank;
    // A select above 10 before any valid one: the bank still renders its initial model.
    bank.select(12, 48000.0f, 0.0f);
    EXPECT_EQ(bank.renderingModel(), OscModelBank::kWaveshaper);
    bank.select(OscModelBank::kOrgan, 48000.0f, 0.0f);
    const P p{1.0f, 0.5f, 0.5f, 0.5f, 0.0f, 0.5f};
    bank.update(true, p.data(), 440.0f);
    renderBank(bank, 440.0f, 8);
    // Taken after a few samples at p[0] = 1, so that the later update with p[0] = 0.2 would show
    // up as a different level if it got through.
    const float before = bank.organ.fundamentalLevel();
    bank.select(11, 48000.0f, 0.0f);
    const P other{0.2f, 0.5f, 0.5f, 0.5f, 0.0f, 0.5f};
    bank.update(true, other.data(), 440.0f); // ignored: no model is selected
    EXPECT_EQ(bank.renderingModel(), OscModelBank::kOrgan);
    const std::vector<float> out = renderBank(bank, 440.0f, 2000);
    EXPECT_FLOAT_EQ(bank.organ.fundamentalLevel(), before);
    double energy = 0.0;
    for (float s : out)
        energy += s * s;
    // Over 2000 samples this means a mean square above 0.0005, which shows that the organ still
    // sounds after the rejected select.
    EXPECT_GT(energy, 1.0);
}

TEST(OscModelBank, SharedTablesHoldTheirListedPoints) {
    const float* t = nearSineTable();
    const std::pair<int, float> points[] = {{0, 0.0f},          {5000, 0.0f},       {2500, -1.0f},
                                            {7500, 1.0f},       {1000, -0.596846f}, {2000, -0.959634f},
                                            {3000, -0.942080f}, {4000, -0.573440f}};
    for (auto [i, v] : points)
        EXPECT_NEAR(t[i], v, 2e-5f) << i;
    // The table is odd around index 5000. The loop starts at 1 because index 0 would pair with
    // 10000, one past the 10000 entries scanned below.
    for (int i = 1; i < 5000; i += 37)
        EXPECT_FLOAT_EQ(t[10000 - i], -t[i]);
    // The minimum lies slightly below the -1 stored at index 2500, so code that reads this table
    // must not assume a bound of exactly 1.
    EXPECT_NEAR(*std::min_element(t, t + 10000), -1.00046f, 2e-4f);
    EXPECT_NEAR(semitoneRatio(12.0f), 2.0f, 1e-4f);
    // The tolerance is wider than for the whole octave above: the ratio is about 0.656 and may be
    // off by 0.003.
    EXPECT_NEAR(semitoneRatio(-7.3f), std::exp2(-7.3f / 12.0f), 0.003f);
    // The argument is a phase in cycles: 0.125 is 45 degrees, whose sine is about 0.7071.
    EXPECT_NEAR(sine1024(0.125f), std::sqrt(0.5f), 1e-4f);

    const WaveshaperTables& w = waveshaperTables();
    EXPECT_NEAR(w.curve(0, 1.0f / 128.0f), 0.1799f, 1e-4f);
    EXPECT_NEAR(w.curve(0, -0.25f), -0.4648f, 1e-4f);
    // One unit further along the input adds one to the output: -0.25 gives -0.4648, and 0.75 gives
    // 0.5352.
    EXPECT_NEAR(w.curve(0, 0.75f), 1.0f - 0.4648f, 1e-4f);
    EXPECT_NEAR(w.curve(3, 0.6875f), 0.8867f, 1e-4f);
    EXPECT_NEAR(w.curve(3, -0.125f), -0.0749f, 1e-4f);
    EXPECT_NEAR(w.curve(2, 0.3f), 0.3f, 0.01f);
    const float t1[] = {-0.99707f, -0.90811f, -0.66246f, -0.14693f, 0.07834f, 0.25644f, 0.69530f, 0.91386f, 0.99903f};
    const float t2[] = {0.99930f, 0.90029f, -0.31634f, -0.18119f, 0.09636f, 0.30925f, 0.39964f, -0.90680f, -1.00069f};
    // Nine reads spaced 64 apart cover positions 0 to 512, both ends included.
    for (int k = 0; k < 9; ++k) {
        EXPECT_NEAR(WaveshaperTables::read(w.t1, 64.0f * static_cast<float>(k)), t1[k], 1e-5f);
        EXPECT_NEAR(WaveshaperTables::read(w.t2, 64.0f * static_cast<float>(k)), t2[k], 1e-5f);
    }
}

TEST(OscModelBank, AdditiveSilencesHighPartialsAndJumpsWithoutGlide) {
    OscModelBank bank;
    bank.select(OscModelBank::kAdditive, 48000.0f, 0.0f);
    // Spacing 2 (p2 = 1 gives 9): partial k at (2k + 1)·f.
    P p{0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    bank.update(true, p.data(), 3000.0f);
    renderBank(bank, 3000.0f, 8);
    // With p[1] = 1 partial k sits at 9k + 1 times the key. Partial 0 has increment 0.0625 and
    // must sound; partial 1 is already at 0.625, beyond the 0.49 limit, so it and those above must
    // be exactly zero.
    for (int k = 0; k < 8; ++k) {
        const float inc = bank.additive.increment(k);
        EXPECT_NEAR(inc, (9.0f * k + 1.0f) * 3000.0f / 48000.0f, 1e-5f);
        EXPECT_EQ(bank.additive.amplitude(k) == 0.0f, inc > 0.49f) << k;
    }
    // p6 below 0.01: a new frequency takes hold at the next recomputation.
    renderBank(bank, 1000.0f, 8);
    EXPECT_NEAR(bank.additive.increment(0), 1000.0f / 48000.0f, 1e-6f);
    // With glide the increment moves only part of the way.
    p[5] = 0.5f;
    bank.update(false, p.data(), 3000.0f);
    renderBank(bank, 3000.0f, 8);
    // The increment starts near 0.0208 and heads for 0.0625. After eight samples it must still be
    // under 0.03125, which a jump would break.
    EXPECT_LT(bank.additive.increment(0), 3000.0f / 48000.0f * 0.5f);
}

TEST(OscModelBank, OrganUpperAndLowerHarmonicsFollowP5) {
    // One bin is 48000 / 4096 = 11.71875 Hz, so 375 Hz falls on bin 32 and the half step of 187.5
    // Hz on bin 16. Another frequency or length could leak between bins and upset the 3 % limits.
    const double rate = 48000.0, f0 = 375.0; // whole bins for 4096 samples
    const auto spectrum = [&](float p5) {
        OscModelBank bank;
        bank.select(OscModelBank::kOrgan, 48000.0f, 0.0f);
        const P p{1.0f, 1.0f, 1.0f, 1.0f, p5, 0.5f};
        bank.update(true, p.data(), 375.0f);
        // The first 100 ms are dropped so that the start of the note does not colour the spectrum.
        renderBank(bank, 375.0f, 4800);
        const std::vector<float> out = renderBank(bank, 375.0f, 4096);
        return zorv::test::partialAmplitudes(out, f0 / 2.0, rate, 16); // half steps: ratio 1.5 is partial 3
    };
    const std::vector<double> low = spectrum(0.0f);
    EXPECT_GT(low[1], 0.05); // the fundamental
    // Entry h - 1 holds h half steps, so these are the ratios 1.5, 2, 3, 4, 5, 6 and 8. At p5 = 0
    // none may reach 3 % of the fundamental; at p5 = 1 ratio 8 must be present instead.
    for (int h : {3, 4, 6, 8, 10, 12, 16})
        EXPECT_LT(low[static_cast<size_t>(h - 1)], low[1] * 0.03) << h;
    const std::vector<double> high = spectrum(1.0f);
    EXPECT_GT(high[1], 0.05);
    EXPECT_GT(high[15], 0.05); // ratio 8
    for (int h : {3, 4, 6, 8, 10, 12})
        EXPECT_LT(high[static_cast<size_t>(h - 1)], high[1] * 0.03) << h;
}

TEST(OscModelBank, FmLosesDepthAboveFiveHundredHertz) {
    const P p{0.3f, 1.0f, 0.4f, 1.0f, 0.0f, 1.0f};
    // The expected values fit (1 - s/40)² for s semitones above 500 Hz: 1000 Hz is 12 semitones
    // up, giving 0.7² = 0.49, and 5000 Hz is about 39.9 up, giving practically zero.
    const std::pair<float, float> cases[] = {{300.0f, 1.0f}, {500.0f, 1.0f}, {1000.0f, 0.49f}, {5000.0f, 0.0f}};
    for (auto [key, scale] : cases) {
        OscModelBank bank;
        bank.select(OscModelBank::kFm, 48000.0f, 0.0f);
        bank.update(true, p.data(), key);
        EXPECT_NEAR(bank.fm.depthScale(), scale, 0.01f) << key;
    }
    // 40 semitones above 500 Hz: a plain sine at the carrier frequency.
    const float key = 500.0f * std::exp2(40.0f / 12.0f);
    OscModelBank bank;
    bank.select(OscModelBank::kFm, 48000.0f, 0.0f);
    bank.update(true, p.data(), key);
    float l = 0.0f, r = 0.0f;
    // Counting starts at 1 because the first rendered sample is already one phase increment into
    // the sine.
    for (int i = 1; i <= 200; ++i) {
        const float expected = 0.7f * std::sin(6.2831853f * key * static_cast<float>(i) / 48000.0f);
        EXPECT_NEAR(bank.render(key, l, r), expected, 2e-3f) << i;
    }
}

TEST(OscModelBank, FormantClampsItsIncrements) {
    OscModelBank bank;
    bank.select(OscModelBank::kFormant, 48000.0f, 0.0f);
    const P p{1.0f, 0.0f, 1.0f, 0.5f, 0.5f, 0.0f};
    bank.update(true, p.data(), 440.0f);
    // The limits apply to the frequency passed to render, not just to the key given to update:
    // 15000 / 48000 = 0.3125 is well above both 0.125 and 0.25.
    renderBank(bank, 15000.0f, 100);
    EXPECT_FLOAT_EQ(bank.formant.lastMasterIncrement(), 0.125f);
    EXPECT_FLOAT_EQ(bank.formant.lastFormantIncrement(), 0.25f);
    const std::vector<float> out = renderBank(bank, 15000.0f, 1000);
    for (float s : out)
        ASSERT_TRUE(std::isfinite(s) && std::fabs(s) < 10.0f);
}

TEST(OscModelBank, PolyVoiceCountsAndRanks) {
    struct Case {
        int model;
        float p1;
        int voices;
    };
    for (const Case& c : {Case{OscModelBank::kPolySaw, 0.0f, 2}, Case{OscModelBank::kPolySaw, 1.0f, 6},
                          Case{OscModelBank::kPolySquare, 0.0f, 2}, Case{OscModelBank::kPolySquare, 1.0f, 4}}) {
        OscModelBank bank;
        bank.select(c.model, 48000.0f, 0.0f);
        P p{c.p1, 0.0f, 0.0f, 0.5f, 0.5f, 0.2f};
        bank.update(true, p.data(), 440.0f);
        EXPECT_EQ(bank.poly.voiceCount(), c.voices);
        // Half-way p1 is a different setting from either end, so a count recomputed without a
        // reset could be noticed here.
        p[0] = 0.5f;
        bank.update(false, p.data(), 440.0f); // no reset: the count stays
        EXPECT_EQ(bank.poly.voiceCount(), c.voices);
    }
    OscModelBank bank;
    bank.select(OscModelBank::kPolySaw, 48000.0f, 0.0f);
    P p{1.0f, 0.0f, 0.0f, 0.5f, 0.5f, 0.2f};
    bank.update(true, p.data(), 440.0f);
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(bank.poly.ratio(i), 1.0f);
    p[2] = 1.0f;
    bank.update(false, p.data(), 440.0f);
    // Ranks Q = (0, 1, 5, 6, 4, 7, 2, 3): 6 and 7 two octaves up, 3..5 one.
    const float expected[6] = {1.0f, 1.0f, 2.0f, 4.0f, 2.0f, 4.0f};
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(bank.poly.ratio(i), expected[i]) << i;
}

TEST(OscModelBank, WaveshaperFadesAtHighKeys) {
    OscModelBank bank;
    bank.select(OscModelBank::kWaveshaper, 48000.0f, 0.0f);
    const P p{0.0f, 0.5f, 1.0f, 0.5f, 1.0f, 0.5f};
    bank.update(true, p.data(), 100.0f);
    EXPECT_NEAR(bank.waveshaper.drive1(), 0.49f, 1e-4f);
    EXPECT_NEAR(bank.waveshaper.tablePosition(), 0.0f, 1e-3f);
    // The parameters are the same as before, so the drop in drive to 0.03 and the move of the
    // table position from 0 to 2 come from the key alone.
    bank.update(true, p.data(), 12000.0f);
    EXPECT_FLOAT_EQ(bank.waveshaper.drive1(), 0.03f);
    EXPECT_FLOAT_EQ(bank.waveshaper.drive2(), 0.03f);
    EXPECT_NEAR(bank.waveshaper.tablePosition(), 2.0f, 1e-3f);
}

TEST(OscModelBank, FeedbackLineTwoStaysWithinHalf) {
    OscModelBank bank;
    bank.select(OscModelBank::kFeedback, 48000.0f, 0.0f);
    const P p{0.7f, 0.3f, 0.5f, 1.0f, 1.0f, 0.5f};
    bank.update(true, p.data(), 220.0f);
    const std::vector<float> out = renderBank(bank, 220.0f, 48000);
    EXPECT_LE(bank.feedback.line2Peak(), 0.5f);
    // The lower bound gives the upper one meaning: the line has to come close to 0.5 during this
    // second, otherwise a nearly silent line would pass too.
    EXPECT_GT(bank.feedback.line2Peak(), 0.4f);
    for (float s : out)
        ASSERT_TRUE(std::isfinite(s));
}

TEST(OscModelBank, ElectricSecondPartialFades) {
    const std::pair<float, float> cases[] = {{1000.0f, 1.0f}, {13000.0f, 0.5f}, {20000.0f, 0.0f}, {30000.0f, 0.0f}};
    for (auto [partial, level] : cases) {
        OscModelBank bank;
        bank.select(OscModelBank::kElectric, 48000.0f, 0.0f);
        const P p{0.5f, 0.5f, 0.5f, 0.5f, 0.25f, 1.0f}; // ratio 2^(12/12) = 2
        // The second partial runs at twice the key, so half the listed frequency is passed: 13000
        // Hz needs a key of 6500 Hz.
        bank.update(true, p.data(), partial / 2.0f);
        EXPECT_NEAR(bank.electric.secondLevelTarget(), level, 0.01f) << partial;
    }
}

TEST(OscModelBank, PhysicalStringTuningAndLimits) {
    // Fixing the random state makes the excitation, and with it the measured pitch, the same on
    // each run.
    fastRandomSetState(12345);
    for (int note : {40, 52, 60, 69, 76, 84}) {
        const float f = 440.0f * std::exp2((static_cast<float>(note) - 69.0f) / 12.0f);
        OscModelBank bank;
        bank.select(OscModelBank::kPhysical, 48000.0f, 0.0f);
        const P p{0.0f, 0.5f, 1.0f, 0.5f, 0.5f, 0.5f};
        bank.update(true, p.data(), f);
        // The first half second is discarded, so the pitch is measured on the settled string.
        renderBank(bank, f, 24000);
        const std::vector<float> out = renderBank(bank, f, 24000);
        const zorv::test::PitchMeter::Result m = zorv::test::PitchMeter(48000.0).measure(out);
        ASSERT_TRUE(m.valid) << note;
        // The deviation is in cents; 5 cents is about 0.3 % of the frequency.
        EXPECT_NEAR(1200.0 * std::log2(m.hz / f), 0.0, 5.0) << note;
    }
    // A 30 Hz period (1600 samples) runs the string below the rate.
    OscModelBank low;
    low.select(OscModelBank::kPhysical, 48000.0f, 0.0f);
    const P p{0.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    low.update(true, p.data(), 30.0f);
    renderBank(low, 30.0f, 16);
    // The period is capped at 1020, short of the 1600 samples needed. Keeping the pitch then takes
    // a step of about 1020 / 1600 = 0.64 per output sample, hence the check below for a step under
    // 1.
    EXPECT_FLOAT_EQ(low.string.period(), 1020.0f);
    EXPECT_LT(low.string.stepIncrement(), 1.0f);
    OscModelBank high;
    high.select(OscModelBank::kPhysical, 48000.0f, 0.0f);
    high.update(true, p.data(), 18000.0f);
    renderBank(high, 18000.0f, 16);
    // At 18000 Hz a period is only about 2.7 samples, so the lower limit of 4 takes over.
    EXPECT_FLOAT_EQ(high.string.period(), 4.0f);
}

TEST(OscModelBank, PhysicalLimiterPullsDownFastAndRecoversSlowly) {
    // The string model's coefficients at 48 kHz: 50 Hz down, 5 Hz back up.
    const float attack = modelCoefficient(50.0f, 48000.0f), release = modelCoefficient(5.0f, 48000.0f);
    float gain = 1.0f;
    int down = 0;
    // A level of 2 pulls the gain toward 1/2, so 0.75 is half-way from 1. The step cap ends the
    // loop if the gain never gets there.
    while (gain > 0.5f + 0.5f * 0.5f && down < 100000) {
        gain = StringModel::limiterStep(gain, 2.0f, attack, release);
        ++down;
    }
    int up = 0;
    // A level of 0.5 lets the gain return to 1. It starts near 0.75, which puts the half-way point
    // at 0.875.
    while (gain < 1.0f - 0.25f * 0.5f && up < 100000) {
        gain = StringModel::limiterStep(gain, 0.5f, attack, release);
        ++up;
    }
    // Half-way (toward 1/2, then back toward 1) takes ln 2/(2π·F) s: 2.2 ms at 50 Hz, 22 ms at 5 Hz.
    EXPECT_NEAR(down, 0.693 / (6.2832 * 50.0) * 48000.0, 3.0);
    EXPECT_NEAR(up, 0.693 / (6.2832 * 5.0) * 48000.0, 20.0);
    // A gain already below the target climbs toward it at the slow rate.
    EXPECT_NEAR(StringModel::limiterStep(0.2f, 2.0f, attack, release), 0.2f + 0.3f * release, 1e-6f);
}

TEST(OscModelBank, TunedNoiseClicksAndClamps) {
    OscModelBank bank;
    bank.select(OscModelBank::kTunedNoise, 48000.0f, 0.0f);
    P p{0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 0.5f};
    bank.update(true, p.data(), 440.0f);
    EXPECT_EQ(bank.tunedNoise.clickLevel(), 0.0f);
    p[2] = 1.0f;
    bank.update(false, p.data(), 440.0f);
    EXPECT_NEAR(bank.tunedNoise.clickThreshold(), 0.003f, 1e-6f);
    p[4] = 1.0f;
    bank.update(false, p.data(), 440.0f);
    EXPECT_NEAR(bank.tunedNoise.clickThreshold(), 0.0238f, 1e-6f);
    // 12000 Hz is exactly a quarter of the rate. Getting the same feedback at 20000 Hz shows that
    // the frequency is held at that quarter.
    renderBank(bank, 12000.0f, 8);
    const float atQuarter = bank.tunedNoise.resonanceFeedback();
    renderBank(bank, 20000.0f, 8);
    EXPECT_FLOAT_EQ(bank.tunedNoise.resonanceFeedback(), atQuarter);
    fastRandomSetState(99);
    const std::vector<float> out = renderBank(bank, 20000.0f, 48000);
    for (float s : out)
        ASSERT_TRUE(std::isfinite(s));
}

// The tuned noise's low-pass moves its coefficient toward a new cutoff at 10 Hz at every rate:
// after 10 ms it has gone 1 - e^(-2π·10·0.01), about 47 %, of the way.
TEST(OscModelBank, TunedNoiseLowPassGlidesAtTenHertzAtEveryRate) {
    for (const float rate : {44100.0f, 96000.0f, 192000.0f}) {
        OscModelBank bank;
        bank.select(OscModelBank::kTunedNoise, rate, 0.0f);
        P p{0.1f, 0.5f, 0.0f, 0.0f, 0.0f, 0.5f};
        bank.update(true, p.data(), 440.0f);
        const float from = bank.tunedNoise.lowPassCoefficientNow();
        p[0] = 1.0f;
        bank.update(false, p.data(), 440.0f);
        // One sample lets the new cutoff take effect. The coefficient may have covered at most 1 %
        // of its way by then, which rules out a jump.
        renderBank(bank, 440.0f, 1);
        const float start = bank.tunedNoise.lowPassCoefficientNow();
        // Together with the sample above this makes 10 ms: about 441 samples at 44.1 kHz but 1920
        // at 192 kHz. A glide counted in samples would fail at some of the rates.
        renderBank(bank, 440.0f, static_cast<int>(0.01f * rate) - 1);
        const float moved = bank.tunedNoise.lowPassCoefficientNow();
        // The target of the new cutoff: where a long run ends.
        renderBank(bank, 440.0f, static_cast<int>(rate));
        const float to = bank.tunedNoise.lowPassCoefficientNow();
        // Raising p[0] lowers the coefficient. This also keeps the divisor below from being zero,
        // so it has to stop the test rather than just report.
        ASSERT_LT(to, from) << rate;
        EXPECT_NEAR((start - from) / (to - from), 0.0f, 0.01f) << rate;
        EXPECT_NEAR((moved - from) / (to - from), 1.0f - std::exp(-6.2831853f * 10.0f * 0.01f), 0.02f) << rate;
    }
}

} // namespace ZORV_TEST_FILE
